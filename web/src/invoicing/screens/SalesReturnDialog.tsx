/**
 * `SalesReturnDialog` ("Create Return"): a credit note against one sales
 * invoice. Opened with an invoice id it looks the invoice up; otherwise the
 * user finds it (the 20 newest before anything is typed, numbers looked up
 * as typed). Each line takes a quantity from 0 to what is still returnable;
 * discount and tax are scaled by the share of the sold quantity. The new
 * credit note's number goes to `onDone`.
 */
import { MinusIcon, PlusIcon } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { getSignedInUser } from '../../access/currentUser';
import { CameraScanButton } from '../../catalogue/CameraScan';
import { formatQtyNumber } from '../../catalogue/quantity';
import { useIsMobile } from '../../lib/useIsMobile';
import { useI18n } from '../../i18n';
import { substitute } from '../../i18n/lookup';
import { parseDecimal } from '../../lib/digits';
import { formatDisplayDate } from '../../lib/dates';
import { formatMoney } from '../../lib/money';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { NestedDialogContext } from '../../ui/dialog/Dialog';
import { Input } from '../../ui/form';
import { SearchSelect, type SuggestionItem } from '../../ui/search-select';
import { INVOICE_ERRORS } from '../errors';
import type { ReturnableItem, ReturnExtraTax } from '../returnable';
import { clampReturnQty, returnGivingBack, returnLineAmount, returnLineInput } from '../returnLines';
import { useSalesInvoiceStore, type StoredDocument } from '../store';

export const RETURN_SEARCH_DEBOUNCE_MS = 120;

export interface SalesReturnDialogProps {
  open: boolean;
  invoiceId?: string | null;
  onClose: () => void;
  onDone?: (returnNo: string) => void;
}

export function SalesReturnDialog({ open, invoiceId = null, onClose, onDone }: SalesReturnDialogProps) {
  const dialog = (
    <Dialog open={open} onOpenChange={(next) => { if (!next) onClose(); }}>
      {open ? <ReturnBody invoiceId={invoiceId} onClose={onClose} onDone={onDone} /> : null}
    </Dialog>
  );
  return <NestedDialogContext.Provider value={true}>{dialog}</NestedDialogContext.Provider>;
}

