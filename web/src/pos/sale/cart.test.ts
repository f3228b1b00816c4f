import { beforeEach, describe, expect, it } from 'vitest';
import { installMemoryStorage } from '../../../test/database';
import type { CartTab } from './cartTabs';
import { toFixedQty } from '../../catalogue/quantity';
import {
  freeGoodsOverStock,
  cartLineKey,
  cartLineName,
  cartLinesFromOrderItems,
  computeCartTotals,
  EMPTY_CART_PROMOTION,
  minimumPayable,
  parseCartLineName,
  refreshCartLines,
  type LiveVariant,
  type CartLine,
  type CartPromotion,
} from './cart';

// The stores bind to the key-value storage when they are made: it must exist first.
installMemoryStorage();
const { useBusinessSettingsStore } = await import('../../access/businessSettingsStore');
const { emptyCartContent, extraChargeLines, keptSaleId, POS_CART_KEY, usePosCartStore } = await import('./cartStore');
// The id as Pay takes it, once the cart holds it.
const fixedSaleId = async (): Promise<string> => {
  const { id, kept } = keptSaleId();
  await kept;
  return id;
};
const { batchNosInParkedCarts, cartTabSummary, cartTabTitle, FIRST_TAB, POS_CARTS_KEY, usePosCartTabsStore } = await import('./cartTabs');

const line = (over: Partial<CartLine> = {}): CartLine => ({
  variant_id: 'v1',
  name: 'Tea',
  price_cents: 1_000,
  qty: 1,
  is_fractional: false,
  tax_rate_bps: null,
  tax_amount_cents: null,
  ...over,
});

const promoWith = (over: Partial<CartPromotion>): CartPromotion => ({ ...EMPTY_CART_PROMOTION, ...over });
const lineDiscount = (key: string, cents: number) => ({
  key,
  discount_cents: cents,
  promotion_id: 'p',
  promotion_name: 'P',
  promotion_type: 'fixed',
  promotion_value: cents,
});

describe('computeCartTotals', () => {
  it.each<[string, CartLine[], number, CartPromotion, Partial<ReturnType<typeof computeCartTotals>>]>([
    [
      'order tax on the untaxed gross before line discounts',
      [line({ discount_pct: 10 })],
      0.17,
      EMPTY_CART_PROMOTION,
      { subtotalCents: 1_000, lineDiscountCents: 100, taxCents: 170, gstCents: 0, preTotalCents: 1_070 },
    ],
    ['a 0 rate makes a taxed line: no order tax, no GST', [line({ tax_rate_bps: 0 })], 0.17, EMPTY_CART_PROMOTION, { taxCents: 0, gstCents: 0, preTotalCents: 1_000 }],
    [
      'own rate and fixed tax per unit on a taxed line',
      [line({ qty: 3, tax_rate_bps: 1_700, tax_amount_cents: 25 })],
      0.1,
      EMPTY_CART_PROMOTION,
      { subtotalCents: 3_000, gstCents: 510 + 75, taxCents: 0, preTotalCents: 3_585 },
    ],
    [
      'a promotion line discount is cut to the gross left after the percent part',
      [line({ discount_pct: 50 })],
      0,
      promoWith({ lineDiscounts: [lineDiscount('v1', 400), lineDiscount('v1', 300)] }),
      { lineDiscountCents: 1_000, promoDiscountCents: 500, preTotalCents: 0 },
    ],
    [
      'a bill promotion is cut to what the lines leave',
      [line({ price_cents: 500 })],
      0,
      promoWith({ billDiscountCents: 900 }),
      { billPromoCents: 500, preTotalCents: 0 },
    ],
    // 333 × 0.015 is 4.995 exactly; binary floats put it a hair below the half.
    ['halves round up even where floats land below them', [line({ price_cents: 333, qty: 0.015, is_fractional: true })], 0, EMPTY_CART_PROMOTION, { subtotalCents: 5 }],
    [
      'promotion discounts address lines by their key',
      [line({ alt_unit: 'box', price_cents: 12_000 }), line()],
      0,
      promoWith({ lineDiscounts: [lineDiscount('v1::box', 2_000)] }),
      { subtotalCents: 13_000, promoDiscountCents: 2_000, preTotalCents: 11_000 },
    ],
  ])('%s', (_name, lines, rate, promo, expected) => {
    expect(computeCartTotals(lines, rate, promo)).toMatchObject(expected);
  });

  it.each([
    [999, 700, 299],
    [1_000, 700, 300],
    [1, 1, 0],
    [0, 0, 0],
  ])('keeps %i cents payable at least %i (largest bill discount %i)', (pre, floor, max) => {
    expect(minimumPayable(pre)).toEqual({ floorCents: floor, maxDiscountCents: max });
  });
});

