import {
  ChevronFirstIcon,
  ChevronLastIcon,
  ChevronLeftIcon,
  ChevronRightIcon,
  Columns3Icon,
  InfinityIcon,
  LayoutGridIcon,
  ListIcon,
  RotateCcwIcon,
  SearchIcon,
  XIcon,
  BookOpenIcon,
} from 'lucide-react';
import { useDeferredValue, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { useI18n, type Translator } from '../../i18n';
import { mergeClassNames } from '../../lib/classNames';
import { useIsMobile } from '../../lib/useIsMobile';
import { Button, type ButtonVariant } from '../Button';
import { Badge } from '../display/Badge';
import { Skeleton } from '../display/Skeleton';
import {
  DropdownMenu,
  DropdownMenuCheckboxItem,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '../DropdownMenu';
import { Checkbox } from '../form/Checkbox';
import { SegmentedControl } from '../form/SegmentedControl';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../form/Select';
import { matchableValue, prepareQuery } from '../match/textMatch';
import {
  ACTIONS_COLUMN_ID,
  applyColumnFilters,
  columnIdOf,
  columnTitle,
  pageCountOf,
  readColumnValue,
  searchRows,
  SearchFieldCache,
  SELECT_COLUMN_ID,
  sortRows,
  visiblePageIndex,
  type CellContext,
  type DataTableColumn,
  type DataTableColumnDef,
  type DataTableInstance,
  type DataTableRow,
  type SearchMode,
} from './engine';
import { RowActionsInCardContext } from './RowActions';
import {
  createTableStateStore,
  nearestPageSize,
  pageSizesFor,
  type TableStateStore,
  type ViewMode,
} from './tableState';
import { useVirtualRows } from './virtual';

export interface BulkAction<T> {
  label: string;
  icon?: ReactNode;
  variant?: ButtonVariant;
  disabled?: boolean | ((rows: T[]) => boolean);
  onClick: (rows: T[], clearSelection: () => void) => void;
}

export interface DataTableProps<T> {
  columns: readonly DataTableColumnDef<T>[];
  data: readonly T[];
  /** Show the search field (default true). */
  globalFilter?: boolean;
  /** Column ids or record fields the search reads, in order of weight (default: every column but the actions). */
  searchFields?: readonly string[];
  /** "includes": one field alone must match; by default the fields' combined score decides. */
  searchMode?: SearchMode;
  customActions?: ReactNode;
  /** A date-range control; above the toolbar on narrow screens. */
  customRange?: ReactNode;
  facetedFilter?: (table: DataTableInstance<T>) => ReactNode;
  /** The list's store (`listTableStore`); without one the state lives with the component. */
  tableStore?: TableStateStore;
  loading?: boolean;
  /** How the loading rows are read out, when the page has its own words for it. */
  loadingLabel?: string;
  emptyState?: ReactNode;
  bulkActions?: readonly BulkAction<T>[];
  /** Scroll mode when the store holds no choice. */
  virtualized?: boolean;
  virtualMaxHeight?: string;
  /** The row's id for selection (default: its `id` field, else its position). */
  getRowId?: (row: T, index: number) => string;
  onRowClick?: (row: T) => void;
  className?: string;
}

function defaultRowId(row: unknown, index: number): string {
  if (typeof row === 'object' && row !== null) {
    const id = (row as Record<string, unknown>).id;
    if (typeof id === 'string' || typeof id === 'number') return String(id);
  }
  return String(index);
}

function withIds(selection: Record<string, boolean>, ids: readonly string[]): Record<string, boolean> {
  const next = { ...selection };
  for (const id of ids) next[id] = true;
  return next;
}

function withoutIds(selection: Record<string, boolean>, ids: readonly string[]): Record<string, boolean> {
  const drop = new Set(ids);
  return Object.fromEntries(Object.entries(selection).filter(([id]) => !drop.has(id)));
}

function focusIsInField(): boolean {
  const el = document.activeElement;
  if (!(el instanceof HTMLElement)) return false;
  return el.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(el.tagName);
}

/** Whether the user is in an open dialog or popover, which taking the focus would close. */
function focusIsInOverlay(): boolean {
  const el = document.activeElement;
  return el instanceof HTMLElement && el.closest('[role="dialog"], [data-radix-popper-content-wrapper]') !== null;
}

function facetKey(value: unknown): unknown {
  return matchableValue(value) ? String(value) : value;
}

/** Cards per row in the scroll mode, by window width. */
function cardsPerRow(width: number): number {
  if (width >= 1280) return 4;
  if (width >= 1024) return 3;
  if (width >= 640) return 2;
  return 1;
}

function useWindowWidth(): number {
  const [width, setWidth] = useState(() => (typeof window === 'undefined' ? 1280 : window.innerWidth));
  useEffect(() => {
    const onResize = () => {
      setWidth(window.innerWidth);
    };
    window.addEventListener('resize', onResize);
    return () => {
      window.removeEventListener('resize', onResize);
    };
  }, []);
  return width;
}

/** The heights the layout marks (`data-mobile-header`, `data-mobile-bottom-bar`); 96 and 0 when unmeasured. */
function mobileChrome(): { header: number; bottom: number } {
  if (typeof document === 'undefined') return { header: 96, bottom: 0 };
  const header = document.querySelector('[data-mobile-header]')?.getBoundingClientRect().height;
  const bottom = document.querySelector('[data-mobile-bottom-bar]')?.getBoundingClientRect().height;
  return { header: header && header > 0 ? header : 96, bottom: bottom ?? 0 };
}

function renderHeader<T>(column: DataTableColumn<T>, table: DataTableInstance<T>): ReactNode {
  const header = column.columnDef.header;
  if (typeof header === 'function') return header({ column, table });
  return header ?? columnTitle(column);
}

function renderCell<T>(column: DataTableColumn<T>, row: DataTableRow<T>, table: DataTableInstance<T>): ReactNode {
  const context: CellContext<T> = { row, column, table, getValue: () => column.getValue(row.original) };
  if (column.columnDef.cell) return column.columnDef.cell(context);
  const value = context.getValue();
  return matchableValue(value) ? String(value) : null;
}

/** Every list page's table: search, sorting, filters, selection, pages or a virtual scroll, rows or cards. */
export function DataTable<T>({
  columns,
  data,
  globalFilter: showSearch = true,
  searchFields,
  searchMode = 'score',
  customActions,
  customRange,
  facetedFilter,
  tableStore,
  loading = false,
  loadingLabel,
  emptyState,
  bulkActions,
  virtualized = false,
  virtualMaxHeight,
  getRowId = defaultRowId,
  onRowClick,
  className,
}: DataTableProps<T>) {
  const { t } = useI18n();
  const mobile = useIsMobile();
  const [ownStore] = useState(() => createTableStateStore(null));
  const store = tableStore ?? ownStore;
  const state = useStore(store);
  const [searchCache] = useState(() => new SearchFieldCache<T>());
  const searchInput = useRef<HTMLInputElement>(null);
  const windowWidth = useWindowWidth();

  const selectable = (bulkActions?.length ?? 0) > 0;
  const virtual = state.virtualScroll ?? virtualized;
  const view: ViewMode = state.viewMode;

  // ---- columns

  const allColumnDefs = useMemo(() => {
    const defs: DataTableColumnDef<T>[] = [...columns];
    if (selectable) defs.unshift({ id: SELECT_COLUMN_ID, enableSorting: false, enableHiding: false });
    return defs;
  }, [columns, selectable]);

  const rows = useMemo(() => data.map((original, index) => ({ id: getRowId(original, index), index, original })), [data, getRowId]);
  const selected = useMemo(() => rows.filter((r) => state.rowSelection[r.id]), [rows, state.rowSelection]);
  // Facet counts by column, counted once per list of rows and of filters, not on every keystroke of the search.
  const facetCounts = useMemo(
    () => new Map<string, Map<unknown, number>>(),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [rows, state.columnFilters, allColumnDefs],
  );

  // The instance is rebuilt on each render: columns read the current state through it.
  const columnsById = new Map<string, DataTableColumn<T>>();
  const actions = store.getState();

  const setColumnFilters: typeof actions.setColumnFilters = (value) => {
    actions.setColumnFilters(value);
    actions.setPageIndex(0);
  };

  const table: DataTableInstance<T> = {
    getState: () => state,
    getAllColumns: () => [...columnsById.values()],
    getVisibleColumns: () => [...columnsById.values()].filter((c) => c.getIsVisible()),
    getColumn: (id) => columnsById.get(id),
    getFilteredRows: () => pipeline.all(),
    getPageRows: () => pipeline.page,
    getSelectedRows: () => selected,
    getPageCount: () => pipeline.pageCount,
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

  const defaultSearchFields = allColumnDefs
    .map((def, position) => columnIdOf(def, position))
    .filter((id) => id !== ACTIONS_COLUMN_ID && id !== SELECT_COLUMN_ID);
  const fields = searchFields ?? defaultSearchFields;

  // ---- rows: filters, search, sorting, page

  // Typing stays responsive: the field shows each key at once, the rows follow the deferred text.
  const searchText = useDeferredValue(showSearch ? state.globalFilter : '');
  const columnOf = (id: string) => columnsById.get(id);
  const fieldsKey = fields.join('\u0000');
  // Each step is kept until what it reads changes (the columns' reads come from `allColumnDefs`).
  /* eslint-disable react-hooks/exhaustive-deps */
  // Prepared on the first search after the data changes, not when the list opens.
  const preparedFields = useMemo(() => {
    let fieldsByRow: ReturnType<typeof searchCache.fieldsOfRows> | undefined;
    return () => (fieldsByRow ??= searchCache.fieldsOfRows(rows, fields, columnOf));
  }, [rows, fieldsKey, allColumnDefs]);
  const filtered = useMemo(() => applyColumnFilters(rows, state.columnFilters, columnOf), [rows, state.columnFilters, allColumnDefs]);
  const searched = useMemo(
    () => searchRows(filtered, prepareQuery(searchText), searchMode, (row) => preparedFields()[row.index] ?? []),
    [filtered, searchText, searchMode, preparedFields],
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
  const pipeline = { all: ordered, page, pageCount };

  const visibleColumns = table.getVisibleColumns();

  // ---- focus the search field once, on wide screens

  const focusedOnce = useRef(false);
  useEffect(() => {
    if (focusedOnce.current) return;
    focusedOnce.current = true;
    if (showSearch && !mobile && !focusIsInField() && !focusIsInOverlay()) searchInput.current?.focus();
  }, [showSearch, mobile]);

  // ---- actions of the toolbar

  const setQuery = (text: string) => {
    actions.setTableState({ globalFilter: text, pageIndex: 0 });
  };

  const switchView = (next: ViewMode) => {
    if (next === view) return;
    const size = nearestPageSize(state.pageSize, pageSizesFor(next));
    actions.setTableState(size === state.pageSize ? { viewMode: next } : { viewMode: next, pageSize: size, pageIndex: 0 });
  };

  const selectedIds = Object.keys(state.rowSelection).filter((id) => state.rowSelection[id]);
  const canReset =
    state.columnFilters.length > 0 ||
    state.sorting.length > 0 ||
    state.globalFilter !== '' ||
    selectedIds.length > 0 ||
    state.pageIndex > 0;

  const reset = () => {
    actions.resetTableState();
    actions.setTableState({ globalFilter: '', sorting: [], rowSelection: {}, columnFilters: [], pageIndex: 0 });
  };

  const clearSelection = () => {
    actions.setRowSelection({});
  };

  const hideable = [...columnsById.values()].filter((c) => c.hasValue && c.getCanHide());

  const pageSelected = page.filter((r) => state.rowSelection[r.id]).length;
  const headerChecked: boolean | 'indeterminate' =
    page.length > 0 && pageSelected === page.length ? true : pageSelected > 0 ? 'indeterminate' : false;

  const togglePage = () => {
    const ids = page.map((row) => row.id);
    actions.setRowSelection((selection) => (headerChecked === true ? withoutIds(selection, ids) : withIds(selection, ids)));
  };

  const toggleRow = (id: string, on: boolean) => {
    actions.setRowSelection((selection) => (on ? withIds(selection, [id]) : withoutIds(selection, [id])));
  };

  const selectedRows = selected.map((r) => r.original);

  // ---- drawing

  const rangeOnTop = customRange !== undefined && mobile;

  const toolbar = (
    <div data-slot="data-table-toolbar" className="sticky top-0 z-10 flex flex-wrap items-center gap-2 bg-background py-2 print:hidden">
      {showSearch ? (
        <div className="relative min-w-40 flex-1 sm:max-w-xs">
          <SearchIcon aria-hidden className="pointer-events-none absolute start-2.5 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" />
          <input
            ref={searchInput}
            type="search"
            value={state.globalFilter}
            placeholder={t('dataTable.search')}
            aria-label={t('dataTable.search')}
            autoComplete="off"
            className="h-8 w-full rounded-full border border-input bg-transparent ps-8 pe-8 text-sm outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50 [&::-webkit-search-cancel-button]:hidden"
            onChange={(event) => {
              setQuery(event.target.value);
            }}
          />
          {state.globalFilter ? (
            <button
              type="button"
              aria-label={t('dataTable.clearSearch')}
              title={t('dataTable.clearSearch')}
              className="absolute end-2 top-1/2 -translate-y-1/2 rounded-full p-0.5 text-muted-foreground hover:text-foreground"
              onClick={() => {
                setQuery('');
                searchInput.current?.focus();
              }}
            >
              <XIcon className="size-3.5" />
            </button>
          ) : null}
        </div>
      ) : null}
      {canReset ? (
        <Button variant="ghost" size="sm" onClick={reset}>
          <RotateCcwIcon />
          {t('dataTable.reset')}
        </Button>
      ) : null}
      {facetedFilter?.(table)}
      {customRange !== undefined && !rangeOnTop ? customRange : null}
      <div className="ms-auto flex flex-wrap items-center gap-2">
        {customActions}
        <SegmentedControl
          value={view}
          onChange={switchView}
          options={[
            { value: 'table', title: t('dataTable.tableView'), icon: <ListIcon /> },
            { value: 'grid', title: t('dataTable.gridView'), icon: <LayoutGridIcon /> },
          ]}
        />
        <SegmentedControl
          value={virtual ? 'scroll' : 'pages'}
          onChange={(mode) => {
            actions.setTableState({ virtualScroll: mode === 'scroll', pageIndex: 0 });
          }}
          options={[
            { value: 'pages', title: t('dataTable.paginatedView'), icon: <BookOpenIcon /> },
            { value: 'scroll', title: t('dataTable.scrollView'), icon: <InfinityIcon /> },
          ]}
        />
        {hideable.length > 0 ? (
          <DropdownMenu>
            <DropdownMenuTrigger asChild>
              <Button variant="outline" size="icon-sm" title={t('dataTable.viewColumns')} aria-label={t('dataTable.viewColumns')}>
                <Columns3Icon />
              </Button>
            </DropdownMenuTrigger>
            <DropdownMenuContent align="end">
              <DropdownMenuLabel>{t('dataTable.toggleColumns')}</DropdownMenuLabel>
              <DropdownMenuSeparator />
              {hideable.map((column) => (
                <DropdownMenuCheckboxItem
                  key={column.id}
                  checked={column.getIsVisible()}
                  onSelect={(event) => {
                    event.preventDefault();
                  }}
                  onCheckedChange={(on) => {
                    column.toggleVisibility(on);
                  }}
                >
                  {columnTitle(column)}
                </DropdownMenuCheckboxItem>
              ))}
            </DropdownMenuContent>
          </DropdownMenu>
        ) : null}
        {selectedIds.length > 0 && bulkActions ? (
          <BulkActionMenu t={t} count={selectedIds.length} actions={bulkActions} rows={selectedRows} clear={clearSelection} />
        ) : null}
      </div>
    </div>
  );

  const body = (() => {
    if (loading && rowCount === 0) return <Placeholders view={view} columns={visibleColumns.length} label={loadingLabel ?? t('dataTable.loadingTable')} />;
    if (rowCount === 0) {
      return (
        emptyState ?? (
          <div data-slot="data-table-empty" className="flex flex-col items-center gap-1 px-4 py-12 text-center">
            <div className="font-medium">{t('dataTable.noResults')}</div>
            <div className="text-sm text-muted-foreground">{t('dataTable.noResultsDesc')}</div>
          </div>
        )
      );
    }
    const drawing: DrawProps<T> = {
      table,
      columns: visibleColumns,
      rows: page,
      offset: virtual ? 0 : pageIndex * state.pageSize,
      selection: state.rowSelection,
      toggleRow,
      t,
      onRowClick,
    };
    if (virtual) {
      const maxHeight = mobile
        ? (() => {
            const chrome = mobileChrome();
            return `calc(100dvh - ${chrome.header}px - ${chrome.bottom}px - 1.5rem)`;
          })()
        : (virtualMaxHeight ?? 'calc(100vh - 15rem)');
      return view === 'grid' ? (
        <VirtualCards {...drawing} perRow={cardsPerRow(windowWidth)} maxHeight={maxHeight} />
      ) : (
        <VirtualTable {...drawing} maxHeight={maxHeight} header={<HeaderRow {...drawing} checked={headerChecked} togglePage={togglePage} />} />
      );
    }
    return view === 'grid' ? (
      <CardGrid {...drawing} />
    ) : (
      <div className="overflow-x-auto rounded-lg border">
        <table className="w-full caption-bottom text-sm">
          <thead className="border-b">
            <HeaderRow {...drawing} checked={headerChecked} togglePage={togglePage} />
          </thead>
          <tbody>
            {page.map((row, i) => (
              <BodyRow key={row.id} {...drawing} row={row} position={drawing.offset + i} />
            ))}
          </tbody>
        </table>
      </div>
    );
  })();

  const sizes = pageSizesFor(view);
  const rowCountTitle = `${rowCount} ${t(rowCount === 1 ? 'dataTable.row' : 'dataTable.rows')}`;

  return (
    <div data-slot="data-table" className={mergeClassNames('flex flex-col gap-2', className)}>
      {rangeOnTop ? <div className="print:hidden">{customRange}</div> : null}
      {toolbar}
      {body}
      <div data-slot="data-table-footer" className="flex flex-wrap items-center justify-end gap-3 py-1 text-sm text-muted-foreground print:hidden">
        {virtual ? (
          <span title={rowCountTitle} className="tabular-nums">
            {rowCount}
          </span>
        ) : (
          <>
            <div title={t(view === 'grid' ? 'dataTable.cardsPerPage' : 'dataTable.rowsPerPage')}>
              <Select
                value={String(state.pageSize)}
                onValueChange={(value) => {
                  actions.setPagination({ pageIndex: 0, pageSize: Number(value) });
                }}
              >
                <SelectTrigger size="sm" aria-label={t(view === 'grid' ? 'dataTable.cardsPerPage' : 'dataTable.rowsPerPage')}>
                  <SelectValue />
                </SelectTrigger>
                <SelectContent>
                  {(sizes.includes(state.pageSize) ? sizes : [...sizes, state.pageSize].sort((a, b) => a - b)).map((size) => (
                    <SelectItem key={size} value={String(size)}>
                      {size}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
            </div>
            <span data-slot="data-table-count" title={rowCountTitle} className="tabular-nums">
              {rowCount}
            </span>
            <span
              data-slot="data-table-page"
              title={`${t('dataTable.page')} ${pageIndex + 1} ${t('dataTable.of')} ${pageCount}`}
              className="tabular-nums"
              // "1 / 3" reads the same in right-to-left pages.
              dir="ltr"
            >
              {pageIndex + 1} / {pageCount}
            </span>
            <div className="flex items-center gap-1">
              <PageButton label={t('dataTable.firstPage')} disabled={pageIndex === 0} onClick={() => { actions.setPageIndex(0); }}>
                <ChevronFirstIcon className="rtl:-scale-x-100" />
              </PageButton>
              <PageButton label={t('dataTable.previousPage')} disabled={pageIndex === 0} onClick={() => { actions.setPageIndex(pageIndex - 1); }}>
                <ChevronLeftIcon className="rtl:-scale-x-100" />
              </PageButton>
              <PageButton label={t('dataTable.nextPage')} disabled={pageIndex >= pageCount - 1} onClick={() => { actions.setPageIndex(pageIndex + 1); }}>
                <ChevronRightIcon className="rtl:-scale-x-100" />
              </PageButton>
              <PageButton label={t('dataTable.lastPage')} disabled={pageIndex >= pageCount - 1} onClick={() => { actions.setPageIndex(pageCount - 1); }}>
                <ChevronLastIcon className="rtl:-scale-x-100" />
              </PageButton>
            </div>
          </>
        )}
      </div>
    </div>
  );
}

function PageButton({ label, disabled, onClick, children }: { label: string; disabled: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <Button variant="outline" size="icon-sm" title={label} aria-label={label} disabled={disabled} onClick={onClick}>
      {children}
    </Button>
  );
}

function BulkActionMenu<T>({
  t,
  count,
  actions,
  rows,
  clear,
}: {
  t: Translator;
  count: number;
  actions: readonly BulkAction<T>[];
  rows: T[];
  clear: () => void;
}) {
  const title = `${count} ${t('dataTable.selected')}`;
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button variant="secondary" size="sm" title={title} aria-label={title} data-slot="bulk-actions">
          <Badge variant="default" base="rounded">
            {count}
          </Badge>
          {t('dataTable.selected')}
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        <DropdownMenuLabel>{t('dataTable.bulkActions')}</DropdownMenuLabel>
        <DropdownMenuSeparator />
        {actions.map((action) => {
          const disabled = typeof action.disabled === 'function' ? action.disabled(rows) : (action.disabled ?? false);
          return (
            <DropdownMenuItem
              key={action.label}
              disabled={disabled}
              variant={action.variant === 'destructive' ? 'destructive' : 'default'}
              onSelect={() => {
                action.onClick(rows, clear);
              }}
            >
              {action.icon}
              {action.label}
            </DropdownMenuItem>
          );
        })}
        <DropdownMenuSeparator />
        <DropdownMenuItem onSelect={clear}>{t('dataTable.clearSelection')}</DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

interface DrawProps<T> {
  table: DataTableInstance<T>;
  columns: DataTableColumn<T>[];
  rows: DataTableRow<T>[];
  /** Position of the first drawn row in the filtered list. */
  offset: number;
  selection: Record<string, boolean>;
  toggleRow: (id: string, on: boolean) => void;
  t: Translator;
  onRowClick: ((row: T) => void) | undefined;
}

function cellClass<T>(column: DataTableColumn<T>, last: boolean): string {
  return mergeClassNames(
    'px-3 py-2 align-middle',
    column.id === SELECT_COLUMN_ID && 'w-10',
    column.id === ACTIONS_COLUMN_ID && last && 'sticky end-0 bg-background',
    column.columnDef.meta?.className,
  );
}

function ariaSort<T>(column: DataTableColumn<T>): 'ascending' | 'descending' | undefined {
  const sorted = column.getIsSorted();
  return sorted === 'asc' ? 'ascending' : sorted === 'desc' ? 'descending' : undefined;
}

function HeaderRow<T>({
  table,
  columns,
  t,
  checked,
  togglePage,
}: DrawProps<T> & { checked: boolean | 'indeterminate'; togglePage: () => void }) {
  return (
    <tr>
      {columns.map((column, i) => (
        <th
          key={column.id}
          scope="col"
          aria-sort={ariaSort(column)}
          className={mergeClassNames(
            cellClass(column, i === columns.length - 1),
            'h-10 text-start font-medium whitespace-nowrap text-muted-foreground',
            column.columnDef.meta?.headerClassName,
          )}
        >
          {column.id === SELECT_COLUMN_ID ? (
            <Checkbox checked={checked} aria-label={t('dataTable.selectAll')} onCheckedChange={togglePage} />
          ) : (
            renderHeader(column, table)
          )}
        </th>
      ))}
    </tr>
  );
}

/** The row's position as a large faded number behind it, at the row's end (the row is its containing block). */
function PositionMark({ n }: { n: number }) {
  return (
    <span
      aria-hidden
      data-slot="row-position"
      className="pointer-events-none absolute end-2 top-1/2 -translate-y-1/2 text-3xl font-bold text-foreground/5 select-none print:hidden"
    >
      {n}
    </span>
  );
}

function BodyRow<T>({
  table,
  columns,
  row,
  position,
  selection,
  toggleRow,
  t,
  onRowClick,
  measureRef,
}: DrawProps<T> & { row: DataTableRow<T>; position: number; measureRef?: (el: Element | null) => void }) {
  const selected = selection[row.id] === true;
  return (
    <tr
      ref={measureRef}
      data-state={selected ? 'selected' : undefined}
      className={mergeClassNames('relative border-b transition-colors last:border-0 hover:bg-muted/50 data-[state=selected]:bg-muted', onRowClick && 'cursor-pointer')}
      onClick={onRowClick ? () => { onRowClick(row.original); } : undefined}
    >
      {columns.map((column, i) => (
        <td key={column.id} className={cellClass(column, i === columns.length - 1)}>
          {i === 0 ? <PositionMark n={position + 1} /> : null}
          {column.id === SELECT_COLUMN_ID ? (
            <Checkbox
              checked={selected}
              aria-label={t('dataTable.selectRow')}
              onClick={(event) => {
                event.stopPropagation();
              }}
              onCheckedChange={(on) => {
                toggleRow(row.id, on === true);
              }}
            />
          ) : (
            renderCell(column, row, table)
          )}
        </td>
      ))}
    </tr>
  );
}

function Card<T>({
  table,
  columns,
  row,
  position,
  selection,
  toggleRow,
  t,
  onRowClick,
}: DrawProps<T> & { row: DataTableRow<T>; position: number }) {
  const selected = selection[row.id] === true;
  const selectable = columns.some((c) => c.id === SELECT_COLUMN_ID);
  return (
    <div
      data-slot="data-table-card"
      data-state={selected ? 'selected' : undefined}
      className={mergeClassNames('relative flex flex-col gap-2 overflow-hidden rounded-xl border bg-card p-3 data-[state=selected]:ring-2 data-[state=selected]:ring-primary', onRowClick && 'cursor-pointer')}
      onClick={onRowClick ? () => { onRowClick(row.original); } : undefined}
    >
      <PositionMark n={position + 1} />
      {selectable ? (
        <div className="absolute end-2 top-2">
          <Checkbox
            checked={selected}
            aria-label={t('dataTable.selectRow')}
            onClick={(event) => {
              event.stopPropagation();
            }}
            onCheckedChange={(on) => {
              toggleRow(row.id, on === true);
            }}
          />
        </div>
      ) : null}
      <RowActionsInCardContext.Provider value={true}>
        {columns
          .filter((c) => c.id !== SELECT_COLUMN_ID)
          .map((column) =>
            column.id === ACTIONS_COLUMN_ID ? (
              <div key={column.id} className="mt-auto flex justify-end">
                {renderCell(column, row, table)}
              </div>
            ) : (
              <div key={column.id} className="flex min-w-0 items-baseline justify-between gap-2 text-sm">
                <span className="shrink-0 text-xs text-muted-foreground">{columnTitle(column)}</span>
                <span className="min-w-0 text-end">{renderCell(column, row, table)}</span>
              </div>
            ),
          )}
      </RowActionsInCardContext.Provider>
    </div>
  );
}

function CardGrid<T>(props: DrawProps<T>) {
  return (
    <div className="grid grid-cols-1 gap-3 sm:grid-cols-2 lg:grid-cols-3 xl:grid-cols-4">
      {props.rows.map((row, i) => (
        <Card key={row.id} {...props} row={row} position={props.offset + i} />
      ))}
    </div>
  );
}

const TABLE_ROW_ESTIMATE = 56;
const TABLE_OVERSCAN = 12;
const CARD_ROW_ESTIMATE = 180;
const CARD_OVERSCAN = 6;

function VirtualTable<T>(props: DrawProps<T> & { maxHeight: string; header: ReactNode }) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const { items, before, after, measure } = useVirtualRows(props.rows.length, TABLE_ROW_ESTIMATE, TABLE_OVERSCAN, scrollRef);
  const span = props.columns.length;
  return (
    <div ref={scrollRef} data-slot="data-table-scroll" className="overflow-auto rounded-lg border" style={{ maxHeight: props.maxHeight }}>
      <table className="w-full text-sm">
        <thead className="sticky top-0 z-[1] border-b bg-background">{props.header}</thead>
        <tbody>
          {before > 0 ? (
            <tr aria-hidden>
              <td colSpan={span} style={{ height: before, padding: 0 }} />
            </tr>
          ) : null}
          {items.map(({ index }) => {
            const row = props.rows[index];
            return row ? <BodyRow key={row.id} {...props} row={row} position={index} measureRef={measure(index)} /> : null;
          })}
          {after > 0 ? (
            <tr aria-hidden>
              <td colSpan={span} style={{ height: after, padding: 0 }} />
            </tr>
          ) : null}
        </tbody>
      </table>
    </div>
  );
}

function VirtualCards<T>(props: DrawProps<T> & { maxHeight: string; perRow: number }) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const lines = Math.ceil(props.rows.length / props.perRow);
  const { items, before, after, measure } = useVirtualRows(lines, CARD_ROW_ESTIMATE, CARD_OVERSCAN, scrollRef);
  return (
    <div ref={scrollRef} data-slot="data-table-scroll" className="overflow-auto" style={{ maxHeight: props.maxHeight }}>
      <div style={{ height: before }} aria-hidden />
      {items.map(({ index }) => (
        <div
          key={index}
          ref={measure(index)}
          className="grid gap-3 pb-3"
          style={{ gridTemplateColumns: `repeat(${props.perRow}, minmax(0, 1fr))` }}
        >
          {props.rows.slice(index * props.perRow, (index + 1) * props.perRow).map((row, i) => (
            <Card key={row.id} {...props} row={row} position={index * props.perRow + i} />
          ))}
        </div>
      ))}
      <div style={{ height: after }} aria-hidden />
    </div>
  );
}

/** Grey rows while the first load runs, announced once as loading rather than as empty cells. */
function Placeholders({ view, columns, label }: { view: ViewMode; columns: number; label: string }) {
  if (view === 'grid') {
    return (
      <div data-slot="data-table-loading" role="status" aria-label={label} aria-busy className="grid grid-cols-1 gap-3 sm:grid-cols-2 lg:grid-cols-3 xl:grid-cols-4">
        {Array.from({ length: 6 }, (_, i) => (
          <Skeleton key={i} className="h-40 rounded-xl" />
        ))}
      </div>
    );
  }
  return (
    <div data-slot="data-table-loading" role="status" aria-label={label} aria-busy className="overflow-hidden rounded-lg border">
      <table className="w-full" aria-hidden>
        <tbody>
          {Array.from({ length: 10 }, (_, i) => (
            <tr key={i} className="border-b last:border-0">
              {Array.from({ length: Math.max(1, columns) }, (_, j) => (
                <td key={j} className="px-3 py-3">
                  <Skeleton className="h-4 w-full" />
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
