/**
 * The report pages' rules that need no database: the CSV files built from
 * fixture results (compared with the golden files in golden/, bytes as
 * they are written after the byte-order mark), the channel columns, the
 * rate and margin boxes, the assumed-margin estimate, the incentives and
 * the collection sheet's choices of customers and regions.
 */
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { translate, type Translator } from '../../i18n';
import { toCsv, type CsvFile } from '../../print/report/csv';
import type { BrandSales, BuyerEntry, CustomerPurchases } from '../queries/customers';
import type { CustomerLedgerReport, CustomerLedgerRow } from '../queries/ledger';
import type { ProductPerformance } from '../queries/productPerformance';
import type { StaffEntry, StaffPerformance } from '../queries/staffPerformance';
import type { ExchangeReportRow, ExchangesReport, PurchasesReport } from '../queries/purchases';
import type { ControlledRegister } from '../queries/register';
import type { SalesSummary } from '../queries/sales';
import type { StockTracking, StockVariant } from '../queries/stock';
import type { TransactionsReport } from '../queries/transactions';
import { ALL_REGIONS, NO_REGION } from '../query';
import { clampPct, incentiveOf, marginEstimate, PERIOD_CHART_LIMIT, periodRows, rateInputText } from './calc';
import { channelColumns } from './cells';
import { cashCountShown, collectionRegions, hasAmountsToCollect, nextRegionValue } from './collectionSheet';
import { brandSalesCsv, buyersCsv, customerPurchasesCsv, shareText } from './csv/customers';
import { exchangesCsv } from './csv/exchanges';
import { customerLedgerCsv } from './csv/ledgers';
import { purchasesCsv, stockTrackingCsv } from './csv/inventory';
import { productPerformanceCsv, staffPerformanceCsv } from './csv/performance';
import { salesSummaryCsv } from './csv/salesSummary';
import { controlledRegisterCsv } from './csv/serials';
import { transactionsCsv } from './csv/transactions';
import { filterBuyers, namedShare } from './search';

const t: Translator = (key: string) => translate(key);
const range = { from: '2024-03-01', to: '2024-03-31' };

function expectGolden(file: CsvFile | null, name: string, filename: string) {
  expect(file).not.toBeNull();
  expect(file?.filename).toBe(filename);
  const golden = readFileSync(new URL(`./golden/${name}.csv`, import.meta.url), 'utf8').replace(/\r?\n$/, '').replace(/\n/g, '\r\n');
  expect(toCsv(file?.rows ?? [])).toBe(golden);
}

const promo = { free_qty_units: 20_000, free_cost_cents: 300, free_line_count: 1, scheme_discount_cents: 150 };
const summary: SalesSummary = {
  range,
  total_orders: 3,
  total_invoices: 1,
  pos_revenue_cents: 45_050,
  invoice_revenue_cents: 120_000,
  total_revenue_cents: 165_050,
  subtotal_cents: 170_000,
  discount_cents: 4_950,
  tax_cents: 1_200,
  cash_cents: 40_000,
  card_cents: 5_050,
  ewallet_cents: 0,
  credit_cents: 0,
  promo,
  avg_order_cents: 15_017,
  daily_breakdown: [
    { date: '2024-03-02', orders: 1, invoices: 1, pos_revenue_cents: 5_050, invoice_revenue_cents: 120_000, revenue_cents: 125_050, discount_cents: 4_950, tax_cents: 1_200 },
    { date: '2024-03-01', orders: 2, invoices: 0, pos_revenue_cents: 40_000, invoice_revenue_cents: 0, revenue_cents: 40_000, discount_cents: 0, tax_cents: 0 },
  ],
  top_products: [
    { variant_id: 'v1', product_name: 'Tea "Gold"', variant_sku: 'TEA-1', pos_qty: 2.5, pos_revenue_cents: 40_000, invoice_qty: 10, invoice_revenue_cents: 120_000, qty_sold: 12.5, revenue_cents: 160_000, free_qty: 2 },
    { variant_id: 'v2', product_name: 'Sugar', variant_sku: null, pos_qty: 1, pos_revenue_cents: 5_050, invoice_qty: 0, invoice_revenue_cents: 0, qty_sold: 1, revenue_cents: 5_050, free_qty: 0 },
  ],
  generated_at: '2024-04-01 10:00:00',
};

