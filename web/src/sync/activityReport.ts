/**
 * The periodic usage report to the account service: for every table of the
 * schema the live and deleted rows of the business and the time of its
 * newest row, the size of the database and of each table, and facts about
 * the device and its sync state. The service sets the spacing of reports and
 * of the checks for a census that support asked for; both are kept as the
 * service last gave them, within fixed bounds.
 *
 * Single-flight: one send at a time, at most one attempt per 10 minutes; a
 * refused report (4xx) waits a full interval, a failed one (network, 5xx) is
 * counted and tried again at the next tick that finds it due. Nothing here
 * reaches the user: every outcome is a result and a log line. Nothing runs
 * on a local-network client, which reports through its server, nor without
 * a device credential.
 */
import { getTableColumns, getTableName, is } from 'drizzle-orm';
import { SQLiteTable } from 'drizzle-orm/sqlite-core';
import { dbSelectRaw, getRawDbConnection } from '../data/database';
import { getBusinessId, getDeviceMeta } from '../data/identity';
import { SCHEMA_VERSION } from '../data/migrations';
import * as definitions from '../data/schema';
import { logError } from '../diagnostics';
import { toDbTime } from '../lib/dates';
import { readKey, writeKey } from '../workspace/storage';
import { api, ApiError, getStoredDeviceToken } from './account';
import { syncEnv } from './env';
import { isLanClientMode } from './settings';

export const DEFAULT_INTERVAL_HOURS = 24;
export const MIN_INTERVAL_HOURS = 0.05;
export const MAX_INTERVAL_HOURS = 720;
export const DEFAULT_CHECK_MINUTES = 10;
export const MIN_CHECK_MINUTES = 1;
export const MAX_CHECK_MINUTES = 1_440;
export const MIN_ATTEMPT_SPACING_MS = 600_000;
export const ONLINE_CHECK_SPACING_MS = 60_000;
export const FIRST_TICK_MS = 30_000;
export const TICK_MS = 300_000;
export const SEND_TIMEOUT_MS = 20_000;
export const CHECK_TIMEOUT_MS = 10_000;
export const CLOCK_SKEW_MS = 60_000;

export const sentAtKey = (businessId: string) => `quillmer-activity-report-sent:${businessId}`;
export const INTERVAL_KEY = 'quillmer-activity-report-interval';
export const CHECK_MINUTES_KEY = 'quillmer-activity-report-check-minutes';
export const failuresKey = (businessId: string) => `quillmer-activity-report-failures:${businessId}`;

export type ReportResult = 'sent' | 'too-soon' | 'not-primary' | 'refused' | 'failed' | 'skipped';

export interface ActivityReport {
  generatedAt: string;
  counts: Record<string, number>;
  deletedCounts: Record<string, number>;
  activity: Record<string, string>;
  sizes?: Record<string, number>;
  meta: Record<string, unknown>;
}

const state = {
  sending: false,
  lastAttemptAt: 0,
  lastCheckAt: 0,
  checksPausedUntil: 0,
};

/** For tests: forget what this page remembers between ticks. */
export function resetActivityReportState(): void {
  state.sending = false;
  state.lastAttemptAt = 0;
  state.lastCheckAt = 0;
  state.checksPausedUntil = 0;
}

// ---- stored numbers -------------------------------------------------------------

/** A stored number; missing or not finite reads as 0. */
function storedNumber(key: string): number {
  const raw = readKey(key);
  const value = raw === null || raw.trim() === '' ? NaN : Number(raw);
  return Number.isFinite(value) ? value : 0;
}

/** A spacing the server set, within its bounds; nothing usable stored gives the default. */
export function clampSpacing(stored: number, fallback: number, min: number, max: number): number {
  if (!(stored > 0)) return fallback;
  return Math.min(max, Math.max(min, stored));
}

export function reportIntervalMs(): number {
  return clampSpacing(storedNumber(INTERVAL_KEY), DEFAULT_INTERVAL_HOURS, MIN_INTERVAL_HOURS, MAX_INTERVAL_HOURS) * 3_600_000;
}

export function checkSpacingMs(): number {
  return clampSpacing(storedNumber(CHECK_MINUTES_KEY), DEFAULT_CHECK_MINUTES, MIN_CHECK_MINUTES, MAX_CHECK_MINUTES) * 60_000;
}

