/**
 * The return dialog: find the bill (or, with the right, take goods back
 * without one), set what comes back and at what price, choose cash or the
 * customer's account, and record the return.
 */
import { MinusIcon, PlusIcon, XIcon } from 'lucide-react';
import { useEffect, useId, useMemo, useState } from 'react';
import { usePermission } from '../../../access/hooks';
import { getSignedInUser } from '../../../access/currentUser';
import { CameraScanButton } from '../../../catalogue/CameraScan';
import { useVariantStore } from '../../../catalogue/stores';
import { formatQtyNumber } from '../../../catalogue/quantity';
import { useI18n } from '../../../i18n';
import { substitute } from '../../../i18n/lookup';
import { formatDisplayDateTime } from '../../../lib/dates';
import { formatMoney, MONEY_PROBLEM_KEYS } from '../../../lib/money';
import { useIsMobile } from '../../../lib/useIsMobile';
import { Button } from '../../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../ui/dialog';
import { Input } from '../../../ui/form/Input';
import { SegmentedControl } from '../../../ui/form/SegmentedControl';
import { SearchSelect } from '../../../ui/search-select';
import type { SuggestionItem } from '../../../ui/search-select/suggestions';
import {
  addVariantLine,
  cappedUnitCents,
  clampQty,
  hasBadPrice,
  isPriceEdited,
  lineAmounts,
  lineFromVariant,
  linesFromReturnable,
  returnErrorKey,
  returnItems,
  withPriceText,
  type DialogLine,
} from '../returnDialogModel';
import { usePosReturnStore, type ReceiptRow } from '../returnStore';
import type { Settlement } from '../returns';

export const RECEIPT_SEARCH_DEBOUNCE_MS = 120;

export interface PosReturnDialogProps {
  order: ReceiptRow | null;
  open: boolean;
  onClose: () => void;
  onDone: (returnNo: string) => void;
  /** The cash shift the return belongs to. */
  shiftId?: string | null;
}

const receiptItem = (r: { id: string; order_no: string; total_cents: number; created_at: string }): SuggestionItem => ({
  id: r.id,
  name: r.order_no,
  meta: formatDisplayDateTime(r.created_at),
  trailing: formatMoney(r.total_cents),
});

const initialSettlement = (r: ReceiptRow | null): Settlement => (r?.customer_id && r.total_cents > r.paid_cents ? 'credit' : 'cash');

export function PosReturnDialog({ order, open, onClose, onDone, shiftId }: PosReturnDialogProps) {
  const submitting = usePosReturnStore((s) => s.submitting);
  return (
    <Dialog
      open={open}
      onOpenChange={(next) => {
        if (!next && !submitting) onClose();
      }}
    >
      {/* Opening, or another order, starts from a clean dialog. */}
      {open ? <ReturnBody key={order?.id ?? ''} order={order} onClose={onClose} onDone={onDone} shiftId={shiftId} /> : null}
    </Dialog>
  );
}