describe('line keys and names', () => {
  it('builds keys from variant, batch and alternate unit', () => {
    expect([cartLineKey('v1'), cartLineKey('v1', 'B7'), cartLineKey('v1', null, 'box'), cartLineKey('v1', 'B7', 'box')]).toEqual([
      'v1',
      'v1:B7',
      'v1::box',
      'v1:B7::box',
    ]);
  });

  it('names an alternate unit and a batch, and reads the name back', () => {
    const name = cartLineName({ product_name: 'surf excel', sku: '1kg', base_unit: 'pcs' }, 'box', 12, 'B7');
    expect(name).toBe('Surf Excel 1kg (BOX • 12 PCS) [B7]');
    expect(parseCartLineName(name)).toEqual({ title: 'Surf Excel 1kg', unitLabel: 'BOX • 12 PCS', batch: 'B7' });
    expect(parseCartLineName('Plain')).toEqual({ title: 'Plain' });
  });

  it('turns stored order items back into lines', () => {
    const variants = new Map([
      ['v1', { product_name: 'rice', base_unit: 'kg', is_fractional: true, track_quantity: true, qty: 25 }],
      ['v2', { product_name: 'phone', is_serialized: true, track_quantity: true, qty: 4 }],
    ]);
    const lines = cartLinesFromOrderItems(
      [
        { variant_id: 'v1', qty: toFixedQty(2), unit: 'bag', unit_factor: toFixedQty(5), price_cents: 5_000, discount_cents: 1_000 },
        { variant_id: 'v1', qty: toFixedQty(1.5), price_cents: 1_000 },
        { variant_id: 'v2', qty: toFixedQty(1), batch_no: 'unit-1', price_cents: 90_000 },
        { variant_id: 'gone', qty: toFixedQty(1), price_cents: 10 },
        // Sold from the item's stock outside any batch, as a sale stores every line of an item without batches.
        { variant_id: 'v1', batch_no: 'MAIN', qty: toFixedQty(3), price_cents: 1_000 },
        { variant_id: 'v1', batch_no: 'B7', qty: toFixedQty(1), price_cents: 1_000 },
      ],
      variants,
    );
    expect(lines[4]).toMatchObject({ name: 'Rice', qty: 3 });
    expect(lines[4]?.batch_no).toBeUndefined();
    expect(lines[5]).toMatchObject({ name: 'Rice [B7]', batch_no: 'B7' });
    expect(lines[0]).toMatchObject({ alt_unit: 'bag', alt_factor: 5, maxQty: 5, is_fractional: false, discount_pct: 10, price_is_custom: true });
    expect(lines[0]?.base_unit).toBeUndefined();
    expect(lines[1]).toMatchObject({ qty: 1.5, maxQty: 25, is_fractional: true, base_unit: 'kg' });
    expect(lines[1]?.alt_unit).toBeUndefined();
    expect(lines[2]).toMatchObject({ batch_no: 'unit-1', maxQty: 1 });
    expect(lines[3]).toMatchObject({ name: 'gone' });
    expect(lines[3]?.maxQty).toBeUndefined();
  });
});

