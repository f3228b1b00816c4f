/**
 * The engine's operations on the event journal (`event_log`), on the data
 * layer's handle outside the write queue. The counts and the setting aside
 * of rows the server refused are here; splitting oversized rows, the
 * start-up upkeep (self-heal, legacy seed compaction, prune) and the rebuild
 * request come with journal upkeep, and until then do nothing.
 */
import { getRawDbConnection } from '../data/database';
import type { WireEvent } from './protocol';
import { useSyncStore } from './status';

/** The server's per-event cap, in payload characters. */
export const SERVER_EVENT_CAP = 2 * 1024 * 1024;

/** An unsent row, as the push reads it: the columns of the wire form. */
export type UnsentRow = WireEvent;

/** Rows of the business waiting to be pushed. */
export async function pendingCount(businessId: string): Promise<number> {
  const db = await getRawDbConnection();
  const rows = await db.select<{ n: number }>(
    'SELECT COUNT(*) AS n FROM event_log WHERE business_id = ? AND pushed_at IS NULL AND pulled_from IS NULL AND apply_failed = 0',
    [businessId],
  );
  return rows[0]?.n ?? 0;
}

/** Sets the set-aside counts of the business, in all and per table, in the status store. */
export async function refreshQuarantineCounts(businessId: string): Promise<void> {
  const db = await getRawDbConnection();
  const rows = await db.select<{ entity_type: string | null; n: number }>(
    'SELECT entity_type, COUNT(*) AS n FROM event_log WHERE business_id = ? AND apply_failed = 1 GROUP BY entity_type',
    [businessId],
  );
  const byTable: Record<string, number> = {};
  let total = 0;
  for (const row of rows) {
    const table = row.entity_type === null || row.entity_type === '' ? 'unknown' : row.entity_type;
    byTable[table] = (byTable[table] ?? 0) + row.n;
    total += row.n;
  }
  useSyncStore.getState().patch({ quarantined: total, quarantinedByTable: byTable });
}

/** Splitting oversized rows comes with journal upkeep; until then every row is sent whole. */
export function splitOversizedEvents(_rows: readonly UnsentRow[]): Promise<boolean> {
  return Promise.resolve(false);
}

/** After a 400: sets aside each refused row too large for the server. Answers how many. */
export async function quarantineOversizedEvents(rows: readonly UnsentRow[]): Promise<number> {
  const db = await getRawDbConnection();
  let count = 0;
  for (const row of rows) {
    if (row.payload.length <= SERVER_EVENT_CAP) continue;
    await db.execute('UPDATE event_log SET apply_failed = 1 WHERE id = ?', [row.id]);
    console.error(
      `[cloud sync] event ${row.id} (${row.entity_type}, ${String(row.payload.length)} chars) exceeds the server's per-event cap and cannot be split — quarantined so the queue can continue.`,
    );
    count += 1;
  }
  return count;
}

/** After a 400: sets aside the refused row the server named as unparseable, then refreshes the counts. */
export async function quarantineUnparseableEvent(rows: readonly UnsentRow[], errorBody: string, businessId: string): Promise<void> {
  const named = /Event ([A-Za-z0-9#-]{1,64}): payload is not valid JSON/.exec(errorBody)?.[1];
  if (named !== undefined && rows.some((row) => row.id === named)) {
    const db = await getRawDbConnection();
    await db.execute('UPDATE event_log SET apply_failed = 1 WHERE id = ?', [named]);
    console.error(`[cloud sync] event ${named} has an unparseable payload — quarantined so the queue can continue.`);
  }
  await refreshQuarantineCounts(businessId);
}

/** The start-up upkeep (self-heal, legacy seed compaction, prune) comes with journal upkeep. */
export function startJournalUpkeep(): Promise<void> {
  return Promise.resolve();
}

/**
 * Rebuilding this device from the cloud copy comes with snapshots; until
 * then the request is refused (false) and nothing changes.
 */
export function requestRebuild(_businessId: string, cursor: number | undefined, reason: string): Promise<boolean> {
  console.warn(
    `[cloud sync] this device must rebuild from the cloud copy (${cursor === undefined ? '' : `cursor ${String(cursor)} — `}${reason.slice(0, 200)}), which this version cannot do yet`,
  );
  return Promise.resolve(false);
}
