import { beforeEach, describe, expect, it } from 'vitest';
import { installMemoryStorage } from '../../test/database';
import { autoFavoriteLabel, defaultFavoriteColor, favoriteColorValue, favoriteSection, MAX_FAVORITES, useFavoritesStore } from './favorites';

installMemoryStorage();

beforeEach(() => {
  useFavoritesStore.setState({ favorites: [] });
});

describe('automatic favourite labels', () => {
  it.each([
    ['/purchases/edit/pu-42', 'rightbar.favEditPurchase'],
    ['/sales/edit/7', 'rightbar.favEditSalesInvoice'],
    ['/sales/new?draft=1', 'rightbar.favNewSalesInvoice'],
    ['/purchases/new/', 'rightbar.favNewPurchase'],
    ['/exchanges/new#x', 'rightbar.favNewExchange'],
    ['/reports/profit-loss', 'reports.profitLoss.title'],
    ['/customers/regions', 'Regions'],
    ['/catalog/serial_units/1234', 'Serial Units'],
    ['/customers', 'nav.customers'],
    ['/', 'nav.pos'],
    ['/x', 'X'],
  ])('%s proposes %s', (path, label) => {
    expect(autoFavoriteLabel(path)).toBe(label);
  });

  it.each([
    ['/customers/regions', 'nav.customers'],
    ['/stock-moves/list', 'Stock Moves'],
  ])('the section of %s is %s', (path, section) => {
    expect(favoriteSection(path)).toBe(section);
  });
});

describe('favourite colours', () => {
  it.each([
    [0, 'red-500'],
    [2, 'amber-500'],
    [17, 'slate-500'],
    [18, 'red-500'],
  ])('favourite number %i starts as %s', (count, token) => {
    expect(defaultFavoriteColor(count)).toBe(token);
  });

  it('maps tokens to their values', () => {
    expect(favoriteColorValue('amber-500')).toBe('#f59e0b');
  });
});

describe('the favourites store', () => {
  it('ignores a pinned path and an eleventh favourite; edits and removes by path', () => {
    const { addFavorite, updateFavorite, removeFavorite } = useFavoritesStore.getState();
    for (let i = 0; i < MAX_FAVORITES; i++) addFavorite({ path: `/p${i}`, screen: 'pos', label: `P${i}`, color: 'red-500' });
    addFavorite({ path: '/p0', screen: 'pos', label: 'again', color: 'red-500' });
    addFavorite({ path: '/eleven', screen: 'pos', label: 'x', color: 'red-500' });
    expect(useFavoritesStore.getState().favorites.map((f) => f.path)).toEqual(Array.from({ length: 10 }, (_, i) => `/p${i}`));
    updateFavorite('/p1', { label: 'Renamed', color: 'sky-500' });
    removeFavorite('/p0');
    const [first] = useFavoritesStore.getState().favorites;
    expect(first).toEqual({ path: '/p1', screen: 'pos', label: 'Renamed', color: 'sky-500' });
  });
});
