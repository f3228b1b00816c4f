/**
 * The stock figures of a variant as the lists show them: on-hand quantity
 * (expired batches left out), low-stock threshold, cost, live batches, an
 * expired batch held, the nearest expiry and the expiry class of undated
 * batches. Read for many variants in one
 * grouped query, or worked out from one variant's rows in memory.
 */
import { dbSelectRaw } from '../data/database';
import { chunks } from '../lib/chunks';
import { flag, num, textOrNull } from './context';
import { DEFAULT_BATCH_NO } from './movements';
import { catalogueToday, isExpired } from './stockLevels';

/** The stock figures of one variant; quantities still scaled by 10,000. */
export interface StockSummary {
  qty: number;
  min_qty: number;
  stock_cost_cents: number;
  batch_count: number;
  has_expired_batch: boolean;
  nearest_expiry: string | null;
  /** Of live batches without a date: "short" if any is short, else "long" if any is long. */
  nearest_expiry_class: 'short' | 'long' | null;
  last_updated: string | null;
}

export const EMPTY_STOCK_SUMMARY: StockSummary = Object.freeze({
  qty: 0,
  min_qty: 0,
  stock_cost_cents: 0,
  batch_count: 0,
  has_expired_batch: false,
  nearest_expiry: null,
  nearest_expiry_class: null,
  last_updated: null,
});

/**
 * The grouped summary over `stocks` as SQL text with `?` marks, for the
 * catalogue query to join; parameters: today, today, today, today, the
 * business id, then the variant ids.
 */
/** The columns of `stockSummarySql`, in order. */
const STOCK_SUMMARY_COLUMNS = ['variant_id', 'qty', 'min_qty', 'stock_cost_cents', 'batch_count', 'has_expired_batch', 'nearest_expiry', 'nearest_expiry_class', 'last_updated'];

export function stockSummarySql(variantCount: number, ofProducts = false): string {
  const expired = "(s.expiry_date IS NOT NULL AND s.expiry_date <> '' AND substr(s.expiry_date, 1, 10) <= ?)";
  const other = "s.batch_no <> 'MAIN'";
  const marks = new Array<string>(variantCount).fill('?').join(', ');
  // With `ofProducts` the ids are products': their items' rows are summed. Narrowed by ids, the
  // business is only checked ("+" keeps SQLite off its index, which would walk every stock row).
  const ids = variantCount > 0 ? ` AND s.variant_id IN (${ofProducts ? `SELECT id FROM variants WHERE product_id IN (${marks})` : marks})` : '';
  return `SELECT s.variant_id AS variant_id,
    COALESCE(SUM(CASE WHEN s.batch_no = 'MAIN' THEN s.qty WHEN ${expired} THEN 0 ELSE s.qty END), 0) AS qty,
    COALESCE(MAX(CASE WHEN s.batch_no = 'MAIN' THEN s.min_qty END), 0) AS min_qty,
    COALESCE(MAX(CASE WHEN s.batch_no = 'MAIN' THEN s.cost_cents END), 0) AS stock_cost_cents,
    SUM(CASE WHEN ${other} AND s.qty > 0 AND NOT ${expired} THEN 1 ELSE 0 END) AS batch_count,
    MAX(CASE WHEN ${other} AND s.qty > 0 AND ${expired} THEN 1 ELSE 0 END) AS has_expired_batch,
    MIN(CASE WHEN ${other} AND s.qty > 0 AND s.expiry_date IS NOT NULL AND s.expiry_date <> '' AND NOT ${expired}
        THEN substr(s.expiry_date, 1, 10) END) AS nearest_expiry,
    CASE MAX(CASE WHEN ${other} AND s.qty > 0 AND (s.expiry_date IS NULL OR s.expiry_date = '')
        THEN CASE s.expiry_status WHEN 'short' THEN 2 WHEN 'long' THEN 1 END END)
      WHEN 2 THEN 'short' WHEN 1 THEN 'long' END AS nearest_expiry_class,
    MAX(s.last_updated) AS last_updated
  FROM stocks s WHERE ${ids ? '+' : ''}s.business_id = ?${ids} GROUP BY s.variant_id`;
}

export function stockSummaryParams(businessId: string, today: string, variantIds: readonly string[] = []): unknown[] {
  return [today, today, today, today, businessId, ...variantIds];
}

export function summaryFromRow(row: Record<string, unknown> | undefined): StockSummary {
  if (!row) return EMPTY_STOCK_SUMMARY;
  return {
    qty: num(row.qty),
    min_qty: num(row.min_qty),
    stock_cost_cents: num(row.stock_cost_cents),
    batch_count: num(row.batch_count),
    has_expired_batch: flag(row.has_expired_batch),
    nearest_expiry: textOrNull(row.nearest_expiry),
    nearest_expiry_class: expiryClassOf(row.nearest_expiry_class),
    last_updated: textOrNull(row.last_updated),
  };
}

function expiryClassOf(value: unknown): 'short' | 'long' | null {
  return value === 'short' || value === 'long' ? value : null;
}

/** The same figures from a variant's rows in memory (one item refreshed after a change). */
export function summarizeStockRows(rows: readonly StockRowLike[], today: string = catalogueToday()): StockSummary {
  if (!rows.length) return EMPTY_STOCK_SUMMARY;
  let qty = 0;
  let minQty: number | null = null;
  let cost: number | null = null;
  let batchCount = 0;
  let expiredBatch = false;
  let nearest: string | null = null;
  let expiryClass: 'short' | 'long' | null = null;
  let last: string | null = null;
  for (const r of rows) {
    const expired = isExpired(r.expiry_date, today);
    if (r.batch_no === DEFAULT_BATCH_NO) {
      qty += r.qty;
      minQty = Math.max(minQty ?? r.min_qty, r.min_qty);
      cost = Math.max(cost ?? r.cost_cents, r.cost_cents);
    } else {
      if (!expired) qty += r.qty;
      if (r.qty > 0 && !expired) {
        batchCount += 1;
        const date = r.expiry_date ? r.expiry_date.slice(0, 10) : null;
        if (date && (nearest === null || date < nearest)) nearest = date;
        const undatedClass = date ? null : expiryClassOf(r.expiry_status);
        if (undatedClass && expiryClass !== 'short') expiryClass = undatedClass;
      }
      if (r.qty > 0 && expired) expiredBatch = true;
    }
    if (r.last_updated && (last === null || r.last_updated > last)) last = r.last_updated;
  }
  return {
    qty,
    min_qty: minQty ?? 0,
    stock_cost_cents: cost ?? 0,
    batch_count: batchCount,
    has_expired_batch: expiredBatch,
    nearest_expiry: nearest,
    nearest_expiry_class: expiryClass,
    last_updated: last,
  };
}

export async function getStockSummaries(businessId: string, variantIds?: readonly string[]): Promise<Map<string, StockSummary>> {
  const out = new Map<string, StockSummary>();
  if (variantIds?.length === 0) return out;
  const today = catalogueToday();
  for (const ids of variantIds ? chunks(variantIds) : [[]]) {
    const rows = await dbSelectRaw(stockSummarySql(ids.length), stockSummaryParams(businessId || 'local', today, ids), STOCK_SUMMARY_COLUMNS);
    for (const row of rows) out.set(String(row.variant_id), summaryFromRow(row));
  }
  return out;
}

/** The fields of a stock row a summary reads. */
export interface StockRowLike {
  batch_no: string;
  qty: number;
  min_qty: number;
  cost_cents: number;
  expiry_date: string | null;
  expiry_status: string | null;
  last_updated: string | null;
}
