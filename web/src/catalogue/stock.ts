/**
 * Stock rows: one per variant, location and batch, with a default pool
 * "MAIN" per tracked variant. Quantities never go below zero, a raise
 * carries a weighted unit cost, and lowering takes from the oldest batch
 * first. Every quantity change here writes its movement row in the same
 * transaction.
 */
import { and, asc, eq, inArray, sql } from 'drizzle-orm';
import type { BatchItem } from 'drizzle-orm/batch';
import { useSyncExternalStore } from 'react';
import { db, dbSelectRaw, type Db } from '../data/database';
import { getActiveLocationId } from '../data/identity';
import { stock_movements, stocks, variants } from '../data/schema';
import { DEFAULT_BATCH_NO, type MovementRefType } from './movements';
import { getCurrentDate } from '../lib/dates';
import { translate } from '../i18n';
import { chunks } from '../lib/chunks';
import { currentBusinessId, existingUserId, flag, inTransaction, newId, num, serviceError, textOrNull, writeScope } from './context';
import { fromFixedQty, roundHalfUp, toFixedQty } from './quantity';
import { filled } from './textKeys';
import {
  auditAction,
  catalogueCapability,
  catalogueFeatures,
  catalogueNow,
  nowDbTime,
  subscribeCatalogueSettings,
  type ExpiryWarnings,
} from './seams';

export { DEFAULT_BATCH_NO };

/** Today's local date, the day on which a batch stops counting. */
export function catalogueToday(): string {
  return getCurrentDate(catalogueNow());
}

/** A row is expired from the start of its expiry day. */
export function isExpired(expiryDate: string | null | undefined, today: string = catalogueToday()): boolean {
  return !!expiryDate && expiryDate.slice(0, 10) <= today;
}

// ---- display classes

export type StockLevel = 'out' | 'low' | 'in';

export function stockLevel(qty: number, threshold = 0): StockLevel {
  if (!(qty > 0)) return 'out';
  if (qty <= threshold) return 'low';
  return 'in';
}

export type ExpiryLevel = 'expired' | 'critical' | 'warning' | 'ok';

export interface ExpiryClass {
  level: ExpiryLevel | null;
  /** Whole days left; absent for a batch without a date. */
  days?: number;
}

const DAY_MS = 86_400_000;

/** The expiry thresholds of the business (180 and 30 days unless set). */
export function expiryWarnings(): Required<ExpiryWarnings> {
  const w = catalogueFeatures().expiryWarnings ?? {};
  return { enabled: w.enabled !== false, warnDays: w.warnDays ?? 180, criticalDays: w.criticalDays ?? 30 };
}

export function expiryLevel(
  expiryDate: string | null | undefined,
  expiryStatus: string | null | undefined,
  warnDays = 180,
  criticalDays = 30,
  enabled = true,
  now: Date = catalogueNow(),
): ExpiryClass {
  const shown = (level: ExpiryLevel): ExpiryLevel => (enabled || level === 'expired' ? level : 'ok');
  if (expiryDate) {
    const midnight = Date.parse(`${expiryDate.slice(0, 10)}T00:00:00Z`);
    if (Number.isNaN(midnight)) return { level: null };
    const days = Math.floor((midnight - now.getTime()) / DAY_MS);
    const level: ExpiryLevel = days < 0 ? 'expired' : days <= criticalDays ? 'critical' : days <= warnDays ? 'warning' : 'ok';
    return { level: shown(level), days };
  }
  if (expiryStatus === 'short') return { level: shown('critical') };
  if (expiryStatus === 'long') return { level: shown('warning') };
  return { level: null };
}

/** Batch and expiry fields show when the business tracks batches (on unless switched off) and has the capability. */
export function isBatchTrackingEnabled(): boolean {
  return catalogueFeatures().batchTracking?.enabled !== false && catalogueCapability('batches_expiry');
}

export function useBatchTrackingEnabled(): boolean {
  return useSyncExternalStore(subscribeCatalogueSettings, isBatchTrackingEnabled, isBatchTrackingEnabled);
}

