/**
 * Records this device's writes to the synced tables as event_log rows, the
 * unit the sync engine pushes. A transaction's writes become one row,
 * written just before its commit.
 */
import { hasCaptureGap, markCaptureGap } from './captureGap';
import { notifyLocalEventCaptured } from './captureNudge';
import { readKey } from '../workspace/storage';
import type { Connection } from './connection';
import { getBusinessId, getDeviceId } from './identity';
import { dbBootedInClientMode } from './mode';
import { SCHEMA_VERSION } from './migrations';
import { insertColumns, parseWriteTarget, type WriteOp } from './statements';
import { getCurrentDateTime } from '../lib/dates';

export const CAPTURED_TABLES: ReadonlySet<string> = new Set([
  'businesses', 'locations', 'users', 'roles', 'brands', 'product_categories', 'products', 'variants', 'stocks',
  'serial_units', 'price_lists', 'price_list_items', 'shifts', 'orders', 'order_items', 'payments', 'regions',
  'suppliers', 'purchases', 'purchase_items', 'supplier_transactions', 'customers', 'sales_invoices',
  'sales_invoice_items', 'customer_transactions', 'stock_transfers', 'stock_transfer_items', 'promotions',
  'expense_categories', 'expenses', 'ledger_accounts', 'journal_entries', 'journal_lines', 'recipes',
  'recipe_items', 'productions', 'exchanges', 'exchange_items', 'stock_movements', 'media_files', 'saved_reports',
]);

export interface CapturedEntry {
  table: string;
  op: WriteOp;
  entityId: string;
  sql: string;
  params: readonly unknown[];
}

/** Where the running transaction collects its entries; none outside one. */
interface CaptureScope {
  buffer: CapturedEntry[] | undefined;
}

let currentScope: CaptureScope | undefined;

export function isCloudSyncOn(): boolean {
  return readKey('quillmer-cloud-sync') === 'true';
}

/** Starts a transaction's buffer (none when sync is off or capture suppressed). */
export function beginCaptureScope(suppressed: boolean): void {
  currentScope = { buffer: isCloudSyncOn() && !suppressed ? [] : undefined };
}

export function endCaptureScope(): void {
  currentScope = undefined;
}

export function capturedStatementCount(): number {
  return currentScope?.buffer?.length ?? 0;
}

export function extractEntityId(sql: string, params: readonly unknown[], op: WriteOp): string {
  try {
    if (op === 'INSERT') {
      const columns = insertColumns(sql);
      const at = columns ? columns.indexOf('id') : -1;
      const value = at >= 0 ? params[at] : undefined;
      return typeof value === 'string' ? value : '';
    }
    // The first WHERE followed later by an id = ? condition; the query
    // builder's quoted form ("table"."id" = ?) counts too, so its updates
    // carry their row's id at once.
    const where = /\bwhere\b/i.exec(sql);
    if (!where) return '';
    const tail = sql.slice(where.index);
    const cond = /(?:\bid|"id"|`id`)\s*=\s*\?/i.exec(tail);
    if (!cond) return '';
    const mark = where.index + cond.index + cond[0].length - 1;
    const position = (sql.slice(0, mark).match(/\?/g) ?? []).length;
    const value = params[position];
    return typeof value === 'string' ? value : '';
  } catch {
    return '';
  }
}

export async function nextEventSequences(
  connection: Connection,
  deviceId: string,
): Promise<{ seq: number; captureSeq: number }> {
  const rows = await connection.select<{ seq: number | null; capture_seq: number | null }>(
    'SELECT (SELECT MAX(seq) FROM event_log WHERE device_id = ?) AS seq, ' +
      '(SELECT CAST(MAX(capture_seq) AS INTEGER) FROM event_log) AS capture_seq',
    [deviceId],
  );
  const row = rows[0];
  return { seq: (row?.seq ?? 0) + 1, captureSeq: (row?.capture_seq ?? 0) + 1 };
}

