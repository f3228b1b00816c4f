/**
 * Profit and loss: revenue less the cost of goods over counter sales,
 * wholesale invoices (drafts count, as everywhere a sale is read) and
 * completed exchanges (what was given less what was taken back), with
 * product tax kept apart. A line
 * whose cost cannot be found anywhere is left out of revenue and listed,
 * never guessed. Promotions are costed: free goods at their cost, scheme
 * discounts at their amount. The rules are line by line (document
 * discounts spread over the paid lines, each line's cost fallback), and all
 * of them run inside one statement that answers the sums per channel,
 * variant and promotion, so no line crosses to the page. Read-only; money
 * in cents, quantities scaled by 10,000.
 */
import { sql, type SQL } from 'drizzle-orm';
import { currentBusinessId, num, rowsOf, str, textOrNull } from '../../catalogue/context';
import { QTY_SCALE, sqlBaseQty } from '../../catalogue/quantity';
import { db } from '../../data/database';
import { getCurrentDateTime, type Clock } from '../../lib/dates';
import { reports as englishReports } from '../../messages/en/reports';
import { applyTextDisplayFormat } from '../../settings/store';
import {
  completedExchangeWhere,
  creditNoteLinesFrom,
  EXCHANGE_LINE_SIGN,
  exchangeLinesFrom,
  freeLineSql,
  RETURN_REVENUE,
  returnedFreeQtySql,
  SALE_REVENUE_OF,
  sharedSaleLinesSql,
  emptyPromoTotals,
  isFreeGoodsLine,
  lineSchemeDiscount,
  looseReturnLinesFrom,
  saleReturnLinesFrom,
  type PromoTotals,
  type UncostedReason,
} from '../lines';
import { allocateByValue, DEFAULT_BATCH, inList, normalizeReportRange, percentOf, selectInChunks, type ReportArgs, type ReportDateRange } from '../query';
import { blankToNull, counterSaleWhere, invoiceSaleWhere } from './documents';

export type ProfitSource = 'pos' | 'invoices' | 'exchanges';

export interface ProfitLine {
  source: ProfitSource;
  doc_id: string;
  variant_id: string;
  batch_no: string;
  /** Negative for returns. */
  qty: number;
  unit_factor: number;
  revenue_cents: number;
  tax_cents: number;
  discount_cents: number;
  cost_cents: number;
  promotion_id: string | null;
  is_free: boolean;
  promo_discount_cents: number;
  doc_promotion_id: string | null;
  doc_promo_discount_cents: number;
}

export interface ProfitBlock {
  revenue_cents: number;
  cogs_cents: number;
  gross_profit_cents: number;
  margin_pct: number;
  tax_cents: number;
  discount_cents: number;
  line_count: number;
  doc_count: number;
  uncosted_revenue_cents: number;
  uncosted_line_count: number;
  promo: PromoTotals;
}

export interface ProfitTopProduct {
  variant_id: string;
  product_name: string;
  variant_sku: string | null;
  qty_sold_units: number;
  revenue_cents: number;
  cogs_cents: number;
  gross_profit_cents: number;
  margin_pct: number;
  free_qty_units: number;
  free_cost_cents: number;
  scheme_discount_cents: number;
}

export interface MissingCost {
  variant_id: string;
  product_name: string;
  variant_sku: string | null;
  qty_sold_units: number;
  revenue_cents: number;
  source: ProfitSource | 'both';
  reason: UncostedReason;
}

export interface PromoCost {
  promotion_id: string;
  promotion_name: string;
  promotion_type: string;
  free_qty_units: number;
  free_cost_cents: number;
  discount_cents: number;
  total_cost_cents: number;
  doc_count: number;
  profit_share_pct: number;
}

export interface ProfitLoss {
  range: ReportDateRange;
  totals: ProfitBlock;
  pos: ProfitBlock;
  invoices: ProfitBlock;
  exchanges: ProfitBlock;
  top_products: ProfitTopProduct[];
  missing_cost: MissingCost[];
  promos: PromoCost[];
  generated_at: string;
}

