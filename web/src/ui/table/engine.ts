/**
 * The table engine: columns over plain row objects, and the pipeline that
 * turns the rows into what a table shows (column filters, the scored
 * search, sorting, paging). Pure functions; `DataTable` wires them to a
 * list's state.
 */
import type { ReactNode } from 'react';
import {
  MATCH_FLOOR,
  gradePreparedFields,
  matchableValue,
  matchesText,
  prepareField,
  prepareQuery,
  scoreMatch,
  type PreparedField,
  type PreparedQuery,
} from '../match/textMatch';
import type { ColumnFilter, SortingEntry, TableState, TableStateActions } from './tableState';

export interface ColumnMeta {
  /** The column's name in menus and cards, when its header is not plain text. */
  title?: string;
  className?: string;
  headerClassName?: string;
}

export interface HeaderContext<T> {
  column: DataTableColumn<T>;
  table: DataTableInstance<T>;
}

export interface CellContext<T> {
  row: DataTableRow<T>;
  column: DataTableColumn<T>;
  table: DataTableInstance<T>;
  getValue: () => unknown;
}

export interface DataTableColumnDef<T> {
  /** Required when there is no accessor key. */
  id?: string;
  accessorKey?: string;
  accessorFn?: (row: T) => unknown;
  header?: ReactNode | ((context: HeaderContext<T>) => ReactNode);
  cell?: (context: CellContext<T>) => ReactNode;
  meta?: ColumnMeta;
  enableSorting?: boolean;
  enableHiding?: boolean;
  /** Negative, zero or positive as a sorts before, with or after b. */
  sortingFn?: (a: T, b: T) => number;
  /** Whether a row passes the column's filter; by default a list of values, or a fuzzy text. */
  filterFn?: (value: unknown, filterValue: unknown, row: T) => boolean;
}

export interface DataTableRow<T> {
  id: string;
  /** Position in the given data. */
  index: number;
  original: T;
}

export interface DataTableColumn<T> {
  id: string;
  columnDef: DataTableColumnDef<T>;
  /** Whether the column reads a value from the row. */
  hasValue: boolean;
  getValue(row: T): unknown;
  getCanSort(): boolean;
  getIsSorted(): false | 'asc' | 'desc';
  toggleSorting(desc?: boolean): void;
  clearSorting(): void;
  getCanHide(): boolean;
  getIsVisible(): boolean;
  toggleVisibility(visible?: boolean): void;
  getFilterValue(): unknown;
  setFilterValue(value: unknown): void;
  /** Each value among the rows that pass the other filters, with its count. */
  getFacetedUniqueValues(): Map<unknown, number>;
}

export interface DataTableInstance<T> {
  getState(): TableState;
  getAllColumns(): DataTableColumn<T>[];
  getVisibleColumns(): DataTableColumn<T>[];
  getColumn(id: string): DataTableColumn<T> | undefined;
  /** Rows after filters, search and sorting. */
  getFilteredRows(): DataTableRow<T>[];
  getPageRows(): DataTableRow<T>[];
  getSelectedRows(): DataTableRow<T>[];
  getPageCount(): number;
  actions: TableStateActions;
}

/** Columns that belong to the table itself, not to the rows. */
export const SELECT_COLUMN_ID = 'select';
export const ACTIONS_COLUMN_ID = 'actions';

export function columnIdOf<T>(def: DataTableColumnDef<T>, position: number): string {
  return def.id ?? def.accessorKey ?? `column_${position}`;
}

export function readColumnValue<T>(def: DataTableColumnDef<T>, row: T): unknown {
  if (def.accessorFn) return def.accessorFn(row);
  if (def.accessorKey !== undefined && typeof row === 'object' && row !== null) {
    return (row as Record<string, unknown>)[def.accessorKey];
  }
  return undefined;
}

/** The column's name for menus: its title, else its id with "_" and "-" as blanks and each word capitalised. */
export function columnTitle<T>(column: Pick<DataTableColumn<T>, 'id' | 'columnDef'>): string {
  const title = column.columnDef.meta?.title;
  if (title) return title;
  if (typeof column.columnDef.header === 'string' && column.columnDef.header) return column.columnDef.header;
  return column.id
    .replace(/[_-]+/g, ' ')
    .trim()
    .replace(/(^|\s)(\S)/g, (_m, space: string, first: string) => space + first.toUpperCase());
}

// ---- column filters

/** The default column filter: a list of chosen values, else a fuzzy text, else equality. */
export function defaultColumnFilter(value: unknown, filterValue: unknown): boolean {
  if (Array.isArray(filterValue)) {
    if (filterValue.length === 0) return true;
    const own = Array.isArray(value) ? value : [value];
    return own.some((v) => filterValue.some((f) => f === v || (matchableValue(f) && matchableValue(v) && String(f) === String(v))));
  }
  if (typeof filterValue === 'string') return fuzzyColumnFilter(value, filterValue);
  return filterValue === undefined || filterValue === null || value === filterValue;
}

