/**
 * The stock writes a document sends with its transaction's last batch: one
 * UPDATE of every stock row it changes, each as MAX(0, qty + delta) so stock
 * never goes below zero (a missing row is simply not updated), and one
 * INSERT of all its movement rows, which record the full change either way.
 * The rows are addressed by variant, batch and location.
 */
import { sql } from 'drizzle-orm';
import type { BatchItem } from 'drizzle-orm/batch';
import type { Db } from '../data/database';
import { stock_movements } from '../data/schema';
import { newId } from './context';
import type { MovementRefType, MovementType } from './movements';

export interface StockMovementPlan {
  variant_id: string;
  batch_no: string;
  /** Stored (× 10,000); negative takes stock away. */
  delta: number;
  type: MovementType;
  reason?: string | null;
}

export interface StockWriteScope {
  businessId: string;
  deviceId: string;
  locationId: string;
  refId: string;
  refType: MovementRefType;
  userId: string | null;
  now: string;
}

/** The net change per stock row of a list of movements; rows whose changes cancel out are left alone. */
export function netStockChanges(movements: readonly StockMovementPlan[]): { variant_id: string; batch_no: string; delta: number }[] {
  const net = new Map<string, { variant_id: string; batch_no: string; delta: number }>();
  for (const m of movements) {
    const key = `${m.variant_id}\u0000${m.batch_no}`;
    const change = net.get(key) ?? { variant_id: m.variant_id, batch_no: m.batch_no, delta: 0 };
    change.delta += m.delta;
    net.set(key, change);
  }
  return [...net.values()].filter((c) => c.delta !== 0);
}

/** The UPDATE of the rows the movements change and the INSERT of the movements; none when there are none. */
export function stockWrites(movements: readonly StockMovementPlan[], where: StockWriteScope, tx: Db): BatchItem<'sqlite'>[] {
  const writes: BatchItem<'sqlite'>[] = [];
  const changes = netStockChanges(movements);
  if (changes.length) {
    const cases = sql.join(
      changes.map((c) => sql`WHEN variant_id = ${c.variant_id} AND batch_no = ${c.batch_no} THEN MAX(0, qty + ${c.delta})`),
      sql` `,
    );
    const rows = sql.join(
      changes.map((c) => sql`(variant_id = ${c.variant_id} AND batch_no = ${c.batch_no} AND location_id = ${where.locationId})`),
      sql` OR `,
    );
    writes.push(tx.run(sql`UPDATE stocks SET qty = CASE ${cases} ELSE qty END, last_updated = ${where.now}, updated_at = ${where.now} WHERE ${rows}`));
  }
  if (movements.length) {
    writes.push(
      tx.insert(stock_movements).values(
        movements.map((m) => ({
          id: newId(),
          business_id: where.businessId,
          device_id: where.deviceId,
          variant_id: m.variant_id,
          batch_no: m.batch_no,
          location_id: where.locationId,
          type: m.type,
          qty_delta: m.delta,
          reason: m.reason ?? null,
          user_id: where.userId,
          ref_id: where.refId,
          ref_type: where.refType,
          created_at: where.now,
        })),
      ),
    );
  }
  return writes;
}
