/**
 * What the data layer reads off a statement's text: whether it writes, the
 * table it writes and its operation. Only the head of the text is looked at.
 */

export type WriteOp = 'INSERT' | 'UPDATE' | 'DELETE';

export interface WriteTarget {
  table: string;
  op: WriteOp;
}

/**
 * A fact read off a statement's text, kept for the texts seen last: a bulk
 * write sends one text thousands of times, and reading it again each time
 * cost the page more than sending it.
 */
function remembered<T>(read: (sql: string) => T, size = 256): (sql: string) => T {
  const seen = new Map<string, T>();
  return (sql) => {
    if (seen.has(sql)) return seen.get(sql) as T;
    const value = read(sql);
    if (seen.size >= size) seen.clear();
    seen.set(sql, value);
    return value;
  };
}

/** A write: these words, after blanks, in any letter case, as a whole word. */
export const WRITE_STATEMENT_PATTERN = /^\s*(?:INSERT|UPDATE|DELETE|CREATE|DROP|ALTER|REPLACE)\b/i;

/** Unicode's White_Space characters (JavaScript's \s differs: it lacks U+0085 and has U+FEFF). */
const WHITE = '\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000';
const LEADING_WHITE = new RegExp(`^[${WHITE}]+`);
const PIECE = new RegExp(`[^${WHITE}(,]+`);

/** ASCII letters only: a keyword found in the upper-cased text is at the same place in the text itself. */
const asciiUpper = (text: string): string => text.replace(/[a-z]+/g, (m) => m.toUpperCase());
/** The longest keyword a write starts with ("REPLACE"). */
const KEYWORD_HEAD = 7;
// Without the u flag a case-blind match folds no other letter into ASCII: the first place `asciiUpper` would show the word.
const INTO_ANY_CASE = /INTO/i;
const FROM_ANY_CASE = /FROM/i;
const asciiLower = (text: string): string => text.replace(/[A-Z]+/g, (m) => m.toLowerCase());

/** The first piece of a text cut at blanks, "(" and ","; quotes stripped from its ends. */
function firstWord(rest: string): string {
  const word = (PIECE.exec(rest)?.[0] ?? '').replace(/^["'`]+|["'`]+$/g, '');
  return asciiLower(word);
}

/**
 * {table, op} of an INSERT, REPLACE, UPDATE or DELETE; undefined for any
 * other text, or when no table can be read. Never throws. The same rules as
 * the native server's, held to the same cases (tests/fixtures/write_rules.json).
 */
export const parseWriteTarget: (sql: string) => WriteTarget | undefined = remembered(readWriteTarget);

function readWriteTarget(sql: string): WriteTarget | undefined {
  const text = sql.replace(LEADING_WHITE, '');
  // Only the keyword's length is upper-cased: an import's chunk sends thousands of long statements.
  const upper = asciiUpper(text.slice(0, KEYWORD_HEAD));
  let op: WriteOp;
  let rest: string;
  if (upper.startsWith('INSERT') || upper.startsWith('REPLACE')) {
    const into = text.search(INTO_ANY_CASE);
    if (into < 0) return undefined;
    op = 'INSERT';
    rest = text.slice(into + 4);
  } else if (upper.startsWith('UPDATE')) {
    op = 'UPDATE';
    rest = text.slice(6);
  } else if (upper.startsWith('DELETE')) {
    const from = text.search(FROM_ANY_CASE);
    if (from < 0) return undefined;
    op = 'DELETE';
    rest = text.slice(from + 4);
  } else {
    return undefined;
  }
  const table = firstWord(rest);
  return table ? { table, op } : undefined;
}

/** Device-local and bookkeeping tables: their writes tell no store and no client. */
const UNNOTIFIED_TABLES = new Set(['meta', 'devices', 'event_log', 'sync_snapshots', 'sqlite_sequence']);

/** The table whose stores a write outside a transaction refreshes, if any. */
export function extractWriteTable(sql: string): string | undefined {
  const table = parseWriteTarget(sql)?.table;
  return table && !UNNOTIFIED_TABLES.has(table) ? table : undefined;
}

/** The table a statement adds to a transaction's changed-table set. */
export function changedTable(sql: string): string | undefined {
  return parseWriteTarget(sql)?.table;
}

/** The names of an INSERT's column list, trimmed, unquoted and lower-cased; undefined without one. */
export const insertColumns: (sql: string) => readonly string[] | undefined = remembered(readInsertColumns);

function readInsertColumns(sql: string): readonly string[] | undefined {
  const m = /^\s*(?:INSERT|REPLACE)\s+(?:OR\s+\w+\s+)?INTO\s+["'`]?\w+["'`]?\s*\(([^)]*)\)/i.exec(sql);
  if (!m) return undefined;
  return (m[1] ?? '').split(',').map((name) => name.trim().replace(/["'`]/g, '').toLowerCase());
}

/**
 * How many values one statement's text binds, when every placeholder is a
 * bare "?" and the text holds no ";"; undefined otherwise. Quoted texts,
 * quoted names and comments are skipped.
 */
export const bareParameterCount: (sql: string) => number | undefined = remembered(countBareParameters);

function countBareParameters(sql: string): number | undefined {
  let count = 0;
  for (let i = 0; i < sql.length; i++) {
    const c = sql[i];
    if (c === "'" || c === '"' || c === '`' || c === '[') {
      const end = sql.indexOf(c === '[' ? ']' : c, i + 1);
      if (end < 0) return undefined;
      i = end;
    } else if (c === '-' && sql[i + 1] === '-') {
      const end = sql.indexOf('\n', i);
      if (end < 0) return count;
      i = end;
    } else if (c === '/' && sql[i + 1] === '*') {
      const end = sql.indexOf('*/', i + 2);
      if (end < 0) return undefined;
      i = end + 1;
    } else if (c === ';') {
      return undefined;
    } else if (c === '?') {
      if (/[0-9]/.test(sql[i + 1] ?? '')) return undefined;
      count += 1;
    } else if ((c === ':' || c === '@' || c === '$') && /[A-Za-z0-9_]/.test(sql[i + 1] ?? '')) {
      return undefined;
    }
  }
  return count;
}
