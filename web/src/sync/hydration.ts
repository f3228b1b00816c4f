/**
 * The hydration guard: whether this device holds its business's data and so
 * may push and pull. A device without data whose business keeps a cloud copy
 * first restores the latest snapshot; a device that must rebuild (its events
 * were archived by a re-baseline elsewhere) takes a safety backup and then
 * restores the current snapshot over its data. Each decision sets
 * `setupState` and `hydrated` together; the boot screens and the sync
 * workers obey them.
 */
import { getRawDbConnection } from '../data/database';
import { getBusinessId, getDeviceId, persistDeviceMeta } from '../data/identity';
import { invoke } from '../host';
import { readKey, removeKey, writeKey } from '../workspace/storage';
import { getActiveWorkspaceId } from '../workspace/workspaces';
import { getServerUrl, getStoredDeviceToken } from './account';
import { syncEnv } from './env';
import {
  clearHydrated,
  hasAppliedSnapshotFor,
  isHydrated,
  isSnapshotRestorePending,
  markHydrated,
  restoreFromLatestSnapshot,
} from './restore';
import { HAS_ONLINE_DB_KEY, isLanClientMode } from './settings';
import { checkCloudBaseline, clearRebuildFlagged, isRebuildFlagged } from './snapshots';
import { hasLocalBusinessData, registerHydration } from './state';
import { useSyncStore, type SetupState } from './status';

export { hasLocalBusinessData, isLocalBusinessDataEmpty, PROBE_TABLES } from './state';

export const BACKUP_FAILED_ERROR =
  "Could not save a safety backup before refreshing this device's data. Free up some storage space and it will continue on its own.";

export const REBUILD_CANCEL_SPACING_MS = 30_000;
export const GUARD_FIRST_CHECK_MS = 10_000;
export const GUARD_INTERVAL_MS = 300_000;
export const GUARD_HYDRATED_INTERVAL_MS = 3_600_000;

export const rebuildRequiredKey = (businessId: string) => `quillmer-rebuild-required:${businessId}`;
export const rebuildBackupKey = (businessId: string) => `quillmer-rebuild-backup:${businessId}`;
export const freshStartKey = (businessId: string) => `quillmer-fresh-start:${businessId}`;
export const cloudUnseededKey = (businessId: string) => `quillmer-cloud-unseeded:${businessId}`;

export function isRebuildRequired(businessId: string): boolean {
  return readKey(rebuildRequiredKey(businessId)) === 'true';
}

const isFreshStart = (businessId: string) => readKey(freshStartKey(businessId)) === 'true';
const keepsCloudCopy = () => readKey(HAS_ONLINE_DB_KEY) === 'true';

/** Every decision sets both fields at once. */
function setState(setupState: SetupState, hydrated: boolean): void {
  useSyncStore.getState().patch({ setupState, hydrated });
}

function clearRebuildMarkers(businessId: string): void {
  removeKey(rebuildRequiredKey(businessId));
  removeKey(rebuildBackupKey(businessId));
  clearRebuildFlagged(businessId);
  useSyncStore.getState().patch({ rebuilding: false, rebuildBackup: null, rebuildUnsent: 0 });
}

/**
 * The safety backup of a pending rebuild: the stored one, else a new manual
 * backup whose name is stored. Answers undefined (with `lastError` set) when
 * no backup could be made: the rebuild is then on hold.
 */
async function ensureRebuildBackup(businessId: string): Promise<string | undefined> {
  const stored = readKey(rebuildBackupKey(businessId));
  if (stored) {
    useSyncStore.getState().patch({ rebuildBackup: stored });
    return stored;
  }
  let name: string;
  try {
    name = await invoke<string>('create_manual_backup', { workspace: getActiveWorkspaceId() });
  } catch (err) {
    console.error(
      '[hydration] could not save a local backup, so the rebuild is on hold — this device will not be replaced until a backup succeeds (check free disk space):',
      err,
    );
    useSyncStore.getState().patch({ lastError: BACKUP_FAILED_ERROR });
    return undefined;
  }
  writeKey(rebuildBackupKey(businessId), name);
  // An earlier try's failure no longer holds.
  const { lastError } = useSyncStore.getState();
  useSyncStore.getState().patch({ rebuildBackup: name, ...(lastError === BACKUP_FAILED_ERROR ? { lastError: null } : {}) });
  console.log(`[hydration] local backup saved before rebuilding: ${name}`);
  return name;
}

