/**
 * The tables of the report pages and of their printouts. On screen inside
 * the report shell (the interactive context) each head cell sorts its
 * column and can mark it to be left off the paper; in print mode (preview
 * and printout) the marked columns are not displayed and the sort holds.
 * In the limited preview a body shows its first rows and a notice. Both
 * choices are kept per table key: the table's `tableId`, else a hash of
 * its header text.
 */
import { ArrowDown, ArrowUp, ArrowUpDown, Eye, EyeOff } from 'lucide-react';
import {
  Children,
  createContext,
  Fragment,
  isValidElement,
  useCallback,
  useContext,
  useMemo,
  useRef,
  useState,
  type ReactElement,
  type ReactNode,
  type RefObject,
} from 'react';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { substitute, useI18n } from '../../i18n';
import { mergeClassNames as cn } from '../../lib/classNames';
import { useVirtualRows } from '../../ui/table/virtual';
import { headerKey, sortedRowOrder, usePrintColumnsStore, type RowForSort } from './printColumns';

/** Rows shown per table in the limited preview. */
export const PRINT_PREVIEW_ROW_LIMIT = 60;

/** True inside the report shell's page content: heads sort and toggle. */
export const InteractiveTableContext = createContext(false);
/** True in the preview and the printout: hidden columns go. */
export const PrintModeContext = createContext(false);
export const PreviewLimitContext = createContext<{ limited: boolean; rowLimit: number }>({ limited: false, rowLimit: PRINT_PREVIEW_ROW_LIMIT });

interface TableGroup {
  tableKey: string | null;
  interactive: boolean;
  sortable: boolean;
  sortApplied: boolean;
}

const TableGroupContext = createContext<TableGroup>({ tableKey: null, interactive: false, sortable: false, sortApplied: false });
const ColumnContext = createContext(0);

// ---- plain text of an element tree

/** Strings and numbers as they stand, lists joined, elements by their children, anything else empty. */
export function plainText(node: ReactNode): string {
  if (typeof node === 'string') return node;
  if (typeof node === 'number') return String(node);
  if (Array.isArray(node)) return node.map(plainText).join('');
  if (isValidElement<{ children?: ReactNode }>(node)) return plainText(node.props.children);
  return '';
}

/** Head cells give "[text]"; bodies give nothing; other elements their children's text. */
function headerText(node: ReactNode): string {
  if (Array.isArray(node)) return node.map(headerText).join('');
  if (!isValidElement<{ children?: ReactNode }>(node)) return typeof node === 'string' || typeof node === 'number' ? String(node) : '';
  if (node.type === PrintableHead) return `[${plainText(node.props.children)}]`;
  if (node.type === PrintableBody || node.type === 'tbody') return '';
  return headerText(node.props.children);
}

function cellsOf(row: ReactNode): string[] | null {
  if (!isValidElement<{ children?: ReactNode }>(row) || (row.type !== PrintableRow && row.type !== 'tr')) return null;
  return Children.toArray(row.props.children)
    .filter(isValidElement)
    .map((cell) => plainText(cell).trim());
}

function forSort(row: ReactNode): RowForSort {
  const pinned = isValidElement<{ pinned?: boolean }>(row) && row.props.pinned === true;
  return { cells: cellsOf(row), pinned };
}

function useSortedRows(rows: ReactNode[], read: (row: ReactNode, i: number) => RowForSort = forSort): ReactNode[] {
  const { tableKey, sortApplied } = useContext(TableGroupContext);
  const sort = usePrintColumnsStore((s) => (tableKey ? s.sort[tableKey] : undefined));
  const symbol = useBusinessSettingsStore((s) => s.currencySymbol);
  return useMemo(() => {
    if (!sortApplied || !sort) return rows;
    return sortedRowOrder(rows.map(read), sort, symbol).map((i) => rows[i]);
  }, [rows, read, sortApplied, sort, symbol]);
}

// ---- components

