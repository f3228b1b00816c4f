/**
 * The state of one list's table (page, sorting, selection, visible columns,
 * search, filters, view and scroll mode), kept per list in key-value
 * storage under "table-state-" and the list's name, so it survives reloads.
 */
import { create, type StoreApi, type UseBoundStore } from 'zustand';
import { persist, type PersistStorage, type StorageValue } from 'zustand/middleware';
import { readKey, removeKey, writeKey } from '../../workspace/storage';

export interface SortingEntry {
  id: string;
  desc: boolean;
}

export interface ColumnFilter {
  id: string;
  value: unknown;
}

export type ViewMode = 'table' | 'grid';

export interface TableState {
  pageIndex: number;
  pageSize: number;
  sorting: SortingEntry[];
  rowSelection: Record<string, boolean>;
  columnVisibility: Record<string, boolean>;
  globalFilter: string;
  columnFilters: ColumnFilter[];
  viewMode: ViewMode;
  virtualScroll?: boolean;
}

export type Updater<V> = V | ((previous: V) => V);

export interface TableStateActions {
  setPageIndex(value: Updater<number>): void;
  setPageSize(value: Updater<number>): void;
  /** Page and size together. */
  setPagination(value: Updater<{ pageIndex: number; pageSize: number }>): void;
  setSorting(value: Updater<SortingEntry[]>): void;
  setRowSelection(value: Updater<Record<string, boolean>>): void;
  setColumnVisibility(value: Updater<Record<string, boolean>>): void;
  setGlobalFilter(value: Updater<string>): void;
  setColumnFilters(value: Updater<ColumnFilter[]>): void;
  setViewMode(value: Updater<ViewMode>): void;
  setVirtualScroll(value: Updater<boolean | undefined>): void;
  /** Merges the given fields. */
  setTableState(partial: Partial<TableState>): void;
  /** Back to the defaults and the list's overrides, keeping visible columns, view and mode. */
  resetTableState(): void;
}

export type TableStore = TableState & TableStateActions;
export type TableStateStore = UseBoundStore<StoreApi<TableStore>>;

export const TABLE_STATE_KEY_PREFIX = 'table-state-';

export const TABLE_PAGE_SIZES = [10, 20, 30, 40, 50] as const;
export const GRID_PAGE_SIZES = [12, 18, 24, 36] as const;

export function defaultTableState(): TableState {
  return {
    pageIndex: 0,
    pageSize: 10,
    sorting: [],
    rowSelection: {},
    columnVisibility: {},
    globalFilter: '',
    columnFilters: [],
    viewMode: 'table',
  };
}

/** The nearest size of the other view's list; on a tie the smaller one. */
export function nearestPageSize(size: number, sizes: readonly number[]): number {
  let best = sizes[0] ?? size;
  for (const candidate of sizes) {
    const d = Math.abs(candidate - size);
    const bestD = Math.abs(best - size);
    if (d < bestD || (d === bestD && candidate < best)) best = candidate;
  }
  return best;
}

export function pageSizesFor(view: ViewMode): readonly number[] {
  return view === 'grid' ? GRID_PAGE_SIZES : TABLE_PAGE_SIZES;
}

const byDesc = (id: string): Partial<TableState> => ({ sorting: [{ id, desc: true }] });

/** The lists of the front end and what each changes of the defaults. */
export const TABLE_LISTS = {
  products: { columnVisibility: { category_name: false, base_unit: false } },
  inventory: {},
  reports: byDesc('timestamp'),
  users: {},
  sales: byDesc('created_at'),
  'sales-returns': byDesc('created_at'),
  customers: {},
  regions: {},
  purchases: byDesc('created_at'),
  'serial-units': byDesc('created_at'),
  accounts: {},
  'purchase-returns': byDesc('created_at'),
  expenses: byDesc('paid_at'),
  'expense-categories': {},
  suppliers: {},
  recipes: {},
  productions: byDesc('created_at'),
  exchanges: byDesc('created_at'),
  brands: {},
  categories: {},
  promotions: byDesc('priority'),
  'recycle-bin': byDesc('deleted_at'),
} satisfies Record<string, Partial<TableState>>;

export type TableListName = keyof typeof TABLE_LISTS;

// ---- reading a stored state: anything of the wrong shape is dropped, field by field

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function booleanMap(value: unknown): Record<string, boolean> | undefined {
  if (!isRecord(value)) return undefined;
  const out: Record<string, boolean> = {};
  for (const [k, v] of Object.entries(value)) if (typeof v === 'boolean') out[k] = v;
  return out;
}