export const PROFIT_TOP_PRODUCTS = 10;

export const emptyBlock = (): ProfitBlock => ({
  revenue_cents: 0,
  cogs_cents: 0,
  gross_profit_cents: 0,
  margin_pct: 0,
  tax_cents: 0,
  discount_cents: 0,
  line_count: 0,
  doc_count: 0,
  uncosted_revenue_cents: 0,
  uncosted_line_count: 0,
  promo: emptyPromoTotals(),
});

export interface SaleDoc {
  id: string;
  discount_cents: number;
  promo_discount_cents: number;
  promotion_id: string | null;
}

const DOC_COLUMNS = ['id', 'discount_cents', 'promo_discount_cents', 'promotion_id'] as const;

export function saleDocs(table: 'orders' | 'sales_invoices', where: SQL): Promise<SaleDoc[]> {
  return rowsOf<Record<(typeof DOC_COLUMNS)[number], unknown>>(
    db,
    sql`SELECT d.id, d.discount_cents, d.promo_discount_cents, d.promotion_id FROM ${sql.raw(table)} d WHERE ${where}`,
    DOC_COLUMNS,
  ).then((rows) =>
    rows.map((r) => ({
      id: str(r.id),
      discount_cents: num(r.discount_cents),
      promo_discount_cents: num(r.promo_discount_cents),
      promotion_id: blankToNull(r.promotion_id),
    })),
  );
}

const SALE_LINE_COLUMNS = [
  'doc_id',
  'variant_id',
  'batch_no',
  'qty',
  'unit',
  'unit_factor',
  'price_cents',
  'total_cents',
  'discount_cents',
  'tax_cents',
  'cost_cents',
  'promotion_id',
  'promo_discount_cents',
] as const;

export interface SaleLine {
  doc_id: string;
  variant_id: string;
  batch_no: string;
  qty: number;
  unit: string | null;
  unit_factor: number;
  price_cents: number;
  total_cents: number;
  discount_cents: number;
  tax_cents: number;
  cost_cents: number;
  promotion_id: string | null;
  promo_discount_cents: number;
}

/** The lines of one channel's sales of the range, in document order, then time, then id. */
export function saleLines(table: 'orders' | 'sales_invoices', where: SQL): Promise<SaleLine[]> {
  const items = table === 'orders' ? 'order_items' : 'sales_invoice_items';
  const docColumn = table === 'orders' ? 'order_id' : 'invoice_id';
  return rowsOf<Record<(typeof SALE_LINE_COLUMNS)[number], unknown>>(
    db,
    sql`SELECT i.${sql.raw(docColumn)} AS doc_id, i.variant_id, i.batch_no, i.qty, i.unit, i.unit_factor, i.price_cents, i.total_cents,
          i.discount_cents, i.tax_cents, i.cost_cents, i.promotion_id, i.promo_discount_cents
        FROM ${sql.raw(table)} d JOIN ${sql.raw(items)} i ON i.${sql.raw(docColumn)} = d.id
        WHERE ${where} AND i.deleted_at IS NULL ORDER BY d.id, i.created_at, i.id`,
    SALE_LINE_COLUMNS,
  ).then((rows) =>
    rows.map((r) => ({
      doc_id: str(r.doc_id),
      variant_id: str(r.variant_id),
      batch_no: str(r.batch_no),
      qty: num(r.qty),
      unit: blankToNull(r.unit),
      unit_factor: r.unit_factor === null || r.unit_factor === undefined ? QTY_SCALE : num(r.unit_factor),
      price_cents: num(r.price_cents),
      total_cents: num(r.total_cents),
      discount_cents: num(r.discount_cents),
      tax_cents: num(r.tax_cents),
      cost_cents: num(r.cost_cents),
      promotion_id: blankToNull(r.promotion_id),
      promo_discount_cents: num(r.promo_discount_cents),
    })),
  );
}

/** A sale line with its share of its document's header discount and header scheme discount. */
export interface SharedLine {
  doc: SaleDoc;
  line: SaleLine;
  free: boolean;
  discountShare: number;
  schemeShare: number;
}

