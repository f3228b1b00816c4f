import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { useI18n } from '../../i18n';
import { mergeClassNames } from '../../lib/classNames';
import { useIsMobile } from '../../lib/useIsMobile';
import {
  ACTIONS_COLUMN_ID,
  columnIdOf,
  SearchFieldCache,
  SELECT_COLUMN_ID,
  type DataTableColumnDef,
  type DataTableInstance,
  type SearchMode,
} from './engine';
import { tableInstance, type TablePipeline } from './tableColumns';
import { TableFooter } from './TableFooter';
import { useTableRows } from './tablePipeline';
import { CardGrid, BodyRow, HeaderRow, Placeholders, type DrawProps } from './TableRows';
import { defaultRowId, pageSelection, type BulkAction } from './TableSelection';
import { createTableStateStore, type TableStateStore, type ViewMode } from './tableState';
import { TableToolbar } from './TableToolbar';
import { cardsPerRow, mobileChrome, useWindowWidth, VirtualCards, VirtualTable } from './VirtualBody';

export type { BulkAction } from './TableSelection';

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
  /** Rows drawn faded, as a hidden or inactive record is. */
  rowDimmed?: (row: T) => boolean;
  className?: string;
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
  rowDimmed,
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

  const actions = store.getState();
  const { table, columnsById } = tableInstance({ state, actions, allColumnDefs, rows, selected, facetCounts, pipeline: (): TablePipeline<T> => pipeline });

  const defaultSearchFields = allColumnDefs
    .map((def, position) => columnIdOf(def, position))
    .filter((id) => id !== ACTIONS_COLUMN_ID && id !== SELECT_COLUMN_ID);
  const fields = searchFields ?? defaultSearchFields;

  // ---- rows: filters, search, sorting, page

  const { rowCount, pageCount, pageIndex, page, pipeline } = useTableRows({ rows, state, showSearch, fields, searchMode, searchCache, columnsById, allColumnDefs, virtual });

  const visibleColumns = table.getVisibleColumns();

  // ---- focus the search field once, on wide screens

  const focusedOnce = useRef(false);
  useEffect(() => {
    if (focusedOnce.current) return;
    focusedOnce.current = true;
    if (showSearch && !mobile && !focusIsInField() && !focusIsInOverlay()) searchInput.current?.focus();
  }, [showSearch, mobile]);

  const { headerChecked, togglePage, toggleRow } = pageSelection(page, state, actions);

  const selectedRows = selected.map((r) => r.original);

  // ---- drawing

  const rangeOnTop = customRange !== undefined && mobile;

  const toolbar = (
    <TableToolbar
      table={table}
      state={state}
      actions={actions}
      showSearch={showSearch}
      searchInput={searchInput}
      view={view}
      virtual={virtual}
      facetedFilter={facetedFilter}
      customRange={customRange}
      rangeOnTop={rangeOnTop}
      customActions={customActions}
      bulkActions={bulkActions}
      selectedRows={selectedRows}
    />
  );

  // A key in the search box redraws only the box: the rows follow the deferred text, so the body is kept until
  // something it draws changes (the table object is rebuilt each render, its state is what the body reads).
  /* eslint-disable react-hooks/exhaustive-deps */
  const body = useMemo(() => {
    if (loading && rowCount === 0) return <Placeholders view={view} columns={visibleColumns.length} label={loadingLabel ?? t('dataTable.loadingTable')} shown={loadingLabel !== undefined} />;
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
      rowDimmed,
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
  }, [
    page, rowCount, loading, loadingLabel, emptyState, t, view, virtual, mobile, windowWidth, virtualMaxHeight, onRowClick, rowDimmed,
    allColumnDefs, state.columnVisibility, state.sorting, state.columnFilters, state.rowSelection, state.pageSize, pageIndex, headerChecked,
  ]);
  /* eslint-enable react-hooks/exhaustive-deps */

  return (
    <div data-slot="data-table" className={mergeClassNames('flex flex-col gap-2', className)}>
      {rangeOnTop ? <div className="print:hidden">{customRange}</div> : null}
      {toolbar}
      {body}
      <TableFooter state={state} actions={actions} view={view} virtual={virtual} rowCount={rowCount} pageIndex={pageIndex} pageCount={pageCount} />
    </div>
  );
}
