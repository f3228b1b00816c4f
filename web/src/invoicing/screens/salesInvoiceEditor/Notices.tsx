/**
 * What the invoice editor shows beside the form: the lines of an edited
 * invoice that were partly returned (their quantity may not go below it),
 * and the save's progress over the page.
 */
import { formatQty } from '../../../catalogue/quantity';
import { useI18n } from '../../../i18n';
import { substitute } from '../../../i18n/lookup';
import { rowFigures, type DiscountMode } from '../../editorLines';
import type { SaveStage } from '../editorSave';
import type { EditBase, InvoiceForm } from './form';

export function ReturnedNotice({ form, editBase, discountMode }: { form: InvoiceForm; editBase: EditBase | null; discountMode: DiscountMode }) {
  const { t } = useI18n();
  const returnedBelow = editBase?.returned.map((r) => {
    const entered = form.items.filter((x) => x.variant_id === r.variant_id && (x.unit ?? null) === (r.unit ?? null)).reduce((s, x) => s + rowFigures(x, discountMode).qty, 0);
    return { ...r, entered, below: entered < r.returned };
  });
  if (!returnedBelow || returnedBelow.length === 0) return null;
  return (
    <div className={`rounded-md border p-3 text-sm ${returnedBelow.some((r) => r.below) ? 'border-destructive text-destructive' : 'border-amber-400'}`} data-returned-notice role="status">
      <p className="font-medium">{returnedBelow.some((r) => r.below) ? t('sales.edit.belowReturnedQty') : t('sales.edit.returnedWarning.title')}</p>
      {returnedBelow.some((r) => r.below) ? null : <p data-returned-desc>{t('sales.edit.returnedWarning.desc')}</p>}
      <ul>
        {returnedBelow.map((r) => (
          <li key={`${r.variant_id}|${r.unit ?? ''}`}>
            <bdi>{r.name}</bdi>:{' '}
            {r.below
              ? substitute(t('sales.edit.returnedWarning.lineShort'), { returned: formatQty(r.returned), entered: formatQty(r.entered) })
              : substitute(t('sales.edit.returnedWarning.line'), { returned: formatQty(r.returned), sold: formatQty(r.sold) })}
          </li>
        ))}
      </ul>
    </div>
  );
}

export function SaveOverlay({ stage, editing }: { stage: SaveStage | null; editing: boolean }) {
  const { t, dir } = useI18n();
  if (!stage) return null;
  return (
    <div className="fixed inset-0 z-50 grid place-items-center bg-black/30" role="alertdialog" aria-live="assertive" data-save-overlay>
      <div className="rounded-lg bg-background p-6 text-center shadow-lg" dir={dir}>
        <p className="font-medium">{editing ? t('sales.savingStage.titleEdit') : t('sales.savingStage.title')}</p>
        <p className="text-sm">{t(`sales.savingStage.${stage}` as const)}</p>
        <p className="text-xs text-muted-foreground">{t('sales.savingStage.dontClose')}</p>
      </div>
    </div>
  );
}