function ReturnBody({ invoiceId, onClose, onDone }: Omit<SalesReturnDialogProps, 'open'>) {
  const { t } = useI18n();
  const store = useSalesInvoiceStore;
  const [invoice, setInvoice] = useState<StoredDocument | null>(null);
  const [items, setItems] = useState<ReturnableItem[] | null>(null);
  const [extraTax, setExtraTax] = useState<ReturnExtraTax | null>(null);
  const [qty, setQty] = useState<Record<number, string>>({});
  const [settlement, setSettlement] = useState<'credit' | 'refund'>('credit');
  const [reason, setReason] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [pickError, setPickError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [text, setText] = useState('');
  // Phones scan the invoice's printed code with the camera; a desk's scanner types into the search.
  const phone = useIsMobile();

  const take = useCallback(async (doc: StoredDocument | null) => {
    setPickError(null);
    if (!doc) {
      setPickError(t('sales.return.invoiceNotFound'));
      return;
    }
    if (doc.type === 'credit_note') {
      setPickError(t('sales.editor.creditNoteNotInvoice'));
      return;
    }
    if (doc.status === 'cancelled') {
      setPickError(t('sales.editor.invoiceDeletedNothing'));
      return;
    }
    setInvoice(doc);
    setQty({});
    const [returnable, extra] = await Promise.all([store.getState().fetchReturnableItems(doc.id), store.getState().fetchReturnExtraTax(doc.id)]);
    setExtraTax(extra);
    setItems(returnable);
  }, [t, store]);

  useEffect(() => {
    if (invoiceId) void store.getState().lookupInvoice(invoiceId).then(take);
  }, [invoiceId, take, store]);

  const search = useCallback(async (typed: string): Promise<SuggestionItem[]> => {
    const rows = await store.getState().searchReturnableInvoices(typed);
    return rows.map((r) => ({ id: r.id, name: r.invoice_no, meta: [r.invoice_no, r.customer_name ?? '', formatDisplayDate(r.created_at)].filter(Boolean).join(' • '), trailing: formatMoney(r.total_cents) }));
  }, [store]);

  const amounts = (items ?? []).map((it, i) => returnLineAmount(it, clampReturnQty(parseDecimal(qty[i] ?? ''), it.returnable_qty)));
  const chosen = amounts.filter((a, i) => a > 0 || clampReturnQty(parseDecimal(qty[i] ?? ''), items?.[i]?.returnable_qty ?? 0) > 0).length;
  const giving = returnGivingBack(items ?? [], amounts, extraTax);
  const unpaid = invoice ? invoice.paid_cents + invoice.advance_cents < invoice.total_cents : false;

  const submit = async () => {
    if (!invoice || !items || busy) return;
    const lines = items
      .map((it, i) => ({ it, q: clampReturnQty(parseDecimal(qty[i] ?? ''), it.returnable_qty) }))
      .filter((x) => x.q > 0)
      .map((x) => returnLineInput(x.it, x.q));
    if (!lines.length) {
      setError(t('sales.return.noItemsSelected'));
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const r = await store.getState().addReturn({ originalInvoiceId: invoice.id, items: lines, reason: reason.trim() || null, settlement, user_id: getSignedInUser()?.id ?? null });
      onDone?.(r.returnNo);
      onClose();
    } catch (err) {
      const code = err instanceof Error ? err.message : '';
      setError(
        code === INVOICE_ERRORS.exceedsReturnableQty
          ? t('sales.return.errorExceeds')
          : code === INVOICE_ERRORS.invoiceCancelled
            ? t('sales.editor.invoiceDeletedNothing')
            : code === INVOICE_ERRORS.invoiceNotFound
              ? t('sales.return.invoiceNotFound')
              : t('sales.return.failed'),
      );
    } finally {
      setBusy(false);
    }
  };

  return (
    <DialogContent
      className="max-h-[92vh] max-w-3xl overflow-auto"
      data-sales-return
      onKeyDown={(e) => {
        if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
          e.preventDefault();
          void submit();
        }
      }}
    >
      <DialogHeader>
        <DialogTitle>{t('sales.return.createReturn')}</DialogTitle>
        <DialogDescription>{invoice ? <><bdi dir="ltr">{invoice.invoice_no}</bdi>{invoice.customer_name ? <> · <bdi>{invoice.customer_name}</bdi></> : null}</> : t('sales.return.findInvoiceHint')}</DialogDescription>
      </DialogHeader>
      {!invoice ? (
        <div className="grid gap-1 text-sm">
          <SearchSelect
            aria-label={t('sales.return.pickInvoice')}
            placeholder={t('sales.return.pickInvoicePlaceholder')}
            inputValue={text}
            onInputChange={setText}
            searchFn={search}
            debounceMs={RETURN_SEARCH_DEBOUNCE_MS}
            openOnEmpty
            autoFocus
            onSelect={(item) => { if (item) void store.getState().lookupInvoice(item.id).then(take); }}
            onEnterNoMatch={(typed) => { void store.getState().lookupInvoice(typed).then(take); }}
          />
          {phone ? (
            <CameraScanButton
              variant="outline"
              size="sm"
              className="w-fit"
              title={t('sales.return.scanInvoice')}
              label={t('sales.return.scanInvoice')}
              onScan={(code) => { void store.getState().lookupInvoice(code.trim()).then(take); }}
            />
          ) : null}
          <span className="text-xs text-muted-foreground">{t('sales.return.pickInvoiceHint')}</span>
          {pickError ? <p role="alert" className="text-destructive">{pickError}</p> : null}
        </div>
      ) : items === null ? (
        <p role="status" className="text-sm text-muted-foreground">{t('sales.loading')}</p>
      ) : items.length === 0 ? (
        <p className="text-sm">{t('sales.return.nothingOnInvoice')}</p>
      ) : (
        <>
          {items.every((it) => it.returnable_qty <= 0) ? <p className="text-sm">{t('sales.return.nothingToReturn')}</p> : null}
          <div className="flex justify-end">
            <Button size="sm" variant="outline" onClick={() => { setQty(Object.fromEntries(items.map((it, i) => [i, String(it.returnable_qty)]))); }}>
              {t('sales.editor.returnEverything')}
            </Button>
          </div>
          <table className="w-full text-sm" data-return-lines>
            <thead className="text-xs">
              <tr className="border-b">
                <th className="p-1 text-start">{t('sales.productHeader')}</th>
                <th className="p-1 text-end">{t('sales.dialog.price')}</th>
                <th className="p-1">{t('sales.dialog.qty')}</th>
                <th className="p-1 text-end">{t('sales.dialog.total')}</th>
              </tr>
            </thead>
            <tbody>
              {items.map((it, i) => {
                const q = clampReturnQty(parseDecimal(qty[i] ?? ''), it.returnable_qty);
                const setQ = (n: number) => { setQty((m) => ({ ...m, [i]: String(clampReturnQty(n, it.returnable_qty)) })); };
                return (
                  <tr key={`${it.variant_id}|${it.batch_no}|${it.unit ?? ''}`} className="border-b align-top" data-return-line={i}>
                    <td className="p-1">
                      <bdi>{it.product_name}</bdi>
                      <span className="flex flex-wrap gap-1 text-[11px] text-muted-foreground">
                        {it.sku ? <span className="rounded bg-muted px-1" dir="ltr">{it.sku}</span> : null}
                        {it.unit ? <span className="rounded bg-muted px-1">{it.unit}</span> : null}
                        {it.batch_no && it.batch_no !== 'MAIN' ? <span className="rounded bg-muted px-1" dir="ltr">{it.batch_no}</span> : null}
                        <span>{substitute(t('returns.soldQty'), { qty: formatQtyNumber(it.original_qty) })}</span>
                        {it.returned_qty > 0 ? <span>{substitute(t('returns.alreadyBack'), { qty: formatQtyNumber(it.returned_qty) })}</span> : null}
                      </span>
                    </td>
                    <td className="p-1 text-end" dir="ltr">{formatMoney(it.price_cents)}</td>
                    <td className="p-1">
                      {it.returnable_qty <= 0 ? (
                        <span className="text-xs text-muted-foreground">{t('sales.editor.allBack')}</span>
                      ) : (
                        <span className="flex items-center justify-center gap-1">
                          <Button size="icon-xs" variant="outline" aria-label="-" disabled={q <= 0} onClick={() => { setQ(q - 1); }}><MinusIcon /></Button>
                          <Input
                            aria-label={`${t('sales.dialog.qty')} ${it.product_name}`}
                            className="h-8 w-20 text-center"
                            inputMode="decimal"
                            dir="ltr"
                            value={qty[i] ?? ''}
                            placeholder="0"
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
                    <td className="p-1 text-end" dir="ltr">{q > 0 ? formatMoney(amounts[i] ?? 0) : ''}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
          <p className="flex justify-between text-sm font-medium" data-giving-back>
            <span>{t('sales.editor.givingBack')} · {chosen}</span>
            <bdi dir="ltr">{formatMoney(giving.totalCents)}</bdi>
          </p>
          {giving.extraCents > 0 ? (
            <p className="flex justify-between text-xs text-muted-foreground" data-giving-extra-tax>
              <span>{`${extraTax?.label ?? 'Advance Tax'}${extraTax?.rateBps ? ` (${String(extraTax.rateBps / 100)}%)` : ''}`}</span>
              <bdi dir="ltr">{formatMoney(giving.extraCents)}</bdi>
            </p>
          ) : null}
          <fieldset className="grid gap-1 text-sm">
            <legend className="font-medium">{t('sales.return.settlement')}</legend>
            {(['credit', 'refund'] as const).map((s) => (
              <label key={s} className="flex items-start gap-2">
                <input type="radio" name="settlement" checked={settlement === s} onChange={() => { setSettlement(s); }} />
                <span className="grid">
                  <span>{s === 'credit' ? t('sales.return.creditAccount') : t('sales.return.cashRefund')}</span>
                  <span className="text-xs text-muted-foreground">{s === 'credit' ? t('sales.return.creditAccountHint') : t('sales.return.cashRefundHint')}</span>
                </span>
              </label>
            ))}
            {settlement === 'refund' && unpaid ? <p className="text-xs text-amber-700" role="alert">{t('sales.return.cashRefundUnpaidWarning')}</p> : null}
          </fieldset>
          <label className="grid gap-1 text-sm">
            <span>{t('sales.return.reason')}</span>
            <Input dir="auto" value={reason} placeholder={t('sales.return.reasonPlaceholder')} onChange={(e) => { setReason(e.target.value); }} />
          </label>
        </>
      )}
      {error ? <p role="alert" className="text-sm text-destructive">{error}</p> : null}
      <DialogFooter>
        <Button variant="outline" onClick={onClose}>{t('common.cancel')}</Button>
        <Button disabled={!invoice || !items?.length || busy} onClick={() => { void submit(); }} data-submit-return>
          {busy ? t('sales.return.submitting') : t('sales.return.createReturn')}
        </Button>
      </DialogFooter>
    </DialogContent>
  );
}
