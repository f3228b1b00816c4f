/**
 * Which stock batches an invoice's lines are taken from. Reading the
 * variants and their stock rows (`loadAllocationContext`) happens inside the
 * transaction that writes the invoice, so no other sale can empty a batch in
 * between; `resolveInvoiceLines` is pure apart from taking what it allocates
 * off the working copies of those rows, so two lines of one item see what
 * the first one took.
 *
 * A line never fails for want of stock here: what no batch covers goes to
 * the item's "MAIN" batch (stock checks belong to the editor). Quantities
 * are stored × 10,000; money in cents; halves round upward.
 */
import { and, eq, inArray, isNull, or, type SQLWrapper } from 'drizzle-orm';
import { fixedQtyInBaseUnits, toFixedQty } from '../catalogue/quantity';
import { DEFAULT_BATCH_NO } from '../catalogue/stock';
import { db, type Db } from '../data/database';
import { getActiveLocationId } from '../data/identity';
import { stocks, variants } from '../data/schema';
import { roundHalfUp } from '../lib/rounding';
import { INVOICE_ERRORS, invoiceError } from './errors';

export type BatchFulfillmentMode = 'fefo' | 'fifo' | 'lifo' | 'manual';
export const BATCH_FULFILLMENT_MODES: readonly BatchFulfillmentMode[] = ['fefo', 'fifo', 'lifo', 'manual'];

/** One line as the editor sends it. */
export interface InvoiceLineInput {
  variant_id: string;
  /** In the line's unit. */
  qty: number;
  /** The same quantity in base units, for alternate units. */
  qty_stock?: number | null;
  alt_unit?: string | null;
  alt_factor?: number | null;
  /** A chosen batch; for a serialized item the id of the unit sold. */
  batch_no?: string | null;
  /** Per unit of the line's unit. */
  price_cents: number;
  /** The line's whole discount, manual plus promotion. */
  discount_cents?: number | null;
  promo_discount_cents?: number | null;
  promotion_id?: string | null;
  tax_rate_bps?: number | null;
  tax_amount_cents?: number | null;
  /** A ready tax amount, used only when both fields above are null. */
  tax_cents?: number | null;
}

export interface AllocationVariant {
  id: string;
  track_quantity: boolean;
  track_batches: boolean;
  is_serialized: boolean;
  cost_price_cents: number | null;
}

export type AllocationStockRow = typeof stocks.$inferSelect;

export interface AllocationContext {
  variantMap: Map<string, AllocationVariant>;
  /** Working copies: allocation lowers their `qty` as it goes. */
  stockByVariant: Map<string, AllocationStockRow[]>;
}

export interface ResolvedLine {
  variant_id: string;
  batch_no: string;
  /** Stored, in the line's unit. */
  qty: number;
  price_cents: number;
  discount_cents: number;
  tax_cents: number;
  tax_rate_bps: number | null;
  tax_amount_cents: number | null;
  cost_cents: number;
  unit: string | null;
  /** Stored; 10,000 for the base unit. */
  unit_factor: number;
  promotion_id: string | null;
  promo_discount_cents: number;
}

/**
 * The variants of this business (not deleted) and their stock rows at the
 * active location. `extraVariantIds` is an SQL list of more ids (the lines
 * of a stored invoice), so they are read in the same statement.
 */
export async function loadAllocationContext(variantIds: readonly string[], businessId: string, conn: Db = db, extraVariantIds?: SQLWrapper): Promise<AllocationContext> {
  const ids = [...new Set(variantIds)];
  if (!ids.length && !extraVariantIds) return { variantMap: new Map(), stockByVariant: new Map() };
  const variantsWanted = (column: typeof variants.id | typeof stocks.variant_id) =>
    extraVariantIds ? or(ids.length ? inArray(column, ids) : undefined, inArray(column, extraVariantIds)) : inArray(column, ids);
  const [variantRows, stockRows] = await Promise.all([
    conn
      .select({
        id: variants.id,
        track_quantity: variants.track_quantity,
        track_batches: variants.track_batches,
        is_serialized: variants.is_serialized,
        cost_price_cents: variants.cost_price_cents,
      })
      .from(variants)
      .where(and(variantsWanted(variants.id), eq(variants.business_id, businessId), isNull(variants.deleted_at))),
    conn
      .select()
      .from(stocks)
      .where(and(variantsWanted(stocks.variant_id), eq(stocks.business_id, businessId), eq(stocks.location_id, getActiveLocationId()))),
  ]);
  const stockByVariant = new Map<string, AllocationStockRow[]>();
  for (const row of stockRows) {
    const list = stockByVariant.get(row.variant_id) ?? [];
    list.push({ ...row });
    stockByVariant.set(row.variant_id, list);
  }
  return { variantMap: new Map(variantRows.map((v) => [v.id, v])), stockByVariant };
}

const EXPIRY_STATUS_RANK: Record<string, number> = { short: 0, long: 1 };

const byCreated = (a: AllocationStockRow, b: AllocationStockRow) => (a.created_at < b.created_at ? -1 : a.created_at > b.created_at ? 1 : 0);

/**
 * First-expiry-first-out: dated batches before undated ones, dated by date;
 * equal or missing dates by expiry class ("short", "long", none), then by
 * age. (The catalogue's display order puts a short-class undated batch
 * before dated ones; allocation does not.)
 */
