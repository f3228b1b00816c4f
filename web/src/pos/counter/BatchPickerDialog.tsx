/**
 * Choosing how many to sell from each batch of an item whose batches are
 * picked by hand. Expired batches show but cannot be chosen.
 */
import { MinusIcon, PlusIcon } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import type { CatalogVariant } from '../../catalogue/products';
import { formatQty, roundQty3 } from '../../catalogue/quantity';
import { ExpiryBadge } from '../../catalogue/screens/StockBadges';
import { type BatchRecord } from '../../catalogue/stock';
import { isExpired } from '../../catalogue/stockLevels';
import { useI18n } from '../../i18n';
import { parseDecimal } from '../../lib/digits';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { Input } from '../../ui/form';
import { usePosCartStore } from '../sale/cartStore';

export interface BatchPickerDialogProps {
  variant: CatalogVariant | null;
  /** The variant's batches with stock. */
  batches: readonly BatchRecord[];
  onClose: () => void;
  /** Count per batch number of the usable batches. */
  onConfirm: (counts: Map<string, number>) => void;
}

/** The cart's counts of the variant's batches that are still usable. */
function startingCounts(variantId: string, batches: readonly BatchRecord[]): Map<string, number> {
  const usable = new Set(batches.filter((b) => !isExpired(b.expiry_date)).map((b) => b.batch_no));
  const out = new Map<string, number>();
  for (const l of usePosCartStore.getState().items) {
    if (l.variant_id === variantId && !l.alt_unit && l.batch_no && usable.has(l.batch_no)) out.set(l.batch_no, roundQty3((out.get(l.batch_no) ?? 0) + l.qty));
  }
  return out;
}

export function BatchPickerDialog({ variant, batches, onClose, onConfirm }: BatchPickerDialogProps) {
  const { t } = useI18n();
  const [counts, setCounts] = useState<Map<string, number>>(new Map());
  const [openFor, setOpenFor] = useState<string | null>(null);
  const firstRef = useRef<HTMLInputElement>(null);
  const id = variant?.variant_id ?? null;
  if (id !== openFor) {
    setOpenFor(id);
    setCounts(id ? startingCounts(id, batches) : new Map());
  }
  useEffect(() => {
    if (!id) return;
    const timer = setTimeout(() => { firstRef.current?.focus(); }, 0);
    return () => { clearTimeout(timer); };
  }, [id]);

  const total = roundQty3([...counts.values()].reduce((s, n) => s + n, 0));
  const setCount = (b: BatchRecord, n: number) => {
    const clamped = Math.max(0, Math.min(Math.floor(b.qty), Math.floor(Number.isFinite(n) ? n : 0)));
    setCounts((c) => new Map(c).set(b.batch_no, clamped));
  };
  const confirm = () => {
    if (total > 0) onConfirm(counts);
  };
  const firstUsable = batches.find((b) => !isExpired(b.expiry_date));

  return (
    <Dialog open={variant !== null} onOpenChange={(open) => { if (!open) onClose(); }}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{t('pos.batchPicker.title')}</DialogTitle>
          <DialogDescription>
            {variant?.product_name}
            {variant?.sku ? <span dir="ltr"> · {variant.sku}</span> : null}
          </DialogDescription>
        </DialogHeader>
        {batches.length === 0 ? (
          <p className="text-sm text-muted-foreground">{t('pos.batchPicker.noBatches')}</p>
        ) : (
          <ul className="max-h-[50vh] space-y-2 overflow-auto" aria-label={t('pos.batchPicker.title')}>
            {batches.map((b) => {
              const expired = isExpired(b.expiry_date);
              const n = counts.get(b.batch_no) ?? 0;
              return (
                <li key={b.id} className={`flex items-center gap-2 rounded-lg border p-2 text-sm ${expired ? 'opacity-50' : ''}`}>
                  <span className="flex min-w-0 flex-1 flex-col">
                    <span className="font-mono" dir="ltr">{b.batch_no}</span>
                    <span className="flex flex-wrap items-center gap-1 text-xs text-muted-foreground">
                      {b.expiry_date || b.expiry_status ? <ExpiryBadge date={b.expiry_date} status={b.expiry_status} /> : null}
                      <span>{t('pos.batchPicker.available')}: {formatQty(b.qty)}</span>
                      {expired ? <span className="text-destructive">{t('sales.batchExpiredLocked')}</span> : null}
                    </span>
                  </span>
                  <Button size="icon-xs" variant="outline" aria-label="-" disabled={expired || n <= 0} onClick={() => { setCount(b, n - 1); }}>
                    <MinusIcon />
                  </Button>
                  <Input
                    ref={b === firstUsable ? firstRef : undefined}
                    aria-label={b.batch_no}
                    className="h-8 w-16 text-center"
                    inputMode="numeric"
                    dir="ltr"
                    disabled={expired}
                    value={n}
                    onChange={(e) => { setCount(b, parseDecimal(e.target.value)); }}
                    onKeyDown={(e) => {
                      if (e.key === 'Enter') {
                        e.preventDefault();
                        confirm();
                      }
                    }}
                  />
                  <Button size="icon-xs" variant="outline" aria-label="+" disabled={expired || n >= Math.floor(b.qty)} onClick={() => { setCount(b, n + 1); }}>
                    <PlusIcon />
                  </Button>
                </li>
              );
            })}
          </ul>
        )}
        <DialogFooter>
          <span className="me-auto text-sm">
            {t('pos.batchPicker.total')}: <span className="font-semibold tabular-nums">{formatQty(total)}</span>
          </span>
          <Button disabled={total <= 0} onClick={confirm}>
            {t('pos.batchPicker.addToCart')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