/** `expiryLevel` under the business's own warning days. */
export function businessExpiryLevel(expiryDate: string | null | undefined, expiryStatus: string | null | undefined, now: Date = catalogueNow()): ExpiryClass {
  const w = expiryWarnings();
  return expiryLevel(expiryDate, expiryStatus, w.warnDays, w.criticalDays, w.enabled, now);
}

function labelWithDate(prefix: string, digits: string | undefined, fallback: string): string {
  if (digits?.length !== 8) return fallback;
  return `${prefix} ${digits.slice(0, 4)}-${digits.slice(4, 6)}-${digits.slice(6, 8)}`;
}

/** How a batch number reads to a person: the opening pool, a production or reversal day, a receipt day. */
export function batchLabel(batchNo: string | null | undefined, fallback: string, t: (key: string) => string = translate): string {
  const b = batchNo ?? '';
  if (b === DEFAULT_BATCH_NO) return t('stocks.adjust.batchOpening');
  if (b.startsWith('MFG-')) return labelWithDate(t('stocks.adjust.batchProducedPrefix'), /^MFG-(\d{8})/.exec(b)?.[1], fallback);
  if (b.startsWith('REV-')) return labelWithDate(t('stocks.adjust.batchReversalPrefix'), /^REV-(\d{8})/.exec(b)?.[1], fallback);
  const received = /^PO-[A-Za-z0-9]*?(\d{2})(\d{2})(\d{2})-\d{2}(?:-L\d+)?$/.exec(b);
  if (received) return `${t('stocks.adjust.batchReceivedPrefix')} 20${received[1]}-${received[2]}-${received[3]}`;
  return b;
}

// ---- summaries

/** The stock figures of one variant; quantities still scaled by 10,000. */
export interface StockSummary {
  qty: number;
  min_qty: number;
  stock_cost_cents: number;
  batch_count: number;
  has_expired_batch: boolean;
  nearest_expiry: string | null;
  last_updated: string | null;
}

export const EMPTY_STOCK_SUMMARY: StockSummary = Object.freeze({
  qty: 0,
  min_qty: 0,
  stock_cost_cents: 0,
  batch_count: 0,
  has_expired_batch: false,
  nearest_expiry: null,
  last_updated: null,
});

/**
 * The grouped summary over `stocks` as SQL text with `?` marks, for the
 * catalogue query to join; parameters: today, today, today, today, the
 * business id, then the variant ids.
 */
/** The columns of `stockSummarySql`, in order. */
const STOCK_SUMMARY_COLUMNS = ['variant_id', 'qty', 'min_qty', 'stock_cost_cents', 'batch_count', 'has_expired_batch', 'nearest_expiry', 'last_updated'];

export function stockSummarySql(variantCount: number): string {
  const expired = "(s.expiry_date IS NOT NULL AND s.expiry_date <> '' AND substr(s.expiry_date, 1, 10) <= ?)";
  const other = "s.batch_no <> 'MAIN'";
  const ids = variantCount > 0 ? ` AND s.variant_id IN (${new Array<string>(variantCount).fill('?').join(', ')})` : '';
  return `SELECT s.variant_id AS variant_id,
    COALESCE(SUM(CASE WHEN s.batch_no = 'MAIN' THEN s.qty WHEN ${expired} THEN 0 ELSE s.qty END), 0) AS qty,
    COALESCE(MAX(CASE WHEN s.batch_no = 'MAIN' THEN s.min_qty END), 0) AS min_qty,
    COALESCE(MAX(CASE WHEN s.batch_no = 'MAIN' THEN s.cost_cents END), 0) AS stock_cost_cents,
    SUM(CASE WHEN ${other} AND s.qty > 0 AND NOT ${expired} THEN 1 ELSE 0 END) AS batch_count,
    MAX(CASE WHEN ${other} AND s.qty > 0 AND ${expired} THEN 1 ELSE 0 END) AS has_expired_batch,
    MIN(CASE WHEN ${other} AND s.qty > 0 AND s.expiry_date IS NOT NULL AND s.expiry_date <> '' AND NOT ${expired}
        THEN substr(s.expiry_date, 1, 10) END) AS nearest_expiry,
    MAX(s.last_updated) AS last_updated
  FROM stocks s WHERE s.business_id = ?${ids} GROUP BY s.variant_id`;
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
    last_updated: textOrNull(row.last_updated),
  };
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