describe('sales summary CSV', () => {
  it.each([
    ['split', { pos: true, invoices: true }, 'sales-summary-split'],
    ['combined (counter only)', { pos: true, invoices: false }, 'sales-summary-combined'],
  ])('%s columns match the golden file', (_name, enabled, golden) => {
    const ch = channelColumns(enabled, { pos: false, invoices: false });
    expectGolden(salesSummaryCsv(summary, ch, t), golden, 'sales-summary-2024-03-01-to-2024-03-31.csv');
  });

  it('makes no file for a summary without days or products', () => {
    const empty = { ...summary, daily_breakdown: [], top_products: [] };
    expect(salesSummaryCsv(empty, channelColumns({ pos: true, invoices: true }, { pos: false, invoices: false }), t)).toBeNull();
  });
});

describe('channel columns', () => {
  it.each([
    [{ pos: false, invoices: true }, { pos: false, invoices: false }, { b2c: false, b2b: true, split: false }],
    [{ pos: false, invoices: true }, { pos: true, invoices: false }, { b2c: true, b2b: true, split: true }],
    [{ pos: true, invoices: false }, { pos: false, invoices: false }, { b2c: true, b2b: false, split: false }],
    [{ pos: true, invoices: true }, { pos: false, invoices: false }, { b2c: true, b2b: true, split: true }],
  ])('enabled %j, result holds %j: %j', (enabled, held, expected) => {
    expect(channelColumns(enabled, held)).toEqual(expected);
  });

  it('with pos off and no counter sales the summary CSV has no Orders or counter columns', () => {
    const ch = channelColumns({ pos: false, invoices: true }, { pos: false, invoices: false });
    const header = salesSummaryCsv(summary, ch, t)?.rows[0];
    expect(header).toEqual([t('reports.salesSummary.date'), t('reports.salesSummary.invoices'), t('reports.salesSummary.discount'), t('reports.salesSummary.tax'), t('reports.salesSummary.total')]);
  });
});

const txn = (over: Partial<TransactionsReport['rows'][number]>): TransactionsReport['rows'][number] => ({
  id: 'a1b2c3d4-0000-0000-0000-000000000000',
  txn_no: null,
  created_at: '2024-03-05 07:30:00',
  customer_id: 'c1',
  customer_name: 'Ali Traders',
  region_id: 'r1',
  region_name: 'North',
  type: 'payment',
  method: 'cash',
  reference: null,
  note: null,
  user_id: 'u1',
  user_name: 'Sana',
  amount_cents: 5_000,
  signed_cents: -5_000,
  ...over,
});

describe('transactions CSV', () => {
  const report: TransactionsReport = {
    range,
    rows: [
      txn({ txn_no: 'PAY-0012', reference: 'R-9', note: '=cash at door' }),
      txn({ id: 'ffeeddcc-1', type: 'invoice', method: null, amount_cents: 120_000, signed_cents: 120_000, reference: 'INV-7', region_name: null, user_name: null, created_at: '2024-03-06 19:05:00' }),
    ],
    daily: [],
    by_method: [],
    by_staff: [],
    by_type: [],
    collected_cents: 5_000,
    charges_cents: 120_000,
    credits_cents: 0,
    net_cents: 115_000,
    txn_count: 2,
    customer_count: 1,
    generated_at: '2024-04-01 10:00:00',
  };

  it('the log matches the golden file: own or short number, local time, signed amounts', () => {
    expectGolden(transactionsCsv(report, 'log', t), 'transactions-log', 'transactions-2024-03-01-to-2024-03-31.csv');
  });

  it.each(['daily', 'splits'] as const)('the %s tab without rows makes no file', (tab) => {
    expect(transactionsCsv(report, tab, t)).toBeNull();
  });
});

describe('rate and margin boxes', () => {
  it.each([
    ['12.5%', '12.5', 12.5],
    ['150', '150', 100],
    ['-5', '5', 5],
    ['1234567', '123456', 100],
    ['abc', '', 0],
    ['2.5', '2.5', 2.5],
  ])('typed %j keeps %j and means %d', (typed, kept, pct) => {
    expect(rateInputText(typed)).toBe(kept);
    expect(clampPct(kept)).toBe(pct);
  });
});

describe('incentives', () => {
  it.each([
    ['150 is taken as 100', 123_456, 150, 123_456],
    ['2.5 % of the basis, rounded half up', 100_020, 2.5, 2_501],
    ['a negative basis gives 0', -50_000, 10, 0],
    ['no rate gives 0', 80_000, 0, 0],
  ])('%s', (_name, basis, rate, incentive) => {
    expect(incentiveOf(basis, rate)).toBe(incentive);
  });
});

