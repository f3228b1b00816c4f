/**
 * The chart and list cards' figures: which entries each card keeps, in what
 * order (ties keep the source's order), where it cuts, and when it has
 * nothing to show. Source results are built as small fixtures of the query
 * records; only the fields a card reads carry values.
 */
import { describe, expect, it } from 'vitest';
import type { CustomerLedgerReport, CustomerLedgerRow } from '../reports/queries/ledger';
import type { StaffEntry, StaffPerformance } from '../reports/queries/staffPerformance';
import type { ProfitBlock, ProfitLoss, ProfitTopProduct } from '../reports/queries/profit';
import type { SalesDay, SalesSummary } from '../reports/queries/sales';
import type { StockBatch, StockCategory, StockTracking, StockVariant } from '../reports/queries/stock';
import {
  channelMarginRows,
  expiringBatchRows,
  lowStockRows,
  owingRegionRows,
  profitProductRows,
  owedCents,
  receivablesBars,
  salesMixSlices,
  sparkPoints,
  staffLeaderboardRows,
  stockByCategoryEntries,
  stockStatusSlices,
  tenderSlices,
  topCustomerRows,
  topDebtorRows,
  trendRows,
} from './cards';

const BOTH = { pos: true, invoices: true, split: true };

function day(date: string, pos: number, invoice: number, orders = 1, invoices = 0): SalesDay {
  return {
    date,
    orders,
    invoices,
    pos_revenue_cents: pos,
    invoice_revenue_cents: invoice,
    revenue_cents: pos + invoice,
    discount_cents: 0,
    tax_cents: 0,
  };
}

function sales(part: Partial<SalesSummary>): SalesSummary {
  return {
    cash_cents: 0,
    card_cents: 0,
    ewallet_cents: 0,
    pos_revenue_cents: 0,
    invoice_revenue_cents: 0,
    daily_breakdown: [],
    top_products: [],
    ...part,
  } as SalesSummary;
}

describe('trendRows', () => {
  it('gives every day of a week a bar, the days without sales at 0, and sums the shown channels', () => {
    const s = sales({ daily_breakdown: [day('2025-03-05', 500, 200), day('2025-03-02', 100, 0)] });
    const rows = trendRows(s, { from: '2025-03-01', to: '2025-03-07' }, BOTH, 'revenue');
    expect(rows.map((r) => r.date)).toEqual(['2025-03-01', '2025-03-02', '2025-03-03', '2025-03-04', '2025-03-05', '2025-03-06', '2025-03-07']);
    expect(rows.map((r) => r.total)).toEqual([0, 100, 0, 0, 700, 0, 0]);
    expect(rows[4]).toEqual({ date: '2025-03-05', pos: 500, b2b: 200, total: 700 });
  });

  it.each([
    ['revenue, invoices hidden', { pos: true, invoices: false, split: false }, 'revenue' as const, { pos: 500, b2b: 0, total: 500 }],
    ['bills of both channels', BOTH, 'bills' as const, { pos: 3, b2b: 2, total: 5 }],
  ])('%s', (_name, channels, measure, expected) => {
    const s = sales({ daily_breakdown: [day('2025-03-05', 500, 200, 3, 2)] });
    const [row] = trendRows(s, { from: '2025-03-05', to: '2025-03-05' }, channels, measure);
    expect(row).toEqual({ date: '2025-03-05', ...expected });
  });

  it('fills 40 days with the weeks from the Monday before the first day, sales or not', () => {
    const s = sales({ daily_breakdown: [day('2025-03-12', 100, 0), day('2025-03-10', 50, 0)] });
    const rows = trendRows(s, { from: '2025-03-01', to: '2025-04-09' }, BOTH, 'revenue');
    // 1 March 2025 was a Saturday; its week began on Monday 24 February.
    expect(rows.map((r) => r.date)).toEqual(['2025-02-24', '2025-03-03', '2025-03-10', '2025-03-17', '2025-03-24', '2025-03-31', '2025-04-07']);
    expect(rows.map((r) => r.total)).toEqual([0, 0, 150, 0, 0, 0, 0]);
  });

  it('fills 200 days month by month, over a year end', () => {
    const rows = trendRows(sales({}), { from: '2024-08-15', to: '2025-03-02' }, BOTH, 'revenue');
    expect(rows.map((r) => r.date)).toEqual(['2024-08-01', '2024-09-01', '2024-10-01', '2024-11-01', '2024-12-01', '2025-01-01', '2025-02-01', '2025-03-01']);
    expect(rows.every((r) => r.total === 0)).toBe(true);
  });
});