// ---- rows

export interface StockRowLike {
  batch_no: string;
  qty: number;
  min_qty: number;
  cost_cents: number;
  expiry_date: string | null;
  last_updated: string | null;
}

export interface StockRow extends StockRowLike {
  id: string;
  variant_id: string;
  location_id: string;
  expiry_status: string | null;
  mfg_date: string | null;
  notes: string | null;
  created_at: string;
}

/** A stock row as the batch lists show it: quantities as decimals. */
export interface BatchRecord {
  id: string;
  variant_id: string;
  location_id: string;
  batch_no: string;
  expiry_date: string | null;
  expiry_status: string | null;
  mfg_date: string | null;
  cost_cents: number;
  notes: string | null;
  qty: number;
  last_updated: string | null;
  created_at: string;
}

/** Short-expiry class, dated batches earliest first, long-expiry class, undated. */
export function expiryOrderKey(row: { expiry_date: string | null; expiry_status: string | null }): string {
  if (row.expiry_date) return `B${row.expiry_date.slice(0, 10)}`;
  if (row.expiry_status === 'short') return 'A';
  if (row.expiry_status === 'long') return 'C';
  return 'D';
}

export function sortBatches<R extends { expiry_date: string | null; expiry_status: string | null; created_at: string }>(
  rows: readonly R[],
  today: string = catalogueToday(),
): R[] {
  return [...rows].sort((a, b) => {
    const ea = isExpired(a.expiry_date, today) ? 1 : 0;
    const eb = isExpired(b.expiry_date, today) ? 1 : 0;
    if (ea !== eb) return ea - eb;
    const ka = expiryOrderKey(a);
    const kb = expiryOrderKey(b);
    if (ka !== kb) return ka < kb ? -1 : 1;
    return a.created_at < b.created_at ? -1 : a.created_at > b.created_at ? 1 : 0;
  });
}

export function toBatchRecord(row: StockRow): BatchRecord {
  return {
    id: row.id,
    variant_id: row.variant_id,
    location_id: row.location_id,
    batch_no: row.batch_no,
    expiry_date: row.expiry_date,
    expiry_status: row.expiry_status ?? null,
    mfg_date: row.mfg_date,
    cost_cents: row.cost_cents,
    notes: row.notes,
    qty: fromFixedQty(row.qty),
    last_updated: row.last_updated,
    created_at: row.created_at,
  };
}

const stockColumns = {
  id: stocks.id,
  variant_id: stocks.variant_id,
  location_id: stocks.location_id,
  batch_no: stocks.batch_no,
  expiry_date: stocks.expiry_date,
  expiry_status: stocks.expiry_status,
  mfg_date: stocks.mfg_date,
  cost_cents: stocks.cost_cents,
  notes: stocks.notes,
  qty: stocks.qty,
  min_qty: stocks.min_qty,
  last_updated: stocks.last_updated,
  created_at: stocks.created_at,
};

/** Every stock row of a variant, oldest first (insertion order breaks ties). */
export async function readVariantStockRows(conn: Db, variantId: string, businessId?: string): Promise<StockRow[]> {
  const where = businessId
    ? and(eq(stocks.variant_id, variantId), eq(stocks.business_id, businessId))
    : eq(stocks.variant_id, variantId);
  return conn.select(stockColumns).from(stocks).where(where).orderBy(asc(stocks.created_at), asc(sql`rowid`));
}

