/**
 * Reads issued together go to the bridge together. Every call over the
 * bridge costs a round trip, and services often start several independent
 * reads at once (Promise.all): those that reach one handle within the same
 * turn of the event loop are sent as one text of several statements, and
 * each caller gets its own rows. When that text fails, each read runs again
 * alone, so every caller gets exactly the answer or the error it would
 * have had by itself.
 */
import type { Row } from './connection';
import { bareParameterCount } from './statements';

type Send = (sql: string, values: readonly unknown[]) => Promise<Row[]>;

interface Pending {
  sql: string;
  values: readonly unknown[];
  resolve: (rows: Row[]) => void;
  reject: (reason: unknown) => void;
}

/** The row that ends each statement's rows in a joined text. */
const END_COLUMN = '__quillmer_end';
const SEPARATOR = `\n;\nSELECT 1 AS "${END_COLUMN}"\n;\n`;

const isEnd = (row: Row) => END_COLUMN in row && Object.keys(row).length === 1;

/** Statements as one text whose rows `splitJoinedRows` tells apart again. */
export function joinStatements(texts: readonly string[]): string {
  return texts.join(SEPARATOR) + SEPARATOR;
}

/** The rows of a `joinStatements` text, one list per statement. */
export function splitJoinedRows(rows: readonly Row[], count: number): Row[][] {
  const lists: Row[][] = Array.from({ length: count }, () => []);
  let statement = 0;
  for (const row of rows) {
    if (isEnd(row)) statement += 1;
    else lists[statement]?.push(row);
  }
  return lists;
}

/** A plain SELECT of bare placeholders, one statement: safe to join. */
export function isJoinableRead(sql: string, values: readonly unknown[]): boolean {
  return /^\s*SELECT\b/i.test(sql) && bareParameterCount(sql) === values.length;
}

type Later = (fn: () => void) => void;

/**
 * After the pending microtasks, so that the reads one Promise.all starts
 * all arrive first; never the clamped delay nested timers get in a page.
 */
function makeNextTurn(): Later {
  const immediate = (globalThis as { setImmediate?: (fn: () => void) => unknown }).setImmediate;
  if (immediate) {
    return (fn) => {
      immediate(fn);
    };
  }
  if (typeof MessageChannel === 'function') {
    const channel = new MessageChannel();
    const waiting: (() => void)[] = [];
    channel.port1.onmessage = () => {
      waiting.shift()?.();
    };
    return (fn) => {
      waiting.push(fn);
      channel.port2.postMessage(null);
    };
  }
  return (fn) => {
    setTimeout(fn, 0);
  };
}

const nextTurn = makeNextTurn();

export class ReadGroup {
  private pending: Pending[] = [];
  private readonly send: Send;

  constructor(send: Send) {
    this.send = send;
  }

  select(sql: string, values: readonly unknown[]): Promise<Row[]> {
    if (!isJoinableRead(sql, values)) return this.send(sql, values);
    return new Promise<Row[]>((resolve, reject) => {
      this.pending.push({ sql, values, resolve, reject });
      if (this.pending.length === 1) nextTurn(() => void this.flush());
    });
  }

  private async flush(): Promise<void> {
    const group = this.pending;
    this.pending = [];
    const [first] = group;
    if (group.length === 1 && first) {
      await settle(first, this.send(first.sql, first.values));
      return;
    }
    let rows: Row[];
    try {
      rows = await this.send(
        joinStatements(group.map((q) => q.sql)),
        group.flatMap((q) => q.values),
      );
    } catch {
      await Promise.all(group.map((q) => settle(q, this.send(q.sql, q.values))));
      return;
    }
    const lists = splitJoinedRows(rows, group.length);
    group.forEach((q, i) => {
      q.resolve(lists[i] ?? []);
    });
  }
}

async function settle(q: Pending, answer: Promise<Row[]>): Promise<void> {
  try {
    q.resolve(await answer);
  } catch (err) {
    q.reject(err);
  }
}
