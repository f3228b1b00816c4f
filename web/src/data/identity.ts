/**
 * This device's id and the id of the business of the active database, each
 * worked out once per page and kept across restarts in key-value storage
 * (and, for the own shop, in cookies as a second copy).
 *
 * Cookies belong to the browser's host, not to the data folder: every
 * instance on 127.0.0.1 shares them whatever its port. The cookie copy is
 * therefore named with the data folder's own id, and only this folder's
 * cookie is ever read; without that id no cookie is read or written.
 */
import { invoke } from '../host';
import { hasKey, readKey, removeKey, writeKey } from '../workspace/storage';
import { deviceIdForWorkspace, isOwnWorkspace } from '../workspace/workspaces';
import { dataFolderId } from '../workspace/pageStorage';
import { getCurrentDateTime } from '../lib/dates';
import { sql, type SQL } from 'drizzle-orm';

export const DEFAULT_LOCATION_ID = 'default';

export const IDENTITY_CACHE_KEYS: readonly string[] = [
  'quillmer-local-business-id',
  'business_id',
  'quillmer-client-business-id',
];

/**
 * The reads and writes of the business id go through the page's database
 * driver, handed over by the database module when it builds it. Identity does
 * not import that module: the database's write capture asks identity for the
 * ids, so a direct import would make the two load each other.
 */
interface IdentityDatabase {
  all<T>(query: SQL): Promise<T[]>;
  run(query: SQL): Promise<unknown>;
}
let database: IdentityDatabase | undefined;

export function setIdentityDatabase(handle: IdentityDatabase): void {
  database = handle;
}

function identityDb(): IdentityDatabase {
  if (!database) throw new Error('identity read before the database driver was built');
  return database;
}

let cachedDeviceId: string | undefined;
let cachedBusinessId: string | undefined;

// ---- cookies (the own shop's second copy, tied to its data folder)

/** The cookie's name for this data folder; null when the folder gave no id. */
export function folderCookieName(name: string, folder: string = dataFolderId()): string | null {
  return folder ? `${name}_${folder}` : null;
}

function readCookie(name: string): string | null {
  const named = folderCookieName(name);
  if (typeof document === 'undefined' || !isOwnWorkspace() || !named) return null;
  try {
    for (const entry of document.cookie.split('; ')) {
      if (entry.startsWith(`${named}=`)) return decodeURIComponent(entry.slice(named.length + 1));
    }
  } catch {
    // unreadable cookies count as absent
  }
  return null;
}

function writeCookie(name: string, value: string, expires?: Date): void {
  const named = folderCookieName(name);
  if (typeof document === 'undefined' || !isOwnWorkspace() || !named) return;
  try {
    const until = expires ?? new Date(Date.now() + 10 * 365.25 * 24 * 3600 * 1000);
    document.cookie = `${named}=${encodeURIComponent(value)}; expires=${until.toUTCString()}; path=/; SameSite=Lax`;
  } catch {
    // a cookie is only a second copy
  }
}

// ---- platform

interface Platform {
  letter: string;
  name: string;
}

function browserUserAgent(): string | undefined {
  // Node (the test runner) may have no navigator at all.
  return (globalThis as { navigator?: Navigator }).navigator?.userAgent;
}

export function detectPlatform(userAgent: string | undefined = browserUserAgent()): Platform {
  const ua = (userAgent ?? '').toLowerCase();
  if (ua.includes('android')) return { letter: 'A', name: 'android' };
  if (ua.includes('iphone') || ua.includes('ipad') || ua.includes('ipod')) return { letter: 'I', name: 'ios' };
  if (ua.includes('windows')) return { letter: 'W', name: 'windows' };
  if (ua.includes('macintosh')) return { letter: 'M', name: 'macos' };
  if (ua.includes('linux')) return { letter: 'L', name: 'linux' };
  return { letter: 'U', name: 'unknown' };
}

/** SHA-256 of the text, first 16 hexadecimal characters, upper-cased. */
export async function shortDigest(text: string): Promise<string> {
  try {
    const bytes = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)));
    const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
    return hex.slice(0, 16).toUpperCase();
  } catch {
    return text.replace(/[^A-Za-z0-9]/g, '').slice(0, 16);
  }
}

