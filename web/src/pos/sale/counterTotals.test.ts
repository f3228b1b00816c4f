import { describe, expect, it } from 'vitest';
import {
  computeCartTotals,
  discountPercentText,
  minimumPayable,
  paymentBlocked,
  payableCents,
  readBillDiscount,
  readTypedTotal,
  tradeDiscountApplied,
  type CartLine,
  type CartPromotion,
} from './cart';
import { clampCartWidth, widthForKey } from '../counter/cartWidth';

const line = (over: Partial<CartLine> = {}): CartLine => ({
  variant_id: 'v1',
  name: 'Tea',
  price_cents: 999,
  qty: 1,
  is_fractional: false,
  tax_rate_bps: null,
  tax_amount_cents: null,
  ...over,
});

describe('the bill discount', () => {
  const set = (discountCents: number) => ({ kind: 'set', discountCents });
  const refused = (problem: string) => ({ kind: 'refused', problem });
  it.each([
    ['30% of 999', 'percentage', '30', 999, set(299)],
    ['31% is over the largest percentage', 'percentage', '31', 999, refused('overCap')],
    ['150% is refused, not held to 30', 'percentage', '150', 999, refused('overCap')],
    ['a fraction of a percent is taken as typed', 'percentage', '12.7', 999, set(126)],
    ['a negative percentage', 'percentage', '-2', 999, refused('negative')],
    ['an empty field is no discount', 'percentage', '', 999, set(0)],
    ['text that is no number', 'percentage', 'abc', 999, refused('notANumber')],
    ['a percentage that rounds down', 'percentage', '1', 150, set(1)],
    ['a percentage that comes to less than a paisa', 'percentage', '0.5', 150, refused('belowPaisa')],
    ['Urdu digits', 'percentage', '۱۰', 999, set(99)],
    ['Arabic digits over the cap', 'percentage', '٣٥', 999, refused('overCap')],
    ['an exponent is no number', 'percentage', '1e1', 999, refused('notANumber')],
    ['an amount within the largest', 'amount', '2.99', 999, set(299)],
    ['an amount one paisa over the largest', 'amount', '3.00', 999, refused('overCap')],
    ['an amount over the bill', 'amount', '15', 999, refused('overCap')],
    ['a negative amount', 'amount', '-1', 999, refused('negative')],
    ['an amount below one paisa', 'amount', '0.001', 999, refused('belowPaisa')],
    ['an amount beyond what is ever typed', 'amount', '999999999999999', 999, refused('tooLarge')],
    ['an amount with letters', 'amount', 'Rs. 50', 999, refused('notANumber')],
    ['zero', 'amount', '0', 999, set(0)],
  ] as const)('%s', (_label, mode, typed, payable, read) => {
    expect(readBillDiscount(typed, mode, payable)).toEqual(read);
  });

  it.each([
    [299, 999, '29.93'],
    [100, 1_000, '10'],
    [0, 999, ''],
    [50, 0, ''],
  ])('a discount of %i on %i shows as %j', (discount, payable, text) => {
    expect(discountPercentText(discount, payable)).toBe(text);
  });
});

describe('the typed total', () => {
  it.each([
    ['6.99 is below the floor of 999', '6.99', 999, { kind: 'below', floorCents: 700 }],
    ['7.00 sets the largest discount', '7.00', 999, { kind: 'set', discountCents: 299 }],
    ['the payable itself sets no discount', '9.99', 999, { kind: 'set', discountCents: 0 }],
    ['a grouped value reads as its number', '1,000', 120_000, { kind: 'set', discountCents: 20_000 }],
    ['more than the payable asks about an extra charge', '10', 999, { kind: 'above', targetCents: 1_000 }],
    ['a negative value is below the floor', '-1', 999, { kind: 'below', floorCents: 700 }],
    ['an empty field changes nothing', ' ', 999, { kind: 'none' }],
    ['text that is no number changes nothing', '7,5x', 999, { kind: 'none' }],
    ['an empty cart takes no discount', '0', 0, { kind: 'none' }],
    ['Arabic digits with the Arabic separators', '١٬٠٠٠٫٠٠', 120_000, { kind: 'set', discountCents: 20_000 }],
    ['Urdu digits', '۷٫۰۰', 999, { kind: 'set', discountCents: 299 }],
    ['a hexadecimal is no number', '0x10', 999, { kind: 'none' }],
    ['an exponent is no number', '1e1', 999, { kind: 'none' }],
  ])('%s', (_label, typed, payable, expected) => {
    expect(readTypedTotal(typed, payable)).toEqual(expected);
  });

  it('a set discount never takes the payable below its floor', () => {
    for (const payable of [1, 3, 10, 999, 1_001, 123_457]) {
      const { floorCents, maxDiscountCents } = minimumPayable(payable);
      const typed = readTypedTotal((floorCents / 100).toFixed(2), payable);
      expect(typed).toEqual({ kind: 'set', discountCents: maxDiscountCents });
      expect(payableCents(payable, maxDiscountCents)).toBe(floorCents);
    }
  });
});