/** Every batch of a variant ("MAIN" and serial-unit rows included, blank batches left out), in batch order. */
export async function getVariantBatches(variantId: string): Promise<BatchRecord[]> {
  const rows = await readVariantStockRows(db, variantId);
  return sortBatches(rows.filter((r) => r.batch_no !== '')).map(toBatchRecord);
}

// ---- guards

export async function isVariantSerialized(conn: Db, variantId: string, businessId?: string): Promise<boolean> {
  const where = businessId ? and(eq(variants.id, variantId), eq(variants.business_id, businessId)) : eq(variants.id, variantId);
  const rows = await conn.select({ is_serialized: variants.is_serialized }).from(variants).where(where).limit(1);
  return rows[0]?.is_serialized === true;
}

/** Refuses a pool edit of a serialized variant; a missing variant passes. */
export async function assertNotSerialized(variantId: string, businessId?: string, conn: Db = db): Promise<void> {
  const business = businessId ?? (await currentBusinessId());
  if (await isVariantSerialized(conn, variantId, business)) throw serviceError('stocks.serializedNoPoolEdit');
}

function assertQuantity(qty: unknown): number {
  if (typeof qty !== 'number' || !Number.isFinite(qty)) throw serviceError('stocks.adjust.mustBeWhole');
  if (qty < 0) throw serviceError('stocks.adjust.cannotBeNegative');
  return toFixedQty(qty);
}

function assertCost(cost: unknown): number | undefined {
  if (cost === undefined || cost === null) return undefined;
  if (typeof cost !== 'number' || !Number.isFinite(cost) || cost < 0) throw serviceError('products.dialog.costNegative');
  return Math.round(cost);
}

// ---- writes

export interface MovementRow {
  variantId: string;
  batchNo: string;
  delta: number;
  type: 'sale' | 'restock' | 'adjust' | 'refund' | 'transfer' | 'loss' | 'produce_in' | 'produce_out';
  reason: string | null;
  userId: string | null;
  refId?: string | null;
  refType?: string | null;
  locationId?: string | null;
}

/** One movement row, in the given transaction; `delta` already scaled. */
export async function insertMovement(conn: Db, businessId: string, deviceId: string, m: MovementRow): Promise<void> {
  await conn.run(
    sql`INSERT INTO stock_movements (id, business_id, device_id, variant_id, batch_no, location_id, type, qty_delta, reason, user_id, ref_id, ref_type, created_at)
        VALUES (${newId()}, ${businessId}, ${deviceId}, ${m.variantId}, ${m.batchNo}, ${m.locationId ?? null}, ${m.type},
                ${m.delta}, ${m.reason}, ${m.userId}, ${m.refId ?? null}, ${m.refType ?? null}, ${nowDbTime()})`,
  );
}

/**
 * The weighted unit cost after adding `addQty` at `addCost` to `oldQty` at
 * `oldCost`: the new cost alone when either cost is 0.
 */
export function weightedCost(oldQty: number, oldCost: number, addQty: number, addCost: number): number {
  const newQty = oldQty + addQty;
  if (newQty > 0 && oldCost > 0 && addCost > 0) return roundHalfUp((oldQty * oldCost + addQty * addCost) / newQty);
  return addCost;
}

export interface SetStockQtyResult {
  /** Scaled change of the on-hand quantity. */
  delta: number;
}

/**
 * Sets a variant's on-hand quantity to what the user typed. The figure it
 * measures against is the on-hand one (expired batches do not count), so
 * lowering takes from unexpired batches, oldest first, then "MAIN", and
 * leaves expired batches to be written off on their own.
 */
