/**
 * Which workspace this window works in, the names derived from its id, the
 * mirror of the native registry, switching (always by reloading) and the
 * isolation of a branch's key-value storage.
 *
 * Synchronous except the registry load and saves: the data layer asks for
 * the active database's name before it opens anything. Importing this module
 * installs the storage isolation, so anything that imports it (the data
 * layer, the stores) only ever sees the workspace's own keys.
 */
import { flushPageStorage } from './pageStorage';
import { invoke } from '../host';
import { TOKEN_STORAGE_KEY } from '../host/launch';
import { createWorkspaceStorage, isWorkspaceStorage, underlyingStorage } from './prefixedStorage';
import { readKey, removeKey, removeSessionKey, writeKey, writeSessionKey } from './storage';

export interface Workspace {
  id: string;
  kind: 'own' | 'branch';
  businessId: string;
  name: string;
  organizationId?: string;
  activatedAt?: string;
  addedAt: string;
}

export const OWN_WORKSPACE_ID = 'own';
export const OWN_WORKSPACE: Readonly<Workspace> = Object.freeze({ id: 'own', kind: 'own', businessId: '', name: '', addedAt: '' });
export const ACTIVE_WORKSPACE_KEY = 'quillmer-active-workspace';
export const WORKSPACE_ID_MARKER = '-w';
export const WORKSPACES_CACHE_KEY = 'quillmer-workspaces';
export const BRANCH_PICKED_KEY = 'quillmer-branch-picked';
const OWN_SCHEMA_KEY = 'quillmer-own-schema-version';
const LAN_MODE_KEY = 'quillmer-lan-mode';

/** Device-wide keys: they bypass the workspace prefix in every workspace. */
export const GLOBAL_STORAGE_KEYS: readonly string[] = [
  'quillmer-active-workspace',
  'quillmer-workspaces',
  'quillmer-locale',
  'quillmer-color-theme',
  'quillmer-lan-mode',
  'quillmer-own-schema-version',
  'quillmer-server-host',
  'quillmer-known-servers',
  'quillmer-update-checked',
  'quillmer-diagnostics-off',
  'quillmer-ai',
  'quillmer-scale',
  'quillmer-changelog-last-seen',
  // Named device-wide by their own modules.
  'quillmer-font-override',
  'quillmer-diagnostics',
  // The loopback transport's token belongs to the window, not to a shop:
  // behind a prefix a branch page could not reach the native side after a reload.
  TOKEN_STORAGE_KEY,
];

export type SwitchBlockReason = 'unknown' | 'lan-client';

export const SWITCH_BLOCKED_MESSAGES = {
  unknown: 'workspace.blocked.unknown',
  'lan-client': 'workspace.blocked.lan-client',
} as const satisfies Record<SwitchBlockReason, string>;

// ---- page reloads (replaceable for tests)

function realReload(): void {
  if (typeof window === 'undefined') return;
  // The next page reads the storage back from the data folder: the last writes go first.
  void flushPageStorage().finally(() => {
    window.location.reload();
  });
}

let reloader: () => void = realReload;

export function reloadPage(): void {
  reloader();
}

/** For tests: what a reload does; no argument puts the real one back. */
export function setPageReloader(fn?: () => void): void {
  reloader = fn ?? realReload;
}

// ---- active workspace and names

function storedWorkspaceId(): string {
  const id = readKey(ACTIVE_WORKSPACE_KEY);
  if (id) return id;
  return OWN_WORKSPACE_ID;
}

let heldWorkspaceId: string | undefined;

/**
 * From here on the page works in the workspace it loaded in, whatever the
 * stored key says later: a switch writes the key and reloads, and until the
 * reload lands (the storage's last writes go first, which takes a while on a
 * busy machine) the page's timers and screens still run on this shop's
 * storage and database. Were they to read the new id meanwhile, they would
 * mix the two shops: a branch page would take the own shop's business id
 * from its cookie and keep it among the branch's keys. Called once by the
 * page's entry.
 */
export function holdWorkspaceForPage(): void {
  heldWorkspaceId = storedWorkspaceId();
}

export function getActiveWorkspaceId(): string {
  return heldWorkspaceId ?? storedWorkspaceId();
}

export function isOwnWorkspace(id: string = getActiveWorkspaceId()): boolean {
  return id === OWN_WORKSPACE_ID;
}

export function workspaceDbFile(id: string = getActiveWorkspaceId()): string {
  if (isOwnWorkspace(id)) return 'quillmer.db';
  return `quillmer-ws-${id.replace(/[^A-Za-z0-9_-]/g, '_')}.db`;
}

export function workspaceDbUrl(id: string = getActiveWorkspaceId()): string {
  return `sqlite:${workspaceDbFile(id)}`;
}

