/**
 * The purchase's lines: a table on a wide screen (its head named by the
 * boxes of a line), cards that open the line's dialog on a phone, and the
 * add-line bar with the batch-and-expiry switch.
 */
import { ScanLineIcon, Trash2Icon } from 'lucide-react';
import type { FocusEvent as ReactFocusEvent, KeyboardEvent as ReactKeyboardEvent, RefObject } from 'react';
import { useI18n } from '../../i18n';
import { Button } from '../../ui/Button';
import { PhoneLineCard } from '../../ui/PhoneLineDialog';
import { HEADER_ROW, type FieldErrors, type PurchaseRow } from './editorForm';
import type { PurchaseFigures } from './editorFigures';
import { DELETE_COLUMN, lineColumns, NUMBER_COLUMN, PRODUCT_COLUMN_MIN, type LineCell } from './editorLineCells';
import { isRefusal, type RepeatNote } from './editorLines';
import { lineTotal } from './editorMoney';

export interface PurchaseLineTableProps {
  items: PurchaseRow[];
  phone: boolean;
  lines: PurchaseFigures['lines'];
  errors: FieldErrors;
  err: (k: string) => string | undefined;
  notes: readonly (RepeatNote | null)[];
  /** The boxes of a line (in the line's dialog or the table). */
  lineCells: (row: PurchaseRow, i: number, inDialog: boolean) => LineCell[];
  showCell: (key: string, cell: string) => void;
  /** The row last focused: a scan fills it. */
  focusedRow: RefObject<number | null>;
  trackLineFocus: (e: ReactFocusEvent) => void;
  forgetLineFocus: (e: ReactFocusEvent) => void;
  rowKeys: (e: ReactKeyboardEvent) => void;
  addRow: () => void;
  removeRow: (index: number) => boolean;
  batchesInUse: boolean;
  showBatch: boolean;
  /** The batch switch was flipped: its question is asked before anything changes. */
  onBatchSwitch: (on: boolean) => void;
  batchCleared: number | null;
}

export function PurchaseLineTable({ items, phone, lines, errors, err, notes, lineCells, showCell, focusedRow, trackLineFocus, forgetLineFocus, rowKeys, addRow, removeRow, batchesInUse, showBatch, onBatchSwitch, batchCleared }: PurchaseLineTableProps) {
  const { t } = useI18n();
  // The columns as a line lays them out, for the table's head even while it has no line.
  const headerColumns = lineColumns(lineCells(items[0] ?? HEADER_ROW, 0, false));
  const tableMinWidth = `calc(${[NUMBER_COLUMN, DELETE_COLUMN, PRODUCT_COLUMN_MIN, ...headerColumns.flatMap((c) => (c.width ? [c.width] : []))].join(' + ')})`;
  return (
    <div className="overflow-x-auto rounded-md border">
      {phone ? (
        <ul className="grid gap-2 p-2" data-line-cards>
          {items.map((row, i) => {
            const m = lines[i];
            return (
              <PhoneLineCard
                key={row.key}
                index={i}
                name={row.product_name}
                emptyLabel={t('purchases.itemTapToFill')}
                totalCents={m ? lineTotal(m) : null}
                detail={row.variant_id || row.qty || row.cost ? `${row.serials ? t('purchases.serialCount').replace('{n}', String(row.serials.length)) : `${row.qty || '0'} ${row.unit ?? ''}`.trim()} × ${row.cost || '0'}` : null}
                faulty={Object.keys(errors).some((k) => k.startsWith(`${i}.`)) || isRefusal(notes[i] ?? null)}
                onOpen={() => { showCell(row.key, 'product'); }}
              />
            );
          })}
        </ul>
      ) : (
      <table className="w-full table-fixed text-sm" style={{ minWidth: tableMinWidth }} data-purchase-rows>
        <colgroup>
          <col style={{ width: NUMBER_COLUMN }} />
          {headerColumns.map((c) => <col key={c.id} style={c.width ? { width: c.width } : undefined} />)}
          <col style={{ width: DELETE_COLUMN }} />
        </colgroup>
        <thead className="bg-muted/50 text-xs">
          <tr>
            <th className="px-1 py-2 text-start">#</th>
            {headerColumns.map((c) => (
              <th key={c.id} className="px-1 py-2 text-start align-top" data-batch-column={c.cells.some((cell) => cell.id === 'batch') || undefined}>
                {c.cells.map((cell) => <span key={cell.id} className="block" title={cell.title}>{cell.label}</span>)}
              </th>
            ))}
            <th className="px-1 py-2" />
          </tr>
        </thead>
        <tbody>
          {items.map((row, i) => (
              <tr key={row.key} className="border-t align-top" data-row={i} onFocus={(e) => { focusedRow.current = i; trackLineFocus(e); }} onBlur={forgetLineFocus} onKeyDown={rowKeys}>
                <td className="px-1 py-2 tabular-nums">{i + 1}</td>
                {lineColumns(lineCells(row, i, false)).map((c) => (
                  <td key={c.id} className={c.cells.length > 1 ? 'px-1 py-2' : c.cells[0]?.className}>
                    {c.cells.length > 1 ? <div className="grid gap-1">{c.cells.map((cell) => <div key={cell.id}>{cell.content}</div>)}</div> : c.cells[0]?.content}
                  </td>
                ))}
                <td className="px-1 py-2">
                  <Button type="button" variant="ghost" size="icon-sm" aria-label={t('purchases.deleteRowHint')} title={t('purchases.deleteRowHint')} onClick={() => { removeRow(i); }}>
                    <Trash2Icon />
                  </Button>
                </td>
              </tr>
          ))}
        </tbody>
      </table>
      )}
      {items.length === 0 ? <p className="p-4 text-center text-sm text-muted-foreground">{t('purchases.noItems')}</p> : null}
      <div className="flex items-center gap-2 border-t p-2">
        <Button id="purchase-items" type="button" size="sm" variant="outline" onClick={addRow} data-add-row>
          {t('purchases.addItem')}
        </Button>
        <span className="text-xs text-muted-foreground"><ScanLineIcon className="inline size-3" aria-hidden /> {t('purchases.help.scanNote')}</span>
        {err('items') ? <span className="text-xs text-destructive" role="alert">{err('items')}</span> : null}
        {batchesInUse ? (
          <label className="ms-auto flex items-center gap-2 text-xs">
            <input
              type="checkbox"
              role="switch"
              data-batch-switch
              checked={showBatch}
              onChange={(e) => { onBatchSwitch(e.target.checked); }}
            />
            {t('purchases.batchExpiryToggle')}
          </label>
        ) : null}
      </div>
      {batchCleared ? (
        <p className="border-t px-2 py-1 text-xs text-muted-foreground" role="status" data-batch-cleared={batchCleared}>
          {t('purchases.batchExpiryCleared').replace('{n}', String(batchCleared))}
        </p>
      ) : null}
    </div>
  );
}
