// @vitest-environment jsdom
/** The right bar's star and pin dialog: what it offers with room, when full, and on a pinned page. */
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installMemoryStorage } from '../../test/database';
import { en } from '../messages/en';
import { useFavoritesStore, type Favorite } from './favorites';
import { RightBar } from './RightBar';

installMemoryStorage();

const fav = (path: string): Favorite => ({ path, screen: 'reports', label: path, color: 'red-500' });
function one(selector: string): HTMLElement {
  const el = document.querySelector<HTMLElement>(selector);
  if (!el) throw new Error(`no ${selector}`);
  return el;
}
const star = () => one('[data-pin-star]');
const at = (path: string) =>
  render(
    <MemoryRouter initialEntries={[path]}>
      <RightBar />
    </MemoryRouter>,
  );

beforeEach(() => {
  useFavoritesStore.setState({ favorites: [] });
});
afterEach(cleanup);

describe('the right bar', () => {
  it('pins the page with its proposed name and the third colour for a third favourite', async () => {
    useFavoritesStore.setState({ favorites: [fav('/a'), fav('/b')] });
    at('/customers/regions');
    expect(star().getAttribute('title')).toBe(en.rightbar.addFavorite);
    fireEvent.click(star());
    const name = await screen.findByLabelText<HTMLInputElement>(en.rightbar.pinName);
    expect(name.value).toBe('Regions');
    expect(document.querySelector('[data-swatch="amber-500"]')?.getAttribute('aria-checked')).toBe('true');
    fireEvent.change(name, { target: { value: '  ' } });
    expect(one('[data-pin-confirm]').hasAttribute('disabled')).toBe(true);
    fireEvent.change(name, { target: { value: ' علاقے ' } });
    fireEvent.keyDown(name, { key: 'Enter' });
    expect(useFavoritesStore.getState().favorites[2]).toEqual({ path: '/customers/regions', screen: 'customers', label: 'علاقے', color: 'amber-500' });
    expect(star().getAttribute('data-pin-star')).toBe('pinned');
  });

  it('with ten favourites says it is full and does nothing; on a pinned page it offers removal', () => {
    useFavoritesStore.setState({ favorites: Array.from({ length: 10 }, (_, i) => fav(`/p${i}`)) });
    at('/elsewhere');
    expect(star().getAttribute('title')).toBe(en.rightbar.favoritesFull);
    fireEvent.click(star());
    expect(document.querySelector('[data-pin-dialog]')).toBeNull();
    cleanup();
    at('/p3');
    expect(star().getAttribute('title')).toBe(en.rightbar.removeFavorite);
    fireEvent.click(star());
    expect(screen.getByText(en.rightbar.removeFavoriteConfirm)).toBeTruthy();
    expect(document.querySelectorAll('[data-favorite]')).toHaveLength(10);
  });
});
