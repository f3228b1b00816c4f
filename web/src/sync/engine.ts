/**
 * The sync engine: two workers in the page, each a single-flight timer. The
 * push worker sends this device's unsent `event_log` rows to the sync
 * server; the pull worker fetches the business's events after this device's
 * cursor and hands them to the native replay. In realtime mode cycles run
 * every 30 seconds (20 minutes while the socket carries the nudges) and on
 * nudges; in batched mode once every 8 hours per kind, or when forced.
 * Failures double the delay up to 20 minutes. Nothing here runs on a
 * local-network client, which has no database of its own.
 */
import { useAuthStore } from '../auth/store';
import { getRawDbConnection } from '../data/database';
import { getBusinessId, getDeviceId } from '../data/identity';
import { applyRemoteEvents, UNATTENDED_APPLY_ATTEMPTS, type ApplyOutcome, type PulledEvent } from '../data/replay';
import { listen } from '../host';
import { toDbTime } from '../lib/dates';
import { isOwnWorkspace } from '../workspace/workspaces';
import { hasCaptureGap } from '../data/captureGap';
import { syncEnv } from './env';
import { handleDeviceRemoved } from './eviction';
import {
  pendingCount,
  quarantineOversizedEvents,
  quarantineUnparseableEvent,
  rebuildThisDeviceFromCloud,
  refreshQuarantineCounts,
  requestRebuild,
  splitOversizedEvents,
  startJournalUpkeep,
  type UnsentRow,
} from './journal';
import { setLocalCaptureHandler } from '../data/captureNudge';
import {
  fetchSyncState,
  pullEventsRequest,
  pushEventsRequest,
  readPullReply,
  readPushReply,
  reportOutcome,
  seedCompleteRequest,
  type WireEvent,
} from './protocol';
import {
  getCloudUrl,
  isCloudSyncOn,
  isLanClientMode,
  isRealtimeMode,
  isSeedAcked,
  isSeedDone,
  lastSyncAt,
  loadCloudToken,
  markSeedAcked,
  markSeedComplete,
  readCloudToken,
  storeLastSyncAt,
  type SyncKind,
} from './settings';
import { closeSyncSocket, isSyncSocketConnected, openSyncSocket } from './socket';
import {
  isCaptureGapLocalOnly,
  isRecentSnapshotUpload,
  resetSnapshotState,
  runBaselineWatch,
  runRebaselineDriver,
  stopRebaselineWatcher,
  uploadSnapshot,
} from './snapshots';
import { readPullCursor, registerSyncEngine } from './state';
import { useSyncStore, type SyncFields } from './status';

export { readPullCursor } from './state';

export const BASE_DELAY_MS = 30_000;
export const SOCKET_DELAY_MS = 1_200_000;
export const BACKOFF_CAP_MS = 1_200_000;
export const RECHECK_DELAY_MS = 900_000;
export const BATCHED_INTERVAL_MS = 28_800_000;
export const FIRST_PUSH_MS = 2_000;
export const FIRST_PULL_MS = 7_000;
export const NUDGE_DEBOUNCE_MS = 800;
export const PUSH_PAGE = 200;
export const PUSH_REQUEST_CUT = 4_000_000;
export const PULL_PAGE = 500;
export const PULL_PAGE_AFTER_FAILURE = 25;
export const CATCH_UP_THRESHOLD = 500;
export const UNATTENDED_APPLY_CALLS = 32;
export const SEED_BACKOFF_MIN_MS = 60_000;
export const SEED_BACKOFF_MAX_MS = 1_800_000;
export const BRANCH_SEED_WAIT_MS = 600_000;
export const RETRY_PULL_DELAY_MS = 3_000;
export const REBASELINE_PUSH_DELAY_MS = 60_000;
const NOT_HYDRATED_DELAY_MS = 30_000;

export const NOT_INITIALISED_ERROR =
  "This device isn't set up in this database, so sync is paused. Set the device up again (or restore it) to resume sync.";

interface Worker {
  timer: unknown;
  running: boolean;
  delay: number;
  override: number | undefined;
  forced: boolean;
  rerun: boolean;
}

