/**
 * The front end's diagnostics log: sanitised entries, repeats folded,
 * batches written in idle time to the device's store, a ring of the newest
 * entries in memory. No call may throw into its caller or block it.
 */
import { cutText, redactText, sanitize, shortForm, STACK_LIMIT } from './sanitize';
import { LogStore, type LogStoreStats, type LogWindowSummary, type ReadOptions } from './store';
import type { LogEntry, LogLevel } from './types';

/** Device-wide switch: "1" turns recording off on this device. */
export const DIAGNOSTICS_OFF_KEY = 'quillmer-diagnostics-off';
/** Scope of render crashes caught by the shell's error boundary. */
export const RENDER_CRASH_SCOPE = 'render';

export const LOG_RETENTION_DAYS = 7;
const DAY_MS = 86_400_000;
const MESSAGE_LIMIT = 1000;
const DATA_JSON_LIMIT = 4000;
const FOLD_WINDOW_MS = 5000;
const FOLD_TABLE_LIMIT = 300;
const FOLD_KEY_CHARS = 200;
const RING_SIZE = 200;
const BUFFER_LIMIT = 400;
const QUICK_FLUSH_MS = 300;
const RETENTION_INTERVAL_MS = 3_600_000;

export interface DiagnosticsProfile {
  storeCap: number;
  quickFlushAt: number;
  idleFlushMs: number;
  firstRetentionMs: number;
}

export const DESKTOP_PROFILE: DiagnosticsProfile = {
  storeCap: 20_000,
  quickFlushAt: 120,
  idleFlushMs: 2000,
  firstRetentionMs: 25_000,
};
export const MOBILE_PROFILE: DiagnosticsProfile = {
  storeCap: 8000,
  quickFlushAt: 200,
  idleFlushMs: 5000,
  firstRetentionMs: 90_000,
};

export type DiagnosticsListener = (batch: readonly LogEntry[]) => void;

export interface DiagnosticsOptions {
  mobile: boolean;
  indexedDB: IDBFactory | null | undefined;
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null | undefined;
  now?: () => number;
  random?: () => number;
  /** The address fragment, for the route of each entry. */
  hash?: () => string;
  /** The active branch workspace's id, none in the own shop. */
  workspace?: () => string | null | undefined;
  requestIdle?: (callback: () => void, timeoutMs: number) => void;
}

interface FoldRecord {
  at: number;
  entry: LogEntry;
  gen: number;
  repeats: number;
  shown: number;
}

function findStack(data: unknown): string | undefined {
  if (data instanceof Error) return data.stack;
  if (typeof data === 'object' && data !== null) {
    for (const value of Object.values(data)) if (value instanceof Error) return value.stack;
  }
  return undefined;
}

function routeOf(hash: string): string | undefined {
  if (!hash.startsWith('#')) return undefined;
  return redactText(hash.slice(1)) || '/';
}

