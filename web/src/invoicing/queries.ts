/**
 * The read side of sales invoicing: lists and statistics for the invoice
 * and credit-note pages, one document for the detail dialog and the print,
 * neighbouring invoices, per-invoice summaries for the customer screens, a
 * customer's last prices, and the advance a customer can still apply. Every
 * query is scoped to the current business and writes nothing; missing data
 * gives an empty list or null, and database failures reach the caller.
 *
 * Lists fetch their side data (line counts, customer names, credit-note
 * totals) with one grouped query each rather than one per row, for ids in
 * chunks of 900 (under the database's parameter limit).
 */
import { and, asc, desc, eq, gt, gte, inArray, isNull, lt, ne, or, sql, type SQL } from 'drizzle-orm';
import { chunks } from '../lib/chunks';
import { fromFixedQty } from '../catalogue/quantity';
import { db, type Db } from '../data/database';
import { customers, products, promotions, regions, sales_invoice_items, sales_invoices, serial_units, stocks, users, variants } from '../data/schema';
import { getCurrentDate, localDayEndUtc, localDayStartUtc } from '../lib/dates';
import { lastPriceWindowStart, pickLastPrices, type LastPriceLine, type PriceCandidate } from '../lib/lastPrices';
import { roundHalfUp } from '../lib/rounding';
import { ledgerNowMs } from '../ledger/clock';
import { businessOrLocal, trimmedOrNull } from '../ledger/scope';
import { setInvoiceSummarySource, type InvoiceSummary } from '../parties/invoiceSummaries';
import { unitSku } from './returnable';
import { openAdvance } from './shared';

const CHUNK = 900;
const si = sales_invoices;
const items = sales_invoice_items;

export type InvoiceRecord = typeof sales_invoices.$inferSelect;

export interface DayRange {
  /** Local dates "YYYY-MM-DD", each optional. */
  from?: string | null;
  to?: string | null;
}

/** `created_at` from local midnight starting `from` up to local midnight ending `to`. */
export function dayRangeWhere(column: typeof si.created_at, range: DayRange): SQL | undefined {
  return and(range.from ? gte(column, localDayStartUtc(range.from)) : undefined, range.to ? lt(column, localDayEndUtc(range.to)) : undefined);
}

const live = (businessId: string) => and(eq(si.business_id, businessId), isNull(si.deleted_at));

/** Per invoice id: line count, customer name and the totals of its live credit notes, one grouped query each. */
async function sideData(rows: readonly Pick<InvoiceRecord, 'id' | 'customer_id'>[], conn: Db) {
  const ids = rows.map((r) => r.id);
  const customerIds = [...new Set(rows.map((r) => r.customer_id))];
  const [counts, names, returns] = await Promise.all([
    Promise.all(
      chunks(ids, CHUNK).map((part) =>
        conn
          .select({ id: items.invoice_id, n: sql<number>`COUNT(*)`.mapWith(Number) })
          .from(items)
          .where(inArray(items.invoice_id, part))
          .groupBy(items.invoice_id),
      ),
    ),
    Promise.all(chunks(customerIds, CHUNK).map((part) => conn.select({ id: customers.id, name: customers.name }).from(customers).where(inArray(customers.id, part)))),
    Promise.all(
      chunks(ids, CHUNK).map((part) =>
        conn
          .select({ id: si.ref_invoice_id, total: sql<number>`COALESCE(SUM(${si.total_cents}), 0)`.mapWith(Number) })
          .from(si)
          .where(and(inArray(si.ref_invoice_id, part), eq(si.type, 'credit_note'), isNull(si.deleted_at)))
          .groupBy(si.ref_invoice_id),
      ),
    ),
  ]);
  return {
    count: new Map(counts.flat().map((r) => [r.id, r.n])),
    name: new Map(names.flat().map((r) => [r.id, r.name])),
    returns: new Map(returns.flat().map((r) => [r.id ?? '', r.total])),
  };
}

export interface InvoiceListRow extends InvoiceRecord {
  items_count: number;
  customer_name: string | null;
  returns_total_cents: number;
}

