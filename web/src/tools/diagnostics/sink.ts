/**
 * Mirrors the diagnostics log into plain daily files in the host's log
 * folder ("quillmer-YYYY-MM-DD.jsonl", local days, one JSON object a line),
 * so support can collect them from the disk when the program no longer
 * starts. Loaded only inside the desktop host, never on a phone.
 *
 * Writes are batched because each one crosses the bridge: a minute after
 * the first buffered line, two seconds after an error, at once at 500 lines
 * or when the page is hidden. The buffer keeps the newest 2,000 lines; a
 * failed write keeps its lines for the next try, and three failures in a row
 * switch the sink off for the page load (the stored log is untouched).
 * Everything runs on the page's thread: a write takes the buffer before its
 * first wait, so lines arriving meanwhile go to the next write.
 */
import type { Diagnostics, LogEntry, LogFileSink } from '../../diagnostics';
import { LOG_RETENTION_DAYS } from '../../diagnostics';
import { invoke } from '../../host';
import { entryLine } from './logFile';

export const FLUSH_INTERVAL_MS = 60_000;
export const ERROR_FLUSH_DELAY_MS = 2_000;
export const FLUSH_LINES = 500;
export const MAX_BUFFERED_LINES = 2_000;
export const MAX_WRITE_FAILURES = 3;
const DAY_MS = 86_400_000;
const FILE_PREFIX = 'quillmer-';
const FILE_SUFFIX = '.jsonl';

interface DirEntry {
  name: string;
}

/** The file commands of the host, confined natively to the log folder; paths are relative to it. */
export interface SinkFiles {
  mkdir(): Promise<unknown>;
  append(name: string, text: string): Promise<unknown>;
  list(): Promise<DirEntry[]>;
  remove(name: string): Promise<unknown>;
}

export interface SinkEnvironment {
  files: SinkFiles;
  now: () => number;
  userAgent: () => string;
  /** Where the hide, unload and visibility handlers go; none in tests that do not need them. */
  page?: Pick<Window, 'addEventListener'> & { document: Pick<Document, 'addEventListener' | 'visibilityState'> };
  warn: (message: string, error: unknown) => void;
}

export const hostFiles: SinkFiles = {
  mkdir: () => invoke('plugin:fs|mkdir', { path: '', options: { recursive: true } }),
  append: (name, text) => invoke('plugin:fs|write_text_file', { path: name, contents: text, options: { append: true, create: true } }),
  list: () => invoke<DirEntry[]>('plugin:fs|read_dir', { path: '' }),
  remove: (name) => invoke('plugin:fs|remove', { path: name }),
};

const pad = (n: number) => String(n).padStart(2, '0');

/** The local calendar day as YYYY-MM-DD. */
export function localDay(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export function logFileNameFor(day: string): string {
  return `${FILE_PREFIX}${day}${FILE_SUFFIX}`;
}

export interface LogFileSinkHandle extends LogFileSink {
  /** Writes what is buffered now (the page's hide handlers call it too). */
  flush(): Promise<void>;
  isDisabled(): boolean;
  bufferedLines(): number;
  /** The delay of the pending write, null when none is pending. */
  pendingDelay(): number | null;
}

export function createLogFileSink(env: SinkEnvironment): LogFileSinkHandle {
  let installed = false;
  let disabled = false;
  let failures = 0;
  let buffer: string[] = [];
  let timer: ReturnType<typeof setTimeout> | null = null;
  let timerDelay = 0;
  let currentDay: string | null = null;
  let openedWritten = false;
  let sid = '';

  const keepNewest = (lines: string[]) => (lines.length > MAX_BUFFERED_LINES ? lines.slice(lines.length - MAX_BUFFERED_LINES) : lines);

  function schedule(delay: number): void {
    if (disabled) return;
    if (timer !== null && delay >= FLUSH_INTERVAL_MS) return;
    if (timer !== null) clearTimeout(timer);
    timerDelay = delay;
    timer = setTimeout(() => {
      timer = null;
      void write();
    }, delay);
  }

  async function cleanUp(): Promise<void> {
    const cutoff = localDay(env.now() - LOG_RETENTION_DAYS * DAY_MS);
    let entries: DirEntry[];
    try {
      entries = await env.files.list();
    } catch {
      return;
    }
    for (const { name } of entries) {
      if (!name.startsWith(FILE_PREFIX) || !name.endsWith(FILE_SUFFIX)) continue;
      const day = name.slice(FILE_PREFIX.length, name.length - FILE_SUFFIX.length);
      if (day < cutoff) await env.files.remove(name).catch(() => undefined);
    }
  }

  async function write(): Promise<void> {
    if (disabled || buffer.length === 0) return;
    if (timer !== null) clearTimeout(timer);
    timer = null;
    const taken = buffer;
    buffer = [];
    const t = env.now();
    const day = localDay(t);
    if (day !== currentDay) {
      currentDay = day;
      openedWritten = false;
      await env.files.mkdir().catch(() => undefined);
      void cleanUp();
    }
    const lines = [...taken];
    const withOpened = !openedWritten;
    if (withOpened) {
      lines.unshift(JSON.stringify({ ts: t, lvl: 'info', scope: 'diag', msg: 'log file opened', data: { ua: env.userAgent() }, sid }));
      openedWritten = true;
    }
    try {
      await env.files.append(logFileNameFor(day), lines.join('\n') + '\n');
      failures = 0;
    } catch (err) {
      failures += 1;
      // The opened line was not written after all.
      if (withOpened) openedWritten = false;
      if (failures >= MAX_WRITE_FAILURES) {
        disabled = true;
        buffer = [];
        env.warn('[diagnostics] log file sink disabled after repeated failures:', err);
        return;
      }
      buffer = keepNewest([...taken, ...buffer]);
      schedule(FLUSH_INTERVAL_MS);
    }
  }

  function onBatch(batch: readonly LogEntry[]): void {
    if (disabled || batch.length === 0) return;
    let error = false;
    for (const entry of batch) {
      buffer.push(entryLine(entry));
      if (entry.lvl === 'error') error = true;
    }
    buffer = keepNewest(buffer);
    if (buffer.length >= FLUSH_LINES) void write();
    else schedule(error ? ERROR_FLUSH_DELAY_MS : FLUSH_INTERVAL_MS);
  }

  return {
    install(diagnostics: Diagnostics) {
      if (installed) return;
      installed = true;
      sid = diagnostics.getSessionId();
      diagnostics.subscribeDiagnostics(onBatch);
      const page = env.page;
      if (page) {
        const now = () => void write();
        page.addEventListener('pagehide', now);
        page.addEventListener('beforeunload', now);
        page.document.addEventListener('visibilitychange', () => {
          if (page.document.visibilityState === 'hidden') now();
        });
      }
    },
    flush: write,
    isDisabled: () => disabled,
    bufferedLines: () => buffer.length,
    pendingDelay: () => (timer === null ? null : timerDelay),
  };
}

/** The page's one sink, handed to `installDiagnostics`' file sink hook. */
export const logFileSink: LogFileSinkHandle = createLogFileSink({
  files: hostFiles,
  now: Date.now,
  userAgent: () => navigator.userAgent,
  ...(typeof window === 'undefined' ? {} : { page: window }),
  warn: (message, error) => {
    console.warn(message, error);
  },
});
