/**
 * The line-level rules the report queries share: which returns and credit
 * notes net a period's sales, the money handed back by tender, free goods
 * and scheme discounts, and the cost of a sold line. A return is charged to
 * the sale it reverses and so to that sale's period; a return naming no
 * sale counts where it was made. Credit notes count only through the
 * invoice they name. Every select is scoped to the business, skips
 * deleted rows and takes its ids in pieces of at most 900.
 *
 * What every report calls a line's sales is kept here once: its total less
 * its product tax and its share of its document's discount, the share
 * spread over the document's paid lines by their value; a returned line
 * takes back its total less its tax, and the free goods in proportion to
 * what it takes back (`returnedFreeQty`).
 */
import { sql, type SQL } from 'drizzle-orm';
import { currentBusinessId, num, rowsOf, str, textOrNull } from '../catalogue/context';
import { fixedQtyInBaseUnits, QTY_SCALE } from '../catalogue/quantity';
import { roundHalfUp } from '../lib/rounding';
import { db } from '../data/database';
import { DEFAULT_BATCH, inList, localDaySql, localRangeCondition, selectInChunks, valueShareSql, type ReportDateRange } from './query';

// ---- returns

export interface PosReturnLine {
  original_order_id: string | null;
  return_day: string;
  /** The local day of the returned sale (null without one): where a summary by day charges the return. */
  original_day: string | null;
  variant_id: string;
  product_id: string;
  batch_no: string;
  qty: number;
  unit: string | null;
  unit_factor: number;
  total_cents: number;
  discount_cents: number;
  tax_cents: number;
  price_cents: number;
  cost_cents: number;
  product_name: string;
  variant_sku: string | null;
  base_unit: string | null;
}

export type InvoiceReturnLine = Omit<PosReturnLine, 'original_order_id' | 'return_day' | 'original_day' | 'cost_cents'> & {
  original_invoice_id: string;
  /** The local day of the returned invoice. */
  original_day: string;
};

interface ReturnOrder {
  id: string;
  ref_order_id: string | null;
  return_day: string;
  /** The local day of the sale the return reverses; null for a return naming no sale. */
  ref_day: string | null;
}

/**
 * The documents a return rule starts from: their ids (sent in pieces of
 * 900), or a SELECT of their ids that runs inside the same statement, so a
 * year of sales never travels as id lists.
 */
export type DocumentSelection = readonly string[] | SQL;

/** Rows of `select` for every piece of the selection; the IN list it receives is the piece or the subquery. */
export function selectForDocuments<Row>(selection: DocumentSelection, select: (inList: SQL) => Promise<Row[]>): Promise<Row[]> {
  if (isIdList(selection)) return selectInChunks(selection, (piece) => select(inList(piece)));
  return select(selection);
}

const isIdList = (selection: DocumentSelection): selection is readonly string[] => Array.isArray(selection);

/**
 * Return orders that net the given sales: those naming one of them
 * (whatever their date) and those naming no sale made inside the range.
 */
async function selectReturnOrders(sales: DocumentSelection, range: ReportDateRange): Promise<ReturnOrder[]> {
  const businessId = await currentBusinessId();
  const base = sql`business_id = ${businessId} AND type = 'return' AND status <> 'voided' AND deleted_at IS NULL`;
  const columns = ['id', 'ref_order_id', 'return_day', 'ref_day'] as const;
  const refDay = sql`(SELECT ${localDaySql(sql.raw('s.created_at'))} FROM orders s WHERE s.id = orders.ref_order_id)`;
  const select = sql`SELECT id, ref_order_id, ${localDaySql(sql.raw('created_at'))}, ${refDay} FROM orders`;
  const [referenced, loose] = await Promise.all([
    selectForDocuments(sales, (ids) => rowsOf<ReturnOrder>(db, sql`${select} WHERE ${base} AND ref_order_id IN (${ids})`, columns)),
    rowsOf<ReturnOrder>(db, sql`${select} WHERE ${base} AND ref_order_id IS NULL AND ${localRangeCondition(sql.raw('created_at'), range.from, range.to)}`, columns),
  ]);
  return [...referenced, ...loose].map((r) => ({
    id: str(r.id),
    ref_order_id: textOrNull(r.ref_order_id),
    return_day: str(r.return_day),
    ref_day: textOrNull(r.ref_day),
  }));
}