/** The business's live invoices (so cancelled ones are left out) in the range, newest first. */
export async function getInvoices(options: DayRange & { limit?: number; offset?: number } = {}, conn: Db = db): Promise<InvoiceListRow[]> {
  const businessId = await businessOrLocal();
  const rows = await conn
    .select()
    .from(si)
    .where(and(live(businessId), eq(si.type, 'invoice'), dayRangeWhere(si.created_at, options)))
    .orderBy(desc(si.created_at), desc(si.id))
    .limit(options.limit ?? 10_000)
    .offset(options.offset ?? 0);
  if (!rows.length) return [];
  const side = await sideData(rows, conn);
  return rows.map((r) => ({ ...r, items_count: side.count.get(r.id) ?? 0, customer_name: side.name.get(r.customer_id) ?? null, returns_total_cents: side.returns.get(r.id) ?? 0 }));
}

export async function getInvoiceRangeStats(range: DayRange = {}): Promise<{ count: number; total_cents: number; returns_total_cents: number }> {
  const businessId = await businessOrLocal();
  const inRange = and(live(businessId), eq(si.type, 'invoice'), dayRangeWhere(si.created_at, range));
  const [totals, returns] = await Promise.all([
    db.select({ count: sql<number>`COUNT(*)`.mapWith(Number), total: sql<number>`COALESCE(SUM(${si.total_cents}), 0)`.mapWith(Number) }).from(si).where(inRange),
    db
      .select({ total: sql<number>`COALESCE(SUM(${si.total_cents}), 0)`.mapWith(Number) })
      .from(si)
      .where(and(live(businessId), eq(si.type, 'credit_note'), inArray(si.ref_invoice_id, db.select({ id: si.id }).from(si).where(inRange)))),
  ]);
  return { count: totals[0]?.count ?? 0, total_cents: totals[0]?.total ?? 0, returns_total_cents: returns[0]?.total ?? 0 };
}

/** The live invoice or credit note with exactly that number. */
export async function getInvoiceIdByNo(no: string): Promise<string | null> {
  const text = typeof no === 'string' ? no.trim() : '';
  if (!text) return null;
  const rows = await db.select({ id: si.id }).from(si).where(and(live(await businessOrLocal()), eq(si.invoice_no, text))).limit(1);
  return rows[0]?.id ?? null;
}

export async function getLatestInvoiceId(): Promise<string | null> {
  const rows = await db.select({ id: si.id }).from(si).where(live(await businessOrLocal())).orderBy(desc(si.created_at), desc(si.id)).limit(1);
  return rows[0]?.id ?? null;
}

export type InvoiceItemRecord = Omit<typeof sales_invoice_items.$inferSelect, 'qty' | 'unit_factor'> & { qty: number; unit_factor: number };

export interface InvoiceDetail extends InvoiceRecord {
  /** Quantities and factors as decimals. */
  items: InvoiceItemRecord[];
  customer_name: string | null;
  region_name: string | null;
  customer_phone: string | null;
  customer_email: string | null;
  customer_tax_number: string | null;
  customer_sales_tax_number: string | null;
  user_name: string | null;
  user_role: string | null;
  salesman_name: string | null;
  salesman_role: string | null;
}

const decimalItem = (row: typeof sales_invoice_items.$inferSelect): InvoiceItemRecord => ({ ...row, qty: fromFixedQty(row.qty), unit_factor: fromFixedQty(row.unit_factor) });

