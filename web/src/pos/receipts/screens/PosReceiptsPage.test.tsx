// @vitest-environment jsdom
/**
 * The receipts page and the order detail over the real native database:
 * the takings of a day by tender, the list newest first, stepping between
 * receipts, deleting from the detail and from a selection, and correcting
 * a receipt's buyer.
 */
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFileNativeServer, switchToMigratedDatabase } from '../../../../test/database';
import { resetActiveCapabilities, resetPermissionRegistry, setActiveCapabilities } from '../../../access';
import { useAuthStore } from '../../../auth/store';
import { setCatalogueClock } from '../../../catalogue/seams';
import { useVariantStore } from '../../../catalogue/stores';
import { DialogHost } from '../../../dialogs';
import { freshLedgerDatabase, MIGRATION_TIMEOUT, TEST_BUSINESS_ID, TEST_DEVICE_ID, TEST_USER_ID } from '../../../ledger/testing';
import { execute, seedTestRole, selectRows } from '../../../../test/sql';
import { formatMoney } from '../../../lib/money';
import { en } from '../../../messages';
import { AppFrame } from '../../../shell/AppRoot';
import { AppRoutes } from '../../../shell/routes';
import { usePosCartStore } from '../../sale/cartStore';
import { registerOrderDialogs } from './OrderDetailDialog';
import { usePosCartTabsStore } from '../../sale/cartTabs';
import { createOrder, type SaleRequest, type TenderMethod } from '../../sale/orders';
import { createOrderReturn } from '../../returns/returns';
import { batchedItem } from '../../testing';

startFileNativeServer();

// Asia/Karachi is UTC+5: the pinned day is 2026-04-01, its local morning is the UTC night before.
const NOW = new Date('2026-04-01T10:00:00Z');
let item = '';
const SUPERVISOR = ['view_orders', 'void_order', 'return_order', 'view_reports'];

// The application registers the order dialogs at start; this screen test does the same.
registerOrderDialogs();

beforeEach(async () => {
  await freshLedgerDatabase(switchToMigratedDatabase);
  localStorage.setItem('quillmer-local-business-id', TEST_BUSINESS_ID);
  item = await batchedItem([{ no: 'A', qty: 1_000 }]);
  setCatalogueClock(() => NOW);
  resetPermissionRegistry();
  // A role that may delete receipts but not sell.
  await seedTestRole({ id: 'role-sup', businessId: TEST_BUSINESS_ID, deviceId: TEST_DEVICE_ID, key: 'supervisor', name: 'Supervisor', permissions: SUPERVISOR });
  resetActiveCapabilities();
  setActiveCapabilities('retail');
  useVariantStore.getState().invalidate();
  usePosCartStore.getState().clear();
  usePosCartTabsStore.setState({ tabs: [{ id: 'cart-1', no: 1, label: '' }], activeId: 'cart-1', parked: {} });
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
}, MIGRATION_TIMEOUT);

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  setCatalogueClock();
  useAuthStore.getState().logout();
});

/** A paid sale of one line, stamped at a database time. */
async function sale(cents: number, at: string, method: TenderMethod = 'cash', extra: Partial<SaleRequest> = {}) {
  const order = await createOrder({
    items: [{ variant_id: item, batch_no: 'A', price_cents: cents, qty: 1 }],
    payment_type: method,
    tenders: [{ method, amount_cents: cents }],
    ...extra,
  });
  await execute('UPDATE orders SET created_at = ? WHERE id = ?', [at, order.id]);
  return order;
}

async function returnOf(orderId: string, cents: number, at: string, qty = 1) {
  const ret = await createOrderReturn({ refOrderId: orderId, items: [{ variant_id: item, batch_no: 'A', qty, price_cents: cents }], settlement: 'cash' });
  await execute('UPDATE orders SET created_at = ? WHERE id = ?', [at, ret.returnId]);
  return ret;
}

async function openPage(role = 'admin') {
  window.location.hash = '#/pos/orders';
  useAuthStore.getState().signIn({ id: TEST_USER_ID, name: 'Tester', role });
  render(
    <AppFrame>
      <AppRoutes />
      <DialogHost />
    </AppFrame>,
  );
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
}