describe('assumed margin', () => {
  const block = { revenue_cents: 400_000, gross_profit_cents: 100_000, uncosted_revenue_cents: 100_000 };

  it('20 % on 1,000.00 of uncosted revenue adds 200.00 to the estimate only', () => {
    const est = marginEstimate(block, 20);
    expect(est).toEqual({
      uncosted_cents: 100_000,
      margin_pct: 20,
      est_profit_cents: 20_000,
      est_total_revenue_cents: 500_000,
      est_total_profit_cents: 120_000,
      est_total_margin_pct: 24,
    });
    expect(block).toEqual({ revenue_cents: 400_000, gross_profit_cents: 100_000, uncosted_revenue_cents: 100_000 });
  });

  it.each([
    ['every sale costed', { ...block, uncosted_revenue_cents: 0 }, 20],
    ['a margin of 0', block, 0],
  ])('gives no estimate with %s', (_name, b, m) => {
    expect(marginEstimate(b, m)).toBeNull();
  });
});

const customer = (id: string, name: string, outstanding: number, phone: string | null = null): CustomerLedgerRow => ({
  customer_id: id,
  customer_name: name,
  phone,
  region_id: null,
  region_name: null,
  opening_balance_cents: 0,
  invoiced_cents: Math.max(0, outstanding),
  paid_cents: 0,
  credits_cents: 0,
  net_change_cents: outstanding,
  closing_balance_cents: outstanding,
  outstanding_cents: outstanding,
  transaction_count: 1,
});

function ledger(regions: { id: string | null; name: string | null; customers: CustomerLedgerRow[] }[]): CustomerLedgerReport {
  return {
    range,
    regions: regions.map((r) => ({
      region_id: r.id,
      region_name: r.name,
      customers: r.customers,
      total_invoiced_cents: 0,
      total_paid_cents: 0,
      total_credits_cents: 0,
      total_outstanding_cents: r.customers.reduce((s, c) => s + c.outstanding_cents, 0),
    })),
    total_invoiced_cents: 0,
    total_paid_cents: 0,
    total_credits_cents: 0,
    total_outstanding_cents: 0,
    generated_at: '2024-04-01 10:00:00',
  };
}

describe('collection sheet', () => {
  it('lists only customers who owe, keeps regions in order and drops regions where nobody owes', () => {
    const result = ledger([
      { id: 'r1', name: 'North', customers: [customer('c1', 'Ali', 15_000, '0300 1234567'), customer('c2', 'Bilal', -2_000), customer('c3', 'Chand', 500)] },
      { id: 'r2', name: 'South', customers: [customer('c4', 'Dawood', -100), customer('c5', 'Ejaz', 0)] },
      { id: null, name: null, customers: [customer('c6', 'Faiz', 700)] },
    ]);
    const regions = collectionRegions(result);
    expect(regions.map((r) => [r.key, r.customers.map((c) => c.customer_id), r.total_cents])).toEqual([
      ['r1', ['c1', 'c3'], 15_500],
      [NO_REGION, ['c6'], 700],
    ]);
    expect(hasAmountsToCollect(result)).toBe(true);
  });

  it('has nothing to collect when everyone is settled or in credit', () => {
    expect(hasAmountsToCollect(ledger([{ id: 'r1', name: 'North', customers: [customer('c2', 'Bilal', -2_000), customer('c5', 'Ejaz', 0)] }]))).toBe(false);
    expect(hasAmountsToCollect(null)).toBe(false);
  });

  it.each([
    ['PK', true, true],
    ['PK', false, false],
    ['AE', true, false],
    [null, true, false],
  ])('country %j with the preference %j prints the cash count: %j', (country, wanted, shown) => {
    expect(cashCountShown(country, wanted)).toBe(shown);
  });

  it.each([
    ['All Regions after two regions stands alone', ['r1', 'r2'], ['r1', 'r2', ALL_REGIONS], [ALL_REGIONS]],
    ['a region after All Regions stands alone', [ALL_REGIONS], [ALL_REGIONS, 'r1'], ['r1']],
    ['a second region joins the first', ['r1'], ['r1', NO_REGION], ['r1', NO_REGION]],
    ['removing a region keeps the rest', ['r1', 'r2'], ['r2'], ['r2']],
  ])('%s', (_name, before, after, expected) => {
    expect(nextRegionValue(before, after)).toEqual(expected);
  });

  it('the customer ledger CSV writes one row per customer under its region name', () => {
    const result = ledger([{ id: null, name: null, customers: [customer('c6', 'Faiz', 700)] }]);
    expect(customerLedgerCsv(result, t)?.rows[1]).toEqual([t('reports.filters.noRegion'), 'Faiz', '7.00', '0.00', '0.00', '7.00', '1']);
    expect(customerLedgerCsv(ledger([]), t)).toBeNull();
  });
});

