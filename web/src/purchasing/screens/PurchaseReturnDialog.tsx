/**
 * `PurchaseReturnDialog` ("Return to supplier"): goods sent back against
 * one received purchase. Opened with a purchase id it checks that
 * purchase; otherwise the user picks one (the newest received ones before
 * anything is typed). Each row takes a quantity from 0 up to what is still
 * returnable, and a typed quantity above it is cut down as it is typed. The
 * money back is settled off the bill ("credit") or as cash handed back
 * ("refund"); a refund on a bill not fully paid warns but is allowed. The
 * new return's number goes to `onDone`.
 */
import { MinusIcon, PlusIcon } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { getSignedInUser } from '../../access/currentUser';
import { formatQtyNumber } from '../../catalogue/quantity';
import { useI18n } from '../../i18n';
import { substitute } from '../../i18n/lookup';
import { parseDecimal } from '../../lib/digits';
import { formatDisplayDate } from '../../lib/dates';
import { formatMoney } from '../../lib/money';
import { clampReturnQty } from '../../invoicing/returnLines';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { NestedDialogContext } from '../../ui/dialog/Dialog';
import { Input } from '../../ui/form';
import { SearchSelect, type SuggestionItem } from '../../ui/search-select';
import { PURCHASE_ERRORS } from '../errors';
import type { PurchaseListRow } from '../queries';
import type { ReturnablePurchaseItem } from '../returns';
import { returnedCents } from '../rules';
import { usePurchaseStore } from '../store';

export const PURCHASE_RETURN_SEARCH_DEBOUNCE_MS = 120;

export interface PurchaseReturnDialogProps {
  open: boolean;
  purchaseId?: string | null;
  onClose: () => void;
  onDone?: (returnNo: string) => void;
}

export function PurchaseReturnDialog({ open, purchaseId = null, onClose, onDone }: PurchaseReturnDialogProps) {
  const dialog = (
    <Dialog open={open} onOpenChange={(next) => { if (!next) onClose(); }}>
      {open ? <ReturnBody purchaseId={purchaseId} onClose={onClose} onDone={onDone} /> : null}
    </Dialog>
  );
  return <NestedDialogContext.Provider value={true}>{dialog}</NestedDialogContext.Provider>;
}

/** "Sending back": each row's money as the return will store it, added up. */
export const sendingBackCents = (rows: readonly { item: ReturnablePurchaseItem; qty: number }[]): number =>
  rows.reduce((s, r) => s + returnedCents(r.item, r.qty, r.item.cost_cents), 0);

