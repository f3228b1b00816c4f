/**
 * The front end's side of replaying other devices' events: which pulled
 * events are set aside instead of replayed, the batches handed to the native
 * replay, and the refresh of the screens whose tables changed. The page never
 * runs pulled SQL itself; the native side runs it on its own connection.
 *
 * Every native call is one "high" job of the write queue, so replay never
 * overlaps a write of this page; between two batches other jobs may run.
 * Attempts are read once per call, before the first batch, so an attempt the
 * native side counts during a call changes the flags only at the next call.
 * This module keeps no state between calls and is apart from the sync
 * engine's own handling of a pulled page.
 */
import { invoke } from '../host';
import { getActiveWorkspaceId, isLanServerHere } from '../workspace/workspaces';
import { broadcastLocalChange, handleTableChange } from './changes';
import { dbBootedInClientMode, getRawDbConnection, resetDbConnection } from './database';
import { getDeviceId } from './identity';
import { writeJobQueue } from './queue';

/** The attempt limit the sync engine passes while nobody is signed in. */
export const UNATTENDED_APPLY_ATTEMPTS = 2;
export const DEFAULT_APPLY_BATCH = 50;
export const DEFAULT_APPLY_ATTEMPTS = 5;
/** An event the sync server flags as failing elsewhere is set aside after one failure here. */
const KNOWN_BAD_ATTEMPTS = 1;
/** Host parameters per attempt read, well under every SQLite build's limit. */
const IDS_PER_READ = 500;

export const CLIENT_MODE_APPLY_ERROR = '[db sync] applyRemoteEvents must not run in LAN client mode';

/** A pulled event as the sync server lists it; further fields pass through. */
export interface PulledEvent {
  id: string;
  business_id: string;
  device_id: string;
  seq: number;
  server_seq?: number | null;
  schema_version?: number;
  parent_event_id?: string | null;
  entity_type: string;
  entity_id: string;
  op: string;
  payload: string;
  applied_at: string;
  server_at?: string | null;
  known_bad?: boolean;
  [key: string]: unknown;
}

export interface ApplyReport {
  applied: number;
  skipped: number;
  quarantined: number;
  failed: number;
  held_back: number;
  update_required: boolean;
  failed_event_id: string | null;
  first_error: string | null;
  failed_attempts: number;
  failed_transient: boolean;
  last_server_seq: number | null;
  affected_tables: string[];
}

export interface ApplyOutcome extends ApplyReport {
  report_failure_ids: string[];
  recovered_ids: string[];
  quarantine_reasons: Record<string, string>;
}

export interface RetryReport {
  retried: number;
  healed: number;
  affected_tables: string[];
  healed_ids: string[];
}

export interface AttemptRow {
  event_id: string;
  attempts: number;
  last_error?: string | null;
}

function zeroOutcome(): ApplyOutcome {
  return {
    applied: 0,
    skipped: 0,
    quarantined: 0,
    failed: 0,
    held_back: 0,
    update_required: false,
    failed_event_id: null,
    first_error: null,
    failed_attempts: 0,
    failed_transient: false,
    last_server_seq: null,
    affected_tables: [],
    report_failure_ids: [],
    recovered_ids: [],
    quarantine_reasons: {},
  };
}

function chunks<T>(list: readonly T[], size: number): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size));
  return out;
}

type Handle = Awaited<ReturnType<typeof getRawDbConnection>>;

/** Stored attempts and reasons by event id; reasons are left out on a table without last_error. */
async function readAttempts(handle: Handle, ids: readonly string[]): Promise<Map<string, AttemptRow>> {
  const out = new Map<string, AttemptRow>();
  let withReasons = true;
  for (const part of chunks(ids, IDS_PER_READ)) {
    const marks = part.map(() => '?').join(', ');
    const read = (columns: string) =>
      handle.select<AttemptRow & Record<string, unknown>>(
        `SELECT ${columns} FROM pull_apply_attempts WHERE event_id IN (${marks})`,
        part,
      );
    let rows: AttemptRow[] | undefined;
    if (withReasons) {
      try {
        rows = await read('event_id, attempts, last_error');
      } catch (err) {
        console.warn('[db sync] pull_apply_attempts.last_error unavailable — quarantine reasons will not be reported this pass:', err);
        withReasons = false;
        for (const row of out.values()) delete row.last_error;
      }
    }
    rows ??= await read('event_id, attempts');
    for (const row of rows) out.set(row.event_id, row);
  }
  return out;
}

function reasonOf(row: AttemptRow | undefined): string | undefined {
  const reason = row?.last_error;
  return typeof reason === 'string' && reason !== '' ? reason : undefined;
}

export interface ApplyPlan {
  batches: (PulledEvent & { quarantine: boolean })[][];
  /** Flagged by the server, not set aside here: applied by now means recovered. */
  recoveryCandidates: string[];
  reportFailureIds: string[];
}

/**
 * Orders the events by `server_seq` (absent counts as 0, ties keep their
 * order), flags each whose stored attempts reached its limit and cuts the
 * list into batches. Pure.
 */
