// @vitest-environment jsdom
/**
 * The counter's cart side against the real native database: the typed
 * total and its floor, the percent discount, the extra charge, the trade
 * discount button, promotions reaching the payment dialog, and the counter
 * keys.
 */
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { formatMoney } from '../../lib/money';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { setSignedInUserSource } from '../../access/currentUser';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { useAuthStore } from '../../auth/store';
import { createProduct } from '../../catalogue/products';
import { insertPromotion } from '../../catalogue/promotions';
import { useVariantStore } from '../../catalogue/stores';
import { freshLedgerDatabase, MIGRATION_TIMEOUT, TEST_USER_ID } from '../../ledger/testing';
import { selectRows } from '../../../test/sql';
import { createMemoryLocaleSource, loadCatalogue, resetLocaleSource, setLocaleSource } from '../../i18n';
import type { en } from '../../messages/en';
import { ur } from '../../messages/ur';
import { getUiPref, setUiPref } from '../../settings/uiPrefs';
import { useCashCounterStore } from '../sale/cashCounter';
import { usePosCartStore } from '../sale/cartStore';
import { usePosCartTabsStore } from '../sale/cartTabs';
import { lineForVariant } from './counterItems';
import { pageBurst, setScannerClocks } from '../devices/scanner';
import { PosPage } from './PosPage';
import { openShift } from '../../ledger/shifts/shifts';
import { useShiftStore } from '../../ledger/shifts/shiftStore';

startFileNativeServer();

const ids = { tea: '', syrup: '', soap: '', rice: '' };
const settings = useBusinessSettingsStore.getState();

beforeAll(async () => {
  await freshLedgerDatabase(switchToMigratedDatabase);
  ids.tea = (await createProduct({ name: 'Tea', sku: 'TEA-9', price_cents: 999, track_quantity: false })).variantId;
  ids.syrup = (await createProduct({ name: 'Syrup', sku: 'SYR-1', price_cents: 500, tax_rate_bps: 1_700, track_quantity: false })).variantId;
  ids.soap = (await createProduct({ name: 'Soap', sku: 'SOAP-1', price_cents: 1_000, track_quantity: false })).variantId;
  ids.rice = (await createProduct({ name: 'Rice', sku: 'RICE-1', price_cents: 30_000, is_fractional: true, base_unit: 'kg', track_quantity: false })).variantId;
  await insertPromotion({ name: 'Soap week', type: 'fixed', value: 100, applies_to: 'line', scope: 'variant', scope_id: ids.soap, channel: 'pos', active: true });
  await openShift(TEST_USER_ID, 0);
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
  useCashCounterStore.setState({ byCart: {}, focusTick: 0 });
  setUiPref('pos.cashCounter.expanded', false);
});

afterEach(() => {
  cleanup();
  setScannerClocks();
  pageBurst.reset();
  useBusinessSettingsStore.setState(settings, true);
  vi.restoreAllMocks();
});

async function openCounter(...variantIds: string[]) {
  render(<PosPage />);
  await screen.findByRole('combobox', {}, { timeout: 10_000 });
  await waitFor(() => {
    expect(useVariantStore.getState().variants.length).toBeGreaterThan(0);
  });
  act(() => {
    for (const id of variantIds) {
      const v = useVariantStore.getState().getVariant(id);
      if (!v) throw new Error(`no variant ${id}`);
      usePosCartStore.getState().addItem(lineForVariant(v));
    }
  });
  return within(screen.getByRole('complementary'));
}

const totalField = () => screen.getByLabelText<HTMLInputElement>('Total');
const tender = (name: string) => within(screen.getByRole('complementary')).getByRole<HTMLButtonElement>('button', { name });
const orderCount = async () => (await selectRows<{ n: number }>('SELECT count(*) AS n FROM orders'))[0]?.n ?? 0;