const newWorker = (): Worker => ({ timer: undefined, running: false, delay: BASE_DELAY_MS, override: undefined, forced: false, rerun: false });

const engine = {
  started: false,
  workers: { push: newWorker(), pull: newWorker() } as Record<SyncKind, Worker>,
  pullPageOverride: undefined as number | undefined,
  updateRequired: false,
  seedBackoff: 0,
  seedNotBefore: 0,
  nudgeTimer: undefined as unknown,
  metaFound: false,
  metaWarned: false,
  unlisten: undefined as (() => void) | undefined,
};

const patch = (fields: Partial<SyncFields>) => {
  useSyncStore.getState().patch(fields);
};
const activeField = (kind: SyncKind) => (kind === 'push' ? 'pushActive' : 'pullActive');
const errorText = (err: unknown) => (err instanceof Error ? err.message : String(err));

/** For tests: forget every worker and memory of this page. */
export function resetSyncEngine(): void {
  stopCloudSyncWorkers();
  engine.workers = { push: newWorker(), pull: newWorker() };
  engine.pullPageOverride = undefined;
  engine.updateRequired = false;
  engine.seedBackoff = 0;
  engine.seedNotBefore = 0;
  engine.metaFound = false;
  engine.metaWarned = false;
  resetSnapshotState();
}

export function workersStarted(): boolean {
  return engine.started;
}

/** The engine's memory that the last pull stopped at an event of a newer schema. */
export function updateRequiredMemory(): boolean {
  return engine.updateRequired;
}

function schedule(kind: SyncKind, ms: number): void {
  const worker = engine.workers[kind];
  if (worker.timer !== undefined) syncEnv.clearTimer(worker.timer);
  // The callback hands back the cycle, so a test's clock can wait for it.
  worker.timer = syncEnv.setTimer(() => {
    worker.timer = undefined;
    return runCycle(kind);
  }, ms);
}

function successDelay(): number {
  return isRealtimeMode() && isSyncSocketConnected() ? SOCKET_DELAY_MS : BASE_DELAY_MS;
}

function isDue(kind: SyncKind, businessId: string): boolean {
  const at = lastSyncAt(kind, businessId);
  return at === undefined || syncEnv.now() - at >= BATCHED_INTERVAL_MS;
}

function nextDueAt(kind: SyncKind, businessId: string): number {
  const at = lastSyncAt(kind, businessId);
  return at === undefined ? syncEnv.now() : at + BATCHED_INTERVAL_MS;
}

async function runCycle(kind: SyncKind): Promise<void> {
  const worker = engine.workers[kind];
  // One timer per worker: a second start can only come from a stray call.
  if (worker.running) {
    worker.rerun = true;
    return;
  }
  worker.running = true;
  try {
    await (kind === 'push' ? pushCycle() : pullCycle());
  } catch (err) {
    worker.delay = Math.min(worker.delay * 2, BACKOFF_CAP_MS);
    console.warn(`[cloud sync] ${kind} failed, backoff ${String(worker.delay)}ms:`, err);
    patch({ [activeField(kind)]: false, lastError: errorText(err) });
  } finally {
    worker.running = false;
    if (worker.rerun) {
      worker.rerun = false;
      worker.override = 0;
    }
    const next = worker.override ?? worker.delay;
    worker.override = undefined;
    if (engine.started) schedule(kind, next);
  }
}

interface CycleContext {
  url: string;
  token: string;
  businessId: string;
  deviceId: string;
}