describe('keeping lines up to date with the catalogue', () => {
  const tea: LiveVariant = {
    product_name: 'tea',
    sku: 't1',
    base_unit: 'pcs',
    price_cents: 333,
    track_quantity: true,
    qty: 25,
    alt_units: JSON.stringify([
      { unit: 'box', factor: 12, price_cents: 3_600 },
      { unit: 'pack', factor: 1.5 },
      { unit: 'crate', factor: 7 },
    ]),
  };
  const variants = new Map<string, LiveVariant>([
    ['v1', tea],
    ['v2', { ...tea, track_quantity: false }],
    ['v3', { product_name: 'phone', price_cents: 90_000, is_serialized: true, track_quantity: true, qty: 4 }],
  ]);
  const refresh = (l: CartLine) => refreshCartLines([l], (id) => variants.get(id))?.[0];

  it.each<[string, CartLine, Partial<CartLine>, 'maxQty absent'?]>([
    ['a base line takes name, price and stock', line({ name: 'old', price_cents: 1 }), { name: 'Tea T1', price_cents: 333, maxQty: 25 }],
    ['a price the cashier set stays', line({ price_cents: 50, price_is_custom: true }), { name: 'Tea T1', price_cents: 50, maxQty: 25 }],
    ['an alternate unit takes its own price and a stock of whole units', line({ alt_unit: 'box', alt_factor: 12 }), { name: 'Tea T1 (BOX • 12 PCS)', price_cents: 3_600, maxQty: 2.083 }],
    ['an alternate unit without a price is the rounded multiple', line({ alt_unit: 'pack', alt_factor: 1.5 }), { price_cents: 500, maxQty: 16.667 }],
    ['a unit whose size changed takes the new size', line({ alt_unit: 'crate', alt_factor: 6 }), { alt_factor: 7, price_cents: 2_331, maxQty: 3.571 }],
    ['a unit the item no longer has keeps its size', line({ alt_unit: 'tin', alt_factor: 4 }), { alt_factor: 4, price_cents: 1_332, maxQty: 6.25 }],
    ['an item that stopped tracking stock has no bound', line({ variant_id: 'v2', maxQty: 3 }), { price_cents: 333 }, 'maxQty absent'],
    ['a batch line keeps its batch stock', line({ batch_no: 'B7', maxQty: 3 }), { name: 'Tea T1 [B7]', price_cents: 333, maxQty: 3 }],
    ['a serial line keeps its single unit and shows its serial number', line({ variant_id: 'v3', batch_no: 'unit-1', serial_no: 'SN9', maxQty: 1 }), { name: 'Phone [SN9]', price_cents: 90_000, maxQty: 1 }],
    ['a unit without a serial number is named by its id', line({ variant_id: 'v3', batch_no: 'unit-1', maxQty: 1 }), { name: 'Phone [unit-1]', maxQty: 1 }],
  ])('%s', (_, before, expected, absent) => {
    const after = refresh(before);
    expect(after).toMatchObject({ ...expected, qty: before.qty, variant_id: before.variant_id });
    if (absent) expect(after && 'maxQty' in after).toBe(false);
  });

  it('writes nothing back when no line changed, and leaves lines of unknown items alone', () => {
    const current = line({ name: 'Tea T1', price_cents: 333, maxQty: 25 });
    const unknown = line({ variant_id: 'gone', name: 'Gone', price_cents: 7 });
    expect(refreshCartLines([current, unknown], (id) => variants.get(id))).toBeNull();
    const next = refreshCartLines([line({ price_cents: 1 }), unknown, current], (id) => variants.get(id));
    expect(next?.[1]).toBe(unknown);
    expect(next?.[2]).toBe(current);
    expect(next?.[0]).toMatchObject({ price_cents: 333 });
  });
});

