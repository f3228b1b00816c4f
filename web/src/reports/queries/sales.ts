/**
 * The sales family: the sales summary over counter sales and wholesale
 * invoices (also the dashboard's sales cards) and the wholesale invoice
 * summary. Read-only; every figure per day, per variant and per tender is
 * summed in SQL with GROUP BY over the range's documents joined in, and only
 * the returns (which need the free-line rule and the day of the sale they
 * reverse) are netted here. Drafts count as sales: any invoice status but
 * "cancelled". Money is integer cents; quantities stay scaled by 10,000
 * until the result is built.
 */
import { sql, type SQL } from 'drizzle-orm';
import { currentBusinessId, num, rowsOf, str, textOrNull } from '../../catalogue/context';
import { blankToNull } from './documents';
import { fixedQtyInBaseUnits, fromFixedQty, roundHalfUp, sqlBaseQty } from '../../catalogue/quantity';
import { db } from '../../data/database';
import { getCurrentDateTime, type Clock } from '../../lib/dates';
import { applyTextDisplayFormat } from '../../settings/store';
import {
  emptyPromoTotals,
  getInvoiceReturnExtraTax,
  getInvoiceReturnLines,
  getPosReturnLines,
  getRefundedTenders,
  freeLineSql,
  loadFreeShares,
  returnedFreeQty,
  tendersOf,
  type InvoiceReturnLine,
  type PosReturnLine,
  type PromoTotals,
  type Tenders,
} from '../lines';
import { inList, localDaySql, localRangeCondition, normalizeReportRange, selectInChunks, type ReportArgs, type ReportDateRange } from '../query';
import { counterSaleIds, counterSaleWhere, invoiceSaleIds, invoiceSaleWhere } from './documents';
import { documentShares, saleDocs, saleLines } from './profit';

// ---- sales summary

export interface SalesDay {
  date: string;
  orders: number;
  invoices: number;
  pos_revenue_cents: number;
  invoice_revenue_cents: number;
  revenue_cents: number;
  discount_cents: number;
  tax_cents: number;
}

export interface TopProduct {
  variant_id: string;
  product_name: string;
  variant_sku: string | null;
  pos_qty: number;
  pos_revenue_cents: number;
  invoice_qty: number;
  invoice_revenue_cents: number;
  qty_sold: number;
  revenue_cents: number;
  free_qty: number;
}

export interface SalesSummary {
  range: ReportDateRange;
  total_orders: number;
  total_invoices: number;
  pos_revenue_cents: number;
  invoice_revenue_cents: number;
  total_revenue_cents: number;
  subtotal_cents: number;
  discount_cents: number;
  tax_cents: number;
  cash_cents: number;
  card_cents: number;
  ewallet_cents: number;
  /** What the counter sales left on the customers' accounts: their sales less what the tenders took, net of returns. */
  credit_cents: number;
  promo: PromoTotals;
  avg_order_cents: number;
  daily_breakdown: SalesDay[];
  top_products: TopProduct[];
  generated_at: string;
}

/** The most variants the summary lists. */
export const TOP_PRODUCTS = 10;

type Channel = 'pos' | 'invoice';

interface DayRow {
  day: unknown;
  docs: unknown;
  total: unknown;
  subtotal: unknown;
  discount: unknown;
  tax: unknown;
  promo: unknown;
}

/**
 * Documents of one channel summed per local day. Discounts are the lines'
 * own plus the document's, and tax is the lines' tax, as profit and loss
 * counts them, so the two reports give one figure for each.
 */
function daySums(table: 'orders' | 'sales_invoices', where: SQL): Promise<DayRow[]> {
  const lines = table === 'orders' ? sql.raw('order_items i WHERE i.order_id = d.id') : sql.raw('sales_invoice_items i WHERE i.invoice_id = d.id');
  const lineSum = (column: string) => sql`(SELECT COALESCE(SUM(i.${sql.raw(column)}), 0) FROM ${lines} AND i.deleted_at IS NULL)`;
  return rowsOf<DayRow>(
    db,
    sql`SELECT ${localDaySql(sql.raw('d.created_at'))} AS day, COUNT(*), COALESCE(SUM(d.total_cents), 0), COALESCE(SUM(d.subtotal_cents), 0),
          COALESCE(SUM(COALESCE(d.discount_cents, 0) + ${lineSum('discount_cents')}), 0), COALESCE(SUM(${lineSum('tax_cents')}), 0),
          COALESCE(SUM(d.promo_discount_cents), 0)
        FROM ${sql.raw(table)} d WHERE ${where} GROUP BY day`,
    ['day', 'docs', 'total', 'subtotal', 'discount', 'tax', 'promo'],
  );
}