/** One live document with its lines, its customer and the people on it; null when there is none. */
export async function getInvoiceById(id: string): Promise<InvoiceDetail | null> {
  const businessId = await businessOrLocal();
  const [headers, lines] = await Promise.all([
    db.select().from(si).where(and(eq(si.id, id), live(businessId))).limit(1),
    db.select().from(items).where(eq(items.invoice_id, id)).orderBy(sql`rowid`),
  ]);
  const header = headers[0];
  if (!header) return null;
  const people = [header.user_id, header.salesman_id].filter((u): u is string => Boolean(u));
  const [customerRows, userRows] = await Promise.all([
    db
      // The region's name is aliased: rows come back keyed by column name, and two "name" columns would clash.
      .select({ name: customers.name, phone: customers.phone, email: customers.email, tax: customers.tax_number, stax: customers.sales_tax_number, region: sql<string | null>`${regions.name}`.as('region_name') })
      .from(customers)
      .leftJoin(regions, eq(regions.id, customers.region_id))
      .where(eq(customers.id, header.customer_id))
      .limit(1),
    people.length ? db.select({ id: users.id, name: users.name, role: users.role }).from(users).where(inArray(users.id, people)) : [],
  ]);
  const c = customerRows[0];
  const person = (uid: string | null) => userRows.find((u) => u.id === uid);
  return {
    ...header,
    items: lines.map(decimalItem),
    customer_name: c?.name ?? null,
    region_name: c?.region ?? null,
    customer_phone: c?.phone ?? null,
    customer_email: c?.email ?? null,
    customer_tax_number: c?.tax ?? null,
    customer_sales_tax_number: c?.stax ?? null,
    user_name: person(header.user_id)?.name ?? null,
    user_role: person(header.user_id)?.role ?? null,
    salesman_name: person(header.salesman_id)?.name ?? null,
    salesman_role: person(header.salesman_id)?.role ?? null,
  };
}

export interface PrintItem extends InvoiceItemRecord {
  product_name: string;
  sku: string | null;
  /** The item's tax now, for the print's tax column. */
  tax_rate_bps: number | null;
  tax_amount_cents: number | null;
  serial_label: string | null;
  expiry_date: string | null;
  promotion_name: string | null;
}

export interface PrintDocument extends Omit<InvoiceDetail, 'items'> {
  items: PrintItem[];
  ref_invoice_no: string | null;
  promotion_name: string | null;
}

/** A document enriched for printing: product names, unit SKUs, current taxes, serial numbers, expiries and promotion names. */
export async function getInvoiceForPrint(id: string): Promise<PrintDocument | null> {
  const doc = await getInvoiceById(id);
  if (!doc) return null;
  const variantIds = [...new Set(doc.items.map((i) => i.variant_id))];
  const batches = [...new Set(doc.items.map((i) => i.batch_no).filter((b) => b && b !== 'MAIN'))];
  const promotionIds = [...new Set([doc.promotion_id, ...doc.items.map((i) => i.promotion_id)].filter((p): p is string => Boolean(p)))];
  const soldOn = doc.type === 'credit_note' ? doc.ref_invoice_id : doc.id;
  const [variantRows, unitRows, stockRows, promoRows, refRows] = await Promise.all([
    variantIds.length
      ? db
          .select({ id: variants.id, sku: variants.sku, alt_units: variants.alt_units, tax_rate_bps: variants.tax_rate_bps, tax_amount_cents: variants.tax_amount_cents, name: products.name })
          .from(variants)
          .leftJoin(products, eq(products.id, variants.product_id))
          .where(inArray(variants.id, variantIds))
      : [],
    soldOn && batches.length
      ? db.select({ id: serial_units.id, serial_no: serial_units.serial_no }).from(serial_units).where(and(eq(serial_units.sold_invoice_id, soldOn), inArray(serial_units.id, batches)))
      : [],
    batches.length && variantIds.length
      ? db
          .select({ variant_id: stocks.variant_id, batch_no: stocks.batch_no, expiry_date: stocks.expiry_date })
          .from(stocks)
          .where(and(inArray(stocks.variant_id, variantIds), inArray(stocks.batch_no, batches)))
      : [],
    promotionIds.length ? db.select({ id: promotions.id, name: promotions.name }).from(promotions).where(inArray(promotions.id, promotionIds)) : [],
    doc.ref_invoice_id ? db.select({ no: si.invoice_no }).from(si).where(eq(si.id, doc.ref_invoice_id)).limit(1) : [],
  ]);
  const variantOf = new Map(variantRows.map((v) => [v.id, v]));
  const serialOf = new Map(unitRows.map((u) => [u.id, trimmedOrNull(u.serial_no) ?? u.id]));
  const expiryOf = new Map(stockRows.filter((s) => s.expiry_date).map((s) => [`${s.variant_id}|${s.batch_no}`, s.expiry_date]));
  const promoOf = new Map(promoRows.map((p) => [p.id, p.name]));
  return {
    ...doc,
    ref_invoice_no: refRows[0]?.no ?? null,
    promotion_name: doc.promotion_id ? (promoOf.get(doc.promotion_id) ?? null) : null,
    items: doc.items.map((item) => {
      const v = variantOf.get(item.variant_id);
      return {
        ...item,
        product_name: v?.name ?? 'Unknown Product',
        sku: unitSku(v?.sku ?? null, v?.alt_units ?? null, item.unit),
        tax_rate_bps: v?.tax_rate_bps ?? null,
        tax_amount_cents: v?.tax_amount_cents ?? null,
        serial_label: serialOf.get(item.batch_no) ?? null,
        expiry_date: item.batch_no !== 'MAIN' ? (expiryOf.get(`${item.variant_id}|${item.batch_no}`) ?? null) : null,
        promotion_name: item.promotion_id ? (promoOf.get(item.promotion_id) ?? null) : null,
      };
    }),
  };
}