/** Due with no send stored, with a send time more than a minute ahead (the clock went back), or an interval after it. */
export function isReportDue(sentAt: number, now: number, intervalMs: number): boolean {
  if (sentAt <= 0) return true;
  if (sentAt - now > CLOCK_SKEW_MS) return true;
  return now - sentAt >= intervalMs;
}

function storeSpacings(answer: Record<string, unknown>): void {
  const positive = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v > 0;
  if (positive(answer.intervalHours)) writeKey(INTERVAL_KEY, String(answer.intervalHours));
  if (positive(answer.checkMinutes)) writeKey(CHECK_MINUTES_KEY, String(answer.checkMinutes));
}

// ---- the census ---------------------------------------------------------------

interface CensusTable {
  name: string;
  scoped: boolean;
  soft: boolean;
  dated: boolean;
}

/** The schema's tables with the three facts the census needs, sorted by name. */
export function censusTables(): CensusTable[] {
  const tables: CensusTable[] = [];
  // Every table the schema module defines (the query builder's map leaves some out).
  for (const value of Object.values(definitions)) {
    if (!is(value, SQLiteTable)) continue;
    const name = getTableName(value);
    // Names go into the statement as identifiers: only plain ones are taken.
    if (!/^[A-Za-z0-9_]+$/.test(name)) continue;
    const columns = (Object.values(getTableColumns(value as SQLiteTable)) as { name: string }[]).map((c) => c.name);
    tables.push({ name, scoped: columns.includes('business_id'), soft: columns.includes('deleted_at'), dated: columns.includes('created_at') });
  }
  return tables.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
}

/** The one statement counting every table, and its parameters. Pure. */
export function censusStatement(tables: readonly CensusTable[], businessId: string): { sql: string; params: string[] } {
  const params: string[] = [];
  const parts = tables.map((t) => {
    const live = t.soft ? 'COALESCE(SUM(CASE WHEN "deleted_at" IS NULL THEN 1 ELSE 0 END), 0)' : 'COUNT(*)';
    const removed = t.soft ? 'COALESCE(SUM(CASE WHEN "deleted_at" IS NOT NULL THEN 1 ELSE 0 END), 0)' : '0';
    const lastAt = t.dated ? 'MAX("created_at")' : 'NULL';
    if (t.scoped) params.push(businessId);
    return `SELECT '${t.name}' AS t, ${live} AS live, ${removed} AS removed, ${lastAt} AS last_at FROM "${t.name}"${t.scoped ? ' WHERE "business_id" = ?' : ''}`;
  });
  return { sql: parts.join(' UNION ALL '), params };
}

async function presentTables(tables: CensusTable[]): Promise<CensusTable[]> {
  try {
    const rows = await dbSelectRaw<{ name: string }>("SELECT name FROM sqlite_master WHERE type = 'table'", [], ['name']);
    const present = new Set(rows.map((r) => r.name));
    return tables.filter((t) => present.has(t.name));
  } catch {
    return tables;
  }
}

async function pendingEvents(businessId: string): Promise<number> {
  try {
    const rows = await dbSelectRaw<{ n: unknown }>('SELECT COUNT(*) AS n FROM event_log WHERE business_id = ? AND pushed_at IS NULL', [businessId], ['n']);
    return Number(rows[0]?.n ?? 0);
  } catch {
    return 0;
  }
}