export async function setStockQty(
  variantId: string,
  qty: number,
  costCents?: number | null,
  reason?: string | null,
  userId?: string | null,
): Promise<SetStockQtyResult> {
  const target = assertQuantity(qty);
  const cost = assertCost(costCents);
  const { businessId, deviceId } = await writeScope();
  const result = await inTransaction(undefined, async (tx) => {
    if (await isVariantSerialized(tx, variantId, businessId)) throw serviceError('stocks.serializedNoPoolEdit');
    const today = catalogueToday();
    const rows = await readVariantStockRows(tx, variantId, businessId);
    const counted = rows.filter((r) => r.batch_no === DEFAULT_BATCH_NO || !isExpired(r.expiry_date, today));
    const onHand = counted.reduce((sum, r) => sum + r.qty, 0);
    const diff = target - onHand;
    const main = rows.find((r) => r.batch_no === DEFAULT_BATCH_NO);
    const user = await existingUserId(tx, userId);
    const why = filled(reason?.trim()) ?? `Manual adjustment to ${qty}`;
    const now = nowDbTime();
    const location = getActiveLocationId();
    if (diff > 0) {
      if (main) {
        const unitCost = cost ?? main.cost_cents;
        const newCost = weightedCost(main.qty, main.cost_cents, diff, unitCost);
        await tx
          .update(stocks)
          .set({ qty: main.qty + diff, cost_cents: newCost, last_updated: now, updated_at: now })
          .where(eq(stocks.id, main.id));
      } else {
        await tx.insert(stocks).values({
          id: newId(),
          business_id: businessId,
          device_id: deviceId,
          variant_id: variantId,
          location_id: location,
          batch_no: DEFAULT_BATCH_NO,
          qty: diff,
          cost_cents: cost ?? 0,
          min_qty: 0,
          last_updated: now,
          created_at: now,
        });
      }
      await insertMovement(tx, businessId, deviceId, {
        variantId, batchNo: DEFAULT_BATCH_NO, delta: diff, type: 'adjust', reason: why, userId: user, locationId: location,
      });
    } else if (diff < 0) {
      let remaining = -diff;
      const order = [...counted.filter((r) => r.batch_no !== DEFAULT_BATCH_NO), ...counted.filter((r) => r.batch_no === DEFAULT_BATCH_NO)];
      for (const row of order) {
        if (remaining <= 0) break;
        if (row.qty <= 0) continue;
        const take = Math.min(remaining, row.qty);
        await tx.update(stocks).set({ qty: row.qty - take, last_updated: now, updated_at: now }).where(eq(stocks.id, row.id));
        await insertMovement(tx, businessId, deviceId, {
          variantId, batchNo: row.batch_no, delta: -take, type: 'adjust', reason: why, userId: user, locationId: location,
        });
        remaining -= take;
      }
    }
    if (cost !== undefined && diff <= 0) {
      if (main) await tx.update(stocks).set({ cost_cents: cost, last_updated: now, updated_at: now }).where(eq(stocks.id, main.id));
      else {
        await tx.insert(stocks).values({
          id: newId(), business_id: businessId, device_id: deviceId, variant_id: variantId, location_id: location,
          batch_no: DEFAULT_BATCH_NO, qty: 0, cost_cents: cost, min_qty: 0, last_updated: now, created_at: now,
        });
      }
    }
    return { delta: diff };
  });
  const payload: Record<string, unknown> = { qty };
  if (cost !== undefined) payload.cost_cents = cost;
  if (reason) payload.reason = reason;
  await auditAction('set_stock_qty', 'stock', { userId: userId ?? null, entityId: variantId, payload });
  return result;
}

export interface NewBatch {
  variant_id: string;
  batch_no: string;
  qty: number;
  location_id?: string | null;
  expiry_date?: string | null;
  expiry_status?: 'short' | 'long' | null;
  mfg_date?: string | null;
  cost_cents?: number | null;
  notes?: string | null;
}