/** A row passes when the column's value matches the filter text. */
export function fuzzyColumnFilter(value: unknown, filterText: unknown): boolean {
  const text = typeof filterText === 'string' ? filterText : matchableValue(filterText) ? String(filterText) : '';
  const query = prepareQuery(text);
  return query.empty || matchesText(value, query);
}

function passesFilter<T>(column: DataTableColumn<T>, row: DataTableRow<T>, filterValue: unknown): boolean {
  const value = column.getValue(row.original);
  const fn = column.columnDef.filterFn;
  return fn ? fn(value, filterValue, row.original) : defaultColumnFilter(value, filterValue);
}

export function applyColumnFilters<T>(
  rows: readonly DataTableRow<T>[],
  filters: readonly ColumnFilter[],
  columnOf: (id: string) => DataTableColumn<T> | undefined,
): DataTableRow<T>[] {
  const active = filters
    .map((f) => ({ column: columnOf(f.id), value: f.value }))
    .filter((f): f is { column: DataTableColumn<T>; value: unknown } => f.column !== undefined);
  if (active.length === 0) return [...rows];
  return rows.filter((row) => active.every((f) => passesFilter(f.column, row, f.value)));
}

// ---- search

export type SearchMode = 'score' | 'includes';

/**
 * Prepared search fields of each row, kept per row object until the list of
 * fields changes: a new list of data re-prepares only the rows that are new.
 */
export class SearchFieldCache<T> {
  private cache = new WeakMap<object, PreparedField[]>();
  private key: string | undefined;

  /** The prepared fields of every row, by position in `rows`. */
  fieldsOfRows(
    rows: readonly DataTableRow<T>[],
    searchFields: readonly string[],
    columnOf: (id: string) => DataTableColumn<T> | undefined,
  ): PreparedField[][] {
    const key = searchFields.join('\u0000');
    if (key !== this.key) {
      this.key = key;
      this.cache = new WeakMap();
    }
    const columns = searchFields.map((field) => ({ field, column: columnOf(field) }));
    const n = searchFields.length;
    return rows.map(({ original: row }) => {
      const holder = typeof row === 'object' && row !== null ? row : undefined;
      const cached = holder ? this.cache.get(holder) : undefined;
      if (cached) return cached;
      const fields: PreparedField[] = [];
      columns.forEach(({ field, column }, i) => {
        const value = column ? column.getValue(row) : holder ? (holder as Record<string, unknown>)[field] : undefined;
        if (matchableValue(value)) fields.push(prepareField(value, 1 - (i / n) * 0.12));
      });
      if (holder) this.cache.set(holder, fields);
      return fields;
    });
  }
}

export interface SearchResult<T> {
  rows: DataTableRow<T>[];
  /** The score of each row in `rows`, by position; empty for an empty query. */
  scores: number[];
}

/** The characters of a row's fields together, as `charMask` bits. */
function fieldsMask(fields: readonly PreparedField[]): number {
  let mask = 0;
  for (const field of fields) mask |= field.mask;
  return mask;
}

/**
 * Each row's `fieldsMask`, by its index: `searchRows` given them visits the
 * fields of only the rows holding every character typed.
 */
export function rowMasksOf(fieldsByRow: readonly (readonly PreparedField[])[]): Int32Array {
  const masks = new Int32Array(fieldsByRow.length);
  for (let r = 0; r < fieldsByRow.length; r += 1) masks[r] = fieldsMask(fieldsByRow[r] ?? []);
  return masks;
}

/**
 * Rows that match the query, with their scores; an empty query passes every
 * row. `fieldsOf` answers a row's prepared fields; each is graded once.
 * `masks` (`rowMasksOf` the same fields, by row index) spares reading the
 * fields of a row lacking a typed character.
 */
export function searchRows<T>(
  rows: readonly DataTableRow<T>[],
  query: PreparedQuery,
  mode: SearchMode,
  fieldsOf: (row: DataTableRow<T>) => readonly PreparedField[],
  masks?: Int32Array,
): SearchResult<T> {
  const scores: number[] = [];
  if (query.empty) return { rows: [...rows], scores };
  const out: DataTableRow<T>[] = [];
  const want = query.mask;
  for (const row of rows) {
    // Every grade needs each of the query's characters in the field graded: a row whose
    // fields together lack one matches in neither mode, words split across fields included.
    const held = masks?.[row.index];
    if (held !== undefined && (held & want) !== want) continue;
    const fields = fieldsOf(row);
    if (held === undefined && (fieldsMask(fields) & want) !== want) continue;
    // "includes": a row passes on one field alone, so one without such a field is not graded further.
    if (mode === 'includes' && !fields.some((field) => scoreMatch(field, query) >= MATCH_FLOOR)) continue;
    const { score, oneField } = gradePreparedFields(fields, query);
    const passes = mode === 'includes' ? oneField : score >= MATCH_FLOOR;
    if (!passes) continue;
    scores.push(score);
    out.push(row);
  }
  return { rows: out, scores };
}

