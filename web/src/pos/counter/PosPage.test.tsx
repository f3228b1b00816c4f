// @vitest-environment jsdom
/**
 * The counter against the real native database: items reach the cart by
 * search and by barcode, lines are edited, checkout stores the sale before
 * the receipt shows, and a refused sale leaves the cart as it was.
 */
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { setSignedInUserSource } from '../../access/currentUser';
import { useAuthStore } from '../../auth/store';
import { createProduct } from '../../catalogue/products';
import { useVariantStore } from '../../catalogue/stores';
import { freshLedgerDatabase, MIGRATION_TIMEOUT, TEST_USER_ID } from '../../ledger/testing';
import { selectRows, execute } from '../../../test/sql';
import { en } from '../../messages';
import { usePosCartStore } from '../sale/cartStore';
import { usePosCartTabsStore } from '../sale/cartTabs';
import { PosPage } from './PosPage';
import { useRegionStore } from '../../parties/regionStore';
import { openShift } from '../../ledger/shifts/shifts';
import { useShiftStore } from '../../ledger/shifts/shiftStore';

startFileNativeServer();

let shiftId = '';
beforeAll(async () => {
  await freshLedgerDatabase(switchToMigratedDatabase);
  await createProduct({ name: 'Green Tea', sku: 'TEA-1', barcode: '4006381333931', price_cents: 1_000, track_quantity: false });
  await createProduct({ name: 'Sugar', sku: 'SUG-1', price_cents: 250, track_quantity: false });
  await createProduct({ name: 'Printer Cable', sku: 'CAB-1', barcode: 'CP0042', price_cents: 900, track_quantity: false });
  shiftId = (await openShift(TEST_USER_ID, 0)).id;
}, MIGRATION_TIMEOUT);

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  const user = { id: TEST_USER_ID, role: 'admin' };
  setSignedInUserSource({ current: () => user, subscribe: () => () => undefined });
  useAuthStore.setState({ currentUser: { ...user, name: 'Tester' }, isAuthenticated: true });
  useShiftStore.setState({ activeShift: null, isLoading: false });
  usePosCartStore.getState().clear();
  useVariantStore.getState().invalidate();
  usePosCartTabsStore.setState({ tabs: [{ id: 'cart-1', no: 1, label: '' }], activeId: 'cart-1', parked: {} });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function openCounter() {
  render(<PosPage />);
  return screen.findByRole('combobox', {}, { timeout: 10_000 });
}

const cartPanel = () => screen.getByRole('complementary');
const orderCount = async () => (await selectRows<{ n: number }>('SELECT count(*) AS n FROM orders'))[0]?.n ?? 0;