/** Bytes per table (its indexes folded in) and of the whole file; a failure to measure leaves both out. */
async function measure(): Promise<{ sizes?: Record<string, number>; total?: number }> {
  try {
    const objects = await dbSelectRaw<{ name: string; bytes: unknown }>(
      'SELECT name, SUM(pgsize) AS bytes FROM dbstat WHERE aggregate = TRUE GROUP BY name',
      [],
      ['name', 'bytes'],
    );
    const owners = await dbSelectRaw<{ name: string; tbl_name: string }>(
      "SELECT name, tbl_name FROM sqlite_master WHERE type IN ('table', 'index')",
      [],
      ['name', 'tbl_name'],
    );
    const ownerOf = new Map(owners.map((o) => [o.name, o.tbl_name]));
    const sizes: Record<string, number> = {};
    let total = 0;
    for (const object of objects) {
      const bytes = Number(object.bytes);
      total += bytes;
      const table = ownerOf.get(object.name) ?? object.name;
      if (table.startsWith('sqlite_')) continue;
      sizes[table] = (sizes[table] ?? 0) + bytes;
    }
    return { sizes, total };
  } catch {
    // dbstat unreadable: the file's size alone
  }
  try {
    const rows = await dbSelectRaw<{ bytes: number }>('SELECT page_count * page_size AS bytes FROM pragma_page_count(), pragma_page_size()', [], ['bytes']);
    const bytes = Number(rows[0]?.bytes);
    if (Number.isFinite(bytes)) return { sizes: {}, total: bytes };
  } catch {
    // the two pragmas one by one
  }
  try {
    const db = await getRawDbConnection();
    const count = Number((await db.select<{ page_count: number }>('PRAGMA page_count'))[0]?.page_count);
    const size = Number((await db.select<{ page_size: number }>('PRAGMA page_size'))[0]?.page_size);
    if (Number.isFinite(count) && Number.isFinite(size)) return { sizes: {}, total: count * size };
    throw new Error('page_count or page_size unreadable');
  } catch (err) {
    logError('activity-report', 'could not measure the database', { error: err instanceof Error ? err.message : String(err) });
    return {};
  }
}

function timezone(): string | undefined {
  try {
    const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
    return zone || undefined;
  } catch {
    return undefined;
  }
}

/** The report of the business as it stands now. */
export async function buildActivityReport(businessId: string): Promise<ActivityReport> {
  const tables = await presentTables(censusTables());
  const counts: Record<string, number> = {};
  const deletedCounts: Record<string, number> = {};
  const activity: Record<string, string> = {};
  if (tables.length > 0) {
    const { sql, params } = censusStatement(tables, businessId);
    const rows = await dbSelectRaw<{ t: string; live: unknown; removed: unknown; last_at: unknown }>(sql, params, ['t', 'live', 'removed', 'last_at']);
    for (const row of rows) {
      counts[row.t] = Number(row.live);
      if (Number(row.removed) > 0) deletedCounts[row.t] = Number(row.removed);
      if (typeof row.last_at === 'string' && row.last_at !== '') activity[row.t] = row.last_at;
    }
  }
  const { sizes, total } = await measure();
  let device: Record<string, unknown> = {};
  try {
    const meta = await getDeviceMeta();
    device = { appVersion: meta.appVersion, platform: meta.platform, deviceName: meta.deviceName, manufacturer: meta.manufacturer, model: meta.model };
  } catch {
    // the device facts are left out
  }
  const zone = timezone();
  return {
    generatedAt: toDbTime(new Date(syncEnv.now())),
    counts,
    deletedCounts,
    activity,
    ...(sizes === undefined ? {} : { sizes }),
    meta: {
      ...device,
      schemaVersion: SCHEMA_VERSION,
      ...(total === undefined ? {} : { dbSizeBytes: total }),
      cloudSync: readKey('quillmer-cloud-sync') === 'true',
      pendingEvents: await pendingEvents(businessId),
      ...(zone === undefined ? {} : { timezone: zone }),
      retries: storedNumber(failuresKey(businessId)),
    },
  };
}

// ---- sending --------------------------------------------------------------------

/** Builds and sends one report now; answers what came of it. */
export async function sendActivityReport(): Promise<ReportResult> {
  if (state.sending || isLanClientMode() || !syncEnv.online()) return 'skipped';
  state.sending = true;
  try {
    const businessId = await getBusinessId();
    if (!businessId) return 'skipped';
    const token = await getStoredDeviceToken();
    if (!token) return 'skipped';
    state.lastAttemptAt = syncEnv.now();
    try {
      const report = await buildActivityReport(businessId);
      const { data } = await api('/api/reports', {
        method: 'POST',
        body: report as unknown as Record<string, unknown>,
        headers: { Authorization: `Bearer ${token}` },
        retries: 1,
        timeoutMs: SEND_TIMEOUT_MS,
      });
      storeSpacings(data);
      writeKey(sentAtKey(businessId), String(syncEnv.now()));
      writeKey(failuresKey(businessId), '0');
      if (data.accepted === true) {
        const hours = (reportIntervalMs() / 3_600_000).toFixed(2);
        console.log(`[activity-report] sent — ${String(Object.keys(report.counts).length)} tables, next in ${hours}h`);
        return 'sent';
      }
      const reason = typeof data.reason === 'string' && data.reason !== '' ? data.reason : 'unknown';
      console.log(`[activity-report] not recorded (${reason})`);
      return reason === 'too_soon' ? 'too-soon' : 'not-primary';
    } catch (err) {
      if (err instanceof ApiError && err.status >= 400 && err.status < 500) {
        // Refused: the next attempt waits a whole interval.
        writeKey(sentAtKey(businessId), String(syncEnv.now()));
        console.warn(`[activity-report] refused (${String(err.status)}) — retrying next cycle`);
        return 'refused';
      }
      writeKey(failuresKey(businessId), String(storedNumber(failuresKey(businessId)) + 1));
      console.warn('[activity-report] send failed, still pending:', err);
      return 'failed';
    }
  } finally {
    state.sending = false;
  }
}