/** The guards every cycle passes first; undefined ends the cycle. */
async function cycleGuards(kind: SyncKind): Promise<CycleContext | undefined> {
  const worker = engine.workers[kind];
  if (!isCloudSyncOn() || isLanClientMode()) return undefined;
  const url = getCloudUrl();
  const token = readCloudToken();
  if (!url || !token) return undefined;
  if (!syncEnv.online()) {
    patch({ offline: true });
    return undefined;
  }
  const businessId = await getBusinessId();
  if (!businessId) return undefined;
  const deviceId = await getDeviceId();
  if (!engine.metaFound) {
    const db = await getRawDbConnection();
    const rows = await db.select('SELECT device_id FROM meta WHERE device_id = ? LIMIT 1', [deviceId]);
    if (rows.length === 0) {
      if (!engine.metaWarned) {
        engine.metaWarned = true;
        console.warn(`[cloud sync] this device (${deviceId}) has no meta row in this database — sync is paused until the device is set up again or restored`);
      }
      patch({ [activeField(kind)]: false, lastError: NOT_INITIALISED_ERROR });
      worker.override = RECHECK_DELAY_MS;
      return undefined;
    }
    engine.metaFound = true;
  }
  if (!useSyncStore.getState().hydrated) {
    patch({ [activeField(kind)]: false });
    worker.override = NOT_HYDRATED_DELAY_MS;
    return undefined;
  }
  return { url, token, businessId, deviceId };
}

/** Consumes a worker's forced flag. */
function takeForced(kind: SyncKind): boolean {
  const worker = engine.workers[kind];
  const forced = worker.forced;
  worker.forced = false;
  return forced;
}

/** A 401: the device was removed from the business; eviction takes over (and stops the workers). */
function deviceRemoved(source: 'cloud-push' | 'cloud-pull'): void {
  void handleDeviceRemoved(source).catch((err: unknown) => {
    console.error(`[cloud sync] device eviction failed (source=${source}):`, err);
  });
}

// ---- seeding ----------------------------------------------------------------

/**
 * The first push of a business: a snapshot of this database becomes the
 * business's cloud copy. A business the server already holds is only marked
 * here, and a branch waits for its own devices to seed it.
 */
async function seedBusinessToCloud(ctx: CycleContext): Promise<void> {
  const state = await fetchSyncState(ctx.url, ctx.token, 'seed state check failed', true);
  if (state.seeded) {
    markSeedComplete(ctx.businessId);
    markSeedAcked(ctx.businessId);
    patch({ seedComplete: true });
    console.log(`[cloud sync] business ${ctx.businessId} already seeded on server — marked done locally, no event-seed`);
    return;
  }
  if (!isOwnWorkspace()) {
    engine.seedNotBefore = syncEnv.now() + BRANCH_SEED_WAIT_MS;
    patch({ pushActive: false });
    console.warn(
      "[cloud sync] this branch has no cloud baseline yet — waiting for its own devices to seed it; head office must not publish its (empty) copy as the shop's history",
    );
    return;
  }
  patch({ pushActive: true, seedComplete: false });
  if (!isRecentSnapshotUpload(ctx.businessId, syncEnv.now())) {
    const started = syncEnv.now();
    const uploaded = await uploadSnapshot(ctx.url, ctx.token);
    console.log(`[cloud sync] seed snapshot uploaded (${String(uploaded.size)} bytes in ${String(syncEnv.now() - started)}ms)`);
  }
  const reply = await seedCompleteRequest(ctx.url, ctx.token);
  if (!reply.ok) throw new Error(`seed-complete failed: HTTP ${String(reply.status)}`);
  markSeedComplete(ctx.businessId);
  markSeedAcked(ctx.businessId);
  patch({ seedComplete: true });
  console.log(`[cloud sync] seed complete (snapshot) for business ${ctx.businessId}`);
}

function acknowledgeSeed(ctx: CycleContext): void {
  void seedCompleteRequest(ctx.url, ctx.token)
    .then((reply) => {
      if (reply.ok) markSeedAcked(ctx.businessId);
    })
    .catch(() => undefined);
}

// ---- push -------------------------------------------------------------------

const UNSENT_SELECT =
  'SELECT id, business_id, device_id, seq, schema_version, parent_event_id, entity_type, entity_id, op, payload, applied_at ' +
  'FROM event_log WHERE business_id = ? AND pushed_at IS NULL AND pulled_from IS NULL AND apply_failed = 0 ' +
  `ORDER BY COALESCE(capture_seq, rowid) ASC LIMIT ${String(PUSH_PAGE)}`;