/** The SQL test of a free line (a promotion's line at price 0), on an aliased line table. */
interface VariantRow {
  variant_id: unknown;
  product_name: unknown;
  variant_sku: unknown;
  qty: unknown;
  revenue: unknown;
  free_qty: unknown;
  free_lines: unknown;
  scheme: unknown;
}

/** Lines of one channel's documents summed per variant: base quantity, revenue, free quantity and lines, scheme discounts. */
function variantSums(itemTable: 'order_items' | 'sales_invoice_items', docTable: 'orders' | 'sales_invoices', docColumn: string, where: SQL): Promise<VariantRow[]> {
  const free = freeLineSql('i');
  const base = sqlBaseQty(sql.raw('i.qty'), sql.raw('i.unit_factor'));
  return rowsOf<VariantRow>(
    db,
    sql`SELECT i.variant_id, p.name, v.sku, COALESCE(SUM(${base}), 0), COALESCE(SUM(i.total_cents), 0),
          COALESCE(SUM(CASE WHEN ${free} THEN ${base} ELSE 0 END), 0), COALESCE(SUM(CASE WHEN ${free} THEN 1 ELSE 0 END), 0),
          COALESCE(SUM(CASE WHEN ${free} THEN 0 ELSE MAX(0, COALESCE(i.promo_discount_cents, 0)) END), 0)
        FROM ${sql.raw(docTable)} d JOIN ${sql.raw(itemTable)} i ON i.${sql.raw(docColumn)} = d.id
        JOIN variants v ON v.id = i.variant_id JOIN products p ON p.id = v.product_id
        WHERE ${where} AND i.deleted_at IS NULL GROUP BY i.variant_id`,
    ['variant_id', 'product_name', 'variant_sku', 'qty', 'revenue', 'free_qty', 'free_lines', 'scheme'],
  );
}

/** The tender split of the range's counter sales: their payments summed by method. */
async function saleTenders(businessId: string, range: ReportDateRange): Promise<Tenders> {
  const rows = await rowsOf<{ method: unknown; amount: unknown }>(
    db,
    sql`SELECT pay.method, COALESCE(SUM(pay.amount_cents), 0) FROM orders d JOIN payments pay ON pay.order_id = d.id
        WHERE ${counterSaleWhere('d', businessId, range)} AND pay.deleted_at IS NULL GROUP BY pay.method`,
    ['method', 'amount'],
  );
  return tendersOf(rows);
}

/** A variant's figures while they are summed: quantities still scaled by 10,000. */
type VariantFigures = Omit<TopProduct, 'qty_sold' | 'revenue_cents'>;

