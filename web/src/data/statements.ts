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

/** The columns a store can know a written row by: its own id, its item's, its product's. */
const ROW_KEY_COLUMNS: ReadonlySet<string> = new Set(['id', 'variant_id', 'product_id']);

/**
 * The rows one write reached, by key column: every row it wrote holds one
 * of the column's values. A column it could not pin is missing; none pinned
 * is null (any row may have changed).
 */
export type WrittenRows = Map<string, Set<string>>;

/** Where each top-level piece of a text starts and ends, cut at a word or a character outside quotes and brackets. */
function splitTop(text: string, word: RegExp): string[] {
  const parts: string[] = [];
  let depth = 0;
  let from = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "'" || c === '"' || c === '`') {
      const end = text.indexOf(c, i + 1);
      if (end < 0) return [text];
      i = end;
    } else if (c === '(') depth++;
    else if (c === ')') depth--;
    else if (depth === 0 && /\s/.test(c ?? '')) {
      word.lastIndex = i;
      const m = word.exec(text);
      if (m) {
        parts.push(text.slice(from, i));
        from = i + m[0].length;
        i = from - 1;
      }
    }
  }
  parts.push(text.slice(from));
  return parts;
}

/** The count of "?" marks outside quotes. */
function marksIn(text: string): number {
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "'" || c === '"' || c === '`') {
      const end = text.indexOf(c, i + 1);
      i = end < 0 ? text.length : end;
    } else if (c === '?') n++;
  }
  return n;
}

/** The text without brackets around all of it; the same text when it has none. */
function unwrapped(text: string): string {
  let t = text.trim();
  for (;;) {
    if (!t.startsWith('(') || !t.endsWith(')')) return t;
    let depth = 0;
    for (let i = 0; i < t.length; i++) {
      if (t[i] === '(') depth++;
      else if (t[i] === ')') depth--;
      if (depth === 0 && i < t.length - 1) return t;
    }
    t = t.slice(1, -1).trim();
  }
}

