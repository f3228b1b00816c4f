/**
 * Restoring the business's latest snapshot onto this device, in two halves
 * around a restart: before it the snapshot is downloaded, opened and staged
 * natively; after it the fix-up adapts the restored database to this device.
 *
 * Markers: the pending fix-up (device-wide, read by the boot before anything
 * opens the database), the post-restore catch-up, and per business whether
 * this device holds the business's data (hydrated).
 */
import { getRawDbConnection } from '../data/database';
import { getDeviceId, persistDeviceMeta } from '../data/identity';
import { invoke, listen } from '../host';
import { toDbTime } from '../lib/dates';
import { flushPageStorage } from '../workspace/pageStorage';
import { readKey, removeKey, writeKey } from '../workspace/storage';
import { getActiveWorkspaceId } from '../workspace/workspaces';
import { fetchEscrowKey, isDbKeyText } from './account';
import { clearCaptureGap } from '../data/captureGap';
import { syncEnv } from './env';
import { syncRequest, STATE_TIMEOUT_MS } from './protocol';
import { markSeedComplete } from './settings';
import { writeBaselineId } from './snapshots';
import { hasLocalBusinessData, syncHydration } from './state';
import { useSyncStore, type SyncFields } from './status';

export const PENDING_FIXUP_KEY = 'quillmer-pending-snapshot-fixup';
export const CATCH_UP_KEY = 'quillmer-post-restore-catchup';
const hydratedKey = (businessId: string) => `quillmer-cloud-hydrated:${businessId}`;

export function isHydrated(businessId: string): boolean {
  return readKey(hydratedKey(businessId)) === 'true';
}

export function markHydrated(businessId: string): void {
  writeKey(hydratedKey(businessId), 'true');
}

export function clearHydrated(businessId: string): void {
  removeKey(hydratedKey(businessId));
}

export interface CatchUpMarker {
  businessId: string;
  fromSeq: number;
}

/** The post-restore catch-up; undefined when missing, unreadable or without a business. */
export function readCatchUpMarker(): CatchUpMarker | undefined {
  const text = readKey(CATCH_UP_KEY);
  if (!text) return undefined;
  try {
    const value = JSON.parse(text) as { businessId?: unknown; fromSeq?: unknown };
    if (typeof value.businessId !== 'string' || value.businessId === '') return undefined;
    const fromSeq = Number(value.fromSeq);
    return { businessId: value.businessId, fromSeq: Number.isFinite(fromSeq) ? fromSeq : 0 };
  } catch {
    return undefined;
  }
}

export function writeCatchUpMarker(marker: CatchUpMarker): void {
  writeKey(CATCH_UP_KEY, JSON.stringify(marker));
}

export function clearCatchUpMarker(): void {
  removeKey(CATCH_UP_KEY);
}

let fixupRunning = false;

/** For the fix-up: marks it running or done. */
export function setFixupRunning(running: boolean): void {
  fixupRunning = running;
}

/** True while a fix-up runs or its marker waits. */
export function isSnapshotRestorePending(): boolean {
  return fixupRunning || readKey(PENDING_FIXUP_KEY) !== null;
}

// ---- the applied-snapshot state file

export interface AppliedSnapshot {
  snapshot_id: string;
  business_id: string;
  up_to_seq: number;
  applied_at: string;
}

/** The snapshots restored in this workspace; empty when the file is missing, empty, unreadable or not a list. */
export async function readAppliedSnapshots(): Promise<AppliedSnapshot[]> {
  try {
    const text = await invoke<unknown>('read_snapshot_state', { workspace: getActiveWorkspaceId() });
    if (typeof text !== 'string' || text.trim() === '') return [];
    const parsed = JSON.parse(text) as { applied?: unknown } | null;
    const applied = parsed && typeof parsed === 'object' ? parsed.applied : undefined;
    if (!Array.isArray(applied)) return [];
    return (applied as unknown[]).filter((r): r is AppliedSnapshot => r !== null && typeof r === 'object');
  } catch {
    return [];
  }
}

/** True when the state file records a snapshot of the business. */
export async function hasAppliedSnapshotFor(businessId: string): Promise<boolean> {
  return (await readAppliedSnapshots()).some((r) => r.business_id === businessId);
}