export function fefoCompare(a: AllocationStockRow, b: AllocationStockRow): number {
  const da = a.expiry_date ? a.expiry_date.slice(0, 10) : '';
  const dbb = b.expiry_date ? b.expiry_date.slice(0, 10) : '';
  if (da && !dbb) return -1;
  if (!da && dbb) return 1;
  if (da !== dbb) return da < dbb ? -1 : 1;
  const sa = EXPIRY_STATUS_RANK[a.expiry_status ?? ''] ?? 2;
  const sb = EXPIRY_STATUS_RANK[b.expiry_status ?? ''] ?? 2;
  if (sa !== sb) return sa - sb;
  return byCreated(a, b);
}

function orderCandidates(rows: AllocationStockRow[], mode: BatchFulfillmentMode): AllocationStockRow[] {
  if (mode === 'lifo') return [...rows].sort((a, b) => byCreated(b, a));
  if (mode === 'fifo') return [...rows].sort(byCreated);
  return [...rows].sort(fefoCompare);
}

/** A batch counts until the day it expires: one expiring today is already skipped. */
const isAllocatable = (row: AllocationStockRow, today: string) => row.qty > 0 && (!row.expiry_date || row.expiry_date.slice(0, 10) > today);

/**
 * The invoice's lines allocated to batches, in input order. Throws
 * "SERIAL_UNIT_REQUIRED" for a serialized line without its unit and
 * "SERIAL_UNIT_QTY" for one whose quantity is not exactly 1.
 */
export function resolveInvoiceLines(
  lines: readonly InvoiceLineInput[],
  variantMap: ReadonlyMap<string, AllocationVariant>,
  stockByVariant: ReadonlyMap<string, AllocationStockRow[]>,
  mode: BatchFulfillmentMode,
  today: string,
): ResolvedLine[] {
  const out: ResolvedLine[] = [];
  for (const line of lines) {
    const variant = variantMap.get(line.variant_id);
    const chosen = (line.batch_no ?? '').trim();
    if (variant?.is_serialized) {
      if (!chosen) throw invoiceError(INVOICE_ERRORS.serialUnitRequired);
      if (line.qty !== 1) throw invoiceError(INVOICE_ERRORS.serialUnitQty);
    }
    const stockQty = line.qty_stock ?? line.qty;
    const S = toFixedQty(stockQty);
    const ratio = S > 0 ? line.qty / stockQty : 1;
    const rows = stockByVariant.get(line.variant_id) ?? [];
    const fallbackCost =
      variant && (variant.track_quantity || variant.track_batches)
        ? (rows.find((r) => r.batch_no === DEFAULT_BATCH_NO)?.cost_cents ?? 0)
        : (variant?.cost_price_cents ?? 0);
    const costOf = (row: AllocationStockRow | undefined) => (row && row.cost_cents > 0 ? row.cost_cents : fallbackCost);
    const base = {
      variant_id: line.variant_id,
      price_cents: line.price_cents,
      tax_rate_bps: line.tax_rate_bps ?? null,
      tax_amount_cents: line.tax_amount_cents ?? null,
      unit: line.alt_unit ?? null,
      unit_factor: toFixedQty(line.alt_factor ?? 1),
      promotion_id: line.promotion_id ?? null,
    };
    const discount = line.discount_cents ?? 0;
    const tax = line.tax_cents ?? 0;
    const promo = line.promo_discount_cents ?? 0;
    const whole = (batchNo: string, cost: number): ResolvedLine => ({
      ...base,
      batch_no: batchNo,
      qty: toFixedQty(line.qty),
      discount_cents: discount,
      tax_cents: tax,
      promo_discount_cents: promo,
      cost_cents: cost,
    });

    if (!variant?.track_quantity) {
      out.push(whole(chosen || DEFAULT_BATCH_NO, fallbackCost));
      continue;
    }
    if (chosen) {
      const row = rows.find((r) => r.batch_no === chosen);
      if (row) row.qty -= S;
      out.push(whole(chosen, costOf(row)));
      continue;
    }
    let remaining = S;
    let discountLeft = discount;
    let taxLeft = tax;
    let promoLeft = promo;
    const take = (batchNo: string, taken: number, cost: number) => {
      // Each take gets its share of what is left; the last take gets all of it.
      const share = (left: number) => (taken >= remaining ? left : roundHalfUp((left * taken) / remaining));
      const part = { discount: share(discountLeft), tax: share(taxLeft), promo: share(promoLeft) };
      out.push({
        ...base,
        batch_no: batchNo,
        qty: roundHalfUp(taken * ratio),
        discount_cents: part.discount,
        tax_cents: part.tax,
        promo_discount_cents: part.promo,
        cost_cents: cost,
      });
      discountLeft -= part.discount;
      taxLeft -= part.tax;
      promoLeft -= part.promo;
      remaining -= taken;
    };
    for (const row of orderCandidates(rows.filter((r) => isAllocatable(r, today)), mode)) {
      if (remaining <= 0) break;
      const taken = Math.min(remaining, row.qty);
      row.qty -= taken;
      take(row.batch_no, taken, costOf(row));
    }
    if (remaining > 0) take(DEFAULT_BATCH_NO, remaining, fallbackCost);
  }
  return out;
}

/** A stored line quantity in base units, still stored: qty × factor. */
export function toBaseQty(line: { qty: number; unit_factor: number | null }): number {
  return fixedQtyInBaseUnits(line.qty, line.unit_factor);
}
