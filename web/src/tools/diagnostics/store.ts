/**
 * The diagnostics page's store, one per page load: the filters, the loaded
 * entries and the last data check findings stay while the user leaves and
 * comes back. It only reads the device's log (no second store) and never
 * writes business data; a failed read shows an empty list.
 */
import { create } from 'zustand';
import {
  clearLogStore,
  flushDiagnostics,
  getLogStoreStats,
  hasLogStore,
  isDiagnosticsEnabled,
  readLogEntries,
  recentEntries,
  setDiagnosticsEnabled,
  summarizeLogWindow,
  type LogEntry,
  type LogLevel,
  type LogStoreStats,
} from '../../diagnostics';
import { exportFile } from '../../print/exportFile';
import { matchesText, prepareQuery } from '../../ui/match/textMatch';
import { runDataChecks, type DataCheckFinding } from './checks';

export type LogRange = '1h' | '24h' | '7d';
export type LevelFilter = 'all' | 'issues' | 'error';

export const PAGE_SIZE = 300;
export const MORE_STEP = 600;
export const RANGE_MS: Record<LogRange, number> = { '1h': 3_600_000, '24h': 86_400_000, '7d': 604_800_000 };
const SEARCHED_CHARS = 1000;
const SUMMARY_TTL_MS = 10_000;
const LEVEL_ORDER: Record<LogLevel, number> = { debug: 0, info: 1, warn: 2, error: 3 };
const ZERO_COUNTS: Record<LogLevel, number> = { debug: 0, info: 0, warn: 0, error: 0 };
let loadSeq = 0;

interface DiagnosticsState {
  entries: LogEntry[];
  hasMore: boolean;
  stats: LogStoreStats | null;
  counts: Record<LogLevel, number>;
  windowTotal: number;
  scopes: string[];
  _summaryKey: LogRange | null;
  _summaryAt: number;
  loading: boolean;
  healthRunning: boolean;
  exporting: boolean;
  range: LogRange;
  level: LevelFilter;
  scope: string;
  query: string;
  limit: number;
  live: boolean;
  health: DataCheckFinding[] | null;
  recording: boolean;
  load(): Promise<void>;
  loadSummary(force?: boolean): Promise<void>;
  showMore(): Promise<void>;
  setRange(range: LogRange): Promise<void>;
  setLevel(level: LevelFilter): Promise<void>;
  setScope(scope: string): Promise<void>;
  setQuery(query: string): Promise<void>;
  setLive(on: boolean): Promise<void>;
  setRecording(on: boolean): Promise<void>;
  runChecks(): Promise<void>;
  exportLog(): Promise<{ filename: string; entries: number } | null | 'cancelled'>;
  clear(): Promise<void>;
}

function cut(value: unknown): string {
  if (value === undefined || value === null) return '';
  let text: string;
  try {
    const json: unknown = typeof value === 'string' ? value : JSON.stringify(value);
    text = typeof json === 'string' ? json : '';
  } catch {
    return '';
  }
  return text.slice(0, SEARCHED_CHARS);
}

/** The filter of the page: level, scope and search over message, scope, route, data and stack. */
export function entryMatcher(level: LevelFilter, scope: string, query: string): (entry: LogEntry) => boolean {
  const prepared = query.trim() ? prepareQuery(query) : null;
  const least = level === 'all' ? 0 : level === 'issues' ? LEVEL_ORDER.warn : LEVEL_ORDER.error;
  return (e) => {
    if (LEVEL_ORDER[e.lvl] < least) return false;
    if (scope !== 'all' && e.scope !== scope) return false;
    if (!prepared) return true;
    return [e.msg, e.scope, e.route ?? '', cut(e.data), cut(e.stack)].some((text) => text !== '' && matchesText(text, prepared));
  };
}