/** The sales of a range net of returns, by channel, day, tender and variant. */
export async function getSalesSummary(args: Partial<ReportArgs> = {}, now?: Clock): Promise<SalesSummary> {
  const { dateRange: range } = normalizeReportRange(args, now);
  const businessId = await currentBusinessId();
  const saleWhere = counterSaleWhere('d', businessId, range);
  const invoiceWhere = invoiceSaleWhere('d', businessId, range);

  // Only documents with a discount of their own need their lines one by one.
  const discounted = (where: SQL) => sql`${where} AND COALESCE(d.discount_cents, 0) > 0`;
  const [posDays, invoiceDays, posVariants, invoiceVariants, tenders, refunds, posReturns, invoiceReturns, returnedExtraTax, posShares, invoiceShares] = await Promise.all([
    daySums('orders', saleWhere),
    daySums('sales_invoices', invoiceWhere),
    variantSums('order_items', 'orders', 'order_id', saleWhere),
    variantSums('sales_invoice_items', 'sales_invoices', 'invoice_id', invoiceWhere),
    saleTenders(businessId, range),
    getRefundedTenders(counterSaleIds(businessId, range), range),
    getPosReturnLines(counterSaleIds(businessId, range), range),
    getInvoiceReturnLines(invoiceSaleIds(businessId, range)),
    getInvoiceReturnExtraTax(invoiceSaleIds(businessId, range)),
    Promise.all([saleDocs('orders', discounted(saleWhere)), saleLines('orders', discounted(saleWhere))]).then(([docs, lines]) => documentShares(docs, lines)),
    Promise.all([saleDocs('sales_invoices', discounted(invoiceWhere)), saleLines('sales_invoices', discounted(invoiceWhere))]).then(([docs, lines]) => documentShares(docs, lines)),
  ]);
  const freeShares = await loadFreeShares(
    [...new Set(posReturns.flatMap((l) => (l.original_order_id ? [l.original_order_id] : [])))],
    [...new Set(invoiceReturns.map((l) => l.original_invoice_id))],
  );

  const out: SalesSummary = {
    range,
    total_orders: 0,
    total_invoices: 0,
    pos_revenue_cents: 0,
    invoice_revenue_cents: 0,
    total_revenue_cents: 0,
    subtotal_cents: 0,
    discount_cents: 0,
    tax_cents: 0,
    cash_cents: tenders.cash - refunds.cash,
    card_cents: tenders.card - refunds.card,
    ewallet_cents: tenders.ewallet - refunds.ewallet,
    credit_cents: 0,
    promo: emptyPromoTotals(),
    avg_order_cents: 0,
    daily_breakdown: [],
    top_products: [],
    generated_at: getCurrentDateTime(now),
  };

  const days = new Map<string, SalesDay>();
  const dayOf = (date: string): SalesDay => {
    let entry = days.get(date);
    if (!entry) {
      entry = { date, orders: 0, invoices: 0, pos_revenue_cents: 0, invoice_revenue_cents: 0, revenue_cents: 0, discount_cents: 0, tax_cents: 0 };
      days.set(date, entry);
    }
    return entry;
  };
  const addDays = (rows: DayRow[], channel: Channel) => {
    for (const r of rows) {
      const day = dayOf(str(r.day));
      const total = num(r.total);
      if (channel === 'pos') {
        out.total_orders += num(r.docs);
        out.pos_revenue_cents += total;
        day.orders += num(r.docs);
        day.pos_revenue_cents += total;
      } else {
        out.total_invoices += num(r.docs);
        out.invoice_revenue_cents += total;
        day.invoices += num(r.docs);
        day.invoice_revenue_cents += total;
      }
      out.subtotal_cents += num(r.subtotal);
      out.discount_cents += num(r.discount);
      out.tax_cents += num(r.tax);
      out.promo.scheme_discount_cents += num(r.promo);
      day.discount_cents += num(r.discount);
      day.tax_cents += num(r.tax);
    }
  };
  addDays(posDays, 'pos');
  addDays(invoiceDays, 'invoice');

  const variants = new Map<string, VariantFigures>();
  const variantOf = (id: string, name: string, sku: string | null): VariantFigures => {
    let entry = variants.get(id);
    if (!entry) {
      entry = { variant_id: id, product_name: name, variant_sku: sku, pos_qty: 0, pos_revenue_cents: 0, invoice_qty: 0, invoice_revenue_cents: 0, free_qty: 0 };
      variants.set(id, entry);
    }
    return entry;
  };
  const addVariants = (rows: VariantRow[], channel: Channel) => {
    for (const r of rows) {
      const v = variantOf(str(r.variant_id), str(r.product_name), textOrNull(r.variant_sku));
      if (channel === 'pos') {
        v.pos_qty += num(r.qty);
        v.pos_revenue_cents += num(r.revenue);
      } else {
        v.invoice_qty += num(r.qty);
        v.invoice_revenue_cents += num(r.revenue);
      }
      v.free_qty += num(r.free_qty);
      out.promo.free_qty_units += num(r.free_qty);
      out.promo.free_line_count += num(r.free_lines);
      out.promo.scheme_discount_cents += num(r.scheme);
    }
  };
  addVariants(posVariants, 'pos');
  addVariants(invoiceVariants, 'invoice');
  // A product's sales are what its lines were charged: the document's own discount comes off them as profit and loss spreads it.
  for (const { line, discountShare } of posShares) {
    const v = variants.get(line.variant_id);
    if (v) v.pos_revenue_cents -= discountShare;
  }
  for (const { line, discountShare } of invoiceShares) {
    const v = variants.get(line.variant_id);
    if (v) v.invoice_revenue_cents -= discountShare;
  }

  // Returns net the sale they reverse, on that sale's day; a counter return naming no sale, on its own day.
  const netReturn = (line: PosReturnLine | InvoiceReturnLine, channel: Channel, date: string, returnedDoc: string | null) => {
    const qty = fixedQtyInBaseUnits(line.qty, line.unit_factor);
    const day = dayOf(date);
    const v = variantOf(line.variant_id, line.product_name, line.variant_sku);
    if (channel === 'pos') {
      out.pos_revenue_cents -= line.total_cents;
      day.pos_revenue_cents -= line.total_cents;
      v.pos_qty -= qty;
      v.pos_revenue_cents -= line.total_cents;
    } else {
      out.invoice_revenue_cents -= line.total_cents;
      day.invoice_revenue_cents -= line.total_cents;
      v.invoice_qty -= qty;
      v.invoice_revenue_cents -= line.total_cents;
    }
    out.discount_cents -= line.discount_cents;
    out.tax_cents -= line.tax_cents;
    day.discount_cents -= line.discount_cents;
    day.tax_cents -= line.tax_cents;
    const free = returnedFreeQty(freeShares, returnedDoc, line);
    if (free > 0) {
      v.free_qty -= free;
      out.promo.free_qty_units -= free;
      out.promo.free_line_count -= 1;
    }
  };
  for (const line of invoiceReturns) netReturn(line, 'invoice', line.original_day, line.original_invoice_id);
  // An invoice's sales are its total, extra tax included, so the extra tax its credit notes gave back comes off too.
  for (const note of returnedExtraTax) {
    out.invoice_revenue_cents -= note.extra_tax_cents;
    dayOf(note.original_day).invoice_revenue_cents -= note.extra_tax_cents;
  }
  for (const line of posReturns) {
    netReturn(line, 'pos', line.original_order_id && line.original_day ? line.original_day : line.return_day, line.original_order_id);
  }

  out.total_revenue_cents = out.pos_revenue_cents + out.invoice_revenue_cents;
  out.credit_cents = out.pos_revenue_cents - out.cash_cents - out.card_cents - out.ewallet_cents;
  out.avg_order_cents = out.total_orders > 0 ? roundHalfUp(out.pos_revenue_cents / out.total_orders) : 0;
  out.daily_breakdown = [...days.values()]
    .map((d) => ({ ...d, revenue_cents: d.pos_revenue_cents + d.invoice_revenue_cents }))
    .sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
  out.top_products = [...variants.values()]
    .map((v) => ({
      variant_id: v.variant_id,
      product_name: applyTextDisplayFormat(v.product_name),
      variant_sku: v.variant_sku,
      pos_qty: fromFixedQty(v.pos_qty),
      pos_revenue_cents: v.pos_revenue_cents,
      invoice_qty: fromFixedQty(v.invoice_qty),
      invoice_revenue_cents: v.invoice_revenue_cents,
      qty_sold: fromFixedQty(v.pos_qty + v.invoice_qty),
      revenue_cents: v.pos_revenue_cents + v.invoice_revenue_cents,
      free_qty: fromFixedQty(v.free_qty),
    }))
    .filter((v) => v.revenue_cents !== 0 || Math.abs(v.qty_sold) > 0.000001)
    .sort((a, b) => b.revenue_cents - a.revenue_cents)
    .slice(0, TOP_PRODUCTS);
  return out;
}