/**
 * Live, not cancelled invoices around one, newest to oldest: up to `before`
 * newer ones (nearest last), the invoice, up to `after` older ones (nearest
 * first); the newest before + after + 1 when it is not found.
 */
export async function listInvoiceRefs(invoiceId: string, before = 500, after = 500): Promise<{ id: string; invoice_no: string }[]> {
  const businessId = await businessOrLocal();
  const candidates = and(live(businessId), eq(si.type, 'invoice'), ne(si.status, 'cancelled'));
  const self = (await db.select({ id: si.id, invoice_no: si.invoice_no, created_at: si.created_at }).from(si).where(and(candidates, eq(si.id, invoiceId))).limit(1))[0];
  const ref = { id: si.id, invoice_no: si.invoice_no };
  if (!self) return db.select(ref).from(si).where(candidates).orderBy(desc(si.created_at), desc(si.id)).limit(before + after + 1);
  const newer = or(gt(si.created_at, self.created_at), and(eq(si.created_at, self.created_at), gt(si.id, self.id)));
  const older = or(lt(si.created_at, self.created_at), and(eq(si.created_at, self.created_at), lt(si.id, self.id)));
  const [up, down] = await Promise.all([
    db.select(ref).from(si).where(and(candidates, newer)).orderBy(asc(si.created_at), asc(si.id)).limit(before),
    db.select(ref).from(si).where(and(candidates, older)).orderBy(desc(si.created_at), desc(si.id)).limit(after),
  ]);
  return [...up.reverse(), { id: self.id, invoice_no: self.invoice_no }, ...down];
}

// ---- summaries for the customer screens

async function summariesWhere(where: SQL | undefined): Promise<InvoiceSummary[]> {
  const notes = sql`(SELECT COALESCE(SUM(c.total_cents), 0) FROM sales_invoices c WHERE c.ref_invoice_id = ${si.id} AND c.type = 'credit_note' AND c.deleted_at IS NULL)`;
  const rows = await db
    .select({ invoice_id: si.id, invoice_no: si.invoice_no, total_cents: si.total_cents, returns: sql<number>`${notes}`.mapWith(Number), edit_count: si.edit_count, status: si.status, deleted_at: si.deleted_at })
    .from(si)
    .where(and(eq(si.business_id, await businessOrLocal()), eq(si.type, 'invoice'), where))
    .orderBy(desc(si.created_at));
  return rows.map((r) => ({
    invoice_id: r.invoice_id,
    invoice_no: r.invoice_no,
    total_cents: r.total_cents,
    returns_total_cents: r.returns,
    net_cents: r.total_cents - r.returns,
    edit_count: r.edit_count,
    cancelled: r.status === 'cancelled' || r.deleted_at !== null,
  }));
}