// ---- sorting

function compareValues(a: unknown, b: unknown): number {
  const aMissing = a === null || a === undefined || a === '';
  const bMissing = b === null || b === undefined || b === '';
  if (aMissing || bMissing) return aMissing === bMissing ? 0 : aMissing ? 1 : -1;
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  if (typeof a === 'bigint' && typeof b === 'bigint') return a < b ? -1 : a > b ? 1 : 0;
  if (typeof a === 'boolean' && typeof b === 'boolean') return Number(a) - Number(b);
  if (a instanceof Date && b instanceof Date) return a.getTime() - b.getTime();
  const sa = matchableValue(a) ? String(a) : '';
  const sb = matchableValue(b) ? String(b) : '';
  return sa.localeCompare(sb, undefined, { numeric: true, sensitivity: 'base' });
}

/**
 * Sorted by match score first (while a query is active), then by the user's
 * sorting; rows that tie keep their order. Missing values go last either way.
 * `scores` are by position in `rows`, as `searchRows` answers them.
 * With a `limit`, only the first `limit` rows of that order are answered
 * (what a page shows), without ordering the rest.
 */
export function sortRows<T>(
  rows: readonly DataTableRow<T>[],
  sorting: readonly SortingEntry[],
  columnOf: (id: string) => DataTableColumn<T> | undefined,
  scores?: readonly number[],
  limit?: number,
): DataTableRow<T>[] {
  const keys = sorting
    .map((s) => ({ column: columnOf(s.id), desc: s.desc }))
    .filter((k): k is { column: DataTableColumn<T>; desc: boolean } => k.column !== undefined);
  const byScore = scores !== undefined && scores.length > 0;
  if (!byScore && keys.length === 0) return limit === undefined ? [...rows] : rows.slice(0, limit);
  // Each row with its position and score, read once rather than in every comparison.
  const entries: Ranked<T>[] = rows.map((row, pos) => ({ row, pos, score: byScore ? (scores[pos] ?? 0) : 0 }));
  const compare = (ea: Ranked<T>, eb: Ranked<T>): number => {
    if (byScore) {
      const d = eb.score - ea.score;
      if (d !== 0) return d;
    }
    for (const { column, desc } of keys) {
      const custom = column.columnDef.sortingFn;
      let d: number;
      if (custom) {
        d = custom(ea.row.original, eb.row.original);
        if (desc) d = -d;
      } else {
        const va = column.getValue(ea.row.original);
        const vb = column.getValue(eb.row.original);
        d = compareValues(va, vb);
        const missing = va === null || va === undefined || va === '' || vb === null || vb === undefined || vb === '';
        if (desc && !missing) d = -d;
      }
      if (d !== 0) return d;
    }
    // Ties keep their order.
    return ea.pos - eb.pos;
  };
  const ordered = limit !== undefined && limit < entries.length ? firstInOrder(entries, limit, compare) : entries.sort(compare);
  return ordered.map((e) => e.row);
}

interface Ranked<T> {
  row: DataTableRow<T>;
  pos: number;
  score: number;
}

/** The first `k` items in the order `compare` gives (a total order), kept sorted as they come. */
function firstInOrder<E>(items: readonly E[], k: number, compare: (a: E, b: E) => number): E[] {
  const best: E[] = [];
  if (k <= 0) return best;
  for (const item of items) {
    const worst = best.length === k ? best[k - 1] : undefined;
    if (worst !== undefined && compare(item, worst) >= 0) continue;
    let lo = 0;
    let hi = best.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      const there = best[mid];
      if (there !== undefined && compare(there, item) <= 0) lo = mid + 1;
      else hi = mid;
    }
    best.splice(lo, 0, item);
    if (best.length > k) best.pop();
  }
  return best;
}

// ---- paging

export function pageCountOf(rowCount: number, pageSize: number): number {
  return Math.max(1, Math.ceil(rowCount / Math.max(1, pageSize)));
}

/** The page shown: the stored one, or the last when the rows no longer reach it. */
export function visiblePageIndex(pageIndex: number, rowCount: number, pageSize: number): number {
  return Math.min(Math.max(0, pageIndex), pageCountOf(rowCount, pageSize) - 1);
}