/** The well-formed fields of a stored state. */
export function readStoredTableState(value: unknown): Partial<TableState> {
  if (!isRecord(value)) return {};
  const out: Partial<TableState> = {};
  const { pageIndex, pageSize, sorting, rowSelection, columnVisibility, globalFilter, columnFilters, viewMode, virtualScroll } = value;
  if (typeof pageIndex === 'number' && Number.isInteger(pageIndex) && pageIndex >= 0) out.pageIndex = pageIndex;
  if (typeof pageSize === 'number' && Number.isInteger(pageSize) && pageSize > 0) out.pageSize = pageSize;
  if (Array.isArray(sorting)) {
    out.sorting = sorting.filter(
      (s): s is SortingEntry => isRecord(s) && typeof s.id === 'string' && typeof s.desc === 'boolean',
    );
  }
  const selection = booleanMap(rowSelection);
  if (selection) out.rowSelection = selection;
  const visibility = booleanMap(columnVisibility);
  if (visibility) out.columnVisibility = visibility;
  if (typeof globalFilter === 'string') out.globalFilter = globalFilter;
  if (Array.isArray(columnFilters)) {
    out.columnFilters = columnFilters.filter((f): f is ColumnFilter => isRecord(f) && typeof f.id === 'string');
  }
  if (viewMode === 'table' || viewMode === 'grid') out.viewMode = viewMode;
  if (typeof virtualScroll === 'boolean') out.virtualScroll = virtualScroll;
  return out;
}

// Storage that never throws: a full quota or a corrupt entry leaves the defaults in place.
const safeStorage: PersistStorage<TableState> = {
  getItem(name) {
    const text = readKey(name);
    if (text === null) return null;
    try {
      const parsed: unknown = JSON.parse(text);
      return isRecord(parsed) ? (parsed as unknown as StorageValue<TableState>) : null;
    } catch {
      return null;
    }
  },
  setItem(name, value) {
    writeKey(name, JSON.stringify(value));
  },
  removeItem(name) {
    removeKey(name);
  },
};

function apply<V>(value: Updater<V>, previous: V): V {
  return typeof value === 'function' ? (value as (p: V) => V)(previous) : value;
}

function pickState(s: TableStore): TableState {
  const out: TableState = {
    pageIndex: s.pageIndex,
    pageSize: s.pageSize,
    sorting: s.sorting,
    rowSelection: s.rowSelection,
    columnVisibility: s.columnVisibility,
    globalFilter: s.globalFilter,
    columnFilters: s.columnFilters,
    viewMode: s.viewMode,
  };
  if (s.virtualScroll !== undefined) out.virtualScroll = s.virtualScroll;
  return out;
}

/**
 * The store of one list: the defaults with the overrides laid over them,
 * persisted under "table-state-" + the list's name; without a name it is
 * kept in memory only.
 */
export function createTableStateStore(listName: string | null, overrides: Partial<TableState> = {}): TableStateStore {
  const initial = (): TableState => ({
    ...defaultTableState(),
    ...overrides,
    columnVisibility: { ...(overrides.columnVisibility ?? {}) },
  });

  const body = (set: (partial: Partial<TableStore> | ((s: TableStore) => Partial<TableStore>)) => void): TableStore => ({
    ...initial(),
    setPageIndex: (v) => {
      set((s) => ({ pageIndex: apply(v, s.pageIndex) }));
    },
    setPageSize: (v) => {
      set((s) => ({ pageSize: apply(v, s.pageSize) }));
    },
    setPagination: (v) => {
      set((s) => apply(v, { pageIndex: s.pageIndex, pageSize: s.pageSize }));
    },
    setSorting: (v) => {
      set((s) => ({ sorting: apply(v, s.sorting) }));
    },
    setRowSelection: (v) => {
      set((s) => ({ rowSelection: apply(v, s.rowSelection) }));
    },
    setColumnVisibility: (v) => {
      set((s) => ({ columnVisibility: apply(v, s.columnVisibility) }));
    },
    setGlobalFilter: (v) => {
      set((s) => ({ globalFilter: apply(v, s.globalFilter) }));
    },
    setColumnFilters: (v) => {
      set((s) => ({ columnFilters: apply(v, s.columnFilters) }));
    },
    setViewMode: (v) => {
      set((s) => ({ viewMode: apply(v, s.viewMode) }));
    },
    setVirtualScroll: (v) => {
      set((s) => ({ virtualScroll: apply(v, s.virtualScroll) }));
    },
    setTableState: (partial) => {
      set(partial);
    },
    resetTableState: () => {
      set((s) => {
        const next: Partial<TableStore> = { ...initial(), columnVisibility: s.columnVisibility, viewMode: s.viewMode };
        next.virtualScroll = s.virtualScroll;
        return next;
      });
    },
  });

  if (listName === null) return create<TableStore>()((set) => body(set));

  return create<TableStore>()(
    persist((set) => body(set), {
      name: TABLE_STATE_KEY_PREFIX + listName,
      version: 0,
      storage: safeStorage,
      partialize: pickState,
      merge: (persisted, current) => {
        const stored = readStoredTableState(persisted);
        return {
          ...current,
          ...stored,
          // A column the list hides by default stays hidden, whatever was stored.
          columnVisibility: { ...(stored.columnVisibility ?? {}), ...(overrides.columnVisibility ?? {}) },
        };
      },
    }),
  );
}

const listStores = new Map<string, TableStateStore>();

/** The one store of a named list, with that list's overrides. */
export function listTableStore(name: TableListName | (string & {})): TableStateStore {
  let store = listStores.get(name);
  if (!store) {
    const overrides: Partial<TableState> = Object.hasOwn(TABLE_LISTS, name) ? TABLE_LISTS[name as TableListName] : {};
    store = createTableStateStore(name, overrides);
    listStores.set(name, store);
  }
  return store;
}