// ---- wholesale invoice summary

export interface InvoiceReturnRef {
  id: string;
  invoice_no: string;
  total_cents: number;
  created_at: string;
}

export interface InvoiceReportRow {
  id: string;
  invoice_no: string;
  customer_id: string;
  customer_name: string;
  status: string;
  created_at: string;
  due_date: string | null;
  total_cents: number;
  returns_total_cents: number;
  net_total_cents: number;
  paid_cents: number;
  outstanding_cents: number;
  discount_cents: number;
  promo_discount_cents: number;
  tax_cents: number;
  free_qty: number;
  returns: InvoiceReturnRef[];
}

export interface StatusTotals {
  count: number;
  total_cents: number;
  paid_cents: number;
}

export interface SalesInvoicesReport {
  range: ReportDateRange;
  total_invoices: number;
  cancelled_count: number;
  total_invoiced_cents: number;
  total_returned_cents: number;
  total_paid_cents: number;
  total_discount_cents: number;
  total_promo_discount_cents: number;
  total_tax_cents: number;
  total_free_qty: number;
  total_outstanding_cents: number;
  by_status: Record<string, StatusTotals>;
  invoices: InvoiceReportRow[];
  generated_at: string;
}

const INVOICE_COLUMNS = [
  'id',
  'invoice_no',
  'customer_id',
  'customer_name',
  'status',
  'created_at',
  'due_date',
  'total_cents',
  'paid_cents',
  'advance_cents',
  'discount_cents',
  'promo_discount_cents',
  'tax_cents',
] as const;

