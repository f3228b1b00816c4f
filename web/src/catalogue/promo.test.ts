import { describe, expect, it } from 'vitest';
import {
  EMPTY_PROMOTION_RESULT,
  addSchemeTotals,
  emptySchemeTotals,
  evaluatePromotions,
  hasSchemeTotals,
  isFreePromotionLine,
  isWithinPromotionWindow,
  promotionDiscountOf,
  type PromotionContext,
  type PromotionLine,
  type PromotionRow,
} from './promo';

// Wednesday 12 June 2024, 12:00 in Karachi.
const NOON = new Date('2024-06-12T12:00:00+05:00');

const promo = (over: Partial<PromotionRow> & { id: string }): PromotionRow => ({
  name: over.id,
  type: 'percent',
  value: 0,
  applies_to: 'line',
  scope: 'all',
  channel: 'all',
  audience: 'all',
  active: true,
  repeats: true,
  priority: 0,
  stackable: false,
  created_at: '2024-01-01 00:00:00',
  ...over,
});

const line = (over: Partial<PromotionLine> = {}): PromotionLine => ({ key: 'l1', variant_id: 'v1', qty: 1, price_cents: 100_00, ...over });
const ctx = (lines: PromotionLine[], over: Partial<PromotionContext> = {}): PromotionContext => ({ channel: 'pos', lines, at: NOON, ...over });

const buy10get1 = (over: Partial<PromotionRow> = {}) => promo({ id: 'b10', type: 'bogo', buy_qty: 100_000, get_qty: 10_000, ...over });

describe('buy x get y', () => {
  it.each([
    ['25 with repeats', 25, true, [2], null],
    ['25 once', 25, false, [1], null],
    ['9: not yet', 9, true, [], { needed: 1, earns: 1 }],
  ])('a line of %s', (_label, qty, repeats, free, progress) => {
    const result = evaluatePromotions(ctx([line({ qty })]), [buy10get1({ repeats })]);
    expect(result.freeLines.map((f) => f.qty)).toEqual(free);
    expect(result.progress[0] ? { needed: result.progress[0].needed, earns: result.progress[0].earns } : null).toEqual(progress);
  });

  it('counts a line in its base units and gives the named free item', () => {
    const promotion = buy10get1({ buy_qty: 200_000, get_variant_id: 'gift' });
    const result = evaluatePromotions(ctx([line({ qty: 2, altFactor: 12 })]), [promotion]);
    expect(result.freeLines).toEqual([{ sourceKey: 'l1', variant_id: 'gift', qty: 1, promotion_id: 'b10', promotion_name: 'b10' }]);
    expect(result.applied).toEqual([promotion]);
  });

  it('counts fractional quantities exactly', () => {
    const result = evaluatePromotions(ctx([line({ qty: 0.3 })]), [buy10get1({ buy_qty: 1_000, get_qty: 500 })]);
    expect(result.freeLines[0]?.qty).toBe(0.15);
  });

  it('gives a serialized line no free goods and no hint, but its discounts', () => {
    const result = evaluatePromotions(ctx([line({ qty: 5, serialized: true })]), [buy10get1(), promo({ id: 'p10', value: 1000, stackable: true })]);
    expect(result.freeLines).toEqual([]);
    expect(result.progress).toEqual([]);
    expect(result.lineDiscounts.map((d) => d.discount_cents)).toEqual([50_00]);
  });
});