function customer(id: string, region: string | null, outstanding: number, invoiced = 0): CustomerLedgerRow {
  return { customer_id: id, customer_name: id, region_id: region, region_name: region, outstanding_cents: outstanding, invoiced_cents: invoiced, paid_cents: 0 } as CustomerLedgerRow;
}

function ledger(regions: { id: string | null; customers: CustomerLedgerRow[] }[]): CustomerLedgerReport {
  return {
    regions: regions.map((g) => ({
      region_id: g.id,
      region_name: g.id,
      customers: g.customers,
      total_outstanding_cents: g.customers.reduce((sum, c) => sum + c.outstanding_cents, 0),
    })),
  } as CustomerLedgerReport;
}

describe('the receivables cards', () => {
  const report = ledger([
    { id: 'North', customers: [customer('a', 'North', 300, 900), customer('b', 'North', -50, 100), customer('c', 'North', 0, 0)] },
    { id: null, customers: [customer('d', null, 300, 900), customer('e', null, 700, 200)] },
    { id: 'South', customers: [customer('f', 'South', -400, 50)] },
  ]);

  it('biggest dues: positive amounts only, of every region, largest first, ties in source order', () => {
    expect(topDebtorRows(report).map((c) => c.customer_id)).toEqual(['e', 'a', 'd']);
  });

  it('biggest dues stop at 8', () => {
    const many = ledger([{ id: 'X', customers: Array.from({ length: 11 }, (_, n) => customer(`c${n}`, 'X', 100 + n)) }]);
    expect(topDebtorRows(many).map((c) => c.customer_id)).toEqual(['c10', 'c9', 'c8', 'c7', 'c6', 'c5', 'c4', 'c3']);
  });

  it('dues by area: the dues of each region\'s customers, largest first; a customer in credit lowers no one else\'s dues', () => {
    expect(owingRegionRows(report).map((g) => [g.region_id, g.total_outstanding_cents])).toEqual([
      [null, 1000],
      ['North', 300],
    ]);
  });

  it('money owed is one figure: the sum of every customer\'s dues, the same as the biggest dues and the areas', () => {
    const owed = owedCents(report);
    expect(owed).toBe(1_300);
    expect(topDebtorRows(report).reduce((s, c) => s + c.outstanding_cents, 0)).toBe(owed);
    expect(owingRegionRows(report).reduce((s, g) => s + g.total_outstanding_cents, 0)).toBe(owed);
  });

  it('top customers: those billed in the period, most billed first, ties in source order', () => {
    expect(topCustomerRows(report).map((c) => c.customer_id)).toEqual(['a', 'd', 'e', 'b', 'f']);
  });

  it('an empty ledger gives every card nothing to draw', () => {
    const empty = ledger([]);
    expect([topDebtorRows(empty), owingRegionRows(empty), topCustomerRows(empty)]).toEqual([[], [], []]);
  });
});

describe('the money-owed bars', () => {
  const bars = (r: CustomerLedgerReport) => receivablesBars(r, 'Other', '—').map((e) => [e.name, e.value]);

  it.each([
    [
      'two regions owed: their customers\' dues, an unnamed one worded, a region owed money back left out',
      [
        { id: 'North', customers: [customer('a', 'North', 300), customer('b', 'North', -50)] },
        { id: null, customers: [customer('d', null, 300), customer('e', null, 700)] },
        { id: 'South', customers: [customer('f', 'South', -400)] },
      ],
      [
        ['—', 1000],
        ['North', 300],
      ],
    ],
    [
      'one region owed: its customers instead, positive ones only, largest first',
      [
        { id: 'North', customers: [customer('a', 'North', 300), customer('b', 'North', -50), customer('c', 'North', 900)] },
        { id: 'South', customers: [customer('f', 'South', -400)] },
      ],
      [
        ['c', 900],
        ['a', 300],
      ],
    ],
    ['nobody owes', [{ id: 'North', customers: [customer('a', 'North', 0)] }], []],
  ])('%s', (_name, regions, expected) => {
    expect(bars(ledger(regions))).toEqual(expected);
  });

  it('nine regions owed: seven kept and "Other (2)" holding the two smallest', () => {
    const regions = Array.from({ length: 9 }, (_, n) => ({ id: `R${n}`, customers: [customer(`c${n}`, `R${n}`, 1000 - n * 10)] }));
    const entries = receivablesBars(ledger(regions), 'Other', '—');
    expect(entries.map((e) => e.name)).toEqual(['R0', 'R1', 'R2', 'R3', 'R4', 'R5', 'R6', 'Other (2)']);
    expect(entries[7]).toEqual({ name: 'Other (2)', value: 930 + 920, folded: 2 });
  });
});

