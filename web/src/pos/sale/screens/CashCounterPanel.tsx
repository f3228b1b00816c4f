/**
 * The cash counter of the cart panel: note buttons (Alt+1 … Alt+7) and a
 * typed amount add up what the customer handed over for the active cart;
 * a badge shows the change to give or what is still short.
 */
import { BanknoteIcon, ChevronUpIcon, XIcon } from 'lucide-react';
import { useEffect, useRef, type KeyboardEvent } from 'react';
import { useBusinessSettingsStore } from '../../../access/businessSettingsStore';
import { usePermission } from '../../../access/hooks';
import { useI18n } from '../../../i18n';
import { mergeClassNames } from '../../../lib/classNames';
import { formatMoney } from '../../../lib/money';
import { useIsMobile } from '../../../lib/useIsMobile';
import { useUiPref } from '../../../settings/uiPrefs';
import { Button } from '../../../ui/Button';
import { Input } from '../../../ui/form';
import { CASH_NOTES, cashDifference, EMPTY_CASH_COUNT, noteForAltDigit, noteLabel, useCashCounterStore } from '../cashCounter';
import { usePosCartTabsStore } from '../cartTabs';

/** On wide screens, for businesses in Pakistan with the cash counter switched on. */
export function useCashCounterShown(): boolean {
  const enabled = useBusinessSettingsStore((s) => s.features.cashCounter.enabled);
  const country = useBusinessSettingsStore((s) => s.business?.country ?? null);
  const mobile = useIsMobile();
  return enabled && country === 'PK' && !mobile;
}

export interface CashCounterPanelProps {
  totalCents: number;
  cartEmpty: boolean;
  /** Enter in the amount field: the counter moves on to its total field. */
  onAmountEntered?: () => void;
  /** Alt+1 … Alt+7 add notes while expanded; off where the page answers those keys itself. */
  keys?: boolean;
}

export function CashCounterPanel(props: CashCounterPanelProps) {
  return useCashCounterShown() ? <CashCounterBox {...props} /> : null;
}

/** The box itself, whatever the settings say. */
export function CashCounterBox({ totalCents, cartEmpty, onAmountEntered, keys = true }: CashCounterPanelProps) {
  const { t } = useI18n();
  const [expanded, setExpanded] = useUiPref('pos.cashCounter.expanded');
  const tab = usePosCartTabsStore((s) => s.activeId);
  const entry = useCashCounterStore((s) => s.byCart[tab]) ?? EMPTY_CASH_COUNT;
  const focusTick = useCashCounterStore((s) => s.focusTick);
  const counter = useCashCounterStore.getState();
  const canGoToTotal = usePermission('apply_discount');
  const amountRef = useRef<HTMLInputElement>(null);
  const firstTick = useRef(focusTick);

  // An emptied cart (a sale done, a cart cleared) starts the count over.
  useEffect(() => {
    if (cartEmpty) useCashCounterStore.getState().clearAll(tab);
  }, [cartEmpty, tab]);

  useEffect(() => {
    if (focusTick === firstTick.current) return;
    const input = amountRef.current;
    if (!input) return;
    input.focus();
    input.select();
  }, [focusTick]);

  useEffect(() => {
    if (!expanded || !keys) return;
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (!event.altKey || event.ctrlKey || event.metaKey) return;
      const note = noteForAltDigit(event.code.startsWith('Digit') ? event.code.slice(5) : event.key);
      if (note === undefined) return;
      event.preventDefault();
      useCashCounterStore.getState().addNote(tab, note);
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
    };
  }, [expanded, keys, tab]);

  const { receivedCents, differenceCents } = cashDifference(entry, totalCents);
  const short = differenceCents < 0;

  if (!expanded) {
    return (
      <Button variant="outline" size="sm" className="w-full" onClick={() => { setExpanded(true); }} data-cash-counter="collapsed">
        <BanknoteIcon />
        {t('pos.cashCounter.title')}
      </Button>
    );
  }

  const onAmountKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter' || !canGoToTotal) return;
    event.preventDefault();
    onAmountEntered?.();
  };

  return (
    <section data-cash-counter="expanded" className="flex flex-col gap-2 rounded-xl border bg-muted/30 p-2">
      <div className="flex items-center gap-2">
        <BanknoteIcon className="size-4 text-muted-foreground" />
        <span className="flex-1 text-sm font-medium">{t('pos.cashCounter.title')}</span>
        {receivedCents > 0 ? (
          <Button variant="ghost" size="xs" onClick={() => { counter.clearAll(tab); }}>
            {t('pos.cashCounter.clear')}
          </Button>
        ) : null}
        <Button variant="ghost" size="icon-xs" aria-label={t('common.close')} title={t('common.close')} onClick={() => { setExpanded(false); }}>
          <ChevronUpIcon />
        </Button>
      </div>
      <div className="grid grid-cols-7 gap-1">
        {CASH_NOTES.map((note, i) => {
          const count = entry.counts[note] ?? 0;
          return (
            <div key={note} className="relative">
              <Button
                variant="outline"
                size="sm"
                className="w-full px-0 tabular-nums"
                title={`Alt + ${String(i + 1)}`}
                data-note={note}
                onClick={() => { counter.addNote(tab, note); }}
              >
                {noteLabel(note)}
              </Button>
              {count > 0 ? (
                <button
                  type="button"
                  data-note-count={note}
                  aria-label={`${t('common.clear')} ${noteLabel(note)}`}
                  className="absolute -end-1 -top-1.5 flex h-4 min-w-4 items-center justify-center gap-0.5 rounded-full bg-primary px-1 text-[10px] font-semibold text-primary-foreground"
                  onClick={() => { counter.clearNote(tab, note); }}
                >
                  {count}
                  <XIcon className="size-2.5" />
                </button>
              ) : null}
            </div>
          );
        })}
      </div>
      <Input
        ref={amountRef}
        inputMode="decimal"
        placeholder={t('pos.cashCounter.manualPlaceholder')}
        aria-label={t('pos.cashCounter.manualPlaceholder')}
        value={entry.manualInput}
        onChange={(e) => { counter.setManualInput(tab, e.target.value); }}
        onKeyDown={onAmountKey}
      />
      {receivedCents > 0 ? (
        <div
          data-cash-result={short ? 'short' : 'change'}
          className={mergeClassNames(
            'flex flex-wrap items-center justify-center gap-1.5 rounded-lg px-2 py-1 text-sm font-medium tabular-nums',
            short ? 'bg-amber-500/15 text-amber-700 dark:text-amber-400' : 'bg-emerald-500/15 text-emerald-700 dark:text-emerald-400',
          )}
        >
          <span>
            {t('pos.cashCounter.received')} {formatMoney(receivedCents)}
          </span>
          <span aria-hidden>·</span>
          <span>
            {t(short ? 'pos.cashCounter.shortBy' : 'pos.cashCounter.changeDue')} {formatMoney(Math.abs(differenceCents))}
          </span>
        </div>
      ) : null}
    </section>
  );
}