/** What a line weighs when its document's discounts are spread: its amount before tax, nothing for a free line. */
export const lineShareValue = (line: Pick<SaleLine, 'total_cents' | 'tax_cents' | 'price_cents' | 'promotion_id'>): number =>
  isFreeGoodsLine(line) ? 0 : Math.max(0, line.total_cents - line.tax_cents);

/**
 * Each document's header discount and header scheme discount spread over
 * its non-free lines by their value (`allocateByValue`, in loading order);
 * free lines take none.
 */
export function documentShares(docs: readonly SaleDoc[], lines: readonly SaleLine[]): SharedLine[] {
  const byDoc = new Map<string, SaleLine[]>();
  for (const line of lines) {
    const list = byDoc.get(line.doc_id) ?? [];
    list.push(line);
    byDoc.set(line.doc_id, list);
  }
  const out: SharedLine[] = [];
  for (const doc of docs) {
    const own = byDoc.get(doc.id) ?? [];
    const paid = own.filter((l) => !isFreeGoodsLine(l));
    const values = paid.map(lineShareValue);
    const discount = allocateByValue(doc.discount_cents, values);
    const scheme = allocateByValue(doc.promo_discount_cents, values);
    let index = 0;
    for (const line of own) {
      const free = isFreeGoodsLine(line);
      out.push({ doc, line, free, discountShare: free ? 0 : (discount[index] ?? 0), schemeShare: free ? 0 : (scheme[index] ?? 0) });
      if (!free) index += 1;
    }
  }
  return out;
}

/**
 * What a credit note's line i takes from the invoice d it returns, as
 * `indexLines` finds it among d's live lines (first by time, then id): the
 * unit factor (its own when it names a unit, else the first line's of the
 * same variant, batch and unit, else of the same variant and batch), the
 * first cost above 0 and the first promotion of the line matched with its
 * unit, else without.
 */
export function creditNoteMatchSql(): { factor: SQL; cost: SQL; promotion: SQL } {
  const plain = `s.invoice_id = d.id AND s.deleted_at IS NULL AND s.variant_id = i.variant_id AND s.batch_no = i.batch_no`;
  const withUnit = `${plain} AND COALESCE(s.unit, '') = COALESCE(i.unit, '')`;
  const first = (value: string, key: string, extra = '') =>
    `(SELECT ${value} FROM sales_invoice_items s WHERE ${key}${extra} ORDER BY s.created_at, s.id LIMIT 1)`;
  const matched = (value: string, extra = '') =>
    `CASE WHEN EXISTS (SELECT 1 FROM sales_invoice_items s WHERE ${withUnit}) THEN ${first(value, withUnit, extra)} ELSE ${first(value, plain, extra)} END`;
  return {
    factor: sql.raw(`CASE WHEN COALESCE(i.unit, '') <> '' THEN i.unit_factor ELSE COALESCE(${first('s.unit_factor', withUnit)}, ${first('s.unit_factor', plain)}, i.unit_factor) END`),
    cost: sql.raw(`COALESCE(${matched('s.cost_cents', ' AND s.cost_cents > 0')}, 0)`),
    promotion: sql.raw(`NULLIF(${matched('s.promotion_id')}, '')`),
  };
}

/** Sale lines turned into profit lines, each with its share of its document's discounts. */
export function allocatedLines(source: ProfitSource, docs: readonly SaleDoc[], lines: readonly SaleLine[]): ProfitLine[] {
  return documentShares(docs, lines).map(({ doc, line, free, discountShare, schemeShare }) => ({
    source,
    doc_id: doc.id,
    variant_id: line.variant_id,
    batch_no: line.batch_no,
    qty: line.qty,
    unit_factor: line.unit_factor,
    // A line's total carries its tax; the tax is the state's, not revenue.
    revenue_cents: line.total_cents - line.tax_cents - discountShare,
    tax_cents: line.tax_cents,
    discount_cents: line.discount_cents + discountShare,
    cost_cents: line.cost_cents,
    promotion_id: line.promotion_id,
    is_free: free,
    promo_discount_cents: lineSchemeDiscount(line),
    doc_promotion_id: doc.promotion_id,
    doc_promo_discount_cents: schemeShare,
  }));
}

