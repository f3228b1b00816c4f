/**
 * Device eviction: the sync server or the account service no longer knows
 * this device (an administrator removed it), so the business is wiped from
 * it and the root shows the device-removed screen until the user continues.
 *
 * The marker survives the wipe (with "device_id"); the root learns of a new
 * one through `EVICTION_EVENT` on the window.
 */
import { getRawDbConnection, resetDbConnection, type PlainHandle } from '../data/database';
import { clearClientBusinessId, clearDeviceCache, getBusinessId } from '../data/identity';
import { runMigrations } from '../data/migrate';
import { invoke } from '../host';
import { toDbTime } from '../lib/dates';
import { flushPageStorage } from '../workspace/pageStorage';
import { readKey, removeKey, writeKey } from '../workspace/storage';
import { getActiveWorkspaceId, isOwnWorkspace, OWN_WORKSPACE_ID } from '../workspace/workspaces';
import { ApiError, getMyApprovalStatus, getStoredDeviceToken, setEscrowRemovedHandler, storeDeviceToken } from './account';
import { switchCloudSyncOff, syncEngine } from './state';
import { syncEnv } from './env';
import { stopHydrationGuard } from './hydration';
import { clearCloudToken, HAS_ONLINE_DB_KEY, isLanClientMode } from './settings';

export const EVICTION_MARKER_KEY = 'quillmer-device-evicted';
export const EVICTION_EVENT = 'quillmer:device-evicted';

export type EvictionSource = 'cloud-push' | 'cloud-pull' | 'escrow' | 'devices-tab' | 'boot-check';

export interface EvictionInfo {
  businessId: string;
  businessName: string;
  at: string;
  /** The safety backup made before the wipe; empty when none is named. */
  backupName: string;
}

/** The marker; undefined when missing, unreadable or without a business id. */
export function getEvictionInfo(): EvictionInfo | undefined {
  const text = readKey(EVICTION_MARKER_KEY);
  if (!text) return undefined;
  try {
    const value = JSON.parse(text) as Record<string, unknown>;
    if (typeof value.businessId !== 'string' || value.businessId === '') return undefined;
    return {
      businessId: value.businessId,
      businessName: typeof value.businessName === 'string' ? value.businessName : '',
      at: typeof value.at === 'string' ? value.at : '',
      backupName: typeof value.backupName === 'string' ? value.backupName : '',
    };
  } catch {
    return undefined;
  }
}

export function isDeviceEvicted(): boolean {
  return getEvictionInfo() !== undefined;
}

export function clearEvictionMarker(): void {
  removeKey(EVICTION_MARKER_KEY);
}

// ---- the wipe

const KEPT_KEYS: readonly string[] = ['device_id', EVICTION_MARKER_KEY];
const PLAIN_NAME = /^[A-Za-z0-9_]+$/;
const DROP_PASSES = 4;

async function mediaPathsOf(db: PlainHandle): Promise<string[]> {
  try {
    const rows = await db.select<{ storage_key: string | null }>(
      "SELECT storage_key FROM media_files WHERE storage_type = 'filesystem' AND storage_key IS NOT NULL AND storage_key <> ''",
    );
    return rows.map((r) => r.storage_key).filter((k): k is string => typeof k === 'string' && k !== '');
  } catch {
    return [];
  }
}

/** Drops every table (a foreign key may block a drop until the table referring to it is gone), then recreates the empty schema. */
async function resetDatabaseTables(db: PlainHandle): Promise<void> {
  const listed = await db.select<{ name: string }>("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
  let left = listed.map((r) => r.name).filter((name) => PLAIN_NAME.test(name));
  for (let pass = 0; pass < DROP_PASSES && left.length > 0; pass++) {
    const failed: string[] = [];
    for (const table of left) {
      try {
        await db.execute(`DROP TABLE IF EXISTS "${table}"`);
      } catch {
        failed.push(table);
      }
    }
    const droppedNone = failed.length === left.length;
    left = failed;
    if (droppedNone) break;
  }
  for (const table of left) {
    try {
      await db.execute(`DELETE FROM "${table}"`);
      console.warn(`[eviction] ${table} could not be dropped — emptied instead`);
    } catch (err) {
      console.warn(`[eviction] could not clear table ${table}:`, err);
    }
  }
  try {
    await db.execute('VACUUM');
  } catch (err) {
    console.warn('[eviction] VACUUM skipped:', err);
  }
  await runMigrations();
  try {
    await db.execute('PRAGMA wal_checkpoint(TRUNCATE)');
  } catch (err) {
    console.warn('[eviction] WAL checkpoint skipped:', err);
  }
  resetDbConnection();
}

function wipeKeyValueStorage(): void {
  try {
    const keys: string[] = [];
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i);
      if (key !== null && !KEPT_KEYS.includes(key)) keys.push(key);
    }
    for (const key of keys) removeKey(key);
  } catch {
    // no storage: nothing to remove
  }
  try {
    sessionStorage.clear();
  } catch {
    // no session storage
  }
}

function expireCookies(): void {
  if (typeof document === 'undefined') return;
  for (const part of document.cookie.split(';')) {
    const name = part.split('=')[0]?.trim() ?? '';
    if (name === '' || KEPT_KEYS.includes(name)) continue;
    document.cookie = `${name}=; expires=Thu, 01 Jan 1970 00:00:00 GMT; path=/; SameSite=Lax`;
  }
}

/**
 * Wipes the business from this device: the tables, the files on disk, the
 * key-value storage (but the device id and the eviction marker) and the
 * cached ids. Goes on past every failing step; a failed database reset is
 * raised at the end.
 */
