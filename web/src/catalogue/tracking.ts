/**
 * The tracking switches of a variant: quantity, batches and expiry. Stock
 * received (a purchase, an exchange's incoming goods) switches on what its
 * lines need, so a batch or an expiry typed in is never lost on a variant
 * that did not track it yet.
 */
import { and, eq, inArray, sql } from 'drizzle-orm';
import type { Db } from '../data/database';
import { getActiveLocationId } from '../data/identity';
import { stock_movements, stocks, variants } from '../data/schema';
import { chunks } from '../lib/chunks';
import { newId } from './context';
import { DEFAULT_BATCH_NO } from './movements';

/** A line being received, as far as its tracking goes. */
export interface TrackedLine {
  variant_id: string;
  batch_no: string;
  expiry_date: string | null;
  expiry_status: 'short' | 'long' | null;
}

export interface TrackingScope {
  businessId: string;
  deviceId: string;
  now: string;
}

async function trackingFlags(tx: Db, variantId: string) {
  const rows = await tx
    .select({ track_quantity: variants.track_quantity, track_batches: variants.track_batches, track_expiry: variants.track_expiry })
    .from(variants)
    .where(eq(variants.id, variantId))
    .limit(1);
  return rows[0];
}

/**
 * Switches quantity tracking on for a variant that does not track it yet,
 * and makes sure it has a "MAIN" row at the active location (quantity 0).
 * A missing variant, or one already tracking, is left alone.
 */
export async function enableTrackQuantity(tx: Db, variantId: string, businessId: string, deviceId: string, now: string): Promise<void> {
  const flags = await trackingFlags(tx, variantId);
  if (!flags || flags.track_quantity) return;
  await tx.update(variants).set({ track_quantity: true, updated_at: now }).where(eq(variants.id, variantId));
  const location = getActiveLocationId();
  await tx.run(
    sql`INSERT OR IGNORE INTO stocks (id, business_id, device_id, variant_id, location_id, batch_no, qty, cost_cents, min_qty, last_updated, created_at)
        VALUES (${newId()}, ${businessId}, ${deviceId}, ${variantId}, ${location}, ${DEFAULT_BATCH_NO}, 0, 0, 0, ${now}, ${now})`,
  );
}

/**
 * Switches batch tracking on; then stock left on the blank batch (older
 * data) at the active location moves whole onto "MAIN" (created with cost
 * 0 when missing), so no quantity stays on a batch nothing can pick.
 */
export async function enableTrackBatches(tx: Db, variantId: string, businessId: string, deviceId: string, now: string): Promise<void> {
  const flags = await trackingFlags(tx, variantId);
  if (!flags || flags.track_batches) return;
  await tx.update(variants).set({ track_batches: true, updated_at: now }).where(eq(variants.id, variantId));
  const location = getActiveLocationId();
  const blank = await tx
    .select({ id: stocks.id, qty: stocks.qty })
    .from(stocks)
    .where(and(eq(stocks.variant_id, variantId), eq(stocks.batch_no, ''), eq(stocks.location_id, location)))
    .limit(1);
  const moved = blank[0]?.qty ?? 0;
  if (!blank[0] || moved <= 0) return;
  await tx.update(stocks).set({ qty: 0, last_updated: now, updated_at: now }).where(eq(stocks.id, blank[0].id));
  await tx.run(
    sql`INSERT INTO stocks (id, business_id, device_id, variant_id, location_id, batch_no, qty, cost_cents, min_qty, last_updated, created_at)
        VALUES (${newId()}, ${businessId}, ${deviceId}, ${variantId}, ${location}, ${DEFAULT_BATCH_NO}, ${moved}, 0, 0, ${now}, ${now})
        ON CONFLICT (variant_id, location_id, batch_no) DO UPDATE SET qty = qty + excluded.qty, last_updated = excluded.last_updated, updated_at = excluded.last_updated`,
  );
  // The file's rule holds here too: each row's log still sums to its quantity.
  for (const [batchNo, delta] of [['', -moved], [DEFAULT_BATCH_NO, moved]] as const) {
    await tx.insert(stock_movements).values({
      id: newId(), business_id: businessId, device_id: deviceId, variant_id: variantId, batch_no: batchNo, location_id: location,
      type: 'transfer', qty_delta: delta, reason: 'Batch tracking switched on', user_id: null, ref_id: null, ref_type: null, created_at: now,
    });
  }
}

/** Switches expiry tracking on; a missing variant, or one already tracking, is left alone. */
export async function enableTrackExpiry(tx: Db, variantId: string, now: string): Promise<void> {
  const flags = await trackingFlags(tx, variantId);
  if (!flags || flags.track_expiry) return;
  await tx.update(variants).set({ track_expiry: true, updated_at: now }).where(eq(variants.id, variantId));
}

/**
 * The tracking switches a variant needs for lines being received: quantity
 * always; batches when a line has an expiry or a batch the user named (not
 * derived from the number); expiry when a line has one. Variants in order of
 * first appearance.
 */
function trackingNeeds(
  rows: readonly TrackedLine[],
  isUserBatch: (row: TrackedLine, index: number) => boolean,
): { variant_id: string; batches: boolean; expiry: boolean }[] {
  const out = new Map<string, { variant_id: string; batches: boolean; expiry: boolean }>();
  rows.forEach((row, i) => {
    const need = out.get(row.variant_id) ?? { variant_id: row.variant_id, batches: false, expiry: false };
    const expiry = !!row.expiry_date || !!row.expiry_status;
    if (expiry || isUserBatch(row, i)) need.batches = true;
    if (expiry) need.expiry = true;
    out.set(row.variant_id, need);
  });
  return [...out.values()];
}

/** The tracking switches, in order of each variant's first line. */
export async function switchTracking(
  tx: Db,
  rows: readonly TrackedLine[],
  isUserBatch: (row: TrackedLine, index: number) => boolean,
  scope: TrackingScope,
): Promise<void> {
  const needs = trackingNeeds(rows, isUserBatch);
  // One read of every variant's flags; only a flag that is off costs a switch.
  const flags = new Map<string, { q: boolean; b: boolean; e: boolean }>();
  for (const ids of chunks(needs.map((n) => n.variant_id))) {
    const found = await tx
      .select({ id: variants.id, q: variants.track_quantity, b: variants.track_batches, e: variants.track_expiry })
      .from(variants)
      .where(inArray(variants.id, ids));
    for (const f of found) flags.set(f.id, f);
  }
  for (const need of needs) {
    const f = flags.get(need.variant_id);
    if (!f) continue;
    if (!f.q) await enableTrackQuantity(tx, need.variant_id, scope.businessId, scope.deviceId, scope.now);
    if (need.batches && !f.b) await enableTrackBatches(tx, need.variant_id, scope.businessId, scope.deviceId, scope.now);
    if (need.expiry && !f.e) await enableTrackExpiry(tx, need.variant_id, scope.now);
  }
}