const staffEntry = (over: Partial<StaffEntry>): StaffEntry => ({
  user_id: 'u1',
  user_name: 'Sana',
  role: 'cashier',
  active: true,
  pos_order_count: 4,
  invoice_count: 1,
  doc_count: 5,
  qty: 12.5,
  pos_revenue_cents: 60_000,
  invoice_revenue_cents: 40_000,
  revenue_cents: 100_000,
  returns_cents: 2_000,
  discount_cents: 1_000,
  promo: { free_qty_units: 10_000, free_cost_cents: 100, free_line_count: 1, scheme_discount_cents: 250 },
  tax_cents: 0,
  costed_revenue_cents: 100_000,
  cogs_cents: 70_000,
  gross_profit_cents: 30_000,
  margin_pct: 30,
  uncosted_revenue_cents: 0,
  collections_cents: 15_000,
  collection_count: 2,
  customer_count: 3,
  active_days: 4,
  avg_sale_cents: 20_000,
  share_pct: 80,
  prev_revenue_cents: 50_000,
  change_pct: 100,
  brands: [{ id: 'b0', name: '', sub: null, qty: 2, revenue_cents: 5_000, doc_count: 1, share_pct: 5 }],
  products: [],
  product_count: 2,
  customers: [],
  daily: [],
  ...over,
});

describe('staff performance CSV', () => {
  const report: StaffPerformance = {
    range,
    prev_range: { from: '2024-01-31', to: '2024-02-29' },
    credit: 'salesman',
    staff: [
      staffEntry({}),
      staffEntry({ user_id: 'u2', user_name: '', role: 'salesman', pos_order_count: 0, invoice_count: 1, doc_count: 1, qty: 1, pos_revenue_cents: 0, invoice_revenue_cents: 25_000, revenue_cents: 25_000, returns_cents: 0, discount_cents: 0, promo: { free_qty_units: 0, free_cost_cents: 0, free_line_count: 0, scheme_discount_cents: 0 }, gross_profit_cents: -1_000, margin_pct: -4, collections_cents: 0, customer_count: 1, active_days: 1, avg_sale_cents: 25_000, share_pct: 20, prev_revenue_cents: 0, change_pct: null, brands: [] }),
    ],
    brands: [],
    total_revenue_cents: 125_000,
    total_qty: 13.5,
    total_doc_count: 6,
    total_returns_cents: 2_000,
    total_gross_profit_cents: 29_000,
    total_costed_revenue_cents: 125_000,
    total_collections_cents: 15_000,
    total_promo: { free_qty_units: 10_000, free_cost_cents: 100, free_line_count: 1, scheme_discount_cents: 250 },
    prev_total_revenue_cents: 50_000,
    total_change_pct: 150,
    staff_count: 2,
    unattributed_revenue_cents: 0,
    unattributed_returns_cents: 0,
    generated_at: '2024-04-01 10:00:00',
  };
  const view = { channels: channelColumns({ pos: true, invoices: true }, { pos: false, invoices: false }), basis: 'profit' as const, ratePct: 2.5 };

  it('the leaderboard matches the golden file, with "NEW" for a person who sold nothing before', () => {
    expectGolden(staffPerformanceCsv(report, 'staff', view, t), 'staff-performance', 'staff-performance-2024-03-01-to-2024-03-31.csv');
  });

  it('the incentives use the chosen basis and rate, a negative profit giving 0', () => {
    expect(staffPerformanceCsv(report, 'incentives', view, t)?.rows.slice(1)).toEqual([
      ['Sana', 'cashier', t('reports.staffPerformance.basisProfit'), '300.00', '2.5', '7.50'],
      [t('reports.staffPerformance.unnamed'), 'salesman', t('reports.staffPerformance.basisProfit'), '-10.00', '2.5', '0.00'],
    ]);
  });

  it('a brand without a name is written "No brand"; a tab without rows makes no file', () => {
    expect(staffPerformanceCsv(report, 'brands', view, t)?.rows[1]?.[2]).toBe(t('reports.staffPerformance.noBrand'));
    expect(staffPerformanceCsv(report, 'customers', view, t)).toBeNull();
  });

  it('product performance writes "NEW" in Change for a product first sold in this period', () => {
    const perf = {
      range,
      products: [
        { variant_id: 'v1', product_id: 'p1', product_name: 'Tea', variant_sku: 'T1', brand_id: 'b1', brand_name: 'Leaf', category_id: 'c1', category_name: 'Drinks', qty: 3, revenue_cents: 9_000, free_qty: 0, customer_count: 2, doc_count: 2, prev_qty: 0, prev_revenue_cents: 0, change_pct: null, share_pct: 100 },
      ],
    } as unknown as ProductPerformance;
    expect(productPerformanceCsv(perf, 'products', t)?.rows[1]).toEqual(['Tea', 'T1', 'Leaf', 'Drinks', '3', '0', '90.00', '2', '0.00', 'NEW', '100.0']);
  });
});

