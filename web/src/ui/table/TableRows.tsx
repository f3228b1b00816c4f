/**
 * How the table's rows are drawn: the header row with its sort marks and the
 * select-all box, a body row, a card of the grid view, the grid of a page,
 * and the grey placeholders of the first load.
 */
import type { ReactNode } from 'react';
import type { Translator } from '../../i18n';
import { mergeClassNames } from '../../lib/classNames';
import { Skeleton } from '../display/Skeleton';
import { Checkbox } from '../form/Checkbox';
import { matchableValue } from '../match/textMatch';
import { ACTIONS_COLUMN_ID, columnTitle, SELECT_COLUMN_ID, type CellContext, type DataTableColumn, type DataTableInstance, type DataTableRow } from './engine';
import { RowActionsInCardContext } from './RowActions';
import type { ViewMode } from './tableState';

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

export interface DrawProps<T> {
  table: DataTableInstance<T>;
  columns: DataTableColumn<T>[];
  rows: DataTableRow<T>[];
  /** Position of the first drawn row in the filtered list. */
  offset: number;
  selection: Record<string, boolean>;
  toggleRow: (id: string, on: boolean) => void;
  t: Translator;
  onRowClick: ((row: T) => void) | undefined;
  /** Rows drawn faded, as a hidden or inactive record is. */
  rowDimmed?: ((row: T) => boolean) | undefined;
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

export function HeaderRow<T>({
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

export function BodyRow<T>({
  table,
  columns,
  row,
  position,
  selection,
  toggleRow,
  t,
  onRowClick,
  rowDimmed,
  measureRef,
}: DrawProps<T> & { row: DataTableRow<T>; position: number; measureRef?: (el: Element | null) => void }) {
  const selected = selection[row.id] === true;
  const dimmed = rowDimmed?.(row.original) === true;
  return (
    <tr
      ref={measureRef}
      data-state={selected ? 'selected' : undefined}
      data-dimmed={dimmed || undefined}
      className={mergeClassNames('relative border-b transition-colors last:border-0 hover:bg-muted/50 data-[state=selected]:bg-muted', onRowClick && 'cursor-pointer', dimmed && 'opacity-60')}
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

export function Card<T>({
  table,
  columns,
  row,
  position,
  selection,
  toggleRow,
  t,
  onRowClick,
  rowDimmed,
}: DrawProps<T> & { row: DataTableRow<T>; position: number }) {
  const selected = selection[row.id] === true;
  const selectable = columns.some((c) => c.id === SELECT_COLUMN_ID);
  const dimmed = rowDimmed?.(row.original) === true;
  return (
    <div
      data-slot="data-table-card"
      data-state={selected ? 'selected' : undefined}
      data-dimmed={dimmed || undefined}
      className={mergeClassNames('relative flex flex-col gap-2 overflow-hidden rounded-xl border bg-card p-3 data-[state=selected]:ring-2 data-[state=selected]:ring-primary', onRowClick && 'cursor-pointer', dimmed && 'opacity-60')}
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

export function CardGrid<T>(props: DrawProps<T>) {
  return (
    <div className="grid grid-cols-1 gap-3 sm:grid-cols-2 lg:grid-cols-3 xl:grid-cols-4">
      {props.rows.map((row, i) => (
        <Card key={row.id} {...props} row={row} position={props.offset + i} />
      ))}
    </div>
  );
}

/**
 * Grey rows while the first load runs, announced once as loading rather than
 * as empty cells; a page's own words for it are shown above them as well.
 */
export function Placeholders({ view, columns, label, shown }: { view: ViewMode; columns: number; label: string; shown: boolean }) {
  const caption = shown ? <p className="px-3 py-2 text-sm text-muted-foreground" data-slot="data-table-loading-text">{label}</p> : null;
  if (view === 'grid') {
    return (
      <div data-slot="data-table-loading" role="status" aria-label={label} aria-busy>
        {caption}
        <div className="grid grid-cols-1 gap-3 sm:grid-cols-2 lg:grid-cols-3 xl:grid-cols-4" aria-hidden>
          {Array.from({ length: 6 }, (_, i) => (
            <Skeleton key={i} className="h-40 rounded-xl" />
          ))}
        </div>
      </div>
    );
  }
  return (
    <div data-slot="data-table-loading" role="status" aria-label={label} aria-busy className="overflow-hidden rounded-lg border">
      {caption}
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
