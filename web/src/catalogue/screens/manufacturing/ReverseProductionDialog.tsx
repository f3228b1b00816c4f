/**
 * Reverses a production run in part or whole: what was made, what is already
 * reversed and what output is still in stock, then the quantity to reverse
 * (the remaining runs at first), previewed 250 ms after each change with the
 * ingredients that go back and their value.
 */
import { useId, useMemo, useState } from 'react';
import { useAuthStore } from '../../../auth/store';
import { useI18n } from '../../../i18n';
import { errorTextWithCauses } from '../../../lib/errorTexts';
import { parseDecimal } from '../../../lib/digits';
import { formatMoney } from '../../../lib/money';
import { useToastStore } from '../../../ui/toasts';
import { Button } from '../../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../ui/dialog';
import { Input } from '../../../ui/form';
import { previewProductionReversal, type ProductionListItem } from '../../production';
import { useProductionStore } from '../../productionStores';
import { roundQty3 } from '../../quantity';
import { useVariantStore } from '../../stores';
import { unitLabel } from '../../units';
import { outputName } from './itemOptions';
import { FormField } from '../parts';
import { useDelayedAnswer } from './useDelayedAnswer';

type Preview = Awaited<ReturnType<typeof previewProductionReversal>>;

export function ReverseProductionDialog({ run, onClose }: { run: ProductionListItem | null; onClose: () => void }) {
  if (!run) return null;
  return <ReverseForm key={run.id} run={run} onClose={onClose} />;
}

function ReverseForm({ run, onClose }: { run: ProductionListItem; onClose: () => void }) {
  const { t } = useI18n();
  const id = useId();
  const toast = useToastStore((s) => s.show);
  const userId = useAuthStore((s) => s.currentUser?.id ?? null);
  const variants = useVariantStore((s) => s.variants);
  const byId = useMemo(() => new Map(variants.map((v) => [v.variant_id, v])), [variants]);
  const [qtyText, setQtyText] = useState(String(run.remaining_qty));
  const [notes, setNotes] = useState('');
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  const qty = qtyText.trim() === '' ? null : parseDecimal(qtyText);
  const qtyOk = qty !== null && Number.isFinite(qty) && qty > 0;
  const { answer: preview, error: previewError, pending: previewing } = useDelayedAnswer<number, Preview>(qtyOk ? qty : null, (q) => previewProductionReversal(run.id, q), [run.id]);

  const unit = run.unit ? ` ${unitLabel(run.unit)}` : '';
  const overMax = preview !== null && qtyOk && qty > preview.max_reversible;
  const restoredValue = preview?.lines.reduce((s, l) => s + l.restore_cost_cents, 0) ?? 0;
  const disabled = !qtyOk || overMax || previewing || busy;

  const reverse = async () => {
    if (disabled) return;
    setBusy(true);
    setFailure(null);
    try {
      await useProductionStore.getState().reverse({ production_id: run.id, qty_to_reverse: qty, user_id: userId, notes: notes.trim() || null });
      toast(t('productions.reversed'), 'success');
      onClose();
    } catch (err) {
      setFailure(errorTextWithCauses(err));
      setBusy(false);
    }
  };

  return (
    <Dialog open onOpenChange={(open) => { if (!open && !busy) onClose(); }}>
      <DialogContent className="sm:max-w-lg" data-reverse-dialog>
        <DialogHeader>
          <DialogTitle>{t('productions.reverseTitle')}</DialogTitle>
          <DialogDescription>{outputName(run, byId)} · {t('productions.reverseDialogDesc')}</DialogDescription>
        </DialogHeader>
        <form
          className="grid gap-3"
          onSubmit={(e) => {
            e.preventDefault();
            void reverse();
          }}
        >
          <dl className="grid grid-cols-3 gap-2 text-sm" data-reverse-facts>
            <div>
              <dt className="text-muted-foreground">{t('productions.producedQty')}</dt>
              <dd className="tabular-nums" data-produced><bdi>{roundQty3(run.qty_produced)}</bdi>{unit}</dd>
            </div>
            <div>
              <dt className="text-muted-foreground">{t('productions.alreadyReversed')}</dt>
              <dd className="tabular-nums" data-already-reversed><bdi>{roundQty3(run.reversed_qty)}</bdi>{unit}</dd>
            </div>
            <div>
              <dt className="text-muted-foreground">{t('productions.onHandOutput')}</dt>
              <dd className="tabular-nums" data-on-hand><bdi>{preview ? roundQty3(preview.on_hand_output) : '…'}</bdi></dd>
            </div>
          </dl>
          <FormField
            label={t('productions.qtyToReverse')}
            htmlFor={`${id}-qty`}
            error={overMax ? t('productions.overMaxHint') : null}
            hint={preview ? `${t('productions.maxReversible')} ${roundQty3(preview.max_reversible)}${unit}` : null}
          >
            <Input id={`${id}-qty`} name="qty" inputMode="decimal" value={qtyText} autoFocus onChange={(e) => { setQtyText(e.target.value); }} />
          </FormField>
          <section className="grid gap-1.5" data-restore-lines>
            <h3 className="text-sm font-medium">{t('productions.ingredientsToRestore')}</h3>
            {preview?.lines.length === 0 ? (
              <p className="text-sm text-muted-foreground">{t('productions.noIngredients')}</p>
            ) : (
              <ul className="divide-y rounded-md border text-sm">
                {(preview?.lines ?? []).map((line) => (
                  <li key={line.ingredient_variant_id} className="flex items-center gap-3 px-3 py-1.5" data-restore-line>
                    <span className="flex-1 truncate">{line.ingredient_name}</span>
                    <span className="tabular-nums"><bdi>{roundQty3(line.restore_qty)}</bdi> {unitLabel(line.unit ?? '')}</span>
                    <span className="w-24 text-end tabular-nums"><bdi>{formatMoney(line.restore_cost_cents)}</bdi></span>
                  </li>
                ))}
              </ul>
            )}
            <p className="flex justify-between text-sm font-medium">
              <span>{t('productions.totalRestoredValue')}</span>
              <bdi className="tabular-nums" data-restored-value>{formatMoney(restoredValue)}</bdi>
            </p>
          </section>
          <FormField label={t('productions.reverseNotes')} htmlFor={`${id}-notes`}>
            <Input id={`${id}-notes`} name="notes" value={notes} placeholder={t('productions.reverseNotesPlaceholder')} onChange={(e) => { setNotes(e.target.value); }} />
          </FormField>
          {previewError ? <p role="alert" className="text-sm text-destructive">{previewError}</p> : null}
          {failure ? <p role="alert" className="rounded-md border border-destructive/40 p-2 text-sm text-destructive" data-failure>{failure}</p> : null}
          <DialogFooter>
            <Button type="button" variant="outline" onClick={onClose} disabled={busy}>{t('common.cancel')}</Button>
            <Button type="submit" variant="destructive" disabled={disabled} data-reverse>{busy ? t('productions.reversing') : t('productions.reverse')}</Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
