/**
 * The diagnostics log as one file for support: JSON lines, a header line
 * with the facts that explain the log (version, device, business, sync
 * state), then every stored entry oldest first, gzip-compressed when the
 * web view can. Also the plain text lines that Copy puts on the clipboard.
 *
 * No secret is written: entries were redacted when they were logged, and
 * the header holds no key, token or password. Every source of the header
 * falls back on failure; only an unreadable log fails the build.
 */
import {
  droppedCount,
  flushDiagnostics,
  getSessionId,
  hasLogStore,
  isAndroidApp,
  isMobileUserAgent,
  isNativeHost,
  readAllLogEntries,
  recentEntries,
  type LogEntry,
  type LogLevel,
} from '../../diagnostics';
import { invoke } from '../../host';
import { getBusinessId, getDeviceId, getDeviceMeta, type ClientMeta } from '../../data/identity';
import { SCHEMA_VERSION } from '../../data/migrations';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { useSyncStore } from '../../sync/status';
import { latestReleaseVersion } from '../../notifications/releases';
import { formatDisplayDate, formatDisplayTimePrecise } from '../../lib/dates';

export const LOG_FILE_TYPE = 'quillmer-diagnostics';
const TEXT_DATA_LIMIT = 600;
const SLUG_LIMIT = 24;
const LEVELS: readonly LogLevel[] = ['debug', 'info', 'warn', 'error'];

/** The sync state as the header carries it; 0, false or null while sync does not report a field. */
export interface LogFileSync {
  enabled: boolean;
  realtime: boolean;
  hydrated: boolean;
  seedComplete: boolean;
  pendingPush: number;
  quarantined: number;
  quarantinedByTable: Record<string, number>;
  tail: unknown;
  lastPushAt: unknown;
  lastPullAt: unknown;
  updateRequired: boolean;
  offline: boolean;
  lastError: unknown;
}

export interface LogFileMeta {
  type: typeof LOG_FILE_TYPE;
  v: 1;
  exportedAt: string;
  timezone: string;
  entries: number;
  counts: Record<LogLevel, number>;
  app: {
    version: string;
    schemaVersion: number;
    session: string;
    lanMode: string;
    platform: 'android-app' | 'desktop-app' | 'mobile-web' | 'web';
    dev: false;
    droppedEntries: number;
    logStore: 'indexeddb' | 'memory-only';
  };
  device: {
    id: string;
    name?: string;
    manufacturer?: string;
    model?: string;
    os?: string;
    ua: string;
    language: string;
    screen: string;
    online: boolean;
    storage?: { usage: number; quota: number };
  };
  business: { id: string; name: string; type: string };
  sync: LogFileSync;
}

export interface LogFile {
  blob: Blob;
  filename: string;
  mimeType: 'application/gzip' | 'application/x-ndjson';
  entries: number;
  gzipped: boolean;
  bytes: number;
}

/** What the page offers; tests give their own. */
export interface LogFileEnvironment {
  now: () => Date;
  hostVersion: () => Promise<string>;
  compress?: (blob: Blob) => Promise<Blob>;
  storageEstimate?: () => Promise<StorageEstimate>;
}

function gzipOf(blob: Blob): Promise<Blob> {
  const stream = blob.stream().pipeThrough(new CompressionStream('gzip'));
  return new Response(stream).blob();
}

export function pageLogFileEnvironment(): LogFileEnvironment {
  const storage = typeof navigator !== 'undefined' ? navigator.storage : undefined;
  return {
    now: () => new Date(),
    hostVersion: () => invoke<string>('plugin:app|version', {}),
    ...(typeof CompressionStream === 'function' ? { compress: gzipOf } : {}),
    ...(storage && typeof storage.estimate === 'function' ? { storageEstimate: () => storage.estimate() } : {}),
  };
}

/** The entry as a file line: without its store id; one that cannot be serialised keeps only its head. */
export function entryLine(entry: LogEntry): string {
  const { id: _id, ...rest } = entry;
  try {
    return JSON.stringify(rest);
  } catch {
    return JSON.stringify({ ts: entry.ts, lvl: entry.lvl, scope: entry.scope, msg: '[unserializable entry]' });
  }
}

/** Lower case, runs of anything but a-z and 0-9 become "-", no dash at either end, at most 24 characters. */
export function logFileSlug(name: string): string {
  const slug = (name.trim() || 'quillmer')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, SLUG_LIMIT);
  return slug;
}

const pad = (n: number) => String(n).padStart(2, '0');

/** "quillmer-log_<slug>_YYYY-MM-DD_HH-mm.jsonl", in local time; ".gz" added by the caller when compressed. */
export function logFileName(businessName: string, at: Date): string {
  const stamp = `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}_${pad(at.getHours())}-${pad(at.getMinutes())}`;
  return `quillmer-log_${logFileSlug(businessName)}_${stamp}.jsonl`;
}

const num = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const bool = (value: unknown): boolean => value === true;

