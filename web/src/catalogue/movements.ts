/**
 * The stock movement log: one row for every change of stock, the general
 * writer that moves the stock row with it, the history reader, and the
 * per-device clean-ups that keep the log small.
 */
import { sql } from 'drizzle-orm';
import { db, withCaptureSuppressed, type Db } from '../data/database';
import { getBusinessId } from '../data/identity';
import { addSecondsUTC } from '../lib/dates';
import { readKey, writeKey } from '../workspace/storage';
import { existingUserId, inTransaction, isLanClient, newId, num, rowsOf, str, textOrNull, writeScope } from './context';
import { filled } from './textKeys';
import { fromFixedQty, toFixedQty } from './quantity';
import { auditAction, catalogueNow, nowDbTime } from './seams';

/** The batch of stock that carries no batch number of its own. */
export const DEFAULT_BATCH_NO = 'MAIN';

export const MOVEMENT_TYPES = ['sale', 'restock', 'adjust', 'refund', 'transfer', 'loss', 'produce_in', 'produce_out'] as const;
export type MovementType = (typeof MOVEMENT_TYPES)[number];

export const MOVEMENT_REF_TYPES = [
  'order', 'pos_return', 'pos_return_void', 'purchase', 'purchase_edit', 'purchase_cancellation', 'purchase_return',
  'sales_invoice', 'sales_return', 'exchange', 'exchange_cancellation', 'production', 'production_reversal',
  'product_form', 'serial_intake', 'serial_write_off', 'import',
] as const;
export type MovementRefType = (typeof MOVEMENT_REF_TYPES)[number];

export const STOCK_MOVEMENT_RETENTION_DAYS = 90;
export const UNTRACKED_SWEEP_INTERVAL_MS = 86_400_000;
/** Kept for ever unless a pruned reference wrote them. */
export const KEPT_MOVEMENT_TYPES: readonly MovementType[] = ['adjust', 'loss'];
export const PRUNED_MOVEMENT_REFS: readonly MovementRefType[] = ['purchase_cancellation', 'purchase_edit', 'sales_invoice', 'exchange_cancellation'];
export const UNTRACKED_SWEEP_KEY_PREFIX = 'quillmer-untracked-sweep-at:';

export interface MovementRequest {
  variant_id: string;
  type: MovementType;
  /** Signed decimal change in base units. */
  qty_delta: number;
  batch_no?: string | null;
  reason?: string | null;
  user_id?: string | null;
  ref_id?: string | null;
  ref_type?: MovementRefType | null;
}

/**
 * Records a movement and moves the stock row of its batch with it (never
 * below zero), all or nothing. Pass the caller's transaction as `conn` to
 * run inside it.
 */
export async function logStockMovement(request: MovementRequest, conn?: Db): Promise<void> {
  if (!(MOVEMENT_TYPES as readonly string[]).includes(request.type)) throw new Error(`Unknown stock movement type "${request.type}"`);
  const { businessId, deviceId } = await writeScope();
  const batch = filled(request.batch_no) ?? DEFAULT_BATCH_NO;
  const delta = toFixedQty(request.qty_delta);
  await inTransaction(conn, async (tx) => {
    const user = await existingUserId(tx, request.user_id);
    const now = nowDbTime();
    await tx.run(
      sql`INSERT INTO stock_movements (id, business_id, device_id, variant_id, batch_no, location_id, type, qty_delta, reason, user_id, ref_id, ref_type, created_at)
          VALUES (${newId()}, ${businessId}, ${deviceId}, ${request.variant_id}, ${batch}, NULL, ${request.type}, ${delta},
                  ${request.reason ?? null}, ${user}, ${request.ref_id ?? null}, ${request.ref_type ?? null}, ${now})`,
    );
    const tracked = await tx.all<unknown[]>(
      sql`SELECT track_quantity FROM variants WHERE id = ${request.variant_id} AND business_id = ${businessId} LIMIT 1`,
    );
    if (!tracked.length || num(tracked[0]?.[0]) === 0) return;
    const existing = await tx.all<unknown[]>(
      sql`SELECT 1 FROM stocks WHERE variant_id = ${request.variant_id} AND batch_no = ${batch} AND business_id = ${businessId} LIMIT 1`,
    );
    if (existing.length) {
      await tx.run(
        sql`UPDATE stocks SET qty = MAX(0, qty + ${delta}), last_updated = ${now}
            WHERE variant_id = ${request.variant_id} AND batch_no = ${batch} AND business_id = ${businessId}`,
      );
    } else {
      await tx.run(
        sql`INSERT INTO stocks (id, business_id, device_id, variant_id, batch_no, qty, min_qty, last_updated, created_at)
            VALUES (${newId()}, ${businessId}, ${deviceId}, ${request.variant_id}, ${batch}, ${Math.max(0, delta)}, 0, ${now}, ${now})`,
      );
    }
  });
  if (request.type === 'adjust' || request.type === 'loss') {
    const audit = auditAction(`stock_${request.type}`, 'stock', {
      userId: request.user_id ?? null,
      entityId: request.variant_id,
      payload: { qty_delta: request.qty_delta, batch_no: request.batch_no ?? null, reason: request.reason ?? null },
    });
    // Inside a caller's transaction the audit write must wait for that
    // transaction to end; awaiting it here would hold the queue.
    if (!conn || conn === db) await audit;
  }
}