/** Product names and SKUs of variants, by id (deleted ones too: history keeps its names). */
export async function variantNames(variantIds: readonly string[]): Promise<Map<string, { name: string; sku: string | null }>> {
  const rows = await selectInChunks([...new Set(variantIds)], (piece) =>
    rowsOf<{ id: unknown; name: unknown; sku: unknown }>(
      db,
      sql`SELECT v.id, p.name AS name, v.sku FROM variants v JOIN products p ON p.id = v.product_id WHERE v.id IN (${inList(piece)})`,
      ['id', 'name', 'sku'],
    ),
  );
  return new Map(rows.map((r) => [str(r.id), { name: applyTextDisplayFormat(str(r.name)), sku: textOrNull(r.sku) }]));
}


export const finish = (b: ProfitBlock): ProfitBlock => {
  const gross = b.revenue_cents - b.cogs_cents;
  return { ...b, gross_profit_cents: gross, margin_pct: percentOf(gross, b.revenue_cents) };
};

export function sumBlocks(blocks: readonly ProfitBlock[], promoOf: readonly ProfitBlock[]): ProfitBlock {
  const out = emptyBlock();
  for (const b of blocks) {
    out.revenue_cents += b.revenue_cents;
    out.cogs_cents += b.cogs_cents;
    out.tax_cents += b.tax_cents;
    out.discount_cents += b.discount_cents;
    out.line_count += b.line_count;
    out.doc_count += b.doc_count;
    out.uncosted_revenue_cents += b.uncosted_revenue_cents;
    out.uncosted_line_count += b.uncosted_line_count;
  }
  for (const b of promoOf) {
    out.promo.free_qty_units += b.promo.free_qty_units;
    out.promo.free_cost_cents += b.promo.free_cost_cents;
    out.promo.free_line_count += b.promo.free_line_count;
    out.promo.scheme_discount_cents += b.promo.scheme_discount_cents;
  }
  return finish(out);
}


/**
 * The lines profit and loss counts, as rows of a statement: sales with
 * their shares of the document discounts, credit notes and counter returns
 * under the sale they give back, and exchanges as what was given less what
 * was taken back (`exchangeLineSign`); each
 * with its channel, document, variant, batch, quantity and factor, revenue
 * (tax and document discount off), tax, discount, the cost captured, its
 * promotion and the free goods it gives or gives back (base units), its own scheme discount and its share of the
 * document's, and `first`, the key that orders variants as lines come
 * (sales documents by time, as the range's index gives them).
 */