describe('the typed total', () => {
  it('refuses a total below 70 percent and blocks payment; 7.00 on 9.99 sets the largest discount', async () => {
    await openCounter(ids.tea);
    const total = totalField();
    fireEvent.focus(total);
    fireEvent.change(total, { target: { value: '6.99' } });
    expect(total.getAttribute('aria-invalid')).toBe('true');
    expect(document.querySelector("[data-total-error]")?.textContent).toMatch(/^Total >= \D*7 \(70%\)$/);
    expect(tender('Cash').disabled).toBe(true);
    expect(usePosCartStore.getState().discount_cents).toBe(0);
    // The total field's keys do nothing while it is invalid.
    const before = await orderCount();
    fireEvent.keyDown(total, { key: 'w' });
    expect(screen.queryByText('Order Complete!')).toBeNull();

    fireEvent.change(total, { target: { value: '7.00' } });
    expect(total.getAttribute('aria-invalid')).toBeNull();
    expect(usePosCartStore.getState().discount_cents).toBe(299);
    expect(screen.getByLabelText<HTMLInputElement>(/^Discount/).value).toBe('29.93');
    expect(tender('Cash').disabled).toBe(false);
    fireEvent.blur(total);
    expect(totalField().value).toBe('7.00');
    expect(await orderCount()).toBe(before);
  });

  it('sets floor(payable × percent) for a percentage up to 30', async () => {
    await openCounter(ids.tea);
    const percent = screen.getByLabelText<HTMLInputElement>(/^Discount/);
    fireEvent.change(percent, { target: { value: '30' } });
    expect(usePosCartStore.getState().discount_cents).toBe(299);
    expect(totalField().value).toBe('7.00');
  });

  const MAX = /^Max discount: \D*2\.99 \(30%\)$/;
  it.each([
    ['percentage', '150', MAX],
    ['percentage', '31', MAX],
    ['percentage', '-5', /^Cannot be negative$/],
    ['percentage', 'abc', /^Type a number in digits/],
    ['amount', '3', MAX],
    ['amount', '15', MAX],
    ['amount', '-1', /^Cannot be negative$/],
    ['amount', '0.001', /^Amounts go down to one paisa/],
    ['amount', '1,0x', /^Type a number in digits/],
  ] as const)('refuses a bill discount in %s mode of %j: it says why, blocks payment and keeps the discount it had', async (mode, typed, message) => {
    useBusinessSettingsStore.setState({ cartDiscountMode: mode });
    await openCounter(ids.tea);
    const box = screen.getByLabelText<HTMLInputElement>(/^Discount/);
    fireEvent.change(box, { target: { value: mode === 'percentage' ? '10' : '1' } });
    const kept = usePosCartStore.getState().discount_cents;
    expect(kept).toBe(mode === 'percentage' ? 99 : 100);
    fireEvent.change(box, { target: { value: typed } });
    expect(box.value).toBe(typed);
    expect(box.getAttribute('aria-invalid')).toBe('true');
    expect(screen.getByRole('alert').textContent).toMatch(message);
    expect(usePosCartStore.getState().discount_cents).toBe(kept);
    expect(tender('Cash').disabled).toBe(true);
    // The total beside the refused box says which discount it counts.
    expect(totalField().value).toBe((9.99 - kept / 100).toFixed(2));
    expect(document.querySelector('[data-total-keeps-discount]')?.textContent).toBe(`The typed discount is not applied: this total keeps the discount it had (${formatMoney(kept)}).`);
    fireEvent.change(box, { target: { value: mode === 'percentage' ? '30' : '2.99' } });
    expect(screen.queryByRole('alert')).toBeNull();
    expect(document.querySelector('[data-total-keeps-discount]')).toBeNull();
    expect(usePosCartStore.getState().discount_cents).toBe(299);
    expect(tender('Cash').disabled).toBe(false);
  });

  it('holds payment on a kept discount that removing a line put above the largest, until it is lowered', async () => {
    useBusinessSettingsStore.setState({ cartDiscountMode: 'amount' });
    await openCounter(ids.tea, ids.syrup);
    const box = screen.getByLabelText<HTMLInputElement>(/^Discount/);
    fireEvent.change(box, { target: { value: '4' } });
    expect(usePosCartStore.getState().discount_cents).toBe(400);
    expect(tender('Cash').disabled).toBe(false);
    act(() => {
      usePosCartStore.getState().removeItem(ids.syrup);
    });
    // 4.00 off 9.99 is more than its 30%: said, kept as it was, and nothing can be paid.
    expect(screen.getByRole('alert').textContent).toMatch(MAX);
    expect(usePosCartStore.getState().discount_cents).toBe(400);
    expect(tender('Cash').disabled).toBe(true);
    const before = await orderCount();
    fireEvent.click(tender('Cash'));
    expect(await orderCount()).toBe(before);
    fireEvent.change(box, { target: { value: '2.99' } });
    expect(screen.queryByRole('alert')).toBeNull();
    expect(tender('Cash').disabled).toBe(false);
  });

  it('says so when a typed total lies above the bill its schemes made but not above the bill without them', async () => {
    await openCounter(ids.soap);
    await waitFor(() => {
      expect(totalField().value).toBe('9.00');
    });
    const total = totalField();
    fireEvent.focus(total);
    fireEvent.change(total, { target: { value: '9.50' } });
    fireEvent.blur(total);
    // No extra charge can reach 9.50 while the scheme stands: the field goes back to 9.00, and says why.
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(totalField().value).toBe('9.00');
    expect(document.querySelector('[data-total-error="schemes"]')?.textContent).toMatch(/^The schemes already bring this bill to \D*9; remove them from the bill to charge more\.$/);
    expect(usePosCartStore.getState().discount_cents).toBe(0);
    // Typing again takes the note away.
    fireEvent.focus(total);
    fireEvent.change(total, { target: { value: '8' } });
    expect(document.querySelector('[data-total-error="schemes"]')).toBeNull();
  });

  it('asks before adding an extra charge, and rescales the prices to the typed total', async () => {
    await openCounter(ids.tea, ids.syrup);
    // 9.99 + 5.00 + 17% GST on the syrup = 15.84
    expect(totalField().value).toBe('15.84');
    const total = totalField();
    fireEvent.focus(total);
    fireEvent.change(total, { target: { value: '20' } });
    fireEvent.blur(total);
    const dialog = await screen.findByRole('alertdialog');
    expect(dialog.textContent).toContain('Add extra to the bill?');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => {
      expect(screen.queryByRole('alertdialog')).toBeNull();
    });
    expect(totalField().value).toBe('15.84');

    fireEvent.focus(total);
    fireEvent.change(total, { target: { value: '20' } });
    // Q leaves a total above the payable (to ask) instead of selling.
    fireEvent.keyDown(total, { key: 'q' });
    fireEvent.blur(total);
    fireEvent.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: 'Add to bill' }));
    await waitFor(() => {
      expect(totalField().value).toBe('20.00');
    });
    expect(usePosCartStore.getState().items.every((l) => l.price_is_custom)).toBe(true);
    expect(usePosCartStore.getState().discount_cents).toBe(0);
  });

  it('ignores what a scanner types into it', async () => {
    await openCounter(ids.tea);
    let now = 1_000;
    setScannerClocks(() => now);
    const total = totalField();
    fireEvent.focus(total);
    for (const key of '12345') {
      pageBurst.see({ key }, now);
      now += 5;
    }
    fireEvent.change(total, { target: { value: '12345' } });
    fireEvent.blur(total);
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(totalField().value).toBe('9.99');
  });
});