describe('the counter', () => {
  it('shows the open-shift form when the cashier has no open shift', async () => {
    await execute("UPDATE shifts SET status = 'closed', closed_at = '2026-01-01 00:00:00' WHERE id = ?", [shiftId]);
    try {
      render(<PosPage />);
      expect(await screen.findByText('Open Shift', {}, { timeout: 10_000 })).toBeTruthy();
      expect(screen.queryByRole('combobox')).toBeNull();
    } finally {
      await execute("UPDATE shifts SET status = 'open', closed_at = NULL WHERE id = ?", [shiftId]);
    }
  });

  it('adds by search and by barcode, edits lines and sells through the database', async () => {
    const search = await openCounter();
    // A search for the SKU: Enter adds its item.
    fireEvent.change(search, { target: { value: 'SUG-1' } });
    fireEvent.keyDown(search, { key: 'Enter' });
    await waitFor(() => {
      expect(usePosCartStore.getState().items.map((l) => l.name)).toEqual(['Sugar SUG-1']);
    });
    // A barcode typed into the box rings up on its own once typing stops.
    fireEvent.change(search, { target: { value: '4006381333931' } });
    await waitFor(() => {
      expect(usePosCartStore.getState().items.map((l) => l.variant_id)).toHaveLength(2);
    });
    expect((search as HTMLInputElement).value).toBe('');
    // Typed again by hand: the keys start another burst, so it is not taken for an echo.
    fireEvent.keyDown(search, { key: '4' });
    fireEvent.change(search, { target: { value: '4006381333931' } });
    await waitFor(() => {
      expect(usePosCartStore.getState().items[0]?.qty).toBe(2);
    });

    // Line edits: the tea's quantity and the sugar's price.
    const panel = within(cartPanel());
    fireEvent.change(panel.getByLabelText('Quantity Green Tea TEA-1'), { target: { value: '3' } });
    fireEvent.change(panel.getByLabelText('Price Sugar SUG-1'), { target: { value: '4.5' } });
    await waitFor(() => {
      expect(panel.getByLabelText<HTMLInputElement>('Total').value).toBe('34.50');
    });

    const before = await orderCount();
    fireEvent.click(panel.getByRole('button', { name: 'Cash' }));
    expect(await screen.findByText('Order Complete!', {}, { timeout: 10_000 })).toBeTruthy();
    expect(await orderCount()).toBe(before + 1);
    const [order] = await selectRows<{ total_cents: number; shift_id: string; payment_type: string; id: string }>(
      'SELECT id, total_cents, shift_id, payment_type FROM orders ORDER BY created_at DESC, rowid DESC LIMIT 1',
    );
    expect(order).toMatchObject({ total_cents: 3_450, shift_id: shiftId, payment_type: 'cash' });
    const items = await selectRows<{ price_cents: number; qty: number }>('SELECT price_cents, qty FROM order_items WHERE order_id = ? ORDER BY price_cents', [order?.id]);
    expect(items.map((i) => i.price_cents)).toEqual([450, 1_000]);
    expect(usePosCartStore.getState().items).toEqual([]);

    // Void from the completed sale (key C): the order is voided and its goods come back into a cart.
    fireEvent.keyDown(window, { key: 'c' });
    const voiding = await screen.findByRole('alertdialog', {}, { timeout: 5_000 });
    fireEvent.click(within(voiding).getByRole('button', { name: /void|delete/i }));
    await waitFor(async () => {
      const [row] = await selectRows<{ status: string }>('SELECT status FROM orders WHERE id = ?', [order?.id]);
      expect(row?.status).toBe('voided');
    }, { timeout: 10_000 });
    await waitFor(() => {
      expect(usePosCartStore.getState().items.map((l) => l.qty).sort()).toEqual([1, 3]);
    });
  });

  it('takes a code with a C and a P in it, scanned while the completed sale shows, as the next item: it voids and prints nothing', async () => {
    const search = await openCounter();
    fireEvent.change(search, { target: { value: 'SUG-1' } });
    fireEvent.keyDown(search, { key: 'Enter' });
    await waitFor(() => {
      expect(usePosCartStore.getState().items).toHaveLength(1);
    });
    fireEvent.click(within(cartPanel()).getByRole('button', { name: 'Cash' }));
    expect(await screen.findByText('Order Complete!', {}, { timeout: 10_000 })).toBeTruthy();
    const newSale = document.querySelector<HTMLButtonElement>('[data-new-sale]');
    newSale?.focus();
    // The scanner's keys, back to back, on the completed sale's "New sale" button.
    for (const key of ['C', 'P', '0', '0', '4', '2', 'Enter']) fireEvent.keyDown(document.activeElement ?? document.body, { key });
    await waitFor(() => {
      expect(usePosCartStore.getState().items.map((l) => l.name)).toEqual(['Printer Cable CAB-1']);
    });
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(screen.queryByText('Order Complete!')).toBeNull();
    const [sold] = await selectRows<{ status: string }>("SELECT status FROM orders ORDER BY created_at DESC, rowid DESC LIMIT 1");
    expect(sold?.status).toBe('paid');
  });

  it('keeps the cart when the sale is refused', async () => {
    const search = await openCounter();
    fireEvent.change(search, { target: { value: 'SUG-1' } });
    fireEvent.keyDown(search, { key: 'Enter' });
    await waitFor(() => {
      expect(usePosCartStore.getState().items).toHaveLength(1);
    });
    // The item disappears from the catalogue between the scan and the payment.
    const sugar = usePosCartStore.getState().items[0]?.variant_id;
    await execute("UPDATE variants SET deleted_at = '2026-01-01 00:00:00' WHERE id = ?", [sugar]);
    try {
      const before = await orderCount();
      fireEvent.keyDown(window, { key: 'w', ctrlKey: true });
      expect(await screen.findByText('Checkout Failed', {}, { timeout: 10_000 })).toBeTruthy();
      expect(await orderCount()).toBe(before);
      expect(usePosCartStore.getState().items.map((l) => l.variant_id)).toEqual([sugar]);
    } finally {
      await execute('UPDATE variants SET deleted_at = NULL WHERE id = ?', [sugar]);
    }
  });

  it('stays drawn, focus where it was, while the same cashier’s shift is looked up again; another cashier’s waits', async () => {
    const search = await openCounter();
    search.focus();
    expect(document.activeElement).toBe(search);
    act(() => { useShiftStore.setState({ isLoading: true }); });
    expect(screen.getByRole('combobox')).toBe(search);
    expect(document.activeElement).toBe(search);
    act(() => { useShiftStore.setState({ isLoading: false }); });
    const other = useShiftStore.getState().activeShift;
    if (!other) throw new Error('no shift');
    act(() => { useShiftStore.setState({ activeShift: { ...other, user_id: 'someone-else' }, isLoading: true }); });
    expect(screen.queryByRole('combobox')).toBeNull();
  });

  it('answers the counter keys: Ctrl+D removes the newest line, Ctrl+N opens a tab, Ctrl+W on an empty cart sells nothing', async () => {
    const search = await openCounter();
    const before = await orderCount();
    fireEvent.keyDown(window, { key: 'w', ctrlKey: true });
    fireEvent.change(search, { target: { value: 'SUG-1' } });
    fireEvent.keyDown(search, { key: 'Enter' });
    fireEvent.change(search, { target: { value: 'tea' } });
    fireEvent.keyDown(search, { key: 'Enter' });
    await waitFor(() => {
      expect(usePosCartStore.getState().items).toHaveLength(2);
    });
    fireEvent.keyDown(window, { key: 'd', ctrlKey: true });
    expect(usePosCartStore.getState().items.map((l) => l.name)).toEqual(['Sugar SUG-1']);
    act(() => {
      fireEvent.keyDown(window, { key: 'n', ctrlKey: true });
    });
    expect(usePosCartTabsStore.getState().tabs).toHaveLength(2);
    expect(usePosCartStore.getState().items).toEqual([]);
    expect(await orderCount()).toBe(before);
  });

  it('brings stale lines up to date on opening and on switching carts, keeping a price the cashier set', async () => {
    await useVariantStore.getState().fetchVariants();
    const byName = (n: string) => useVariantStore.getState().variants.find((v) => v.product_name === n)?.variant_id ?? '';
    const stale = (variant_id: string, over: Record<string, unknown> = {}) => ({
      variant_id, name: 'old name', price_cents: 1, qty: 2, maxQty: 5, is_fractional: false, tax_rate_bps: null, tax_amount_cents: null, ...over,
    });
    usePosCartStore.getState().load({ items: [stale(byName('Green Tea'))] });
    usePosCartTabsStore.setState({
      tabs: [{ id: 'cart-1', no: 1, label: '' }, { id: 'cart-2', no: 2, label: '' }],
      parked: { 'cart-2': { items: [stale(byName('Sugar'), { price_cents: 99, price_is_custom: true })], discount_cents: 0, taxRate: 0, promoOff: false, buyer: null } },
    });
    await openCounter();
    await waitFor(() => {
      expect(usePosCartStore.getState().items).toEqual([expect.objectContaining({ name: 'Green Tea TEA-1', price_cents: 1_000, qty: 2 })]);
    });
    // Neither item tracks its stock: the old bound goes.
    expect(usePosCartStore.getState().items[0]?.maxQty).toBeUndefined();
    act(() => {
      fireEvent.keyDown(window, { key: '2', ctrlKey: true });
    });
    await waitFor(() => {
      expect(usePosCartStore.getState().items).toEqual([expect.objectContaining({ name: 'Sugar SUG-1', price_cents: 99, qty: 2 })]);
    });
  });

  it('prints a cash and card split as Mixed on the completed sale, as the order stores it', async () => {
    const search = await openCounter();
    fireEvent.change(search, { target: { value: 'TEA-1' } });
    fireEvent.keyDown(search, { key: 'Enter' });
    await waitFor(() => {
      expect(usePosCartStore.getState().items).toHaveLength(1);
    });
    fireEvent.click(within(cartPanel()).getByRole('button', { name: en.pos.payment.splitCredit }));
    const amount = (i: number) => {
      const box = document.querySelector<HTMLInputElement>(`[data-tender-amount="${String(i)}"]`);
      if (!box) throw new Error(`no amount box ${String(i)}`);
      return box;
    };
    await waitFor(() => { expect(amount(0)).toBeTruthy(); });
    fireEvent.change(amount(0), { target: { value: '6' } });
    fireEvent.click(screen.getByText(en.pos.payment.addTender));
    const [, secondCard] = screen.getAllByRole('radio', { name: en.pos.card });
    if (!secondCard) throw new Error('the second row has no card button');
    fireEvent.click(secondCard);
    fireEvent.change(amount(1), { target: { value: '4' } });
    const confirm = document.querySelector('[data-payment-confirm]');
    if (!(confirm instanceof HTMLButtonElement)) throw new Error('no confirm button');
    fireEvent.click(confirm);
    await screen.findByText('Order Complete!', {}, { timeout: 10_000 });
    const [order] = await selectRows<{ payment_type: string }>('SELECT payment_type FROM orders ORDER BY created_at DESC, rowid DESC LIMIT 1');
    expect(order?.payment_type).toBe('mixed');
    const payment = document.querySelector('[data-receipt-payment]');
    expect(payment?.textContent).toBe(`${en.receipt.paymentLabel} ${en.common.payment.mixed}`);
  });

  it('shows the buyer with the name of their area on the completed sale', async () => {
    const regionId = await useRegionStore.getState().createRegion('Model Town');
    const search = await openCounter();
    fireEvent.change(search, { target: { value: 'SUG-1' } });
    fireEvent.keyDown(search, { key: 'Enter' });
    await waitFor(() => {
      expect(usePosCartStore.getState().items).toHaveLength(1);
    });
    act(() => {
      usePosCartStore.getState().setBuyer({ name: 'Zainab Bibi', phone: '', cnic: '', address: 'Street 4', region_id: regionId, extra: {} });
    });
    fireEvent.click(within(cartPanel()).getByRole('button', { name: 'Cash' }));
    await screen.findByText('Order Complete!', {}, { timeout: 10_000 });
    expect(await screen.findByText('Model Town - Street 4')).toBeTruthy();
  });
});