/** Summaries of all the customer's invoices, cancelled ones included. */
export function getCustomerInvoiceSummaries(customerId: string): Promise<InvoiceSummary[]> {
  return summariesWhere(eq(si.customer_id, customerId));
}

/** Summaries of the given invoices; duplicates and empty ids are dropped. */
export async function getInvoiceSummariesByIds(ids: readonly (string | null | undefined)[]): Promise<InvoiceSummary[]> {
  const wanted = [...new Set(ids.filter((id): id is string => Boolean(id)))];
  const parts = await Promise.all(chunks(wanted, CHUNK).map((part) => summariesWhere(inArray(si.id, part))));
  return parts.flat();
}

/** Lets the customer screens read the summaries; once per page. */
export function installInvoiceSummaries(): void {
  setInvoiceSummarySource({ byIds: getInvoiceSummariesByIds, forCustomer: getCustomerInvoiceSummaries });
}

// ---- credit notes

export interface ReturnListRow extends InvoiceRecord {
  items: InvoiceItemRecord[];
  customer_name: string | null;
  ref_invoice_no: string | null;
}

/** Live credit notes, newest first, with their lines, customer and invoice number. */
export async function getReturns(limit = 50, offset = 0): Promise<ReturnListRow[]> {
  const businessId = await businessOrLocal();
  const rows = await db.select().from(si).where(and(live(businessId), eq(si.type, 'credit_note'))).orderBy(desc(si.created_at), desc(si.id)).limit(limit).offset(offset);
  if (!rows.length) return [];
  const ids = rows.map((r) => r.id);
  const refIds = [...new Set(rows.map((r) => r.ref_invoice_id).filter((r): r is string => Boolean(r)))];
  const [lines, side, refs] = await Promise.all([
    Promise.all(chunks(ids, CHUNK).map((part) => db.select().from(items).where(inArray(items.invoice_id, part)).orderBy(sql`rowid`))),
    sideData(rows, db),
    Promise.all(chunks(refIds, CHUNK).map((part) => db.select({ id: si.id, no: si.invoice_no }).from(si).where(inArray(si.id, part)))),
  ]);
  const refNo = new Map(refs.flat().map((r) => [r.id, r.no]));
  const byDoc = new Map<string, InvoiceItemRecord[]>();
  for (const line of lines.flat()) byDoc.set(line.invoice_id, [...(byDoc.get(line.invoice_id) ?? []), decimalItem(line)]);
  return rows.map((r) => ({ ...r, items: byDoc.get(r.id) ?? [], customer_name: side.name.get(r.customer_id) ?? null, ref_invoice_no: r.ref_invoice_id ? (refNo.get(r.ref_invoice_id) ?? null) : null }));
}

export interface InvoiceReturnRef {
  id: string;
  invoice_no: string;
  total_cents: number;
  created_at: string;
}

/** The invoice's live credit notes, newest first. */
export async function getReturnsForInvoice(invoiceId: string): Promise<InvoiceReturnRef[]> {
  return db
    .select({ id: si.id, invoice_no: si.invoice_no, total_cents: si.total_cents, created_at: si.created_at })
    .from(si)
    .where(and(live(await businessOrLocal()), eq(si.type, 'credit_note'), eq(si.ref_invoice_id, invoiceId)))
    .orderBy(desc(si.created_at), desc(si.id));
}

export interface InvoiceReturnDetail extends InvoiceReturnRef {
  reason: string | null;
  items: (InvoiceItemRecord & { product_name: string; sku: string | null })[];
}

