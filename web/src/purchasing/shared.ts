/**
 * What the purchase operations share: their clock (the ledger's, so one
 * pinned clock orders a test's documents and supplier rows), the reads of a
 * purchase and its lines inside the writing transaction, the insert of line
 * rows, stock keys, and the clean-up of attachment files a failed save had
 * already stored.
 */
import { and, eq, isNull } from 'drizzle-orm';
import { existingUserId, isLanClient } from '../catalogue/context';
import { deleteMediaFile, type NewMediaRow } from '../catalogue/media';
import type { Db } from '../data/database';
import { getActiveLocationId } from '../data/identity';
import { media_files, purchase_items, purchases, serial_units, stock_movements, stocks } from '../data/schema';
import { ledgerNow } from '../ledger/clock';
import type { PurchaseLineRow } from './rules';

export type PurchaseRow = typeof purchases.$inferSelect;
export type PurchaseItemRow = typeof purchase_items.$inferSelect;
export type PurchaseSerialUnit = typeof serial_units.$inferSelect;

export function purchaseNow(): string {
  return ledgerNow();
}

/** The purchase of this business with that id, deleted ones included (a cancelled purchase carries `deleted_at`). */
export async function readPurchase(tx: Db, id: string, businessId: string): Promise<PurchaseRow | undefined> {
  const rows = await tx.select().from(purchases).where(and(eq(purchases.id, id), eq(purchases.business_id, businessId))).limit(1);
  return rows[0];
}

export function readLines(tx: Db, purchaseId: string): Promise<PurchaseItemRow[]> {
  return tx.select().from(purchase_items).where(eq(purchase_items.purchase_id, purchaseId)).orderBy(purchase_items.created_at, purchase_items.id);
}

/** The purchase's live serial units (any status). */
export function readUnits(tx: Db, purchaseId: string): Promise<PurchaseSerialUnit[]> {
  return tx.select().from(serial_units).where(and(eq(serial_units.purchase_id, purchaseId), isNull(serial_units.deleted_at)));
}

/** The user id when such a user exists, else null (a deleted user never makes a save fail). */
export const userOrNull = existingUserId;

export interface RowScope {
  businessId: string;
  deviceId: string;
  now: string;
}

/** Inserts line rows in their order; `created_at` steps by row so they read back in input order. */
export async function insertLineRows(tx: Db, purchaseId: string, rows: readonly PurchaseLineRow[], scope: RowScope): Promise<void> {
  if (!rows.length) return;
  // The insert of many rows is split to stay under the statement's parameter limit.
  for (let i = 0; i < rows.length; i += 50) {
    await tx.insert(purchase_items).values(
      rows.slice(i, i + 50).map((r) => ({
        id: r.id,
        business_id: scope.businessId,
        device_id: scope.deviceId,
        purchase_id: purchaseId,
        variant_id: r.variant_id,
        batch_no: r.batch_no,
        expiry_date: r.expiry_date,
        expiry_status: r.expiry_status,
        qty: r.qty,
        unit: r.unit,
        unit_factor: r.unit_factor,
        cost_cents: r.cost_cents,
        total_cents: r.total_cents,
        note: r.note,
        created_at: scope.now,
      })),
    );
  }
}

export async function insertMediaRows(tx: Db, rows: readonly NewMediaRow[]): Promise<void> {
  for (const row of rows) await tx.insert(media_files).values(row);
}

/**
 * Removes the files of prepared media rows that were never saved (the
 * purchase's transaction failed or was a retry). Files on the local-network
 * server are left: this device cannot delete them. A failed removal is
 * logged and does not hide the save's own error.
 */
export async function discardPreparedMedia(rows: readonly NewMediaRow[]): Promise<void> {
  if (isLanClient()) return;
  for (const row of rows) {
    if (row.storage_type !== 'filesystem' || !row.storage_key || row.sync_status !== 'pending_upload') continue;
    try {
      await deleteMediaFile(row.storage_key);
    } catch (err) {
      console.warn('[purchasing] could not remove an unsaved attachment:', err);
    }
  }
}

/** A stock key: (variant, batch). */
export const stockKey = (variantId: string, batchNo: string): string => `${variantId}\u0000${batchNo}`;

/** Quantities (scaled) per stock key. */
export function sumByKey(rows: readonly { variant_id: string; batch_no: string; qty: number }[]): Map<string, number> {
  const out = new Map<string, number>();
  for (const r of rows) out.set(stockKey(r.variant_id, r.batch_no), (out.get(stockKey(r.variant_id, r.batch_no)) ?? 0) + r.qty);
  return out;
}

export interface StockChangeScope extends RowScope {
  userId: string | null;
  refId: string;
  refType: 'purchase_edit' | 'purchase_cancellation' | 'purchase_return';
  reason: string | null;
}

/** The stock row of (variant, batch) at the active location, or none. */
export async function readStockRow(tx: Db, variantId: string, batchNo: string) {
  const rows = await tx
    .select({ id: stocks.id, qty: stocks.qty, cost_cents: stocks.cost_cents })
    .from(stocks)
    .where(and(eq(stocks.variant_id, variantId), eq(stocks.batch_no, batchNo), eq(stocks.location_id, getActiveLocationId())))
    .limit(1);
  return rows[0];
}

/**
 * Takes up to `qty` (scaled) off the stock row of (variant, batch) and
 * writes an "adjust" movement of what actually left it: stock never goes
 * below zero, and the row's log keeps summing to its quantity even when
 * part of the batch was sold meanwhile. Answers what left.
 */
export async function lowerStock(tx: Db, variantId: string, batchNo: string, qty: number, s: StockChangeScope): Promise<number> {
  const row = await readStockRow(tx, variantId, batchNo);
  const taken = Math.min(qty, Math.max(0, row?.qty ?? 0));
  if (!row || taken <= 0) return 0;
  await tx.update(stocks).set({ qty: row.qty - taken, last_updated: s.now, updated_at: s.now }).where(eq(stocks.id, row.id));
  await insertStockMovement(tx, variantId, batchNo, -taken, 'adjust', s);
  return taken;
}

export async function insertStockMovement(tx: Db, variantId: string, batchNo: string, delta: number, type: 'adjust' | 'restock', s: StockChangeScope): Promise<void> {
  await tx.insert(stock_movements).values({
    id: crypto.randomUUID(),
    business_id: s.businessId,
    device_id: s.deviceId,
    variant_id: variantId,
    batch_no: batchNo,
    location_id: getActiveLocationId(),
    type,
    qty_delta: delta,
    reason: s.reason,
    user_id: s.userId,
    ref_id: s.refId,
    ref_type: s.refType,
    created_at: s.now,
  });
}
