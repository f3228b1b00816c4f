/**
 * The invoice's lines: a table on a wide screen, cards that open the line's
 * dialog on a phone, and the add-line bar.
 */
import { ScanLineIcon, Trash2Icon } from 'lucide-react';
import type { FocusEvent as ReactFocusEvent, KeyboardEvent as ReactKeyboardEvent, RefObject } from 'react';
import { useI18n } from '../../../i18n';
import { usePeekStore } from '../../../pos/counter/PeekPanel';
import { Button } from '../../../ui/Button';
import { PhoneLineCard } from '../../../ui/PhoneLineDialog';
import { rowFigures, type DiscountMode, type EditorRow } from '../../editorLines';
import type { FieldErrors, InvoiceForm } from './form';
import type { LineCell } from './lineCells';

export interface LineTableProps {
  form: InvoiceForm;
  phone: boolean;
  discountMode: DiscountMode;
  errors: FieldErrors;
  stockRoom: (r: EditorRow) => number | null;
  lineCells: (row: EditorRow, i: number, inDialog: boolean) => LineCell[];
  showCell: (key: string, cell: string) => void;
  /** The row last focused: a scan fills it. */
  focusedRow: RefObject<number | null>;
  trackLineFocus: (e: ReactFocusEvent) => void;
  forgetLineFocus: (e: ReactFocusEvent) => void;
  rowKeys: (index: number, row: EditorRow) => (e: ReactKeyboardEvent) => void;
  addRow: () => void;
  removeRow: (index: number) => void;
  /** The product peek follows the focused line. */
  peek: boolean;
}

export function LineTable({ form, phone, discountMode, errors, stockRoom, lineCells, showCell, focusedRow, trackLineFocus, forgetLineFocus, rowKeys, addRow, removeRow, peek }: LineTableProps) {
  const { t } = useI18n();
  return (
      <div className="overflow-x-auto rounded-md border">
        {phone ? (
          <ul className="grid gap-2 p-2" data-line-cards>
            {form.items.map((row, i) => {
              const f = rowFigures(row, discountMode);
              const room = stockRoom(row);
              return (
                <PhoneLineCard
                  key={row.key}
                  index={i}
                  name={row.product_name}
                  emptyLabel={t('sales.itemTapToFill')}
                  totalCents={row.variant_id || row.price.trim() ? f.total : null}
                  detail={row.variant_id || row.price.trim() ? `${row.serials.length ? row.serial_label : `${row.qty || '0'} ${row.unit ?? ''}`.trim()} × ${row.price || '0'}` : null}
                  faulty={Object.keys(errors).some((k) => k.startsWith(`${i}.`)) || (room !== null && f.qty > room)}
                  onOpen={() => { showCell(row.key, 'product'); }}
                />
              );
            })}
          </ul>
        ) : (
        <table className="w-full text-sm" data-invoice-rows>
          <thead className="bg-muted/50 text-xs">
            <tr>
              <th className="p-2 text-start">#</th>
              <th className="p-2 text-start">{t('sales.productHeader')}</th>
              <th className="p-2 text-start">{t('sales.skuHeader')}</th>
              <th className="p-2">{t('sales.dialog.qty')}</th>
              <th className="p-2">{t('sales.dialog.price')}</th>
              <th className="p-2">{t('sales.discHeader')}{discountMode === 'percentage' ? ' %' : ''}</th>
              <th className="p-2">{t('sales.dialog.net')}</th>
              <th className="p-2">{t('sales.dialog.total')}</th>
              <th className="p-2" />
            </tr>
          </thead>
          <tbody>
            {form.items.map((row, i) => (
              <tr key={row.key} data-row={i} className="border-t align-top" onFocus={(e) => { focusedRow.current = i; trackLineFocus(e); if (peek) usePeekStore.getState().hover(row.variant_id); }} onBlur={forgetLineFocus} onKeyDown={rowKeys(i, row)}>
                <td className="p-2 text-muted-foreground">{i + 1}</td>
                {lineCells(row, i, false).map((c) => <td key={c.id} className={c.className}>{c.content}</td>)}
                <td className="p-2">
                  <Button type="button" variant="ghost" size="icon-sm" aria-label={t('sales.deleteRowHint')} title={t('sales.deleteRowHint')} onClick={() => { removeRow(i); }}>
                    <Trash2Icon />
                  </Button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
        )}
        {form.items.length === 0 ? <p className="p-4 text-center text-sm text-muted-foreground">{t('sales.noItems')}</p> : null}
        <div className="flex items-center gap-2 border-t p-2">
          <Button type="button" size="sm" variant="outline" onClick={() => { addRow(); }} data-add-row>
            {t('sales.addItem')}
          </Button>
          <span className="text-xs text-muted-foreground"><ScanLineIcon className="inline size-3" aria-hidden /> {t('sales.help.scanNote')}</span>
          {errors.items ? <span className="text-xs text-destructive">{errors.items}</span> : null}
        </div>
      </div>
  );
}
