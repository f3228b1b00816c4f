/**
 * Stock rows: one per variant, location and batch, with a default pool
 * "MAIN" per tracked variant. Quantities never go below zero, a raise
 * carries a weighted unit cost, and lowering takes from the oldest batch
 * first. Every quantity change here writes its movement row in the same
 * transaction.
 */
import { and, asc, eq, sql } from 'drizzle-orm';
import { db, type Db } from '../data/database';
import { getActiveLocationId } from '../data/identity';
import { stocks, variants } from '../data/schema';
import { DEFAULT_BATCH_NO } from './movements';
import { currentBusinessId, existingUserId, inTransaction, newId, serviceError, writeScope } from './context';
import { fromFixedQty, roundHalfUp, toFixedQty } from './quantity';
import { filled } from './textKeys';
import { auditAction, nowDbTime } from './seams';
import { catalogueToday, isExpired } from './stockLevels';
import { summarizeStockRows, type StockRowLike } from './stockSummaries';

export { DEFAULT_BATCH_NO };

// ---- rows

export interface StockRow extends StockRowLike {
  id: string;
  variant_id: string;
  location_id: string;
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