describe('promotions and payment', () => {
  it('groups the tender buttons as the checkout, and a tender from that group sells', async () => {
    const panel = await openCounter(ids.tea);
    const checkout = panel.getByRole('group', { name: 'Checkout' });
    expect(within(checkout).getAllByRole('button').map((b) => b.getAttribute('data-tender'))).toEqual(['cash', 'card', 'e-wallet']);
    fireEvent.click(within(checkout).getByRole('button', { name: 'Cash' }));
    expect(await screen.findByText('Order Complete!', {}, { timeout: 10_000 })).toBeTruthy();
    const [order] = await selectRows<{ total_cents: number; payment_type: string }>('SELECT total_cents, payment_type FROM orders ORDER BY created_at DESC, rowid DESC LIMIT 1');
    expect(order).toEqual({ total_cents: 999, payment_type: 'cash' });
  });

  it('names the checkout group in Urdu', async () => {
    await loadCatalogue('ur');
    setLocaleSource(createMemoryLocaleSource('ur'));
    try {
      const panel = await openCounter(ids.tea);
      const checkout = panel.getByRole('group', { name: (ur as typeof en).pos.checkout });
      expect(within(checkout).getAllByRole('button')).toHaveLength(3);
    } finally {
      resetLocaleSource();
    }
  });

  it('gives the payment dialog the panel’s total, and paying it exactly sells', async () => {
    const panel = await openCounter(ids.soap);
    await waitFor(() => {
      expect(totalField().value).toBe('9.00');
    });
    expect(panel.getByText(/Soap week/)).toBeTruthy();
    fireEvent.click(tender('Leave the rest on credit'));
    const dialog = await screen.findByRole('dialog');
    expect(dialog.querySelector('[data-payment-total]')?.textContent).toMatch(/^\D*9$/);
    fireEvent.change(within(dialog).getByLabelText('Cash 1'), { target: { value: '9' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Complete sale' }));
    expect(await screen.findByText('Order Complete!', {}, { timeout: 10_000 })).toBeTruthy();
    const [order] = await selectRows<{ total_cents: number; paid_cents: number }>('SELECT total_cents, paid_cents FROM orders ORDER BY created_at DESC, rowid DESC LIMIT 1');
    expect(order).toEqual({ total_cents: 900, paid_cents: 900 });
  });

  it('lets a user who may override promotions switch them off for the cart and back on', async () => {
    const panel = await openCounter(ids.soap);
    fireEvent.click(await panel.findByRole('button', { name: 'Remove scheme from this bill' }));
    await waitFor(() => {
      expect(totalField().value).toBe('10.00');
    });
    fireEvent.click(panel.getByRole('button', { name: 'Apply schemes again' }));
    await waitFor(() => {
      expect(totalField().value).toBe('9.00');
    });
  });
});

describe('the trade discount button', () => {
  it('gives taxed and untaxed lines their own rate, shows it applied, and takes it off again', async () => {
    useBusinessSettingsStore.setState({ features: { ...settings.features, tradeDiscounts: { enabled: true, normalPct: 5, gstPct: 2 } } });
    const panel = await openCounter(ids.tea, ids.syrup);
    const button = panel.getByRole('button', { name: 'Trade discount (5% / 2% GST)' });
    expect(button.getAttribute('aria-pressed')).toBe('false');
    fireEvent.click(button);
    const pct = () => Object.fromEntries(usePosCartStore.getState().items.map((l) => [l.variant_id, l.discount_pct ?? 0]));
    expect(pct()).toEqual({ [ids.tea]: 5, [ids.syrup]: 2 });
    expect(button.getAttribute('aria-pressed')).toBe('true');
    expect(panel.getByLabelText<HTMLInputElement>('Disc Syrup SYR-1').value).toBe('2');
    fireEvent.click(button);
    expect(pct()).toEqual({ [ids.tea]: 0, [ids.syrup]: 0 });
  });
});

describe('quantities', () => {
  it('re-weighs a line sold by measure in the weigh dialog', async () => {
    const panel = await openCounter(ids.rice);
    fireEvent.click(panel.getByRole('button', { name: /1 KG/i }));
    const dialog = await screen.findByRole('dialog');
    const qty = within(dialog).getByLabelText<HTMLInputElement>('Quantity');
    expect(qty.value).toBe('1');
    fireEvent.change(qty, { target: { value: '2.5' } });
    fireEvent.keyDown(qty, { key: 'Enter' });
    await waitFor(() => {
      expect(usePosCartStore.getState().items[0]?.qty).toBe(2.5);
    });
    expect(totalField().value).toBe('750.00');
  });

  it('steps whole lines by 1 and cuts a typed quantity above the stock on leaving the field', async () => {
    const { variantId } = await createProduct({ name: 'Pen', sku: 'PEN-1', price_cents: 100, track_quantity: true, initial_qty: 3 });
    const panel = await openCounter(variantId);
    fireEvent.click(panel.getByRole('button', { name: '+' }));
    fireEvent.click(panel.getByRole('button', { name: '+' }));
    expect(usePosCartStore.getState().items[0]?.qty).toBe(3);
    expect(panel.getByRole<HTMLButtonElement>('button', { name: '+' }).disabled).toBe(true);
    const input = panel.getByLabelText<HTMLInputElement>('Quantity Pen PEN-1');
    fireEvent.change(input, { target: { value: '9' } });
    expect(usePosCartStore.getState().items[0]?.qty).toBe(3);
    fireEvent.change(input, { target: { value: '2' } });
    expect(usePosCartStore.getState().items[0]?.qty).toBe(2);
    fireEvent.change(input, { target: { value: '7' } });
    fireEvent.blur(input);
    expect(usePosCartStore.getState().items[0]?.qty).toBe(3);
    fireEvent.click(panel.getByRole('button', { name: '-' }));
    fireEvent.click(panel.getByRole('button', { name: '-' }));
    fireEvent.click(panel.getByRole('button', { name: '-' }));
    expect(usePosCartStore.getState().items).toEqual([]);
  });
});

describe('the counter keys', () => {
  it('Enter in the empty search box goes to the total; with text in it, it does not', async () => {
    await openCounter(ids.tea);
    const search = screen.getByRole('combobox');
    fireEvent.change(search, { target: { value: 'zzz' } });
    search.focus();
    fireEvent.keyDown(search, { key: 'Enter' });
    // Text in the box is the product side's (here it offers to create "zzz"), never the total's.
    expect(document.activeElement).not.toBe(totalField());
    const quickAdd = screen.queryByRole('dialog');
    if (quickAdd) fireEvent.keyDown(quickAdd, { key: 'Escape' });
    await waitFor(() => { expect(screen.queryByRole('dialog')).toBeNull(); });
    fireEvent.change(search, { target: { value: '' } });
    search.focus();
    fireEvent.keyDown(search, { key: 'Enter' });
    expect(document.activeElement).toBe(totalField());
  });

  it('Ctrl+N does nothing while the last sale is shown, and Ctrl+W sells nothing from an empty cart', async () => {
    await openCounter(ids.tea);
    fireEvent.click(tender('Cash'));
    expect(await screen.findByText('Order Complete!', {}, { timeout: 10_000 })).toBeTruthy();
    fireEvent.keyDown(window, { key: 'n', ctrlKey: true });
    expect(usePosCartTabsStore.getState().tabs).toHaveLength(1);
    const before = await orderCount();
    fireEvent.keyDown(window, { key: 'Backspace' });
    await waitFor(() => {
      expect(screen.queryByText('Order Complete!')).toBeNull();
    });
    fireEvent.keyDown(window, { key: 'w', ctrlKey: true });
    await new Promise((r) => setTimeout(r, 300));
    expect(await orderCount()).toBe(before);
  });

  it('Alt+1 expands the cash counter and adds a 5,000 note; "+" jumps to its amount', async () => {
    useBusinessSettingsStore.setState({
      features: { ...settings.features, cashCounter: { enabled: true } },
      business: { ...(settings.business ?? ({} as NonNullable<typeof settings.business>)), country: 'PK' },
    });
    await openCounter(ids.tea);
    fireEvent.keyDown(window, { key: '1', code: 'Digit1', altKey: true });
    expect(getUiPref('pos.cashCounter.expanded')).toBe(true);
    expect(useCashCounterStore.getState().byCart['cart-1']?.counts).toEqual({ 5000: 1 });
    fireEvent.keyDown(window, { key: '7', code: 'Digit7', altKey: true });
    expect(useCashCounterStore.getState().byCart['cart-1']?.counts).toEqual({ 5000: 1, 10: 1 });
    await waitFor(() => {
      expect(document.querySelector('[data-cash-result="change"]')?.textContent).toMatch(/5,010/);
    });
    (document.activeElement as HTMLElement | null)?.blur();
    fireEvent.keyDown(window, { key: '+' });
    await waitFor(() => {
      expect(document.activeElement).toBe(screen.getByLabelText('Amount'));
    });
  });
});

describe('the peek', () => {
  it('shows the cart line under the pointer and goes when the pointer leaves or the line is removed', async () => {
    useBusinessSettingsStore.setState((s) => ({ features: { ...s.features, productPeek: { enabled: true } } }));
    await openCounter(ids.tea, ids.syrup);
    const peek = () => document.querySelector('[data-slot="pos-peek"]');
    const row = (id: string) => {
      const el = document.querySelector(`[data-cart-line^="${id}"]`);
      if (!el) throw new Error(`no cart line for ${id}`);
      return el;
    };
    expect(peek()).toBeNull();
    fireEvent.pointerEnter(row(ids.syrup));
    expect(peek()?.textContent).toContain('SYR-1');
    fireEvent.pointerLeave(row(ids.syrup));
    expect(peek()).toBeNull();
    fireEvent.pointerEnter(row(ids.tea));
    expect(peek()?.textContent).toContain('TEA-9');
    act(() => { usePosCartStore.getState().removeItem(ids.tea, null, null); });
    expect(peek()).toBeNull();
  });
});