function ReturnBody({ order, onClose, onDone, shiftId }: Omit<PosReturnDialogProps, 'open'>) {
  const { t } = useI18n();
  const store = usePosReturnStore();
  const mayGoWithoutBill = usePermission('return_without_receipt');
  const variants = useVariantStore((s) => s.variants);
  const fetchVariants = useVariantStore((s) => s.fetchVariants);
  const [receipt, setReceipt] = useState<ReceiptRow | null>(order);
  const [search, setSearch] = useState('');
  const [productSearch, setProductSearch] = useState('');
  const [lines, setLines] = useState<DialogLine[]>([]);
  // The receipt whose returnable lines have come in: until then an empty list is no answer yet.
  const [loadedFor, setLoadedFor] = useState<string | null>(null);
  const [reason, setReason] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [noReceipt, setNoReceipt] = useState(false);
  const [settlement, setSettlement] = useState<Settlement>(initialSettlement(order));
  const reasonId = useId();
  const receiptBoxId = useId();
  // Phones scan the receipt's printed code with the camera; a desk's scanner types into the search.
  const phone = useIsMobile();

  useEffect(() => {
    if (!receipt) return;
    let live = true;
    void store.loadReturnable(receipt.id).then((list) => {
      if (!live) return;
      setLines(linesFromReturnable(list));
      setLoadedFor(receipt.id);
    });
    return () => {
      live = false;
    };
    // The store's functions never change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [receipt]);

  useEffect(() => {
    if (noReceipt) void fetchVariants();
  }, [noReceipt, fetchVariants]);

  const products = useMemo(
    () =>
      variants
        .filter((v) => v.active && v.variant_active && v.is_sellable)
        .map((v): SuggestionItem => ({ id: v.variant_id, name: v.product_name, meta: [v.name, v.sku, v.barcode].filter(Boolean).join(' · '), trailing: formatMoney(v.price_cents) })),
    [variants],
  );

  const lookup = async (text: string) => {
    setError(null);
    const found = await store.lookupReceipt(text);
    if (found && found.type !== 'return' && found.status === 'paid') {
      setReceipt(found);
      setSettlement(initialSettlement(found));
    } else setError(t('returns.receiptNotFound'));
  };

  const setLine = (key: string, change: (l: DialogLine) => DialogLine) => {
    setLines((list) => list.map((l) => (l.key === key ? change(l) : l)));
  };

  const chosen = lines.filter((l) => l.qty > 0);
  const total = chosen.reduce((s, l) => s + lineAmounts(l).total, 0);
  const allReturned = Boolean(receipt) && lines.length > 0 && lines.every((l) => l.max !== null && l.max <= 0);
  const nothingOnReceipt = Boolean(receipt) && loadedFor === receipt?.id && lines.length === 0;
  const closeOnly = allReturned || nothingOnReceipt;
  const hasCustomer = Boolean(receipt?.customer_id);
  const canConfirm = (Boolean(receipt) || noReceipt) && !closeOnly && !store.submitting && chosen.length > 0 && !hasBadPrice(lines);

  const confirm = async () => {
    if (!canConfirm) return;
    setError(null);
    try {
      const result = await store.submitReturn({
        refOrderId: receipt?.id ?? null,
        items: returnItems(lines),
        settlement: hasCustomer ? settlement : 'cash',
        reason: reason.trim() || null,
        customer_id: receipt?.customer_id ?? null,
        shift_id: shiftId ?? null,
        user_id: getSignedInUser()?.id ?? null,
      });
      onDone(result.returnNo);
      onClose();
    } catch (err) {
      setError(t(returnErrorKey(err)));
    }
  };

  const picking = !receipt && !noReceipt;
  return (
    <DialogContent
      className="sm:max-w-2xl"
      onKeyDown={(e) => {
        if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
          e.preventDefault();
          void confirm();
        }
      }}
    >
      <DialogHeader>
        <DialogTitle>{t('returns.title')}</DialogTitle>
        <DialogDescription>{receipt ? substitute(t('returns.againstBill'), { no: receipt.order_no }) : t('returns.findReceiptHint')}</DialogDescription>
      </DialogHeader>

      {picking ? (
        <div className="grid gap-3">
          <div className="grid gap-1">
            <label htmlFor={receiptBoxId} className="text-sm font-medium">
              {t('returns.receiptNo')}
            </label>
            {/* Above the box: its list opens under it and would cover the hint. */}
            {phone ? <span className="text-xs text-muted-foreground" data-scan-bill-hint>{t('returns.scanBillHint')}</span> : null}
            <div className="flex items-center gap-2">
              <div className="min-w-0 flex-1">
                <SearchSelect
                  id={receiptBoxId}
                  inputValue={search}
                  onInputChange={setSearch}
                  searchFn={async (text) => (await store.searchReceipts(text)).map(receiptItem)}
                  debounceMs={RECEIPT_SEARCH_DEBOUNCE_MS}
                  openOnEmpty
                  autoFocus
                  placeholder={t('returns.receiptNoPlaceholder')}
                  onSelect={(item) => {
                    if (item) void lookup(item.id);
                  }}
                  onEnterNoMatch={(text) => {
                    void lookup(text);
                  }}
                />
              </div>
              {phone ? (
                <CameraScanButton
                  variant="outline"
                  size="icon"
                  title={t('returns.scanBill')}
                  onScan={(code) => {
                    void lookup(code.trim());
                  }}
                />
              ) : null}
            </div>
          </div>
          {mayGoWithoutBill ? (
            <Button
              variant="outline"
              onClick={() => {
                setNoReceipt(true);
                setError(null);
              }}
            >
              {t('returns.withoutReceipt')}
            </Button>
          ) : null}
        </div>
      ) : null}

      {noReceipt ? (
        <div className="grid gap-2">
          <p className="text-sm text-muted-foreground">{t('returns.noReceiptWarning')}</p>
          <SearchSelect
            inputValue={productSearch}
            onInputChange={setProductSearch}
            items={products}
            placeholder={t('returns.addItemPlaceholder')}
            onSelect={(item) => {
              const v = item ? variants.find((x) => x.variant_id === item.id) : undefined;
              if (v) setLines((list) => addVariantLine(list, lineFromVariant(v)));
              setProductSearch('');
            }}
          />
          {!lines.length ? <p className="text-sm text-muted-foreground">{t('returns.addItemsToStart')}</p> : null}
        </div>
      ) : null}

      {closeOnly ? (
        <p className="text-sm" data-nothing-to-return>
          {t(nothingOnReceipt ? 'returns.nothingOnReceipt' : 'returns.allReturned')}
        </p>
      ) : (
        <>
          {receipt && lines.length > 0 ? (
            <Button
              variant="ghost"
              size="sm"
              className="justify-self-end"
              onClick={() => {
                setLines((list) => list.map((l) => ({ ...l, qty: clampQty(l, l.max ?? l.qty) })));
              }}
            >
              {t('returns.returnEverything')}
            </Button>
          ) : null}
          <ul className="grid max-h-80 gap-2 overflow-y-auto">
            {lines.map((l) => (
              <ReturnLineRow key={l.key} line={l} removable={noReceipt} onChange={(change) => {
                  setLine(l.key, change);
                }}
                onRemove={() => {
                  setLines((list) => list.filter((x) => x.key !== l.key));
                }} />
            ))}
          </ul>
          {receipt || noReceipt ? (
            <div className="grid gap-3">
              {hasCustomer ? (
                <div className="grid gap-1">
                  <span className="text-sm font-medium">{t('returns.howToSettle')}</span>
                  <SegmentedControl<Settlement>
                    value={settlement}
                    onChange={setSettlement}
                    options={[
                      { value: 'cash', label: t('returns.settleCash'), title: t('returns.settleCashHint') },
                      { value: 'credit', label: t('returns.settleCredit'), title: t('returns.settleCreditHint') },
                    ]}
                  />
                </div>
              ) : null}
              <div className="grid gap-1">
                <label htmlFor={reasonId} className="text-sm font-medium">
                  {t('returns.reason')}
                </label>
                <Input id={reasonId} value={reason} placeholder={t('returns.reasonPlaceholder')} onChange={(e) => {
                    setReason(e.target.value);
                  }} />
              </div>
            </div>
          ) : null}
        </>
      )}

      {error ? (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      ) : null}

      <DialogFooter>
        {closeOnly ? (
          <Button variant="outline" onClick={onClose}>
            {t('common.close')}
          </Button>
        ) : (
          <>
            <div className="me-auto text-sm" data-testid="return-total">
              {t('returns.totalBack')} ({chosen.length}): <strong>{formatMoney(total)}</strong>
            </div>
            <Button variant="outline" onClick={onClose} disabled={store.submitting}>
              {t('common.cancel')}
            </Button>
            <Button onClick={() => void confirm()} disabled={!canConfirm}>
              {store.submitting ? t('returns.submitting') : t('returns.confirm')}
            </Button>
          </>
        )}
      </DialogFooter>
    </DialogContent>
  );
}

interface RowProps {
  line: DialogLine;
  removable: boolean;
  onChange: (change: (l: DialogLine) => DialogLine) => void;
  onRemove: () => void;
}

function ReturnLineRow({ line, removable, onChange, onRemove }: RowProps) {
  const { t } = useI18n();
  const spent = line.max !== null && line.max <= 0;
  const edited = isPriceEdited(line);
  const amounts = lineAmounts(line);
  return (
    <li className={`grid gap-1 rounded-md border p-2 ${spent ? 'opacity-50' : ''}`} data-testid="return-line">
      <div className="flex items-center gap-2">
        <div className="min-w-0 flex-1">
          <div className="truncate text-sm font-medium">{line.name}</div>
          <div className="truncate text-xs text-muted-foreground">
            {[line.sku, line.soldQty > 0 ? substitute(t('returns.soldQty'), { qty: formatQtyNumber(line.soldQty) }) : '', line.returnedQty > 0 ? substitute(t('returns.alreadyBack'), { qty: formatQtyNumber(line.returnedQty) }) : '']
              .filter(Boolean)
              .join(' · ')}
          </div>
        </div>
        {spent ? (
          <span className="text-xs">{t('returns.allBack')}</span>
        ) : (
          <div className="flex items-center gap-1">
            <Button size="icon-sm" variant="outline" aria-label={t('returns.decrease')} onClick={() => {
                onChange((l) => ({ ...l, qty: clampQty(l, l.qty - 1) }));
              }}>
              <MinusIcon />
            </Button>
            <Input
              aria-label={line.name}
              inputMode="decimal"
              className="h-8 w-20 text-center"
              value={String(line.qty)}
              onChange={(e) => {
                const text = e.target.value;
                onChange((l) => ({ ...l, qty: clampQty(l, text) }));
              }}
            />
            <Button
              size="icon-sm"
              variant="outline"
              aria-label={t('returns.increase')}
              disabled={line.max !== null && line.qty >= line.max}
              onClick={() => {
                onChange((l) => ({ ...l, qty: clampQty(l, l.qty + 1) }));
              }}
            >
              <PlusIcon />
            </Button>
          </div>
        )}
        {removable ? (
          <Button size="icon-sm" variant="ghost" aria-label={t('common.delete')} onClick={onRemove}>
            <XIcon />
          </Button>
        ) : null}
      </div>
      {!spent ? (
        <div className="flex items-center gap-2 text-sm">
          <span className="text-muted-foreground">{t('returns.unitPrice')}</span>
          <Input
            aria-label={`${t('returns.unitPrice')} ${line.name}`}
            aria-invalid={line.priceNote ? true : undefined}
            inputMode="decimal"
            className="h-8 w-28"
            value={line.priceText}
            onChange={(e) => {
              const text = e.target.value;
              onChange((l) => withPriceText(l, text));
            }}
          />
          {edited ? <s className="text-muted-foreground">{formatMoney(cappedUnitCents(line))}</s> : null}
          {/* The line's amount once something comes back: beside the unit's price, a 0 read as the price. */}
          {line.qty > 0 ? <span className="ms-auto font-medium" data-line-back>{formatMoney(amounts.total)}</span> : null}
        </div>
      ) : null}
      {!spent && line.priceNote ? (
        <p className="text-xs text-destructive" data-price-note={line.priceNote}>
          {line.priceNote === 'capped' ? substitute(t('returns.priceCapped'), { amount: formatMoney(cappedUnitCents(line)) }) : t(MONEY_PROBLEM_KEYS[line.priceProblem ?? 'notANumber'])}
        </p>
      ) : null}
    </li>
  );
}
