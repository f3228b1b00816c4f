/**
 * The table's rows on their way to the screen: column filters, the search
 * (on the deferred text, its fields prepared while the page stands idle or
 * else on the first search, then its one-character answers made ahead), the
 * sorting and the page; each step kept until what it reads changes.
 */
import { useDeferredValue, useEffect, useMemo, useState } from 'react';
import { whenIdleInSteps } from '../../lib/timers';
import { freshQuery, oneCharacter, prepareQuery, queryNarrows, type PreparedField, type PreparedQuery } from '../match/textMatch';
import {
  applyColumnFilters,
  pageCountOf,
  rowMasksOf,
  searchRows,
  sortRows,
  visiblePageIndex,
  type DataTableColumn,
  type DataTableColumnDef,
  type DataTableRow,
  type SearchFieldCache,
  type SearchMode,
  type SearchResult,
} from './engine';
import type { TablePipeline } from './tableColumns';
import type { TableStore } from './tableState';

/** Rows whose search fields one idle step makes before it checks the time left (a few milliseconds' worth). */
const PREPARE_SLICE = 200;

/** Rows one idle step of `FirstKeyAnswers` looks at before it checks the time left. */
const ANSWER_SLICE = 2000;

/**
 * The answers of every one-character query over one list, made while the
 * page stands idle: a first key into an empty box has the most hits of any
 * and no earlier answer to narrow from, and grading them in the key's own
 * commit cost it a frame. Each answer is `searchRows`' over the same rows,
 * fields, masks and mode, made a slice of rows at a time (a row's grade
 * stands on its own fields, so the slices' answers end to end are the
 * whole's).
 */
export class FirstKeyAnswers<T> {
  private readonly answers = new Map<string, SearchResult<T>>();
  private readonly characters = new Set<string>();
  private queries: PreparedQuery[] | undefined;
  private next = 0;
  private made: SearchResult<T> = { rows: [], scores: [] };

  private readonly rows: readonly DataTableRow<T>[];
  private readonly mode: SearchMode;
  private readonly fieldsOf: (row: DataTableRow<T>) => readonly PreparedField[];
  private readonly masks: (() => Int32Array) | undefined;

  constructor(
    rows: readonly DataTableRow<T>[],
    mode: SearchMode,
    fieldsOf: (row: DataTableRow<T>) => readonly PreparedField[],
    masks?: () => Int32Array,
  ) {
    this.rows = rows;
    this.mode = mode;
    this.fieldsOf = fieldsOf;
    this.masks = masks;
  }

  /** The answer made ahead for `query`, if it is one character and its answer is made. */
  answer(query: PreparedQuery): SearchResult<T> | undefined {
    return oneCharacter(query) ? this.answers.get(query.text) : undefined;
  }

  /** Goes on making the answers while `left()` leaves more than a millisecond; true once every one is made. */
  make(left: () => number): boolean {
    // First the characters the fields hold, then each one's answer.
    while (!this.queries && left() > 1) {
      for (const row of this.rows.slice(this.next, this.next + ANSWER_SLICE))
        for (const field of this.fieldsOf(row)) for (const ch of field.c) this.characters.add(ch);
      this.next += ANSWER_SLICE;
      if (this.next < this.rows.length) continue;
      this.queries = [...this.characters].map((ch) => freshQuery(ch)).filter(oneCharacter);
      this.next = 0;
    }
    const masks = this.masks?.();
    while (this.queries && this.queries.length > 0 && left() > 1) {
      const query = this.queries[0];
      if (!query) break;
      const part = searchRows(this.rows.slice(this.next, this.next + ANSWER_SLICE), query, this.mode, this.fieldsOf, masks);
      for (const row of part.rows) this.made.rows.push(row);
      for (const score of part.scores) this.made.scores.push(score);
      this.next += ANSWER_SLICE;
      if (this.next < this.rows.length) continue;
      this.answers.set(query.text, this.made);
      this.made = { rows: [], scores: [] };
      this.next = 0;
      this.queries.shift();
    }
    return this.queries?.length === 0;
  }
}

/**
 * `searchRows` over one list and its fields, keeping its last answer: a
 * query that `queryNarrows` from the last one (in "includes" mode) is looked
 * for among the rows that answer kept, and a one-character query among the
 * answers made ahead (`firstKeys`, for the same list, fields and mode), which
 * gives the same rows in the same order with the same scores as a search of
 * every row.
 */
export class NarrowingSearch<T> {
  private query: PreparedQuery | undefined;
  private result: SearchResult<T> | undefined;

  search(
    rows: readonly DataTableRow<T>[],
    query: PreparedQuery,
    mode: SearchMode,
    fieldsOf: (row: DataTableRow<T>) => readonly PreparedField[],
    masks?: Int32Array,
    firstKeys?: FirstKeyAnswers<T>,
  ): SearchResult<T> {
    const narrows = mode === 'includes' && this.query && this.result && queryNarrows(this.query, query);
    const result =
      narrows && this.result
        ? searchRows(this.result.rows, query, mode, fieldsOf, masks)
        : (firstKeys?.answer(query) ?? searchRows(rows, query, mode, fieldsOf, masks));
    this.query = query;
    this.result = result;
    return result;
  }
}