/** A tick's send: only when the last attempt is 10 minutes back and the report is due. */
export async function runScheduledAttempt(): Promise<ReportResult> {
  if (state.sending || isLanClientMode() || !syncEnv.online()) return 'skipped';
  const now = syncEnv.now();
  if (state.lastAttemptAt > 0 && now - state.lastAttemptAt < MIN_ATTEMPT_SPACING_MS) return 'skipped';
  const businessId = await getBusinessId();
  if (!businessId || !isReportDue(storedNumber(sentAtKey(businessId)), now, reportIntervalMs())) return 'skipped';
  return sendActivityReport();
}

/** Asks the service whether support wants a census now, and sends one when it does. */
export async function runPendingCheck(fromOnline = false): Promise<ReportResult> {
  if (state.sending || isLanClientMode() || !syncEnv.online()) return 'skipped';
  const now = syncEnv.now();
  if (now < state.checksPausedUntil) return 'skipped';
  const spacing = fromOnline ? ONLINE_CHECK_SPACING_MS : checkSpacingMs();
  if (state.lastCheckAt > now) state.lastCheckAt = 0;
  if (state.lastCheckAt > 0 && now - state.lastCheckAt < spacing) return 'skipped';
  const businessId = await getBusinessId();
  if (!businessId) return 'skipped';
  const token = await getStoredDeviceToken();
  if (!token) return 'skipped';
  state.lastCheckAt = now;
  let data: Record<string, unknown>;
  try {
    ({ data } = await api('/api/reports/pending', {
      headers: { Authorization: `Bearer ${token}` },
      retries: 0,
      timeoutMs: CHECK_TIMEOUT_MS,
    }));
  } catch {
    return 'skipped';
  }
  storeSpacings(data);
  if (data.forced !== true) return 'skipped';
  console.log('[activity-report] census requested by support — sending now');
  const result = await sendActivityReport();
  if (result === 'refused') state.checksPausedUntil = syncEnv.now() + reportIntervalMs();
  return result;
}

async function tick(fromOnline: boolean): Promise<void> {
  try {
    if ((await runScheduledAttempt()) === 'skipped') await runPendingCheck(fromOnline);
  } catch (err) {
    console.warn('[activity-report] tick failed:', err);
  }
}

/** Starts the ticks (the first after 30 s, then every 5 minutes, and on "online" and focus); answers the stop. */
export function startActivityReportTimer(): () => void {
  let stopped = false;
  let first: unknown;
  let repeat: unknown;
  const arm = () => {
    // The callback hands back the tick, so a test's clock can wait for it.
    repeat = syncEnv.setTimer(() => {
      if (stopped) return undefined;
      arm();
      return tick(false);
    }, TICK_MS);
  };
  first = syncEnv.setTimer(() => {
    first = undefined;
    return stopped ? undefined : tick(false);
  }, FIRST_TICK_MS);
  arm();
  const onOnline = () => {
    void tick(true);
  };
  const onFocus = () => {
    void tick(false);
  };
  const target = typeof window === 'undefined' ? undefined : window;
  target?.addEventListener('online', onOnline);
  target?.addEventListener('focus', onFocus);
  return () => {
    stopped = true;
    target?.removeEventListener('online', onOnline);
    target?.removeEventListener('focus', onFocus);
    if (first !== undefined) syncEnv.clearTimer(first);
    if (repeat !== undefined) syncEnv.clearTimer(repeat);
  };
}