const EVENT_INSERT =
  'INSERT INTO event_log (id, business_id, device_id, seq, capture_seq, entity_type, entity_id, op, payload, ' +
  'applied_at, compacted, schema_version) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)';

async function writeEvent(connection: Connection, entries: readonly CapturedEntry[]): Promise<void> {
  const first = entries[0];
  if (!first) return;
  const businessId = (await getBusinessId()) || 'local';
  const deviceId = await getDeviceId();
  const { seq, captureSeq } = await nextEventSequences(connection, deviceId);
  const ids = new Set(entries.map((e) => e.entityId).filter((id) => id !== ''));
  const entityId = ids.size === 1 ? [...ids][0] ?? '' : first.entityId;
  const payload = JSON.stringify({ statements: entries.map((e) => ({ sql: e.sql, params: e.params })) });
  await connection.execute(EVENT_INSERT, [
    crypto.randomUUID(),
    businessId,
    deviceId,
    seq,
    captureSeq,
    first.table,
    entityId,
    first.op,
    payload,
    getCurrentDateTime(),
    0,
    SCHEMA_VERSION,
  ]);
  notifyLocalEventCaptured();
}

/**
 * A capture that could not be written leaves the server's copy behind this
 * database: the gap makes the next sync re-baseline instead of losing it.
 */
async function markGapAfterFailure(): Promise<void> {
  try {
    const businessId = await getBusinessId();
    if (businessId) markCaptureGap(businessId);
  } catch {
    // nothing more can be recorded
  }
}

/**
 * Called right after each successful write of a driver. `suppressed` is the
 * writing driver's own state: suppression belongs to the writes of the work
 * that asked for it, never to whatever else runs meanwhile. Never fails.
 */
export async function captureWrite(
  connection: Connection,
  sql: string,
  params: readonly unknown[],
  suppressed = false,
): Promise<void> {
  // A local-network client captures nothing: its server does.
  if (suppressed || dbBootedInClientMode) return;
  if (!isCloudSyncOn()) {
    noteCaptureGap(sql);
    return;
  }
  const target = parseWriteTarget(sql);
  if (!target || !CAPTURED_TABLES.has(target.table)) return;
  const entry: CapturedEntry = {
    table: target.table,
    op: target.op,
    entityId: extractEntityId(sql, params, target.op),
    sql,
    params: [...params],
  };
  if (currentScope) {
    // Inside a transaction that began with capture off there is nothing to
    // add to; its writes are covered by the state it began with.
    currentScope.buffer?.push(entry);
    return;
  }
  try {
    await writeEvent(connection, [entry]);
  } catch (err) {
    console.error('[db sync] event_log capture failed (non-blocking):', err);
    await markGapAfterFailure();
  }
}

/** Writes the running transaction's entries as one row, before its commit. Never fails. */
export async function flushCapturedWrites(connection: Connection): Promise<void> {
  const buffer = currentScope?.buffer;
  if (!buffer || buffer.length === 0) return;
  try {
    await writeEvent(connection, buffer);
  } catch (err) {
    console.error('[db sync] event_log flush failed (non-blocking):', err);
    await markGapAfterFailure();
  }
}

/** With sync off: a write to a synced table of a cloud-seeded business leaves a gap. */
export function noteCaptureGap(sql: string): void {
  const target = parseWriteTarget(sql);
  if (!target || !CAPTURED_TABLES.has(target.table)) return;
  void (async () => {
    try {
      const businessId = await getBusinessId();
      if (!businessId || readKey(`quillmer-cloud-seed-done:${businessId}`) !== 'true') return;
      if (hasCaptureGap(businessId)) return;
      markCaptureGap(businessId);
      console.warn(
        '[db sync] local write happened while event capture is OFF on a cloud-seeded business — the server baseline is now stale. A re-baseline will run when sync resumes.',
      );
    } catch {
      // best effort: the write itself stands
    }
  })();
}
