/**
 * The active workspace and the names derived from its id. Synchronous: the
 * data layer asks for the active database's name before it opens anything.
 */
import { readKey, writeKey } from './storage';

export const OWN_WORKSPACE_ID = 'own';
export const ACTIVE_WORKSPACE_KEY = 'quillmer-active-workspace';
export const WORKSPACE_ID_MARKER = '-w';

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
];

export function getActiveWorkspaceId(): string {
  const id = readKey(ACTIVE_WORKSPACE_KEY);
  if (id) return id;
  return OWN_WORKSPACE_ID;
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

const OWN_SCHEMA_KEY = 'quillmer-own-schema-version';

/** Records the schema version the own shop's database has reached. */
export function markOwnSchemaVersion(version: number): void {
  writeKey(OWN_SCHEMA_KEY, String(version));
}

/** Whether the own shop's database is known to be at least at this version. */
export function isOwnSchemaCurrent(version: number): boolean {
  const stored = readKey(OWN_SCHEMA_KEY);
  return stored !== null && stored !== '' && Number(stored) >= version;
}