export function planApply(
  events: readonly PulledEvent[],
  attempts: ReadonlyMap<string, AttemptRow>,
  batchSize: number,
  maxAttempts: number,
): ApplyPlan {
  const sorted = events
    .map((event, index) => ({ event, index }))
    .sort((a, b) => (a.event.server_seq ?? 0) - (b.event.server_seq ?? 0) || a.index - b.index)
    .map(({ event }) => event);
  const recoveryCandidates: string[] = [];
  const reportFailureIds: string[] = [];
  const flagged = sorted.map((event) => {
    const row = attempts.get(event.id);
    const knownBad = event.known_bad === true;
    const quarantine = (row?.attempts ?? 0) >= (knownBad ? KNOWN_BAD_ATTEMPTS : maxAttempts);
    if (knownBad && !quarantine) recoveryCandidates.push(event.id);
    if (quarantine && (!knownBad || reasonOf(row) !== undefined)) reportFailureIds.push(event.id);
    return { ...event, quarantine };
  });
  return { batches: chunks(flagged, Math.max(1, Math.floor(batchSize))), recoveryCandidates, reportFailureIds };
}

/** Refreshes the stores of the changed tables and, on a serving device, tells its clients. Never fails. */
function refreshTables(tables: readonly string[]): void {
  queueMicrotask(() => {
    try {
      const serving = isLanServerHere();
      for (const table of tables) {
        handleTableChange(table);
        if (serving) broadcastLocalChange(table);
      }
    } catch {
      // a failing refresh never reaches the caller
    }
  });
}

/** Adds one batch's reply into the running outcome; true when the call stops here. */
function addReply(outcome: ApplyOutcome, reply: ApplyReport): boolean {
  outcome.applied += reply.applied;
  outcome.skipped += reply.skipped;
  outcome.quarantined += reply.quarantined;
  outcome.held_back += reply.held_back;
  if (reply.update_required) outcome.update_required = true;
  if (reply.last_server_seq !== null) outcome.last_server_seq = reply.last_server_seq;
  for (const table of reply.affected_tables) if (!outcome.affected_tables.includes(table)) outcome.affected_tables.push(table);
  if (reply.failed !== 1 && !reply.update_required) return false;
  outcome.failed = reply.failed;
  outcome.failed_event_id = reply.failed_event_id;
  outcome.first_error = reply.first_error;
  outcome.failed_attempts = reply.failed_attempts;
  outcome.failed_transient = reply.failed_transient;
  return true;
}

/**
 * Replays pulled events in batches, in ascending `server_seq` order, setting
 * aside each event whose stored attempts reached its limit. Throws in local-
 * network client mode; a native failure reaches the caller unchanged (the
 * batches answered before it stay committed), after the tables of those
 * batches were refreshed and the handle reset.
 */
export async function applyRemoteEvents(
  events: readonly PulledEvent[],
  batchSize = DEFAULT_APPLY_BATCH,
  maxAttempts = DEFAULT_APPLY_ATTEMPTS,
): Promise<ApplyOutcome> {
  if (dbBootedInClientMode) throw new Error(CLIENT_MODE_APPLY_ERROR);
  const outcome = zeroOutcome();
  if (events.length === 0) return outcome;

  const deviceId = await getDeviceId();
  const handle = await getRawDbConnection();
  const attempts = await readAttempts(handle, events.map((e) => e.id));
  const plan = planApply(events, attempts, batchSize, maxAttempts);
  outcome.report_failure_ids.push(...plan.reportFailureIds);
  const { batches, recoveryCandidates } = plan;
  const workspace = getActiveWorkspaceId();
  try {
    for (const [i, batch] of batches.entries()) {
      const reply = await writeJobQueue.enqueue(
        () => invoke<ApplyReport>('apply_sync_events', { events: batch, myDeviceId: deviceId, workspace }),
        'high',
      );
      if (addReply(outcome, reply)) {
        for (const later of batches.slice(i + 1)) outcome.held_back += later.length;
        break;
      }
    }
  } catch (err) {
    // The batches answered before the failure are committed: their screens
    // must not go on showing the old rows.
    resetDbConnection();
    if (outcome.affected_tables.length > 0) refreshTables(outcome.affected_tables);
    throw err;
  }
  resetDbConnection();

  if (recoveryCandidates.length > 0) {
    const reopened = await getRawDbConnection();
    for (const part of chunks(recoveryCandidates, IDS_PER_READ)) {
      const rows = await reopened.select<{ id: string }>(
        `SELECT id FROM event_log WHERE apply_failed = 0 AND id IN (${part.map(() => '?').join(', ')})`,
        part,
      );
      outcome.recovered_ids.push(...rows.map((r) => r.id));
    }
  }
  for (const id of outcome.report_failure_ids) {
    const reason = reasonOf(attempts.get(id));
    if (reason !== undefined) outcome.quarantine_reasons[id] = reason;
  }
  if (outcome.affected_tables.length > 0) refreshTables(outcome.affected_tables);
  return outcome;
}

/** Asks the native side to retry the set-aside events; an empty report in local-network client mode. */
export async function retryQuarantinedEvents(): Promise<RetryReport> {
  if (dbBootedInClientMode) return { retried: 0, healed: 0, affected_tables: [], healed_ids: [] };
  const workspace = getActiveWorkspaceId();
  const reply = await writeJobQueue.enqueue(() => invoke<RetryReport>('retry_quarantined_events', { workspace }), 'high');
  if (reply.healed > 0) {
    resetDbConnection();
    refreshTables(reply.affected_tables);
  }
  return reply;
}