export function createDiagnostics(options: DiagnosticsOptions) {
  const profile = options.mobile ? MOBILE_PROFILE : DESKTOP_PROFILE;
  const now = options.now ?? Date.now;
  const random = options.random ?? Math.random;
  const store = new LogStore(options.indexedDB);
  const requestIdle =
    options.requestIdle ??
    ((callback: () => void, timeoutMs: number) => {
      if (typeof requestIdleCallback === 'function') requestIdleCallback(callback, { timeout: timeoutMs });
      else setTimeout(callback, timeoutMs);
    });

  let enabled = true;
  try {
    enabled = options.storage?.getItem(DIAGNOSTICS_OFF_KEY) !== '1';
  } catch {
    enabled = true;
  }
  const sid = `${now().toString(36)}-${Array.from({ length: 5 }, () => Math.floor(random() * 36).toString(36)).join('')}`;
  let user: string | undefined;
  let inside = false;
  let buffer: LogEntry[] = [];
  let ring: LogEntry[] = [];
  const folds = new Map<string, FoldRecord>();
  let generation = 0;
  let dropped = 0;
  const listeners = new Set<DiagnosticsListener>();
  let scheduled = false;
  let flushing: Promise<void> | null = null;

  function schedule(quick: boolean): void {
    if (scheduled) return;
    scheduled = true;
    const run = () => {
      scheduled = false;
      void flush();
    };
    if (quick) setTimeout(run, QUICK_FLUSH_MS);
    else requestIdle(run, profile.idleFlushMs);
  }

  function flush(): Promise<void> {
    if (flushing) return flushing;
    if (buffer.length === 0) return Promise.resolve();
    const batch = buffer;
    buffer = [];
    generation += 1;
    flushing = (async () => {
      try {
        if (await store.add(batch)) {
          // Whatever a listener logs is not logged again (it would feed the next batch).
          inside = true;
          try {
            for (const listener of [...listeners]) {
              try {
                listener(batch);
              } catch {
                // A failing listener must not stop the others.
              }
            }
          } finally {
            inside = false;
          }
        }
      } finally {
        flushing = null;
        if (buffer.length > 0) schedule(false);
      }
    })();
    return flushing;
  }

  function log(lvl: LogLevel, scope: string, message: string, data?: unknown, stack?: string): void {
    if (!enabled || inside) return;
    inside = true;
    try {
      const msg = cutText(redactText(message), MESSAGE_LIMIT);
      const foldKey = `${lvl}|${scope}|${msg.slice(0, FOLD_KEY_CHARS)}`;
      const t = now();
      const previous = folds.get(foldKey);
      if (previous && t - previous.at < FOLD_WINDOW_MS) {
        previous.repeats += 1;
        if (previous.gen === generation) {
          previous.entry.rep = previous.repeats;
          previous.shown = previous.repeats;
        }
        return;
      }
      const rep = previous ? previous.repeats - previous.shown : 0;
      if (folds.size >= FOLD_TABLE_LIMIT) folds.clear();

      const entry: LogEntry = { ts: t, lvl, scope, msg, sid };
      if (rep > 0) entry.rep = rep;
      const route = routeOf(options.hash?.() ?? '');
      if (route !== undefined) entry.route = route;
      if (user) entry.user = user;
      const ws = options.workspace?.();
      if (ws) entry.ws = ws;
      const trace = stack ?? findStack(data);
      if (trace) entry.stack = cutText(redactText(trace), STACK_LIMIT);
      if (data !== undefined) {
        const clean = sanitize(data);
        let json: string | undefined;
        try {
          json = JSON.stringify(clean);
        } catch {
          json = undefined;
        }
        entry.data = json !== undefined && json.length > DATA_JSON_LIMIT ? json.slice(0, DATA_JSON_LIMIT) : clean;
      }

      folds.set(foldKey, { at: t, entry, gen: generation, repeats: 0, shown: 0 });
      buffer.push(entry);
      ring.push(entry);
      if (ring.length > RING_SIZE) ring = ring.slice(ring.length - RING_SIZE);
      while (buffer.length > BUFFER_LIMIT) {
        buffer.shift();
        dropped += 1;
      }
      schedule(lvl === 'error' || buffer.length >= profile.quickFlushAt);
    } catch {
      // Logging never fails its caller.
    } finally {
      inside = false;
    }
  }

  let retentionStarted = false;
  async function runRetention(): Promise<void> {
    const removed = await store.prune(now() - LOG_RETENTION_DAYS * DAY_MS, profile.storeCap);
    if (removed > 0) log('debug', 'diag', `pruned ${removed} old log entries`);
  }

  return {
    profile,
    mobile: options.mobile,
    logDiagnostic: log,
    logDebug: (scope: string, message: string, data?: unknown) => {
      log('debug', scope, message, data);
    },
    logInfo: (scope: string, message: string, data?: unknown) => {
      log('info', scope, message, data);
    },
    logWarn: (scope: string, message: string, data?: unknown) => {
      log('warn', scope, message, data);
    },
    logError: (scope: string, message: string, data?: unknown) => {
      log('error', scope, message, data);
    },
    flushDiagnostics: flush,
    subscribeDiagnostics: (listener: DiagnosticsListener): (() => void) => {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    isDiagnosticsEnabled: () => enabled,
    setDiagnosticsEnabled: (on: boolean): void => {
      if (on === enabled) return;
      if (!on) {
        log('warn', 'diag', 'recording turned OFF on this device');
        enabled = false;
        try {
          options.storage?.setItem(DIAGNOSTICS_OFF_KEY, '1');
        } catch {
          // The switch still holds for this page.
        }
        void flush();
      } else {
        enabled = true;
        try {
          options.storage?.removeItem(DIAGNOSTICS_OFF_KEY);
        } catch {
          // As above.
        }
        log('info', 'diag', 'recording turned on');
      }
    },
    setDiagnosticsUser: (id: string | null | undefined): void => {
      user = id ?? undefined;
    },
    getSessionId: () => sid,
    droppedCount: () => dropped,
    recentEntries: (): LogEntry[] => ring.slice().reverse(),
    hasLogStore: () => store.available,
    readLogEntries: (opts?: ReadOptions) => store.read(opts),
    readAllLogEntries: () => store.readAll(),
    summarizeLogWindow: (startTs: number): Promise<LogWindowSummary> => store.summarize(startTs),
    getLogStoreStats: (): Promise<LogStoreStats> => store.stats(),
    clearLogStore: () => store.clear(),
    pruneLogStore: (beforeTs: number, cap: number) => store.prune(beforeTs, cap),
    /** Starts the first retention run and the hourly ones; once. */
    startRetention: (): void => {
      if (retentionStarted) return;
      retentionStarted = true;
      setTimeout(() => {
        void runRetention();
        setInterval(() => void runRetention(), RETENTION_INTERVAL_MS);
      }, profile.firstRetentionMs);
    },
    /** Whether the store has not (yet) failed; "indexeddb" or "memory" in the session line. */
    storeKind: () => (store.available ? 'indexeddb' : 'memory'),
    /** True while a logging call runs (console output written then is not logged again). */
    isLogging: () => inside,
  };
}

export type Diagnostics = ReturnType<typeof createDiagnostics>;

/** Info and debug lines are recorded only with a leading [tag]. */
const TAG = /^\s*\[([^\]]{1,32})\]\s*/;