export interface MovementRecord {
  id: string;
  business_id: string;
  device_id: string;
  variant_id: string;
  batch_no: string;
  location_id: string | null;
  type: MovementType;
  /** Decimal. */
  qty_delta: number;
  reason: string | null;
  user_id: string | null;
  ref_id: string | null;
  ref_type: MovementRefType | null;
  created_at: string;
}

const MOVEMENT_COLUMNS = [
  'id', 'business_id', 'device_id', 'variant_id', 'batch_no', 'location_id', 'type', 'qty_delta', 'reason', 'user_id',
  'ref_id', 'ref_type', 'created_at',
] as const;

/** The business's movements, newest first, of one variant when given. */
export async function getStockMovements(variantId?: string | null, limit = 50, offset = 0): Promise<MovementRecord[]> {
  const businessId = (await getBusinessId()) || 'local';
  const byVariant = variantId ? sql` AND variant_id = ${variantId}` : sql``;
  const rows = await rowsOf<Record<(typeof MOVEMENT_COLUMNS)[number], unknown>>(
    db,
    sql`SELECT ${sql.raw(MOVEMENT_COLUMNS.join(', '))} FROM stock_movements
        WHERE business_id = ${businessId} AND deleted_at IS NULL${byVariant}
        ORDER BY created_at DESC, rowid DESC LIMIT ${Math.max(0, Math.trunc(limit))} OFFSET ${Math.max(0, Math.trunc(offset))}`,
    MOVEMENT_COLUMNS,
  );
  return rows.map((r) => ({
    id: str(r.id),
    business_id: str(r.business_id),
    device_id: str(r.device_id),
    variant_id: str(r.variant_id),
    batch_no: str(r.batch_no),
    location_id: textOrNull(r.location_id),
    type: r.type as MovementType,
    qty_delta: fromFixedQty(r.qty_delta),
    reason: textOrNull(r.reason),
    user_id: textOrNull(r.user_id),
    ref_id: textOrNull(r.ref_id),
    ref_type: textOrNull(r.ref_type) as MovementRefType | null,
    created_at: str(r.created_at),
  }));
}

const quoted = (list: readonly string[]) => sql.raw(list.map((v) => `'${v}'`).join(', '));

/** Rows the clean-ups may take: neither an adjustment nor a loss, or written by a pruned reference. */
const PRUNABLE = sql`(type NOT IN (${quoted(KEPT_MOVEMENT_TYPES)}) OR ref_type IN (${quoted(PRUNED_MOVEMENT_REFS)}))`;

/**
 * Deletes this business's movements older than `days` that are prunable.
 * The age limit holds for every row: a recent invoice's movements stay, so
 * cancelling it still finds the stock to put back. Per device, not
 * replicated. Never throws.
 */
export async function pruneStockMovements(days: number = STOCK_MOVEMENT_RETENTION_DAYS): Promise<void> {
  try {
    if (!(days > 0) || isLanClient()) return;
    const businessId = await getBusinessId();
    if (!businessId) return;
    const cutoff = addSecondsUTC(nowDbTime(), -days * 86_400);
    if (!cutoff) return;
    await withCaptureSuppressed((quiet) =>
      quiet.run(sql`DELETE FROM stock_movements WHERE business_id = ${businessId} AND created_at < ${cutoff} AND ${PRUNABLE}`),
    );
  } catch (err) {
    console.warn('[stock] movement prune failed:', err);
  }
}

/**
 * Once a day per business and device: deletes the prunable movements of
 * variants that track nothing and have no stock row at all. Never throws;
 * a failed run leaves the time unstored, so the next page load tries again.
 */
export async function pruneUntrackedMovements(): Promise<void> {
  try {
    if (isLanClient()) return;
    const businessId = await getBusinessId();
    if (!businessId) return;
    const key = `${UNTRACKED_SWEEP_KEY_PREFIX}${businessId}`;
    const last = Number(readKey(key) ?? 0);
    const now = catalogueNow().getTime();
    if (Number.isFinite(last) && now - last < UNTRACKED_SWEEP_INTERVAL_MS) return;
    await withCaptureSuppressed((quiet) =>
      quiet.run(
        sql`DELETE FROM stock_movements WHERE business_id = ${businessId} AND ${PRUNABLE}
            AND EXISTS (SELECT 1 FROM variants v WHERE v.id = stock_movements.variant_id
                        AND COALESCE(v.track_quantity, 0) = 0 AND COALESCE(v.track_batches, 0) = 0 AND COALESCE(v.is_serialized, 0) = 0)
            AND NOT EXISTS (SELECT 1 FROM stocks s WHERE s.variant_id = stock_movements.variant_id)`,
      ),
    );
    writeKey(key, String(now));
  } catch (err) {
    console.warn('[stock] untracked movement sweep failed:', err);
  }
}

/**
 * The start-up clean-up: the shell calls it once the business settings have
 * loaded (and not when that load failed). Nothing waits for it.
 */
export async function runStockHousekeeping(): Promise<void> {
  await pruneStockMovements();
  await pruneUntrackedMovements();
}