describe('line discounts', () => {
  it.each([
    ['10% capped at what is left after the seller’s discount', promo({ id: 'p', value: 1000 }), line({ qty: 3, price_cents: 1000_00, manualDiscountCents: 2950_00 }), [50_00]],
    ['nothing when the seller gave it all', promo({ id: 'p', value: 1000 }), line({ qty: 3, price_cents: 1000_00, manualDiscountCents: 3000_00 }), []],
    ['fixed per unit of a weighed line', promo({ id: 'f', type: 'fixed', value: 5_00 }), line({ qty: 2.5, price_cents: 300_00 }), [12_50]],
    ['fixed per carton whatever its size', promo({ id: 'f', type: 'fixed', value: 5_00 }), line({ qty: 3, altFactor: 24, price_cents: 300_00 }), [15_00]],
  ])('%s', (_label, promotion, l, discounts) => {
    expect(evaluatePromotions(ctx([l]), [promotion]).lineDiscounts.map((d) => d.discount_cents)).toEqual(discounts);
  });

  it('applies the better promotion, and the others only when stackable', () => {
    const high = promo({ id: 'high', value: 1000, priority: 1 });
    const low = promo({ id: 'low', value: 2000 });
    expect(evaluatePromotions(ctx([line()]), [low, high]).lineDiscounts.map((d) => d.promotion_id)).toEqual(['high']);
    const stacked = evaluatePromotions(ctx([line()]), [{ ...low, stackable: true }, high]);
    expect(stacked.lineDiscounts.map((d) => d.promotion_id)).toEqual(['high', 'low']);
    const older = promo({ id: 'older', value: 500, created_at: '2023-01-01 00:00:00' });
    expect(evaluatePromotions(ctx([line()]), [low, older]).lineDiscounts.map((d) => d.promotion_id)).toEqual(['older']);
  });

  it('never takes a line below zero with stacked discounts', () => {
    const result = evaluatePromotions(ctx([line({ price_cents: 100_00, manualDiscountCents: 10_00 })]), [
      promo({ id: 'a', value: 6000, priority: 2 }),
      promo({ id: 'b', value: 5000, stackable: true }),
      promo({ id: 'c', type: 'fixed', value: 20_00, stackable: true }),
    ]);
    expect(result.lineDiscounts.map((d) => [d.promotion_id, d.discount_cents])).toEqual([
      ['a', 60_00],
      ['b', 30_00],
    ]);
    const total = result.lineDiscounts.reduce((s, d) => s + d.discount_cents, 0);
    expect(total + 10_00).toBeLessThanOrEqual(100_00);
  });

  it('reaches a minimum quantity in base units', () => {
    const min20 = promo({ id: 'm', value: 1000, min_qty: 200_000 });
    expect(evaluatePromotions(ctx([line({ qty: 19 })]), [min20]).lineDiscounts).toEqual([]);
    expect(evaluatePromotions(ctx([line({ qty: 2, altFactor: 12 })]), [min20]).lineDiscounts).toHaveLength(1);
  });
});

describe('eligibility', () => {
  const at = (time: string) => new Date(`2024-06-12T${time}:00+05:00`);

  it.each([
    ['23:30', true],
    ['01:00', true],
    ['12:00', false],
  ])('a 22:00–02:00 window at %s applies: %s', (time, applies) => {
    expect(isWithinPromotionWindow(promo({ id: 'n', time_from: '22:00', time_to: '02:00' }), at(time))).toBe(applies);
  });

  it.each([
    ['inactive', { active: false }, {}],
    ['deleted', { deleted_at: '2024-01-01 00:00:00' }, {}],
    ['a bundle', { type: 'bundle' }, {}],
    ['another channel', { channel: 'b2b' }, {}],
    ['another location', { location_id: 'shop2' }, {}],
    ['not started', { valid_from: '2024-06-13' }, {}],
    ['ended', { valid_until: '2024-06-11 23:59:59' }, {}],
    ['another weekday', { weekdays: '0,6' }, {}],
    ['a code, none typed', { requires_code: true, code: 'EID' }, {}],
    ['a code, another typed', { requires_code: true, code: 'EID' }, { code: 'EIDX' }],
    ['an audience without a customer', { audience: 'customer', audience_ids: 'c1' }, {}],
    ['an audience with no ids', { audience: 'region', audience_ids: '' }, { customer: { id: 'c1', region_id: 'r1' } }],
    ['an unknown scope', { scope: 'shelf' }, {}],
  ] as const)('%s never applies', (_label, over, context) => {
    const result = evaluatePromotions(ctx([line()], context), [promo({ id: 'x', value: 1000, ...over })]);
    expect(result).toEqual(EMPTY_PROMOTION_RESULT);
  });

  it.each([
    ['a code in another case with blanks', { requires_code: true, code: 'Eid ' }, { code: ' eID' }],
    ['the last valid day', { valid_until: '2024-06-12' }, {}],
    ['its weekday', { weekdays: '3' }, {}],
    ['its region', { audience: 'region', audience_ids: 'r0, r1' }, { customer: { id: 'c1', region_id: 'r1' } }],
    ['its customer group', { audience: 'group', audience_ids: 'vip' }, { customer: { customer_group: 'vip' } }],
  ] as const)('%s applies', (_label, over, context) => {
    expect(evaluatePromotions(ctx([line()], context), [promo({ id: 'x', value: 1000, ...over })]).lineDiscounts).toHaveLength(1);
  });

  it.each([
    ['category', { category_id: 'c1' }, true],
    ['brand', { brand_id: 'b1' }, false],
    ['product', { product_id: null }, false],
    ['variant', { variant_id: 'c1' }, true],
  ] as const)('scope %s matches only its own lines', (scope, over, applies) => {
    const result = evaluatePromotions(ctx([line(over)]), [promo({ id: 's', value: 1000, scope, scope_id: 'c1' })]);
    expect(result.lineDiscounts.length > 0).toBe(applies);
  });
});