async function selectUnsent(businessId: string): Promise<UnsentRow[]> {
  const db = await getRawDbConnection();
  return db.select<UnsentRow & Record<string, unknown>>(UNSENT_SELECT, [businessId]);
}

/**
 * The rows of one request: the first row whose running payload total passes
 * the cut ends the request before it, unless it is the first row.
 */
export function cutPushRequest<T extends { payload: string }>(rows: readonly T[]): { sent: T[]; truncated: boolean } {
  let total = 0;
  for (const [i, row] of rows.entries()) {
    total += row.payload.length;
    if (total > PUSH_REQUEST_CUT && i > 0) return { sent: rows.slice(0, i), truncated: true };
  }
  return { sent: [...rows], truncated: false };
}

function toWire(row: UnsentRow): WireEvent {
  return {
    id: row.id,
    business_id: row.business_id,
    device_id: row.device_id,
    seq: row.seq,
    schema_version: row.schema_version,
    parent_event_id: row.parent_event_id ?? null,
    entity_type: row.entity_type,
    entity_id: row.entity_id,
    op: row.op,
    payload: row.payload,
    applied_at: row.applied_at,
  };
}

async function finishPushWithNothing(ctx: CycleContext, realtime: boolean): Promise<void> {
  const worker = engine.workers.push;
  worker.delay = successDelay();
  const now = syncEnv.now();
  if (!realtime) storeLastSyncAt('push', ctx.businessId, now);
  patch({
    pushActive: false,
    lastPushAt: now,
    pendingPush: await pendingCount(ctx.businessId),
    nextPushDueAt: realtime ? null : nextDueAt('push', ctx.businessId),
  });
}

async function pushCycle(): Promise<void> {
  const worker = engine.workers.push;
  const ctx = await cycleGuards('push');
  if (!ctx) return;
  const realtime = isRealtimeMode();
  const forced = takeForced('push');
  const seedDone = isSeedDone(ctx.businessId);
  patch({ enabled: true, realtime, seedComplete: seedDone });

  if (seedDone) {
    if (!isSeedAcked(ctx.businessId)) acknowledgeSeed(ctx);
    // Changes made while capture was off never became events: only a fresh
    // snapshot carries them, so the push waits for the re-baseline, unless
    // this device cannot make one and its gap stays here.
    if (hasCaptureGap(ctx.businessId) && !isCaptureGapLocalOnly()) {
      void runRebaselineDriver();
      patch({ pushActive: false });
      worker.override = BASE_DELAY_MS;
      return;
    }
    if (!realtime && !forced && !isDue('push', ctx.businessId)) {
      patch({ pendingPush: await pendingCount(ctx.businessId), nextPushDueAt: nextDueAt('push', ctx.businessId) });
      worker.override = RECHECK_DELAY_MS;
      return;
    }
  } else {
    if (engine.seedNotBefore > syncEnv.now()) return;
    try {
      await seedBusinessToCloud(ctx);
      engine.seedBackoff = 0;
    } catch (err) {
      engine.seedBackoff = Math.min(Math.max(engine.seedBackoff * 2, SEED_BACKOFF_MIN_MS), SEED_BACKOFF_MAX_MS);
      engine.seedNotBefore = syncEnv.now() + engine.seedBackoff;
      console.warn(`[cloud sync] seed failed (next attempt in ${String(Math.round(engine.seedBackoff / 1000))}s):`, err);
      patch({ pushActive: false, lastError: errorText(err) });
      return;
    }
  }

  patch({ pushActive: true, offline: false, lastError: null });
  let rows = await selectUnsent(ctx.businessId);
  if (rows.length > 0 && (await splitOversizedEvents(rows))) rows = await selectUnsent(ctx.businessId);
  if (rows.length === 0) {
    await finishPushWithNothing(ctx, realtime);
    return;
  }

  const { sent, truncated } = cutPushRequest(rows);
  const reply = await pushEventsRequest(ctx.url, ctx.token, sent.map(toWire));
  if (reply.status === 401) {
    deviceRemoved('cloud-push');
    return;
  }
  if (reply.status === 409 && reply.text.includes('rebaseline_required')) {
    // The server froze ingestion until the primary device uploads a new baseline.
    void runRebaselineDriver();
    worker.delay = successDelay();
    patch({ pushActive: false, pendingPush: await pendingCount(ctx.businessId) });
    worker.override = REBASELINE_PUSH_DELAY_MS;
    return;
  }
  if (reply.status === 400) {
    await quarantineOversizedEvents(sent);
    await quarantineUnparseableEvent(sent, reply.text, ctx.businessId);
  }
  if (!reply.ok) throw new Error(`HTTP ${String(reply.status)}: ${reply.text}`);

  const read = readPushReply(reply.text, sent.map((row) => row.id));
  const now = syncEnv.now();
  const pushedAt = toDbTime(new Date(now));
  const serverAt = read.serverAt ?? pushedAt;
  const db = await getRawDbConnection();
  for (const entry of read.accepted) {
    await db.execute('UPDATE event_log SET pushed_at = ?, server_at = ?, server_seq = COALESCE(server_seq, ?) WHERE id = ?', [
      pushedAt,
      serverAt,
      entry.serverSeq ?? null,
      entry.id,
    ]);
  }
  worker.delay = successDelay();
  console.log(`[cloud sync] pushed ${String(read.accepted.length)}/${String(sent.length)} events`);

  const more = rows.length === PUSH_PAGE || truncated;
  patch({ pushActive: more, lastPushAt: now, lastPushedCount: read.accepted.length });
  if (more) {
    worker.override = 0;
    return;
  }
  if (!realtime) storeLastSyncAt('push', ctx.businessId, now);
  // Ids the server left out of its reply are still waiting: the count says so.
  patch({ pendingPush: await pendingCount(ctx.businessId), nextPushDueAt: realtime ? null : nextDueAt('push', ctx.businessId) });
}