export interface DeviceInfo {
  android_id?: string | null;
  uuid?: string | null;
  manufacturer?: string | null;
  model?: string | null;
  board?: string | null;
  hardware?: string | null;
  serial?: string | null;
  device_name?: string | null;
}

async function readDeviceInfo(): Promise<DeviceInfo | undefined> {
  try {
    return await invoke<DeviceInfo>('plugin:device-info|get_device_info');
  } catch {
    return undefined;
  }
}

/** An empty text counts as absent. */
function nonEmpty(v: string | null): string | undefined {
  if (v) return v;
  return undefined;
}

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

/**
 * The id a device without a stored one gets. A random UUID is the fallback
 * when the hardware tells nothing, not a digest of browser facts: two
 * identical shop computers would share that digest. On Linux (and on a
 * platform the page cannot tell, which reaches the same program) one data
 * folder is one device, and two data folders on one computer share all its
 * hardware facts, so there the id is always the random one.
 */
export async function buildDeviceId(info: DeviceInfo | undefined, platform: Platform): Promise<string> {
  let id = '';
  if (info && platform.letter !== 'L' && platform.letter !== 'U') {
    const android = text(info.android_id);
    const uuid = text(info.uuid);
    const facts = [info.manufacturer, info.model, info.board, info.hardware, info.serial].map(text).filter(Boolean);
    if (platform.letter === 'A' && android && android !== 'unknown') id = `HW-A-${android.replace(/-/g, '')}`;
    else if (uuid.length > 5) id = `HW-${platform.letter}-${uuid.replace(/-/g, '')}`;
    else if (facts.length > 0) id = `HW-${platform.letter}-F${await shortDigest(facts.join('|'))}`;
  }
  if (!id || id.includes('undefined')) id = `GEN-${platform.letter}-${crypto.randomUUID().replace(/-/g, '')}`;
  return id;
}

export async function getDeviceId(): Promise<string> {
  if (cachedDeviceId) return cachedDeviceId;
  const stored = nonEmpty(readKey('device_id')) ?? nonEmpty(readCookie('device_id'));
  if (stored) {
    cachedDeviceId = stored;
    return stored;
  }
  const platform = detectPlatform();
  const info = await readDeviceInfo();
  if (info) console.info('[device] Hardware lookup:', info);
  const id = deviceIdForWorkspace(await buildDeviceId(info, platform));
  // Another first call may have stored one meanwhile: the first stored wins.
  const raced = readKey('device_id');
  if (raced) {
    cachedDeviceId = raced;
    return raced;
  }
  writeKey('device_id', id);
  writeCookie('device_id', id);
  cachedDeviceId = id;
  return id;
}

export interface ClientMeta {
  platform: string;
  appVersion?: string;
  deviceName?: string;
  manufacturer?: string;
  model?: string;
}

export async function getDeviceMeta(): Promise<ClientMeta> {
  const meta: ClientMeta = { platform: detectPlatform().name };
  try {
    const version = await invoke<string>('plugin:app|version');
    if (typeof version === 'string' && version) meta.appVersion = version;
  } catch {
    // left out
  }
  const info = await readDeviceInfo();
  if (info) {
    if (text(info.device_name)) meta.deviceName = text(info.device_name);
    if (text(info.manufacturer)) meta.manufacturer = text(info.manufacturer);
    if (text(info.model)) meta.model = text(info.model);
  }
  if (!isOwnWorkspace()) meta.deviceName = `${meta.deviceName ?? meta.model ?? 'PC'} (Head Office)`;
  return meta;
}

/** The first column of the first row as text, or "" (raw queries answer rows as value lists). */
async function firstValue(query: SQL): Promise<string> {
  const rows = await identityDb().all<unknown[]>(query);
  const value = rows[0]?.[0];
  return typeof value === 'string' ? value : '';
}

function rememberLocalBusinessId(id: string): void {
  cachedBusinessId = id;
  writeKey('quillmer-local-business-id', id);
}

/**
 * Names the business a restore is about to bring onto this device. The
 * restored database's `meta` rows name the device that made the backup, so
 * on another computer the business would not be found there and the device
 * would start as new; the id remembered here finds it.
 */