export const useDiagnosticsStore = create<DiagnosticsState>()((set, get) => ({
  entries: [],
  hasMore: false,
  stats: null,
  counts: { ...ZERO_COUNTS },
  windowTotal: 0,
  scopes: [],
  _summaryKey: null,
  _summaryAt: 0,
  loading: false,
  healthRunning: false,
  exporting: false,
  range: '24h',
  level: 'all',
  scope: 'all',
  query: '',
  limit: PAGE_SIZE,
  live: true,
  health: null,
  recording: isDiagnosticsEnabled(),

  async load() {
    // Reads overlap (a live reload while the filter changes): only the latest may show, else a slower older read puts back entries of the old filter.
    const seq = ++loadSeq;
    const latest = () => seq === loadSeq;
    set({ loading: true });
    try {
      await flushDiagnostics();
      if (!latest()) return;
      const { range, level, scope, query, limit } = get();
      const since = Date.now() - RANGE_MS[range];
      const match = entryMatcher(level, scope, query);
      if (!hasLogStore()) {
        const recent = recentEntries();
        const matched = recent.filter((e) => e.ts >= since && match(e));
        const counts = { ...ZERO_COUNTS };
        for (const e of recent) counts[e.lvl] += 1;
        set({
          entries: matched.slice(0, limit),
          hasMore: matched.length > limit,
          counts,
          windowTotal: recent.length,
          scopes: [...new Set(recent.map((e) => e.scope))].sort(),
          stats: null,
        });
        return;
      }
      const read = await readLogEntries({ sinceTs: since, limit: limit + 1, match });
      const stats = await getLogStoreStats();
      if (!latest()) return;
      set({ entries: read.slice(0, limit), hasMore: read.length > limit, stats });
      await get().loadSummary();
    } catch {
      if (latest()) set({ entries: [], hasMore: false });
    } finally {
      if (latest()) set({ loading: false });
    }
  },

  async loadSummary(force = false) {
    const { range, _summaryKey, _summaryAt } = get();
    if (!force && _summaryKey === range && Date.now() - _summaryAt < SUMMARY_TTL_MS) return;
    if (!hasLogStore()) return;
    const summary = await summarizeLogWindow(Date.now() - RANGE_MS[range]);
    set({ counts: summary.counts, windowTotal: summary.total, scopes: summary.scopes, _summaryKey: range, _summaryAt: Date.now() });
  },

  async showMore() {
    set({ limit: get().limit + MORE_STEP });
    await get().load();
  },
  async setRange(range) {
    set({ range, limit: PAGE_SIZE, _summaryKey: null, _summaryAt: 0 });
    await get().load();
  },
  async setLevel(level) {
    set({ level, limit: PAGE_SIZE });
    await get().load();
  },
  async setScope(scope) {
    set({ scope, limit: PAGE_SIZE });
    await get().load();
  },
  async setQuery(query) {
    set({ query, limit: PAGE_SIZE });
    await get().load();
  },
  async setLive(on) {
    set({ live: on });
    if (on) await get().load();
  },
  async setRecording(on) {
    setDiagnosticsEnabled(on);
    set({ recording: on });
    await get().load();
  },
  async runChecks() {
    set({ healthRunning: true });
    try {
      set({ health: await runDataChecks() });
    } finally {
      set({ healthRunning: false });
    }
    await get().load();
  },
  async exportLog() {
    set({ exporting: true });
    try {
      const { buildLogFile } = await import('./logFile');
      const file = await buildLogFile();
      const bytes = new Uint8Array(await file.blob.arrayBuffer());
      // A cancelled save writes nothing and says nothing.
      if ((await exportFile(bytes, file.filename, file.mimeType)) === 'cancelled') return 'cancelled';
      return { filename: file.filename, entries: file.entries };
    } catch (err) {
      console.error('[diagnostics] export failed:', err);
      return null;
    } finally {
      set({ exporting: false });
    }
  },
  async clear() {
    await clearLogStore();
    set({ health: null, scopes: [], counts: { ...ZERO_COUNTS }, windowTotal: 0, _summaryKey: null, _summaryAt: 0, limit: PAGE_SIZE });
    await get().load();
  },
}));
