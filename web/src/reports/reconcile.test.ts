/**
 * One figure per fact: a month of trade (counter sales with free promotion
 * goods, a bill discount and tax, a return, a voided sale, invoices with tax
 * and discounts, a credit note, a cancelled invoice, purchases with one
 * cancelled, a customer in credit, expenses through the expense service) is
 * seeded once, and the figures of the sales summary, profit and loss, the
 * transactions report, the dashboard's money cards, the ledgers, the
 * expenses list and its printed report, and the distributor files, screens
 * and CSVs alike, are compared with sums taken straight from the tables.
 * Product, customer, staff and brand reports count the same sales as profit
 * and loss (tax apart, a bill's discount shared by the lines' value), an
 * exchange counts there but not on the revenue card, and each dashboard
 * card says which it holds.
 */
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { beforeAll, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { resetActiveCapabilities, setActiveCapabilities } from '../access';
import { selectRows } from '../../test/sql';
import { owedCents, owingRegionRows, topDebtorRows } from '../dashboard/cards';
import { STAT_SPECS } from '../dashboard/screens/StatCards';
import { translate, type Translator } from '../i18n';
import { createExpense, deleteExpense, getExpenses } from '../ledger/expenses/expenses';
import { expenseReport } from '../ledger/expenses/report';
import { getInvoiceForPrint, getInvoiceReturnsDetailed } from '../invoicing/queries';
import { InvoicePrintView } from '../invoicing/screens/InvoicePrintView';
import { formatMoney, formatMoneyPlain } from '../lib/money';
import { profitLossCsv } from './pages/csv/profit';
import { ProfitLossCards, ProfitLossContent } from './pages/ProfitLossPage';
import { SalesSummaryCards, SalesSummaryContent } from './pages/SalesSummaryPage';
import { salesSummaryCsv } from './pages/csv/salesSummary';
import { getCustomerLedgerReport, getSupplierLedgerReport } from './queries/ledger';
import { getBrandSales, getCustomerPurchases } from './queries/customers';
import { getProductPerformance } from './queries/productPerformance';
import { getProfitLoss } from './queries/profit';
import { getStaffPerformance } from './queries/staffPerformance';
import { getSalesInvoicesReport, getSalesSummary } from './queries/sales';
import { getTransactionsReport } from './queries/transactions';
import { getSpecialReportData } from './special/data';
import { invRecords } from './special/text';
import { ReportPrintDocument } from '../print/report/ReportPrint';
import {
  freshReportDatabase,
  writeCustomer,
  writeCustomerTxn,
  writeExchange,
  writeInvoice,
  writeItem,
  writeOrder,
  writePurchase,
  writeRegion,
  writeRow,
  writeSupplier,
  writeSupplierTxn,
  TEST_BUSINESS_ID,
  TEST_DEVICE_ID,
} from './testing';

startFileNativeServer();
silenceConsoleInEachTest();

const NOW = new Date('2024-10-05T07:00:00Z');
const SEPTEMBER = { from: '2024-09-01', to: '2024-09-30' };
const t: Translator = (key: string) => translate(key);
const both = { b2c: true, b2b: true, split: true };
const ids = { ali: '', bilal: '', soap: '', oil: '', rice: '', ghee: '', supplier: '', invoice: '' };

/** One number from a query of the tables themselves. */
async function sum(query: string, values: unknown[] = []): Promise<number> {
  const rows = await selectRows(query, values);
  return Number(Object.values(rows[0] ?? {})[0] ?? 0);
}

/** The report as it goes to paper with its cards ("Cards + data"). */
function printed(cards: ReturnType<typeof createElement>, content: ReturnType<typeof createElement>): string {
  return renderToStaticMarkup(
    createElement(ReportPrintDocument, { title: 'report', cards, showCards: true, dateFrom: SEPTEMBER.from, dateTo: SEPTEMBER.to, generatedAt: NOW }, content),
  );
}

const textOf = (html: string) => html.replace(/<[^>]*>/g, '').replace(/&amp;/g, '&').replace(/&#x27;/g, "'").trim();

/** A printed money figure back in cents: a dash is nothing. */
function cents(text: string | undefined): number {
  if (text === undefined) throw new Error('no such figure on the paper');
  const digits = text.replace(/[^\d.]/g, '');
  if (!digits) return 0;
  return Math.round(Number(digits) * 100) * (/^\s*[-−]/.test(text) ? -1 : 1);
}

/** The body rows of one printed table, as the cells' texts. */
function printedRows(html: string, tableId: string): string[][] {
  const start = html.indexOf(`data-print-table="${tableId}"`);
  if (start < 0) throw new Error(`the table ${tableId} is not on the paper`);
  const table = html.slice(start, html.indexOf('</table>', start));
  const body = table.slice(table.indexOf('<tbody'));
  return [...body.matchAll(/<tr[^>]*>([\s\S]*?)<\/tr>/g)].map((row) => [...(row[1] ?? '').matchAll(/<td[^>]*>([\s\S]*?)<\/td>/g)].map((cell) => textOf(cell[1] ?? '')));
}

/** The head cells of one printed table. */
function printedHeads(html: string, tableId: string): string[] {
  const start = html.indexOf(`data-print-table="${tableId}"`);
  const head = html.slice(start, html.indexOf('</thead>', start));
  return [...head.matchAll(/<th[^>]*>([\s\S]*?)<\/th>/g)].map((cell) => textOf(cell[1] ?? ''));
}

/** A printed card: its figure and the line under it. */
function printedCard(html: string, card: string): { value: string; sub: string } {
  const found = new RegExp(`data-card="${card}">([^<]*)(?:<span[^>]*>([^<]*)</span>)?</span>`).exec(html);
  if (!found) throw new Error(`the card ${card} is not on the paper`);
  return { value: textOf(found[1] ?? ''), sub: textOf(found[2] ?? '') };
}

const column = (rows: string[][], index: number) => rows.reduce((s, r) => s + cents(r[index]), 0);

const LIVE_SALES = `(SELECT id FROM orders WHERE deleted_at IS NULL AND COALESCE(type, 'sale') = 'sale' AND status NOT IN ('voided', 'refunded', 'partial_refund')
                       AND created_at >= '2024-08-31 19:00:00' AND created_at < '2024-09-30 19:00:00')`;
const LIVE_RETURNS = `(SELECT id FROM orders WHERE deleted_at IS NULL AND type = 'return' AND status NOT IN ('voided', 'refunded', 'partial_refund') AND ref_order_id IN ${LIVE_SALES})`;
const LIVE_INVOICES = `(SELECT id FROM sales_invoices WHERE deleted_at IS NULL AND type = 'invoice' AND status <> 'cancelled'
                       AND created_at >= '2024-08-31 19:00:00' AND created_at < '2024-09-30 19:00:00')`;
const LIVE_NOTES = `(SELECT id FROM sales_invoices WHERE deleted_at IS NULL AND type = 'credit_note' AND status <> 'cancelled' AND ref_invoice_id IN ${LIVE_INVOICES})`;

/** Discounts given in the month: line and document discounts, less those of the returned lines. */
async function discountsOfTables(): Promise<number> {
  return (
    (await sum(`SELECT COALESCE(SUM(discount_cents), 0) FROM order_items WHERE deleted_at IS NULL AND order_id IN ${LIVE_SALES}`)) +
    (await sum(`SELECT COALESCE(SUM(discount_cents), 0) FROM orders WHERE id IN ${LIVE_SALES}`)) -
    (await sum(`SELECT COALESCE(SUM(discount_cents), 0) FROM order_items WHERE deleted_at IS NULL AND order_id IN ${LIVE_RETURNS}`)) +
    (await sum(`SELECT COALESCE(SUM(discount_cents), 0) FROM sales_invoice_items WHERE deleted_at IS NULL AND invoice_id IN ${LIVE_INVOICES}`)) +
    (await sum(`SELECT COALESCE(SUM(discount_cents), 0) FROM sales_invoices WHERE id IN ${LIVE_INVOICES}`)) -
    (await sum(`SELECT COALESCE(SUM(discount_cents), 0) FROM sales_invoice_items WHERE deleted_at IS NULL AND invoice_id IN ${LIVE_NOTES}`))
  );
}

/** Product tax of the month: the lines' tax, less that of the returned lines. */
async function taxOfTables(): Promise<number> {
  return (
    (await sum(`SELECT COALESCE(SUM(tax_cents), 0) FROM order_items WHERE deleted_at IS NULL AND order_id IN ${LIVE_SALES}`)) -
    (await sum(`SELECT COALESCE(SUM(tax_cents), 0) FROM order_items WHERE deleted_at IS NULL AND order_id IN ${LIVE_RETURNS}`)) +
    (await sum(`SELECT COALESCE(SUM(tax_cents), 0) FROM sales_invoice_items WHERE deleted_at IS NULL AND invoice_id IN ${LIVE_INVOICES}`)) -
    (await sum(`SELECT COALESCE(SUM(tax_cents), 0) FROM sales_invoice_items WHERE deleted_at IS NULL AND invoice_id IN ${LIVE_NOTES}`))
  );
}

const CHANNEL = {
  pos: { docs: 'orders', items: 'order_items', doc: 'order_id', sales: LIVE_SALES, returns: LIVE_RETURNS },
  invoices: { docs: 'sales_invoices', items: 'sales_invoice_items', doc: 'invoice_id', sales: LIVE_INVOICES, returns: LIVE_NOTES },
} as const;

/** A channel's revenue without its tax: lines less tax, less the document discounts, less the returned lines. */
async function revenueOfTables(channel: keyof typeof CHANNEL): Promise<number> {
  const c = CHANNEL[channel];
  const lineNet = (docs: string) => sum(`SELECT COALESCE(SUM(total_cents - tax_cents), 0) FROM ${c.items} WHERE deleted_at IS NULL AND ${c.doc} IN ${docs}`);
  return (await lineNet(c.sales)) - (await sum(`SELECT COALESCE(SUM(discount_cents), 0) FROM ${c.docs} WHERE id IN ${c.sales}`)) - (await lineNet(c.returns));
}

/** A channel's cost of the goods that stayed sold. */
async function cogsOfTables(channel: keyof typeof CHANNEL): Promise<number> {
  const c = CHANNEL[channel];
  const cost = (docs: string) => sum(`SELECT COALESCE(SUM(qty * cost_cents / 10000), 0) FROM ${c.items} WHERE deleted_at IS NULL AND ${c.doc} IN ${docs}`);
  return (await cost(c.sales)) - (await cost(c.returns));
}

beforeAll(async () => {
  await freshReportDatabase(switchToMigratedDatabase);
  const scoped = { business_id: TEST_BUSINESS_ID, device_id: TEST_DEVICE_ID, created_at: '2024-01-01 00:00:00' };
  await writeRow('brands', { ...scoped, id: 'brand-1', name: 'acme' });
  await writeRow('promotions', { ...scoped, id: 'promo-b2g1', name: 'buy two get one', type: 'bogo' });
  ids.soap = (await writeItem({ name: 'soap', sku: 'S-1', brandId: 'brand-1', trackQuantity: false })).variantId;
  ids.oil = (await writeItem({ name: 'oil', sku: 'O-1', brandId: 'brand-1', trackQuantity: false })).variantId;
  const north = await writeRegion('north');
  ids.ali = await writeCustomer('ali', { region_id: north });
  ids.bilal = await writeCustomer('bilal', { region_id: north });

  // Counter: 3 soaps paid and 1 free; 2 oils less 100.00 with 17% tax and 50.00 off the bill, one oil back; a voided sale.
  await writeOrder({
    createdAt: '2024-09-03 06:00:00',
    lines: [
      { variantId: ids.soap, qty: 30_000, priceCents: 15_000, totalCents: 45_000, costCents: 9_000 },
      { variantId: ids.soap, qty: 10_000, priceCents: 0, totalCents: 0, costCents: 9_000, promotionId: 'promo-b2g1' },
    ],
    payments: [{ method: 'cash', amountCents: 45_000 }],
  });
  const oils = await writeOrder({
    createdAt: '2024-09-04 06:00:00',
    discountCents: 5_000,
    totalCents: 102_000,
    lines: [{ variantId: ids.oil, qty: 20_000, priceCents: 50_000, discountCents: 10_000, taxCents: 17_000, totalCents: 107_000, costCents: 30_000 }],
    payments: [{ method: 'cash', amountCents: 60_000 }, { method: 'card', amountCents: 42_000 }],
  });
  await writeOrder({
    type: 'return',
    refOrderId: oils,
    createdAt: '2024-09-06 06:00:00',
    lines: [{ variantId: ids.oil, qty: 10_000, priceCents: 50_000, discountCents: 7_500, taxCents: 8_500, totalCents: 51_000, costCents: 30_000 }],
    payments: [{ method: 'cash', amountCents: 51_000 }],
  });
  await writeOrder({ createdAt: '2024-09-05 06:00:00', status: 'voided', lines: [{ variantId: ids.oil, priceCents: 99_900, discountCents: 900, taxCents: 900 }] });

  // Invoices: 10 soaps less 150.00, 17% tax, 105.00 off the invoice; 2 back on a credit note; a cancelled invoice.
  const invoice = await writeInvoice({
    customerId: ids.ali,
    createdAt: '2024-09-10 06:00:00',
    discountCents: 10_500,
    totalCents: 150_000,
    extra: { tax_cents: 25_500 },
    lines: [{ variantId: ids.soap, qty: 100_000, priceCents: 15_000, discountCents: 15_000, taxCents: 25_500, totalCents: 160_500, costCents: 9_000 }],
  });
  ids.invoice = invoice;
  await writeInvoice({
    customerId: ids.ali,
    type: 'credit_note',
    refInvoiceId: invoice,
    createdAt: '2024-09-12 06:00:00',
    extra: { tax_cents: 5_100 },
    lines: [{ variantId: ids.soap, qty: 20_000, priceCents: 15_000, discountCents: 3_000, taxCents: 5_100, totalCents: 32_100, costCents: 9_000 }],
  });
  // Bilal's invoice: 476.00 off a bill of two lines worth 1,400.00 (with 238.00 tax) and 3,360.00, by their value 140.00 and 336.00.
  await writeRow('brands', { ...scoped, id: 'brand-2', name: 'farm' });
  ids.rice = (await writeItem({ name: 'rice', sku: 'R-1', brandId: 'brand-2', trackQuantity: false })).variantId;
  ids.ghee = (await writeItem({ name: 'ghee', sku: 'G-1', brandId: 'brand-2', trackQuantity: false })).variantId;
  await writeInvoice({
    customerId: ids.bilal,
    createdAt: '2024-09-14 06:00:00',
    discountCents: 47_600,
    totalCents: 452_200,
    extra: { tax_cents: 23_800 },
    lines: [
      { variantId: ids.rice, qty: 10_000, priceCents: 140_000, taxCents: 23_800, totalCents: 163_800, costCents: 100_000 },
      { variantId: ids.ghee, qty: 10_000, priceCents: 336_000, totalCents: 336_000, costCents: 250_000 },
    ],
  });
  await writeInvoice({ customerId: ids.bilal, createdAt: '2024-09-11 06:00:00', status: 'cancelled', lines: [{ variantId: ids.oil, priceCents: 999_900, discountCents: 900, taxCents: 900 }] });

  // The customers' ledgers: Ali owes, Bilal paid in advance.
  await writeCustomerTxn(ids.ali, 'invoice', 150_000, { invoice_id: invoice, created_at: '2024-09-10 06:00:00' });
  await writeCustomerTxn(ids.ali, 'credit_note', 32_100, { invoice_id: invoice, created_at: '2024-09-12 06:00:00' });
  await writeCustomerTxn(ids.ali, 'payment', 50_000, { created_at: '2024-09-15 06:00:00' });
  await writeCustomerTxn(ids.bilal, 'payment', 20_000, { created_at: '2024-09-16 06:00:00' });

  // Purchases: one received, one cancelled with its reversal.
  ids.supplier = await writeSupplier('acme wholesale');
  const bought = await writePurchase({ supplierId: ids.supplier, createdAt: '2024-09-02 06:00:00', lines: [{ variantId: ids.soap, qty: 230_000, totalCents: 207_000 }] });
  const gone = await writePurchase({ supplierId: ids.supplier, createdAt: '2024-09-02 07:00:00', status: 'cancelled', lines: [{ variantId: ids.soap, qty: 990_000, totalCents: 891_000 }] });
  await writeSupplierTxn(ids.supplier, 'invoice', 207_000, { purchase_id: bought, created_at: '2024-09-02 06:00:00' });
  await writeSupplierTxn(ids.supplier, 'invoice', 891_000, { purchase_id: gone, created_at: '2024-09-02 07:00:00' });
  await writeSupplierTxn(ids.supplier, 'credit_note', 891_000, { purchase_id: gone, created_at: '2024-09-03 07:00:00' });

  // Expenses: two in the month, one deleted, one the day before it; two older rows kept as UTC times, one of them local 1 September.
  await writeRow('expense_categories', { ...scoped, id: 'cat-rent', name: 'rent' });
  await createExpense({ amount_cents: 12_000, paid_at: '2024-09-05', payment_method: 'cash', category_id: 'cat-rent' });
  await createExpense({ amount_cents: 3_550, paid_at: '2024-09-30', payment_method: 'card' });
  await deleteExpense(await createExpense({ amount_cents: 77_700, paid_at: '2024-09-12', payment_method: 'cash' }));
  await createExpense({ amount_cents: 99_900, paid_at: '2024-08-31', payment_method: 'cash' });
  await createExpense({ amount_cents: 1_234, paid_at: '2024-08-31 20:00:00', payment_method: 'e-wallet' });
  await createExpense({ amount_cents: 4_321, paid_at: '2024-09-30 20:00:00', payment_method: 'cash' });
}, 120_000);

describe('one figure per fact', () => {
  it('discounts given and tax: the sales summary, profit and loss and their CSVs agree with the tables', async () => {
    const [discounts, tax] = [await discountsOfTables(), await taxOfTables()];
    // 100 + 50 − 75 + 150 + 105 − 30 + 476; 170 − 85 + 255 − 51 + 238.
    expect([discounts, tax]).toEqual([77_600, 52_700]);

    const summary = await getSalesSummary({ dateRange: SEPTEMBER }, NOW);
    const profit = await getProfitLoss({ dateRange: SEPTEMBER }, NOW);
    expect([summary.discount_cents, summary.tax_cents]).toEqual([discounts, tax]);
    expect([profit.totals.discount_cents, profit.totals.tax_cents]).toEqual([discounts, tax]);
    expect(summary.daily_breakdown.reduce((s, d) => s + d.discount_cents, 0)).toBe(discounts);

    // The invoices' own register nets its credit notes' tax as it nets their totals.
    const invoices = await getSalesInvoicesReport({ dateRange: SEPTEMBER }, NOW);
    expect(invoices.total_tax_cents).toBe(profit.invoices.tax_cents);

    const summaryCsv = salesSummaryCsv(summary, both, t)?.rows ?? [];
    const header = summaryCsv[0] ?? [];
    const discountColumn = header.indexOf(t('reports.salesSummary.discount'));
    const taxColumn = header.indexOf(t('reports.salesSummary.tax'));
    const days = summaryCsv.slice(1, 1 + summary.daily_breakdown.length);
    expect(days.reduce((s, r) => s + Math.round(Number(r[discountColumn]) * 100), 0)).toBe(discounts);
    expect(days.reduce((s, r) => s + Math.round(Number(r[taxColumn]) * 100), 0)).toBe(tax);

    const profitCsv = profitLossCsv(profit, { channels: both, exchanges: false, assumedMarginPct: 0 }, t)?.rows ?? [];
    const totalsRow = (metric: string) => profitCsv.find((r) => r[0] === t('reports.profitLoss.csv.totals') && r[1] === t(`reports.profitLoss.csv.${metric}`))?.[2];
    expect([totalsRow('discounts'), totalsRow('taxCollected')]).toEqual([formatMoneyPlain(discounts), formatMoneyPlain(tax)]);
  });

  it('profit and loss: revenue and gross profit without the product tax, as the tables give them', async () => {
    const [revenue, cogs] = [(await revenueOfTables('pos')) + (await revenueOfTables('invoices')), (await cogsOfTables('pos')) + (await cogsOfTables('invoices'))];
    const profit = await getProfitLoss({ dateRange: SEPTEMBER }, NOW);
    expect(profit.totals.revenue_cents).toBe(revenue);
    expect(profit.totals.cogs_cents).toBe(cogs);
    expect(profit.totals.gross_profit_cents).toBe(revenue - cogs);
    const csv = profitLossCsv(profit, { channels: both, exchanges: false, assumedMarginPct: 0 }, t)?.rows ?? [];
    const net = csv.find((r) => r[0] === t('reports.profitLoss.csv.totals') && r[1] === t('reports.profitLoss.csv.netRevenue'))?.[2];
    expect(net).toBe(formatMoneyPlain(revenue));
  });

  it('sales: profit and loss, product, customer, staff and brand reports count the same sales, tax apart and the bill discounts off', async () => {
    const [pos, invoices] = [await revenueOfTables('pos'), await revenueOfTables('invoices')];
    // Counter: 450 + (1,000 − 100 − 50) − (425 on the oil back); invoices: (1,500 − 150 − 105) − (270 back) + (4,760 − 476).
    expect([pos, invoices]).toEqual([87_500, 525_900]);
    const profit = await getProfitLoss({ dateRange: SEPTEMBER }, NOW);
    const products = await getProductPerformance({ dateRange: SEPTEMBER }, NOW);
    const staff = await getStaffPerformance({ dateRange: SEPTEMBER }, NOW);
    const customers = await getCustomerPurchases({ dateRange: SEPTEMBER }, NOW);
    expect([profit.pos.revenue_cents, profit.invoices.revenue_cents]).toEqual([pos, invoices]);
    expect(products.total_revenue_cents).toBe(pos + invoices);
    expect(staff.total_revenue_cents).toBe(pos + invoices);
    expect(customers.total_invoice_revenue_cents).toBe(invoices);
    expect(customers.customers.map((c) => [c.customer_name, c.total_revenue_cents]).sort()).toEqual([
      ['Ali', 124_500 - 27_000],
      ['Bilal', 476_000 - 47_600],
    ]);
    // Returns go back without their tax: the oil 510 less 85, the soaps 321 less 51.
    expect(staff.total_returns_cents).toBe(42_500 + 27_000);
    // The brands share the invoices between them.
    const acme = await getBrandSales({ dateRange: SEPTEMBER, brandId: 'brand-1' }, NOW);
    const farm = await getBrandSales({ dateRange: SEPTEMBER, brandId: 'brand-2' }, NOW);
    expect([acme.total_revenue_cents, farm.total_revenue_cents]).toEqual([124_500 - 27_000, 476_000 - 47_600]);
  });

  it('a bill discount is shared by the lines’ value on every report: 140.00 and 336.00 of 476.00 over 1,400.00 and 3,360.00', async () => {
    const profit = await getProfitLoss({ dateRange: SEPTEMBER }, NOW);
    const top = new Map(profit.top_products.map((p) => [p.variant_id, p.revenue_cents]));
    expect([top.get(ids.rice), top.get(ids.ghee)]).toEqual([140_000 - 14_000, 336_000 - 33_600]);
    const bought = await getProductPerformance({ dateRange: SEPTEMBER, customerId: ids.bilal }, NOW);
    expect(bought.products.map((p) => [p.variant_id, p.revenue_cents]).sort()).toEqual(
      [
        [ids.rice, 126_000],
        [ids.ghee, 302_400],
      ].sort(),
    );
    // The distributor file charges each line its total with its tax, less its share.
    const data = await getSpecialReportData(SEPTEMBER, 'brand-2', null, null, NOW);
    expect(invRecords(data.salesLines).map((r) => r.total_cents).sort()).toEqual([163_800 - 14_000, 336_000 - 33_600].sort());
  });

  it('the dashboard: the revenue card holds the bills with their tax and says so, the profit card works on sales before tax and says so', async () => {
    const summary = await getSalesSummary({ dateRange: SEPTEMBER }, NOW);
    const profit = await getProfitLoss({ dateRange: SEPTEMBER }, NOW);
    const inputs = { S: summary, P: null, R: null, I: null, L: profit, T: null, userId: null, range: SEPTEMBER, caps: { pos: true, sales_invoices: true }, t };
    const revenueCard = STAT_SPECS.revenue_total?.(inputs);
    const profitCard = STAT_SPECS.gross_profit?.(inputs);
    // The counter's 1,470 less 510 back, and the invoices' 6,022 less 321 back, each with its tax.
    expect(revenueCard?.value).toBe(147_000 - 51_000 + 602_200 - 32_100);
    expect(revenueCard?.subline).toContain(t('dashboard.taxIncluded'));
    expect(profitCard?.value).toBe(profit.totals.revenue_cents - profit.totals.cogs_cents);
    expect(profitCard?.subline).toBe(
      `${t('dashboard.salesBeforeTax')} ${formatMoney(87_500 + 525_900)} \u2212 ${t('dashboard.cost')} ${formatMoney(profit.totals.cogs_cents)}`,
    );
  });

  it('money owed: the dashboard card, the biggest dues and the areas all give what the customers owe', async () => {
    const owed = await sum(
      `SELECT COALESCE(SUM(CASE WHEN b > 0 THEN b ELSE 0 END), 0) FROM (
         SELECT customer_id, SUM(CASE WHEN type IN ('invoice', 'debit_adjustment', 'order') THEN amount_cents ELSE -amount_cents END) AS b
           FROM customer_transactions WHERE deleted_at IS NULL GROUP BY customer_id)`,
    );
    expect(owed).toBe(150_000 - 32_100 - 50_000);
    const ledger = await getCustomerLedgerReport({ dateRange: SEPTEMBER }, NOW);
    expect(owedCents(ledger)).toBe(owed);
    expect(topDebtorRows(ledger).reduce((s, c) => s + c.outstanding_cents, 0)).toBe(owed);
    expect(owingRegionRows(ledger).reduce((s, g) => s + g.total_outstanding_cents, 0)).toBe(owed);
  });

  it('supplier ledger: Total billed holds only the purchases that stand', async () => {
    const billed = await sum(
      `SELECT COALESCE(SUM(t.amount_cents), 0) FROM supplier_transactions t JOIN purchases p ON p.id = t.purchase_id
        WHERE t.deleted_at IS NULL AND t.type = 'invoice' AND p.status <> 'cancelled' AND t.supplier_id = ?`,
      [ids.supplier],
    );
    const report = await getSupplierLedgerReport({ dateRange: SEPTEMBER, supplierId: ids.supplier }, NOW);
    expect(report.total_billed_cents).toBe(billed);
    expect(report.total_payable_cents).toBe(billed);
  });

  it('distributor files: INV.txt lists what the invoice sold, net of its discount; the sale-and-stock net sales take off its credit notes', async () => {
    const sold = await sum(`SELECT COALESCE(SUM(qty), 0) FROM sales_invoice_items WHERE deleted_at IS NULL AND price_cents > 0 AND invoice_id = ?`, [ids.invoice]);
    const back = await sum(`SELECT COALESCE(SUM(qty), 0) FROM sales_invoice_items WHERE deleted_at IS NULL AND price_cents > 0 AND invoice_id IN ${LIVE_NOTES}`);
    const charged =
      (await sum(`SELECT COALESCE(SUM(total_cents), 0) FROM sales_invoices WHERE id = ?`, [ids.invoice])) -
      (await sum(`SELECT COALESCE(SUM(total_cents), 0) FROM sales_invoice_items WHERE deleted_at IS NULL AND invoice_id IN ${LIVE_NOTES}`));
    const data = await getSpecialReportData(SEPTEMBER, 'brand-1', null, null, NOW);
    const [record] = invRecords(data.salesLines);
    const [netRecord] = invRecords([...data.salesLines, ...data.netSalesAdjustments]);
    const credited = await sum(`SELECT COALESCE(SUM(total_cents), 0) FROM sales_invoice_items WHERE deleted_at IS NULL AND invoice_id IN ${LIVE_NOTES}`);
    expect(record && [record.qty_units, record.total_cents]).toEqual([sold, charged + credited]);
    expect(netRecord && [netRecord.qty_units, netRecord.total_cents]).toEqual([sold - back, charged]);
  });

  it('transactions: collections, charges and credits of the month are the customer ledger rows, as the customer ledger report has them', async () => {
    const ofTypes = (types: string) =>
      sum(`SELECT COALESCE(SUM(amount_cents), 0) FROM customer_transactions WHERE deleted_at IS NULL AND type IN (${types})
             AND created_at >= '2024-08-31 19:00:00' AND created_at < '2024-09-30 19:00:00'`);
    const collected = await ofTypes("'payment'");
    const charges = await ofTypes("'invoice', 'debit_adjustment', 'order'");
    const credits = await ofTypes("'credit_note', 'credit_adjustment'");
    expect([collected, charges, credits]).toEqual([70_000, 150_000, 32_100]);
    const report = await getTransactionsReport({ dateRange: SEPTEMBER }, NOW);
    expect([report.collected_cents, report.charges_cents, report.credits_cents, report.net_cents]).toEqual([collected, charges, credits, charges - collected - credits]);
    expect(report.daily.reduce((s, d) => s + d.net_cents, 0)).toBe(report.net_cents);
    expect(report.by_method.reduce((s, m) => s + m.amount_cents, 0)).toBe(collected);
    expect(report.rows.reduce((s, r) => s + r.signed_cents, 0)).toBe(report.net_cents);
    // The customer ledger report gives the same month.
    const ledger = await getCustomerLedgerReport({ dateRange: SEPTEMBER }, NOW);
    expect([ledger.total_paid_cents, ledger.total_invoiced_cents, ledger.total_credits_cents]).toEqual([collected, charges, credits]);
  });

  it('expenses: the list and its printed report give the month’s expenses the table holds, by local day', async () => {
    const spent = await sum(
      `SELECT COALESCE(SUM(amount_cents), 0) FROM expenses WHERE deleted_at IS NULL AND (
         (length(paid_at) = 10 AND paid_at BETWEEN '2024-09-01' AND '2024-09-30')
         OR (length(paid_at) > 10 AND paid_at >= '2024-08-31 19:00:00' AND paid_at < '2024-09-30 19:00:00'))`,
    );
    expect(spent).toBe(12_000 + 3_550 + 1_234);
    const rows = await getExpenses({ from: SEPTEMBER.from, to: SEPTEMBER.to });
    expect(rows.reduce((s, r) => s + r.amount_cents, 0)).toBe(spent);
    const printed = expenseReport(rows);
    expect([printed.totalCents, printed.count]).toEqual([spent, 3]);
    expect(printed.byMethod.reduce((s, m) => s + m.amountCents, 0)).toBe(spent);
    expect(printed.byCategory.map((c) => [c.name, c.amountCents])).toEqual([
      ['rent', 12_000],
      [null, 3_550 + 1_234],
    ]);
  });
  it('the printed invoice: its discounts, tax, returns and net total are the tables’ own', async () => {
    const one = (query: string) => sum(query, [ids.invoice]);
    const itemDiscounts = await one('SELECT COALESCE(SUM(discount_cents), 0) FROM sales_invoice_items WHERE deleted_at IS NULL AND invoice_id = ?');
    const [invoiceDiscount, tax, gross] = await Promise.all([
      one('SELECT discount_cents FROM sales_invoices WHERE id = ?'),
      one('SELECT tax_cents FROM sales_invoices WHERE id = ?'),
      one('SELECT total_cents FROM sales_invoices WHERE id = ?'),
    ]);
    const returned = await one(`SELECT COALESCE(SUM(total_cents), 0) FROM sales_invoices WHERE deleted_at IS NULL AND type = 'credit_note' AND status <> 'cancelled' AND ref_invoice_id = ?`);
    // 150 off the line, 105 off the invoice, 255 tax; 1,500 less the 321 of its credit note.
    expect([itemDiscounts, invoiceDiscount, tax, gross, returned]).toEqual([15_000, 10_500, 25_500, 150_000, 32_100]);

    const invoice = await getInvoiceForPrint(ids.invoice);
    if (!invoice) throw new Error('the invoice is not there to print');
    const returns = await getInvoiceReturnsDetailed(ids.invoice);
    const html = renderToStaticMarkup(createElement(InvoicePrintView, { invoice, business: null, returns }));
    const totals = html.slice(html.indexOf('data-print-totals'));
    const printed = new Map([...totals.matchAll(/<dt[^>]*>([^<]*):<\/dt><dd[^>]*>([^<]*)<\/dd>/g)].map((m) => [m[1], m[2]]));
    expect({
      itemDiscounts: printed.get(t('invoicePrint.itemDiscounts')),
      discount: printed.get(t('invoicePrint.discount')),
      tax: printed.get(t('invoicePrint.tax')),
      gross: printed.get(t('invoicePrint.grossTotal')),
      returns: printed.get(t('invoicePrint.returnsLabel')),
      net: printed.get(t('invoicePrint.netTotal')),
    }).toEqual({
      itemDiscounts: `-${formatMoneyPlain(itemDiscounts)}`,
      discount: `-${formatMoneyPlain(invoiceDiscount)}`,
      tax: formatMoneyPlain(tax),
      gross: formatMoneyPlain(gross),
      returns: `-${formatMoneyPlain(returned)}`,
      net: formatMoneyPlain(gross - returned),
    });
    // Each returned line reads Qty × Net rate + Tax = Amount: the rate before tax, the tax beside it.
    const returnsTable = html.slice(html.indexOf('data-returns-summary'));
    const returnRows = [...returnsTable.slice(returnsTable.indexOf('<tbody')).matchAll(/<tr[^>]*>([\s\S]*?)<\/tr>/g)].map((row) =>
      [...(row[1] ?? '').matchAll(/<td[^>]*>([\s\S]*?)<\/td>/g)].map((cell) => textOf(cell[1] ?? '')),
    );
    expect(returnRows).toHaveLength(1);
    const [, , qtyCell, rateCell, taxCell, amountCell] = returnRows[0] ?? [];
    expect([Number(qtyCell), cents(rateCell), cents(taxCell), cents(amountCell)]).toEqual([2, 13_500, 5_100, -32_100]);
  });

  it('the printed sales summary: its cards, tenders, days and products give the sales the tables hold', async () => {
    const ofDocs = (c: (typeof CHANNEL)[keyof typeof CHANNEL]) =>
      sum(`SELECT COALESCE(SUM(total_cents), 0) FROM ${c.docs} WHERE id IN ${c.sales}`).then(async (sold) =>
        sold - (await sum(`SELECT COALESCE(SUM(total_cents), 0) FROM ${c.items} WHERE deleted_at IS NULL AND ${c.doc} IN ${c.returns}`)),
      );
    const tender = async (method: string) =>
      (await sum(`SELECT COALESCE(SUM(amount_cents), 0) FROM payments WHERE deleted_at IS NULL AND method = ? AND order_id IN ${LIVE_SALES}`, [method])) -
      (await sum(`SELECT COALESCE(SUM(amount_cents), 0) FROM payments WHERE deleted_at IS NULL AND method = ? AND order_id IN ${LIVE_RETURNS}`, [method]));
    const [posSales, invoiceSales] = [await ofDocs(CHANNEL.pos), await ofDocs(CHANNEL.invoices)];
    const tenders = { cash: await tender('cash'), card: await tender('card'), ewallet: await tender('e-wallet') };
    const [orders, invoices] = [await sum(`SELECT COUNT(*) FROM orders WHERE id IN ${LIVE_SALES}`), await sum(`SELECT COUNT(*) FROM sales_invoices WHERE id IN ${LIVE_INVOICES}`)];
    // 450 + 1,020 − 510 at the counter, 1,500 − 321 on invoices; 450 + 600 − 510 in cash, 420 by card.
    expect([posSales, invoiceSales, tenders, orders, invoices]).toEqual([96_000, 570_100, { cash: 54_000, card: 42_000, ewallet: 0 }, 2, 2]);
    const total = posSales + invoiceSales;

    const summary = await getSalesSummary({ dateRange: SEPTEMBER }, NOW);
    const html = printed(createElement(SalesSummaryCards, { data: summary, ch: both }), createElement(SalesSummaryContent, { s: summary, ch: both }));
    const k = (name: string) => t(`reports.salesSummary.${name}`);
    expect([printedCard(html, 'total').value, printedCard(html, 'b2c').value, printedCard(html, 'b2b').value]).toEqual([total, posSales, invoiceSales].map((c) => formatMoney(c)));
    const discount = printedCard(html, 'discount');
    expect(discount.value).toBe(formatMoney(await discountsOfTables()));
    expect(discount.sub).toContain(`${k('taxCollected')} ${formatMoney(await taxOfTables())}`);
    const printedTender = (name: string) => cents(new RegExp(`data-tender="${name}">([^<]*)<`).exec(html)?.[1]);
    expect({ cash: printedTender('cash'), card: printedTender('card'), ewallet: printedTender('ewallet') }).toEqual(tenders);

    // Every day and every product of the month is on the paper, so their columns add up to the month.
    const days = printedRows(html, 'sales-summary-daily');
    const dayHeads = printedHeads(html, 'sales-summary-daily');
    const dayColumn = (label: string) => column(days, dayHeads.indexOf(label));
    expect([dayColumn(k('orders')) / 100, dayColumn(k('invoices')) / 100, dayColumn(k('posSales')), dayColumn(k('invoiceSales')), dayColumn(k('total'))]).toEqual([
      orders,
      invoices,
      posSales,
      invoiceSales,
      total,
    ]);
    // Each day is written as every other screen writes a day, never as the stored "YYYY-MM-DD".
    expect(days.map((row) => row[0])).toEqual(summary.daily_breakdown.map((d) => `${d.date.slice(8, 10)}/${d.date.slice(5, 7)}/${d.date.slice(0, 4)}`));
    const products = printedRows(html, 'sales-summary-top');
    const productHeads = printedHeads(html, 'sales-summary-top');
    const productColumn = (label: string) => column(products, productHeads.indexOf(label));
    expect(products).toHaveLength(4);
    expect([productColumn(k('colOrderTotal')), productColumn(k('colInvoiceTotal')), productColumn(k('total'))]).toEqual([posSales, invoiceSales, total]);
  });

  it('the printed profit and loss: its cards, channels and products give the revenue and cost the tables hold, tax apart', async () => {
    const revenue = { pos: await revenueOfTables('pos'), invoices: await revenueOfTables('invoices') };
    const cogs = { pos: await cogsOfTables('pos'), invoices: await cogsOfTables('invoices') };
    const tax = await taxOfTables();
    const profit = await getProfitLoss({ dateRange: SEPTEMBER }, NOW);
    const html = printed(
      createElement(ProfitLossCards, { data: profit, margin: 0 }),
      createElement(ProfitLossContent, { d: profit, ch: both, showExchanges: false, margin: 0 }),
    );
    const k = (name: string) => t(`reports.profitLoss.${name}`);
    const block = (id: string) => {
      const start = html.indexOf(`data-channel="${id}"`);
      const part = html.slice(start, html.indexOf('</dl>', start));
      return new Map([...part.matchAll(/<dt[^>]*>([^<]*)<\/dt><dd[^>]*>([^<]*)<\/dd>/g)].map((m) => [m[1], cents(m[2])]));
    };
    for (const id of ['pos', 'invoices'] as const) {
      const printedBlock = block(id);
      expect([printedBlock.get(k('revenue')), printedBlock.get(k('cogs')), printedBlock.get(k('grossProfit'))]).toEqual([revenue[id], cogs[id], revenue[id] - cogs[id]]);
    }
    const totalRevenue = revenue.pos + revenue.invoices;
    const totalCogs = cogs.pos + cogs.invoices;
    const revenueCard = printedCard(html, 'revenue');
    expect(revenueCard.value).toBe(formatMoney(totalRevenue));
    // The figure leaves the tax out, and its line says so.
    expect(revenueCard.sub).toBe(k('revenueExclTax').replace('{tax}', formatMoney(tax)));
    expect([printedCard(html, 'cogs').value, printedCard(html, 'profit').value]).toEqual([formatMoney(totalCogs), formatMoney(totalRevenue - totalCogs)]);

    const products = printedRows(html, 'profit-top');
    const heads = printedHeads(html, 'profit-top');
    expect(products).toHaveLength(4);
    expect([column(products, heads.indexOf(k('colRevenue'))), column(products, heads.indexOf(k('colCogs'))), column(products, heads.indexOf(k('colProfit')))]).toEqual([
      totalRevenue,
      totalCogs,
      totalRevenue - totalCogs,
    ]);
  });
});

describe('one figure per fact: invoices with extra tax and their returns', () => {
  const JULY = { from: '2024-07-01', to: '2024-07-31' };
  const JULY_INVOICES = `(SELECT id FROM sales_invoices WHERE deleted_at IS NULL AND type = 'invoice' AND status <> 'cancelled'
                          AND created_at >= '2024-06-30 19:00:00' AND created_at < '2024-07-31 19:00:00')`;
  const JULY_NOTES = `(SELECT id FROM sales_invoices WHERE deleted_at IS NULL AND type = 'credit_note' AND status <> 'cancelled' AND ref_invoice_id IN ${JULY_INVOICES})`;
  const docs = { whole: '', part: '' };

  beforeAll(async () => {
    // 4 soaps at 100 with 17% tax and 5% advance tax on top, all brought back; 2 oils at 200 with 5% advance tax, one brought back.
    // Each credit note carries its share of the advance tax in its header, as a return writes it.
    const extraOf = (subtotal: number, tax: number, extra: number) => ({ subtotal_cents: subtotal, tax_cents: tax, extra_tax_cents: extra, extra_tax_rate_bps: 500, extra_tax_label: 'Advance Tax' });
    docs.whole = await writeInvoice({
      customerId: ids.ali,
      createdAt: '2024-07-10 06:00:00',
      totalCents: 49_140,
      extra: extraOf(40_000, 6_800, 2_340),
      lines: [{ variantId: ids.soap, qty: 40_000, priceCents: 10_000, taxCents: 6_800, totalCents: 46_800, costCents: 6_000 }],
    });
    await writeInvoice({
      customerId: ids.ali,
      type: 'credit_note',
      refInvoiceId: docs.whole,
      createdAt: '2024-07-20 06:00:00',
      totalCents: 49_140,
      extra: extraOf(40_000, 6_800, 2_340),
      lines: [{ variantId: ids.soap, qty: 40_000, priceCents: 10_000, taxCents: 6_800, totalCents: 46_800, costCents: 6_000 }],
    });
    docs.part = await writeInvoice({
      customerId: ids.bilal,
      createdAt: '2024-07-11 06:00:00',
      totalCents: 42_000,
      extra: extraOf(40_000, 0, 2_000),
      lines: [{ variantId: ids.oil, qty: 20_000, priceCents: 20_000, totalCents: 40_000, costCents: 12_000 }],
    });
    await writeInvoice({
      customerId: ids.bilal,
      type: 'credit_note',
      refInvoiceId: docs.part,
      createdAt: '2024-07-21 06:00:00',
      totalCents: 21_000,
      extra: extraOf(20_000, 0, 1_000),
      lines: [{ variantId: ids.oil, qty: 10_000, priceCents: 20_000, totalCents: 20_000, costCents: 12_000 }],
    });
  }, 60_000);

  it('a wholly returned invoice nets to nothing and a part return leaves the rest, on every report and file', async () => {
    const billed = await sum(`SELECT COALESCE(SUM(total_cents), 0) FROM sales_invoices WHERE id IN ${JULY_INVOICES}`);
    const credited = await sum(`SELECT COALESCE(SUM(total_cents), 0) FROM sales_invoices WHERE id IN ${JULY_NOTES}`);
    const kept = billed - credited;
    // 491.40 + 420 billed, 491.40 + 210 credited: half the oils and half their advance tax stay sold.
    expect([billed, credited, kept]).toEqual([91_140, 70_140, 21_000]);

    // The sales summary, its days, its card and its CSV.
    const summary = await getSalesSummary({ dateRange: JULY }, NOW);
    expect([summary.invoice_revenue_cents, summary.total_revenue_cents, summary.tax_cents]).toEqual([kept, kept, 0]);
    expect(summary.daily_breakdown.map((d) => [d.date, d.invoice_revenue_cents])).toEqual([
      ['2024-07-11', 21_000],
      ['2024-07-10', 0],
    ]);
    const html = printed(createElement(SalesSummaryCards, { data: summary, ch: both }), createElement(SalesSummaryContent, { s: summary, ch: both }));
    expect(printedCard(html, 'b2b').value).toBe(formatMoney(kept));
    const csv = salesSummaryCsv(summary, both, t)?.rows ?? [];
    const invoiceColumn = (csv[0] ?? []).indexOf(t('reports.salesSummary.invoiceSales'));
    expect(csv.slice(1, 1 + summary.daily_breakdown.length).reduce((s, r) => s + Math.round(Number(r[invoiceColumn]) * 100), 0)).toBe(kept);

    // The invoices' register, invoice by invoice.
    const register = await getSalesInvoicesReport({ dateRange: JULY }, NOW);
    expect(register.total_invoiced_cents).toBe(kept);
    expect(new Map(register.invoices.map((r) => [r.id, r.net_total_cents]))).toEqual(new Map([[docs.whole, 0], [docs.part, 21_000]]));

    // Profit and loss: revenue without tax, from the lines that stayed sold.
    const profit = await getProfitLoss({ dateRange: JULY }, NOW);
    expect([profit.invoices.revenue_cents, profit.invoices.tax_cents, profit.invoices.cogs_cents]).toEqual([20_000, 0, 12_000]);

    // The distributor files: INV.txt lists what the invoices sold; the net sales keep nothing of the soaps, one oil.
    const data = await getSpecialReportData(JULY, 'brand-1', null, null, NOW);
    expect(invRecords(data.salesLines).map((r) => [r.product_name, r.qty_units, r.total_cents])).toEqual([
      ['Soap', 40_000, 46_800],
      ['Oil', 20_000, 40_000],
    ]);
    expect(invRecords([...data.salesLines, ...data.netSalesAdjustments]).map((r) => [r.product_name, r.qty_units, r.total_cents])).toEqual([
      ['Soap', 0, 0],
      ['Oil', 10_000, 20_000],
    ]);
  });
  it('an exchange: profit and loss counts the goods given as sales before tax, the revenue card the bills only, and each card says what it holds', async () => {
    const OCTOBER = { from: '2024-10-01', to: '2024-10-04' };
    // A counter sale of 200.00 with 34.00 tax, and 300.00 of goods given to the supplier in a completed exchange.
    await writeOrder({
      createdAt: '2024-10-02 06:00:00',
      lines: [{ variantId: ids.oil, qty: 10_000, priceCents: 20_000, taxCents: 3_400, totalCents: 23_400, costCents: 15_000 }],
      payments: [{ method: 'cash', amountCents: 23_400 }],
    });
    await writeExchange({ partyType: 'supplier', supplierId: ids.supplier, createdAt: '2024-10-03 06:00:00', items: [{ direction: 'out', variantId: ids.soap, totalCents: 30_000, costCents: 18_000 }] });
    const summary = await getSalesSummary({ dateRange: OCTOBER }, NOW);
    const profit = await getProfitLoss({ dateRange: OCTOBER }, NOW);
    expect([profit.pos.revenue_cents, profit.exchanges.revenue_cents, profit.totals.revenue_cents]).toEqual([20_000, 30_000, 50_000]);
    expect(profit.totals.cogs_cents).toBe(15_000 + 18_000);
    const inputs = { S: summary, P: null, R: null, I: null, L: profit, T: null, userId: null, range: OCTOBER, caps: { pos: true, sales_invoices: true }, t };
    const revenueCard = STAT_SPECS.revenue_total?.(inputs);
    expect(revenueCard?.value).toBe(23_400);
    expect(revenueCard?.subline).toContain(t('dashboard.taxIncluded'));
    expect(STAT_SPECS.gross_profit?.(inputs)?.subline).toContain(`${t('dashboard.salesBeforeTax')} ${formatMoney(50_000)}`);
  });
});

describe('one period against the hand ledger: a sale, an invoice, a credit note, a counter return and an exchange', () => {
  const AUGUST = { from: '2024-08-01', to: '2024-08-31' };
  const item = { soap: '', masala: '', oil: '' };
  const staff = 'u-hand';
  let customer = '';

  beforeAll(async () => {
    await writeRow('users', { id: staff, business_id: TEST_BUSINESS_ID, device_id: TEST_DEVICE_ID, name: 'hamid', pin_hash: '', created_at: '2024-01-01 00:00:00' });
    item.soap = (await writeItem({ name: 'hand soap', trackQuantity: false })).variantId;
    item.masala = (await writeItem({ name: 'masala', trackQuantity: false })).variantId;
    item.oil = (await writeItem({ name: 'cooking oil', trackQuantity: false })).variantId;
    customer = await writeCustomer('danish');
    // The counter: 2 soaps at 100.00 (cost 60.00), 165.00 in cash and 35.00 left on account; 1 soap back the next day, 100.00 paid back.
    const sale = await writeOrder({
      createdAt: '2024-08-05 06:00:00',
      userId: staff,
      customerId: customer,
      lines: [{ variantId: item.soap, qty: 20_000, priceCents: 10_000, totalCents: 20_000, costCents: 6_000 }],
      payments: [{ method: 'cash', amountCents: 16_500 }],
    });
    await writeOrder({
      type: 'return',
      refOrderId: sale,
      createdAt: '2024-08-06 06:00:00',
      userId: staff,
      customerId: customer,
      lines: [{ variantId: item.soap, qty: 10_000, priceCents: 10_000, totalCents: 10_000, costCents: 6_000 }],
      payments: [{ method: 'cash', amountCents: 10_000 }],
    });
    // The invoice: 3 masala at 120.00 (cost 100.00); 1 back on a credit note.
    const invoice = await writeInvoice({
      customerId: customer,
      createdAt: '2024-08-07 06:00:00',
      userId: staff,
      lines: [{ variantId: item.masala, qty: 30_000, priceCents: 12_000, totalCents: 36_000, costCents: 10_000 }],
    });
    await writeInvoice({
      customerId: customer,
      type: 'credit_note',
      refInvoiceId: invoice,
      createdAt: '2024-08-08 06:00:00',
      lines: [{ variantId: item.masala, qty: 10_000, priceCents: 12_000, totalCents: 12_000 }],
    });
    // The exchange: 2 oils given at 540.00 (cost 480.00), 2 masala taken back at 120.00, which come back into stock at that value.
    await writeExchange({
      partyType: 'customer',
      customerId: customer,
      createdAt: '2024-08-09 06:00:00',
      giveTotalCents: 108_000,
      getTotalCents: 24_000,
      items: [
        { direction: 'out', variantId: item.oil, qty: 20_000, priceCents: 54_000, totalCents: 108_000, costCents: 48_000 },
        { direction: 'in', variantId: item.masala, qty: 20_000, priceCents: 12_000, totalCents: 24_000, costCents: 12_000 },
      ],
    });
  }, 60_000);

  it('every report and card gives the figures of the hand ledger, and each that leaves the exchange out says so', async () => {
    // The hand ledger of August, in cents: sales without exchanges, the exchange given less taken back.
    const hand = {
      counter: 10_000, // 200.00 sold, 100.00 back
      invoices: 24_000, // 360.00 invoiced, 120.00 credited
      exchange: 108_000 - 24_000,
      counterCost: 6_000,
      invoiceCost: 20_000,
      exchangeCost: 96_000 - 24_000,
      cash: 16_500 - 10_000,
      credit: 3_500,
      soapQty: 1,
      masalaQty: 2,
    };
    const withoutExchanges = hand.counter + hand.invoices;
    const costWithoutExchanges = hand.counterCost + hand.invoiceCost;
    const everything = withoutExchanges + hand.exchange;
    const costOfEverything = costWithoutExchanges + hand.exchangeCost;

    const summary = await getSalesSummary({ dateRange: AUGUST }, NOW);
    const profit = await getProfitLoss({ dateRange: AUGUST }, NOW);
    const products = await getProductPerformance({ dateRange: AUGUST }, NOW);
    const people = await getStaffPerformance({ dateRange: AUGUST }, NOW);
    const bought = await getCustomerPurchases({ dateRange: AUGUST }, NOW);
    const byVariant = (rows: readonly { variant_id: string; qty: number; revenue_cents: number }[]) => rows.map((r) => [r.variant_id, r.qty, r.revenue_cents]).sort();
    const handRows = [
      [item.soap, hand.soapQty, hand.counter],
      [item.masala, hand.masalaQty, hand.invoices],
    ].sort();
    const member = people.staff.find((s) => s.user_id === staff);
    const danish = bought.customers.find((c) => c.customer_id === customer);

    expect({
      summary: [summary.pos_revenue_cents, summary.invoice_revenue_cents, summary.total_revenue_cents, summary.cash_cents, summary.card_cents, summary.ewallet_cents, summary.credit_cents],
      profit: [profit.pos.revenue_cents, profit.pos.cogs_cents, profit.invoices.revenue_cents, profit.invoices.cogs_cents, profit.exchanges.revenue_cents, profit.exchanges.cogs_cents],
      profitTotals: [profit.totals.revenue_cents, profit.totals.cogs_cents, profit.totals.gross_profit_cents],
      products: [products.total_revenue_cents, byVariant(products.products)],
      staff: [member?.revenue_cents, member?.gross_profit_cents],
      customer: [danish?.total_revenue_cents, byVariant(danish?.variants ?? [])],
    }).toEqual({
      summary: [hand.counter, hand.invoices, withoutExchanges, hand.cash, 0, 0, hand.credit],
      profit: [hand.counter, hand.counterCost, hand.invoices, hand.invoiceCost, hand.exchange, hand.exchangeCost],
      profitTotals: [everything, costOfEverything, everything - costOfEverything],
      products: [withoutExchanges, handRows],
      staff: [withoutExchanges, withoutExchanges - costWithoutExchanges],
      customer: [withoutExchanges, handRows],
    });

    // The dashboard: Revenue as the sales summary, saying it leaves exchanges out; Gross profit as profit and loss.
    const inputs = { S: summary, P: null, R: null, I: null, L: profit, T: null, userId: null, range: AUGUST, caps: { pos: true, sales_invoices: true, exchanges: true }, t };
    const revenueCard = STAT_SPECS.revenue_total?.(inputs);
    const profitCard = STAT_SPECS.gross_profit?.(inputs);
    expect([revenueCard?.value, profitCard?.value]).toEqual([withoutExchanges, everything - costOfEverything]);
    expect(revenueCard?.subline).toContain(t('reports.exchangesNotIncluded'));
    expect(STAT_SPECS.revenue_total?.({ ...inputs, caps: { pos: true, sales_invoices: true, exchanges: false } })?.subline).not.toContain(t('reports.exchangesNotIncluded'));
    // My sales counts as staff performance does, and says so too.
    const mine = { ...inputs, T: people, userId: staff };
    expect(STAT_SPECS.my_performance?.(mine)?.value).toBe(withoutExchanges);
    expect(STAT_SPECS.my_performance?.(mine)?.subline).toContain(t('reports.exchangesNotIncluded'));
    expect(STAT_SPECS.my_performance?.({ ...mine, caps: { pos: true, sales_invoices: true, exchanges: false } })?.subline).not.toContain(t('reports.exchangesNotIncluded'));

    // The printed sales summary: its payment breakdown adds up to the counter sales, the credit part among them, and it says exchanges are left out.
    setActiveCapabilities(null, { exchanges: true });
    try {
      const html = printed(createElement(SalesSummaryCards, { data: summary, ch: both }), createElement(SalesSummaryContent, { s: summary, ch: both }));
      const tender = (name: string) => cents(new RegExp(`data-tender="${name}">([^<]*)<`).exec(html)?.[1]);
      expect(['cash', 'card', 'ewallet', 'credit'].map(tender)).toEqual([hand.cash, 0, 0, hand.credit]);
      expect(html).toContain(`data-note="exchanges-not-included">${t('reports.exchangesNotIncluded')}<`);
    } finally {
      resetActiveCapabilities();
    }
  });
});