export function adoptRestoredBusinessId(id: string): void {
  rememberLocalBusinessId(id);
}

/** The business id this page already knows (read earlier, or just written), without asking; undefined when it does not. */
export function knownBusinessId(): string | undefined {
  return cachedBusinessId === '' ? undefined : cachedBusinessId;
}

export async function getBusinessId(): Promise<string> {
  if (cachedBusinessId) return cachedBusinessId;
  try {
    if (readKey('quillmer-lan-mode') === 'client') {
      const stored = readKey('quillmer-client-business-id');
      if (stored) {
        cachedBusinessId = stored;
        return stored;
      }
      const id = await firstValue(sql`SELECT id FROM businesses LIMIT 1`);
      if (id) {
        cachedBusinessId = id;
        writeKey('quillmer-client-business-id', id);
        return id;
      }
      return '';
    }
    const local = readKey('quillmer-local-business-id');
    const found = hasKey('quillmer-local-business-id')
      ? local
      : (nonEmpty(readKey('business_id')) ?? nonEmpty(readCookie('business_id')));
    if (found) {
      cachedBusinessId = found;
      if (!local) writeKey('quillmer-local-business-id', found);
      return found;
    }
    const deviceId = await getDeviceId();
    const fromMeta = await firstValue(sql`SELECT business_id FROM meta WHERE device_id = ${deviceId} LIMIT 1`);
    if (fromMeta) {
      rememberLocalBusinessId(fromMeta);
      return fromMeta;
    }
  } catch {
    // every failure falls through to "no business yet"
  }
  return '';
}

/** The business this shop's database holds a row of: the known business id's row, or null when there is none. */
export async function heldBusiness(): Promise<{ id: string; name: string } | null> {
  const id = await getBusinessId();
  if (!id) return null;
  try {
    const rows = await identityDb().all<unknown[]>(sql`SELECT id, name FROM businesses WHERE id = ${id} LIMIT 1`);
    const row = rows[0];
    if (!row) return null;
    return { id, name: typeof row[1] === 'string' ? row[1] : '' };
  } catch {
    return null;
  }
}

export async function persistDeviceMeta({ deviceId, businessId }: { deviceId: string; businessId: string }): Promise<void> {
  const now = getCurrentDateTime();
  await identityDb().run(
    sql`INSERT INTO devices (id, business_id, created_at) SELECT ${deviceId}, ${businessId}, ${now} WHERE NOT EXISTS (SELECT 1 FROM devices WHERE id = ${deviceId})`,
  );
  await identityDb().run(
    sql`INSERT INTO meta (device_id, business_id, created_at) VALUES (${deviceId}, ${businessId}, ${now}) ON CONFLICT(device_id) DO UPDATE SET business_id = excluded.business_id`,
  );
  rememberLocalBusinessId(businessId);
  writeKey('business_id', businessId);
  writeCookie('business_id', businessId);
}

export function setBusinessIdOverride(id: string): void {
  cachedBusinessId = id;
  writeKey('quillmer-client-business-id', id);
}

export function clearClientBusinessId(): void {
  cachedBusinessId = undefined;
  removeKey('quillmer-client-business-id');
}

export function clearDeviceCache(): void {
  cachedDeviceId = undefined;
  cachedBusinessId = undefined;
  removeKey('quillmer-local-business-id');
  removeKey('business_id');
  writeCookie('business_id', '', new Date(0));
}

export function getActiveLocationId(): string {
  return DEFAULT_LOCATION_ID;
}

export async function ensureDefaultLocation(businessId: string, deviceId: string): Promise<void> {
  if (!businessId || !deviceId) return;
  try {
    await identityDb().run(
      sql`INSERT INTO locations (id, business_id, device_id, name, type, active, created_at) VALUES (${DEFAULT_LOCATION_ID}, ${businessId}, ${deviceId}, 'Main Store', 'store', 1, ${getCurrentDateTime()}) ON CONFLICT(id) DO NOTHING`,
    );
  } catch (err) {
    console.error('[device] ensureDefaultLocation failed (non-blocking):', err);
  }
}