export function workspaceStoragePrefix(id: string = getActiveWorkspaceId()): string {
  return isOwnWorkspace(id) ? '' : `ws:${id}/`;
}

/** 32-bit FNV-1a over UTF-16 code units, as 8 lower-case hex digits. */
function fnv1a32(text: string): string {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(16).padStart(8, '0');
}

/** A branch gets its own device id, so its rows never look like the own shop's. */
export function deviceIdForWorkspace(deviceId: string, id: string = getActiveWorkspaceId()): string {
  if (isOwnWorkspace(id)) return deviceId;
  const suffix = `${WORKSPACE_ID_MARKER}${fnv1a32(id)}`;
  return deviceId.slice(0, 64 - suffix.length) + suffix;
}

// ---- registry mirror

let mirror: Workspace[] | undefined;

function isRecord(value: unknown): value is Workspace {
  return typeof value === 'object' && value !== null && typeof (value as { id?: unknown }).id === 'string';
}

function readCachedWorkspaces(): Workspace[] {
  const text = readKey(WORKSPACES_CACHE_KEY);
  if (!text) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? parsed.filter(isRecord) : [];
  } catch {
    return [];
  }
}

let registryAhead: Promise<unknown> | undefined;

/** Asks for the registry now, for the boot's first `loadWorkspaces` to take: the page's entry asks while it has nothing else to do. */
export function readWorkspacesAhead(): void {
  registryAhead = invoke<unknown>('list_workspaces');
  registryAhead.catch(() => undefined);
}

/** The registry as the native side holds it; the cached copy when that call fails. */
export async function loadWorkspaces(): Promise<Workspace[]> {
  let list: Workspace[];
  const ahead = registryAhead;
  registryAhead = undefined;
  try {
    const answer = await (ahead ?? invoke<unknown>('list_workspaces'));
    list = Array.isArray(answer) ? answer.filter(isRecord) : [];
    writeKey(WORKSPACES_CACHE_KEY, JSON.stringify(list));
  } catch {
    list = readCachedWorkspaces();
  }
  mirror = list;
  return list;
}

export function getWorkspaces(): Workspace[] {
  return mirror ?? readCachedWorkspaces();
}

export function getAllWorkspaces(): Workspace[] {
  return [OWN_WORKSPACE, ...getWorkspaces()];
}

/** "own" always answers the own workspace, even when the registry lists one under that id. */
export function findWorkspace(id: string): Workspace | null {
  if (isOwnWorkspace(id)) return OWN_WORKSPACE;
  return getWorkspaces().find((w) => w.id === id) ?? null;
}

export function getActiveWorkspace(): Workspace {
  return findWorkspace(getActiveWorkspaceId()) ?? OWN_WORKSPACE;
}

export function hasBranchWorkspaces(): boolean {
  return getWorkspaces().length > 0;
}

/** Mirror and cache change first; a failing native save still reaches the caller. */
async function saveWorkspaces(list: Workspace[]): Promise<void> {
  mirror = list;
  writeKey(WORKSPACES_CACHE_KEY, JSON.stringify(list));
  await invoke('save_workspaces', { workspaces: list });
}

export async function upsertWorkspace(record: Workspace): Promise<void> {
  const list = [...getWorkspaces()];
  const at = list.findIndex((w) => w.id === record.id);
  if (at >= 0) list[at] = { ...list[at], ...record };
  else list.push(record);
  await saveWorkspaces(list);
}

export async function removeWorkspace(id: string): Promise<void> {
  if (isOwnWorkspace(id)) throw new Error('the own workspace cannot be removed');
  await saveWorkspaces(getWorkspaces().filter((w) => w.id !== id));
}

// ---- switching

/** This device works as a counter of another device (a storage failure counts as not). */
export function isLanClientHere(): boolean {
  return readKey(LAN_MODE_KEY) === 'client';
}

export function switchBlockedBy(id: string): SwitchBlockReason | null {
  if (isOwnWorkspace(id)) return null;
  if (!findWorkspace(id)) return 'unknown';
  if (isLanClientHere()) return 'lan-client';
  return null;
}

/** Records the switch and reloads; never reloads into a shop it could not record. */
export function switchWorkspace(id: string): void {
  const reason = switchBlockedBy(id);
  if (reason) throw new Error(`workspace switch blocked: ${reason}`);
  const recorded = isOwnWorkspace(id) ? removeKey(ACTIVE_WORKSPACE_KEY) : writeKey(ACTIVE_WORKSPACE_KEY, id);
  if (!recorded) throw new Error('cannot record the workspace switch — storage is unavailable');
  reloadPage();
}

/** Forgets an active id that names neither the own shop nor a registered branch. */
export function reconcileActiveWorkspace(): void {
  const id = getActiveWorkspaceId();
  if (isOwnWorkspace(id) || getWorkspaces().some((w) => w.id === id)) return;
  removeKey(ACTIVE_WORKSPACE_KEY);
}

