/**
 * Stock coming in from a purchase or an exchange, in the caller's
 * transaction: each line raises its batch at the active location (created
 * when missing) with a re-averaged unit cost, and writes its "restock"
 * movement. The rows are read in one query and written in one batch.
 */
import { and, eq, inArray, sql } from 'drizzle-orm';
import type { BatchItem } from 'drizzle-orm/batch';
import type { Db } from '../data/database';
import { getActiveLocationId } from '../data/identity';
import { stock_movements, stocks } from '../data/schema';
import { chunks } from '../lib/chunks';
import { newId } from './context';
import type { MovementRefType } from './movements';
import { roundHalfUp } from './quantity';
import { filled } from './textKeys';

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