export interface LineFilter {
  brandId?: string;
  productId?: string;
  productIds?: readonly string[];
}

function productConditions(filter: LineFilter): SQL {
  const parts: SQL[] = [];
  if (filter.brandId) parts.push(sql`p.brand_id = ${filter.brandId}`);
  if (filter.productId) parts.push(sql`p.id = ${filter.productId}`);
  if (filter.productIds?.length) parts.push(sql`p.id IN (${inList(filter.productIds)})`);
  return parts.length ? sql` AND ${sql.join(parts, sql` AND `)}` : sql``;
}

const LINE_COLUMNS = [
  'doc_id',
  'variant_id',
  'product_id',
  'batch_no',
  'qty',
  'unit',
  'unit_factor',
  'total_cents',
  'discount_cents',
  'tax_cents',
  'price_cents',
  'cost_cents',
  'product_name',
  'variant_sku',
  'base_unit',
] as const;
type RawLine = Record<(typeof LINE_COLUMNS)[number], unknown>;

function lineSelect(itemTable: 'order_items' | 'sales_invoice_items', docColumn: 'order_id' | 'invoice_id'): SQL {
  return sql`SELECT i.${sql.raw(docColumn)}, i.variant_id, v.product_id, i.batch_no, i.qty, i.unit, i.unit_factor, i.total_cents,
      i.discount_cents, i.tax_cents, i.price_cents, i.cost_cents, p.name, v.sku, v.base_unit
    FROM ${sql.raw(itemTable)} i JOIN variants v ON v.id = i.variant_id JOIN products p ON p.id = v.product_id
    WHERE i.deleted_at IS NULL AND i.${sql.raw(docColumn)} IN `;
}

function plainLine(r: RawLine) {
  return {
    variant_id: str(r.variant_id),
    product_id: str(r.product_id),
    batch_no: str(r.batch_no),
    qty: num(r.qty),
    unit: textOrNull(r.unit),
    unit_factor: r.unit_factor === null || r.unit_factor === undefined ? QTY_SCALE : num(r.unit_factor),
    total_cents: num(r.total_cents),
    discount_cents: num(r.discount_cents),
    tax_cents: num(r.tax_cents),
    price_cents: num(r.price_cents),
    product_name: str(r.product_name),
    variant_sku: textOrNull(r.variant_sku),
    base_unit: textOrNull(r.base_unit),
  };
}

/** The lines of the counter returns that net the given sales, each with the sale it reverses and the day it was made. */
export async function getPosReturnLines(sales: DocumentSelection, range: ReportDateRange, filter: LineFilter = {}): Promise<PosReturnLine[]> {
  const returns = await selectReturnOrders(sales, range);
  const byId = new Map(returns.map((r) => [r.id, r]));
  const rows = await selectInChunks([...byId.keys()], (piece) =>
    rowsOf<RawLine>(db, sql`${lineSelect('order_items', 'order_id')}(${inList(piece)})${productConditions(filter)}`, LINE_COLUMNS),
  );
  return rows.map((r) => {
    const order = byId.get(str(r.doc_id));
    return {
      original_order_id: order?.ref_order_id ?? null,
      return_day: order?.return_day ?? '',
      original_day: order?.ref_day ?? null,
      ...plainLine(r),
      cost_cents: num(r.cost_cents),
    };
  });
}

interface CreditNote {
  id: string;
  ref: string;
  /** The local day of the returned invoice. */
  day: string;
  extra_tax_cents: number;
}

/** The live credit notes that return the given invoices (whatever their date); cancelled notes do not count. */
async function selectCreditNotes(invoices: DocumentSelection): Promise<CreditNote[]> {
  const businessId = await currentBusinessId();
  const notes = await selectForDocuments(invoices, (ids) =>
    rowsOf<{ id: unknown; ref_invoice_id: unknown; ref_day: unknown; extra: unknown }>(
      db,
      sql`SELECT id, ref_invoice_id, (SELECT ${localDaySql(sql.raw('s.created_at'))} FROM sales_invoices s WHERE s.id = sales_invoices.ref_invoice_id),
            COALESCE(extra_tax_cents, 0)
          FROM sales_invoices
          WHERE business_id = ${businessId} AND type = 'credit_note' AND status <> 'cancelled' AND deleted_at IS NULL
            AND ref_invoice_id IN (${ids})`,
      ['id', 'ref_invoice_id', 'ref_day', 'extra'],
    ),
  );
  return notes.map((n) => ({ id: str(n.id), ref: str(n.ref_invoice_id), day: str(n.ref_day), extra_tax_cents: num(n.extra) }));
}