const listed = () => [...document.querySelectorAll('[data-receipt-row]')].map((e) => e.getAttribute('data-receipt-row'));
const rowOf = (no: string) => document.querySelector(`[data-receipt-row="${no}"]`)?.closest('tr') as HTMLElement;
const figures = (): Record<string, string> =>
  Object.fromEntries([...document.querySelectorAll('[data-figure]')].map((e): [string, string] => [e.getAttribute('data-figure') ?? '', e.textContent]));
const shownOrder = () => document.querySelector('[data-order-detail]')?.getAttribute('data-order-detail');
const statusOf = async (id: string) => (await selectRows('SELECT status FROM orders WHERE id = ?', [id]))[0]?.status;

async function waitForRows(expected: (string | undefined)[]) {
  await waitFor(() => { expect(listed()).toEqual(expected); }, { timeout: 10_000 });
}

/** A key on the window once the effects of the last render have run (the navigator reads its state in one). */
async function press(key: string) {
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
  fireEvent.keyDown(window, { key });
}

async function openDetail(no: string) {
  fireEvent.click(within(rowOf(no)).getByRole('button', { name: no }));
  return screen.findByRole('dialog', {}, { timeout: 10_000 });
}

describe('the receipts page', () => {
  it('shows a day\'s takings by tender, newest first, with returns netted and voided sales left out', async () => {
    const big = await sale(100_000, '2026-04-01 04:00:00', 'cash');
    const card = await sale(50_000, '2026-04-01 05:00:00', 'card');
    const voided = await sale(70_000, '2026-04-01 05:30:00', 'e-wallet');
    await execute("UPDATE orders SET status = 'voided' WHERE id = ?", [voided.id]);
    const ret = await returnOf(big.id, 20_000, '2026-04-01 06:00:00');
    // Yesterday, local time: only the "Yesterday" and "Last 7 days" presets hold it.
    const old = await sale(9_900, '2026-03-31 10:00:00', 'cash');
    await openPage();

    await waitForRows([ret.returnNo, card.order_no, big.order_no]);
    expect(figures()).toEqual({
      'total-sales': formatMoney(130_000),
      orders: '2',
      returns: formatMoney(-20_000),
      cash: formatMoney(80_000),
      card: formatMoney(50_000),
      'e-wallet': formatMoney(0),
    });
    // The partly returned sale: its net, the full total struck through, and the chip.
    const bigRow = rowOf(big.order_no);
    expect(bigRow.querySelector('[data-amount]')?.textContent).toBe(formatMoney(80_000));
    expect(bigRow.querySelector('[data-struck]')?.textContent).toBe(formatMoney(100_000));
    expect(within(bigRow).getAllByText(en.returns.partlyReturnedBadge).length).toBeGreaterThan(0);
    expect(rowOf(ret.returnNo).querySelector('[data-amount]')?.textContent).toBe(formatMoney(-20_000));

    // Its void is refused in the dialog, before anything is written.
    fireEvent.click(within(bigRow).getByRole('button', { name: en.orders.voidOrder }));
    expect(await screen.findByText(en.returns.errors.hasReturns)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: en.common.close }));
    expect(await statusOf(big.id)).toBe('paid');

    fireEvent.click(screen.getByRole('button', { name: en.orders.yesterday }));
    await waitForRows([old.order_no]);
    expect(figures()['total-sales']).toBe(formatMoney(9_900));
    fireEvent.click(screen.getByRole('button', { name: en.orders.last7Days }));
    await waitForRows([ret.returnNo, card.order_no, big.order_no, old.order_no]);
    expect(document.querySelector('[data-period]')?.textContent).toBe('March 26, 2026 – April 1, 2026');
  });

  it('reloads on "orders:refresh" and bulk-deletes only the selected sales, never a return', async () => {
    const a = await sale(10_000, '2026-04-01 04:00:00');
    const b = await sale(20_000, '2026-04-01 04:30:00');
    const ret = await returnOf(a.id, 10_000, '2026-04-01 05:00:00');
    await openPage();
    await waitForRows([ret.returnNo, b.order_no, a.order_no]);

    const late = await sale(30_000, '2026-04-01 06:00:00');
    act(() => { window.dispatchEvent(new Event('orders:refresh')); });
    await waitForRows([late.order_no, ret.returnNo, b.order_no, a.order_no]);

    for (const no of [ret.returnNo, late.order_no, b.order_no]) fireEvent.click(within(rowOf(no)).getByRole('checkbox'));
    fireEvent.keyDown(screen.getByRole('button', { name: new RegExp(en.dataTable.selected) }), { key: 'Enter' });
    fireEvent.click(await screen.findByRole('menuitem', { name: en.orders.cancelSelected }));
    fireEvent.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: en.orders.cancelSelected }));
    await waitForRows([ret.returnNo, a.order_no]);
    expect(await statusOf(late.id)).toBe('voided');
    expect(await statusOf(b.id)).toBe('voided');
    expect(await statusOf(ret.returnId)).toBe('paid');
  });
});

