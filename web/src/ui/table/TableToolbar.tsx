/**
 * The table's toolbar: the search field, reset, the filters and date range,
 * the view and scroll switches, the columns shown and the selection's menu.
 */
import { BookOpenIcon, Columns3Icon, InfinityIcon, LayoutGridIcon, ListIcon, RotateCcwIcon, SearchIcon, XIcon } from 'lucide-react';
import type { ReactNode, RefObject } from 'react';
import { useI18n } from '../../i18n';
import { Button } from '../Button';
import { DropdownMenu, DropdownMenuCheckboxItem, DropdownMenuContent, DropdownMenuLabel, DropdownMenuSeparator, DropdownMenuTrigger } from '../DropdownMenu';
import { SegmentedControl } from '../form/SegmentedControl';
import { columnTitle, type DataTableInstance } from './engine';
import { BulkActionMenu, type BulkAction } from './TableSelection';
import { nearestPageSize, pageSizesFor, type TableStore, type ViewMode } from './tableState';

export interface TableToolbarProps<T> {
  table: DataTableInstance<T>;
  state: TableStore;
  actions: TableStore;
  showSearch: boolean;
  searchInput: RefObject<HTMLInputElement | null>;
  view: ViewMode;
  virtual: boolean;
  facetedFilter: ((table: DataTableInstance<T>) => ReactNode) | undefined;
  customRange: ReactNode;
  /** The date range stands above the toolbar (narrow screens). */
  rangeOnTop: boolean;
  customActions: ReactNode;
  bulkActions: readonly BulkAction<T>[] | undefined;
  /** The selected rows' records, for the bulk actions. */
  selectedRows: T[];
}

export function TableToolbar<T>({ table, state, actions, showSearch, searchInput, view, virtual, facetedFilter, customRange, rangeOnTop, customActions, bulkActions, selectedRows }: TableToolbarProps<T>) {
  const { t } = useI18n();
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
  const hideable = table.getAllColumns().filter((c) => c.hasValue && c.getCanHide());

  return (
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
}