/** The lines of the credit notes that return the given invoices (whatever their date); cancelled notes do not count. */
export async function getInvoiceReturnLines(invoices: DocumentSelection, filter: LineFilter = {}): Promise<InvoiceReturnLine[]> {
  const noteOf = new Map((await selectCreditNotes(invoices)).map((n) => [n.id, n]));
  const rows = await selectInChunks([...noteOf.keys()], (piece) =>
    rowsOf<RawLine>(db, sql`${lineSelect('sales_invoice_items', 'invoice_id')}(${inList(piece)})${productConditions(filter)}`, LINE_COLUMNS),
  );
  return rows.map((r) => {
    const note = noteOf.get(str(r.doc_id));
    return { original_invoice_id: note?.ref ?? '', original_day: note?.day ?? '', ...plainLine(r) };
  });
}

export interface InvoiceReturnExtraTax {
  original_invoice_id: string;
  /** The local day of the returned invoice. */
  original_day: string;
  extra_tax_cents: number;
}

/**
 * The invoice's extra tax that its credit notes gave back. It lies outside
 * their lines, in their headers, so a report that counts an invoice's total
 * nets this beside the returned lines; one that counts lines has none to net.
 */
export async function getInvoiceReturnExtraTax(invoices: DocumentSelection): Promise<InvoiceReturnExtraTax[]> {
  return (await selectCreditNotes(invoices))
    .filter((n) => n.extra_tax_cents !== 0)
    .map((n) => ({ original_invoice_id: n.ref, original_day: n.day, extra_tax_cents: n.extra_tax_cents }));
}

export interface Tenders {
  cash: number;
  card: number;
  ewallet: number;
}

const TENDER_OF: Readonly<Record<string, keyof Tenders>> = { cash: 'cash', card: 'card', 'e-wallet': 'ewallet' };

/** Sums of payments per method turned into the three tenders; other methods are left out. */
export function tendersOf(rows: readonly { method: unknown; amount: unknown }[]): Tenders {
  const out: Tenders = { cash: 0, card: 0, ewallet: 0 };
  for (const r of rows) {
    const key = TENDER_OF[str(r.method)];
    if (key) out[key] += num(r.amount);
  }
  return out;
}

/** Payments of the given orders summed by tender; methods other than cash, card and e-wallet are left out. */
export async function sumTenders(orderIds: readonly string[]): Promise<Tenders> {
  const rows = await selectInChunks(orderIds, (piece) =>
    rowsOf<{ method: unknown; amount: unknown }>(
      db,
      sql`SELECT method, COALESCE(SUM(amount_cents), 0) FROM payments
          WHERE deleted_at IS NULL AND order_id IN (${inList(piece)}) GROUP BY method`,
      ['method', 'amount'],
    ),
  );
  return tendersOf(rows);
}

/** What the returns that net these sales paid back, by tender. */
export async function getRefundedTenders(sales: DocumentSelection, range: ReportDateRange): Promise<Tenders> {
  const returns = await selectReturnOrders(sales, range);
  return sumTenders(returns.map((r) => r.id));
}

// ---- free goods and scheme discounts

export interface PromoLine {
  promotion_id?: string | null;
  price_cents: number;
  promo_discount_cents?: number | null;
}

export interface PromoTotals {
  free_qty_units: number;
  free_cost_cents: number;
  free_line_count: number;
  scheme_discount_cents: number;
}

export const emptyPromoTotals = (): PromoTotals => ({ free_qty_units: 0, free_cost_cents: 0, free_line_count: 0, scheme_discount_cents: 0 });

/** A line given free under a promotion. */
export function isFreeGoodsLine(line: PromoLine): boolean {
  return Boolean(line.promotion_id) && line.price_cents === 0;
}

export function lineSchemeDiscount(line: PromoLine): number {
  return isFreeGoodsLine(line) ? 0 : Math.max(0, line.promo_discount_cents ?? 0);
}

export function freeLineKey(documentId: string, variantId: string, batchNo: string | null | undefined): string {
  return `${documentId}|${variantId}|${batchNo ?? ''}`;
}