describe('blocked payment', () => {
  const base = { lineCount: 1, busy: false, discountCents: 0, preTotalCents: 999, typedTotalInvalid: false };
  it.each([
    ['a cart ready to pay', {}, false],
    ['an empty cart', { lineCount: 0 }, true],
    ['a checkout running', { busy: true }, true],
    ['the largest discount', { discountCents: 299 }, false],
    ['a discount above the largest', { discountCents: 300 }, true],
    ['an invalid typed total', { typedTotalInvalid: true }, true],
  ])('%s', (_label, over, blocked) => {
    expect(paymentBlocked({ ...base, ...over })).toBe(blocked);
  });
});

describe('the trade discount', () => {
  const taxed = line({ variant_id: 'g', tax_rate_bps: 1_700 });
  const plain = line({ variant_id: 'n' });
  it.each([
    ['both kinds at their rates', [{ ...taxed, discount_pct: 2 }, { ...plain, discount_pct: 5 }], 5, 2, true],
    ['a line without its rate', [{ ...taxed, discount_pct: 2 }, plain], 5, 2, false],
    ['a rate of 0 asks nothing of its kind', [plain, { ...taxed, discount_pct: 2 }], 0, 2, true],
    ['a line at the other kind’s rate', [{ ...plain, discount_pct: 2 }], 5, 2, false],
  ])('%s', (_label, lines, normal, gst, applied) => {
    expect(tradeDiscountApplied(lines, normal, gst)).toBe(applied);
  });
});

describe('the payable with promotions', () => {
  it('is what the panel shows and what the payment dialog receives', () => {
    const promo: CartPromotion = {
      lineDiscounts: [{ key: 'v1', discount_cents: 100, promotion_id: 'p', promotion_name: 'Eid', promotion_type: 'fixed', promotion_value: 100 }],
      freeLines: [],
      billDiscountCents: 0,
      billPromotion: null,
      applied: [],
      progress: [],
    };
    const totals = computeCartTotals([line({ price_cents: 1_000 })], 0, promo);
    expect(totals.preTotalCents).toBe(900);
    // Without promotions the extra-charge question compares against the full price.
    expect(computeCartTotals([line({ price_cents: 1_000 })], 0).preTotalCents).toBe(1_000);
    expect(readTypedTotal('9.50', totals.preTotalCents)).toEqual({ kind: 'above', targetCents: 950 });
  });
});

describe('the cart column width', () => {
  it.each([
    ['within range', 500, 1_400, 500],
    ['below the minimum', 200, 1_400, 320],
    ['above the maximum', 900, 1_400, 720],
    ['the product area keeps 420 pixels', 700, 1_000, 580],
    ['an unmeasured parent limits nothing', 700, 0, 700],
  ])('%s', (_label, width, parent, expected) => {
    expect(clampCartWidth(width, parent)).toBe(expected);
  });

  it.each([
    ['ArrowLeft', false, false, 396],
    ['ArrowLeft', true, false, 444],
    ['ArrowRight', false, false, 364],
    ['ArrowRight', false, true, 396],
    ['ArrowDown', true, true, 316],
    ['Home', false, false, 320],
    ['End', false, false, 720],
    ['Enter', false, false, 'reset'],
    [' ', false, false, 'reset'],
    ['a', false, false, null],
  ])('%j (shift %s, rtl %s) from 380', (key, shift, rtl, expected) => {
    expect(widthForKey(key, shift, 380, rtl)).toBe(expected);
  });
});
