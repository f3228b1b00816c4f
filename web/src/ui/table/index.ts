export { DataTable } from './DataTable';
export type { BulkAction, DataTableProps } from './DataTable';
export {
  ACTIONS_COLUMN_ID,
  columnTitle,
  defaultColumnFilter,
  fuzzyColumnFilter,
  SELECT_COLUMN_ID,
} from './engine';
export type {
  CellContext,
  ColumnMeta,
  DataTableColumn,
  DataTableColumnDef,
  DataTableInstance,
  DataTableRow,
  HeaderContext,
  SearchMode,
} from './engine';
export { FacetedFilter } from './FacetedFilter';
export type { FacetedFilterProps, FacetOption } from './FacetedFilter';
export { RowActions } from './RowActions';
export type { RowAction, RowActionTone } from './RowActions';
export { SortableHeader } from './SortableHeader';
export type { SortableHeaderProps } from './SortableHeader';
export {
  createTableStateStore,
  defaultTableState,
  GRID_PAGE_SIZES,
  listTableStore,
  nearestPageSize,
  TABLE_LISTS,
  TABLE_PAGE_SIZES,
  TABLE_STATE_KEY_PREFIX,
} from './tableState';
export type {
  ColumnFilter,
  SortingEntry,
  TableListName,
  TableState,
  TableStateActions,
  TableStateStore,
  TableStore,
  ViewMode,
} from './tableState';