/**
 * Of each (document, variant, batch, unit) sold, the key a return takes
 * goods back by: its lines' quantity and that of its free lines (both as
 * Σ qty × unit factor), and its paid lines' quantity and value (Σ qty and
 * Σ price × qty).
 */
export interface FreeShare {
  free: number;
  sold: number;
  paid_qty: number;
  paid_value: number;
}

const shareKey = (documentId: string, variantId: string, batchNo: string | null | undefined, unit: string | null | undefined) =>
  `${freeLineKey(documentId, variantId, batchNo)}|${unit ?? ''}`;

/** The `FreeShare` of every key of these orders and invoices that holds a free line, read from the database. */
export async function loadFreeShares(orderIds: readonly string[], invoiceIds: readonly string[]): Promise<Map<string, FreeShare>> {
  const read = (table: 'order_items' | 'sales_invoice_items', column: 'order_id' | 'invoice_id', ids: readonly string[]) =>
    selectInChunks(ids, (piece) =>
      rowsOf<Record<'doc' | 'variant_id' | 'batch_no' | 'unit' | 'free' | 'sold' | 'paid_qty' | 'paid_value', unknown>>(
        db,
        sql`SELECT i.${sql.raw(column)}, i.variant_id, i.batch_no, COALESCE(i.unit, ''), ${sql.raw(shareColumns('i'))}
            FROM ${sql.raw(table)} i WHERE i.deleted_at IS NULL AND i.${sql.raw(column)} IN (${inList(piece)})
            GROUP BY i.${sql.raw(column)}, i.variant_id, i.batch_no, COALESCE(i.unit, '') HAVING ${sql.raw(sqlFreeWeight('i'))} > 0`,
        ['doc', 'variant_id', 'batch_no', 'unit', 'free', 'sold', 'paid_qty', 'paid_value'],
      ),
    );
  const [orders, invoices] = await Promise.all([read('order_items', 'order_id', orderIds), read('sales_invoice_items', 'invoice_id', invoiceIds)]);
  return new Map(
    [...orders, ...invoices].map((r) => [
      shareKey(str(r.doc), str(r.variant_id), str(r.batch_no), str(r.unit)),
      { free: num(r.free), sold: num(r.sold), paid_qty: num(r.paid_qty), paid_value: num(r.paid_value) },
    ]),
  );
}

/**
 * The free goods a returned line gives back, in stored base units. A line
 * priced 0 gives back free goods only. A return takes a key's paid and free
 * units back as one line at their average price, below what the paid units
 * cost: such a line carries the key's free part of each unit it takes back
 * (half when one unit of two was free). A line at the paid price gives back
 * paid goods, as does a return naming no document.
 */
export function returnedFreeQty(
  shares: ReadonlyMap<string, FreeShare>,
  returnedDocumentId: string | null | undefined,
  line: { variant_id: string; batch_no?: string | null; unit?: string | null; qty: number; unit_factor: number; price_cents: number },
): number {
  if (!returnedDocumentId) return 0;
  const share = shares.get(shareKey(returnedDocumentId, line.variant_id, line.batch_no, line.unit));
  if (!share || share.free <= 0 || share.sold <= 0) return 0;
  const base = fixedQtyInBaseUnits(line.qty, line.unit_factor);
  if (line.price_cents === 0) return base;
  if (line.price_cents * share.paid_qty >= share.paid_value) return 0;
  return roundHalfUp((base * share.free) / share.sold);
}

const freeTest = (alias: string) => `${alias}.promotion_id IS NOT NULL AND ${alias}.promotion_id <> '' AND ${alias}.price_cents = 0`;

/** `isFreeGoodsLine` of the line of alias `alias`, in SQL. */
export const freeLineSql = (alias: string): SQL => sql.raw(`(${freeTest(alias)})`);
const lineWeight = (alias: string) => `CAST(${alias}.qty AS INTEGER) * CAST(COALESCE(NULLIF(${alias}.unit_factor, 0), ${QTY_SCALE}) AS INTEGER)`;
const sqlFreeWeight = (alias: string) => `COALESCE(SUM(CASE WHEN ${freeTest(alias)} THEN ${lineWeight(alias)} ELSE 0 END), 0)`;
const shareColumns = (alias: string) =>
  `${sqlFreeWeight(alias)} AS free, COALESCE(SUM(${lineWeight(alias)}), 0) AS sold,
    COALESCE(SUM(CASE WHEN ${freeTest(alias)} THEN 0 ELSE ${alias}.qty END), 0) AS paid_qty,
    COALESCE(SUM(CASE WHEN ${freeTest(alias)} THEN 0 ELSE ${alias}.price_cents * ${alias}.qty END), 0) AS paid_value`;

