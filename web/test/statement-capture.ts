/**
 * Records the SQL reads a piece of front-end code sends to the bridge:
 * a command client that passes every call on and keeps the text and the
 * bound values of each "plugin:sql|select" call while recording is on.
 * A text may hold several statements (reads sent together); `splitStatements`
 * cuts it back into single statements with their own values.
 */
import type { CommandFetch } from '../src/host/http';
import { bareParameterCount } from '../src/data/statements';

export interface CapturedRead {
  sql: string;
  values: unknown[];
}

const SELECT_ROUTE = `/ipc/${encodeURIComponent('plugin:sql|select')}`;
const JOINED_END = /\n;\nSELECT 1 AS "__quillmer_end"\n;\n/;

export interface StatementCapture {
  fetch: CommandFetch;
  /** Records the reads of `work`, and only those. */
  record<T>(work: () => Promise<T>): Promise<{ result: T; reads: CapturedRead[] }>;
}

export function captureStatements(inner: CommandFetch): StatementCapture {
  let recording: CapturedRead[] | null = null;
  const wrapped: CommandFetch = (url, init) => {
    if (recording && url.endsWith(SELECT_ROUTE) && typeof init.body === 'string') {
      const body = JSON.parse(init.body) as { query: string; values?: unknown[] };
      recording.push({ sql: body.query, values: body.values ?? [] });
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
