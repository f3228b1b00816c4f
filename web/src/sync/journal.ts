/**
 * The engine's upkeep of the event journal (`event_log`), the outbox of this
 * device's changes and the record of every event applied here: splitting a
 * change too large for one request, setting aside rows the server can never
 * take, the counts of what waits and what is set aside, the start-up
 * self-heal, two clean-ups, and the request to rebuild this device from the
 * business's cloud copy.
 *
 * Everything here runs on the data layer's plain handle, outside the write
 * queue, one statement at a time without a transaction; SQLite's locking
 * orders these statements among the queue's jobs and the native replay, so
 * every multi-statement step is written to converge when cut off midway.
 *
 * Every deletion keeps each device's row with the highest `seq`: the capture
 * numbers a device's next event from that row, so losing it would reuse
 * numbers the server has already seen.
 */
import { getRawDbConnection } from '../data/database';
import { getBusinessId, getDeviceId } from '../data/identity';
import { ENTITY_ID_BACKFILL_SQL } from '../data/migrations';
import { retryQuarantinedEvents } from '../data/replay';
import { toDbTime } from '../lib/dates';
import { readKey, writeKey } from '../workspace/storage';
import { syncEnv } from './env';
import { reportOutcome, type WireEvent } from './protocol';
import { getCloudUrl, isLanClientMode, isSeedDone, loadCloudToken, readCloudToken } from './settings';
import { readLastSnapshotUpload, syncEngine, syncHydration } from './state';
import { useSyncStore } from './status';

/** A payload longer than this is split before it is pushed, when it holds several statements. */
export const SPLIT_THRESHOLD = 1_000_000;
/** The server's per-event cap, in payload characters. */
export const SERVER_EVENT_CAP = 2 * 1024 * 1024;
/** Tables earlier versions had; their set-aside events no-op on the current schema. */
export const RETIRED_TABLES: readonly string[] = ['variant_attributes', 'attribute_values', 'attribute_definitions'];
export const PRUNE_AGE_DAYS = 14;
export const PRUNE_SPACING_MS = 86_400_000;
export const REBUILD_REASON_LIMIT = 200;
/** The pull's next delay after a rebuild request found changes still to send. */
export const REBUILD_PULL_DELAY_MS = 5_000;
export const REPAIR_REASON = 'requested from this device to clear changes that were set aside';

const pruneMarkerKey = (businessId: string) => `quillmer-event-prune-at:${businessId}`;

/** The condition that spares each device's newest row, for a statement on `event_log` itself. */
const NOT_NEWEST_OF_DEVICE = 'EXISTS (SELECT 1 FROM event_log AS newer WHERE newer.device_id = event_log.device_id AND newer.seq > event_log.seq)';

/** An unsent row, as the push reads it: the columns of the wire form. */
export type UnsentRow = WireEvent;

// ---- counts -------------------------------------------------------------------

/** Rows of the business waiting to be pushed. */
export async function pendingCount(businessId: string): Promise<number> {
  const db = await getRawDbConnection();
  const rows = await db.select<{ n: number }>(
    'SELECT COUNT(*) AS n FROM event_log WHERE business_id = ? AND pushed_at IS NULL AND pulled_from IS NULL AND apply_failed = 0',
    [businessId],
  );
  return rows[0]?.n ?? 0;
}

/** Local rows of the business set aside as unsendable. */
async function unsendableCount(businessId: string): Promise<number> {
  const db = await getRawDbConnection();
  const rows = await db.select<{ n: number }>(
    'SELECT COUNT(*) AS n FROM event_log WHERE business_id = ? AND pushed_at IS NULL AND pulled_from IS NULL AND apply_failed = 1',
    [businessId],
  );
  return rows[0]?.n ?? 0;
}

/**
 * The event-log rows a business's device counts as set aside (`?1` the
 * business): its own, and pulled events of another business, which the
 * replay sets aside unapplied: they came to this device and were not taken.
 */
export const SET_ASIDE_ROWS = '(business_id = ?1 OR pulled_from IS NOT NULL) AND apply_failed = 1';