/** Adds the record unless one of the same snapshot is there; answers whether it was added. */
async function recordAppliedSnapshot(record: AppliedSnapshot): Promise<boolean> {
  const applied = await readAppliedSnapshots();
  if (applied.some((r) => r.snapshot_id === record.snapshot_id)) return false;
  applied.push(record);
  await invoke('write_snapshot_state', { content: JSON.stringify({ applied }, null, 2), workspace: getActiveWorkspaceId() });
  console.log(
    `[snapshot state] recorded applied snapshot ${record.snapshot_id} (business ${record.business_id}, up_to_seq=${String(record.up_to_seq)}) at ${record.applied_at}`,
  );
  return true;
}

// ---- the restore

export type RestoreResult =
  | { result: 'restored'; willExit: boolean }
  | { result: 'not-seeded' }
  | { result: 'no-snapshot' }
  | { result: 'unavailable' };

export interface RestoreRequest {
  businessId: string;
  cloudUrl: string;
  token: string;
}

/** What "download_and_stage_snapshot" answers. */
export interface SnapshotStageResult {
  status: string;
  willExit: boolean;
  bytes: number;
  keyUsed: string;
}

interface SnapshotRecord {
  id: string;
  up_to_seq: number;
  download_path: string;
  db_key?: unknown;
  size_bytes?: unknown;
  size?: unknown;
  bytes?: unknown;
}

const UNAVAILABLE: RestoreResult = { result: 'unavailable' };

function parseJson(text: string): Record<string, unknown> | undefined {
  try {
    const value = JSON.parse(text) as unknown;
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : undefined;
  } catch {
    return undefined;
  }
}

/** The record's size for the progress events: the first positive number of its size fields, rounded. */
function expectedTotalOf(record: SnapshotRecord): number | undefined {
  for (const value of [record.size_bytes, record.size, record.bytes]) {
    if (typeof value === 'number' && Number.isFinite(value) && value > 0) return Math.round(value);
  }
  return undefined;
}

export interface DownloadTarget {
  url: string;
  /** The bearer token natively sent with it: empty for another origin, so the credential stays with the sync server. */
  token: string;
  /** The address as logged: without its query, which may carry a signature. */
  shown: string;
}

/**
 * Where the snapshot comes from. A path is taken under the base address; an
 * absolute address on another origin (a storage service, say) gets no
 * credential and must be https. Undefined when the address is refused.
 */
export function snapshotDownloadTarget(downloadPath: string, base: string, token: string): DownloadTarget | undefined {
  const baseUrl = base.replace(/\/+$/, '');
  const absolute = downloadPath.startsWith('http');
  const url = absolute ? downloadPath : `${baseUrl}${downloadPath.startsWith('/') ? '' : '/'}${downloadPath}`;
  let target: URL;
  let origin: string;
  try {
    target = new URL(url);
    origin = new URL(baseUrl).origin;
  } catch {
    return undefined;
  }
  const shown = `${target.origin}${target.pathname}`;
  if (target.origin === origin) return { url, token, shown };
  if (target.protocol !== 'https:') return undefined;
  return { url, token: '', shown };
}

async function fetchJson(base: string, token: string, path: string): Promise<{ status: number; ok: boolean; body: Record<string, unknown> | undefined }> {
  const reply = await syncRequest(base, token, path, { timeoutMs: STATE_TIMEOUT_MS, withVersion: true });
  return { status: reply.status, ok: reply.ok, body: parseJson(reply.text) };
}

function readSnapshotRecord(value: unknown): SnapshotRecord | undefined {
  if (value === null || typeof value !== 'object') return undefined;
  const v = value as Record<string, unknown>;
  if (typeof v.id !== 'string' || v.id === '' || typeof v.download_path !== 'string' || v.download_path === '') return undefined;
  const seq = Number(v.up_to_seq);
  return { ...v, id: v.id, download_path: v.download_path, up_to_seq: Number.isFinite(seq) ? Math.trunc(seq) : 0 };
}

