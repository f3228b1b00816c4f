import { describe, expect, it } from 'vitest';
import { saleReturnState, type OrderItemRow, type OrderRow } from './orderQueries';
import { buildOrderReceipt, orderBadges, orderSchemes, refillLines } from './receiptsDetail';
import { presetPeriod, receiptRows, type DatePreset } from './receiptsPeriod';
import { mergeFreeLines } from '../sale/receipt';
import type { ReturnSummary } from '../returns/returns';

describe('date presets', () => {
  it.each<[DatePreset, string, string | undefined, string, string]>([
    ['today', '2026-03-01', undefined, '2026-03-01', '2026-03-01'],
    ['yesterday', '2026-03-01', undefined, '2026-02-28', '2026-02-28'],
    ['last7', '2026-03-03', undefined, '2026-02-25', '2026-03-03'],
    ['month', '2026-03-31', undefined, '2026-03-01', '2026-03-31'],
    ['custom', '2026-03-10', '2026-01-05', '2026-01-05', '2026-01-05'],
    // A day in the future, or no day at all, is today.
    ['custom', '2026-03-10', '2026-03-11', '2026-03-10', '2026-03-10'],
    ['custom', '2026-03-10', '', '2026-03-10', '2026-03-10'],
  ])('%s on %s (chosen %s) is %s to %s', (preset, today, chosen, from, to) => {
    expect(presetPeriod(preset, today, chosen)).toEqual({ preset, from, to });
  });
});

const row = (fields: Partial<OrderItemRow>): OrderItemRow =>
  ({ variant_id: 'v1', batch_no: '', qty: 1, unit: null, unit_factor: 1, price_cents: 1_000, discount_cents: 0, promo_discount_cents: 0, tax_cents: 0, promotion_id: null, ...fields }) as OrderItemRow;

describe('schemes of a stored receipt', () => {
  const names: Record<string, string> = { p1: 'Buy 2 get 1', p2: 'Ten off' };
  const nameOf = (id: string) => names[id] ?? 'Scheme';

  it('counts free units, takes only the scheme part of a discount, adds the bill promotion and drops zeros', () => {
    const items = [
      row({ promotion_id: 'p1', price_cents: 0, qty: 1 }),
      row({ promotion_id: 'p2', discount_cents: 300, promo_discount_cents: 100 }),
      row({ promotion_id: 'p2', discount_cents: 50 }),
      row({ promotion_id: 'p1', price_cents: 0, qty: 2 }),
    ];
    expect(orderSchemes({ promotion_id: 'p3', promo_discount_cents: 400 }, items, nameOf)).toEqual([
      { name: 'Buy 2 get 1', free_qty: 3 },
      { name: 'Ten off', discount_cents: 150 },
      { name: 'Scheme', discount_cents: 400 },
    ]);
    expect(orderSchemes({ promotion_id: 'p2', promo_discount_cents: 0 }, [row({})], nameOf)).toEqual([{ name: 'Ten off' }]);
    expect(orderSchemes({ promotion_id: null, promo_discount_cents: 0 }, [row({})], nameOf)).toBeNull();
  });
});

const summary = (total: number, cancelled = false): ReturnSummary => ({ id: 'r', order_no: 'RTN', created_at: '', total_cents: total, reason: null, settlement: 'cash', cancelled, lines: [] });

describe('header badges', () => {
  it.each<[string, 'sale' | 'return', string, ReturnSummary[], string[]]>([
    ['a plain sale', 'sale', 'paid', [], []],
    ['a sale with part returned', 'sale', 'paid', [summary(300), summary(900, true)], ['partlyReturned']],
    ['a sale returned in full', 'sale', 'paid', [summary(600), summary(400)], ['returned']],
    ['a sale whose only return was cancelled', 'sale', 'paid', [summary(1_000, true)], []],
    ['a voided return', 'return', 'voided', [], ['returnDoc', 'voided']],
    ['a refunded sale', 'sale', 'refunded', [], ['refunded']],
  ])('%s', (_name, type, status, returns, badges) => {
    expect(orderBadges({ type, status: status as 'paid', total_cents: 1_000 }, returns)).toEqual(badges);
  });
});