describe('the active cart', () => {
  const cart = () => usePosCartStore.getState();
  beforeEach(() => {
    localStorage.clear();
    useBusinessSettingsStore.setState({ taxRate: 0 });
    usePosCartStore.setState({ ...emptyCartContent(), promo: EMPTY_CART_PROMOTION });
    usePosCartTabsStore.setState({ tabs: [{ ...FIRST_TAB }], activeId: FIRST_TAB.id, parked: {} });
  });

  it('merges the same key at the top and keeps other batches and units apart', () => {
    cart().addItem({ variant_id: 'v1', name: 'Tea', price_cents: 100, is_fractional: false });
    cart().addItem({ variant_id: 'v2', name: 'Milk', price_cents: 200, is_fractional: false });
    cart().addItem({ variant_id: 'v1', name: 'Tea', price_cents: 100, is_fractional: false });
    cart().addItem({ variant_id: 'v1', batch_no: 'B7', name: 'Tea', price_cents: 100, is_fractional: false });
    cart().addItem({ variant_id: 'v1', alt_unit: 'box', alt_factor: 12, name: 'Tea box', price_cents: 1_100, is_fractional: false });
    expect(cart().items.map((l) => [cartLineKey(l.variant_id, l.batch_no, l.alt_unit), l.qty])).toEqual([
      ['v1::box', 1],
      ['v1:B7', 1],
      ['v1', 2],
      ['v2', 1],
    ]);
    expect(cart().getItemCount()).toBe(5);
  });

  it('leaves the cart exactly as it was beyond the bound', () => {
    cart().addItem({ variant_id: 'v1', name: 'Tea', price_cents: 100, qty: 1.5, maxQty: 2, is_fractional: true });
    const before = cart().items;
    cart().addItem({ variant_id: 'v1', name: 'Tea', price_cents: 100, qty: 1, maxQty: 2, is_fractional: true });
    cart().updateQty('v1', 2.5);
    expect(cart().items).toBe(before);
    cart().addItem({ variant_id: 'v9', name: 'X', price_cents: 1, qty: 3, maxQty: 2, is_fractional: false });
    cart().addItem({ variant_id: 'v9', name: 'X', price_cents: 1, qty: 0, is_fractional: false });
    expect(cart().items).toBe(before);
    cart().updateQty('v1', 0.0009);
    expect(cart().items).toEqual([]);
  });

  it('sets, clamps and removes line discounts, and applies trade discounts by kind', () => {
    cart().addItem({ variant_id: 'v1', name: 'Tea', price_cents: 100, is_fractional: false });
    cart().addItem({ variant_id: 'v2', name: 'Soap', price_cents: 100, is_fractional: false, tax_rate_bps: 1_800 });
    cart().updateItemDiscount('v1', 150);
    expect(cart().items[1]?.discount_pct).toBe(100);
    cart().updateItemDiscount('v1', 0);
    expect(cart().items[1]).not.toHaveProperty('discount_pct');
    cart().applyTradeDiscount(5, 2);
    expect(cart().items.map((l) => l.discount_pct)).toEqual([2, 5]);
    cart().applyTradeDiscount(0, 2);
    expect(cart().items.map((l) => l.discount_pct)).toEqual([2, undefined]);
    cart().clearLineDiscounts();
    expect(cart().items.every((l) => l.discount_pct === undefined)).toBe(true);
  });

  it('uses the business rate unless it is 0, and the bill discount for the payable', () => {
    cart().addItem({ variant_id: 'v1', name: 'Tea', price_cents: 1_000, is_fractional: false });
    cart().setTaxRate(0.05);
    expect(cart().getTaxCents()).toBe(50);
    useBusinessSettingsStore.setState({ taxRate: 0.17 });
    expect(cart().getTaxCents()).toBe(170);
    cart().setDiscount(2.005);
    expect(cart().discount_cents).toBe(201);
    expect(cart().getTotalCents()).toBe(969);
    cart().setDiscount(5_000);
    expect(cart().getTotalCents()).toBe(0);
  });

  it.each([
    ['untaxed lines at an order rate', [line({ qty: 2, price_cents: 333 }), line({ variant_id: 'v2', price_cents: 999, discount_pct: 10 })], 0.17, 2_500],
    ['a fixed tax stays out of the scaling', [line({ price_cents: 700, tax_amount_cents: 50, qty: 3 })], 0, 3_000],
    ['an own rate', [line({ price_cents: 1_234, tax_rate_bps: 1_700 })], 0, 2_000],
  ])('rescales prices to an extra charge: %s', (_name, lines, rate, target) => {
    const rescaled = extraChargeLines(lines, target, rate);
    expect(rescaled).not.toBeNull();
    const after = computeCartTotals(rescaled ?? [], rate).preTotalCents;
    // Within one price step of the newest line.
    const first = rescaled?.[0] ?? line();
    const step = Math.ceil(first.qty * (1 + (first.tax_rate_bps ?? 0) / 10_000 + (first.tax_rate_bps == null && first.tax_amount_cents == null ? rate : 0)));
    expect(Math.abs(after - target)).toBeLessThanOrEqual(step);
    expect(rescaled?.every((l) => l.price_is_custom)).toBe(true);
  });

  it('leaves the cart alone for a target at or below the payable, and resets the bill discount otherwise', () => {
    expect(extraChargeLines([line()], 1_000, 0)).toBeNull();
    expect(extraChargeLines([line({ price_cents: 0, tax_amount_cents: 100 })], 5_000, 0)).toBeNull();
    expect(extraChargeLines([], 5_000, 0)).toBeNull();
    cart().addItem({ variant_id: 'v1', name: 'Tea', price_cents: 1_000, is_fractional: false });
    cart().setDiscount(1);
    cart().applyExtraCharge(1_500, 0);
    expect(cart().discount_cents).toBe(0);
    expect(cart().getTotalCents()).toBe(1_500);
  });

  it('survives a reload: lines, bill discount, own rate and buyer, not the promotion', async () => {
    cart().addItem({ variant_id: 'v1', name: 'Tea', price_cents: 1_000, is_fractional: false });
    cart().setDiscount(1);
    cart().setTaxRate(0.1);
    cart().setPromoOff(true);
    cart().setPromo(promoWith({ billDiscountCents: 10 }));
    const stored = localStorage.getItem(POS_CART_KEY) ?? '';
    usePosCartStore.setState({ ...emptyCartContent(), promo: EMPTY_CART_PROMOTION });
    localStorage.setItem(POS_CART_KEY, stored);
    await usePosCartStore.persist.rehydrate();
    expect(cart()).toMatchObject({ discount_cents: 100, taxRate: 0.1, promoOff: false, promo: EMPTY_CART_PROMOTION });
    expect(cart().items.map((l) => l.variant_id)).toEqual(['v1']);
  });

  it('keeps the sale id fixed at Pay through a reload until the cart is emptied; a cart kept without one loads unpaid', async () => {
    cart().addItem({ variant_id: 'v1', name: 'Tea', price_cents: 1_000, is_fractional: false });
    const id = await fixedSaleId();
    expect(await fixedSaleId()).toBe(id);
    // The same cart after a reload keeps its sale, even after its lines changed.
    cart().updateQty('v1', 2);
    const stored = localStorage.getItem(POS_CART_KEY) ?? '';
    usePosCartStore.setState({ ...emptyCartContent(), promo: EMPTY_CART_PROMOTION });
    localStorage.setItem(POS_CART_KEY, stored);
    await usePosCartStore.persist.rehydrate();
    expect(cart().sale_id).toBe(id);
    expect(await fixedSaleId()).toBe(id);
    cart().clear();
    expect(cart().sale_id).toBeNull();
    expect(await fixedSaleId()).not.toBe(id);

    // As an older version kept it: no sale id at all.
    localStorage.setItem(POS_CART_KEY, JSON.stringify({ state: { items: [], discount_cents: 0, taxRate: 0, buyer: null }, version: 1 }));
    usePosCartStore.setState({ ...emptyCartContent(), promo: EMPTY_CART_PROMOTION });
    await usePosCartStore.persist.rehydrate();
    expect(cart().sale_id ?? null).toBeNull();
  });
});

