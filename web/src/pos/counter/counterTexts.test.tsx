// @vitest-environment jsdom
/**
 * What the counter says around its products and carts, against the real
 * native database, in English and in Urdu: the empty catalogue, the
 * filters with none chosen, an item's other units in the list, a cart tab
 * renamed by a double click, and the open-shift greeting of a user with and
 * without a name.
 */
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { setSignedInUserSource } from '../../access/currentUser';
import { useAuthStore } from '../../auth/store';
import { createProduct } from '../../catalogue/products';
import { useVariantStore } from '../../catalogue/stores';
import { createMemoryLocaleSource, loadCatalogue, resetLocaleSource, setLocaleSource } from '../../i18n';
import { freshLedgerDatabase, MIGRATION_TIMEOUT, TEST_USER_ID } from '../../ledger/testing';
import { en } from '../../messages/en';
import { ur as urdu } from '../../messages/ur';
import { setUiPref } from '../../settings/uiPrefs';
import { usePosCartStore } from '../sale/cartStore';
import { usePosCartTabsStore } from '../sale/cartTabs';
import { OpenShiftForm } from '../shifts/screens/ShiftDialogs';
import { CartTabsStrip } from './CartTabsStrip';
import { ProductArea } from './ProductArea';

startFileNativeServer();

const ur = urdu as typeof en;

beforeAll(async () => {
  await freshLedgerDatabase(switchToMigratedDatabase);
  await loadCatalogue('ur');
}, MIGRATION_TIMEOUT);

beforeEach(() => {
  vi.stubGlobal('ResizeObserver', class { observe = () => undefined; unobserve = () => undefined; disconnect = () => undefined; });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  const user = { id: TEST_USER_ID, role: 'admin' };
  setSignedInUserSource({ current: () => user, subscribe: () => () => undefined });
  useAuthStore.setState({ currentUser: { ...user, name: 'Tester' }, isAuthenticated: true });
  usePosCartStore.getState().clear();
  usePosCartTabsStore.setState({ tabs: [{ id: 'cart-1', no: 1, label: '' }], activeId: 'cart-1', parked: {} });
  useVariantStore.getState().invalidate();
  setUiPref('pos.view', 'grid');
});

afterEach(() => {
  cleanup();
  resetLocaleSource();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

async function openArea() {
  await act(async () => {
    await useVariantStore.getState().fetchVariants(true);
  });
  render(<ProductArea />);
}

const inUrdu = () => {
  setLocaleSource(createMemoryLocaleSource('ur'));
};

// Runs first: the catalogue is still empty.
describe('an empty catalogue', () => {
  it.each([
    ['en', 'No products', 'Add products to start selling.'],
    ['ur', ur.pos.noProducts, ur.pos.noProductsEmpty],
  ])('says there are no products and how to begin (%s)', async (lang, title, hint) => {
    if (lang === 'ur') inUrdu();
    await openArea();
    const empty = document.querySelector('[data-cards-empty]');
    expect(empty?.textContent).toBe(`${title}${hint}`);
    expect(within(empty as HTMLElement).getByText(title)).toBeTruthy();
  });
});

describe('with products', () => {
  beforeAll(async () => {
    await createProduct({ name: 'Biscuits', sku: 'BIS-1', price_cents: 100, track_quantity: false, alt_units: JSON.stringify([{ unit: 'box', factor: 12 }]) });
  });

  it('says no filter applies until one is chosen', async () => {
    await openArea();
    fireEvent.click(screen.getByRole('button', { name: /^Filters/ }));
    expect(await screen.findByText('No filters apply.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Clear filters' }).hasAttribute('disabled')).toBe(true);
    fireEvent.click(screen.getByRole('checkbox', { name: 'Low stock' }));
    await waitFor(() => {
      expect(screen.queryByText('No filters apply.')).toBeNull();
    });
    expect(screen.getByRole('button', { name: 'Clear filters' }).hasAttribute('disabled')).toBe(false);
  });

  it('says so in Urdu too', async () => {
    inUrdu();
    await openArea();
    fireEvent.click(screen.getByRole('button', { name: new RegExp(`^${ur.pos.filter.title}`) }));
    expect(await screen.findByText(ur.pos.filter.empty)).toBeTruthy();
  });

  it.each([
    ['en', 'Other unit'],
    ['ur', ur.pos.altUnit],
  ])('names the list card\'s buttons of other units (%s)', async (lang, label) => {
    if (lang === 'ur') inUrdu();
    setUiPref('pos.view', 'list');
    await openArea();
    const units = await screen.findByRole('group', { name: label });
    const box = within(units).getByRole('button', { name: /BOX/ });
    expect(box.getAttribute('title')).toBe(`${label}: box`);
    fireEvent.click(box);
    await waitFor(() => {
      expect(usePosCartStore.getState().items).toMatchObject([{ alt_unit: 'box', qty: 1 }]);
    });
  });
});

describe('cart tabs', () => {
  beforeEach(() => {
    usePosCartTabsStore.setState({ tabs: [{ id: 'cart-1', no: 1, label: '' }, { id: 'cart-2', no: 2, label: '' }], activeId: 'cart-1', parked: {} });
  });

  it('renames a cart on a double click, keeps the name on Enter and the old one on Escape', async () => {
    render(<CartTabsStrip />);
    const second = screen.getByRole('tab', { name: /Cart 2/ });
    expect(second.getAttribute('title')).toMatch(/\nDouble-click to rename$/);
    fireEvent.doubleClick(second);
    const box = screen.getByPlaceholderText<HTMLInputElement>('Cart name');
    expect(screen.getByRole('textbox', { name: 'Cart name' })).toBe(box);
    fireEvent.change(box, { target: { value: '  Ali Traders  ' } });
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => {
      expect(screen.getByRole('tab', { name: /Ali Traders/ })).toBeTruthy();
    });
    expect(usePosCartTabsStore.getState().tabs[1]?.label).toBe('Ali Traders');

    fireEvent.doubleClick(screen.getByRole('tab', { name: /Ali Traders/ }));
    const again = screen.getByPlaceholderText<HTMLInputElement>('Cart name');
    expect(again.value).toBe('Ali Traders');
    fireEvent.change(again, { target: { value: 'Someone else' } });
    fireEvent.keyDown(again, { key: 'Escape' });
    await waitFor(() => {
      expect(screen.queryByPlaceholderText('Cart name')).toBeNull();
    });
    expect(usePosCartTabsStore.getState().tabs[1]?.label).toBe('Ali Traders');
  });

  it('offers the rename in Urdu', () => {
    inUrdu();
    render(<CartTabsStrip />);
    const [first] = screen.getAllByRole('tab');
    if (!first) throw new Error('no tab');
    expect(first.getAttribute('title')).toContain(ur.pos.carts.renameHint);
    fireEvent.doubleClick(first);
    expect(screen.getByPlaceholderText(ur.pos.carts.renamePlaceholder)).toBeTruthy();
  });
});

describe('the open-shift greeting', () => {
  it.each([
    ['en', 'Tester', 'Hello, Tester'],
    ['en', '', 'Hello'],
    ['ur', 'Tester', `${ur.pos.greetingPrefix}Tester`],
    ['ur', '  ', ur.pos.hello],
  ])('greets the user by name, or plainly without one (%s, "%s")', (lang, name, greeting) => {
    if (lang === 'ur') inUrdu();
    useAuthStore.setState({ currentUser: { id: TEST_USER_ID, role: 'admin', name }, isAuthenticated: true });
    render(<OpenShiftForm />);
    expect(screen.getByText(greeting)).toBeTruthy();
  });
});
