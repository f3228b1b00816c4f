import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { consoleRecord, createDiagnostics, DIAGNOSTICS_OFF_KEY, type DiagnosticsOptions } from './logger';
import { REDACTED } from './sanitize';
import type { LogEntry } from './types';

const DAY = 86_400_000;
const T0 = Date.UTC(2024, 2, 1, 9, 0, 0);

function memoryStorage(initial: Record<string, string> = {}) {
  const map = new Map(Object.entries(initial));
  return {
    map,
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
    removeItem: (k: string) => void map.delete(k),
  };
}

let now = T0;
let idle: (() => void)[] = [];

function make(overrides: Partial<DiagnosticsOptions> = {}) {
  return createDiagnostics({
    mobile: false,
    indexedDB: new IDBFactory(),
    storage: memoryStorage(),
    now: () => now,
    requestIdle: (cb) => idle.push(cb),
    ...overrides,
  });
}

beforeEach(() => {
  now = T0;
  idle = [];
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
});

afterEach(() => {
  vi.useRealTimers();
});

describe('folding repeats', () => {
  it('folds ten identical warnings within a second into one entry with rep 9', async () => {
    const diag = make();
    for (let i = 0; i < 10; i += 1) {
      diag.logWarn('sync', 'push failed');
      now += 100;
    }
    await diag.flushDiagnostics();
    const stored = await diag.readAllLogEntries();
    expect(stored).toHaveLength(1);
    expect(stored[0]).toMatchObject({ lvl: 'warn', scope: 'sync', msg: 'push failed', rep: 9 });
  });

  it('carries repeats that came after the write into the next entry after the window', async () => {
    const diag = make();
    diag.logWarn('sync', 'push failed');
    await diag.flushDiagnostics();
    for (let i = 0; i < 3; i += 1) {
      now += 1000;
      diag.logWarn('sync', 'push failed');
    }
    now = T0 + 6000;
    diag.logWarn('sync', 'push failed');
    await diag.flushDiagnostics();
    const stored = await diag.readAllLogEntries();
    expect(stored.map((e) => e.rep)).toEqual([undefined, 3]);
  });
});

describe('entries', () => {
  it('cuts long messages and stamps session, route, user and workspace', () => {
    const diag = make({ hash: () => '#/sales?dialog=x', workspace: () => 'b1' });
    diag.setDiagnosticsUser('u7');
    diag.logInfo('app', 'm'.repeat(1500));
    const [entry] = diag.recentEntries();
    expect(entry?.msg).toBe(`${'m'.repeat(1000)}…(+500)`);
    expect(entry).toMatchObject({ ts: T0, sid: diag.getSessionId(), route: '/sales?dialog=x', user: 'u7', ws: 'b1' });
    expect(diag.getSessionId()).toMatch(/^[0-9a-z]+-[0-9a-z]{5}$/);
  });

  it('leaves out route, user and workspace when there are none, and gives a bare # the route /', () => {
    const bare = make({ hash: () => '#' });
    bare.logInfo('app', 'x');
    expect(bare.recentEntries()[0]?.route).toBe('/');
    const none = make({ hash: () => '' });
    none.logInfo('app', 'x');
    expect(Object.keys(none.recentEntries()[0] ?? {}).sort()).toEqual(['lvl', 'msg', 'scope', 'sid', 'ts']);
  });

  it('redacts secret data keys and secrets written into the message', () => {
    const diag = make();
    diag.logWarn('lan', 'pairing with pin=48213 failed', { sessionToken: 't-1', name: 'Till 2' });
    const [entry] = diag.recentEntries();
    expect(entry?.msg).toBe(`pairing with pin=${REDACTED} failed`);
    expect(entry?.data).toEqual({ sessionToken: REDACTED, name: 'Till 2' });
  });

  it('takes the stack of an error among the data and stores over-long data as cut JSON', () => {
    const diag = make();
    const err = new Error('boom');
    diag.logError('app', 'failed', { err });
    expect(diag.recentEntries()[0]?.stack).toBe(err.stack);
    diag.logInfo('app', 'big', { rows: Array.from({ length: 30 }, () => 'y'.repeat(300)) });
    const data = diag.recentEntries()[0]?.data;
    expect(typeof data).toBe('string');
    expect((data as string).length).toBe(4000);
  });

  it('never throws, whatever it is given', () => {
    const diag = make();
    const hostile = {
      get boom(): never {
        throw new Error('getter');
      },
    };
    expect(() => {
      diag.logInfo('app', 'odd', hostile);
    }).not.toThrow();
  });
});