describe('cart tabs', () => {
  const tabs = () => usePosCartTabsStore.getState();
  const cart = () => usePosCartStore.getState();
  const add = (id: string, batch?: string) => {
    cart().addItem({ variant_id: id, batch_no: batch, name: id, price_cents: 100, is_fractional: false });
  };
  beforeEach(() => {
    localStorage.clear();
    useBusinessSettingsStore.setState({ taxRate: 0 });
    usePosCartStore.setState({ ...emptyCartContent(), promo: EMPTY_CART_PROMOTION });
    usePosCartTabsStore.setState({ tabs: [{ ...FIRST_TAB }], activeId: FIRST_TAB.id, parked: {} });
  });

  it('parks carts, switches between them and summarises each', () => {
    add('a', 'unit-7');
    cart().setDiscount(0.5);
    tabs().newCart();
    expect(cart().items).toEqual([]);
    add('b');
    add('b');
    expect(tabs().tabs.map((t) => t.no)).toEqual([1, 2]);
    expect(cartTabSummary('cart-1')).toEqual({ qty: 1, lines: 1, totalCents: 50 });
    expect(cartTabSummary(tabs().activeId)).toEqual({ qty: 2, lines: 1, totalCents: 200 });
    expect(cartTabSummary('unknown')).toEqual({ qty: 0, lines: 0, totalCents: 0 });
    expect([...batchNosInParkedCarts()]).toEqual(['unit-7']);
    const second = tabs().activeId;
    tabs().switchTo('cart-1');
    expect(cart().items.map((l) => l.variant_id)).toEqual(['a']);
    expect(Object.keys(tabs().parked)).toEqual([second]);
    tabs().switchTo('nope');
    expect(tabs().activeId).toBe('cart-1');
  });

  it('parks a cart with the sale id fixed at its Pay, and a new cart starts without one', async () => {
    add('a');
    const id = await fixedSaleId();
    tabs().newCart();
    expect(cart().sale_id).toBeNull();
    tabs().switchTo('cart-1');
    expect(cart().sale_id).toBe(id);
  });

  it('numbers a new tab with the smallest free number and closes tabs as the counter expects', () => {
    tabs().newCart();
    tabs().newCart();
    const [, t2, t3] = tabs().tabs as [CartTab, CartTab, CartTab];
    tabs().closeCart(t2.id);
    tabs().newCart();
    expect(tabs().tabs.map((t) => t.no)).toEqual([1, 3, 2]);
    const t4 = tabs().activeId;
    tabs().switchTo(t3.id);
    add('c');
    tabs().switchTo(t4);
    tabs().closeCart(t4);
    expect(tabs().activeId).toBe(t3.id);
    expect(cart().items.map((l) => l.variant_id)).toEqual(['c']);
    tabs().closeCart('cart-1');
    tabs().renameCart(t3.id, '  Mr. Ahmed from the corner shop, table 4  ');
    tabs().closeCart(t3.id);
    expect(tabs().tabs).toEqual([{ id: t3.id, no: 3, label: '' }]);
    expect(cart().items).toEqual([]);
  });

  it('titles a tab by its label, cut to 24 characters, or by its number', () => {
    tabs().renameCart('cart-1', '  Mr. Ahmed from the corner shop  ');
    expect(tabs().tabs[0]?.label).toBe('Mr. Ahmed from the corne');
    expect(cartTabTitle(tabs().tabs[0] ?? FIRST_TAB, 'Cart {n}')).toBe('Mr. Ahmed from the corne');
    expect(cartTabTitle({ id: 'x', no: 3, label: '' }, 'Cart {n}')).toBe('Cart 3');
  });

  it('opens a cart in a new tab only when the active one has lines', () => {
    tabs().openInNewCart({ discount_cents: 10 });
    expect(tabs().tabs).toHaveLength(1);
    add('a');
    tabs().openInNewCart({ items: [line({ variant_id: 'z' })] });
    expect(tabs().tabs).toHaveLength(2);
    expect(cart().items.map((l) => l.variant_id)).toEqual(['z']);
    expect(tabs().parked['cart-1']?.items.map((l) => l.variant_id)).toEqual(['a']);
  });

  it('loads stored tabs with a missing active tab as the first, dropping its parked entry', async () => {
    localStorage.setItem(
      POS_CARTS_KEY,
      JSON.stringify({ state: { tabs: [{ id: 'cart-1', no: 1, label: '' }, { id: 'c2', no: 2, label: 'B' }], activeId: 'gone', parked: { 'cart-1': emptyCartContent(), c2: emptyCartContent() } }, version: 1 }),
    );
    await usePosCartTabsStore.persist.rehydrate();
    expect(tabs().activeId).toBe('cart-1');
    expect(Object.keys(tabs().parked)).toEqual(['c2']);
    localStorage.setItem(POS_CARTS_KEY, JSON.stringify({ state: { tabs: [], activeId: 'x', parked: {} }, version: 1 }));
    await usePosCartTabsStore.persist.rehydrate();
    expect(tabs().tabs).toEqual([FIRST_TAB]);
  });
});

