/**
 * The totals of the active cart: discount and tax rows, the bill discount
 * (percent or amount), the trade discount button and the typed total. A
 * typed total within 70 percent of the payable becomes a bill discount; one
 * above the payable asks whether to add the difference as an extra charge.
 */
import { ArrowRightIcon } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { useI18n } from '../../i18n';
import { formatMoney, formatMoneyPlain, MONEY_PROBLEM_KEYS } from '../../lib/money';
import { Button } from '../../ui/Button';
import { ConfirmDialog } from '../../ui/dialog/ConfirmDialog';
import { Input } from '../../ui/form';
import { MoneyText } from '../../ui/MoneyText';
import {
  computeCartTotals,
  discountPercentText,
  MAX_BILL_DISCOUNT_PCT,
  MIN_PAYABLE_PCT,
  minimumPayable,
  payableCents,
  readBillDiscount,
  readTypedTotal,
  tradeDiscountApplied,
  type BillDiscountProblem,
  type CartTotals,
} from '../sale/cart';
import { usePosCartStore } from '../sale/cartStore';
import { usePosCartTabsStore } from '../sale/cartTabs';
import { TOTAL_ID } from './counterFocus';
import { BURST_WINDOW_MS, isScanBurst, scanBurstId } from '../devices/scanner';
import type { TenderMethod } from '../sale/orders';

export interface TotalsPanelProps {
  totals: CartTotals;
  rate: number;
  canDiscount: boolean;
  blocked: boolean;
  onTender: (method: TenderMethod) => void;
  onOpenPayment: () => void;
  onTypedInvalidChange: (invalid: boolean) => void;
}

const TOTAL_KEYS: Readonly<Record<string, TenderMethod | 'payment'>> = { q: 'card', w: 'cash', e: 'e-wallet', u: 'payment' };

/** A typed text kept for the tab and discount it was typed for; anything else shows the stored value. */
interface Draft {
  tab: string;
  cents: number;
  text: string;
  /** Why the text was refused: the cart kept the discount it had. */
  problem?: BillDiscountProblem;
}