describe('product performance period chart', () => {
  const product = (n: number, revenue: number, prev: number, sku: string | null = null) => ({
    variant_id: `v${String(n)}`, product_id: `p${String(n)}`, product_name: `Item ${String(n)}`, variant_sku: sku, brand_id: '', brand_name: '', category_id: '', category_name: '',
    qty: 1, revenue_cents: revenue, free_qty: 0, customer_count: 1, doc_count: 1, prev_qty: 0, prev_revenue_cents: prev, change_pct: null, share_pct: 0,
  });
  const group = (id: string, name: string, revenue: number, prev: number) => ({ id, name, qty: 1, revenue_cents: revenue, product_count: 1, prev_revenue_cents: prev, change_pct: null, share_pct: 0 });
  const perf = {
    range,
    products: Array.from({ length: 11 }, (_, i) => product(i + 1, (11 - i) * 1_000, i === 0 ? 0 : 500 * i, i === 1 ? 'SKU-2' : null)),
    brands: [group('b1', 'Leaf', 9_000, 12_000), group('', '', 2_000, 0)],
    categories: [group('', '', 4_000, 1_000)],
    regions: [{ region_id: '', region_name: '', qty: 1, revenue_cents: 3_000, customer_count: 1, product_count: 1, prev_revenue_cents: 3_500, change_pct: null, share_pct: 100, products: [] }],
  } as unknown as ProductPerformance;
  const labels = { unassigned: 'Not assigned', noRegion: 'No region' };

  it('draws the first rows of the products list, this period beside the previous one, and counts the whole list', () => {
    const { rows, total } = periodRows(perf, 'products', labels);
    expect(total).toBe(11);
    expect(rows.map((r) => r.key)).toEqual(perf.products.slice(0, PERIOD_CHART_LIMIT).map((p) => p.variant_id));
    expect(rows.slice(0, 2)).toEqual([
      { key: 'v1', name: 'Item 1', current_cents: 11_000, previous_cents: 0 },
      { key: 'v2', name: 'Item 2 · SKU-2', current_cents: 10_000, previous_cents: 500 },
    ]);
  });

  it.each([
    ['brands', [['b1', 'Leaf', 9_000, 12_000], ['', 'Not assigned', 2_000, 0]]],
    ['categories', [['', 'Not assigned', 4_000, 1_000]]],
    ['regions', [['', 'No region', 3_000, 3_500]]],
  ] as const)('the %s tab names its nameless rows', (tab, expected) => {
    const { rows, total } = periodRows(perf, tab, labels);
    expect(rows.map((r) => [r.key, r.name, r.current_cents, r.previous_cents])).toEqual(expected);
    expect(total).toBe(expected.length);
  });
});

const variant = (over: Partial<StockVariant>): StockVariant => ({
  variant_id: 'v',
  product_id: 'p',
  category_id: 'c1',
  category_name: 'Phones',
  category_icon: null,
  product_name: 'Item',
  sku: null,
  barcode: null,
  base_unit: 'pcs',
  price_cents: 1_000,
  track_quantity: true,
  track_batches: false,
  track_expiry: false,
  is_serialized: false,
  total_qty: 0,
  min_qty: 0,
  total_value_cents: 0,
  status: 'out',
  batches: [],
  serial_units: [],
  expired_batch_count: 0,
  expiring_batch_count: 0,
  ...over,
});