export async function getInvoiceReturnsDetailed(invoiceId: string): Promise<InvoiceReturnDetail[]> {
  const notes = await db
    .select({ id: si.id, invoice_no: si.invoice_no, total_cents: si.total_cents, created_at: si.created_at, reason: si.note })
    .from(si)
    .where(and(live(await businessOrLocal()), eq(si.type, 'credit_note'), eq(si.ref_invoice_id, invoiceId)))
    .orderBy(desc(si.created_at), desc(si.id));
  if (!notes.length) return [];
  const lines = await db
    .select({ line: items, name: products.name, sku: variants.sku, alt_units: variants.alt_units })
    .from(items)
    .leftJoin(variants, eq(variants.id, items.variant_id))
    .leftJoin(products, eq(products.id, variants.product_id))
    .where(inArray(items.invoice_id, notes.map((n) => n.id)))
    .orderBy(sql`${items}.rowid`);
  return notes.map((n) => ({
    ...n,
    items: lines
      .filter((l) => l.line.invoice_id === n.id)
      .map((l) => ({ ...decimalItem(l.line), product_name: l.name ?? 'Unknown Product', sku: unitSku(l.sku, l.alt_units, l.line.unit) })),
  }));
}

// ---- prices and advances for the editor

/**
 * What the customer last paid for each item on confirmed or delivered
 * invoices of the last `days` local days (1, also for 0 or none, is today
 * only), leaving one invoice out (the one being edited). A line's price is
 * counted before promotions; its base is the gross less the manual discount.
 */
export async function getCustomerLastPrices(customerId: string, options: { days?: number; excludeInvoiceId?: string | null } = {}): Promise<LastPriceLine[]> {
  const businessId = await businessOrLocal();
  const today = getCurrentDate(ledgerNowMs());
  const docs = await db
    .select({ id: si.id, no: si.invoice_no, at: si.created_at })
    .from(si)
    .where(
      and(
        live(businessId),
        eq(si.customer_id, customerId),
        eq(si.type, 'invoice'),
        inArray(si.status, ['confirmed', 'delivered']),
        gte(si.created_at, lastPriceWindowStart(options.days, today)),
        options.excludeInvoiceId ? ne(si.id, options.excludeInvoiceId) : undefined,
      ),
    )
    .orderBy(desc(si.created_at), desc(si.id));
  if (!docs.length) return [];
  const lines = (
    await Promise.all(
      chunks(
        docs.map((d) => d.id),
        CHUNK,
      ).map((part) => db.select().from(items).where(and(inArray(items.invoice_id, part), gt(items.price_cents, 0)))),
    )
  ).flat();
  const candidates: PriceCandidate[] = lines.map((l) => {
    const qty = fromFixedQty(l.qty);
    return {
      doc_id: l.invoice_id,
      variant_id: l.variant_id,
      unit: l.unit,
      unit_factor: l.unit ? fromFixedQty(l.unit_factor) : 1,
      qty,
      price_cents: l.price_cents,
      total_cents: l.total_cents + l.promo_discount_cents,
      base_cents: roundHalfUp(l.price_cents * qty) - Math.max(0, l.discount_cents - l.promo_discount_cents),
    };
  });
  return pickLastPrices(docs, candidates);
}

/** The advance the customer can still apply; on an invoice of this customer, at least what it already applies. */
export async function getInvoiceAdvanceAllowance(customerId: string, invoiceId?: string | null): Promise<number> {
  const businessId = await businessOrLocal();
  if (invoiceId) {
    const rows = await db.select({ customer_id: si.customer_id, advance: si.advance_cents }).from(si).where(and(eq(si.id, invoiceId), live(businessId))).limit(1);
    const own = rows[0];
    if (own?.customer_id === customerId) return Math.max(own.advance, await openAdvance(customerId, businessId, db, invoiceId));
  }
  return openAdvance(customerId, businessId, db);
}

/** The label of a line's tax: "17%" for a rate, "+" and the amount for a fixed tax, else `word`; null without either. */
export function lineTaxLabel(line: { tax_rate_bps?: number | null; tax_amount_cents?: number | null }, money: (cents: number) => string, word: string): string | null {
  if (line.tax_rate_bps == null && line.tax_amount_cents == null) return null;
  if (line.tax_rate_bps != null && line.tax_rate_bps > 0) return `${line.tax_rate_bps / 100}%`;
  if ((line.tax_amount_cents ?? 0) > 0) return `+${money(line.tax_amount_cents ?? 0)}`;
  return word;
}