/** Subscribes to the native progress events for the length of a download; a failure to subscribe leaves none. */
async function followProgress(): Promise<() => void> {
  const patch = (fields: Partial<SyncFields>) => {
    useSyncStore.getState().patch(fields);
  };
  const stops: (() => void)[] = [];
  try {
    stops.push(
      await listen<unknown>('snapshot-download', (payload) => {
        if (!Array.isArray(payload)) return;
        const [received, total] = payload as unknown[];
        patch({ restorePhase: 'downloading', restoreProgress: { received: Number(received) || 0, total: Number(total) || 0 } });
      }),
    );
  } catch {
    // progress is only shown
  }
  try {
    stops.push(
      await listen<unknown>('snapshot-stage', (payload) => {
        if (typeof payload === 'string' && payload !== '') patch({ restorePhase: 'staging', restoreProgress: null });
      }),
    );
  } catch {
    // progress is only shown
  }
  return () => {
    for (const stop of stops) stop();
  };
}

async function attemptRestore({ businessId, cloudUrl, token }: RestoreRequest): Promise<RestoreResult> {
  const state = await fetchJson(cloudUrl, token, '/api/sync/state');
  if (!state.ok) {
    console.log(`[snapshot restore] /state HTTP ${String(state.status)} — retry later`);
    return UNAVAILABLE;
  }
  if (state.body?.rebaseline_required === true) {
    console.log('[snapshot restore] business is awaiting a re-baseline from its primary device — waiting for the new snapshot');
    return UNAVAILABLE;
  }
  if (state.body?.seeded !== true) {
    console.log('[snapshot restore] business not seeded on server yet — nothing to restore');
    return { result: 'not-seeded' };
  }
  const latest = await fetchJson(cloudUrl, token, '/api/sync/snapshot/latest');
  if (!latest.ok) {
    console.log(`[snapshot restore] /snapshot/latest HTTP ${String(latest.status)} — retry later`);
    return UNAVAILABLE;
  }
  const record = readSnapshotRecord(latest.body?.snapshot);
  if (!record) {
    console.log('[snapshot restore] server has no snapshot (legacy event-seed) — full pull will carry the data');
    return { result: 'no-snapshot' };
  }
  const target = snapshotDownloadTarget(record.download_path, cloudUrl, token);
  if (!target) {
    console.warn('[snapshot restore] the snapshot address is on another server and not https — refusing to download it');
    return UNAVAILABLE;
  }
  console.log(`[snapshot restore] downloading snapshot ${record.id} (up_to_seq=${String(record.up_to_seq)}) from ${target.shown}`);

  const uploaderKey = isDbKeyText(record.db_key) ? record.db_key : null;
  const candidates: string[] = [];
  if (uploaderKey) candidates.push(uploaderKey);
  const escrowed = await fetchEscrowKey().catch(() => null);
  if (escrowed && !candidates.includes(escrowed)) candidates.push(escrowed);

  const marker: PendingFixup = { businessId, upToSeq: record.up_to_seq, snapshotId: record.id };
  writeKey(PENDING_FIXUP_KEY, JSON.stringify(marker));
  // The program restarts as soon as the snapshot is staged: the marker is in the data folder first.
  await flushPageStorage();
  useSyncStore.getState().patch({ restorePhase: 'downloading' });
  const stop = await followProgress();
  let staged: SnapshotStageResult;
  try {
    const expectedTotal = expectedTotalOf(record);
    staged = await invoke<SnapshotStageResult>('download_and_stage_snapshot', {
      url: target.url,
      token: target.token,
      keyCandidates: candidates,
      ...(expectedTotal === undefined ? {} : { expectedTotal }),
      workspace: getActiveWorkspaceId(),
    });
  } catch (err) {
    removeKey(PENDING_FIXUP_KEY);
    console.warn('[snapshot restore] download/stage failed (will retry):', err);
    return UNAVAILABLE;
  } finally {
    stop();
  }
  if (staged.status !== 'staged') {
    removeKey(PENDING_FIXUP_KEY);
    console.warn(
      `[snapshot restore] snapshot is NOT decryptable with the current key, the server-provided uploader key (${uploaderKey ? 'present' : "absent — is the uploader's key escrowed? re-upload a snapshot after this server update"}), or this device's own escrowed key — cannot restore yet.`,
    );
    return UNAVAILABLE;
  }
  console.log(
    `[snapshot restore] staged ${String(staged.bytes)} bytes (opened with ${staged.keyUsed} key) — app will restart/reopen onto the restored database`,
  );
  return { result: 'restored', willExit: staged.willExit };
}

