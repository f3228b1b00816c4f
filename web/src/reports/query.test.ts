/**
 * The conventions every report query keeps, against a real database: the
 * date range and its local-day bounds, which returns net which period,
 * credit notes, refunds by tender, selects over long id lists, discount
 * shares around free lines, the cost of a line without a captured cost,
 * and the picker lists (region filter, variant search with typed
 * wildcards).
 */
import { sql } from 'drizzle-orm';
import { beforeAll, describe, expect, it } from 'vitest';
import { startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { currentBusinessId, rowsOf } from '../catalogue/context';
import { db } from '../data/database';
import { localDayStartUtc } from '../lib/dates';
import { getReportCustomers, searchReportVariants } from './filters';
import { getInvoiceReturnLines, getPosReturnLines, getRefundedTenders, isFreeGoodsLine, loadCostContext, resolveLineCost } from './lines';
import {
  allocateByValue,
  allocateEvenly,
  ALL_REGIONS,
  growthPct,
  inList,
  localRangeCondition,
  NO_REGION,
  normalizeReportRange,
  percentOf,
  previousPeriod,
  SALE_ORDER_CONDITION,
  selectInChunks,
} from './query';
import { freshReportDatabase, writeCustomer, writeInvoice, writeItem, writeOrder, writeRegion, writeStock } from './testing';

startFileNativeServer();

// 2024-03-15 12:00 in Karachi.
const NOW = new Date('2024-03-15T07:00:00Z');

describe('the date range', () => {
  it.each([
    ['a shaped but impossible start stays', { from: '2024-13-45', to: '2024-03-15' }, { from: '2024-03-15', to: '2024-13-45' }],
    ['a start written as a word takes the default', { from: 'yesterday', to: '2024-03-15' }, { from: '2024-03-09', to: '2024-03-15' }],
    ['a reversed range is turned round', { from: '2024-03-10', to: '2024-03-01' }, { from: '2024-03-01', to: '2024-03-10' }],
    ['no range is the last seven days', undefined, { from: '2024-03-09', to: '2024-03-15' }],
    ['an end of the wrong shape is today', { from: '2024-03-01', to: '2024-3-5' }, { from: '2024-03-01', to: '2024-03-15' }],
  ])('%s', (_what, dateRange, expected) => {
    const out = normalizeReportRange({ dateRange, brandId: 'b1' }, NOW);
    expect(out).toEqual({ dateRange: expected, brandId: 'b1' });
  });

  it('refuses a bound that names no real day instead of leaving that side open', () => {
    expect(localDayStartUtc('2024-13-45')).toBe('');
    expect(() => localRangeCondition(sql.raw('created_at'), '2024-13-45', '2024-03-01')).toThrow('Invalid report start date: 2024-13-45');
    expect(() => localRangeCondition(sql.raw('created_at'), '2024-03-01', '2024-02-30')).toThrow('Invalid report end date: 2024-02-30');
  });

  it.each([
    [{ from: '2024-03-01', to: '2024-03-10' }, { from: '2024-02-20', to: '2024-02-29' }],
    [{ from: '2024-03-05', to: '2024-03-05' }, { from: '2024-03-04', to: '2024-03-04' }],
  ])('the period before %j is %j', (range, previous) => {
    expect(previousPeriod(range)).toEqual(previous);
  });

  it.each([
    [25, 200, 12.5],
    [1, 3, 33.33],
    [5, 0, 0],
  ])('percentOf(%d, %d) is %d', (part, whole, pct) => {
    expect(percentOf(part, whole)).toBe(pct);
  });

  it.each([
    [150, 100, 50],
    [50, 200, -75],
    [10, 0, null],
  ])('growthPct(%d, %d) is %j', (current, previous, pct) => {
    expect(growthPct(current, previous)).toBe(pct);
  });
});

describe('against the database', () => {
  let itemA: string;
  let batchItem: string;

  beforeAll(async () => {
    await freshReportDatabase(switchToMigratedDatabase);
    itemA = (await writeItem({ name: 'Tea 500g', sku: 'TEA-500' })).variantId;
    batchItem = (await writeItem({ name: 'Syrup', sku: 'SY_1', trackBatches: true, costPriceCents: 999 })).variantId;
    await writeItem({ name: '50% Cotton', sku: 'CT-50' });
    await writeItem({ name: 'Sugar', sku: 'SU-1' });
  });

  it('counts a counter sale by its local day: 00:30 on the first day is in, the evening before is out', async () => {
    const times = [
      ['2024-02-29 18:59:00', 'before'], // 23:59 on 29 February in Karachi
      ['2024-02-29 19:30:00', 'first'], // 00:30 on 1 March
      ['2024-03-10 18:59:00', 'last'], // 23:59 on 10 March
      ['2024-03-10 19:00:00', 'after'], // midnight starting 11 March
    ] as const;
    for (const [createdAt, no] of times) await writeOrder({ createdAt, orderNo: `DAY-${no}`, lines: [{ variantId: itemA, priceCents: 100 }] });
    await writeOrder({ createdAt: '2024-03-05 06:00:00', orderNo: 'DAY-return', type: 'return' });
    const businessId = await currentBusinessId();
    const rows = await rowsOf<{ order_no: string }>(
      db,
      sql`SELECT order_no FROM orders WHERE business_id = ${businessId} AND status = 'paid' AND ${SALE_ORDER_CONDITION}
          AND deleted_at IS NULL AND order_no LIKE 'DAY-%' AND ${localRangeCondition(sql.raw('created_at'), '2024-03-01', '2024-03-10')} ORDER BY created_at`,
      ['order_no'],
    );
    expect(rows.map((r) => r.order_no)).toEqual(['DAY-first', 'DAY-last']);
  });

  it('charges a return to the sale it reverses, and one naming no sale to the day it was made', async () => {
    const february = { from: '2024-02-01', to: '2024-02-29' };
    const march15 = { from: '2024-03-15', to: '2024-03-15' };
    const oldSale = await writeOrder({ createdAt: '2024-02-10 06:00:00', lines: [{ variantId: itemA, qty: 30_000, priceCents: 100, totalCents: 300 }], payments: [{ method: 'card', amountCents: 300 }] });
    const todaySale = await writeOrder({ createdAt: '2024-03-15 06:00:00', lines: [{ variantId: itemA, priceCents: 100 }] });
    await writeOrder({
      createdAt: '2024-03-15 07:00:00',
      type: 'return',
      refOrderId: oldSale,
      lines: [{ variantId: itemA, qty: 10_000, priceCents: 100, totalCents: 100 }],
      payments: [{ method: 'cash', amountCents: 100 }],
    });
    await writeOrder({ createdAt: '2024-03-15 08:00:00', type: 'return', lines: [{ variantId: itemA, qty: 20_000, priceCents: 100, totalCents: 200 }], payments: [{ method: 'e-wallet', amountCents: 200 }] });
    await writeOrder({ createdAt: '2024-03-15 09:00:00', type: 'return', status: 'voided', refOrderId: todaySale, lines: [{ variantId: itemA }] });

    const feb = await getPosReturnLines([oldSale], february);
    expect(feb).toEqual([expect.objectContaining({ original_order_id: oldSale, return_day: '2024-03-15', qty: 10_000, total_cents: 100, product_name: 'Tea 500g', variant_sku: 'TEA-500' })]);
    const today = await getPosReturnLines([todaySale], march15);
    expect(today).toEqual([expect.objectContaining({ original_order_id: null, qty: 20_000, total_cents: 200 })]);
    // Money handed back goes with the return: the cash refund of a card sale is cash.
    expect(await getRefundedTenders([oldSale], february)).toEqual({ cash: 100, card: 0, ewallet: 0 });
    expect(await getRefundedTenders([todaySale], march15)).toEqual({ cash: 0, card: 0, ewallet: 200 });
  });

  it('nets an invoice by its credit notes whatever their date, never by a cancelled one or one naming no invoice', async () => {
    const customer = await writeCustomer('Khan Traders');
    const invoice = await writeInvoice({ customerId: customer, createdAt: '2024-01-05 06:00:00', lines: [{ variantId: itemA, qty: 50_000, priceCents: 100 }] });
    await writeInvoice({ customerId: customer, type: 'credit_note', refInvoiceId: invoice, createdAt: '2024-03-12 06:00:00', lines: [{ variantId: itemA, qty: 10_000, totalCents: 100 }] });
    await writeInvoice({ customerId: customer, type: 'credit_note', refInvoiceId: invoice, status: 'cancelled', lines: [{ variantId: itemA, qty: 20_000 }] });
    await writeInvoice({ customerId: customer, type: 'credit_note', lines: [{ variantId: itemA, qty: 40_000 }] });
    const lines = await getInvoiceReturnLines([invoice]);
    expect(lines).toEqual([expect.objectContaining({ original_invoice_id: invoice, qty: 10_000, total_cents: 100 })]);
    expect(await getInvoiceReturnLines([])).toEqual([]);
  });

  it('reads 2,000 ids in three selects of 900, 900 and 200, rows in order; no ids, no select', async () => {
    const ids = Array.from({ length: 2_000 }, (_, i) => `id-${String(i).padStart(4, '0')}`);
    const pieces: number[] = [];
    const rows = await selectInChunks(ids, async (piece) => {
      pieces.push(piece.length);
      return rowsOf<{ n: number }>(db, sql`SELECT COUNT(*) FROM orders WHERE id IN (${inList(piece)})`, ['n']).then(() => piece);
    });
    expect(pieces).toEqual([900, 900, 200]);
    expect(rows).toEqual(ids);
    const none: number[] = [];
    expect(await selectInChunks([], (piece) => { none.push(piece.length); return Promise.resolve(piece); })).toEqual([]);
    expect(none).toEqual([]);
  });

  it('costs a line without a captured cost from the "MAIN" row when its own batch has none', async () => {
    await writeStock(batchItem, 'B-7', 0, 50_000);
    await writeStock(batchItem, 'MAIN', 120, 10_000);
    await writeStock(batchItem, 'B-9', 300, 10_000);
    const context = await loadCostContext([batchItem, batchItem]);
    const cases = [
      [{ variant_id: batchItem, batch_no: 'B-7', qty: 20_000, unit_factor: 10_000, cost_cents: 0 }, 120, 240, null],
      [{ variant_id: batchItem, batch_no: 'B-9', qty: 10_000, unit_factor: 10_000, cost_cents: 0 }, 300, 300, null],
      // A captured cost wins; a pack of 12 costs 12 base units.
      [{ variant_id: batchItem, batch_no: 'B-7', qty: 10_000, unit_factor: 120_000, cost_cents: 50 }, 50, 600, null],
    ] as const;
    for (const [line, unit, total, uncosted] of cases) {
      expect(resolveLineCost(line, context)).toEqual({ unit_cost_cents: unit, cost_cents: total, uncosted });
    }
    const bare = await loadCostContext([itemA]);
    expect(resolveLineCost({ variant_id: itemA, qty: 10_000 }, bare)).toEqual({ unit_cost_cents: 0, cost_cents: 0, uncosted: 'no_stock_cost' });
  });

  it('fills the customer picker by region: none, some, both, or all', async () => {
    const north = await writeRegion('North');
    const south = await writeRegion('South');
    await writeCustomer('Ali North', { region_id: north });
    await writeCustomer('Bilal South', { region_id: south });
    await writeCustomer('Chand Nowhere');
    const names = async (ids: string[]) => (await getReportCustomers(ids)).map((c) => c.name).filter((n) => n !== 'Khan Traders');
    expect(await names([north])).toEqual(['Ali North']);
    expect(await names([NO_REGION])).toEqual(['Chand Nowhere']);
    expect(await names([south, NO_REGION])).toEqual(['Bilal South', 'Chand Nowhere']);
    expect(await names([ALL_REGIONS])).toEqual(['Ali North', 'Bilal South', 'Chand Nowhere']);
  });

  // Names come back in the display format ("Tea 500g", a unit kept as typed); what the user types is only ever a bound value.
  it.each([
    ['tea', ['Tea 500g']],
    ['TEA500', ['Tea 500g']],
    ['sy1', ['Syrup']],
    ['50%', ['50% Cotton', 'Tea 500g']],
    ["' OR 1=1 --", []],
    ['%', ['50% Cotton', 'Sugar', 'Syrup', 'Tea 500g']],
    ['', ['50% Cotton', 'Sugar', 'Syrup', 'Tea 500g']],
  ])('the variant search for %j finds %j', async (term, found) => {
    expect((await searchReportVariants(term)).map((v) => v.name)).toEqual(found);
  });
});

describe('spreading a document discount', () => {
  it('gives 10 cents over three paid lines as 4, 3 and 3, and nothing to a free line between them', () => {
    const lines = [{ price_cents: 100 }, { price_cents: 0, promotion_id: 'promo' }, { price_cents: 50 }, { price_cents: 70 }];
    let index = 0;
    const paidCount = lines.filter((l) => !isFreeGoodsLine(l)).length;
    const shares = lines.map((l) => (isFreeGoodsLine(l) ? 0 : allocateEvenly(10, paidCount, index++)));
    expect(shares).toEqual([4, 0, 3, 3]);
  });

  it.each([
    [10.9, 3, [4, 3, 3]],
    [-5, 2, [0, 0]],
    [2, 3, [1, 1, 0]],
    [7, 0, []],
  ])('allocateEvenly(%d over %d) gives %j', (amount, count, shares) => {
    expect(Array.from({ length: count }, (_, i) => allocateEvenly(amount, count, i))).toEqual(shares);
  });

  it.each([
    ['476 over lines worth 1,400 and 3,360', 476, [1_400, 3_360], [140, 336]],
    ['10 over three equal lines', 10, [5, 5, 5], [3, 4, 3]],
    ['1 cent over two lines', 1, [100, 100], [1, 0]],
    ['nothing to a line of no value', 90, [300, 0, 600], [30, 0, 60]],
    ['evenly when no line has a value', 7, [0, 0], [4, 3]],
    ['a negative amount gives nothing', -50, [100, 200], [0, 0]],
  ])('allocateByValue: %s', (_name, amount, values, shares) => {
    const got = allocateByValue(amount, values);
    expect(got).toEqual(shares);
    expect(got.reduce((s, v) => s + v, 0)).toBe(Math.max(0, amount));
  });
});