describe('free goods against the stock', () => {
  const line = (variant_id: string, qty: number, alt_factor?: number): CartLine => ({ variant_id, name: variant_id, price_cents: 100, qty, is_fractional: false, tax_rate_bps: null, tax_amount_cents: null, ...(alt_factor ? { alt_factor } : {}) });
  const stock: Record<string, number> = { soap: 13, oil: 24 };
  const stockOf = (id: string) => stock[id];
  it.each([
    ['sold and free fit the stock exactly', [line('soap', 9)], [{ variant_id: 'soap', qty: 4 }], null],
    ['one free piece beyond the stock', [line('soap', 10)], [{ variant_id: 'soap', qty: 5 }], { variant_id: 'soap', stock: 13 }],
    ['a carton line counts its base units', [line('oil', 2, 12)], [{ variant_id: 'oil', qty: 1 }], { variant_id: 'oil', stock: 24 }],
    ['free goods of another item count against that item', [line('soap', 2)], [{ variant_id: 'oil', qty: 25 }], { variant_id: 'oil', stock: 24 }],
    ['an item whose stock is not counted', [line('shirt', 100)], [{ variant_id: 'shirt', qty: 50 }], null],
  ])('%s', (_name, lines, free, expected) => {
    expect(freeGoodsOverStock(lines, free, stockOf)).toEqual(expected);
  });
});
