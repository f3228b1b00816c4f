/**
 * Snapshots of this device's database on the sync server, and the baseline
 * (the snapshot a device's copy of the business follows).
 *
 * Markers, per business: the last accepted upload (when, and the `up_to_seq`
 * it covered), the baseline id, and whether the baseline watch saw the
 * baseline replaced and asked for a rebuild.
 *
 * Re-baselining: changes written on the primary device while capture was off
 * (a capture gap) never became events, so the cloud copy can only take them
 * as a fresh snapshot. The primary device then compacts its journal and
 * uploads one that replaces the baseline; the other devices wait for it and
 * rebuild from it, which the baseline watch notices.
 */
import { getRawDbConnection } from '../data/database';
import { getBusinessId, getDeviceId } from '../data/identity';
import { retryQuarantinedEvents } from '../data/replay';
import { invoke } from '../host';
import { toDbTime } from '../lib/dates';
import { setPrimaryDevice } from '../settings/uiPrefs';
import { readKey, removeKey, writeKey } from '../workspace/storage';
import { clearCaptureGap, hasCaptureGap } from '../data/captureGap';
import { syncEnv } from './env';
import { refreshQuarantineCounts, requestRebuild } from './journal';
import {
  fetchSyncState,
  fetchSyncStateRaw,
  parseObject,
  putSnapshotBytes,
  rebaselineRequest,
  snapshotCompleteRequest,
  snapshotInitRequest,
  snapshotLatestRequest,
} from './protocol';
import { getCloudUrl, isCloudSyncOn, isLanClientMode, readCloudToken } from './settings';
import { isLocalBusinessDataEmpty, lastUploadKey, lastUpToSeqKey, readLastSnapshotUpload, readPullCursor, syncEngine } from './state';
import { useSyncStore, type RebaselineStep, type SyncFields } from './status';

export { readLastSnapshotUpload, type SnapshotUploadRecord } from './state';

const baselineKey = (businessId: string) => `quillmer-baseline-id:${businessId}`;
const rebuildFlaggedKey = (businessId: string) => `quillmer-baseline-rebuild-flagged:${businessId}`;

/** An upload counts as recent for this long. */
export const RECENT_UPLOAD_MS = 86_400_000;

export function recordSnapshotUpload(businessId: string, at: number, upToSeq: number): void {
  writeKey(lastUploadKey(businessId), String(at));
  writeKey(lastUpToSeqKey(businessId), String(upToSeq));
}

export function clearSnapshotUploadMarkers(businessId: string): void {
  removeKey(lastUploadKey(businessId));
  removeKey(lastUpToSeqKey(businessId));
}

/** The last upload lies less than 24 hours back. */
export function isRecentSnapshotUpload(businessId: string, now: number): boolean {
  const last = readLastSnapshotUpload(businessId);
  return last !== undefined && now - last.at < RECENT_UPLOAD_MS;
}

export function readBaselineId(businessId: string): string | null {
  const id = readKey(baselineKey(businessId));
  return id === null || id === '' ? null : id;
}

export function writeBaselineId(businessId: string, id: string): void {
  writeKey(baselineKey(businessId), id);
}

export function setRebuildFlagged(businessId: string): void {
  writeKey(rebuildFlaggedKey(businessId), 'true');
}

export function isRebuildFlagged(businessId: string): boolean {
  return readKey(rebuildFlaggedKey(businessId)) === 'true';
}

export function clearRebuildFlagged(businessId: string): void {
  removeKey(rebuildFlaggedKey(businessId));
}

// ---- uploading a snapshot

export const SEED_COMPLETE_ROUTE = '/api/sync/snapshot/complete';
export const REBASELINE_COMPLETE_ROUTE = '/api/sync/rebaseline-complete';

export const NOT_HYDRATED_UPLOAD_ERROR = 'refusing snapshot upload: device not hydrated yet';
export const NO_DATA_UPLOAD_ERROR =
  'refusing snapshot upload: this device has no business data yet — an empty snapshot would overwrite nothing but must never become the seed';
export const NOT_HYDRATED_REBASELINE_ERROR = 'refusing re-baseline: device not hydrated';

export type UploadStep = 'preparing' | 'uploading' | 'finishing';

export interface UploadOptions {
  /** The path of the completing request. */
  completeRoute?: string;
  onStep?: (step: UploadStep) => void;
}