/** Inserts a batch row with the given quantity (no movement: callers that add stock log it). */
export async function createBatch(batch: NewBatch, userId?: string | null): Promise<string> {
  const batchNo = batch.batch_no.trim();
  if (!batchNo) throw serviceError('products.variant.batchFieldRequired');
  const qty = assertQuantity(batch.qty);
  const cost = assertCost(batch.cost_cents) ?? 0;
  const { businessId, deviceId } = await writeScope();
  await assertNotSerialized(batch.variant_id, businessId);
  const id = newId();
  const now = nowDbTime();
  await db.insert(stocks).values({
    id,
    business_id: businessId,
    device_id: deviceId,
    variant_id: batch.variant_id,
    location_id: batch.location_id ?? getActiveLocationId(),
    batch_no: batchNo,
    expiry_date: filled(batch.expiry_date) ?? null,
    expiry_status: batch.expiry_date ? null : (batch.expiry_status ?? null),
    mfg_date: batch.mfg_date ?? null,
    cost_cents: cost,
    notes: batch.notes ?? null,
    qty,
    min_qty: 0,
    last_updated: now,
    created_at: now,
  });
  await auditAction('add_batch', 'stock', { userId: userId ?? null, entityId: batch.variant_id, payload: { batch_no: batchNo, qty: batch.qty } });
  return id;
}

export interface BatchPatch {
  batch_no?: string;
  expiry_date?: string | null;
  expiry_status?: 'short' | 'long' | null;
  notes?: string | null;
  qty?: number;
  cost_cents?: number | null;
}

/** Writes the given fields of one batch row (the quantity as an absolute value, no movement). */
export async function updateBatch(stockId: string, variantId: string, patch: BatchPatch, userId?: string | null, conn: Db = db): Promise<void> {
  await assertNotSerialized(variantId, undefined, conn);
  const set: Partial<typeof stocks.$inferInsert> = { last_updated: nowDbTime() };
  if (patch.batch_no !== undefined) {
    if (!patch.batch_no.trim()) throw serviceError('products.variant.batchFieldRequired');
    set.batch_no = patch.batch_no.trim();
  }
  if (patch.expiry_date !== undefined) set.expiry_date = filled(patch.expiry_date) ?? null;
  if (patch.expiry_status !== undefined) set.expiry_status = patch.expiry_status;
  if (patch.expiry_date) set.expiry_status = null;
  if (patch.notes !== undefined) set.notes = patch.notes;
  if (patch.qty !== undefined) set.qty = assertQuantity(patch.qty);
  if (patch.cost_cents !== undefined) set.cost_cents = assertCost(patch.cost_cents) ?? 0;
  await conn.update(stocks).set(set).where(and(eq(stocks.id, stockId), eq(stocks.variant_id, variantId)));
  if (conn === db) await auditAction('update_batch', 'stock', { userId: userId ?? null, entityId: variantId, payload: { stock_id: stockId } });
}

/**
 * Sets one batch to an absolute quantity and logs the difference from its
 * stored quantity as one "adjust" movement, in one transaction, so the log
 * always sums to the row.
 */
export async function setBatchQty(
  stockId: string,
  variantId: string,
  newQty: number,
  options: { reason?: string | null; userId?: string | null; costCents?: number | null; fallbackReason?: (batchNo: string) => string } = {},
): Promise<number> {
  const target = assertQuantity(newQty);
  const cost = assertCost(options.costCents);
  const { businessId, deviceId } = await writeScope();
  const { diff: delta, batchNo } = await inTransaction(undefined, async (tx) => {
    if (await isVariantSerialized(tx, variantId, businessId)) throw serviceError('stocks.serializedNoPoolEdit');
    const rows = await tx
      .select({ qty: stocks.qty, batch_no: stocks.batch_no })
      .from(stocks)
      .where(and(eq(stocks.id, stockId), eq(stocks.variant_id, variantId)))
      .limit(1);
    const row = rows[0];
    if (!row) throw serviceError('serviceErrors.productNotFound');
    const diff = target - row.qty;
    const now = nowDbTime();
    const set: Partial<typeof stocks.$inferInsert> = { qty: target, last_updated: now, updated_at: now };
    if (cost !== undefined) set.cost_cents = cost;
    await tx.update(stocks).set(set).where(eq(stocks.id, stockId));
    if (diff !== 0) {
      const user = await existingUserId(tx, options.userId);
      const why = filled(options.reason?.trim()) ?? filled(options.fallbackReason?.(row.batch_no)) ?? `Manual adjustment to ${newQty}`;
      await insertMovement(tx, businessId, deviceId, {
        variantId, batchNo: row.batch_no, delta: diff, type: 'adjust', reason: why, userId: user,
      });
    }
    return { diff, batchNo: row.batch_no };
  });
  if (delta !== 0) {
    await auditAction('stock_adjust', 'stock', {
      userId: options.userId ?? null,
      entityId: variantId,
      payload: { qty_delta: fromFixedQty(delta), batch_no: batchNo, reason: options.reason ?? null },
    });
  }
  await auditAction('update_batch', 'stock', { userId: options.userId ?? null, entityId: variantId, payload: { stock_id: stockId } });
  return delta;
}

