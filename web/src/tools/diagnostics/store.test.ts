/**
 * The page's reads of the log overlap (a live reload while the user changes
 * the filter): only the latest read's entries may show.
 */
import { describe, expect, it, vi } from 'vitest';
import type { LogEntry } from '../../diagnostics';

type Read = (options: { match: (e: LogEntry) => boolean }) => Promise<LogEntry[]>;
const reads: { options: { match: (e: LogEntry) => boolean }; resolve: (entries: LogEntry[]) => void }[] = [];

vi.mock('../../diagnostics', () => ({
  clearLogStore: vi.fn(),
  flushDiagnostics: () => Promise.resolve(),
  getLogStoreStats: () => Promise.resolve(null),
  hasLogStore: () => true,
  isDiagnosticsEnabled: () => true,
  readLogEntries: ((options) =>
    new Promise<LogEntry[]>((resolve) => {
      reads.push({ options, resolve });
    })) as Read,
  recentEntries: () => [],
  setDiagnosticsEnabled: vi.fn(),
  summarizeLogWindow: () => Promise.resolve({ counts: { debug: 0, info: 0, warn: 0, error: 0 }, total: 0, scopes: [] }),
}));

const { useDiagnosticsStore } = await import('./store');

const entry = (scope: string, msg: string): LogEntry => ({ ts: 1, lvl: 'warn', scope, msg }) as LogEntry;
const log = [entry('sync', 'pushed'), entry('e2e', 'checking entry 2'), entry('e2e', 'checking entry 1')];
const answer = (i: number) => {
  const read = reads[i];
  if (!read) throw new Error(`no read ${String(i)}`);
  read.resolve(log.filter(read.options.match));
};
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the diagnostics store', () => {
  it('shows the latest read when an older one, of the old filter, answers after it', async () => {
    const store = useDiagnosticsStore.getState();
    const live = store.load();
    await flush();
    expect(reads).toHaveLength(1);
    const filtered = store.setScope('e2e');
    await flush();
    expect(reads).toHaveLength(2);
    answer(1);
    await filtered;
    expect(useDiagnosticsStore.getState().entries.map((e) => e.msg)).toEqual(['checking entry 2', 'checking entry 1']);
    expect(useDiagnosticsStore.getState().loading).toBe(false);
    // The live reload begun under "all" answers last: it changes nothing.
    answer(0);
    await live;
    expect(useDiagnosticsStore.getState().entries.map((e) => e.msg)).toEqual(['checking entry 2', 'checking entry 1']);
  });
});