async function localDataOf(businessId: string): Promise<boolean> {
  try {
    return await hasLocalBusinessData(await getRawDbConnection(), businessId);
  } catch {
    return false;
  }
}

// ---- the decisions

/** At boot, before the sync workers start: a first decision from local facts only. */
export async function primeHydrationState(): Promise<void> {
  try {
    if (isLanClientMode()) {
      setState('ready', true);
      return;
    }
    const businessId = await getBusinessId();
    if (!businessId) return;
    if (isRebuildRequired(businessId)) {
      useSyncStore.getState().patch({ rebuilding: true });
      setState('loading', false);
      return;
    }
    if (isFreshStart(businessId) || (await localDataOf(businessId))) {
      setState('ready', true);
      return;
    }
    if (keepsCloudCopy() && readKey(cloudUnseededKey(businessId)) !== 'true') setState('loading', false);
    else setState('choose', true);
  } catch {
    // the full decision follows
  }
}

let lastCancelCheckAt: number | undefined;

/** Whether the device already holds the current cloud copy, so the pending rebuild can go. */
async function rebuildAlreadySatisfied(businessId: string, url: string, token: string): Promise<boolean> {
  const now = syncEnv.now();
  if (lastCancelCheckAt !== undefined && now - lastCancelCheckAt <= REBUILD_CANCEL_SPACING_MS) return false;
  lastCancelCheckAt = now;
  const check = await checkCloudBaseline(businessId, url, token);
  const current = check.result === 'source' || ((check.result === 'same' || check.result === 'adopted') && isRebuildFlagged(businessId));
  if (!current) return false;
  console.warn(
    `[hydration] cancelling the pending rebuild (${check.result}) — this device already holds the business's current cloud copy. Nothing is replaced.`,
  );
  clearRebuildMarkers(businessId);
  return true;
}

/** Makes sure this device's `meta` row exists (a restored or odd database may lack it). */
async function ensureMetaRow(businessId: string): Promise<void> {
  const deviceId = await getDeviceId();
  const db = await getRawDbConnection();
  const rows = await db.select('SELECT 1 AS one FROM meta WHERE device_id = ? LIMIT 1', [deviceId]);
  if (rows.length > 0) return;
  await persistDeviceMeta({ deviceId, businessId });
  console.log(`[hydration] recreated missing meta row for device ${deviceId}`);
}

async function decide(): Promise<boolean> {
  if (isLanClientMode()) {
    setState('ready', true);
    return true;
  }
  const businessId = await getBusinessId();
  if (!businessId) return false;
  const rebuild = isRebuildRequired(businessId);
  useSyncStore.getState().patch({ rebuilding: rebuild });
  const hasData = await localDataOf(businessId);
  if (!rebuild && hasData) {
    const recorded = await hasAppliedSnapshotFor(businessId);
    console.log(
      `[hydration] device has data — hydrated (snapshot state file ${recorded ? 'records an applied snapshot' : 'has no record; data is local/seeded'})`,
    );
    markHydrated(businessId);
    setState('ready', true);
    return true;
  }
  const offerChoice = (): SetupState => (isFreshStart(businessId) ? 'ready' : 'choose');
  if (!keepsCloudCopy()) {
    setState(offerChoice(), true);
    return true;
  }
  console.log(
    rebuild
      ? "[hydration] rebuilding from the business's current snapshot — this device's events were archived by a re-baseline"
      : '[hydration] no local business data — checking server for a snapshot to apply before pulling events',
  );
  clearHydrated(businessId);
  setState('loading', false);

  if (!syncEnv.online()) return false;
  const token = await getStoredDeviceToken();
  if (!token || isSnapshotRestorePending()) return false;
  const url = getServerUrl();
  if (!url) return false;

  if (rebuild && (await rebuildAlreadySatisfied(businessId, url, token))) {
    if (hasData) {
      markHydrated(businessId);
      setState('ready', true);
      return true;
    }
    // Nothing here to keep: the copy is fetched as a rebuild would, though its markers are gone.
  }
  if (rebuild && (await ensureRebuildBackup(businessId)) === undefined) {
    setState('loading', false);
    return false;
  }

  const outcome = await restoreFromLatestSnapshot({ businessId, cloudUrl: url, token });
  if (outcome.result === 'not-seeded') writeKey(cloudUnseededKey(businessId), 'true');
  else removeKey(cloudUnseededKey(businessId));
  switch (outcome.result) {
    case 'restored':
      // A pending rebuild stays marked until the fix-up finds the restored copy in place: a restart that never swaps it in rebuilds again.
      return false;
    case 'no-snapshot': {
      if (rebuild) {
        console.error(
          "[hydration] this device needs the business's snapshot to rebuild, but the server has none. Sync is held until a snapshot is restored on the server or this device is set up again.",
        );
        setState('loading', false);
        return false;
      }
      await ensureMetaRow(businessId);
      markHydrated(businessId);
      const tail = useSyncStore.getState().tail;
      setState(tail && tail.cursor >= tail.latest ? offerChoice() : 'loading', true);
      return true;
    }
    case 'not-seeded':
      if (rebuild) {
        console.error(
          '[hydration] this device needs to rebuild, but the business is no longer seeded on the server. Sync is held — do not start fresh; take a backup from this device first.',
        );
        setState('loading', false);
        return false;
      }
      setState(offerChoice(), true);
      return false;
    default:
      setState('loading', false);
      return false;
  }
}