// ---- pull -------------------------------------------------------------------

/** Two outcomes of one page as one. */
export function mergeOutcomes(a: ApplyOutcome, b: ApplyOutcome): ApplyOutcome {
  const union = (x: readonly string[], y: readonly string[]) => [...new Set([...x, ...y])];
  return {
    applied: a.applied + b.applied,
    skipped: a.skipped + b.skipped,
    quarantined: a.quarantined + b.quarantined,
    failed: b.failed,
    held_back: b.held_back,
    update_required: b.update_required,
    failed_event_id: b.failed_event_id,
    failed_attempts: b.failed_attempts,
    failed_transient: b.failed_transient,
    first_error: a.first_error ?? b.first_error,
    last_server_seq: b.last_server_seq ?? a.last_server_seq,
    affected_tables: union(a.affected_tables, b.affected_tables),
    report_failure_ids: union(a.report_failure_ids, b.report_failure_ids),
    recovered_ids: union(a.recovered_ids, b.recovered_ids),
    quarantine_reasons: { ...a.quarantine_reasons, ...b.quarantine_reasons },
  };
}

/**
 * Applies one pulled page. Unattended, the whole page is one batch with the
 * unattended attempt limit, and a page that keeps failing at one event is
 * called again with the events after the last applied one, so the failing
 * event is set aside within this pull and the rest goes on.
 */
export async function applyPulledEvents(events: readonly PulledEvent[], unattended: boolean): Promise<ApplyOutcome> {
  if (!unattended) return applyRemoteEvents(events);
  const batch = Math.max(1, events.length);
  let outcome = await applyRemoteEvents(events, batch, UNATTENDED_APPLY_ATTEMPTS);
  let calls = 1;
  while (outcome.failed === 1 && !outcome.failed_transient && !outcome.update_required && calls < UNATTENDED_APPLY_CALLS) {
    const after = outcome.last_server_seq ?? 0;
    const rest = events.filter((e) => (e.server_seq ?? 0) > after);
    if (rest.length === 0) break;
    outcome = mergeOutcomes(outcome, await applyRemoteEvents(rest, Math.max(1, rest.length), UNATTENDED_APPLY_ATTEMPTS));
    calls += 1;
  }
  return outcome;
}