function ReturnBody({ purchaseId, onClose, onDone }: Omit<PurchaseReturnDialogProps, 'open'>) {
  const { t } = useI18n();
  const store = usePurchaseStore;
  const [purchase, setPurchase] = useState<PurchaseListRow | null>(null);
  const [items, setItems] = useState<ReturnablePurchaseItem[] | null>(null);
  const [qty, setQty] = useState<Record<number, string>>({});
  const [settlement, setSettlement] = useState<'credit' | 'refund'>('credit');
  const [reason, setReason] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [pickError, setPickError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [text, setText] = useState('');

  const take = useCallback(async (doc: PurchaseListRow | null) => {
    setPickError(null);
    const refused = !doc
      ? t('purchases.return.purchaseNotFound')
      : doc.type !== 'invoice'
        ? t('purchases.return.notAPurchase')
        : doc.status === 'cancelled'
          ? t('purchases.return.purchaseCancelled')
          : doc.status !== 'received'
            ? t('purchases.return.purchaseNotReceived')
            : null;
    if (refused || !doc) {
      setPickError(refused);
      return;
    }
    setPurchase(doc);
    setQty({});
    try {
      setItems(await store.getState().fetchReturnablePurchaseItems(doc.id));
    } catch (err) {
      console.error('[PurchaseReturnDialog] Failed to load returnable items:', err);
      setItems([]);
    }
  }, [t, store]);

  useEffect(() => {
    if (purchaseId) void store.getState().lookupPurchase(purchaseId).then(take);
  }, [purchaseId, take, store]);

  const search = useCallback(async (typed: string): Promise<SuggestionItem[]> => {
    const rows = await store.getState().searchReturnablePurchases(typed);
    return rows.map((r) => ({ id: r.id, name: r.invoice_no ?? r.id.slice(0, 8), meta: [r.supplier_name ?? '', formatDisplayDate(r.created_at)].filter(Boolean).join(' • '), trailing: formatMoney(r.total_cents) }));
  }, [store]);

  const chosenQty = (i: number) => clampReturnQty(parseDecimal(qty[i] ?? ''), items?.[i]?.returnable_qty ?? 0);
  const picked = (items ?? []).map((it, i) => ({ it, q: chosenQty(i) })).filter((x) => x.q > 0);
  const giving = sendingBackCents(picked.map((x) => ({ item: x.it, qty: x.q })));
  const unpaid = purchase ? purchase.paid_cents + purchase.advance_cents < purchase.total_cents : false;

  const submit = async () => {
    if (!purchase || !items || busy) return;
    if (!picked.length) {
      setError(t('purchases.return.noItemsSelected'));
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const r = await store.getState().addPurchaseReturn({
        originalPurchaseId: purchase.id,
        items: picked.map((x) => ({ variant_id: x.it.variant_id, batch_no: x.it.batch_no, qty: x.q, cost_cents: x.it.cost_cents })),
        reason: reason.trim() || null,
        settlement,
        user_id: getSignedInUser()?.id ?? null,
      });
      onDone?.(r.returnNo);
      onClose();
    } catch (err) {
      const code = err instanceof Error ? err.message : '';
      const known: Record<string, string> = {
        [PURCHASE_ERRORS.exceedsReturnable]: t('purchases.return.errorExceeds'),
        [PURCHASE_ERRORS.cancelled]: t('purchases.return.purchaseCancelled'),
        [PURCHASE_ERRORS.notReceived]: t('purchases.return.purchaseNotReceived'),
        [PURCHASE_ERRORS.notFound]: t('purchases.return.purchaseNotFound'),
        [PURCHASE_ERRORS.noSupplier]: t('purchases.return.noSupplier'),
        [PURCHASE_ERRORS.noItems]: t('purchases.return.noItemsSelected'),
      };
      setError(known[code] ?? t('purchases.return.failed'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <DialogContent
      className="max-h-[92vh] max-w-3xl overflow-auto"
      data-purchase-return
      onKeyDown={(e) => {
        if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
          e.preventDefault();
          void submit();
        }
      }}
    >
      <DialogHeader>
        <DialogTitle>{t('purchases.return.title')}</DialogTitle>
        <DialogDescription>
          {purchase ? <><bdi dir="ltr">{purchase.invoice_no}</bdi>{purchase.supplier_name ? <> · <bdi>{purchase.supplier_name}</bdi></> : null}</> : t('purchases.return.findPurchaseHint')}
        </DialogDescription>
      </DialogHeader>
      {!purchase ? (
        <div className="grid gap-1 text-sm">
          <SearchSelect
            aria-label={t('purchases.return.pickPurchase')}
            placeholder={t('purchases.return.pickPurchasePlaceholder')}
            inputValue={text}
            onInputChange={setText}
            searchFn={search}
            debounceMs={PURCHASE_RETURN_SEARCH_DEBOUNCE_MS}
            openOnEmpty
            autoFocus
            onSelect={(item) => { if (item) void store.getState().lookupPurchase(item.id).then(take); }}
            onEnterNoMatch={(typed) => { void store.getState().lookupPurchase(typed).then(take); }}
          />
          <span className="text-xs text-muted-foreground">{t('purchases.return.pickPurchaseHint')}</span>
          {pickError ? <p role="alert" className="text-destructive">{pickError}</p> : null}
        </div>
      ) : items === null ? (
        <p role="status" className="text-sm text-muted-foreground">{t('purchases.edit.loading')}</p>
      ) : items.length === 0 ? (
        <p className="text-sm">{t('purchases.return.nothingOnPurchase')}</p>
      ) : (
        <>
          {items.every((it) => it.returnable_qty <= 0) ? <p className="text-sm" role="status">{t('purchases.return.nothingToReturn')}</p> : null}
          <div className="flex justify-end">
            <Button size="sm" variant="outline" data-return-all onClick={() => { setQty(Object.fromEntries(items.map((it, i) => [i, String(it.returnable_qty)]))); }}>
              {t('sales.editor.returnEverything')}
            </Button>
          </div>
          <table className="w-full text-sm" data-return-lines>
            <thead className="text-xs">
              <tr className="border-b">
                <th className="p-1 text-start">{t('purchases.productHeader')}</th>
                <th className="p-1 text-end">{t('purchases.costHeader')}</th>
                <th className="p-1">{t('purchases.qtyHeader')}</th>
                <th className="p-1 text-end">{t('purchases.totalHeader')}</th>
              </tr>
            </thead>
            <tbody>
              {items.map((it, i) => {
                const q = chosenQty(i);
                const setQ = (n: number) => { setQty((m) => ({ ...m, [i]: String(clampReturnQty(n, it.returnable_qty)) })); };
                return (
                  <tr key={`${it.variant_id}|${it.batch_no}`} className="border-b align-top" data-return-line={i}>
                    <td className="p-1">
                      <bdi>{it.product_name}</bdi>
                      <span className="flex flex-wrap gap-1 text-[11px] text-muted-foreground">
                        {it.sku ? <span className="rounded bg-muted px-1" dir="ltr">{it.sku}</span> : null}
                        {it.serial_no ? <span className="rounded bg-muted px-1" dir="ltr">{it.serial_no}</span> : it.batch_no && it.batch_no !== 'MAIN' ? <span className="rounded bg-muted px-1" dir="ltr">{it.batch_no}</span> : null}
                        <span>{substitute(t('purchases.return.receivedQty'), { qty: formatQtyNumber(it.received_qty) })}</span>
                        {it.returned_qty > 0 ? <span>{substitute(t('returns.alreadyBack'), { qty: formatQtyNumber(it.returned_qty) })}</span> : null}
                      </span>
                    </td>
                    <td className="p-1 text-end" dir="ltr">{formatMoney(it.cost_cents)}</td>
                    <td className="p-1">
                      {it.returnable_qty <= 0 ? (
                        <span className="text-xs text-muted-foreground">{t('purchases.return.noneInStock')}</span>
                      ) : (
                        <span className="flex items-center justify-center gap-1">
                          <Button size="icon-xs" variant="outline" aria-label="-" disabled={q <= 0} onClick={() => { setQ(q - 1); }}><MinusIcon /></Button>
                          <Input
                            aria-label={`${t('purchases.qtyHeader')} ${it.product_name}`}
                            className="h-8 w-20 text-center"
                            inputMode="decimal"
                            dir="ltr"
                            value={qty[i] ?? ''}
                            placeholder="0"
                            data-return-qty
                            onChange={(e) => {
                              const typed = e.target.value;
                              const n = parseDecimal(typed);
                              setQty((m) => ({ ...m, [i]: Number.isFinite(n) && n > it.returnable_qty ? String(it.returnable_qty) : typed }));
                            }}
                          />
                          <Button size="icon-xs" variant="outline" aria-label="+" disabled={q >= it.returnable_qty} onClick={() => { setQ(q + 1); }}><PlusIcon /></Button>
                        </span>
                      )}
                    </td>
                    <td className="p-1 text-end" dir="ltr">{q > 0 ? formatMoney(returnedCents(it, q, it.cost_cents)) : ''}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
          <p className="flex justify-between text-sm font-medium" data-sending-back>
            <span>{t('purchases.return.totalBack')} · {picked.length}</span>
            <bdi dir="ltr">{formatMoney(giving)}</bdi>
          </p>
          <fieldset className="grid gap-1 text-sm">
            <legend className="font-medium">{t('purchases.return.settlement')}</legend>
            {(['credit', 'refund'] as const).map((s) => (
              <label key={s} className="flex items-start gap-2">
                <input type="radio" name="purchase-settlement" value={s} checked={settlement === s} onChange={() => { setSettlement(s); }} data-settlement={s} />
                <span className="grid">
                  <span>{s === 'credit' ? t('purchases.return.creditAccount') : t('purchases.return.cashRefund')}</span>
                  <span className="text-xs text-muted-foreground">{s === 'credit' ? t('purchases.return.creditAccountHint') : t('purchases.return.cashRefundHint')}</span>
                </span>
              </label>
            ))}
            {settlement === 'refund' && unpaid ? <p className="text-xs text-amber-700" role="alert" data-refund-warning>{t('purchases.return.cashRefundUnpaidWarning')}</p> : null}
          </fieldset>
          <label className="grid gap-1 text-sm">
            <span>{t('purchases.return.reason')}</span>
            <Input dir="auto" value={reason} placeholder={t('purchases.return.reasonPlaceholder')} onChange={(e) => { setReason(e.target.value); }} />
          </label>
        </>
      )}
      {error ? <p role="alert" className="text-sm text-destructive">{error}</p> : null}
      <DialogFooter>
        <Button variant="outline" onClick={onClose}>{t('common.cancel')}</Button>
        <Button disabled={!purchase || !items?.length || busy} onClick={() => { void submit(); }} data-submit-return>
          {busy ? t('purchases.return.submitting') : t('purchases.return.submit')}
        </Button>
      </DialogFooter>
    </DialogContent>
  );
}