describe('sparkPoints', () => {
  it('gives every day of the range in date order, a day without an entry at 0, whatever order the source lists', () => {
    // The sales summary lists its days newest first.
    const days = [day('2025-03-06', 400, 0), day('2025-03-02', 100, 50)];
    expect(sparkPoints(days, { from: '2025-03-01', to: '2025-03-07' }, (d) => d.revenue_cents)).toEqual([
      { date: '2025-03-01', value: 0 },
      { date: '2025-03-02', value: 150 },
      { date: '2025-03-03', value: 0 },
      { date: '2025-03-04', value: 0 },
      { date: '2025-03-05', value: 0 },
      { date: '2025-03-06', value: 400 },
      { date: '2025-03-07', value: 0 },
    ]);
  });

  it('a one-day range has one point (too few for a spark); a broken figure counts as 0', () => {
    const points = sparkPoints([{ date: '2025-03-01', v: Number.NaN }], { from: '2025-03-01', to: '2025-03-01' }, (d) => d.v);
    expect(points).toEqual([{ date: '2025-03-01', value: 0 }]);
  });

  it('past 400 days keeps only the days with entries, in date order', () => {
    const days = [{ date: '2025-06-01', v: 2 }, { date: '2024-02-01', v: 1 }];
    expect(sparkPoints(days, { from: '2024-01-01', to: '2025-12-31' }, (d) => d.v)).toEqual([
      { date: '2024-02-01', value: 1 },
      { date: '2025-06-01', value: 2 },
    ]);
  });
});

describe('the slice cards', () => {
  it.each([
    ['no sales', sales({}), []],
    ['refunds outweigh sales', sales({ cash_cents: 200, card_cents: -500 }), []],
    ['cash only', sales({ cash_cents: 200 }), [200, 0, 0]],
    ['one refund among sales', sales({ cash_cents: 900, card_cents: -100, ewallet_cents: 50 }), [900, -100, 50]],
  ])('how customers pay, %s', (_name, s, values) => {
    expect(tenderSlices(s).map((x) => x.value)).toEqual(values);
  });

  it.each([
    ['nothing sold', sales({}), []],
    ['counter only', sales({ pos_revenue_cents: 500 }), [500, 0]],
    ['both', sales({ pos_revenue_cents: 500, invoice_revenue_cents: 1500 }), [500, 1500]],
  ])('counter against invoices, %s', (_name, s, values) => {
    expect(salesMixSlices(s).map((x) => x.value)).toEqual(values);
  });

  it.each([
    ['no items', { in_stock_count: 0, low_stock_count: 0, out_of_stock_count: 0 }, []],
    ['only out of stock', { in_stock_count: 0, low_stock_count: 0, out_of_stock_count: 2 }, [0, 0, 2]],
  ])('stock health, %s', (_name, counts, values) => {
    expect(stockStatusSlices(counts as StockTracking).map((x) => x.value)).toEqual(values);
  });
});

function block(revenue: number, profit = 0): ProfitBlock {
  return { revenue_cents: revenue, gross_profit_cents: profit, cogs_cents: revenue - profit, margin_pct: revenue ? (profit / revenue) * 100 : 0 } as ProfitBlock;
}