/** A CSS rule that takes the hidden columns of this table off the page in print mode. */
function HiddenColumnsStyle({ tableKey }: { tableKey: string }) {
  const hidden = usePrintColumnsStore((s) => s.hidden[tableKey]);
  if (!hidden?.length) return null;
  const scope = `[data-print-table="${tableKey.replace(/["\\]/g, '\\$&')}"]`;
  const rules = hidden.map((n) => `${scope} tr > :nth-child(${String(n)})`).join(',\n');
  return <style>{`${rules} { display: none !important; }`}</style>;
}

export interface PrintableTableProps {
  tableId?: string;
  sortable?: boolean;
  className?: string;
  children?: ReactNode;
}

export function PrintableTable({ tableId, sortable = true, className, children }: PrintableTableProps) {
  const interactive = useContext(InteractiveTableContext);
  const printMode = useContext(PrintModeContext);
  const text = useMemo(() => (tableId ? '' : headerText(children)), [tableId, children]);
  const tableKey = tableId ?? (text ? headerKey(text) : null);
  const group = useMemo<TableGroup>(
    () => ({ tableKey, interactive: interactive && !printMode, sortable: sortable && tableKey !== null, sortApplied: tableKey !== null && sortable }),
    [tableKey, interactive, printMode, sortable],
  );
  return (
    <TableGroupContext.Provider value={group}>
      {printMode && tableKey && <HiddenColumnsStyle tableKey={tableKey} />}
      <table className={cn('w-full border-collapse text-sm', className)} data-print-table={tableKey ?? undefined}>
        {children}
      </table>
    </TableGroupContext.Provider>
  );
}

/** The header row; its head cells are numbered 1, 2, 3… in order. */
export function PrintableHeader({ children, className }: { children?: ReactNode; className?: string }) {
  const cells = Children.toArray(children).filter(isValidElement);
  return (
    <thead className={className}>
      <tr className="border-b border-border">
        {cells.map((child, i) => (
          <ColumnContext.Provider key={child.key ?? i} value={i + 1}>
            {child}
          </ColumnContext.Provider>
        ))}
      </tr>
    </thead>
  );
}

type Align = 'start' | 'center' | 'end';
const ALIGN: Record<Align, string> = { start: 'text-start', center: 'text-center', end: 'text-end' };

export interface PrintableHeadProps {
  align?: Align;
  sortable?: boolean;
  className?: string;
  children?: ReactNode;
}

export function PrintableHead({ align = 'start', sortable = true, className, children }: PrintableHeadProps) {
  const { t } = useI18n();
  const col = useContext(ColumnContext);
  const group = useContext(TableGroupContext);
  const key = group.tableKey;
  const sort = usePrintColumnsStore((s) => (key ? s.sort[key] : undefined));
  const hidden = usePrintColumnsStore((s) => (key ? (s.hidden[key]?.includes(col) ?? false) : false));
  const base = cn('px-2 py-1.5 font-semibold text-foreground', ALIGN[align], className);
  if (!group.interactive || !key) return <th className={base}>{children}</th>;
  const label = plainText(children).trim();
  const sorted = sort?.col === col ? sort.dir : null;
  const canSort = group.sortable && sortable;
  const Arrow = sorted === 'asc' ? ArrowUp : sorted === 'desc' ? ArrowDown : ArrowUpDown;
  return (
    <th className={cn(base, hidden && 'line-through opacity-50')} data-hidden-column={hidden || undefined}>
      <span className={cn('inline-flex items-center gap-1', align === 'end' && 'flex-row-reverse')}>
        {canSort ? (
          <button
            type="button"
            className="group inline-flex items-center gap-1 hover:underline"
            title={t('printableTable.clickToSort')}
            aria-label={substitute(t('printableTable.sortBy'), { column: label })}
            onClick={() => { usePrintColumnsStore.getState().cycleSort(key, col); }}
          >
            {children}
            <Arrow className={cn('size-3.5', sorted ? 'opacity-100' : 'opacity-0 group-hover:opacity-40')} aria-hidden />
          </button>
        ) : (
          children
        )}
        <button
          type="button"
          className="rounded p-0.5 text-muted-foreground hover:text-foreground"
          title={hidden ? t('printableTable.showColumnInPrint') : t('printableTable.hideColumnFromPrint')}
          aria-label={hidden ? t('printableTable.showColumnAria') : t('printableTable.hideColumnAria')}
          aria-pressed={hidden}
          data-print-hide
          onClick={() => { usePrintColumnsStore.getState().toggle(key, col); }}
        >
          {hidden ? <Eye className="size-3.5" aria-hidden /> : <EyeOff className="size-3.5" aria-hidden />}
        </button>
      </span>
    </th>
  );
}