/** This device's `cloud_pull_cursor`: the last server event applied here (0 when none). */
async function pullCycle(): Promise<void> {
  const worker = engine.workers.pull;
  const ctx = await cycleGuards('pull');
  if (!ctx) return;
  void runBaselineWatch();
  const realtime = isRealtimeMode();
  const forced = takeForced('pull');
  patch({ enabled: true, realtime });
  if (!realtime && !forced && !isDue('pull', ctx.businessId)) {
    patch({ nextPullDueAt: nextDueAt('pull', ctx.businessId) });
    worker.override = RECHECK_DELAY_MS;
    return;
  }

  patch({ pullActive: true, offline: false, lastError: null });
  const cursor = await readPullCursor(ctx.deviceId);
  const limit = engine.pullPageOverride ?? PULL_PAGE;
  const reply = await pullEventsRequest(ctx.url, ctx.token, cursor, limit);
  if (reply.status === 401) {
    deviceRemoved('cloud-pull');
    return;
  }
  if (reply.status === 409 && reply.text.includes('cursor_behind_baseline')) {
    await requestRebuild(ctx.businessId, cursor, reply.text);
    patch({ pullActive: false });
    return;
  }
  if (!reply.ok) throw new Error(`HTTP ${String(reply.status)}: ${reply.text}`);
  const page = readPullReply(reply.text);
  const latest = page.latest ?? cursor;
  const now = syncEnv.now();

  if (page.events.length === 0) {
    engine.updateRequired = false;
    engine.pullPageOverride = undefined;
    worker.delay = successDelay();
    if (!realtime) storeLastSyncAt('pull', ctx.businessId, now);
    patch({
      pullActive: false,
      lastPullAt: now,
      updateRequired: false,
      catchUp: null,
      tail: { cursor, latest },
      nextPullDueAt: realtime ? null : nextDueAt('pull', ctx.businessId),
    });
    return;
  }

  const outcome = await applyPulledEvents(page.events, !useAuthStore.getState().isAuthenticated);
  engine.pullPageOverride = outcome.failed === 1 ? PULL_PAGE_AFTER_FAILURE : undefined;
  worker.delay = successDelay();
  console.log(
    `[cloud sync] pulled ${String(page.events.length)}, applied=${String(outcome.applied)}, skipped=${String(outcome.skipped)}, quarantined=${String(outcome.quarantined)}, failed=${String(outcome.failed)}, heldBack=${String(outcome.held_back)}, cursor=${String(outcome.last_server_seq)}`,
  );
  if (outcome.update_required && !engine.updateRequired) {
    console.warn('[cloud sync] pull held back: incoming events need a newer app version. Sync resumes after the app is updated.');
  }
  engine.updateRequired = outcome.update_required;
  if (outcome.quarantined > 0) await refreshQuarantineCounts(ctx.businessId);
  for (const id of outcome.report_failure_ids) reportOutcome(ctx.url, ctx.token, 'report-failure', id, outcome.quarantine_reasons[id]);
  for (const id of outcome.recovered_ids) reportOutcome(ctx.url, ctx.token, 'report-recovered', id);

  const lastSeq = outcome.last_server_seq;
  const more =
    (page.events.length === limit || (page.latest ?? 0) > (lastSeq ?? 0)) && outcome.failed === 0 && !outcome.update_required;
  const newCursor = lastSeq ?? cursor;
  const remaining = latest - newCursor;
  patch({
    pullActive: more,
    lastPullAt: now,
    lastPulledCount: outcome.applied,
    updateRequired: outcome.update_required,
    catchUp: remaining > CATCH_UP_THRESHOLD ? { current: newCursor, total: latest } : null,
    tail: { cursor: newCursor, latest },
  });
  if (more) {
    worker.override = 0;
  } else if (outcome.failed === 1 && (outcome.failed_transient || outcome.failed_attempts === 1 || outcome.failed_attempts === 2)) {
    worker.override = RETRY_PULL_DELAY_MS;
  } else if (!realtime) {
    storeLastSyncAt('pull', ctx.businessId, now);
    patch({ nextPullDueAt: nextDueAt('pull', ctx.businessId) });
  }
}