const OR_WORD = /\s+or\s+/iy;
const AND_WORD = /\s+and\s+/iy;
const PIN_EQUALS = /^(?:["`]?\w+["`]?\.)?["`]?(\w+)["`]?\s*=\s*\?$/;
const PIN_IN = /^(?:["`]?\w+["`]?\.)?["`]?(\w+)["`]?\s+in\s*\(\s*\?(?:\s*,\s*\?)*\s*\)$/i;

/** The key values a condition pins every row it matches to; `at` is the index of its first mark in the parameters. */
function conditionPins(text: string, params: readonly unknown[], at: number): Map<string, string[]> {
  const parts = splitTop(text, OR_WORD);
  if (parts.length > 1) {
    // A row matches one of the parts: a column is pinned when every part pins it.
    let out: Map<string, string[]> | undefined;
    let next = at;
    for (const part of parts) {
      const pins = conditionPins(part, params, next);
      next += marksIn(part);
      if (!out) out = pins;
      else for (const [column, values] of out) {
        const more = pins.get(column);
        if (more) values.push(...more);
        else out.delete(column);
      }
    }
    return out ?? new Map<string, string[]>();
  }
  const inner = unwrapped(text);
  if (inner !== text.trim()) return conditionPins(inner, params, at);
  const atoms = splitTop(inner, AND_WORD);
  if (atoms.length > 1) {
    // Every atom holds: any atom's pin holds for the whole.
    const out = new Map<string, string[]>();
    let next = at;
    for (const atom of atoms) {
      for (const [column, values] of conditionPins(atom, params, next)) if (!out.has(column)) out.set(column, values);
      next += marksIn(atom);
    }
    return out;
  }
  const equals = PIN_EQUALS.exec(inner);
  const column = equals?.[1] ?? PIN_IN.exec(inner)?.[1];
  const pins = new Map<string, string[]>();
  const values = params.slice(at, at + marksIn(inner));
  const ids = values.filter((v): v is string => typeof v === 'string');
  if (column && ids.length === values.length) pins.set(column.toLowerCase(), ids);
  return pins;
}

function keysOnly(pins: Map<string, string[]>): WrittenRows | null {
  const out: WrittenRows = new Map();
  for (const [column, values] of pins) if (ROW_KEY_COLUMNS.has(column)) out.set(column, new Set(values));
  return out.size ? out : null;
}

/** The index of a top-level word in the text (outside quotes and brackets), or -1. */
function topWordAt(text: string, word: RegExp): number {
  const parts = splitTop(` ${text}`, word);
  return parts.length > 1 ? (parts[0] ?? '').length - 1 : -1;
}

/**
 * Where an INSERT's key columns take their values: for each kept column the
 * positions of the bound values it takes, row by row, or null when one of
 * its values is not a bare "?". Read once per text: an import sends one text
 * thousands of times.
 */
type InsertShape = ReadonlyMap<string, readonly number[] | null>;

const insertShape: (sql: string) => InsertShape | null = remembered(readInsertShape);

function readInsertShape(sql: string): InsertShape | null {
  if (/^\s*replace\b|\bor\s+replace\b/i.test(sql)) return null;
  const columns = insertColumns(sql);
  if (!columns) return null;
  const head = /^\s*(?:INSERT|REPLACE)\s+(?:OR\s+\w+\s+)?INTO\s+["'`]?\w+["'`]?\s*\([^)]*\)\s*values\s*/i.exec(sql);
  if (!head) return null;
  let keep = columns.filter((c) => ROW_KEY_COLUMNS.has(c));
  const conflict = /\bon\s+conflict\b\s*(?:\(([^)]*)\))?\s*do\s+(nothing|update)/i.exec(sql);
  if (conflict && conflict[2]?.toLowerCase() === 'update') {
    // The row updated instead holds the inserted values of the conflict's columns only.
    const target = new Set((conflict[1] ?? '').split(',').map((c) => c.trim().replace(/["'`]/g, '').toLowerCase()));
    keep = keep.filter((c) => target.has(c));
  }
  if (!keep.length) return null;
  const positions = new Map<string, number[] | null>(keep.map((c) => [c, []]));
  let at = 0;
  let i = head[0].length;
  for (;;) {
    if (sql[i] !== '(') return null;
    // One tuple: its values cut at top-level commas.
    let depth = 0;
    let start = i + 1;
    let column = 0;
    const take = (text: string) => {
      const name = columns[column];
      const list = name === undefined ? undefined : positions.get(name);
      if (list) {
        if (text.trim() === '?') list.push(at);
        else positions.set(name ?? '', null);
      }
      at += marksIn(text);
      column++;
    };
    for (; i < sql.length; i++) {
      const c = sql[i];
      if (c === "'" || c === '"' || c === '`') {
        const end = sql.indexOf(c, i + 1);
        if (end < 0) return null;
        i = end;
      } else if (c === '(') depth++;
      else if (c === ')') {
        depth--;
        if (depth === 0) {
          take(sql.slice(start, i));
          break;
        }
      } else if (c === ',' && depth === 1) {
        take(sql.slice(start, i));
        start = i + 1;
      }
    }
    const more = /^\s*,\s*/.exec(sql.slice(i + 1));
    if (!more) break;
    i += 1 + more[0].length;
  }
  return positions;
}

function insertedRows(sql: string, params: readonly unknown[]): WrittenRows | null {
  const shape = insertShape(sql);
  if (!shape) return null;
  const values = new Map<string, string[]>();
  for (const [column, at] of shape) {
    if (!at?.length) continue;
    const list: string[] = [];
    for (const position of at) {
      const value = params[position];
      if (typeof value !== 'string') break;
      list.push(value);
    }
    if (list.length === at.length) values.set(column, list);
  }
  return keysOnly(values);
}

/**
 * The rows a write reached, by the key columns it pins: an INSERT's values,
 * or the conditions of an UPDATE's or DELETE's WHERE (only `col = ?` and
 * `col IN (?, …)`, joined by AND and OR, pin; anything else the condition
 * holds is left unpinned). Null when nothing can be said. Never throws.
 */
export function writtenRows(sql: string, params: readonly unknown[]): WrittenRows | null {
  try {
    const target = parseWriteTarget(sql);
    if (!target) return null;
    if (target.op === 'INSERT') return insertedRows(sql, params);
    const where = topWordAt(sql, /\s+where\s+/iy);
    if (where < 0) return null;
    const condition = sql.slice(where).replace(/^\s+where\s+/i, '');
    if (/\b(?:case|returning)\b/i.test(condition)) return null;
    return keysOnly(conditionPins(condition, params, marksIn(sql.slice(0, where))));
  } catch {
    return null;
  }
}