// ---- cost of a sold line

export interface CostVariant {
  id: string;
  product_id: string;
  sku: string | null;
  cost_price_cents: number;
  track_quantity: boolean;
  track_batches: boolean;
}

export interface CostContext {
  variants: Map<string, CostVariant>;
  /** Stock rows of each variant in every location, in the order read. */
  stocks: Map<string, { batch_no: string; cost_cents: number }[]>;
}

export async function loadCostContext(variantIds: readonly string[]): Promise<CostContext> {
  const businessId = await currentBusinessId();
  const ids = [...new Set(variantIds)];
  const [variantRows, stockRows] = await Promise.all([
    selectInChunks(ids, (piece) =>
      rowsOf<Record<keyof CostVariant, unknown>>(
        db,
        sql`SELECT id, product_id, sku, cost_price_cents, track_quantity, track_batches FROM variants WHERE id IN (${inList(piece)})`,
        ['id', 'product_id', 'sku', 'cost_price_cents', 'track_quantity', 'track_batches'],
      ),
    ),
    selectInChunks(ids, (piece) =>
      rowsOf<{ variant_id: unknown; batch_no: unknown; cost_cents: unknown }>(
        db,
        sql`SELECT variant_id, batch_no, cost_cents FROM stocks
            WHERE business_id = ${businessId} AND deleted_at IS NULL AND variant_id IN (${inList(piece)})`,
        ['variant_id', 'batch_no', 'cost_cents'],
      ),
    ),
  ]);
  const variants = new Map<string, CostVariant>();
  for (const v of variantRows) {
    variants.set(str(v.id), {
      id: str(v.id),
      product_id: str(v.product_id),
      sku: textOrNull(v.sku),
      cost_price_cents: num(v.cost_price_cents),
      track_quantity: num(v.track_quantity) === 1 || v.track_quantity === true,
      track_batches: num(v.track_batches) === 1 || v.track_batches === true,
    });
  }
  const stocks = new Map<string, { batch_no: string; cost_cents: number }[]>();
  for (const s of stockRows) {
    const list = stocks.get(str(s.variant_id)) ?? [];
    list.push({ batch_no: str(s.batch_no), cost_cents: num(s.cost_cents) });
    stocks.set(str(s.variant_id), list);
  }
  return { variants, stocks };
}

export type UncostedReason = 'no_stock_cost' | 'no_variant_cost';

export interface ResolvedCost {
  /** Cost per base unit in cents; 0 when uncosted. */
  unit_cost_cents: number;
  /** round(qty × unit_factor × unit cost ÷ 10⁸): the base quantity times the unit cost. */
  cost_cents: number;
  uncosted: UncostedReason | null;
}

export interface CostedLine {
  variant_id: string;
  batch_no?: string | null;
  qty: number;
  unit_factor?: number | null;
  cost_cents?: number | null;
}

/** The cost captured at the sale, else the stock rows' cost (own batch, "MAIN", any), else the variant's cost price. */
export function resolveLineCost(line: CostedLine, context: CostContext): ResolvedCost {
  const factor = line.unit_factor ?? QTY_SCALE;
  const done = (unit: number, uncosted: UncostedReason | null = null): ResolvedCost => ({
    unit_cost_cents: unit,
    cost_cents: Math.round((line.qty * factor * unit) / 100_000_000),
    uncosted,
  });
  if ((line.cost_cents ?? 0) > 0) return done(line.cost_cents ?? 0);
  const variant = context.variants.get(line.variant_id);
  if (variant && (variant.track_quantity || variant.track_batches)) {
    const rows = (context.stocks.get(line.variant_id) ?? []).filter((s) => s.cost_cents > 0);
    const found =
      rows.find((s) => s.batch_no === (line.batch_no ?? '')) ?? rows.find((s) => s.batch_no === DEFAULT_BATCH) ?? rows[0];
    return found ? done(found.cost_cents) : done(0, 'no_stock_cost');
  }
  if (variant && variant.cost_price_cents > 0) return done(variant.cost_price_cents);
  return done(0, 'no_variant_cost');
}