describe('stock tracking CSV', () => {
  const batch = (batch_no: string, qty: number, expiry: string | null, days: number | null, health: 'fresh' | 'expiring' | 'none') => ({
    batch_no, qty, min_qty: 0, cost_cents: 250, value_cents: qty * 250, expiry_date: expiry, mfg_date: null, days_to_expiry: days, health,
  });
  const report: StockTracking = {
    range,
    categories: [
      {
        category_id: 'c1',
        category_name: 'Phones',
        category_icon: null,
        variants: [
          variant({
            variant_id: 'v1', product_name: 'Handset X', sku: 'HX', barcode: '8901', is_serialized: true, total_qty: 2, total_value_cents: 9_000_000, price_cents: 5_500_000, status: 'in_stock',
            serial_units: [
              { unit_code: 'U-1', serial_no: '356789012345678', status: 'in_stock', condition: 'new', cost_cents: 4_500_000, warranty_until: '2025-03-01' },
              { unit_code: 'U-2', serial_no: '', status: 'returned', condition: 'used', cost_cents: 4_500_000, warranty_until: null },
            ],
          }),
          variant({
            variant_id: 'v2', product_name: 'Syrup', sku: 'SY', track_batches: true, track_expiry: true, total_qty: 12.5, min_qty: 5, total_value_cents: 3_125, status: 'in_stock',
            batches: [batch('B7', 10, '2024-04-10', 10, 'expiring'), batch('', 2.5, null, null, 'none'), batch('B0', 0, '2024-01-01', -90, 'fresh')],
          }),
          variant({ variant_id: 'v3', product_name: 'Charger' }),
        ],
        total_variants: 3,
        total_value_cents: 9_003_125,
        in_stock_count: 2,
        low_stock_count: 0,
        out_of_stock_count: 1,
        expiring_count: 1,
        expired_count: 0,
      },
    ],
    total_variants: 3,
    total_qty: 14.5,
    total_value_cents: 9_003_125,
    in_stock_count: 2,
    low_stock_count: 0,
    out_of_stock_count: 1,
    expiring_batches: 1,
    expired_batches: 0,
    total_batches: 3,
    generated_at: '2024-04-01 10:00:00',
  };

  it('matches the golden file: a row per unit on hand, per batch holding stock, or one bare row', () => {
    expectGolden(stockTrackingCsv(report, t), 'stock-tracking', 'stock-tracking-2024-03-01-to-2024-03-31.csv');
  });

  it('makes no file without items', () => {
    expect(stockTrackingCsv({ ...report, categories: [] }, t)).toBeNull();
  });
});

describe('purchases CSV', () => {
  it('the items tab of drafts only (no lines) makes no file, the bills tab still does', () => {
    const r = {
      range,
      purchases: [{ id: 'p1', invoice_no: 'PB-1', supplier_id: 's1', supplier_name: 'Makers', status: 'draft', created_at: '2024-03-04 20:00:00', purchase_date: '2024-03-04', total_cents: 10_000, returns_total_cents: 0, net_total_cents: 10_000, paid_cents: 0, outstanding_cents: 10_000, discount_cents: 0, tax_cents: 0, freight_cents: 500, line_count: 0, returns: [] }],
      items: [],
    } as unknown as PurchasesReport;
    expect(purchasesCsv(r, 'items', t)).toBeNull();
    expect(purchasesCsv(r, 'bills', t)?.rows[1]).toEqual(['PB-1', 'Makers', '05/03/2024', '2024-03-04', t('reports.purchases.draft'), '0', '100.00', '0.00', '100.00', '0.00', '0.00', '5.00', '0.00', '100.00']);
  });
});


describe('controlled register CSV', () => {
  const buyer = { name: 'Hamid Ali', phone: '+923001234567', cnic: '3520212345671', address: 'Model Town', region_id: null, extra: { doctor: 'Dr. Rana' } };
  const register: ControlledRegister = {
    from: '2024-03-01',
    to: '2024-03-31',
    generated_at: '2024-04-01 10:00:00',
    empty: false,
    items: [
      {
        variant_id: 'v1', product_name: 'Codeine Syrup', sku: 'COD-1', base_unit: 'btl', tags: ['narcotic'], opening: 5, closing: 22, total_in: 20, total_out: 3,
        rows: [
          { variant_id: 'v1', ts: '2024-03-02 06:00:00', source: 'purchase', doc_no: 'PUR 1a2b3c4d', doc_id: 'p1', in_qty: 20, out_qty: 0, batch_no: 'B1', party: 'Pharma Co', buyer: null, balance: 25 },
          { variant_id: 'v1', ts: '2024-03-05 14:30:00', source: 'sale', doc_no: 'S-00007', doc_id: 'o7', in_qty: 0, out_qty: 2.5, batch_no: null, party: null, buyer, balance: 22.5 },
          { variant_id: 'v1', ts: '2024-03-06 09:00:00', source: 'sale_return', doc_no: 'R-00001', doc_id: 'o8', in_qty: 0.5, out_qty: 0, batch_no: null, party: null, buyer: null, balance: 23 },
          { variant_id: 'v1', ts: '2024-03-07 09:00:00', source: 'invoice', doc_no: 'INV-3', doc_id: 'i3', in_qty: 0, out_qty: 1, batch_no: 'B1', party: 'City "Care" Clinic', buyer: null, balance: 22 },
        ],
      },
      { variant_id: 'v2', product_name: 'Tramadol 50', sku: null, base_unit: 'pcs', tags: ['narcotic'], opening: 12, closing: 12, total_in: 0, total_out: 0, rows: [] },
    ],
  };

  it('matches the golden file: an opening row per item, even one that did not move, then its movements', () => {
    expectGolden(controlledRegisterCsv(register, t), 'controlled-register', 'controlled-register-2024-03-01-to-2024-03-31.csv');
  });

  it('makes no file when no item is on the register', () => {
    expect(controlledRegisterCsv({ ...register, items: [], empty: true }, t)).toBeNull();
  });
});