export interface PipelineDeps<T> {
  rows: DataTableRow<T>[];
  state: TableStore;
  showSearch: boolean;
  fields: readonly string[];
  searchMode: SearchMode;
  searchCache: SearchFieldCache<T>;
  columnsById: Map<string, DataTableColumn<T>>;
  /** The column definitions the columns' reads come from. */
  allColumnDefs: readonly DataTableColumnDef<T>[];
  virtual: boolean;
}

export function useTableRows<T>({ rows, state, showSearch, fields, searchMode, searchCache, columnsById, allColumnDefs, virtual }: PipelineDeps<T>) {
  const typed = showSearch ? state.globalFilter : '';
  const deferred = useDeferredValue(typed);
  const columnOf = (id: string) => columnsById.get(id);
  const fieldsKey = fields.join('\u0000');
  // Each step is kept until what it reads changes (the columns' reads come from `allColumnDefs`).
  /* eslint-disable react-hooks/exhaustive-deps */
  // Made on the first search after the data changes (from the rows the idle steps below have not reached), not when the list opens.
  const preparedFields = useMemo(() => {
    let fieldsByRow: ReturnType<typeof searchCache.fieldsOfRows> | undefined;
    return () => (fieldsByRow ??= searchCache.fieldsOfRows(rows, fields, columnOf));
  }, [rows, fieldsKey, allColumnDefs]);
  // Each row's characters in one number, made with the fields: a key visits the fields of the rows holding its characters only.
  const preparedMasks = useMemo(() => {
    let masks: Int32Array | undefined;
    return () => (masks ??= rowMasksOf(preparedFields()));
  }, [preparedFields]);
  // The search fields of a new list are made while the page stands idle, a slice of rows at a time (the cache keeps
  // them by row), so that the first key finds them made: 20,000 rows take longer than a frame.
  const fieldsOf = useMemo(() => ({}), [rows, fieldsKey, allColumnDefs]);
  const [madeFor, setMadeFor] = useState<object | null>(null);
  useEffect(() => {
    if (!showSearch) return;
    let next = 0;
    return whenIdleInSteps((left) => {
      while (next < rows.length && left() > 1) {
        searchCache.fieldsOfRows(rows.slice(next, next + PREPARE_SLICE), fields, columnOf);
        next += PREPARE_SLICE;
      }
      const done = next >= rows.length;
      if (done) setMadeFor(fieldsOf);
      return done;
    });
  }, [fieldsOf, showSearch]);
  // Once the list's fields are made, a key's rows are drawn in the key's own commit (a render behind, they painted a
  // frame or two late); until then they follow the deferred text, so the field keeps up while a first search makes them.
  const fieldsMade = madeFor === fieldsOf;
  const searchText = fieldsMade ? typed : deferred;
  const filtered = useMemo(() => applyColumnFilters(rows, state.columnFilters, columnOf), [rows, state.columnFilters, allColumnDefs]);
  // The last search over these rows with these fields: a key that only adds to the end of its one word looks among
  // the rows the last key kept, not among every row of the list.
  const lastSearch = useMemo(() => new NarrowingSearch<T>(), [filtered, searchMode, preparedFields]);
  // The one-character answers of these rows, made while the page stands idle once their fields are.
  const firstKeys = useMemo(
    () => new FirstKeyAnswers<T>(filtered, searchMode, (row) => preparedFields()[row.index] ?? [], preparedMasks),
    [filtered, searchMode, preparedFields, preparedMasks],
  );
  useEffect(() => {
    if (!showSearch || !fieldsMade) return;
    return whenIdleInSteps((left) => firstKeys.make(left));
  }, [firstKeys, showSearch, fieldsMade]);
  const searched = useMemo(
    () => {
      const query = prepareQuery(searchText);
      return lastSearch.search(filtered, query, searchMode, (row) => preparedFields()[row.index] ?? [], query.empty ? undefined : preparedMasks(), firstKeys);
    },
    [filtered, searchText, searchMode, preparedFields, preparedMasks, lastSearch, firstKeys],
  );
  const rowCount = searched.rows.length;
  const pageCount = pageCountOf(rowCount, state.pageSize);
  const pageIndex = visiblePageIndex(state.pageIndex, rowCount, state.pageSize);
  // A page orders only the rows up to its end; the scroll mode and `getFilteredRows` order them all.
  const ordered = useMemo(() => {
    let all: DataTableRow<T>[] | undefined;
    return () => (all ??= sortRows(searched.rows, state.sorting, columnOf, searched.scores));
  }, [searched, state.sorting, allColumnDefs]);
  const pageEnd = (pageIndex + 1) * state.pageSize;
  const page = useMemo(
    () =>
      virtual
        ? ordered()
        : sortRows(searched.rows, state.sorting, columnOf, searched.scores, pageEnd).slice(pageIndex * state.pageSize, pageEnd),
    [virtual, ordered, searched, state.sorting, allColumnDefs, pageIndex, state.pageSize],
  );
  /* eslint-enable react-hooks/exhaustive-deps */
  const pipeline: TablePipeline<T> = { all: ordered, page, pageCount };
  return { rowCount, pageCount, pageIndex, page, pipeline };
}