// ---- the same rules as SQL, for reports that sum in the statement

/**
 * FROM … WHERE of the lines of the live credit notes that return the
 * invoices of `invoiceWhere`: d the invoice returned, n the note, i its
 * line, v and p its variant and product.
 */
export function creditNoteLinesFrom(businessId: string, invoiceWhere: SQL): SQL {
  return sql`FROM sales_invoices d JOIN sales_invoices n ON n.ref_invoice_id = d.id JOIN sales_invoice_items i ON i.invoice_id = n.id
    JOIN variants v ON v.id = i.variant_id JOIN products p ON p.id = v.product_id
    WHERE ${invoiceWhere} AND n.business_id = ${businessId} AND n.type = 'credit_note' AND n.status <> 'cancelled' AND n.deleted_at IS NULL
      AND i.deleted_at IS NULL`;
}

const LIVE_RETURN = sql.raw(`r.type = 'return' AND r.status <> 'voided' AND r.deleted_at IS NULL`);

/** FROM … WHERE of the lines of the returns that name a sale of `saleWhere`: d the sale, r the return, i its line, v, p. */
export function saleReturnLinesFrom(businessId: string, saleWhere: SQL): SQL {
  return sql`FROM orders d JOIN orders r ON r.ref_order_id = d.id JOIN order_items i ON i.order_id = r.id
    JOIN variants v ON v.id = i.variant_id JOIN products p ON p.id = v.product_id
    WHERE ${saleWhere} AND r.business_id = ${businessId} AND ${LIVE_RETURN} AND i.deleted_at IS NULL`;
}

/** FROM … WHERE of the lines of the returns made in the range that name no sale: r the return, i its line, v, p. */
export function looseReturnLinesFrom(businessId: string, range: ReportDateRange): SQL {
  return sql`FROM orders r JOIN order_items i ON i.order_id = r.id JOIN variants v ON v.id = i.variant_id JOIN products p ON p.id = v.product_id
    WHERE r.business_id = ${businessId} AND ${LIVE_RETURN} AND r.ref_order_id IS NULL
      AND ${localRangeCondition(sql.raw('r.created_at'), range.from, range.to)} AND i.deleted_at IS NULL`;
}

/**
 * `returnedFreeQty` in SQL: the free goods, in stored base units, that
 * returned line i (of `base` base units) gives back of document d.
 */
export function returnedFreeQtySql(items: 'order_items' | 'sales_invoice_items', base: SQL): SQL {
  const column = items === 'order_items' ? 'order_id' : 'invoice_id';
  const shares = `SELECT ${shareColumns('f')} FROM ${items} f WHERE f.${column} = d.id AND f.deleted_at IS NULL
    AND f.variant_id = i.variant_id AND f.batch_no = i.batch_no AND COALESCE(f.unit, '') = COALESCE(i.unit, '')`;
  return sql`COALESCE((SELECT CASE WHEN w.free <= 0 OR w.sold <= 0 THEN 0 WHEN i.price_cents = 0 THEN ${base}
      WHEN i.price_cents * w.paid_qty >= w.paid_value THEN 0 ELSE CAST(ROUND(${base} * 1.0 * w.free / w.sold) AS INTEGER) END
    FROM (${sql.raw(shares)}) w), 0)`;
}

// ---- what a line's sales are

/**
 * The SQL twin of `documentShares`: a subquery of one channel's live sale
 * lines of `where` (on alias d), each with its document's id and the
 * columns `docColumns` names, whether it is free, and its shares of the
 * document's header discount and header scheme discount, spread by value as
 * `allocateByValue` spreads them over the paid lines in loading order (by
 * time, then id); a document whose paid lines have no value spreads evenly.
 */