describe('refilling a cart from a voided sale', () => {
  it('leaves out free scheme lines and keeps only the cashier\'s own discount', () => {
    const lines = refillLines(
      [row({ price_cents: 1_000, qty: 2, discount_cents: 500, promo_discount_cents: 300 }), row({ promotion_id: 'p1', price_cents: 0, qty: 1 })],
      new Map([['v1', { product_name: 'Tea', sku: 'T1' }]]),
    );
    expect(lines.map((l) => [l.name, l.qty, l.price_cents, l.discount_pct])).toEqual([['Tea T1', 2, 1_000, 10]]);
  });
});

describe('a receipt with free goods returned', () => {
  // Three bottles at 150 with a fourth free; a return of the key gives back 450 over the four.
  const items = [row({ qty: 3, price_cents: 15_000 }), row({ qty: 1, price_cents: 0, promotion_id: 'p1' })];
  const detail = (back: number, cents: number) => ({
    order: { order_no: 'S-1', created_at: '', subtotal_cents: 45_000, tax_cents: 0, discount_cents: 0, total_cents: 45_000, paid_cents: 45_000, payment_type: 'cash', customer_id: null } as unknown as OrderRow,
    items,
    returns: [{ ...summary(cents), lines: [{ variant_id: 'v1', batch_no: '', unit: null, qty: back, total_cents: cents, product_name: 'x', sku: 'x' }] }],
    serials: new Map<string, string>(),
    tenders: [],
    customer: null,
  });
  const ctx = { variantOf: () => null, promotionName: () => 'Buy 3 get 1', regionName: () => null, maskBuyerId: false };
  const line = (back: number, cents: number) => {
    const [merged] = mergeFreeLines(buildOrderReceipt(detail(back, cents), ctx).items);
    return { kept: (merged?.qty ?? 0) - (merged?.returned_qty ?? 0), freeKept: (merged?.free_qty ?? 0) - (merged?.free_returned_qty ?? 0), keptCents: (merged?.total_cents ?? 0) - (merged?.returned_cents ?? 0) };
  };

  it.each([
    // Everything back: nothing kept, the free bottle included, and no money either.
    [4, 45_000, { kept: 0, freeKept: 0, keptCents: 0 }],
    // Two back at 112.50 each: one paid bottle and the free one kept, for what is left.
    [2, 22_500, { kept: 1, freeKept: 1, keptCents: 22_500 }],
    [3, 33_750, { kept: 0, freeKept: 1, keptCents: 11_250 }],
  ])('%d returned for %d', (back, cents, expected) => {
    expect(line(back, cents)).toEqual(expected);
  });
});

describe('a sale returned in full', () => {
  it.each([
    [45_000, 45_000, true],
    [45_000, 22_500, false],
    [0, 0, false],
  ])('total %d, back %d: fully returned %s', (total, back, full) => {
    expect(saleReturnState(total, back, 1)).toBe(full ? 'returned' : 'partlyReturned');
    const [view] = receiptRows([{ id: 'o', type: 'sale', status: 'paid', total_cents: total, paid_cents: total, payment_type: 'cash' } as OrderRow], new Map([['o', { total_cents: back, count: 1 }]]), null);
    expect(view?.fully_returned).toBe(full);
  });
});

describe('a stored sale by an alternate unit', () => {
  it('names the item once and leaves the unit to its own detail row, as the sale\'s own receipt does', () => {
    const detail = {
      order: { order_no: 'S-2', created_at: '', subtotal_cents: 120_000, tax_cents: 0, discount_cents: 0, total_cents: 120_000, paid_cents: 120_000, payment_type: 'cash', customer_id: null } as unknown as OrderRow,
      items: [row({ unit: 'box', unit_factor: 12, price_cents: 120_000 })],
      returns: [],
      serials: new Map<string, string>(),
      tenders: [],
      customer: null,
    };
    const variant = { variant_id: 'v1', product_name: 'augmentin 625mg', sku: null, base_unit: 'pcs' };
    const ctx = { variantOf: () => variant as never, promotionName: () => '', regionName: () => null, maskBuyerId: false };
    const [line] = buildOrderReceipt(detail, ctx).items;
    expect(line).toMatchObject({ name: 'Augmentin 625mg', unit: 'box', unit_factor: 12, base_unit: 'pcs' });
  });
});