function profitLineRows(businessId: string, range: ReportDateRange): SQL {
  const first = (rank: number, doc: string, created: string, line: string) => sql.raw(`'${rank}' || char(31) || ${doc} || char(31) || ${created} || char(31) || ${line}`);
  const sales = (source: 'pos' | 'invoices', table: 'orders' | 'sales_invoices', where: SQL) =>
    sql`SELECT ${sql.raw(`'${source}'`)} AS source, s.doc_id, s.variant_id, s.batch_no, s.qty, s.unit_factor, ${SALE_REVENUE_OF('s')} AS revenue,
        s.tax_cents AS tax, s.discount_cents + s.discount_share AS discount, s.cost_cents AS cost_cents, s.promotion_id,
        CASE WHEN s.is_free THEN ${sqlBaseQty(sql.raw('s.qty'), sql.raw('s.unit_factor'))} ELSE 0 END AS free_base,
        CASE WHEN s.is_free THEN 0 ELSE MAX(0, s.promo_discount_cents) END AS promo, s.doc_promotion_id, s.scheme_share AS doc_promo,
        ${first(source === 'pos' ? 0 : 1, `s.doc_created || char(31) || printf('%015d', s.doc_rowid)`, 's.line_created', 's.line_id')} AS first
      FROM (${sharedSaleLinesSql(table, where, sql.raw(`NULLIF(d.promotion_id, '') AS doc_promotion_id, COALESCE(d.created_at, '') AS doc_created, d.rowid AS doc_rowid`))}) s`;
  const saleWhere = counterSaleWhere('d', businessId, range);
  const invoiceWhere = invoiceSaleWhere('d', businessId, range);
  const match = creditNoteMatchSql();
  const returnFree = returnedFreeQtySql('order_items', sqlBaseQty(sql.raw('i.qty'), sql.raw('i.unit_factor')));
  const noteFree = returnedFreeQtySql('sales_invoice_items', sqlBaseQty(sql.raw('i.qty'), match.factor));
  const freePromotion = sql`(SELECT s.promotion_id FROM order_items s WHERE s.order_id = d.id AND s.deleted_at IS NULL AND s.variant_id = i.variant_id
    AND s.batch_no = i.batch_no AND ${freeLineSql('s')} ORDER BY s.created_at, s.id LIMIT 1)`;
  const returned = (source: 'pos' | 'invoices', doc: string, factor: SQL, cost: SQL, promotion: SQL, free: SQL, rank: number) =>
    sql`SELECT ${sql.raw(`'${source}'`)}, ${sql.raw(doc)}, i.variant_id, i.batch_no, -i.qty, ${factor}, -(${RETURN_REVENUE}), -i.tax_cents, -i.discount_cents,
        ${cost}, ${promotion}, -${free}, 0, NULL, 0, ${first(rank, doc, `COALESCE(i.created_at, '')`, 'i.id')}`;
  return sql.join(
    [
      sales('pos', 'orders', saleWhere),
      sales('invoices', 'sales_invoices', invoiceWhere),
      sql`${returned('invoices', 'd.id', match.factor, match.cost, match.promotion, noteFree, 2)} ${creditNoteLinesFrom(businessId, invoiceWhere)}`,
      sql`${returned('pos', 'd.id', sql.raw('i.unit_factor'), sql.raw('i.cost_cents'), sql`CASE WHEN ${returnFree} > 0 THEN ${freePromotion} END`, returnFree, 3)}
        ${saleReturnLinesFrom(businessId, saleWhere)}`,
      sql`${returned('pos', `''`, sql.raw('i.unit_factor'), sql.raw('i.cost_cents'), sql.raw('NULL'), sql.raw('(0)'), 3)} ${looseReturnLinesFrom(businessId, range)}`,
      sql`SELECT 'exchanges', x.exchange_id, x.variant_id, x.batch_no, ${EXCHANGE_LINE_SIGN} * x.qty, ${sql.raw(String(QTY_SCALE))}, ${EXCHANGE_LINE_SIGN} * x.total_cents,
          0, 0, x.cost_cents, NULL, 0, 0, NULL, 0, ${first(4, 'e.id', `COALESCE(x.created_at, '')`, 'x.id')}
        ${exchangeLinesFrom(businessId, range)}`,
    ],
    sql` UNION ALL `,
  );
}


/**
 * The cost of line l, as `resolveLineCost` finds it: per base unit, the
 * cost captured on the line, else for a stock-tracked variant its stock
 * rows' (own batch, "MAIN", any; in the order of the stock key), else the
 * variant's cost price; with why it has none.
 */
function lineCostSql(businessId: string): { unit: SQL; uncosted: SQL } {
  const row = (batch: SQL) =>
    sql`(SELECT st.cost_cents FROM stocks st WHERE st.variant_id = l.variant_id AND st.business_id = ${businessId} AND st.deleted_at IS NULL
      AND st.cost_cents > 0${batch} ORDER BY st.location_id, st.batch_no, st.rowid LIMIT 1)`;
  const stock = sql`COALESCE(${row(sql` AND st.batch_no = l.batch_no`)}, ${row(sql` AND st.batch_no = ${DEFAULT_BATCH}`)}, ${row(sql``)})`;
  const tracked = sql.raw(`(v.track_quantity = 1 OR v.track_batches = 1)`);
  return {
    unit: sql`CASE WHEN l.cost_cents > 0 THEN l.cost_cents WHEN ${tracked} THEN COALESCE(${stock}, 0) WHEN v.cost_price_cents > 0 THEN v.cost_price_cents ELSE 0 END`,
    uncosted: sql`CASE WHEN l.cost_cents > 0 THEN NULL WHEN ${tracked} THEN CASE WHEN ${stock} IS NULL THEN 'no_stock_cost' END
      WHEN v.cost_price_cents > 0 THEN NULL ELSE 'no_variant_cost' END`,
  };
}

