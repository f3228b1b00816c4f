/**
 * The daily log file sink against the real native binary: its files land in
 * the data folder's "logs" through the host's file commands, while the
 * clock and the timers are faked so the minute, the two seconds and
 * midnight pass at once.
 */
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFileNativeServer } from '../../../test/database';
import type { Diagnostics, DiagnosticsListener, LogEntry, LogLevel } from '../../diagnostics';
import { invoke } from '../../host';
import {
  createLogFileSink,
  ERROR_FLUSH_DELAY_MS,
  FLUSH_INTERVAL_MS,
  hostFiles,
  localDay,
  logFileNameFor,
  type LogFileSinkHandle,
  type SinkFiles,
} from './sink';

const server = startFileNativeServer();
const logFolder = () => join(server().dataDir, 'logs');
const START = new Date('2026-03-10T10:00:00+05:00').getTime();

let pending: Promise<unknown>[] = [];
let listener: DiagnosticsListener = () => undefined;
let warnings: string[] = [];

/** The host's commands, with every call kept so a test can wait for what a timer started. */
function tracked(files: SinkFiles): SinkFiles {
  const keep = <T>(p: Promise<T>) => {
    pending.push(p);
    return p;
  };
  return {
    mkdir: () => keep(files.mkdir()),
    append: (name, text) => keep(files.append(name, text)),
    list: () => keep(files.list()),
    remove: (name) => keep(files.remove(name)),
  };
}

async function settle(): Promise<void> {
  // A write's append starts after its mkdir answered; loop until no call is left in flight.
  for (let i = 0; i < 20; i += 1) {
    const now = pending;
    pending = [];
    await Promise.allSettled(now);
    await new Promise<void>((resolve) => {
      queueMicrotask(resolve);
    });
    if (pending.length === 0 && i > 1) return;
  }
}

/** A page whose hide, unload and visibility events a test fires itself. */
function fakePage() {
  const visible: { visibilityState: DocumentVisibilityState } = { visibilityState: 'visible' };
  const document = Object.assign(new EventTarget(), visible);
  const page = Object.assign(new EventTarget(), { document });
  return {
    page,
    fire: (name: 'pagehide' | 'beforeunload') => page.dispatchEvent(new Event(name)),
    visibility: (state: DocumentVisibilityState) => {
      document.visibilityState = state;
      document.dispatchEvent(new Event('visibilitychange'));
    },
  };
}

function newSink(files: SinkFiles = hostFiles, page?: ReturnType<typeof fakePage>['page']): LogFileSinkHandle {
  const sink = createLogFileSink({
    files: tracked(files),
    now: Date.now,
    userAgent: () => 'test-agent',
    warn: (message) => warnings.push(message),
    ...(page ? { page } : {}),
  });
  const diagnostics = {
    getSessionId: () => 'sid-test',
    subscribeDiagnostics: (fn: DiagnosticsListener) => {
      listener = fn;
      return () => undefined;
    },
  } as unknown as Diagnostics;
  void sink.install(diagnostics);
  return sink;
}

const entry = (lvl: LogLevel, msg: string): LogEntry => ({ id: 7, ts: Date.now(), lvl, scope: 'test', msg, sid: 'sid-test' });
const batch = (n: number, lvl: LogLevel = 'info') => Array.from({ length: n }, (_, i) => entry(lvl, `line ${i}`));

function fileLines(day: string): Record<string, unknown>[] {
  const path = join(logFolder(), logFileNameFor(day));
  if (!existsSync(path)) return [];
  return readFileSync(path, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line) as Record<string, unknown>);
}

async function advance(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'], now: START });
  pending = [];
  warnings = [];
});
afterEach(async () => {
  await settle();
  vi.useRealTimers();
});