/** The low-stock threshold on the variant's "MAIN" row; without one nothing changes. */
export async function setMinQty(variantId: string, threshold: number, userId?: string | null): Promise<void> {
  const min = assertQuantity(threshold);
  await db
    .update(stocks)
    .set({ min_qty: min, last_updated: nowDbTime() })
    .where(and(eq(stocks.variant_id, variantId), eq(stocks.batch_no, DEFAULT_BATCH_NO)));
  await auditAction('set_min_qty', 'stock', { userId: userId ?? null, entityId: variantId, payload: { min_qty: threshold } });
}

/** The on-hand quantity of a variant (scaled), as the lists show it. */
export async function onHandQty(variantId: string, conn: Db = db): Promise<number> {
  const rows = await readVariantStockRows(conn, variantId);
  return summarizeStockRows(rows).qty;
}

// ---- intake (purchases, exchanges)

/**
 * The unit cost of a batch after an intake: the weighted average of what it
 * held and what came in. Unlike `weightedCost`, an intake at cost 0 still
 * re-averages (free goods lower the batch's cost); only a batch without a
 * cost of its own, or one left empty, takes the new cost outright.
 */
export function intakeCost(oldQty: number, oldCost: number, addQty: number, addCost: number): number {
  const newQty = oldQty + addQty;
  if (newQty > 0 && oldCost > 0) return roundHalfUp((oldQty * oldCost + addQty * addCost) / newQty);
  return addCost;
}

/** One intake of `addStockLines`: a scaled quantity at the cost of one base unit. */
export interface StockIntake {
  variantId: string;
  batchNo: string;
  expiryDate?: string | null;
  expiryStatus?: 'short' | 'long' | null;
  qty: number;
  costCents: number;
}

export interface StockIntakeScope {
  businessId: string;
  deviceId: string;
  refId: string | null;
  userId: string | null;
  now: string;
  refType?: MovementRefType;
}

/**
 * `addStock` for many lines at once, in the caller's transaction `tx`: the
 * rows are read in one query, each intake is applied in order (a key named
 * twice averages twice), and the writes go in one batch. Same rules as
 * `addStock`.
 */