const PROFIT_SUM_COLUMNS = ['part', 'key', 'n1', 'n2', 'n3', 'n4', 'n5', 'n6', 'n7', 'n8', 'n9', 'n10', 'n11', 't1', 't2', 't3', 't4', 'first'] as const;
interface ProfitSum {
  part: string;
  key: string;
  n: number[];
  t1: string | null;
  t2: string | null;
  t3: string | null;
  t4: string | null;
  first: string;
}

/**
 * The range's lines costed and summed in one statement: per channel, per
 * variant (with its name and SKU), per promotion (with its name and type),
 * and the documents of each channel. A line's cost of goods is
 * round(quantity × factor × unit cost ÷ 10⁸).
 */
async function profitSums(businessId: string, range: ReportDateRange): Promise<ProfitSum[]> {
  const cost = lineCostSql(businessId);
  const base = sqlBaseQty(sql.raw('c.qty'), sql.raw('c.unit_factor'));
  const m = sql.raw(`(CAST(c.qty AS INTEGER) * CAST(c.unit_factor AS INTEGER) * c.unit_cost + 50000000)`);
  const lineCost = sql`(${m} / 100000000 - (${m} % 100000000 < 0))`;
  const docs = (source: string, from: SQL) => sql`SELECT 'docs', ${sql.raw(`'${source}'`)}, COUNT(*), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, NULL, NULL, NULL, NULL, '' ${from}`;
  const rows = await rowsOf<Record<(typeof PROFIT_SUM_COLUMNS)[number], unknown>>(
    db,
    sql`WITH lines (source, doc_id, variant_id, batch_no, qty, unit_factor, revenue, tax, discount, cost_cents, promotion_id, free_base, promo, doc_promotion_id, doc_promo, first)
          AS (${profitLineRows(businessId, range)}),
        priced AS (SELECT l.*, ${cost.unit} AS unit_cost, ${cost.uncosted} AS uncosted FROM lines l LEFT JOIN variants v ON v.id = l.variant_id),
        costed AS (SELECT c.*, ${base} AS base_qty, ${lineCost} AS cost,
          CASE WHEN c.free_base = 0 THEN 0 WHEN c.free_base = ${base} THEN ${lineCost} ELSE ${sqlBaseQty(sql.raw('c.unit_cost'), sql.raw('c.free_base'))} END AS free_cost
          FROM priced c),
        promo_rows AS (
          SELECT c.promotion_id AS pid, c.doc_id, c.promo AS discount, c.free_base AS free_qty, c.free_cost, c.first
            FROM costed c WHERE c.promotion_id IS NOT NULL AND (c.free_base <> 0 OR c.promo > 0)
          UNION ALL SELECT c.doc_promotion_id, c.doc_id, c.doc_promo, 0, 0, c.first FROM costed c WHERE c.doc_promotion_id IS NOT NULL AND c.doc_promo > 0)
      SELECT 'block' AS part, c.source AS key, SUM(c.tax) AS n1, SUM(c.discount) AS n2, SUM(c.promo + c.doc_promo) AS n3,
          SUM(c.free_base) AS n4, SUM(c.free_cost) AS n5, SUM(CASE WHEN c.free_base = 0 THEN 0 WHEN c.free_base < 0 THEN -1 ELSE 1 END) AS n6,
          SUM(CASE WHEN c.uncosted IS NULL THEN 0 ELSE c.revenue END) AS n7, SUM(c.uncosted IS NOT NULL) AS n8,
          SUM(CASE WHEN c.uncosted IS NULL THEN c.revenue ELSE 0 END) AS n9, SUM(CASE WHEN c.uncosted IS NULL THEN c.cost ELSE 0 END) AS n10,
          SUM(c.uncosted IS NULL) AS n11, NULL AS t1, NULL AS t2, NULL AS t3, NULL AS t4, '' AS first
        FROM costed c GROUP BY c.source
      UNION ALL SELECT 'variant', c.variant_id, SUM(CASE WHEN c.uncosted IS NULL THEN c.base_qty ELSE 0 END), SUM(CASE WHEN c.uncosted IS NULL THEN c.revenue ELSE 0 END),
          SUM(CASE WHEN c.uncosted IS NULL THEN c.cost ELSE 0 END), SUM(c.uncosted IS NULL), SUM(CASE WHEN c.uncosted IS NULL THEN 0 ELSE c.base_qty END),
          SUM(CASE WHEN c.uncosted IS NULL THEN 0 ELSE c.revenue END), SUM(c.uncosted IS NOT NULL), SUM(c.promo + c.doc_promo),
          SUM(c.free_base), SUM(c.free_cost), COUNT(DISTINCT CASE WHEN c.uncosted IS NOT NULL THEN c.source END),
          MAX(c.uncosted), MIN(CASE WHEN c.uncosted IS NOT NULL THEN c.source END),
          (SELECT p.name FROM variants v JOIN products p ON p.id = v.product_id WHERE v.id = c.variant_id),
          (SELECT v.sku FROM variants v JOIN products p ON p.id = v.product_id WHERE v.id = c.variant_id), MIN(c.first)
        FROM costed c GROUP BY c.variant_id
      UNION ALL SELECT 'promo', r.pid, SUM(r.discount), SUM(r.free_qty), SUM(r.free_cost), COUNT(DISTINCT r.doc_id), 0, 0, 0, 0, 0, 0, 0,
          (SELECT pr.name FROM promotions pr WHERE pr.id = r.pid), (SELECT pr.type FROM promotions pr WHERE pr.id = r.pid),
          (SELECT COUNT(*) FROM promotions pr WHERE pr.id = r.pid), NULL, MIN(r.first)
        FROM promo_rows r GROUP BY r.pid
      UNION ALL ${docs('pos', sql`FROM orders d WHERE ${counterSaleWhere('d', businessId, range)}`)}
      UNION ALL ${docs('invoices', sql`FROM sales_invoices d WHERE ${invoiceSaleWhere('d', businessId, range)}`)}
      UNION ALL ${docs('exchanges', sql`FROM exchanges e WHERE ${completedExchangeWhere(businessId, range)}`)}`,
    PROFIT_SUM_COLUMNS,
  );
  return rows.map((r) => ({
    part: str(r.part),
    key: str(r.key),
    n: [r.n1, r.n2, r.n3, r.n4, r.n5, r.n6, r.n7, r.n8, r.n9, r.n10, r.n11].map(num),
    t1: textOrNull(r.t1),
    t2: textOrNull(r.t2),
    t3: textOrNull(r.t3),
    t4: textOrNull(r.t4),
    first: str(r.first),
  }));
}