export function sharedSaleLinesSql(table: 'orders' | 'sales_invoices', where: SQL, docColumns: SQL): SQL {
  const [items, column] = table === 'orders' ? ['order_items', 'order_id'] : ['sales_invoice_items', 'invoice_id'];
  const freeOf = (alias: string) => `(${freeTest(alias)})`;
  const order = `PARTITION BY y.doc_id ORDER BY y.line_created, y.line_id`;
  const share = (amount: string) =>
    sql.raw(`CASE WHEN x.is_free OR x.${amount} <= 0 THEN 0
      WHEN x.doc_value > 0 THEN ${valueShareSql(`x.${amount}`, 'x.share_value', 'x.value_upto', 'x.doc_value')}
      ELSE x.${amount} / x.paid_lines + (x.paid_before < x.${amount} % x.paid_lines) END`);
  return sql`SELECT x.*, ${share('doc_discount')} AS discount_share, ${share('doc_scheme')} AS scheme_share
    FROM (SELECT y.*, SUM(y.share_value) OVER (${sql.raw(order)} ROWS UNBOUNDED PRECEDING) AS value_upto,
        SUM(y.share_value) OVER (PARTITION BY y.doc_id) AS doc_value,
        SUM(CASE WHEN y.is_free THEN 0 ELSE 1 END) OVER (PARTITION BY y.doc_id) AS paid_lines,
        SUM(CASE WHEN y.is_free THEN 0 ELSE 1 END) OVER (${sql.raw(order)} ROWS UNBOUNDED PRECEDING) - (CASE WHEN y.is_free THEN 0 ELSE 1 END) AS paid_before
      FROM (SELECT d.id AS doc_id, ${docColumns}, i.id AS line_id, COALESCE(i.created_at, '') AS line_created, i.variant_id, i.batch_no, i.qty, i.unit,
          i.unit_factor, i.price_cents, i.total_cents, i.discount_cents, i.tax_cents, i.cost_cents, NULLIF(i.promotion_id, '') AS promotion_id,
          i.promo_discount_cents, ${sql.raw(freeOf('i'))} AS is_free,
          CASE WHEN ${sql.raw(freeOf('i'))} THEN 0 ELSE MAX(0, CAST(COALESCE(i.total_cents, 0) - COALESCE(i.tax_cents, 0) AS INTEGER)) END AS share_value,
          MAX(0, CAST(COALESCE(d.discount_cents, 0) AS INTEGER)) AS doc_discount, MAX(0, CAST(COALESCE(d.promo_discount_cents, 0) AS INTEGER)) AS doc_scheme
        FROM ${sql.raw(table)} d JOIN ${sql.raw(items)} i ON i.${sql.raw(column)} = d.id WHERE ${where} AND i.deleted_at IS NULL) y) x`;
}

/**
 * What the reports call a line's sales (its revenue): for a sold line of
 * `sharedSaleLinesSql` (alias i), its total less its product tax and its
 * share of the document's discount; for a returned line (alias i), its total
 * less its tax, taken back. Product tax is never revenue; every report that
 * counts sales by line counts them so.
 */
export const SALE_REVENUE_OF = (alias: string): SQL => sql.raw(`${alias}.total_cents - ${alias}.tax_cents - ${alias}.discount_share`);
export const SALE_REVENUE = SALE_REVENUE_OF('i');
export const RETURN_REVENUE = sql.raw('i.total_cents - i.tax_cents');

// ---- what an exchange adds to the goods sold

/**
 * An exchange's lines count in the goods sold as what was given less what
 * was taken back: a given line ("out") adds its value, its cost and its
 * quantity, a line taken back ("in") takes them away as a return does. An
 * exchange line's quantity is in base units already; its unit and factor
 * only say how it was typed. Only completed exchanges count.
 */
export const exchangeLineSign = (direction: unknown): 1 | -1 => (direction === 'in' ? -1 : 1);

/** `exchangeLineSign` of the exchange line of alias x, in SQL. */
export const EXCHANGE_LINE_SIGN = sql.raw(`(CASE WHEN x.direction = 'in' THEN -1 ELSE 1 END)`);

/** The live completed exchanges of alias e made in the range. */
export const completedExchangeWhere = (businessId: string, range: ReportDateRange): SQL =>
  sql`e.business_id = ${businessId} AND e.deleted_at IS NULL AND e.status = 'completed' AND ${localRangeCondition(sql.raw('e.created_at'), range.from, range.to)}`;

/** FROM … WHERE of the live lines of the range's completed exchanges: e the exchange, x its line. */
export const exchangeLinesFrom = (businessId: string, range: ReportDateRange): SQL =>
  sql`FROM exchanges e JOIN exchange_items x ON x.exchange_id = e.id WHERE ${completedExchangeWhere(businessId, range)} AND x.deleted_at IS NULL`;