let inFlight: Promise<boolean> | undefined;

/** The full decision, with server contact; a call while one runs shares it. Answers whether the device is ready. */
export function reconcileHydration(): Promise<boolean> {
  inFlight ??= decide().finally(() => {
    inFlight = undefined;
  });
  return inFlight;
}

// ---- the periodic guard

let guardStarted = false;
let guardTimer: unknown;
let checking = false;
const guardRunning = () => guardStarted;

function scheduleCheck(ms: number): void {
  if (guardTimer !== undefined) syncEnv.clearTimer(guardTimer);
  guardTimer = syncEnv.setTimer(() => {
    guardTimer = undefined;
    return guardCheck();
  }, ms);
}

async function guardCheck(): Promise<void> {
  if (!checking) {
    checking = true;
    try {
      await reconcileHydration();
    } catch (err) {
      console.warn('[hydration] check skipped:', err);
    } finally {
      checking = false;
    }
  }
  if (!guardStarted) return;
  let hydrated = false;
  try {
    const businessId = await getBusinessId();
    hydrated = businessId !== '' && isHydrated(businessId);
  } catch {
    // not known: look again soon
  }
  // Stopped meanwhile: no next check.
  if (guardRunning()) scheduleCheck(hydrated ? GUARD_HYDRATED_INTERVAL_MS : GUARD_INTERVAL_MS);
}

export function startHydrationGuard(): void {
  if (guardStarted || isLanClientMode()) return;
  guardStarted = true;
  scheduleCheck(GUARD_FIRST_CHECK_MS);
}

export function stopHydrationGuard(): void {
  guardStarted = false;
  if (guardTimer !== undefined) syncEnv.clearTimer(guardTimer);
  guardTimer = undefined;
}

/** For tests: the guard and the decision's memory as at page load. */
export function resetHydrationGuard(): void {
  stopHydrationGuard();
  lastCancelCheckAt = undefined;
}

// ---- requests from the rest of sync and from the screens

/** Marks that this device must rebuild from the current cloud copy and runs the decision (not awaited). */
export function requireRebuildFromCloud(businessId: string, reason: string): Promise<void> {
  if (!isRebuildRequired(businessId)) console.warn(`[hydration] this device must rebuild from the business's current snapshot — ${reason}`);
  writeKey(rebuildRequiredKey(businessId), 'true');
  useSyncStore.getState().patch({ rebuilding: true });
  setState('loading', false);
  void reconcileHydration().catch((err: unknown) => {
    console.warn('[hydration] check skipped:', err);
  });
  return Promise.resolve();
}

/** After a restore: a pending rebuild is done. */
export function markRebuildSatisfied(businessId: string): void {
  if (!isRebuildRequired(businessId)) return;
  console.log('[hydration] rebuild satisfied — the new cloud copy is applied on this device');
  clearRebuildMarkers(businessId);
}

/**
 * The device starts from nothing rather than waiting for a cloud copy: it
 * is no longer offered the first-run choice.
 */
export async function acceptFreshStart(businessId?: string): Promise<void> {
  const id = businessId ?? (await getBusinessId().catch(() => ''));
  if (id) writeKey(freshStartKey(id), 'true');
  setState('ready', true);
}

// ---- local business data

registerHydration({ requireRebuildFromCloud, markRebuildSatisfied });