function PreviewNotice({ shown, total }: { shown: number; total: number }) {
  const { t } = useI18n();
  return (
    <tr data-preview-notice data-print-hide>
      <td colSpan={99} className="bg-amber-50 px-2 py-2 text-center text-xs text-amber-800 dark:bg-amber-950 dark:text-amber-200">
        {substitute(t('printableTable.previewNotice'), { shown, total })}
      </td>
    </tr>
  );
}

/** The body: its rows sorted as the table is, and cut in the limited preview. */
export function PrintableBody({ children }: { children?: ReactNode }) {
  const rows = useMemo(() => Children.toArray(children), [children]);
  const sorted = useSortedRows(rows);
  const { limited, rowLimit } = useContext(PreviewLimitContext);
  const printMode = useContext(PrintModeContext);
  const cut = printMode && limited && sorted.length > rowLimit;
  return (
    <tbody>
      {cut ? sorted.slice(0, rowLimit) : sorted}
      {cut && <PreviewNotice shown={rowLimit} total={sorted.length} />}
    </tbody>
  );
}

export interface PrintableRowProps {
  muted?: boolean;
  /** Stays in its place when the table is sorted (totals, notes). */
  pinned?: boolean;
  className?: string;
  children?: ReactNode;
}

export function PrintableRow({ muted, className, children }: PrintableRowProps) {
  return (
    <tr className={cn('break-inside-avoid border-b border-dashed border-border', muted && 'bg-muted/50 print:bg-transparent', className)}>
      {children}
    </tr>
  );
}

export function PrintableCell({ align = 'start', className, colSpan, children }: { align?: Align; className?: string; colSpan?: number; children?: ReactNode }) {
  return (
    <td className={cn('px-2 py-1.5 align-top', ALIGN[align], className)} colSpan={colSpan}>
      {children}
    </td>
  );
}

export function RowNumberCell({ n }: { n: number }) {
  return <PrintableCell className="w-10 text-muted-foreground tabular-nums">{`${String(n)}.`}</PrintableCell>;
}

export interface VirtualPrintableTableProps<T> {
  rows: readonly T[];
  renderRow: (row: T, index: number) => ReactElement;
  rowKey: (row: T, index: number) => string;
  header: ReactNode;
  estimateSize?: number;
  colSpan?: number;
  maxHeight?: number;
  threshold?: number;
  overscan?: number;
  tableId?: string;
  sortable?: boolean;
  className?: string;
}

/**
 * A long table: on screen above `threshold` rows only the rows in view
 * (and `overscan` beyond) are drawn, each in a body of its own, inside a
 * scroll box of at most `maxHeight` under a sticky header; in print mode,
 * or with few rows, every row is drawn. Rows are sorted before drawing,
 * each row object read once.
 */