export function TotalsPanel({ totals, rate, canDiscount, blocked, onTender, onOpenPayment, onTypedInvalidChange }: TotalsPanelProps) {
  const { t } = useI18n();
  const items = usePosCartStore((s) => s.items);
  const discountCents = usePosCartStore((s) => s.discount_cents);
  const activeTab = usePosCartTabsStore((s) => s.activeId);
  const mode = useBusinessSettingsStore((s) => s.cartDiscountMode);
  const trade = useBusinessSettingsStore((s) => s.features.tradeDiscounts);
  const E = totals.preTotalCents;
  const { maxDiscountCents } = minimumPayable(E);
  const payable = payableCents(E, discountCents);
  const discountTooLarge = discountCents > maxDiscountCents;

  const [discDraft, setDiscDraft] = useState<Draft | null>(null);
  // Both drafts belong to the tab they were typed in: another tab shows its own cart's values.
  const [totalDraft, setTotalDraft] = useState<Omit<Draft, 'cents'> | null>(null);
  const [extra, setExtra] = useState<number | null>(null);
  // A typed total the schemes stand in the way of: above the bill they made, not above the bill without them.
  const [schemeNote, setSchemeNote] = useState<{ tab: string; payable: number } | null>(null);

  const liveDraft = discDraft?.tab === activeTab && discDraft.cents === discountCents ? discDraft : null;
  const refusal = liveDraft?.problem ?? null;
  const discText =
    liveDraft
      ? liveDraft.text
      : mode === 'percentage'
        ? discountPercentText(discountCents, E)
        : discountCents
          ? formatMoneyPlain(discountCents)
          : '';
  const editingTotal = totalDraft?.tab === activeTab ? totalDraft.text : null;
  const typed = editingTotal === null ? null : readTypedTotal(editingTotal, E);
  // A refused discount blocks payment as a typed total below the floor does, until it is mended.
  const typedInvalid = typed?.kind === 'below' || refusal !== null;

  useEffect(() => {
    onTypedInvalidChange(typedInvalid);
    // A panel that goes away (the phone's drawer closing) blocks nothing.
    return () => {
      onTypedInvalidChange(false);
    };
  }, [typedInvalid, onTypedInvalidChange]);

  const setDiscount = (cents: number) => {
    usePosCartStore.getState().setDiscount(cents / 100);
  };

  const onDiscount = (text: string) => {
    const read = readBillDiscount(text, mode === 'percentage' ? 'percentage' : 'amount', E);
    if (read.kind === 'refused') {
      setDiscDraft({ tab: activeTab, cents: discountCents, text, problem: read.problem });
      return;
    }
    setDiscount(read.discountCents);
    setDiscDraft({ tab: activeTab, cents: read.discountCents, text });
  };

  const applyTotal = (text: string) => {
    const read = readTypedTotal(text, E);
    if (read.kind === 'set') {
      setDiscount(read.discountCents);
      setDiscDraft(null);
    }
  };

  // Keys that arrive as fast as a scanner's are held back, not dropped: once
  // the burst is over with no Enter to close it (a quick hand, not a scan) the
  // whole text is applied; a scan (its Enter) gives the field back its payable.
  const heldTotal = useRef<{ text: string; burst: number } | null>(null);
  useEffect(() => {
    const held = heldTotal.current;
    // Nothing held, or the field has moved on since.
    if (held?.text !== editingTotal) return;
    const timer = setTimeout(() => {
      heldTotal.current = null;
      if (scanBurstId() !== held.burst) setTotalDraft(null);
      else applyTotal(held.text);
    }, BURST_WINDOW_MS);
    return () => {
      clearTimeout(timer);
    };
  });

  const onTotalChange = (text: string) => {
    setTotalDraft({ tab: activeTab, text });
    setSchemeNote(null);
    if (isScanBurst()) {
      heldTotal.current = { text, burst: scanBurstId() };
      return;
    }
    heldTotal.current = null;
    applyTotal(text);
  };

  const onTotalBlur = () => {
    const text = editingTotal;
    setTotalDraft(null);
    // Another tab took the counter (Ctrl + a digit): the typed total is dropped, not applied to it.
    if (totalDraft?.tab !== usePosCartTabsStore.getState().activeId) return;
    // A quick hand that leaves the field inside its burst keeps what it typed.
    const held = heldTotal.current;
    heldTotal.current = null;
    if (held?.text === text && scanBurstId() === held.burst) {
      applyTotal(held.text);
      return;
    }
    if (text === null || isScanBurst() || !items.length) return;
    const read = readTypedTotal(text, E);
    if (read.kind !== 'above') return;
    const plain = computeCartTotals(items, rate).preTotalCents;
    if (read.targetCents > plain) setExtra(read.targetCents);
    else setSchemeNote({ tab: activeTab, payable });
  };

  const onTotalKey = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    // Enter finishes the sale in cash: Enter in the empty search box, then Enter here.
    const action = e.key === 'Enter' ? 'cash' : TOTAL_KEYS[e.key.toLowerCase()];
    if (!action) return;
    e.preventDefault();
    // The Enter that closes a scanned code sells nothing.
    if (isScanBurst()) return;
    if (typed?.kind === 'above') {
      e.currentTarget.blur();
      return;
    }
    if (blocked) return;
    if (action === 'payment') onOpenPayment();
    else onTender(action);
  };

  const applied = tradeDiscountApplied(items, trade.normalPct, trade.gstPct);
  const showTrade = canDiscount && trade.enabled && (trade.normalPct > 0 || trade.gstPct > 0);
  const itemDiscounts = totals.lineDiscountCents - totals.promoDiscountCents;
  const scheme = totals.promoDiscountCents + totals.billPromoCents;

  return (
    <>
      <dl className="grid grid-cols-[1fr_auto] items-center gap-x-3 gap-y-1 text-sm" data-totals>
        <dt>{t('pos.subtotal')}</dt>
        <dd className="text-end"><MoneyText value={totals.subtotalCents} /></dd>
        {itemDiscounts > 0 ? (
          <>
            <dt>{t('pos.lineDiscounts')}</dt>
            <dd className="text-end"><MoneyText value={-itemDiscounts} /></dd>
          </>
        ) : null}
        {scheme > 0 ? (
          <>
            <dt>{t('catalog.promotions.appliedBadge')}</dt>
            <dd className="text-end"><MoneyText value={-scheme} /></dd>
          </>
        ) : null}
        {totals.gstCents > 0 ? (
          <>
            <dt>{t('pos.gst')}</dt>
            <dd className="text-end"><MoneyText value={totals.gstCents} /></dd>
          </>
        ) : null}
        {totals.taxCents > 0 && rate > 0 ? (
          <>
            <dt>
              {t('pos.tax')} (<span dir="ltr">{Math.round(rate * 100)}%</span>)
            </dt>
            <dd className="text-end"><MoneyText value={totals.taxCents} /></dd>
          </>
        ) : null}
        {canDiscount ? (
          <>
            <dt>
              <label htmlFor="pos-discount">
                {t('pos.discount')} {mode === 'percentage' ? t('pos.discountMaxHint').replace('{n}', String(MAX_BILL_DISCOUNT_PCT)) : null}
              </label>
            </dt>
            <dd className="text-end">
              {mode === 'percentage' ? (
                <Input id="pos-discount" className="h-7 w-20" inputMode="decimal" dir="ltr" value={discText} aria-invalid={refusal !== null} onChange={(e) => { onDiscount(e.target.value); }} />
              ) : (
                <Input id="pos-discount" className="h-7 w-24" inputMode="decimal" dir="ltr" value={discText} aria-invalid={refusal !== null} onChange={(e) => { onDiscount(e.target.value); }} />
              )}
            </dd>
          </>
        ) : discountCents > 0 ? (
          <>
            <dt>{t('pos.discount')}</dt>
            <dd className="text-end"><MoneyText value={-discountCents} /></dd>
          </>
        ) : null}
        {refusal !== null && refusal !== 'overCap' ? (
          <dd role="alert" className="col-span-2 text-destructive" data-discount-error={refusal}>
            {t(MONEY_PROBLEM_KEYS[refusal])}
          </dd>
        ) : discountTooLarge || refusal === 'overCap' ? (
          <dd role="alert" className="col-span-2 text-destructive" data-discount-error={refusal ?? 'overCap'}>
            {t('pos.discountMaxError')}: <span dir="ltr">{formatMoney(maxDiscountCents)} ({MAX_BILL_DISCOUNT_PCT}%)</span>
          </dd>
        ) : null}
        <dt className="text-lg font-semibold">
          <label htmlFor={TOTAL_ID}>{t('pos.total')}</label>
        </dt>
        <dd className="text-end text-lg font-semibold">
          {canDiscount ? (
            <Input
              id={TOTAL_ID}
              data-total-field
              className="h-8 w-32 text-end"
              inputMode="decimal"
              dir="ltr"
              aria-invalid={typedInvalid || undefined}
              value={editingTotal ?? formatMoneyPlain(payable)}
              onFocus={(e) => {
                setTotalDraft({ tab: activeTab, text: formatMoneyPlain(payable) });
                e.currentTarget.select();
              }}
              onChange={(e) => { onTotalChange(e.target.value); }}
              onBlur={onTotalBlur}
              onKeyDown={onTotalKey}
            />
          ) : (
            <span id={TOTAL_ID} tabIndex={-1} data-total-field>
              <MoneyText value={payable} />
            </span>
          )}
        </dd>
        {refusal !== null && editingTotal === null ? (
          // The box holds a discount the cart did not take: the total beside it says which discount it counts.
          <dd className="col-span-2 text-end text-xs text-destructive" data-total-keeps-discount>
            {t('pos.totalKeepsDiscount').replace('{amount}', formatMoney(discountCents))}
          </dd>
        ) : null}
        {typed?.kind !== 'below' && schemeNote?.tab === activeTab && schemeNote.payable === payable ? (
          <dd role="alert" className="col-span-2 text-end text-destructive" data-total-error="schemes">
            {t('pos.totalAboveSchemes').replace('{amount}', formatMoney(payable))}
          </dd>
        ) : null}
        {typed?.kind === 'below' ? (
          <dd role="alert" className="col-span-2 text-end text-destructive" data-total-error>
            {t('pos.total')} <span dir="ltr">{'>= '}{formatMoney(typed.floorCents)} ({MIN_PAYABLE_PCT}%)</span>
          </dd>
        ) : null}
      </dl>

      {showTrade ? (
        <Button
          variant={applied && items.length ? 'default' : 'outline'}
          size="sm"
          aria-pressed={applied && items.length > 0}
          disabled={!items.length}
          data-trade-discount
          onClick={() => {
            const cart = usePosCartStore.getState();
            if (applied) cart.clearLineDiscounts();
            else cart.applyTradeDiscount(trade.normalPct, trade.gstPct);
          }}
        >
          {t('pos.tradeDiscount')} ({trade.normalPct}% / {trade.gstPct}% GST)
        </Button>
      ) : null}

      <ConfirmDialog
        open={extra !== null}
        onOpenChange={(open) => {
          if (!open) setExtra(null);
        }}
        title={t('pos.extraCharge.title')}
        description={
          <span className="flex flex-col gap-2">
            <span>{t('pos.extraCharge.body')}</span>
            <span className="flex flex-wrap items-center gap-2 font-medium" data-extra-charge>
              {t('pos.extraCharge.orderTotal')}: <MoneyText value={E} />
              <ArrowRightIcon className="size-4 rtl:rotate-180" aria-hidden />
              <MoneyText value={extra ?? 0} />
              <span className="text-muted-foreground">
                (+<MoneyText value={(extra ?? 0) - E} />)
              </span>
            </span>
          </span>
        }
        confirmText={t('pos.extraCharge.confirm')}
        confirmVariant="default"
        focusConfirm
        onConfirm={() => {
          if (extra !== null) usePosCartStore.getState().applyExtraCharge(extra, rate);
          setExtra(null);
        }}
        onCancel={() => { setExtra(null); }}
      />
    </>
  );
}