describe('the order detail', () => {
  it('steps newest to oldest over the paid sales, shows returns first and marks the returned lines', async () => {
    // Two lines of the same item and batch, 2 and 3 units; 4 come back.
    const oldest = await sale(10_000, '2026-04-01 03:00:00', 'cash', {
      items: [
        { variant_id: item, batch_no: 'A', price_cents: 10_000, qty: 2 },
        { variant_id: item, batch_no: 'A', price_cents: 10_000, qty: 3 },
      ],
      tenders: [{ method: 'cash', amount_cents: 50_000 }],
    });
    const middle = await sale(20_000, '2026-04-01 04:00:00');
    const newest = await sale(30_000, '2026-04-01 05:00:00');
    const ret = await returnOf(oldest.id, 10_000, '2026-04-01 06:00:00', 4);
    await openPage();
    await waitForRows([ret.returnNo, newest.order_no, middle.order_no, oldest.order_no]);

    const dialog = await openDetail(middle.order_no);
    await waitFor(() => { expect(shownOrder()).toBe(middle.id); });
    const prev = () => within(dialog).getByRole('button', { name: en.orders.prevOrder });
    await waitFor(() => { expect(prev().hasAttribute('disabled')).toBe(false); });
    fireEvent.click(prev());
    await waitFor(() => { expect(shownOrder()).toBe(newest.id); });
    await waitFor(() => { expect(prev().hasAttribute('disabled')).toBe(true); });
    // "Next" and the right arrow go to older receipts.
    await press('ArrowRight');
    await waitFor(() => { expect(shownOrder()).toBe(middle.id); });
    await press('>');
    await waitFor(() => { expect(shownOrder()).toBe(oldest.id); });

    // The returned lines: the first line wholly, 2 of the second.
    await waitFor(() => { expect(dialog.querySelector('[data-badge]')?.getAttribute('data-badge')).toBe('partlyReturned'); });
    const struck = [...dialog.querySelectorAll('[data-receipt-line] [data-cell="price-qty"]')].map((c) => c.textContent.replace(/\s+/g, ' ').trim());
    expect(struck).toEqual([`${formatMoney(10_000, false)} × 2 0`, `${formatMoney(10_000, false)} × 3 1`]);
    expect(dialog.querySelector('[data-total="returned"]')?.textContent).toContain(formatMoney(40_000, false));

    // The return, reached from the sale's list, is put first in the navigator.
    fireEvent.click(within(dialog).getByText(ret.returnNo));
    await waitFor(() => { expect(shownOrder()).toBe(ret.returnId); });
    await waitFor(() => { expect(dialog.querySelector('[data-slot="document-navigator-position"]')?.textContent).toBe('1 / 4'); });
    expect(prev().hasAttribute('disabled')).toBe(true);
    fireEvent.click(within(dialog).getByRole('button', { name: en.returns.viewOriginalBill }));
    await waitFor(() => { expect(shownOrder()).toBe(oldest.id); });
  });

  it.each([
    ['supervisor', false],
    ['admin', true],
  ])('as %s, deleting a receipt from the detail updates the list (goods back in a cart: %s)', async (role, refilled) => {
    const keep = await sale(10_000, '2026-04-01 04:00:00');
    const gone = await sale(25_000, '2026-04-01 05:00:00');
    await openPage(role);
    await waitForRows([gone.order_no, keep.order_no]);
    const dialog = await openDetail(gone.order_no);
    await waitFor(() => { expect(shownOrder()).toBe(gone.id); });
    fireEvent.click(within(dialog).getByRole('button', { name: en.orders.voidOrder }));
    const confirm = await screen.findByRole('alertdialog');
    fireEvent.change(within(confirm).getByLabelText(en.orders.reasonOptional), { target: { value: 'wrong item' } });
    fireEvent.click(within(confirm).getByRole('button', { name: en.orders.confirmVoid }));
    await waitFor(async () => { expect(await statusOf(gone.id)).toBe('voided'); }, { timeout: 10_000 });
    expect((await selectRows('SELECT void_reason FROM orders WHERE id = ?', [gone.id]))[0]?.void_reason).toBe('wrong item');
    if (refilled) {
      await waitFor(() => { expect(window.location.hash).toBe('#/pos'); });
      expect(usePosCartStore.getState().items.map((l) => [l.variant_id, l.qty, l.price_cents])).toEqual([[item, 1, 25_000]]);
    } else {
      await waitForRows([keep.order_no]);
      expect(screen.queryByRole('dialog')).toBeNull();
      expect(usePosCartStore.getState().items).toEqual([]);
    }
  });

  it('takes goods back with R and shows the same receipt again, returned, the page netting the sale', async () => {
    const o = await sale(10_000, '2026-04-01 04:00:00');
    await openPage();
    await waitForRows([o.order_no]);
    const dialog = await openDetail(o.order_no);
    await waitFor(() => { expect(within(dialog).getByRole('button', { name: en.returns.actionShort }).hasAttribute('disabled')).toBe(false); });
    await press('r');
    fireEvent.click(await screen.findByRole('button', { name: en.returns.returnEverything }, { timeout: 10_000 }));
    fireEvent.click(screen.getByRole('button', { name: en.returns.confirm }));
    await waitFor(() => { expect(dialog.querySelector('[data-badge]')?.getAttribute('data-badge')).toBe('returned'); }, { timeout: 10_000 });
    expect(shownOrder()).toBe(o.id);
    const [ret] = await selectRows<{ order_no: string }>("SELECT order_no FROM orders WHERE type = 'return'");
    expect(dialog.querySelector(`[data-return-row="${String(ret?.order_no)}"]`)).not.toBeNull();
    // The return is stamped with the real clock, outside the pinned day: the sale's row shows what it took back.
    await waitFor(() => { expect(rowOf(o.order_no).querySelector('[data-amount]')?.textContent).toBe(formatMoney(0)); });
    expect(rowOf(o.order_no).querySelector('[data-struck]')?.textContent).toBe(formatMoney(10_000));
  });

  it('saves a corrected buyer and the list shows it', async () => {
    const o = await sale(10_000, '2026-04-01 04:00:00', 'cash', { buyer: { name: 'Walk In', phone: '+923001234567' } });
    await openPage();
    await waitForRows([o.order_no]);
    expect(rowOf(o.order_no).textContent).toContain('Walk In');
    const dialog = await openDetail(o.order_no);
    await waitFor(() => { expect(shownOrder()).toBe(o.id); });
    fireEvent.click(within(dialog).getByRole('button', { name: en.buyer.editAction }));
    const name = await screen.findByLabelText(en.buyer.fields.name, { exact: false });
    fireEvent.change(name, { target: { value: 'Ayesha Khan' } });
    const save = document.querySelector('[data-buyer-save]');
    if (!(save instanceof HTMLElement)) throw new Error('no save button');
    fireEvent.click(save);
    await waitFor(async () => {
      expect((await selectRows('SELECT buyer_name FROM orders WHERE id = ?', [o.id]))[0]?.buyer_name).toBe('Ayesha Khan');
    }, { timeout: 10_000 });
    await waitFor(() => { expect(dialog.querySelector('[data-receipt-buyer]')?.textContent).toContain('Ayesha Khan'); });
    await waitFor(() => { expect(rowOf(o.order_no).textContent).toContain('Ayesha Khan'); });
  });
});