export function VirtualPrintableTable<T extends object>({
  rows,
  renderRow,
  rowKey,
  header,
  estimateSize = 36,
  colSpan = 99,
  maxHeight = 600,
  threshold = 100,
  overscan = 10,
  tableId,
  sortable,
  className,
}: VirtualPrintableTableProps<T>) {
  const printMode = useContext(PrintModeContext);
  const virtual = !printMode && rows.length > threshold;
  const tableProps = { ...(tableId ? { tableId } : {}), ...(sortable === undefined ? {} : { sortable }), className };
  const body = (
    <VirtualBody
      rows={rows}
      renderRow={renderRow}
      rowKey={rowKey}
      virtual={virtual}
      estimateSize={estimateSize}
      colSpan={colSpan}
      overscan={overscan}
    />
  );
  if (!virtual) {
    return (
      <PrintableTable {...tableProps}>
        {header}
        {body}
      </PrintableTable>
    );
  }
  return (
    <ScrollBox maxHeight={maxHeight}>
      <PrintableTable {...tableProps}>
        {header}
        {body}
      </PrintableTable>
    </ScrollBox>
  );
}

// The box is handed down once it exists: the rows' layout effects run before a parent's ref is set.
const ScrollContext = createContext<RefObject<HTMLDivElement | null>>({ current: null });

function ScrollBox({ maxHeight, children }: { maxHeight: number; children: ReactNode }) {
  const [box, setBox] = useState<HTMLDivElement | null>(null);
  const ref = useMemo(() => ({ current: box }), [box]);
  return (
    <div ref={setBox} className="overflow-y-auto [&_thead]:sticky [&_thead]:top-0 [&_thead]:bg-background" style={{ maxHeight }} data-virtual-scroll>
      <ScrollContext.Provider value={ref}>{children}</ScrollContext.Provider>
    </div>
  );
}

interface VirtualBodyProps<T> {
  rows: readonly T[];
  renderRow: (row: T, index: number) => ReactElement;
  rowKey: (row: T, index: number) => string;
  virtual: boolean;
  estimateSize: number;
  colSpan: number;
  overscan: number;
}

function VirtualBody<T extends object>({ rows, renderRow, rowKey, virtual, estimateSize, colSpan, overscan }: VirtualBodyProps<T>) {
  const cache = useRef(new WeakMap<T, RowForSort>());
  const entries = useMemo(() => rows.map((row, i) => ({ row, i })), [rows]);
  const read = useCallback(
    (entry: ReactNode) => {
      const { row, i } = entry as unknown as { row: T; i: number };
      let known = cache.current.get(row);
      if (!known) {
        known = forSort(renderRow(row, i));
        cache.current.set(row, known);
      }
      return known;
    },
    [renderRow],
  );
  const sorted = useSortedRows(entries as unknown as ReactNode[], read) as unknown as { row: T; i: number }[];
  if (!virtual) {
    return <PrintableBody>{sorted.map(({ row, i }) => <Fragment key={rowKey(row, i)}>{renderRow(row, i)}</Fragment>)}</PrintableBody>;
  }
  return <VisibleRows sorted={sorted} renderRow={renderRow} rowKey={rowKey} estimateSize={estimateSize} colSpan={colSpan} overscan={overscan} />;
}

function VisibleRows<T>({
  sorted,
  renderRow,
  rowKey,
  estimateSize,
  colSpan,
  overscan,
}: {
  sorted: { row: T; i: number }[];
  renderRow: (row: T, index: number) => ReactElement;
  rowKey: (row: T, index: number) => string;
  estimateSize: number;
  colSpan: number;
  overscan: number;
}) {
  const scrollRef = useContext(ScrollContext);
  const { items, before, after, measure } = useVirtualRows(sorted.length, estimateSize, overscan, scrollRef);
  return (
    <>
      <tbody aria-hidden>
        <tr style={{ height: before }}>
          <td colSpan={colSpan} className="p-0" />
        </tr>
      </tbody>
      {items.map(({ index }) => {
        const entry = sorted[index];
        if (!entry) return null;
        return (
          <tbody key={rowKey(entry.row, entry.i)} ref={measure(index)}>
            {renderRow(entry.row, entry.i)}
          </tbody>
        );
      })}
      <tbody aria-hidden>
        <tr style={{ height: after }}>
          <td colSpan={colSpan} className="p-0" />
        </tr>
      </tbody>
    </>
  );
}