/** Restores the business's latest snapshot onto this device (staged; the restart swaps it in). */
export async function restoreFromLatestSnapshot(request: RestoreRequest): Promise<RestoreResult> {
  useSyncStore.getState().patch({ restorePhase: 'checking' });
  try {
    return await attemptRestore(request);
  } catch (err) {
    console.warn('[snapshot restore] attempt failed (will retry):', err);
    return UNAVAILABLE;
  } finally {
    useSyncStore.getState().patch({ restorePhase: 'idle', restoreProgress: null });
  }
}

/** Restores only into a database whose journal is empty; a journal that cannot be counted counts as not empty. */
export async function maybeRestoreFromSnapshot(request: RestoreRequest): Promise<{ applied: true; willExit: boolean } | { applied: false }> {
  try {
    const db = await getRawDbConnection();
    const rows = await db.select<{ one: number }>('SELECT 1 AS one FROM event_log LIMIT 1');
    if (rows.length > 0) return { applied: false };
  } catch {
    return { applied: false };
  }
  const outcome = await restoreFromLatestSnapshot(request);
  return outcome.result === 'restored' ? { applied: true, willExit: outcome.willExit } : { applied: false };
}

// ---- the fix-up after the restart

export interface PendingFixup {
  businessId: string;
  upToSeq: number;
  snapshotId?: string;
}

async function runFixup(marker: PendingFixup): Promise<void> {
  const { businessId, upToSeq } = marker;
  const deviceId = await getDeviceId();
  const db = await getRawDbConnection();
  if (!(await hasLocalBusinessData(db, businessId))) {
    console.warn(
      '[snapshot restore] pending fixup found but the database holds no business data — the restore never completed (app closed mid-download?). Dropping the marker; the hydration guard will download it again.',
    );
    return;
  }
  // The restored file is another device's database: this device's row is made here.
  await persistDeviceMeta({ deviceId, businessId });
  await db.execute('UPDATE meta SET cloud_pull_cursor = ? WHERE device_id = ?', [upToSeq, deviceId]);
  markSeedComplete(businessId);
  markHydrated(businessId);
  syncHydration.markRebuildSatisfied(businessId);
  writeCatchUpMarker({ businessId, fromSeq: upToSeq });
  clearCaptureGap(businessId);
  if (marker.snapshotId) {
    try {
      await recordAppliedSnapshot({
        snapshot_id: marker.snapshotId,
        business_id: businessId,
        up_to_seq: upToSeq,
        applied_at: toDbTime(new Date(syncEnv.now())),
      });
    } catch (err) {
      console.warn('[snapshot state] record failed:', err);
    }
    writeBaselineId(businessId, marker.snapshotId);
  }
  console.log(`[snapshot restore] fixup applied: cursor=${String(upToSeq)}, business=${businessId}, device=${deviceId}`);
}

function readPendingFixup(text: string): PendingFixup | undefined {
  const value = parseJson(text);
  if (!value) return undefined;
  const seq = Number(value.upToSeq);
  return {
    businessId: typeof value.businessId === 'string' ? value.businessId : '',
    upToSeq: Number.isFinite(seq) ? Math.trunc(seq) : 0,
    ...(typeof value.snapshotId === 'string' && value.snapshotId !== '' ? { snapshotId: value.snapshotId } : {}),
  };
}

/** At boot, before the hydration state is primed: adapts a restored database to this device. */
export async function applyPendingSnapshotFixup(): Promise<void> {
  const text = readKey(PENDING_FIXUP_KEY);
  if (text === null) return;
  const marker = readPendingFixup(text);
  if (!marker) {
    removeKey(PENDING_FIXUP_KEY);
    return;
  }
  setFixupRunning(true);
  try {
    await runFixup(marker);
  } catch (err) {
    console.warn('[snapshot restore] pending fixup failed:', err);
  } finally {
    removeKey(PENDING_FIXUP_KEY);
    setFixupRunning(false);
  }
}