describe('exchanges CSV', () => {
  const row = (over: Partial<ExchangeReportRow>): ExchangeReportRow => ({
    id: 'e1', exchange_no: 'EX-1', created_at: '2024-03-04 08:15:00', status: 'completed', cancelled_at: null, cancel_reason: null, party_type: 'customer', party_id: 'c1', party_name: 'Ali Traders',
    give_total_cents: 50_000, get_total_cents: 30_000, difference_cents: 20_000, settled_cents: 5_000, unsettled_cents: 15_000, given_item_count: 1, received_item_count: 1,
    costed_given_cents: 50_000, cogs_cents: 40_000, profit_cents: 10_000, uncosted_given_cents: 0, user_name: 'Sana', note: null, ...over,
  });
  const report = {
    range,
    exchanges: [
      row({}),
      row({ id: 'e2', exchange_no: 'EX-2', party_type: 'supplier', party_name: 'Makers', give_total_cents: 10_000, get_total_cents: 25_000, difference_cents: -15_000, settled_cents: 0, unsettled_cents: 15_000, profit_cents: null, costed_given_cents: 0, cogs_cents: 0, uncosted_given_cents: 10_000 }),
      row({ id: 'e3', exchange_no: 'EX-3', status: 'cancelled', cancel_reason: 'wrong item', profit_cents: null, cogs_cents: 0 }),
    ],
    items: [],
    parties: [],
  } as unknown as ExchangesReport;

  it('signs what is left on balance as the difference and leaves cost out of a cancelled exchange', () => {
    const rows = exchangesCsv(report, 'exchanges', t)?.rows ?? [];
    expect(rows.slice(1).map((r) => [r[0], r[2], r[4], r[9], r[10], r[11], r[12], r[14]])).toEqual([
      ['EX-1', t('exchanges.status.completed'), t('exchanges.form.customer'), '150.00', '400.00', '0.00', '100.00', ''],
      ['EX-2', t('exchanges.status.completed'), t('exchanges.form.supplier'), '-150.00', '0.00', '100.00', '', ''],
      ['EX-3', t('exchanges.status.cancelled'), t('exchanges.form.customer'), '150.00', '', '', '', 'wrong item'],
    ]);
    expect(exchangesCsv(report, 'exchanges', t)?.filename).toBe('exchanges-2024-03-01-to-2024-03-31.csv');
  });

  it.each(['items', 'parties'] as const)('the %s tab without rows makes no file', (tab) => {
    expect(exchangesCsv(report, tab, t)).toBeNull();
  });
});

describe('brand sales CSV', () => {
  const product = (variant_id: string, name: string, qty: number, revenue: number, free = 0) => ({ variant_id, product_id: `p-${variant_id}`, product_name: name, variant_sku: `SKU-${variant_id}`, base_unit: 'pcs', qty, revenue_cents: revenue, free_qty: free });
  const sales = (brand_name: string, total: number): BrandSales => ({
    range, brand_id: 'b1', brand_name, total_qty: 0, total_revenue_cents: total, total_free_qty: 0, product_count: 2, customer_count: 2, region_count: 1, invoice_count: 2, generated_at: '2024-04-01 10:00:00',
    regions: [
      {
        region_id: '__none__', region_name: '', customer_count: 2, qty: 0, revenue_cents: total, free_qty: 0,
        customers: [
          { customer_id: 'c1', customer_name: 'Ali', invoice_count: 1, qty: 0, revenue_cents: 0, free_qty: 0, products: [product('v1', 'Tea', 10, 30_000, 2)] },
          { customer_id: 'c2', customer_name: 'Bilal', invoice_count: 1, qty: 0, revenue_cents: 0, free_qty: 0, products: [product('v1', 'Tea', 5, 15_000), product('v2', 'Rusk', 1, 5_000)] },
        ],
      },
    ],
  });

  it('the item summary sums each item over customers with its share; a nameless brand files under "brand"', () => {
    const file = brandSalesCsv(sales('', 50_000), 'products', t);
    expect(file?.filename).toBe('brand-sales-brand-2024-03-01-to-2024-03-31-product-summary.csv');
    expect(file?.rows.slice(1)).toEqual([
      ['Tea', 'SKU-v1', '15', '2', '2', '450.00', '90.0'],
      ['Rusk', 'SKU-v2', '1', '0', '1', '50.00', '10.0'],
    ]);
    expect(brandSalesCsv(sales('Leaf', 50_000), 'regions', t)?.rows[1]).toEqual(['Ali', t('reports.brandSales.noRegion'), 'Tea', 'SKU-v1', 'pcs', '10', '2', '300.00']);
    expect(brandSalesCsv(sales('Leaf', 50_000), 'regions', t)?.filename).toBe('brand-sales-Leaf-2024-03-01-to-2024-03-31.csv');
  });

  it.each([
    [4_500, 5_000, '90.0'],
    [1, 3, '33.3'],
    [0, 0, '0'],
  ])('share of %d in %d is %j', (part, total, text) => {
    expect(shareText(part, total)).toBe(text);
  });
});

