/**
 * Switching cloud sync on and off, bringing it in line with the device's
 * sync mode at start-up, and the status snapshot that fills the status
 * store. The sync server and the account service are one service: the same
 * base address and the same bearer credential serve both.
 */
import { getRawDbConnection } from '../data/database';
import { getBusinessId, getDeviceId } from '../data/identity';
import { readKey, writeKey } from '../workspace/storage';
import { CLOUD_URL_KEY, getServerUrl, getStoredDeviceToken, trimBaseUrl } from './account';
import {
  BATCHED_INTERVAL_MS,
  reconcileRealtimeSocket,
  startCloudSyncWorkers,
  triggerPullNow,
  triggerPushNow,
  updateRequiredMemory,
  workersStarted,
} from './engine';
import {
  CLOUD_SYNC_KEY,
  getCloudUrl,
  HAS_ONLINE_DB_KEY,
  isCloudSyncOn,
  isLanClientMode,
  isRealtimeMode,
  isSeedDone,
  lastSyncAt,
  readCloudToken,
  setCloudToken,
} from './settings';
import { runBaselineWatch, runRebaselineDriver, stopRebaselineWatcher } from './snapshots';
import { closeSyncSocket } from './socket';
import { SET_ASIDE_ROWS, refreshQuarantineCounts } from './journal';
import { useSyncStore } from './status';
import { syncEnv } from './env';
import { registerSyncSwitchOff } from './state';

/** Stores the address and credential, switches cloud sync on, looks at the baseline and starts a push and a pull. */
export function enableCloudSync(url: string, token: string): void {
  writeKey(CLOUD_URL_KEY, trimBaseUrl(url));
  // The cache takes the credential at once; a cycle that starts meanwhile reads it there.
  void setCloudToken(token);
  writeKey(CLOUD_SYNC_KEY, 'true');
  useSyncStore.getState().patch({ enabled: true, realtime: isRealtimeMode() });
  if (!workersStarted()) startCloudSyncWorkers();
  reconcileRealtimeSocket();
  // A gap or a re-baseline the server asks for is taken up at once, and a
  // baseline replaced while sync was off is noticed before the first pull.
  void runRebaselineDriver();
  void runBaselineWatch(true);
  triggerPushNow();
  triggerPullNow();
}

/** Switches cloud sync off; the workers stay started and dormant. */
export function disableCloudSync(): void {
  writeKey(CLOUD_SYNC_KEY, 'false');
  closeSyncSocket();
  stopRebaselineWatcher();
  useSyncStore.getState().patch({ enabled: false, pushActive: false, pullActive: false, rebaseline: null, rebaselineWaitingOnPrimary: false });
}

/** At start-up and after the sync mode changed: the flag follows "quillmer-has-online-db". */
export async function reconcileCloudSyncEnablement(): Promise<void> {
  if (isLanClientMode()) return;
  const keeps = readKey(HAS_ONLINE_DB_KEY);
  if (keeps !== 'true') {
    if (keeps === 'false' && isCloudSyncOn()) disableCloudSync();
    return;
  }
  const token = await getStoredDeviceToken();
  const url = getServerUrl();
  if (!token || !url) return;
  enableCloudSync(url, token);
  await hydrateSyncStore();
}

export interface CloudSyncStatus {
  enabled: boolean;
  realtime: boolean;
  url: string;
  hasToken: boolean;
  seedComplete: boolean;
  pendingPush: number;
  totalEvents: number;
  updateRequired: boolean;
  quarantined: number;
  pullCursor: number;
  nextPushDueAt: number | null;
  nextPullDueAt: number | null;
  hydrated: boolean;
}

/** A status snapshot read from the database and the settings. */
export async function getCloudSyncStatus(): Promise<CloudSyncStatus> {
  const businessId = await getBusinessId();
  const deviceId = await getDeviceId();
  const db = await getRawDbConnection();
  const rows = await db.select<{ total: number; pending: number; quarantined: number; cursor: number | null }>(
    'SELECT (SELECT COUNT(*) FROM event_log WHERE business_id = ?1) AS total, ' +
      '(SELECT COUNT(*) FROM event_log WHERE business_id = ?1 AND pushed_at IS NULL AND pulled_from IS NULL) AS pending, ' +
      `(SELECT COUNT(*) FROM event_log WHERE ${SET_ASIDE_ROWS}) AS quarantined, ` +
      '(SELECT cloud_pull_cursor FROM meta WHERE device_id = ?2) AS cursor',
    [businessId, deviceId],
  );
  const row = rows[0];
  const realtime = isRealtimeMode();
  const due = (kind: 'push' | 'pull') => {
    if (realtime || !businessId) return null;
    const at = lastSyncAt(kind, businessId);
    return at === undefined ? syncEnv.now() : at + BATCHED_INTERVAL_MS;
  };
  return {
    enabled: isCloudSyncOn(),
    realtime,
    url: getCloudUrl(),
    hasToken: readCloudToken() !== undefined,
    seedComplete: businessId ? isSeedDone(businessId) : false,
    pendingPush: row?.pending ?? 0,
    totalEvents: row?.total ?? 0,
    updateRequired: updateRequiredMemory(),
    quarantined: row?.quarantined ?? 0,
    pullCursor: row?.cursor ?? 0,
    nextPushDueAt: due('push'),
    nextPullDueAt: due('pull'),
    hydrated: businessId ? readKey(`quillmer-cloud-hydrated:${businessId}`) === 'true' : true,
  };
}

/** Copies a status snapshot into the status store; a failure is only logged. */
export async function hydrateSyncStore(): Promise<void> {
  try {
    const s = await getCloudSyncStatus();
    useSyncStore.getState().patch({
      enabled: s.enabled,
      realtime: s.realtime,
      seedComplete: s.seedComplete,
      pendingPush: s.pendingPush,
      quarantined: s.quarantined,
      updateRequired: s.updateRequired,
      nextPushDueAt: s.nextPushDueAt,
      nextPullDueAt: s.nextPullDueAt,
    });
    // Its tables too, so the popover's line names what it counts.
    const businessId = await getBusinessId();
    if (businessId) await refreshQuarantineCounts(businessId);
  } catch (err) {
    console.warn('[cloud sync] store hydration skipped:', err);
  }
}

registerSyncSwitchOff(disableCloudSync);