/** The header's sync fields from the sync status store, whichever of them it holds. */
export function syncFields(state: Record<string, unknown>): LogFileSync {
  const byTable = state.quarantinedByTable;
  return {
    enabled: bool(state.enabled),
    realtime: bool(state.realtime),
    hydrated: bool(state.hydrated),
    seedComplete: bool(state.seedComplete),
    pendingPush: num(state.pendingPush),
    quarantined: num(state.quarantined),
    quarantinedByTable: byTable && typeof byTable === 'object' ? { ...(byTable as Record<string, number>) } : {},
    tail: state.tail ?? null,
    lastPushAt: state.lastPushAt ?? null,
    lastPullAt: state.lastPullAt ?? null,
    updateRequired: bool(state.updateRequired),
    offline: bool(state.offline),
    lastError: state.lastError ?? null,
  };
}

function lanMode(): string {
  try {
    return localStorage.getItem('quillmer-lan-mode') ?? 'standalone';
  } catch {
    return 'standalone';
  }
}

function platformName(): LogFileMeta['app']['platform'] {
  if (isNativeHost()) return isAndroidApp() ? 'android-app' : 'desktop-app';
  return isMobileUserAgent() ? 'mobile-web' : 'web';
}

async function entriesOldestFirst(): Promise<{ entries: LogEntry[]; stored: boolean }> {
  if (hasLogStore()) return { entries: await readAllLogEntries(), stored: true };
  return { entries: recentEntries().reverse(), stored: false };
}

/** Builds the file; fails only when the log cannot be read. */
export async function buildLogFile(env: LogFileEnvironment = pageLogFileEnvironment()): Promise<LogFile> {
  await flushDiagnostics();
  const { entries, stored } = await entriesOldestFirst();
  const counts: Record<LogLevel, number> = { debug: 0, info: 0, warn: 0, error: 0 };
  for (const e of entries) if (LEVELS.includes(e.lvl)) counts[e.lvl] += 1;

  const [version, deviceId, meta, storage] = await Promise.all([
    env.hostVersion().then((v) => v || latestReleaseVersion, () => latestReleaseVersion),
    getDeviceId().catch(() => ''),
    getDeviceMeta().then((m): ClientMeta | undefined => m, () => undefined),
    env.storageEstimate ? env.storageEstimate().catch(() => undefined) : Promise.resolve(undefined),
  ]);
  const businessId = await getBusinessId().catch(() => '');
  const settings = useBusinessSettingsStore.getState();
  const at = env.now();
  const screen = typeof window === 'undefined' ? { width: 0, height: 0 } : window.screen;
  const nav = typeof navigator === 'undefined' ? undefined : (navigator as Partial<Navigator>);

  const header: LogFileMeta = {
    type: LOG_FILE_TYPE,
    v: 1,
    exportedAt: at.toISOString(),
    timezone: Intl.DateTimeFormat().resolvedOptions().timeZone,
    entries: entries.length,
    counts,
    app: {
      version,
      schemaVersion: SCHEMA_VERSION,
      session: getSessionId(),
      lanMode: lanMode(),
      platform: platformName(),
      dev: false,
      droppedEntries: droppedCount(),
      logStore: stored ? 'indexeddb' : 'memory-only',
    },
    device: {
      id: deviceId,
      ...(meta ? { name: meta.deviceName, manufacturer: meta.manufacturer, model: meta.model, os: meta.platform } : {}),
      ua: nav?.userAgent ?? '',
      language: nav?.language ?? '',
      screen: `${screen.width}×${screen.height}`,
      online: nav?.onLine ?? true,
      ...(storage ? { storage: { usage: storage.usage ?? 0, quota: storage.quota ?? 0 } } : {}),
    },
    business: { id: businessId, name: settings.businessName, type: settings.classification },
    sync: syncFields(useSyncStore.getState() as unknown as Record<string, unknown>),
  };

  const text = [JSON.stringify({ _meta: header }), ...entries.map(entryLine)].join('\n') + '\n';
  const plain = new Blob([text], { type: 'application/x-ndjson' });
  const filename = logFileName(settings.businessName, at);
  if (env.compress) {
    try {
      const blob = await env.compress(plain);
      return { blob, filename: `${filename}.gz`, mimeType: 'application/gzip', entries: entries.length, gzipped: true, bytes: blob.size };
    } catch {
      // The plain file is still worth sending.
    }
  }
  return { blob: plain, filename, mimeType: 'application/x-ndjson', entries: entries.length, gzipped: false, bytes: plain.size };
}

function dataText(data: unknown): string {
  let text: string;
  try {
    // JSON.stringify answers undefined for a function or a symbol.
    const json: unknown = typeof data === 'string' ? data : JSON.stringify(data);
    text = typeof json === 'string' ? json : '';
  } catch {
    return '';
  }
  return text.length > TEXT_DATA_LIMIT ? `${text.slice(0, TEXT_DATA_LIMIT)}…` : text;
}

/** One text line per entry, in the order given, joined by line breaks. */
export function entriesToText(entries: readonly LogEntry[]): string {
  return entries
    .map((e) => {
      let line = `${formatDisplayDate(e.ts)} ${formatDisplayTimePrecise(e.ts)} ${e.lvl.toUpperCase().padEnd(5, ' ')} [${e.scope}] ${e.msg}`;
      if (e.rep) line += ` (+${e.rep} repeats)`;
      if (e.data !== undefined) {
        const text = dataText(e.data);
        if (text) line += ` ${text}`;
      }
      return line;
    })
    .join('\n');
}