export async function addStockLines(tx: Db, intakes: readonly StockIntake[], scope: StockIntakeScope): Promise<void> {
  if (!intakes.length) return;
  const location = getActiveLocationId();
  const key = (variantId: string, batchNo: string) => `${variantId}\u0000${batchNo}`;
  const held = new Map<string, { id: string; qty: number; cost: number; delta: number; expiryDate?: string; expiryStatus?: 'short' | 'long'; insert: boolean; variantId: string; batchNo: string }>();
  const batches = [...new Set(intakes.map((i) => i.batchNo))];
  for (const ids of chunks([...new Set(intakes.map((i) => i.variantId))])) {
    const rows = await tx
      .select({ id: stocks.id, variant_id: stocks.variant_id, batch_no: stocks.batch_no, qty: stocks.qty, cost_cents: stocks.cost_cents })
      .from(stocks)
      .where(and(inArray(stocks.variant_id, ids), inArray(stocks.batch_no, batches), eq(stocks.location_id, location)));
    for (const r of rows) {
      held.set(key(r.variant_id, r.batch_no), { id: r.id, qty: r.qty, cost: r.cost_cents, delta: 0, insert: false, variantId: r.variant_id, batchNo: r.batch_no });
    }
  }
  const touched: string[] = [];
  for (const intake of intakes) {
    const k = key(intake.variantId, intake.batchNo);
    let row = held.get(k);
    if (!row) {
      row = { id: newId(), qty: 0, cost: intake.costCents, delta: 0, insert: true, variantId: intake.variantId, batchNo: intake.batchNo };
      held.set(k, row);
    } else {
      row.cost = intakeCost(row.qty, row.cost, intake.qty, intake.costCents);
    }
    row.qty = Math.max(0, row.qty + intake.qty);
    row.delta += intake.qty;
    const expiry = filled(intake.expiryDate);
    if (expiry) row.expiryDate = expiry;
    if (intake.expiryStatus) row.expiryStatus = intake.expiryStatus;
    if (!touched.includes(k)) touched.push(k);
  }
  const writes: BatchItem<'sqlite'>[] = [];
  const inserts = touched.map((k) => held.get(k)).filter((r) => r?.insert === true);
  for (const part of chunks(inserts, 50)) {
    writes.push(
      tx.insert(stocks).values(
        part.map((r) => ({
          id: r?.id ?? newId(),
          business_id: scope.businessId,
          device_id: scope.deviceId,
          variant_id: r?.variantId ?? '',
          location_id: location,
          batch_no: r?.batchNo ?? '',
          qty: r?.qty ?? 0,
          cost_cents: r?.cost ?? 0,
          expiry_date: r?.expiryDate ?? null,
          expiry_status: r?.expiryStatus ?? null,
          min_qty: 0,
          last_updated: scope.now,
          created_at: scope.now,
        })),
      ),
    );
  }
  for (const k of touched) {
    const r = held.get(k);
    if (!r || r.insert) continue;
    const set: Partial<typeof stocks.$inferInsert> = {
      // The quantity is raised in the statement itself, never below zero.
      qty: sql`MAX(0, ${stocks.qty} + ${r.delta})` as unknown as number,
      cost_cents: r.cost,
      last_updated: scope.now,
      updated_at: scope.now,
    };
    if (r.expiryDate) set.expiry_date = r.expiryDate;
    if (r.expiryStatus) set.expiry_status = r.expiryStatus;
    writes.push(tx.update(stocks).set(set).where(eq(stocks.id, r.id)));
  }
  for (const part of chunks(intakes, 50)) {
    writes.push(
      tx.insert(stock_movements).values(
        part.map((intake) => ({
          id: newId(),
          business_id: scope.businessId,
          device_id: scope.deviceId,
          variant_id: intake.variantId,
          batch_no: intake.batchNo,
          location_id: location,
          type: 'restock' as const,
          qty_delta: intake.qty,
          reason: null,
          user_id: scope.userId,
          ref_id: scope.refId,
          ref_type: scope.refType ?? 'purchase',
          created_at: scope.now,
        })),
      ),
    );
  }
  const [first, ...rest] = writes;
  if (first) await tx.batch([first, ...rest]);
}

/**
 * Adds `qty` (scaled) at `costCents` a base unit to the stock row of
 * (variant, batch, active location) inside the caller's transaction `tx`,
 * creating the row when missing, and writes its "restock" movement. The
 * quantity is set in the statement itself (MAX(0, qty + dq)); the expiry is
 * written only when given, so a missing value never clears a stored one.
 */
export async function addStock(
  tx: Db,
  variantId: string,
  batchNo: string,
  expiryDate: string | null | undefined,
  expiryStatus: 'short' | 'long' | null | undefined,
  qty: number,
  costCents: number,
  businessId: string,
  deviceId: string,
  refId: string | null,
  userId: string | null,
  now: string,
  refType: MovementRefType = 'purchase',
): Promise<void> {
  await addStockLines(tx, [{ variantId, batchNo, expiryDate, expiryStatus, qty, costCents }], { businessId, deviceId, refId, userId, now, refType });
}