// ---- local-network and schema markers

export function isLanServerHere(): boolean {
  return readKey(LAN_MODE_KEY) === 'server';
}

/** Records the schema version the own shop's database has reached. */
export function markOwnSchemaVersion(version: number): void {
  writeKey(OWN_SCHEMA_KEY, String(version));
}

/** Whether the own shop's database is known to be at least at this version. */
export function isOwnSchemaCurrent(version: number): boolean {
  const stored = readKey(OWN_SCHEMA_KEY);
  return stored !== null && stored !== '' && Number(stored) >= version;
}

// ---- branch picker flags (window session)

export function markBranchPicked(): void {
  writeSessionKey(BRANCH_PICKED_KEY, '1');
}

export function clearBranchPicked(): void {
  removeSessionKey(BRANCH_PICKED_KEY);
}

/** A session storage that cannot be read counts as picked: the picker is never forced on. */
export function hasPickedBranch(): boolean {
  try {
    if (typeof sessionStorage === 'undefined') return true;
    return sessionStorage.getItem(BRANCH_PICKED_KEY) === '1';
  } catch {
    return true;
  }
}

export function shouldOfferBranchPicker(): boolean {
  return isOwnWorkspace() && getWorkspaces().length > 0 && !hasPickedBranch();
}

export function shouldOfferShopSwitch(): boolean {
  return isOwnWorkspace() && getWorkspaces().length >= 2;
}

// ---- storage isolation

type StorageKind = 'localStorage' | 'sessionStorage';

function pageStorage(kind: StorageKind): Storage | undefined {
  try {
    return (globalThis as Partial<Record<StorageKind, Storage>>)[kind];
  } catch {
    return undefined;
  }
}

let capturedLocal: Storage | undefined;
let capturedSession: Storage | undefined;

/** The browser's own storages, never a workspace's wrapper (undefined outside a page). */
export function rawLocalStorage(): Storage | undefined {
  return capturedLocal ?? unwrapped('localStorage');
}

export function rawSessionStorage(): Storage | undefined {
  return capturedSession ?? unwrapped('sessionStorage');
}

function unwrapped(kind: StorageKind): Storage | undefined {
  const s = pageStorage(kind);
  return s ? underlyingStorage(s) : undefined;
}

function raw(kind: StorageKind): Storage | undefined {
  return kind === 'localStorage' ? rawLocalStorage() : rawSessionStorage();
}

/**
 * In a branch, puts a prefixing wrapper in place of the window's local and
 * session storage. A branch whose storage cannot be isolated is never used:
 * the device goes back to its own shop.
 */
export function installWorkspaceStorage(): void {
  if (typeof window === 'undefined') return;
  reconcileActiveWorkspace();
  const id = getActiveWorkspaceId();
  if (isOwnWorkspace(id)) return;
  const prefix = workspaceStoragePrefix(id);
  try {
    for (const kind of ['localStorage', 'sessionStorage'] as const) {
      const real = raw(kind);
      if (!real) throw new Error(`${kind} is not available`);
      if (kind === 'localStorage') capturedLocal = real;
      else capturedSession = real;
      const wrapper = createWorkspaceStorage(real, prefix, GLOBAL_STORAGE_KEYS);
      Object.defineProperty(window, kind, { value: wrapper, writable: false, configurable: true, enumerable: true });
      if (window[kind] !== wrapper) throw new Error(`${kind} shim did not take effect`);
    }
  } catch (err) {
    console.error("[workspace] storage isolation failed — returning to this device's own shop", err);
    try {
      raw('localStorage')?.removeItem(ACTIVE_WORKSPACE_KEY);
    } catch {
      // the reload still leaves this shop
    }
    reloadPage();
    throw new Error('workspace storage isolation failed', { cause: err });
  }
}

/** Deletes a branch's keys from both storages; the own shop's are never touched. */
export function purgeWorkspaceStorage(id: string): void {
  if (isOwnWorkspace(id)) return;
  const prefix = workspaceStoragePrefix(id);
  for (const kind of ['localStorage', 'sessionStorage'] as const) {
    try {
      const s = raw(kind);
      if (!s) continue;
      const doomed: string[] = [];
      for (let i = 0; i < s.length; i++) {
        const k = s.key(i);
        if (k?.startsWith(prefix)) doomed.push(k);
      }
      for (const k of doomed) s.removeItem(k);
    } catch {
      // each storage on its own
    }
  }
}

/** Whether this page's storage is a branch's wrapper (diagnostics, tests). */
export function isStorageIsolated(): boolean {
  return isWorkspaceStorage(pageStorage('localStorage'));
}

installWorkspaceStorage();