export interface SnapshotUploadResult {
  size: number;
  upToSeq: number;
}

/** The answer of the native packaging. */
interface SnapshotUpload {
  data_b64: string;
  size: number;
}

const patch = (fields: Partial<SyncFields>) => {
  useSyncStore.getState().patch(fields);
};
const errorText = (err: unknown) => (err instanceof Error ? err.message : String(err));

let runningUpload: Promise<SnapshotUploadResult> | undefined;

/**
 * Uploads a snapshot of this device's database. One at a time per page: a
 * call while one runs answers the running one's result, whatever its options
 * (two packagings at once would share the native side's files).
 */
export function uploadSnapshot(url: string, token: string, options: UploadOptions = {}): Promise<SnapshotUploadResult> {
  if (runningUpload) return runningUpload;
  const running = runUpload(url, token, options).finally(() => {
    runningUpload = undefined;
  });
  runningUpload = running;
  return running;
}

/** The package's bytes from the command's base64 answer. */
export function decodeBase64(text: string): Uint8Array<ArrayBuffer> {
  // The engine's own decoder, where it has one, is several times faster on a package of tens of megabytes.
  const native = (Uint8Array as unknown as { fromBase64?: (t: string) => Uint8Array<ArrayBuffer> }).fromBase64;
  if (native) return native(text);
  const binary = atob(text);
  const bytes = new Uint8Array(new ArrayBuffer(binary.length));
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

async function runUpload(url: string, token: string, options: UploadOptions): Promise<SnapshotUploadResult> {
  const deviceId = await getDeviceId();
  const businessId = await getBusinessId();
  if (!useSyncStore.getState().hydrated) throw new Error(NOT_HYDRATED_UPLOAD_ERROR);
  if (businessId) {
    const raw = await getRawDbConnection();
    const probe = { select: <T>(sql: string, values?: unknown[]) => raw.select(sql, values) as Promise<T[]> };
    if (await isLocalBusinessDataEmpty(probe, businessId)) throw new Error(NO_DATA_UPLOAD_ERROR);
  }
  const upToSeq = await readPullCursor(deviceId);

  options.onStep?.('preparing');
  const pkg = await invoke<SnapshotUpload>('prepare_snapshot_upload', {});
  const init = await snapshotInitRequest(url, token);
  if (!init.ok) throw new Error(`snapshot init failed: HTTP ${String(init.status)}`);
  const initBody = parseObject(init.text);
  const snapshotId = initBody?.snapshot_id;
  const uploadPath = initBody?.upload_path;
  if (typeof snapshotId !== 'string' || snapshotId === '' || typeof uploadPath !== 'string' || uploadPath === '') {
    throw new Error('snapshot init failed: the answer has no snapshot_id or upload_path');
  }

  const bytes = decodeBase64(pkg.data_b64);
  options.onStep?.('uploading');
  const put = await putSnapshotBytes(url, token, uploadPath, bytes);
  if (!put.ok) throw new Error(`snapshot upload failed: HTTP ${String(put.status)}`);

  options.onStep?.('finishing');
  const complete = await snapshotCompleteRequest(url, token, options.completeRoute ?? SEED_COMPLETE_ROUTE, snapshotId, upToSeq);
  if (!complete.ok) throw new Error(`snapshot complete failed: HTTP ${String(complete.status)}: ${complete.text}`);
  // Absent or unreadable counts as accepted.
  if (parseObject(complete.text)?.accepted !== false) {
    if (businessId) {
      recordSnapshotUpload(businessId, syncEnv.now(), upToSeq);
      writeBaselineId(businessId, snapshotId);
      clearCaptureGap(businessId);
    }
    console.log(`[snapshot sync] uploaded seed snapshot (${String(pkg.size)} bytes, up_to_seq=${String(upToSeq)})`);
  } else {
    console.warn(
      '[snapshot sync] server kept its existing snapshot (immutable — first upload wins); this upload was dropped server-side. Not an error.',
    );
  }
  return { size: pkg.size, upToSeq };
}

// ---- the baseline check

export type BaselineCheckResult =
  | { result: 'source'; id: string }
  | { result: 'same'; id: string }
  | { result: 'adopted'; id: string }
  | { result: 'changed'; id: string; previous: string }
  | { result: 'unknown' };

/** Compares this device's baseline with the server's latest snapshot; never throws. */
export async function checkCloudBaseline(businessId: string, url: string, token: string): Promise<BaselineCheckResult> {
  try {
    const stateReply = await fetchSyncStateRaw(url, token);
    if (!stateReply.ok) return { result: 'unknown' };
    const state = parseObject(stateReply.text);
    if (!state || state.rebaseline_required === true || state.seeded === false) return { result: 'unknown' };
    const primary = state.is_primary === true;
    setPrimaryDevice(primary);
    const latestReply = await snapshotLatestRequest(url, token);
    if (!latestReply.ok) return { result: 'unknown' };
    const snapshot = parseObject(latestReply.text)?.snapshot;
    const id = snapshot !== null && typeof snapshot === 'object' ? (snapshot as Record<string, unknown>).id : undefined;
    if (typeof id !== 'string' || id === '') return { result: 'unknown' };
    if (primary) {
      writeBaselineId(businessId, id);
      return { result: 'source', id };
    }
    const stored = readBaselineId(businessId);
    if (stored === null) {
      writeBaselineId(businessId, id);
      return { result: 'adopted', id };
    }
    return stored === id ? { result: 'same', id } : { result: 'changed', id, previous: stored };
  } catch {
    return { result: 'unknown' };
  }
}

// ---- the re-baseline attempt

export type RebaselineResult = 'done' | 'behind' | 'not-primary' | 'not-needed';

/** Sets the re-baseline's step; an attempt keeps the time of its first step. */
function setStep(step: RebaselineStep): void {
  const current = useSyncStore.getState().rebaseline;
  patch({ rebaseline: { startedAt: current?.startedAt ?? syncEnv.now(), step, retrying: false } });
}

/**
 * Before the fresh snapshot: the journal keeps only each device's newest row
 * (or the chunks of its newest split event, which share its `seq`), since the
 * capture numbers a device's next event from it; everything else is in the
 * snapshot. Set-aside events get one more try first, and what still stays
 * set aside is dropped with an error in the log: the new baseline does not
 * hold it.
 */
export async function compactJournalForRebaseline(businessId: string): Promise<void> {
  let db = await getRawDbConnection();
  const setAside = await db.select('SELECT 1 AS one FROM event_log WHERE business_id = ? AND apply_failed = 1 LIMIT 1', [businessId]);
  if (setAside.length > 0) {
    try {
      await retryQuarantinedEvents();
    } catch (err) {
      console.warn('[snapshot sync] retry of set-aside events before the re-baseline failed:', err);
    }
    // A retry that healed something opens the database anew.
    db = await getRawDbConnection();
  }
  const stillSetAside = await db.select<{ n: number }>('SELECT COUNT(*) AS n FROM event_log WHERE business_id = ? AND apply_failed = 1', [
    businessId,
  ]);
  const lost = stillSetAside[0]?.n ?? 0;
  if (lost > 0) {
    console.error(
      `[snapshot sync] re-baseline drops ${String(lost)} set-aside event(s) that did not heal — the new cloud copy does not hold them`,
    );
  }
  const deleted = await db.execute(
    'DELETE FROM event_log WHERE business_id = ? AND seq < (SELECT MAX(newer.seq) FROM event_log AS newer WHERE newer.device_id = event_log.device_id)',
    [businessId],
  );
  await db.execute('UPDATE event_log SET pushed_at = ? WHERE business_id = ? AND pushed_at IS NULL', [toDbTime(new Date(syncEnv.now())), businessId]);
  await db.execute('UPDATE event_log SET apply_failed = 0 WHERE business_id = ? AND apply_failed <> 0', [businessId]);
  await db.execute('VACUUM');
  console.log(`[snapshot sync] compacted the journal for the re-baseline: ${String(deleted.rowsAffected)} event(s) removed`);
  await refreshQuarantineCounts(businessId);
}

/** One re-baseline attempt for the business; throws on a failed request. */
export async function attemptRebaseline(businessId: string, url: string, token: string): Promise<RebaselineResult> {
  const state = await fetchSyncState(url, token, 'rebaseline state check failed');
  let target = state.latest_server_seq;
  if (state.rebaseline_required) {
    if (!state.is_primary) return 'not-primary';
    setStep('checking');
  } else {
    if (!hasCaptureGap(businessId) || !state.seeded) return 'not-needed';
    if (!state.is_primary) return 'not-primary';
    setStep('checking');
    const reply = await rebaselineRequest(url, token);
    if (!reply.ok) throw new Error(`rebaseline request failed: HTTP ${String(reply.status)}: ${reply.text}`);
    const body = parseObject(reply.text);
    if (body?.accepted === false) return 'not-needed';
    if (typeof body?.latest_server_seq === 'number') target = body.latest_server_seq;
    console.log('[snapshot sync] capture gap reported — server opened the re-baseline window (ingest frozen)');
  }
  if (!useSyncStore.getState().hydrated) throw new Error(NOT_HYDRATED_REBASELINE_ERROR);
  if ((await readPullCursor(await getDeviceId())) < target) {
    setStep('waiting-pull');
    return 'behind';
  }
  setStep('preparing');
  await compactJournalForRebaseline(businessId);
  // Else the 24-hour rule of the seed could skip the upload that clears the window.
  clearSnapshotUploadMarkers(businessId);
  const uploaded = await uploadSnapshot(url, token, { completeRoute: REBASELINE_COMPLETE_ROUTE, onStep: setStep });
  console.log(`[snapshot sync] RE-BASELINE complete — new snapshot ${String(uploaded.size)} bytes @ seq ${String(uploaded.upToSeq)}`);
  return 'done';
}

// ---- the re-baseline driver and its watcher

export const REBASELINE_BACKOFF_MIN_MS = 60_000;
export const REBASELINE_BACKOFF_MAX_MS = 1_800_000;
export const BEHIND_RETRY_MS = 15_000;
export const NOT_PRIMARY_RETRY_MS = 45_000;
export const REBASELINE_WATCH_MS = 60_000;
export const BASELINE_CHECK_SPACING_MS = 180_000;

const driver = {
  running: false,
  backoff: 0,
  notBefore: 0,
  /** A non-primary device holds a gap only the primary could re-baseline: its push goes on. */
  localGap: false,
  watcher: undefined as unknown,
};

const watch = {
  lastCheckAt: undefined as number | undefined,
  replacementPending: false,
  running: undefined as Promise<void> | undefined,
};

/** Whether this device's capture gap stays local-only, so the push worker need not stop for it. */
export function isCaptureGapLocalOnly(): boolean {
  return driver.localGap;
}

/** The driver's backoff and not-before time, for the status and for tests. */
export function rebaselineDriverState(): { backoff: number; notBefore: number; watching: boolean } {
  return { backoff: driver.backoff, notBefore: driver.notBefore, watching: driver.watcher !== undefined };
}

/** Runs one re-baseline attempt when allowed, and acts on its result. */
export async function runRebaselineDriver(): Promise<void> {
  if (driver.running || !isCloudSyncOn() || isLanClientMode() || !syncEnv.online() || syncEnv.now() < driver.notBefore) return;
  const url = getCloudUrl();
  const token = readCloudToken();
  if (!url || !token) return;
  driver.running = true;
  try {
    const businessId = await getBusinessId();
    if (!businessId) return;
    const wasWaiting = useSyncStore.getState().rebaselineWaitingOnPrimary;
    let result: RebaselineResult;
    try {
      result = await attemptRebaseline(businessId, url, token);
    } catch (err) {
      driver.backoff = Math.min(Math.max(driver.backoff * 2, REBASELINE_BACKOFF_MIN_MS), REBASELINE_BACKOFF_MAX_MS);
      driver.notBefore = syncEnv.now() + driver.backoff;
      console.warn(`[cloud sync] re-baseline failed (next attempt in ${String(Math.round(driver.backoff / 1000))}s):`, err);
      const current = useSyncStore.getState().rebaseline;
      patch({ rebaseline: current ? { ...current, retrying: true } : null, lastError: errorText(err) });
      return;
    }
    actOn(result, businessId, wasWaiting);
  } finally {
    driver.running = false;
  }
}

function actOn(result: RebaselineResult, businessId: string, wasWaiting: boolean): void {
  const now = syncEnv.now();
  switch (result) {
    case 'done':
      driver.backoff = 0;
      driver.notBefore = 0;
      driver.localGap = false;
      stopRebaselineWatcher();
      patch({ rebaseline: null, rebaselineWaitingOnPrimary: false, lastError: null });
      console.log('[cloud sync] re-baseline done — resuming push/pull');
      syncEngine.triggerPush();
      syncEngine.triggerPull();
      return;
    case 'behind':
      driver.notBefore = now + BEHIND_RETRY_MS;
      syncEngine.triggerPull();
      return;
    case 'not-primary':
      driver.notBefore = now + NOT_PRIMARY_RETRY_MS;
      patch({ rebaseline: null, rebaselineWaitingOnPrimary: true });
      startRebaselineWatcher();
      if (hasCaptureGap(businessId)) {
        driver.localGap = true;
        console.warn(
          "[cloud sync] capture gap on a NON-PRIMARY device — its offline-era writes cannot be re-baselined from here. The primary device must sync (its snapshot becomes the new baseline); this device's offline-era changes stay local-only.",
        );
      } else {
        console.warn('[cloud sync] server needs a re-baseline, but this is not the primary device — waiting');
      }
      return;
    case 'not-needed':
      stopRebaselineWatcher();
      patch({ rebaseline: null, rebaselineWaitingOnPrimary: false, ...(wasWaiting ? { lastError: null } : {}) });
      if (wasWaiting) {
        console.log(
          "[cloud sync] the main device finished re-baselining — sending this device's pending changes, then rebuilding from the new cloud copy",
        );
        syncEngine.triggerPush();
        syncEngine.triggerPull();
        void runBaselineWatch(true);
      }
      if (hasCaptureGap(businessId)) driver.localGap = true;
      return;
  }
}

/** Runs the driver every 60 seconds until stopped. */
export function startRebaselineWatcher(): void {
  if (driver.watcher !== undefined) return;
  const tick = (): Promise<void> => {
    driver.watcher = syncEnv.setTimer(tick, REBASELINE_WATCH_MS);
    return runRebaselineDriver();
  };
  driver.watcher = syncEnv.setTimer(tick, REBASELINE_WATCH_MS);
}

export function stopRebaselineWatcher(): void {
  if (driver.watcher !== undefined) syncEnv.clearTimer(driver.watcher);
  driver.watcher = undefined;
}

// ---- the baseline watch

export const REPLACED_REASON = "the business's cloud copy was replaced";

/** The rebuild request after a replaced baseline; the replacement stays pending until one goes through. */
async function requestRebuildForReplacement(businessId: string, reason: string): Promise<void> {
  try {
    if (await requestRebuild(businessId, undefined, reason)) watch.replacementPending = false;
  } catch (err) {
    console.warn('[cloud sync] rebuild after the cloud copy was replaced did not go through:', err);
  }
}

/**
 * Notices a baseline replaced by a re-baseline elsewhere and asks for this
 * device to rebuild from it. Runs with each pull cycle, checking the server at
 * most once per 3 minutes unless forced; one watch at a time.
 */
export function runBaselineWatch(force = false): Promise<void> {
  watch.running ??= baselineWatch(force).finally(() => {
    watch.running = undefined;
  });
  return watch.running;
}

async function baselineWatch(force: boolean): Promise<void> {
  if (!isCloudSyncOn() || isLanClientMode() || !syncEnv.online()) return;
  const url = getCloudUrl();
  const token = readCloudToken();
  if (!url || !token) return;
  const businessId = await getBusinessId();
  if (!businessId) return;
  const status = useSyncStore.getState();
  if (!status.hydrated || status.rebaselineWaitingOnPrimary) return;
  if (watch.replacementPending) {
    await requestRebuildForReplacement(businessId, REPLACED_REASON);
    return;
  }
  const now = syncEnv.now();
  if (!force && watch.lastCheckAt !== undefined && now - watch.lastCheckAt < BASELINE_CHECK_SPACING_MS) return;
  watch.lastCheckAt = now;
  const check = await checkCloudBaseline(businessId, url, token);
  if (check.result !== 'changed') return;
  console.warn(
    `[cloud sync] the business's cloud copy was replaced (${check.previous} → ${check.id}) — this device must re-onboard from the new one, so its unsent changes go up first`,
  );
  watch.replacementPending = true;
  setRebuildFlagged(businessId);
  await requestRebuildForReplacement(businessId, `${REPLACED_REASON} (snapshot ${check.id})`);
}

/** For tests: forget the running upload, the driver, its watcher and the baseline watch. */
export function resetSnapshotState(): void {
  stopRebaselineWatcher();
  runningUpload = undefined;
  driver.running = false;
  driver.backoff = 0;
  driver.notBefore = 0;
  driver.localGap = false;
  watch.lastCheckAt = undefined;
  watch.replacementPending = false;
  watch.running = undefined;
}