describe('bill discounts', () => {
  const lines = [line({ key: 'a', qty: 1, price_cents: 3000_00 }), line({ key: 'b', qty: 1, price_cents: 1999_99, manualDiscountCents: 0 })];

  it('applies only when the in-scope net reaches the minimum order', () => {
    const bill = promo({ id: 'bill', applies_to: 'bill', type: 'fixed', value: 100_00, min_order_cents: 5000_00 });
    expect(evaluatePromotions(ctx(lines), [bill]).billDiscountCents).toBe(0);
    const more = [lines[0] ?? line(), line({ key: 'b', price_cents: 2000_00 })];
    expect(evaluatePromotions(ctx(more), [bill])).toMatchObject({ billDiscountCents: 100_00, billPromotion: { id: 'bill', name: 'bill' } });
  });

  it('counts the net after line promotions and applies only the better bill promotion', () => {
    const lineOff = promo({ id: 'l', value: 5000, scope: 'variant', scope_id: 'v1' });
    const small = promo({ id: 'small', applies_to: 'bill', value: 1000 });
    const big = promo({ id: 'big', applies_to: 'bill', value: 2000, priority: 1 });
    const result = evaluatePromotions(ctx([line({ key: 'a', price_cents: 100_00 }), line({ key: 'b', variant_id: 'v2', price_cents: 100_00, promoOff: true })]), [small, lineOff, big]);
    // Line a: 100 − 50; line b (promotions off, still on the bill): 100; base 150.
    expect(result.billDiscountCents).toBe(30_00);
    expect(result.applied.map((p) => p.id)).toEqual(['l', 'big']);
  });

  it('caps a fixed bill discount at the base', () => {
    const bill = promo({ id: 'bill', applies_to: 'bill', type: 'fixed', value: 500_00 });
    expect(evaluatePromotions(ctx([line({ price_cents: 120_00 })]), [bill]).billDiscountCents).toBe(120_00);
  });
});

describe('overlapping schedules', () => {
  it('applies whichever promotions are live at the moment', () => {
    const ramadan = promo({ id: 'ramadan', value: 1000, valid_from: '2024-03-11', valid_until: '2024-04-09' });
    const evening = promo({ id: 'evening', value: 500, time_from: '18:00', time_to: '23:59', priority: 1 });
    const summer = promo({ id: 'summer', value: 1500, valid_from: '2024-06-01', valid_until: '2024-08-31' });
    const ids = (at: Date) => evaluatePromotions(ctx([line()], { at }), [ramadan, evening, summer]).lineDiscounts.map((d) => d.promotion_id);
    expect(ids(new Date('2024-03-20T19:00:00+05:00'))).toEqual(['evening']);
    expect(ids(new Date('2024-03-20T10:00:00+05:00'))).toEqual(['ramadan']);
    expect(ids(new Date('2024-06-12T19:00:00+05:00'))).toEqual(['evening']);
    expect(ids(NOON)).toEqual(['summer']);
    expect(ids(new Date('2024-05-01T10:00:00+05:00'))).toEqual([]);
  });
});

describe('scheme accounting', () => {
  it('tells free lines and scheme discounts apart', () => {
    expect(isFreePromotionLine({ promotion_id: 'p', price_cents: 0 })).toBe(true);
    expect(isFreePromotionLine({ promotion_id: null, price_cents: 0 })).toBe(false);
    expect(promotionDiscountOf({ promotion_id: 'p', price_cents: 0, promo_discount_cents: 50 })).toBe(0);
    expect(promotionDiscountOf({ promotion_id: 'p', price_cents: 10, promo_discount_cents: -5 })).toBe(0);
    const totals = addSchemeTotals(emptySchemeTotals(), { free_qty_units: 10_000, free_cost_cents: 0, free_line_count: 1, scheme_discount_cents: 0 });
    expect(hasSchemeTotals(totals)).toBe(true);
    expect(hasSchemeTotals(emptySchemeTotals())).toBe(false);
  });
});