describe('when lines are written', () => {
  it('writes an info line a minute later, and an error ten seconds on brings the write to two seconds after it', async () => {
    const day = localDay(START);
    const sink = newSink();
    listener([entry('info', 'first')]);
    expect(sink.pendingDelay()).toBe(FLUSH_INTERVAL_MS);
    await advance(10_000);
    expect(fileLines(day)).toEqual([]);
    listener([entry('error', 'broke')]);
    expect(sink.pendingDelay()).toBe(ERROR_FLUSH_DELAY_MS);
    await advance(ERROR_FLUSH_DELAY_MS - 100);
    expect(fileLines(day)).toEqual([]);
    await advance(200);
    const lines = fileLines(day);
    expect(lines.map((l) => l.msg)).toEqual(['log file opened', 'first', 'broke']);
    expect(lines[0]).toMatchObject({ lvl: 'info', scope: 'diag', data: { ua: 'test-agent' }, sid: 'sid-test' });
    // Written as the file's entries are: without the store's id.
    expect(lines[1]).not.toHaveProperty('id');
    // A second write the same day does not repeat the opened line.
    listener([entry('warn', 'again')]);
    await advance(FLUSH_INTERVAL_MS);
    expect(fileLines(day).map((l) => l.msg)).toEqual(['log file opened', 'first', 'broke', 'again']);
  });

  it.each([
    [600, 600, 1],
    [2_500, 2_000, 2],
  ])('writes a batch of %i entries at once, keeping the newest %i lines', async (size, kept, dayOffset) => {
    // A day of its own, so each case reads only its own file.
    vi.setSystemTime(START + dayOffset * 86_400_000);
    const day = localDay(Date.now());
    newSink();
    listener(batch(size));
    await settle();
    const lines = fileLines(day);
    expect(lines).toHaveLength(kept + 1);
    expect(lines[1]?.msg).toBe(`line ${size - kept}`);
    expect(lines.at(-1)?.msg).toBe(`line ${size - 1}`);
  });

  type Fire = (p: ReturnType<typeof fakePage>) => void;
  const cases: [string, Fire, number, string][] = [
    ['the page is hidden', (p) => { p.fire('pagehide'); }, 1, '2026-05-01'],
    ['the window closes', (p) => { p.fire('beforeunload'); }, 1, '2026-05-02'],
    ['the document turns hidden', (p) => { p.visibility('hidden'); }, 1, '2026-05-03'],
    ['the document turns visible (it does not)', (p) => { p.visibility('visible'); }, 0, '2026-05-04'],
  ];
  it.each(cases)('writes at once when %s', async (_when, fire, written, day) => {
    // A day of its own per case, so each reads only its own file.
    vi.setSystemTime(new Date(`${day}T09:00:00+05:00`));
    const p = fakePage();
    const sink = newSink(hostFiles, p.page);
    listener([entry('info', 'before closing')]);
    fire(p);
    await settle();
    expect(fileLines(day).filter((l) => l.msg === 'before closing')).toHaveLength(written);
    expect(sink.bufferedLines()).toBe(1 - written);
  });

  it('starts a new file after midnight with the opened line again', async () => {
    vi.setSystemTime(new Date('2026-04-01T23:59:00+05:00'));
    const sink = newSink();
    listener([entry('info', 'late')]);
    await sink.flush();
    await settle();
    vi.setSystemTime(new Date('2026-04-02T00:01:00+05:00'));
    listener([entry('info', 'early')]);
    await sink.flush();
    await settle();
    expect(fileLines('2026-04-01').map((l) => l.msg)).toEqual(['log file opened', 'late']);
    expect(fileLines('2026-04-02').map((l) => l.msg)).toEqual(['log file opened', 'early']);
  });
});

describe('old files', () => {
  it('removes the file of eight days ago at the first write, keeps the one of seven days ago and every other name', async () => {
    vi.setSystemTime(new Date('2026-06-20T09:00:00+05:00'));
    mkdirSync(logFolder(), { recursive: true });
    const names = ['quillmer-2026-06-12.jsonl', 'quillmer-2026-06-13.jsonl', 'quillmer-2025-01-01.jsonl', 'notes-2020-01-01.jsonl', 'quillmer-2020-01-01.txt'];
    for (const name of names) writeFileSync(join(logFolder(), name), '{}\n');
    const sink = newSink();
    listener([entry('info', 'hello')]);
    await sink.flush();
    await settle();
    const left = readdirSync(logFolder());
    expect(left).not.toContain('quillmer-2026-06-12.jsonl');
    expect(left).not.toContain('quillmer-2025-01-01.jsonl');
    for (const name of ['quillmer-2026-06-13.jsonl', 'notes-2020-01-01.jsonl', 'quillmer-2020-01-01.txt', 'quillmer-2026-06-20.jsonl']) expect(left).toContain(name);
  });
});

describe('failures', () => {
  it('keeps the lines after a failed write and switches off at the third failure in a row', async () => {
    vi.setSystemTime(new Date('2026-07-05T09:00:00+05:00'));
    // A folder where today's file should be: every append fails in the host.
    mkdirSync(join(logFolder(), logFileNameFor('2026-07-05')), { recursive: true });
    const sink = newSink();
    listener([entry('error', 'one')]);
    await advance(ERROR_FLUSH_DELAY_MS);
    expect(sink.bufferedLines()).toBe(1);
    expect(sink.pendingDelay()).toBe(FLUSH_INTERVAL_MS);
    await advance(FLUSH_INTERVAL_MS);
    expect(sink.isDisabled()).toBe(false);
    expect(sink.bufferedLines()).toBe(1);
    await advance(FLUSH_INTERVAL_MS);
    expect(sink.isDisabled()).toBe(true);
    expect(warnings).toEqual(['[diagnostics] log file sink disabled after repeated failures:']);
    listener(batch(600));
    expect(sink.bufferedLines()).toBe(0);
    expect(sink.pendingDelay()).toBeNull();
  });
});

describe('the host file commands', () => {
  it('write inside the log folder and refuse the documents folder', async () => {
    vi.useRealTimers();
    await invoke('plugin:fs|write_text_file', { path: 'probe.jsonl', contents: 'x\n', options: { append: true, create: true } });
    expect(readFileSync(join(logFolder(), 'probe.jsonl'), 'utf8')).toBe('x\n');
    const documents = join(server().dataDir, '..', 'Documents', 'probe.txt');
    await expect(invoke('plugin:fs|write_text_file', { path: documents, contents: 'x', options: { create: true } })).rejects.toThrow('forbidden path');
    expect(existsSync(documents)).toBe(false);
  });
});