/**
 * The range's wholesale invoices with what was returned, paid and is still
 * owed. With status "cancelled" the cancelled ones (deleted rows included,
 * since cancelling deletes) with 0 paid and 0 owed; otherwise the live ones,
 * of that status when given. Total outstanding is max(0, invoiced − paid)
 * over the totals, so an overpaid invoice offsets another's debt.
 */
export async function getSalesInvoicesReport(args: Partial<ReportArgs> = {}, now?: Clock): Promise<SalesInvoicesReport> {
  const { dateRange: range, status, regionId, customerId } = normalizeReportRange(args, now);
  const businessId = await currentBusinessId();
  const parts: SQL[] = [
    sql`s.business_id = ${businessId}`,
    localRangeCondition(sql.raw('s.created_at'), range.from, range.to),
    sql`s.type = 'invoice'`,
  ];
  if (status === 'cancelled') parts.push(sql`s.status = 'cancelled'`);
  else {
    parts.push(sql`s.deleted_at IS NULL`);
    if (status) parts.push(sql`s.status = ${status}`);
  }
  if (regionId) parts.push(sql`c.region_id = ${regionId}`);
  if (customerId) parts.push(sql`s.customer_id = ${customerId}`);
  const rows = await rowsOf<Record<(typeof INVOICE_COLUMNS)[number], unknown>>(
    db,
    sql`SELECT s.id, s.invoice_no, s.customer_id, c.name, s.status, s.created_at, s.due_date, s.total_cents, s.paid_cents, s.advance_cents,
          s.discount_cents, s.promo_discount_cents, s.tax_cents
        FROM sales_invoices s JOIN customers c ON c.id = s.customer_id
        WHERE ${sql.join(parts, sql` AND `)} ORDER BY s.created_at DESC, s.id DESC`,
    INVOICE_COLUMNS,
  );
  const ids = rows.map((r) => str(r.id));
  const free = freeLineSql('i');
  const base = sqlBaseQty(sql.raw('i.qty'), sql.raw('i.unit_factor'));
  const [lineSums, notes] = await Promise.all([
    selectInChunks(ids, (piece) =>
      rowsOf<{ invoice_id: unknown; promo: unknown; free_qty: unknown }>(
        db,
        sql`SELECT i.invoice_id, COALESCE(SUM(i.promo_discount_cents), 0), COALESCE(SUM(CASE WHEN ${free} THEN ${base} ELSE 0 END), 0)
            FROM sales_invoice_items i WHERE i.deleted_at IS NULL AND i.invoice_id IN (${inList(piece)}) GROUP BY i.invoice_id`,
        ['invoice_id', 'promo', 'free_qty'],
      ),
    ),
    selectInChunks(ids, (piece) =>
      rowsOf<{ id: unknown; invoice_no: unknown; ref: unknown; total: unknown; created_at: unknown; tax: unknown }>(
        db,
        sql`SELECT id, invoice_no, ref_invoice_id, total_cents, created_at, tax_cents FROM sales_invoices
            WHERE business_id = ${businessId} AND type = 'credit_note' AND status <> 'cancelled' AND deleted_at IS NULL
              AND ref_invoice_id IN (${inList(piece)}) ORDER BY created_at ASC, id ASC`,
        ['id', 'invoice_no', 'ref', 'total', 'created_at', 'tax'],
      ),
    ),
  ]);
  const sums = new Map(lineSums.map((l) => [str(l.invoice_id), { promo: num(l.promo), free: num(l.free_qty) }]));
  const returnsOf = new Map<string, InvoiceReturnRef[]>();
  // The total billed is net of credit notes, so the tax in it is too: the same tax the sales summary shows.
  const returnedTax = new Map<string, number>();
  for (const n of notes) returnedTax.set(str(n.ref), (returnedTax.get(str(n.ref)) ?? 0) + num(n.tax));
  for (const n of notes.sort((a, b) => (str(a.created_at) < str(b.created_at) ? -1 : str(a.created_at) > str(b.created_at) ? 1 : 0))) {
    const list = returnsOf.get(str(n.ref)) ?? [];
    list.push({ id: str(n.id), invoice_no: str(n.invoice_no), total_cents: num(n.total), created_at: str(n.created_at) });
    returnsOf.set(str(n.ref), list);
  }

  const out: SalesInvoicesReport = {
    range,
    total_invoices: 0,
    cancelled_count: 0,
    total_invoiced_cents: 0,
    total_returned_cents: 0,
    total_paid_cents: 0,
    total_discount_cents: 0,
    total_promo_discount_cents: 0,
    total_tax_cents: 0,
    total_free_qty: 0,
    total_outstanding_cents: 0,
    by_status: {},
    invoices: [],
    generated_at: getCurrentDateTime(now),
  };
  let freeUnits = 0;
  for (const r of rows) {
    const id = str(r.id);
    const cancelled = str(r.status) === 'cancelled';
    const returns = returnsOf.get(id) ?? [];
    const returned = returns.reduce((s, n) => s + n.total_cents, 0);
    const total = num(r.total_cents);
    const net = total - returned;
    const paid = cancelled ? 0 : num(r.paid_cents) + num(r.advance_cents);
    const line = sums.get(id) ?? { promo: 0, free: 0 };
    const row: InvoiceReportRow = {
      id,
      invoice_no: str(r.invoice_no),
      customer_id: str(r.customer_id),
      customer_name: applyTextDisplayFormat(str(r.customer_name)),
      status: str(r.status),
      created_at: str(r.created_at),
      due_date: blankToNull(r.due_date),
      total_cents: total,
      returns_total_cents: returned,
      net_total_cents: net,
      paid_cents: paid,
      outstanding_cents: cancelled ? 0 : Math.max(0, net - paid),
      discount_cents: num(r.discount_cents),
      promo_discount_cents: num(r.promo_discount_cents) + line.promo,
      tax_cents: num(r.tax_cents),
      free_qty: fromFixedQty(line.free),
      returns,
    };
    out.invoices.push(row);
    const bucket = (out.by_status[row.status] ??= { count: 0, total_cents: 0, paid_cents: 0 });
    bucket.count += 1;
    bucket.total_cents += net;
    bucket.paid_cents += paid;
    if (cancelled) {
      out.cancelled_count += 1;
      continue;
    }
    out.total_invoices += 1;
    out.total_invoiced_cents += net;
    out.total_returned_cents += returned;
    out.total_paid_cents += paid;
    out.total_discount_cents += row.discount_cents;
    out.total_promo_discount_cents += row.promo_discount_cents;
    out.total_tax_cents += row.tax_cents - (returnedTax.get(id) ?? 0);
    freeUnits += line.free;
  }
  out.total_free_qty = fromFixedQty(freeUnits);
  out.total_outstanding_cents = Math.max(0, out.total_invoiced_cents - out.total_paid_cents);
  return out;
}