describe('customer purchases and buyers CSVs', () => {
  const purchases = {
    range,
    customers: [
      {
        customer_id: 'c1', customer_name: 'Ali', phone: null, region_id: 'r1', region_name: 'North', variant_count: 1, pos_order_count: 1, invoice_count: 1, pos_revenue_cents: 1_000, invoice_revenue_cents: 9_000, total_qty: 4, total_revenue_cents: 10_000, total_free_qty: 1,
        variants: [{ variant_id: 'v1', product_name: 'Tea', variant_sku: null, base_unit: 'pcs', pos_qty: 1, pos_revenue_cents: 1_000, invoice_qty: 3, invoice_revenue_cents: 9_000, qty: 4, revenue_cents: 10_000, free_qty: 1 }],
      },
    ],
  } as unknown as CustomerPurchases;

  it.each([
    ['split', { pos: true, invoices: true }, ['Ali', 'North', 'Tea', '', 'pcs', '1', '10.00', '3', '90.00', '1', '100.00']],
    ['combined', { pos: false, invoices: true }, ['Ali', 'North', 'Tea', '', 'pcs', '4', '1', '100.00']],
  ])('customer purchases %s columns', (_name, enabled, expected) => {
    const file = customerPurchasesCsv(purchases, channelColumns(enabled, { pos: false, invoices: false }), t);
    expect(file?.rows[1]).toEqual(expected);
    expect(file?.filename).toBe('customer-purchases-2024-03-01-to-2024-03-31.csv');
  });

  const buyer = (over: Partial<BuyerEntry>): BuyerEntry => ({
    key: 'c:3520212345671', name: 'Hamid Ali', phone: '+923001234567', cnic: '3520212345671', address: 'Model Town', region_id: 'r1', region_name: 'North', bills: 2, returns: 1, items: 3,
    spent_cents: 7_000, returned_cents: 1_000, avg_bill_cents: 3_500, first_at: '2024-03-02 06:00:00', last_at: '2024-03-09 06:00:00',
    receipts: [
      { order_id: 'o3', order_no: 'R-1', ts: '2024-03-10 06:00:00', type: 'return', voided: false, items: 1, total_cents: 1_000, staff: 'Sana', customer_id: null, extra: null },
      { order_id: 'o2', order_no: 'S-2', ts: '2024-03-09 06:00:00', type: 'sale', voided: true, items: 1, total_cents: 5_000, staff: null, customer_id: null, extra: { doctor: 'Dr. Rana' } },
    ],
    ...over,
  });

  it('buyers: one row per receipt, the identity number in 5-7-1 groups, returns negative, voided marked', () => {
    const rows = buyersCsv([buyer({})], range, t)?.rows ?? [];
    expect(rows.slice(1).map((r) => [r[2], r[9], r[11], r[13], r[14], r[15], r[16]])).toEqual([
      ['35202-1234567-1', 'R-1', t('reports.buyers.return'), '-10.00', '', 'Sana', ''],
      ['35202-1234567-1', 'S-2', t('reports.buyers.sale'), '50.00', t('reports.buyers.voided'), '', 'Dr. Rana'],
    ]);
    expect(buyersCsv([], range, t)).toBeNull();
  });

  it.each([
    ['phone digits', '3001234', 'all', null, ['a']],
    ['the region name', 'north', 'all', null, ['a']],
    ['repeat buyers only', '', 'repeat', null, ['a']],
    ['once buyers only', '', 'once', null, ['b']],
    ['a region filter', '', 'all', 'r2', ['b']],
    ['an unrelated word', 'zzqx', 'all', null, []],
  ] as const)('the buyers search by %s', (_name, search, segment, regionId, keys) => {
    const list = [buyer({ key: 'a' }), buyer({ key: 'b', name: 'Zubair', phone: null, cnic: null, region_id: 'r2', region_name: 'South', address: null, bills: 1 })];
    expect(filterBuyers(list, { search, segment, regionId }).map((b) => b.key)).toEqual(keys);
  });

  it.each([
    [3, 1, 75],
    [0, 0, 0],
    [1, 2, 33],
  ])('%d named and %d unnamed bills make %d percent', (named, unnamed, pct) => {
    expect(namedShare(named, unnamed)).toBe(pct);
  });
});