/** Sums in the order their lines first came (by their `first` key). */
export const byFirstLine = (a: { first: string }, b: { first: string }) => (a.first < b.first ? -1 : a.first > b.first ? 1 : 0);

/** Revenue, cost of goods and gross profit of the range by channel, with uncosted sales and promotions listed. */
export async function getProfitLoss(args: Partial<ReportArgs> = {}, now?: Clock): Promise<ProfitLoss> {
  const { dateRange: range } = normalizeReportRange(args, now);
  const businessId = await currentBusinessId();
  const sums = await profitSums(businessId, range);

  const blocks: Record<ProfitSource, ProfitBlock> = { pos: emptyBlock(), invoices: emptyBlock(), exchanges: emptyBlock() };
  for (const s of sums) {
    const block = (blocks as Partial<Record<string, ProfitBlock>>)[s.key];
    if (!block) continue;
    if (s.part === 'docs') block.doc_count = s.n[0] ?? 0;
    if (s.part !== 'block') continue;
    const [tax, discount, scheme, freeQty, freeCost, freeLines, uncostedRevenue, uncostedCount, revenue, cogs, lineCount] = s.n as [number, number, number, number, number, number, number, number, number, number, number];
    Object.assign(block, {
      tax_cents: tax,
      discount_cents: discount,
      uncosted_revenue_cents: uncostedRevenue,
      uncosted_line_count: uncostedCount,
      revenue_cents: revenue,
      cogs_cents: cogs,
      line_count: lineCount,
      promo: { free_qty_units: freeQty, free_cost_cents: freeCost, free_line_count: freeLines, scheme_discount_cents: scheme },
    });
  }

  const pos = finish(blocks.pos);
  const invoices = finish(blocks.invoices);
  const exchangesBlock = finish(blocks.exchanges);
  const totals = sumBlocks([pos, invoices, exchangesBlock], [pos, invoices]);

  const variants = sums.filter((s) => s.part === 'variant').sort(byFirstLine);
  const nameOf = (s: ProfitSum) => (s.t3 === null ? { name: 'Unknown', sku: null } : { name: applyTextDisplayFormat(s.t3), sku: s.t4 });
  const top_products: ProfitTopProduct[] = variants
    .filter((v) => (v.n[3] ?? 0) > 0)
    .map((v) => {
      const [qty, revenue, cogs, , , , , scheme, freeQty, freeCost] = v.n;
      return {
        variant_id: v.key,
        product_name: nameOf(v).name,
        variant_sku: nameOf(v).sku,
        qty_sold_units: qty ?? 0,
        revenue_cents: revenue ?? 0,
        cogs_cents: cogs ?? 0,
        gross_profit_cents: (revenue ?? 0) - (cogs ?? 0),
        margin_pct: percentOf((revenue ?? 0) - (cogs ?? 0), revenue ?? 0),
        free_qty_units: freeQty ?? 0,
        free_cost_cents: freeCost ?? 0,
        scheme_discount_cents: scheme ?? 0,
      };
    })
    .sort((a, b) => b.gross_profit_cents - a.gross_profit_cents)
    .slice(0, PROFIT_TOP_PRODUCTS);

  const missing_cost: MissingCost[] = variants
    .filter((v) => (v.n[6] ?? 0) > 0)
    .map((v) => ({
      variant_id: v.key,
      product_name: nameOf(v).name,
      variant_sku: nameOf(v).sku,
      qty_sold_units: v.n[4] ?? 0,
      revenue_cents: v.n[5] ?? 0,
      source: (v.n[10] ?? 0) > 1 ? ('both' as const) : ((v.t2 as ProfitSource | null) ?? 'pos'),
      reason: (v.t1 as UncostedReason | null) ?? 'no_variant_cost',
    }))
    .sort((a, b) => b.revenue_cents - a.revenue_cents);

  const promos: PromoCost[] = sums
    .filter((s) => s.part === 'promo')
    .sort(byFirstLine)
    .map((p) => {
      const [discount = 0, freeQty = 0, freeCost = 0, docCount = 0] = p.n;
      const known = p.t3 !== null && p.t3 !== '0';
      const total = freeCost + discount;
      const base = totals.gross_profit_cents + total;
      return {
        promotion_id: p.key,
        promotion_name: known ? applyTextDisplayFormat(p.t1 ?? '') : englishReports.profitLoss.deletedScheme,
        promotion_type: known ? (p.t2 ?? '') : '',
        free_qty_units: freeQty,
        free_cost_cents: freeCost,
        discount_cents: discount,
        total_cost_cents: total,
        doc_count: docCount,
        profit_share_pct: base > 0 ? Math.round((total / base) * 10_000) / 100 : 0,
      };
    })
    .filter((p) => p.total_cost_cents !== 0 || p.free_qty_units !== 0)
    .sort((a, b) => b.total_cost_cents - a.total_cost_cents);

  return { range, totals, pos, invoices, exchanges: exchangesBlock, top_products, missing_cost, promos, generated_at: getCurrentDateTime(now) };
}