// ---- triggers, nudges, the socket, start and stop --------------------------

function trigger(kind: SyncKind): void {
  if (!engine.started) return;
  const worker = engine.workers[kind];
  worker.forced = true;
  if (worker.running) worker.rerun = true;
  else schedule(kind, 0);
}

export function triggerPushNow(): void {
  trigger('push');
}

export function triggerPullNow(): void {
  trigger('pull');
}

/** The status panel's "Sync Now". */
export function triggerSyncNow(): void {
  triggerPushNow();
  triggerPullNow();
}

/** A local change was captured: in realtime mode, a push within 800 ms. */
export function notifyLocalEventCaptured(): void {
  if (!engine.started || !isCloudSyncOn() || !isRealtimeMode() || engine.nudgeTimer !== undefined) return;
  engine.nudgeTimer = syncEnv.setTimer(() => {
    engine.nudgeTimer = undefined;
    triggerPushNow();
  }, NUDGE_DEBOUNCE_MS);
}

/** Opens or closes the realtime socket as the settings say. */
export function reconcileRealtimeSocket(): void {
  const url = getCloudUrl();
  const token = readCloudToken();
  if (!engine.started || isLanClientMode() || !isCloudSyncOn() || !isRealtimeMode() || !url || !token) {
    closeSyncSocket();
    return;
  }
  openSyncSocket(url, token, {
    onConnect: () => {
      triggerPullNow();
      triggerPushNow();
    },
    onNudge: () => {
      triggerPullNow();
    },
    onDisconnect: () => {
      if (!engine.started) return;
      schedule('push', BASE_DELAY_MS);
      schedule('pull', BASE_DELAY_MS);
    },
  });
}

/** Starts the workers once per page (the boot, or switching cloud sync on). */
export function startCloudSyncWorkers(): void {
  if (engine.started || isLanClientMode()) return;
  engine.started = true;
  // Before the credential is loaded the socket has none to open with: once it is, look again.
  void loadCloudToken().then(() => {
    reconcileRealtimeSocket();
  });
  void startJournalUpkeep();
  schedule('push', FIRST_PUSH_MS);
  schedule('pull', FIRST_PULL_MS);
  setLocalCaptureHandler(notifyLocalEventCaptured);
  reconcileRealtimeSocket();
  if (isOwnWorkspace()) {
    listen('sync:local-captured', () => {
      notifyLocalEventCaptured();
    }).then(
      (unlisten) => {
        if (engine.started) engine.unlisten = unlisten;
        else unlisten();
      },
      (err: unknown) => {
        console.warn('[cloud sync] local-captured bridge not attached:', err);
      },
    );
  }
  console.log('[cloud sync] workers started (dormant until flag enabled)');
}

/** Stops every timer and the socket; a running cycle finishes but schedules nothing. */
export function stopCloudSyncWorkers(): void {
  engine.started = false;
  for (const worker of Object.values(engine.workers)) {
    if (worker.timer !== undefined) syncEnv.clearTimer(worker.timer);
    worker.timer = undefined;
  }
  if (engine.nudgeTimer !== undefined) syncEnv.clearTimer(engine.nudgeTimer);
  engine.nudgeTimer = undefined;
  setLocalCaptureHandler(undefined);
  engine.unlisten?.();
  engine.unlisten = undefined;
  stopRebaselineWatcher();
  closeSyncSocket();
}

/**
 * The pull's next start in `ms`: the delay after the running cycle, or a new
 * timer when none runs.
 */
export function setNextPullDelay(ms: number): void {
  const worker = engine.workers.pull;
  if (worker.running) worker.override = ms;
  else if (engine.started) schedule('pull', ms);
}

/** The status panel's "Repair this device" (journal upkeep). */
export { rebuildThisDeviceFromCloud };

registerSyncEngine({ triggerPush: triggerPushNow, triggerPull: triggerPullNow, setNextPullDelay, stopWorkers: stopCloudSyncWorkers });