/** Sets the set-aside counts of the business, in all and per table, in the status store. */
export async function refreshQuarantineCounts(businessId: string): Promise<void> {
  const db = await getRawDbConnection();
  const rows = await db.select<{ entity_type: string | null; n: number }>(
    `SELECT entity_type, COUNT(*) AS n FROM event_log WHERE ${SET_ASIDE_ROWS} GROUP BY entity_type`,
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

// ---- splitting ------------------------------------------------------------------

/**
 * The statements of one payload grouped into chunks of at most the threshold
 * (a statement costs its JSON text plus one); a statement larger than the
 * threshold makes a chunk of its own. Pure.
 */
export function planChunks(statements: readonly unknown[], limit: number = SPLIT_THRESHOLD): unknown[][] {
  const chunks: unknown[][] = [];
  let current: unknown[] = [];
  let cost = 0;
  for (const statement of statements) {
    // A statement is an element of a parsed JSON array: it always has a JSON text.
    const own = JSON.stringify(statement).length + 1;
    if (current.length > 0 && cost + own > limit) {
      chunks.push(current);
      current = [];
      cost = 0;
    }
    current.push(statement);
    cost += own;
  }
  if (current.length > 0) chunks.push(current);
  return chunks;
}

/** The payload object of a row worth splitting, or undefined (small, not JSON, or fewer than two statements). */
function splittablePayload(payload: string): { object: Record<string, unknown>; statements: unknown[] } | undefined {
  if (payload.length <= SPLIT_THRESHOLD) return undefined;
  let parsed: unknown;
  try {
    parsed = JSON.parse(payload);
  } catch {
    return undefined;
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return undefined;
  const object = parsed as Record<string, unknown>;
  const statements = object.statements;
  if (!Array.isArray(statements) || statements.length < 2) return undefined;
  return { object, statements: statements as unknown[] };
}

const INSERT_CHUNK =
  'INSERT OR IGNORE INTO event_log (id, business_id, device_id, seq, capture_seq, schema_version, parent_event_id, entity_type, entity_id, op, payload, applied_at, compacted) ' +
  'SELECT ?, business_id, device_id, seq, ?, schema_version, parent_event_id, entity_type, entity_id, op, ?, applied_at, 0 FROM event_log WHERE id = ?';

/**
 * Before a push: replaces each row whose payload is too large for one event
 * by its chunks, in capture order just after the row's place. Answers whether
 * any row was split. A row whose split fails stays whole (its chunks are
 * removed again) and is sent as it is.
 */
export async function splitOversizedEvents(rows: readonly UnsentRow[]): Promise<boolean> {
  let split = false;
  for (const row of rows) {
    const found = splittablePayload(row.payload);
    if (!found) continue;
    const chunks = planChunks(found.statements);
    if (chunks.length < 2) continue;
    const db = await getRawDbConnection();
    const ids = chunks.map((_, k) => `${row.id}#${String(k)}`);
    try {
      const at = await db.select<{ pos: number }>('SELECT COALESCE(capture_seq, rowid) AS pos FROM event_log WHERE id = ?', [row.id]);
      const pos = at[0]?.pos;
      if (pos === undefined) continue; // gone meanwhile: sent or removed by someone else
      for (const [k, chunk] of chunks.entries()) {
        // k / (n + 1) keeps the chunks in order and all of them before the next captured event.
        const captureSeq = pos + k / (chunks.length + 1);
        await db.execute(INSERT_CHUNK, [ids[k], captureSeq, JSON.stringify({ ...found.object, statements: chunk }), row.id]);
      }
      await db.execute('DELETE FROM event_log WHERE id = ?', [row.id]);
    } catch (err) {
      // Only while the row itself is still there may its chunks go: else they are all that is left of it.
      const whole = await db.select('SELECT 1 AS one FROM event_log WHERE id = ?', [row.id]).catch(() => []);
      if (whole.length > 0) {
        console.warn(`[cloud sync] could not split oversized event ${row.id} — it is sent whole:`, err);
        for (const id of ids) await db.execute('DELETE FROM event_log WHERE id = ? AND pushed_at IS NULL', [id]).catch(() => undefined);
        continue;
      }
      console.warn(`[cloud sync] split of oversized event ${row.id} ended with an error after the row was replaced:`, err);
    }
    split = true;
    console.log(
      `[cloud sync] split oversized event ${row.id} (${String(row.payload.length)} chars, ${String(found.statements.length)} statements) into ${String(chunks.length)} chunks`,
    );
  }
  return split;
}

// ---- setting aside after a 400 ------------------------------------------------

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

// ---- start-up upkeep ----------------------------------------------------------

const RETIRED_LIST = RETIRED_TABLES.map(() => '?').join(', ');

/** Releases what current rules can take back, retries the rest natively and reports what healed. */
export async function quarantineSelfHeal(): Promise<void> {
  try {
    const db = await getRawDbConnection();
    const released = await db.execute(`UPDATE event_log SET apply_failed = 0 WHERE apply_failed = 1 AND entity_type IN (${RETIRED_LIST})`, RETIRED_TABLES);
    await db.execute(
      `DELETE FROM pull_apply_attempts WHERE event_id IN (SELECT id FROM event_log WHERE entity_type IN (${RETIRED_LIST}))`,
      RETIRED_TABLES,
    );
    if (released.rowsAffected > 0) {
      console.log(
        `[cloud sync] released ${String(released.rowsAffected)} quarantined event(s) for dropped legacy tables — they no-op on the current schema`,
      );
    }
    const derived = await db.execute(ENTITY_ID_BACKFILL_SQL);
    if (derived.rowsAffected > 0) {
      console.log(`[cloud sync] derived the target row for ${String(derived.rowsAffected)} pulled event(s) captured before events carried one`);
    }
    // With nothing set aside the retry would only take a turn of the write queue.
    const setAside = await db.select('SELECT 1 AS one FROM event_log WHERE apply_failed = 1 LIMIT 1');
    const report = setAside.length > 0 ? await retryQuarantinedEvents() : { retried: 0, healed: 0, affected_tables: [], healed_ids: [] };
    if (report.retried > 0 || report.healed > 0) {
      console.log(
        `[cloud sync] retried ${String(report.retried)} quarantined event(s) with current self-heal rules — ${String(report.healed)} healed`,
      );
    }
    const url = getCloudUrl();
    await loadCloudToken();
    const token = readCloudToken();
    if (url && token) for (const id of report.healed_ids) reportOutcome(url, token, 'report-recovered', id);
    const businessId = await getBusinessId();
    if (businessId) await refreshQuarantineCounts(businessId);
  } catch (err) {
    console.warn('[cloud sync] quarantine self-heal skipped:', err);
  }
}

async function readCursor(): Promise<number> {
  const db = await getRawDbConnection();
  const rows = await db.select<{ cursor: number | null }>('SELECT cloud_pull_cursor AS cursor FROM meta WHERE device_id = ?', [await getDeviceId()]);
  return rows[0]?.cursor ?? 0;
}

/** Drops the per-row seed events of earlier versions once a snapshot of this device covers them. */
export async function compactLegacySeedEvents(): Promise<void> {
  try {
    const businessId = await getBusinessId();
    if (!businessId || !isSeedDone(businessId)) return;
    const upload = readLastSnapshotUpload(businessId);
    if (!upload) return;
    const bound = Math.min(await readCursor(), upload.upToSeq);
    if (bound <= 0) return;
    const db = await getRawDbConnection();
    const deleted = await db.execute(
      "DELETE FROM event_log WHERE business_id = ? AND op = 'INSERT' AND entity_id = '' AND payload LIKE '%\"seed\":true%' " +
        `AND pushed_at IS NOT NULL AND server_seq IS NOT NULL AND server_seq <= ? AND apply_failed = 0 AND ${NOT_NEWEST_OF_DEVICE}`,
      [businessId, bound],
    );
    if (deleted.rowsAffected > 0) {
      console.log(`[cloud sync] compacted ${String(deleted.rowsAffected)} legacy seed event(s) — reclaiming space (VACUUM)`);
      await db.execute('VACUUM');
    }
  } catch (err) {
    console.warn('[cloud sync] legacy seed compaction skipped:', err);
  }
}

/**
 * Drops settled rows that the server holds and this device applied more than
 * 14 days ago, at most once a day per business, and never while any row is
 * set aside (a set-aside row may still need its neighbours to heal).
 */
export async function pruneJournal(): Promise<void> {
  try {
    if (isLanClientMode()) return;
    const businessId = await getBusinessId();
    if (!businessId) return;
    const now = syncEnv.now();
    const last = Number(readKey(pruneMarkerKey(businessId)) ?? '');
    if (Number.isFinite(last) && last > 0 && now - last < PRUNE_SPACING_MS) return;
    const db = await getRawDbConnection();
    const setAside = await db.select('SELECT 1 AS one FROM event_log WHERE apply_failed = 1 LIMIT 1');
    if (setAside.length > 0) return;
    const cursor = await readCursor();
    if (cursor <= 0) return;
    const cutoff = toDbTime(new Date(now - PRUNE_AGE_DAYS * 86_400_000));
    const deleted = await db.execute(
      'DELETE FROM event_log WHERE business_id = ? AND apply_failed = 0 AND (pushed_at IS NOT NULL OR pulled_from IS NOT NULL) ' +
        `AND server_seq IS NOT NULL AND server_seq <= ? AND applied_at < ? AND ${NOT_NEWEST_OF_DEVICE}`,
      [businessId, cursor, cutoff],
    );
    writeKey(pruneMarkerKey(businessId), String(now));
    if (deleted.rowsAffected > 0) {
      console.log(
        `[cloud sync] pruned ${String(deleted.rowsAffected)} journal event(s) older than ${String(PRUNE_AGE_DAYS)} days — already on the server and applied here`,
      );
    }
  } catch (err) {
    console.warn('[cloud sync] journal prune skipped:', err);
  }
}

/** The three start-up operations, side by side; each catches its own failures. */
export async function startJournalUpkeep(): Promise<void> {
  await Promise.all([quarantineSelfHeal(), compactLegacySeedEvents(), pruneJournal()]);
}

// ---- the rebuild request ------------------------------------------------------

/**
 * Asks for this device to be rebuilt from the cloud copy. While changes wait
 * to be sent it answers false: they go first (a push now, the pull again in
 * 5 s, whose answer repeats the request). Otherwise it warns of what will not
 * survive, hands over to the hydration guard and answers true; the guard's
 * failure reaches the caller.
 */
export async function requestRebuild(businessId: string, cursor: number | undefined, reason: string): Promise<boolean> {
  const pending = await pendingCount(businessId);
  if (pending > 0) {
    console.warn(
      `[cloud sync] this device must rebuild from the cloud, but ${String(pending)} local change(s) have not reached the server yet — sending those first, then rebuilding.`,
    );
    useSyncStore.getState().patch({ pendingPush: pending });
    syncEngine.triggerPush();
    syncEngine.setNextPullDelay(REBUILD_PULL_DELAY_MS);
    return false;
  }
  const unsendable = await unsendableCount(businessId);
  if (unsendable > 0) {
    console.error(
      `[cloud sync] ${String(unsendable)} local change(s) were set aside as unsendable and will NOT survive the rebuild — they exist only on this device. The pre-rebuild backup is the only copy.`,
    );
  }
  useSyncStore.getState().patch({ rebuildUnsent: unsendable });
  const prefix = cursor === undefined ? '' : `cursor ${String(cursor)} — `;
  await syncHydration.requireRebuildFromCloud(businessId, `${prefix}${reason.slice(0, REBUILD_REASON_LIMIT)}`);
  return true;
}

/** The status panel's "Repair this device": the rebuild request for the active business; false without one. */
export async function rebuildThisDeviceFromCloud(): Promise<boolean> {
  const businessId = await getBusinessId();
  if (!businessId) return false;
  return requestRebuild(businessId, undefined, REPAIR_REASON);
}
