/**
 * The settings and markers cloud sync reads at every cycle, and the cloud
 * credential with its in-memory cache. The credential is kept by the native
 * credential store; a plain key-value copy exists only on devices that kept
 * it there before, and is moved into the store when the store gives it back.
 */
import { invoke } from '../host';
import { isCloudSyncOn } from '../data/capture';
import { getActiveWorkspaceId } from '../workspace/workspaces';
import { readKey, removeKey, writeKey } from '../workspace/storage';
import { getServerUrl } from './account';

export { isCloudSyncOn };

export const CLOUD_SYNC_KEY = 'quillmer-cloud-sync';
export const CLOUD_TOKEN_KEY = 'quillmer-cloud-token';
export const REALTIME_KEY = 'quillmer-sync-realtime';
export const HAS_ONLINE_DB_KEY = 'quillmer-has-online-db';
export const LAN_MODE_KEY = 'quillmer-lan-mode';

const seedDoneKey = (businessId: string) => `quillmer-cloud-seed-done:${businessId}`;
const seedAckedKey = (businessId: string) => `quillmer-cloud-seed-acked:${businessId}`;
const seedTablesKey = (businessId: string) => `quillmer-cloud-seed-tables:${businessId}`;
const lastSyncKey = (kind: SyncKind, businessId: string) => `quillmer-cloud-last-sync:${kind}:${businessId}`;

export type SyncKind = 'push' | 'pull';
export type SyncMode = 'offline' | 'cloud' | 'realtime';

/** Read at each call: a counter of a local-network server has no database of its own. */
export function isLanClientMode(): boolean {
  return readKey(LAN_MODE_KEY) === 'client';
}

/** The sync server's address: the device's base address. */
export function getCloudUrl(): string {
  return getServerUrl();
}

export function isRealtimeMode(): boolean {
  return readKey(REALTIME_KEY) === 'true';
}

/** Whether the business keeps a cloud copy (the admin screens' cloud-sync card). */
export function hasOnlineDatabase(): boolean {
  return readKey(HAS_ONLINE_DB_KEY) === 'true';
}

/** The device's sync mode, as the two settings express it. */
export function getSyncMode(): SyncMode {
  if (!hasOnlineDatabase()) return 'offline';
  return isRealtimeMode() ? 'realtime' : 'cloud';
}

/** A stored mode that is none of the three counts as realtime with a cloud copy, else as offline. */
export function normaliseSyncMode(value: unknown, keepsCloudCopy: boolean): SyncMode {
  if (value === 'offline' || value === 'cloud' || value === 'realtime') return value;
  return keepsCloudCopy ? 'realtime' : 'offline';
}

/** Writes the two settings of a mode; the caller then reconciles the enablement. */
export function writeSyncMode(mode: SyncMode): void {
  writeKey(HAS_ONLINE_DB_KEY, mode === 'offline' ? 'false' : 'true');
  writeKey(REALTIME_KEY, mode === 'realtime' ? 'true' : 'false');
}

export function isSeedDone(businessId: string): boolean {
  return readKey(seedDoneKey(businessId)) === 'true';
}

export function markSeedComplete(businessId: string): void {
  writeKey(seedDoneKey(businessId), 'true');
  removeKey(seedTablesKey(businessId));
}

export function isSeedAcked(businessId: string): boolean {
  return readKey(seedAckedKey(businessId)) === 'true';
}

export function markSeedAcked(businessId: string): void {
  writeKey(seedAckedKey(businessId), 'true');
}

/** The end of the last completed batched cycle of a kind, or undefined. */
export function lastSyncAt(kind: SyncKind, businessId: string): number | undefined {
  const value = Number(readKey(lastSyncKey(kind, businessId)) ?? '');
  return readKey(lastSyncKey(kind, businessId)) !== null && Number.isFinite(value) ? value : undefined;
}

export function storeLastSyncAt(kind: SyncKind, businessId: string, at: number): void {
  writeKey(lastSyncKey(kind, businessId), String(at));
}

// ---- the cloud credential -------------------------------------------------

type Cache = { loaded: false } | { loaded: true; value: string | undefined };

let cache: Cache = { loaded: false };
let generation = 0;
let loading: Promise<void> | undefined;

const nonEmpty = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);

async function storeGet(): Promise<string | undefined> {
  return nonEmpty(await invoke<unknown>('get_cloud_credential', { workspace: getActiveWorkspaceId() }));
}

async function storeSet(token: string): Promise<void> {
  await invoke('set_cloud_credential', { token, workspace: getActiveWorkspaceId() });
}

/**
 * The credential for a request: the cached one; before the first load ends,
 * the key-value copy (or none), with a load started meanwhile.
 */
export function readCloudToken(): string | undefined {
  if (cache.loaded) return cache.value;
  void loadCloudToken();
  return nonEmpty(readKey(CLOUD_TOKEN_KEY));
}

/** Loads the credential into the cache; one load at a time, and a newer set or clear wins. */
export function loadCloudToken(): Promise<void> {
  loading ??= runLoad().finally(() => {
    loading = undefined;
  });
  return loading;
}

async function runLoad(): Promise<void> {
  const started = generation;
  let stored: string | undefined;
  try {
    stored = await storeGet();
  } catch {
    if (generation === started) cache = { loaded: true, value: nonEmpty(readKey(CLOUD_TOKEN_KEY)) };
    return;
  }
  if (generation !== started) return;
  if (stored !== undefined) {
    cache = { loaded: true, value: stored };
    removeKey(CLOUD_TOKEN_KEY);
    return;
  }
  const legacy = nonEmpty(readKey(CLOUD_TOKEN_KEY));
  cache = { loaded: true, value: legacy };
  if (legacy === undefined) return;
  try {
    await storeSet(legacy);
    if ((await storeGet()) === legacy) removeKey(CLOUD_TOKEN_KEY);
    else console.warn('[cloud sync] keystore did not return the token it was given — keeping the local copy');
  } catch (err) {
    console.warn('[cloud sync] keystore unavailable, token stays in local storage:', err);
  }
}

/**
 * Sets the credential: the cache at once, then the store. A store that fails
 * or gives back another text leaves the credential in the cache only, for
 * the life of the page; it is never written to the key-value storage.
 */
export async function setCloudToken(token: string): Promise<void> {
  cache = { loaded: true, value: nonEmpty(token) };
  generation += 1;
  try {
    await storeSet(token);
    if ((await storeGet()) !== nonEmpty(token)) throw new Error('the credential store did not give back the credential it was given');
    removeKey(CLOUD_TOKEN_KEY);
  } catch (err) {
    console.warn('[cloud sync] credential kept in memory only for this session:', err);
  }
}

/** Forgets the credential everywhere. */
export async function clearCloudToken(): Promise<void> {
  cache = { loaded: true, value: undefined };
  generation += 1;
  removeKey(CLOUD_TOKEN_KEY);
  try {
    await storeSet('');
  } catch {
    // nothing more to forget
  }
}

/** For tests: back to a page that has loaded nothing. */
export function resetCloudTokenCache(): void {
  cache = { loaded: false };
  generation += 1;
  loading = undefined;
}