describe('the profit cards', () => {
  it.each([
    ['both channels', block(1000, 200), block(500, 50), ['pos', 'b2b']],
    ['no invoices', block(1000, 200), block(0), ['pos']],
    ['returns left the counter below 0', block(-300, -60), block(0), ['pos']],
    ['no sales at all', block(0), block(0), []],
  ])('where you earn, %s', (_name, pos, invoices, channels) => {
    const l = { pos, invoices } as ProfitLoss;
    expect(channelMarginRows(l).map((r) => r.channel)).toEqual(channels);
  });

  it('most profitable: by gross profit, not revenue; a loss comes last; ties in source order', () => {
    const product = (id: string, revenue: number, profit: number) =>
      ({ variant_id: id, revenue_cents: revenue, gross_profit_cents: profit }) as ProfitTopProduct;
    const l = { top_products: [product('big', 9000, 100), product('loss', 500, -50), product('a', 1000, 400), product('b', 800, 400)] } as ProfitLoss;
    expect(profitProductRows(l).map((p) => p.variant_id)).toEqual(['a', 'b', 'big', 'loss']);
  });
});

function batch(no: string, health: StockBatch['health'], qty: number, days: number | null): StockBatch {
  return { batch_no: no, health, qty, days_to_expiry: days } as StockBatch;
}

function variant(id: string, status: StockVariant['status'], qty: number, batches: StockBatch[] = []): StockVariant {
  return { variant_id: id, status, total_qty: qty, batches } as StockVariant;
}

function stock(categories: { name: string; value: number; variants: StockVariant[] }[]): StockTracking {
  return {
    categories: categories.map(
      (c) => ({ category_name: c.name, total_value_cents: c.value, total_variants: c.variants.length, variants: c.variants }) as unknown as StockCategory,
    ),
  } as StockTracking;
}

describe('the stock cards', () => {
  it('running low: out of stock first, then fewest first, from every category', () => {
    const i = stock([
      { name: 'A', value: 0, variants: [variant('low5', 'low', 5), variant('fine', 'in_stock', 50), variant('out0', 'out', 0)] },
      { name: 'B', value: 0, variants: [variant('low2', 'low', 2), variant('out-3', 'out', -3)] },
    ]);
    expect(lowStockRows(i).map((v) => v.variant_id)).toEqual(['out-3', 'out0', 'low2', 'low5']);
  });

  it('running low stops at 12', () => {
    const i = stock([{ name: 'A', value: 0, variants: Array.from({ length: 15 }, (_, n) => variant(`v${n}`, 'low', n + 1)) }]);
    expect(lowStockRows(i)).toHaveLength(12);
  });

  it('expiring soon: held batches only, expired first, then soonest; no day count counts as 0', () => {
    const i = stock([
      {
        name: 'A',
        value: 0,
        variants: [
          variant('x', 'in_stock', 10, [batch('b-late', 'expiring', 4, 20), batch('b-gone', 'expired', 2, -3), batch('b-empty', 'expired', 0, -9)]),
          variant('y', 'in_stock', 10, [batch('b-soon', 'expiring', 1, 2), batch('b-fresh', 'fresh', 5, 200), batch('b-undated', 'expiring', 1, null)]),
        ],
      },
    ]);
    expect(expiringBatchRows(i).map((r) => r.batch.batch_no)).toEqual(['b-gone', 'b-undated', 'b-soon', 'b-late']);
  });

  it('stock by category: valued categories largest first, nine folded into seven and "Other (2)" without an item count', () => {
    const categories = Array.from({ length: 9 }, (_, n) => ({ name: `C${n}`, value: (n + 1) * 100, variants: [] }));
    categories.push({ name: 'Empty', value: 0, variants: [] });
    const entries = stockByCategoryEntries(stock(categories), 'Other');
    expect(entries.map((e) => e.name)).toEqual(['C8', 'C7', 'C6', 'C5', 'C4', 'C3', 'C2', 'Other (2)']);
    expect(entries[7]).toMatchObject({ value: 300, items: null, folded: 2 });
    expect(entries[0]?.items).toBe(0);
  });
});

describe('top sellers', () => {
  it('keeps staff with sales, in the source order, at most 8', () => {
    const entry = (id: string, revenue: number) => ({ user_id: id, revenue_cents: revenue }) as StaffEntry;
    const t = { staff: [entry('a', 900), entry('refunds-only', -100), entry('idle', 0), ...Array.from({ length: 9 }, (_, n) => entry(`s${n}`, 50))] } as StaffPerformance;
    expect(staffLeaderboardRows(t).map((s) => s.user_id)).toEqual(['a', 's0', 's1', 's2', 's3', 's4', 's5', 's6']);
  });
});
