/**
 * `BatchPickDialog` chooses the one batch an invoice line is taken from:
 * the variant's batches with stock and their expiry; batches already on
 * other lines and batches expired today or earlier cannot be picked. The
 * first pickable batch has the focus; Enter selects, Enter again on the
 * selected batch confirms. It answers the batch number and what it holds.
 */
import { useEffect, useRef, useState } from 'react';
import { formatQty } from '../quantity';
import { type BatchRecord } from '../stock';
import { isExpired } from '../stockLevels';
import { useI18n } from '../../i18n';
import { formatDisplayDate } from '../../lib/dates';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';

export interface BatchPickDialogProps {
  open: boolean;
  title: string;
  batches: readonly BatchRecord[];
  /** Batch numbers on other lines of the same variant. */
  taken: readonly string[];
  onClose: () => void;
  onPick: (batch: { batch_no: string; qty: number }) => void;
}

export function BatchPickDialog(props: BatchPickDialogProps) {
  return (
    <Dialog open={props.open} onOpenChange={(next) => { if (!next) props.onClose(); }}>
      {props.open ? <BatchPickBody {...props} /> : null}
    </Dialog>
  );
}

function BatchPickBody({ title, batches, taken, onPick }: BatchPickDialogProps) {
  const { t } = useI18n();
  const shown = batches.filter((b) => b.qty > 0);
  const pickable = (b: BatchRecord) => !isExpired(b.expiry_date) && !taken.includes(b.batch_no);
  const [selected, setSelected] = useState<string | null>(null);
  const firstRef = useRef<HTMLButtonElement>(null);
  const firstPickable = shown.find(pickable);
  useEffect(() => {
    const timer = setTimeout(() => { firstRef.current?.focus(); }, 0);
    return () => { clearTimeout(timer); };
  }, []);

  return (
      <DialogContent data-batch-pick>
        <DialogHeader>
          <DialogTitle>{t('pos.batchPicker.title')}</DialogTitle>
          <DialogDescription>{title}</DialogDescription>
        </DialogHeader>
        {shown.length === 0 ? (
          <p className="text-sm text-muted-foreground">{t('sales.noBatchesAvailable')}</p>
        ) : (
          <ul className="max-h-[50vh] space-y-1 overflow-auto" role="listbox" aria-label={t('pos.batchPicker.title')}>
            {shown.map((b) => {
              const expired = isExpired(b.expiry_date);
              const used = taken.includes(b.batch_no);
              const ok = !expired && !used;
              return (
                <li key={b.id}>
                  <button
                    ref={b === firstPickable ? firstRef : undefined}
                    type="button"
                    role="option"
                    aria-selected={selected === b.batch_no}
                    disabled={!ok}
                    data-batch={b.batch_no}
                    className={`flex w-full items-center gap-2 rounded-md border p-2 text-start text-sm ${selected === b.batch_no ? 'border-primary bg-primary/10' : ''} ${ok ? '' : 'opacity-50'}`}
                    onClick={() => { setSelected(b.batch_no); }}
                    onDoubleClick={() => { onPick({ batch_no: b.batch_no, qty: b.qty }); }}
                    onKeyDown={(e) => {
                      if (e.key !== 'Enter') return;
                      e.preventDefault();
                      if (selected === b.batch_no) onPick({ batch_no: b.batch_no, qty: b.qty });
                      else setSelected(b.batch_no);
                    }}
                  >
                    <span className="flex-1 font-mono" dir="ltr">{b.batch_no}</span>
                    {b.expiry_date ? <span dir="ltr" className="text-xs text-muted-foreground">{t('pos.batchPicker.exp')} {formatDisplayDate(b.expiry_date)}</span> : null}
                    <span className="text-xs">{t('pos.batchPicker.available')}: <bdi dir="ltr">{formatQty(b.qty)}</bdi></span>
                    {expired ? <span className="text-xs text-destructive">{t('sales.batchExpiredLocked')}</span> : null}
                    {used ? <span className="text-xs text-muted-foreground">{t('sales.batchAlreadySelected')}</span> : null}
                  </button>
                </li>
              );
            })}
          </ul>
        )}
        <DialogFooter>
          <Button
            disabled={!selected}
            onClick={() => {
              const b = shown.find((x) => x.batch_no === selected);
              if (b) onPick({ batch_no: b.batch_no, qty: b.qty });
            }}
          >
            {t('common.confirm')}
          </Button>
        </DialogFooter>
      </DialogContent>
  );
}