describe('bounds', () => {
  it('drops the oldest pending entries beyond 400 and counts them', () => {
    const diag = make({ indexedDB: null });
    for (let i = 0; i < 405; i += 1) diag.logInfo('app', `line ${i}`);
    expect(diag.droppedCount()).toBe(5);
  });

  it('keeps the newest 200 entries in memory without a store, and tells listeners nothing', async () => {
    const diag = make({ indexedDB: null });
    const heard: LogEntry[][] = [];
    diag.subscribeDiagnostics((batch) => heard.push([...batch]));
    for (let i = 0; i < 250; i += 1) diag.logInfo('app', `line ${i}`);
    await diag.flushDiagnostics();
    const recent = diag.recentEntries();
    expect(recent).toHaveLength(200);
    expect(recent[0]?.msg).toBe('line 249');
    expect(recent[199]?.msg).toBe('line 50');
    expect(heard).toEqual([]);
    expect(diag.hasLogStore()).toBe(false);
    expect(await diag.readLogEntries()).toEqual([]);
  });

  it('prunes entries older than seven days, then the oldest beyond the cap', async () => {
    const diag = make();
    for (let i = 0; i < 6; i += 1) {
      now = T0 + i * DAY * 2;
      diag.logInfo('app', `day ${i * 2}`);
    }
    await diag.flushDiagnostics();
    const removed = await diag.pruneLogStore(now - 7 * DAY, 2);
    const left = await diag.readAllLogEntries();
    expect(removed).toBe(4);
    expect(left.map((e) => e.msg)).toEqual(['day 8', 'day 10']);
  });

  it('runs retention 25 s after start and logs what it pruned', async () => {
    const diag = make();
    now = T0 - 10 * DAY;
    diag.logInfo('app', 'ancient');
    await diag.flushDiagnostics();
    now = T0;
    diag.startRetention();
    await vi.advanceTimersByTimeAsync(25_000);
    await vi.waitFor(() => {
      expect(diag.recentEntries()[0]?.msg).toBe('pruned 1 old log entries');
    });
  });
});

describe('flushing', () => {
  it('flushes an error after 300 ms and other lines when idle', async () => {
    const diag = make();
    const heard: string[] = [];
    diag.subscribeDiagnostics((batch) => heard.push(...batch.map((e) => e.msg)));
    diag.subscribeDiagnostics(() => {
      throw new Error('a broken listener');
    });
    diag.logInfo('app', 'quiet');
    expect(idle).toHaveLength(1);
    idle.shift()?.();
    await vi.waitFor(() => {
      expect(heard).toEqual(['quiet']);
    });
    diag.logError('app', 'loud');
    await vi.advanceTimersByTimeAsync(299);
    expect(heard).toEqual(['quiet']);
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(() => {
      expect(heard).toEqual(['quiet', 'loud']);
    });
    const stored = await diag.readAllLogEntries();
    expect(stored.every((e) => typeof e.id === 'number')).toBe(true);
  });

  it('reads newest first with a start time, a limit and a filter, and sums up a window', async () => {
    const diag = make();
    (['info', 'warn', 'error', 'warn'] as const).forEach((lvl, i) => {
      now = T0 + i * 1000;
      diag.logDiagnostic(lvl, i % 2 ? 'net' : 'app', `e${i}`);
    });
    await diag.flushDiagnostics();
    const read = await diag.readLogEntries({ sinceTs: T0 + 1000, limit: 2, match: (e) => e.lvl !== 'error' });
    expect(read.map((e) => e.msg)).toEqual(['e3', 'e1']);
    expect(await diag.summarizeLogWindow(T0 + 1000)).toEqual({
      counts: { debug: 0, info: 0, warn: 2, error: 1 },
      scopes: ['app', 'net'],
      total: 3,
    });
    const stats = await diag.getLogStoreStats();
    expect(stats).toMatchObject({ count: 4, oldestTs: T0, newestTs: T0 + 3000 });
    expect(stats.bytes).toBeGreaterThan(0);
    expect(await diag.clearLogStore()).toBe(true);
    expect(await diag.getLogStoreStats()).toEqual({ count: 0, oldestTs: null, newestTs: null, bytes: 0 });
  });
});

describe('the switch', () => {
  it('records nothing while off, leaves one final warning, and remembers the choice device-wide', () => {
    const storage = memoryStorage();
    const diag = make({ storage });
    diag.setDiagnosticsEnabled(false);
    diag.logError('app', 'not recorded');
    expect(diag.recentEntries().map((e) => e.msg)).toEqual(['recording turned OFF on this device']);
    expect(storage.map.get(DIAGNOSTICS_OFF_KEY)).toBe('1');
    diag.setDiagnosticsEnabled(true);
    expect(storage.map.has(DIAGNOSTICS_OFF_KEY)).toBe(false);
    expect(diag.recentEntries()[0]?.msg).toBe('recording turned on');
  });

  it('starts off when the device switched it off', () => {
    const diag = make({ storage: memoryStorage({ [DIAGNOSTICS_OFF_KEY]: '1' }) });
    diag.logError('app', 'x');
    expect(diag.isDiagnosticsEnabled()).toBe(false);
    expect(diag.recentEntries()).toEqual([]);
  });
});

describe('console lines', () => {
  it.each([
    ['an untagged log line is not recorded', 'info', ['hello'], undefined],
    ['a tagged log line', 'info', ['[Sync] pulled', 3], { lvl: 'info', scope: 'sync', msg: 'pulled 3', data: 3 }],
    ['a tag alone keeps the whole text', 'debug', ['[Big Scope]'], { scope: 'big-scope', msg: '[Big Scope]' }],
    ['an untagged warning', 'warn', ['careful', { a: 1 }], { scope: 'app', msg: 'careful {"a":1}', data: { a: 1 } }],
    ['several extra arguments become a list', 'error', ['[db] failed', 'x', 2], { scope: 'db', data: ['x', 2] }],
    ['a first argument that is no text counts as data', 'error', [new Error('bad')], { msg: 'Error: bad' }],
  ] as const)('%s', (_case, lvl, args, expected) => {
    const record = consoleRecord(lvl, args);
    if (expected === undefined) expect(record).toBeUndefined();
    else expect(record).toMatchObject(expected);
  });

  it('takes the stack of the first error argument', () => {
    const err = new Error('x');
    expect(consoleRecord('error', ['[a] b', err])?.stack).toBe(err.stack);
  });
});