export async function factoryResetLocalDevice(): Promise<void> {
  const own = isOwnWorkspace();
  let mediaPaths: string[] = [];
  let resetFailure: unknown;
  try {
    const db = await getRawDbConnection();
    mediaPaths = await mediaPathsOf(db);
    await resetDatabaseTables(db);
  } catch (err) {
    console.error('[eviction] database reset failed:', err);
    resetFailure = err ?? 'database reset failed';
  }
  if (own) {
    try {
      // The safety backup made before the wipe is the one file of the business that stays.
      const keepBackup = getEvictionInfo()?.backupName;
      await invoke('purge_local_business_files', { mediaPaths, workspace: OWN_WORKSPACE_ID, ...(keepBackup ? { keepBackup } : {}) });
    } catch (err) {
      console.warn('[eviction] on-disk file purge skipped:', err);
    }
  }
  await storeDeviceToken('');
  await clearCloudToken();
  wipeKeyValueStorage();
  if (own) expireCookies();
  clearDeviceCache();
  clearClientBusinessId();
  if (resetFailure !== undefined) {
    // The native side rejects with the error text itself.
    throw resetFailure instanceof Error
      ? resetFailure
      : new Error(typeof resetFailure === 'string' ? resetFailure : 'database reset failed', { cause: resetFailure });
  }
}

// ---- eviction

let evicting = false;

async function businessNameOf(businessId: string): Promise<string> {
  try {
    const db = await getRawDbConnection();
    const rows = await db.select<{ name: string | null }>('SELECT name FROM businesses WHERE id = ? LIMIT 1', [businessId]);
    return rows[0]?.name ?? '';
  } catch {
    return '';
  }
}

/**
 * A 401 alone is not proof: a misconfigured server or proxy can answer one.
 * The account service must say the same of this device.
 */
async function removalConfirmed(source: EvictionSource): Promise<boolean> {
  try {
    await getMyApprovalStatus();
  } catch (err) {
    if (err instanceof ApiError && err.status === 401) return true;
    console.warn(`[eviction] a 401 (source=${source}) could not be confirmed by the account service — nothing is removed:`, err);
    return false;
  }
  console.warn(`[eviction] a 401 (source=${source}) was not confirmed: the account service still knows this device — nothing is removed`);
  return false;
}

/** Evicts this device: the business is wiped from it and the device-removed screen shows. */
export async function handleDeviceRemoved(source: EvictionSource): Promise<void> {
  if (evicting || isDeviceEvicted() || isLanClientMode() || !syncEnv.online()) return;
  evicting = true;
  try {
    await evict(source, source === 'boot-check');
  } catch (err) {
    console.error('[eviction] failed:', err);
  } finally {
    evicting = false;
  }
}

async function evict(source: EvictionSource, confirmed: boolean): Promise<void> {
  if (!confirmed && !(await removalConfirmed(source))) return;
  const businessId = await getBusinessId();
  if (!businessId) {
    await storeDeviceToken('');
    await clearCloudToken();
    return;
  }
  const businessName = await businessNameOf(businessId);
  console.warn(
    `[eviction] this device was removed from business "${businessName}" (source=${source}) — destroying local data for business ${businessId}`,
  );
  try {
    switchCloudSyncOff();
    syncEngine.stopWorkers();
  } catch (err) {
    console.warn('[eviction] could not stop cloud sync workers:', err);
  }
  try {
    stopHydrationGuard();
  } catch (err) {
    console.warn('[eviction] could not stop the hydration guard:', err);
  }
  if (isOwnWorkspace()) await invoke('stop_lan_server', {}).catch(() => undefined);

  // The data goes only once a copy of it is safe on this device.
  let backupName: string;
  try {
    backupName = await invoke<string>('create_manual_backup', { workspace: getActiveWorkspaceId() });
  } catch (err) {
    console.error('[eviction] could not save a safety backup, so nothing is removed from this device:', err);
    return;
  }
  console.log(`[eviction] local backup saved before removing the business: ${backupName}`);

  const marker = { businessId, businessName, at: toDbTime(new Date(syncEnv.now())), backupName };
  writeKey(EVICTION_MARKER_KEY, JSON.stringify(marker));
  // Kept in the data folder before anything goes: a wipe cut short by a closed program is finished on the next start.
  await flushPageStorage();
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(EVICTION_EVENT));
  await factoryResetLocalDevice();
  console.warn('[eviction] local device reset — nothing of the business remains.');
}

/** Wipes again when the marker exists, then removes the marker; a failed wipe keeps it and rejects. */
export async function completeEviction(): Promise<void> {
  if (readKey(EVICTION_MARKER_KEY) !== null) await factoryResetLocalDevice();
  clearEvictionMarker();
  // The program restarts next: the emptied storage must be the data folder's, or the business's keys come back.
  await flushPageStorage();
}

/** At boot: asks the account service whether this device still belongs to the business; a 401 evicts. */
export async function verifyDeviceStillEnrolled(): Promise<void> {
  if (isDeviceEvicted() || isLanClientMode() || !syncEnv.online() || readKey(HAS_ONLINE_DB_KEY) !== 'true') return;
  if (!(await getStoredDeviceToken())) return;
  try {
    await getMyApprovalStatus();
  } catch (err) {
    if (err instanceof ApiError && err.status === 401) await handleDeviceRemoved('boot-check');
  }
}

setEscrowRemovedHandler(handleDeviceRemoved);
