/**
 * Records the SQL reads a piece of front-end code sends to the bridge:
 * a command client that passes every call on and keeps the text and the
 * bound values of each "plugin:sql|select" call while recording is on (or of
 * each call to the commands named, a transaction's among them).
 * A text may hold several statements (reads sent together); `splitStatements`
 * cuts it back into single statements with their own values.
 */
import type { CommandFetch } from '../src/host/http';
import { bareParameterCount } from '../src/data/statements';

export interface CapturedRead {
  sql: string;
  values: unknown[];
}

const route = (command: string) => `/ipc/${encodeURIComponent(`plugin:sql|${command}`)}`;
const JOINED_END = /\n;\nSELECT 1 AS "__quillmer_end"\n;\n/;

export interface StatementCapture {
  fetch: CommandFetch;
  /** Records the reads of `work`, and only those. */
  record<T>(work: () => Promise<T>): Promise<{ result: T; reads: CapturedRead[] }>;
}

export function captureStatements(inner: CommandFetch, commands: readonly string[] = ['select']): StatementCapture {
  let recording: CapturedRead[] | null = null;
  const routes = commands.map(route);
  const wrapped: CommandFetch = (url, init) => {
    if (recording && routes.some((r) => url.endsWith(r)) && typeof init.body === 'string') {
      const body = JSON.parse(init.body) as { query?: string; values?: unknown[] };
      // A transaction's begin may carry no statement of its own.
      if (typeof body.query === 'string') recording.push({ sql: body.query, values: body.values ?? [] });
    }
    return inner(url, init);
  };
  return {
    fetch: wrapped,
    async record(work) {
      const reads: CapturedRead[] = [];
      recording = reads;
      try {
        return { result: await work(), reads };
      } finally {
        recording = null;
      }
    },
  };
}

/** The single statements of captured reads, each with its own share of the values. */
export function splitStatements(reads: readonly CapturedRead[]): CapturedRead[] {
  const out: CapturedRead[] = [];
  for (const read of reads) {
    let offset = 0;
    for (const text of read.sql.split(JOINED_END)) {
      if (!text.trim()) continue;
      const count = bareParameterCount(text) ?? 0;
      out.push({ sql: text, values: read.values.slice(offset, offset + count) });
      offset += count;
    }
  }
  return out;
}