export interface ConsoleRecord {
  lvl: LogLevel;
  scope: string;
  msg: string;
  data?: unknown;
  stack?: string;
}

/** How one console call is recorded; undefined when it is not recorded. */
export function consoleRecord(lvl: LogLevel, args: readonly unknown[]): ConsoleRecord | undefined {
  const [first, ...rest] = args;
  const head = typeof first === 'string' ? first : shortForm(first);
  const tag = TAG.exec(head);
  let scope = 'app';
  let msg = head;
  if (tag?.[1] !== undefined) {
    scope = tag[1].trim().toLowerCase().replace(/\s+/g, '-');
    msg = head.slice(tag[0].length) || head;
  } else if (lvl === 'info' || lvl === 'debug') {
    return undefined;
  }
  const tail = rest.map(shortForm).filter((s) => s !== '');
  if (tail.length > 0) msg = `${msg} ${tail.join(' ')}`;
  const dataArgs = typeof first === 'string' ? rest : args;
  const record: ConsoleRecord = { lvl, scope, msg };
  if (dataArgs.length === 1) record.data = dataArgs[0];
  else if (dataArgs.length > 1) record.data = [...dataArgs];
  const withStack = args.find((a): a is Error => a instanceof Error && typeof a.stack === 'string');
  if (withStack?.stack) record.stack = withStack.stack;
  return record;
}
