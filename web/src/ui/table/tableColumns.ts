/**
 * The table's instance, rebuilt on each render: its columns by id, each
 * reading the current state (sort, visibility, filter, facet counts), and the
 * rows the pipeline leaves.
 */
import { matchableValue } from '../match/textMatch';
import {
  ACTIONS_COLUMN_ID,
  applyColumnFilters,
  columnIdOf,
  readColumnValue,
  SELECT_COLUMN_ID,
  type DataTableColumn,
  type DataTableColumnDef,
  type DataTableInstance,
  type DataTableRow,
} from './engine';
import type { TableStore } from './tableState';

function facetKey(value: unknown): unknown {
  return matchableValue(value) ? String(value) : value;
}

/** What the pipeline leaves: all the rows in order (sorted when first asked), the page's and the page count. */
export interface TablePipeline<T> {
  all: () => DataTableRow<T>[];
  page: DataTableRow<T>[];
  pageCount: number;
}

export interface InstanceDeps<T> {
  state: TableStore;
  actions: TableStore;
  allColumnDefs: readonly DataTableColumnDef<T>[];
  rows: DataTableRow<T>[];
  selected: DataTableRow<T>[];
  /** Facet counts by column, kept while the rows and filters stay. */
  facetCounts: Map<string, Map<unknown, number>>;
  /** Read when the instance is asked for rows, once the pipeline has run. */
  pipeline: () => TablePipeline<T>;
}

export function tableInstance<T>({ state, actions, allColumnDefs, rows, selected, facetCounts, pipeline }: InstanceDeps<T>): { table: DataTableInstance<T>; columnsById: Map<string, DataTableColumn<T>> } {
  // The instance is rebuilt on each render: columns read the current state through it.
  const columnsById = new Map<string, DataTableColumn<T>>();
  const setColumnFilters: typeof actions.setColumnFilters = (value) => {
    actions.setColumnFilters(value);
    actions.setPageIndex(0);
  };

  const table: DataTableInstance<T> = {
    getState: () => state,
    getAllColumns: () => [...columnsById.values()],
    getVisibleColumns: () => [...columnsById.values()].filter((c) => c.getIsVisible()),
    getColumn: (id) => columnsById.get(id),
    getFilteredRows: () => pipeline().all(),
    getPageRows: () => pipeline().page,
    getSelectedRows: () => selected,
    getPageCount: () => pipeline().pageCount,
    actions: { ...actions, setColumnFilters },
  };

  allColumnDefs.forEach((def, position) => {
    const id = columnIdOf(def, position);
    const hasValue = def.accessorFn !== undefined || def.accessorKey !== undefined;
    const own = id === SELECT_COLUMN_ID || id === ACTIONS_COLUMN_ID;
    const column: DataTableColumn<T> = {
      id,
      columnDef: def,
      hasValue,
      getValue: (row) => readColumnValue(def, row),
      getCanSort: () => !own && (def.enableSorting ?? hasValue),
      getIsSorted: () => {
        const entry = state.sorting.find((s) => s.id === id);
        return entry ? (entry.desc ? 'desc' : 'asc') : false;
      },
      toggleSorting: (desc = false) => {
        actions.setSorting([{ id, desc }]);
      },
      clearSorting: () => {
        actions.setSorting((s) => s.filter((e) => e.id !== id));
      },
      getCanHide: () => !own && def.enableHiding !== false,
      getIsVisible: () => state.columnVisibility[id] !== false,
      toggleVisibility: (visible) => {
        actions.setColumnVisibility((v) => ({ ...v, [id]: visible ?? v[id] === false }));
      },
      getFilterValue: () => state.columnFilters.find((f) => f.id === id)?.value,
      setFilterValue: (value) => {
        setColumnFilters((filters) => {
          const rest = filters.filter((f) => f.id !== id);
          const empty = value === undefined || value === null || value === '' || (Array.isArray(value) && value.length === 0);
          return empty ? rest : [...rest, { id, value }];
        });
      },
      getFacetedUniqueValues: () => {
        const known = facetCounts.get(id);
        if (known) return known;
        const others = state.columnFilters.filter((f) => f.id !== id);
        const counts = new Map<unknown, number>();
        for (const row of applyColumnFilters(rows, others, (cid) => columnsById.get(cid))) {
          const value = column.getValue(row.original);
          for (const v of Array.isArray(value) ? (value as unknown[]) : [value]) {
            const key = facetKey(v);
            counts.set(key, (counts.get(key) ?? 0) + 1);
          }
        }
        facetCounts.set(id, counts);
        return counts;
      },
    };
    columnsById.set(id, column);
  });
  return { table, columnsById };
}
