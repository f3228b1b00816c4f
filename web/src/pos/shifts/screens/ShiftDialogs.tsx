/**
 * The cashier's shift on screen: the form that opens a shift with the cash
 * counted in, the current-shift panel that counts it out, and the prompt
 * that offers to close it at sign-out or when the window closes.
 */
import { useEffect, useId, useState, type SyntheticEvent } from 'react';
import { usePermission } from '../../../access/hooks';
import { useBusinessSettingsStore } from '../../../access/businessSettingsStore';
import { useAuthStore } from '../../../auth/store';
import { useI18n } from '../../../i18n';
import { formatDisplayDateTime } from '../../../lib/dates';
import { elapsedText } from './elapsed';
import { formatMoney, formatMoneyPlain } from '../../../lib/money';
import { roundHalfUp } from '../../../lib/rounding';
import { readAmount } from '../../../parties/screens/formText';
import { signOut } from '../../../auth/signOut';
import { Button } from '../../../ui/Button';
import { DialogHeader, DialogTitle } from '../../../ui/dialog';
import { Field, FieldDescription, FieldError, FieldGroup, FieldLabel, InputGroup, InputGroupAddon, InputGroupInput, Textarea } from '../../../ui/form';
import { MoneyText } from '../../../ui/MoneyText';
import { closeShift, drawerState, getShiftSummary, openShift, type Shift, type ShiftSummary } from '../../../ledger/shifts/shifts';
import { useShiftStore } from '../../../ledger/shifts/shiftStore';

const errorText = (err: unknown): string => (err instanceof Error ? err.message : '');

function CashInput({ id, value, onChange, autoFocus }: { id: string; value: string; onChange: (text: string) => void; autoFocus?: boolean }) {
  const symbol = useBusinessSettingsStore((s) => s.currencySymbol);
  return (
    <InputGroup>
      {symbol ? <InputGroupAddon>{symbol}</InputGroupAddon> : null}
      <InputGroupInput
        id={id}
        inputMode="decimal"
        dir="ltr"
        autoFocus={autoFocus}
        value={value}
        onChange={(e) => {
          onChange(e.target.value);
        }}
      />
    </InputGroup>
  );
}

/** Shown by the counter while the signed-in user has no open shift. */
export function OpenShiftForm() {
  const { t } = useI18n();
  const ids = useId();
  const user = useAuthStore((s) => s.currentUser);
  const canOpen = usePermission('open_shift');
  const setActiveShift = useShiftStore((s) => s.setActiveShift);
  const [cash, setCash] = useState('');
  const [notes, setNotes] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [opening, setOpening] = useState(false);
  const amount = readAmount(cash);

  const start = async () => {
    if (!user) return;
    if (amount.invalid || amount.cents === null) {
      setError(t('pos.validCashAmount'));
      return;
    }
    setOpening(true);
    setError(null);
    try {
      setActiveShift(await openShift(user.id, amount.cents, notes));
    } catch (err) {
      console.error('Failed to open shift:', err);
      setError(errorText(err) || t('pos.errorOpeningShift'));
    } finally {
      setOpening(false);
    }
  };

  const submit = (event: SyntheticEvent) => {
    event.preventDefault();
    if (canOpen && cash.trim() && !opening) void start();
  };

  return (
    <div className="flex flex-1 items-center justify-center p-4" data-view="open-shift">
      <form onSubmit={submit} noValidate className="grid w-full max-w-sm gap-5 rounded-2xl border bg-card p-6 shadow-sm">
        <div className="grid gap-1">
          <h2 className="text-xl font-semibold">{t('pos.openShift')}</h2>
          <p className="text-sm text-muted-foreground">
            {user?.name.trim() ? `${t('pos.greetingPrefix')}${user.name}` : t('pos.hello')}
          </p>
        </div>
        <FieldGroup>
          <Field>
            <FieldLabel htmlFor={`${ids}-cash`}>{t('pos.startingCashLabel')}</FieldLabel>
            <CashInput
              id={`${ids}-cash`}
              value={cash}
              autoFocus
              onChange={(text) => {
                setCash(text);
                setError(null);
              }}
            />
            {amount.invalid ? <FieldError>{t('pos.validCashAmount')}</FieldError> : null}
            {!amount.invalid && amount.cents !== null ? (
              <FieldDescription data-testid="opening-echo">
                <MoneyText value={amount.cents} />
              </FieldDescription>
            ) : null}
          </Field>
          <Field>
            <FieldLabel htmlFor={`${ids}-notes`}>{t('pos.notesOptional')}</FieldLabel>
            <Textarea
              id={`${ids}-notes`}
              value={notes}
              placeholder={t('pos.notesPlaceholder')}
              onChange={(e) => {
                setNotes(e.target.value);
              }}
            />
          </Field>
        </FieldGroup>
        {error && !amount.invalid ? <FieldError>{error}</FieldError> : null}
        <div className="grid gap-2">
          {canOpen ? (
            <Button type="submit" disabled={!cash.trim() || amount.invalid || opening}>
              {opening ? t('pos.opening') : t('pos.startShift')}
            </Button>
          ) : null}
          <Button variant="ghost" onClick={() => void signOut()}>
            {t('pos.logOut')}
          </Button>
        </div>
      </form>
    </div>
  );
}

/** Redraws every 30 s, so the running time stays current. */
function useMinuteClock(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => {
      setNow(Date.now());
    }, 30_000);
    return () => {
      clearInterval(timer);
    };
  }, []);
  return now;
}

function SummaryRow({ label, cents, sign, strong }: { label: string; cents: number; sign?: '+' | '-'; strong?: boolean }) {
  return (
    <div className={`flex items-center justify-between gap-4 py-1 text-sm ${strong ? 'font-semibold' : ''}`}>
      <span className={strong ? '' : 'text-muted-foreground'}>{label}</span>
      <span dir="ltr">
        {sign ? <span className="text-muted-foreground">{sign} </span> : null}
        <MoneyText value={cents} />
      </span>
    </div>
  );
}

const MIX_COLOURS = { cash: 'bg-emerald-500', card: 'bg-sky-500', wallet: 'bg-violet-500' } as const;

function TenderMix({ summary }: { summary: ShiftSummary }) {
  const { t } = useI18n();
  const parts = [
    { key: 'cash' as const, label: t('settings.shift.mixCash'), cents: summary.cashSalesCents },
    { key: 'card' as const, label: t('settings.shift.mixCard'), cents: summary.cardSalesCents },
    { key: 'wallet' as const, label: t('settings.shift.mixWallet'), cents: summary.eWalletSalesCents },
  ].filter((p) => p.cents > 0);
  const sum = parts.reduce((s, p) => s + p.cents, 0);
  if (!sum) return <p className="text-sm text-muted-foreground">{t('settings.shift.noTenderYet')}</p>;
  return (
    <div className="grid gap-2" data-testid="tender-mix">
      <div className="flex h-2 overflow-hidden rounded-full bg-muted">
        {parts.map((p) => (
          <div key={p.key} className={MIX_COLOURS[p.key]} style={{ width: `${(p.cents * 100) / sum}%` }} />
        ))}
      </div>
      <div className="flex flex-wrap gap-x-4 gap-y-1 text-xs text-muted-foreground">
        {parts.map((p) => (
          <span key={p.key} className="flex items-center gap-1.5">
            <span className={`size-2 rounded-full ${MIX_COLOURS[p.key]}`} />
            {p.label} <span dir="ltr">{roundHalfUp((p.cents * 100) / sum)}%</span>
          </span>
        ))}
      </div>
    </div>
  );
}

export interface ShiftClosePanelProps {
  /** Told once the shift is closed. */
  onClosed?: (shift: Shift) => void;
}

/** The current-shift panel: what the shift took, and the form that closes it. */
export function ShiftClosePanel({ onClosed }: ShiftClosePanelProps) {
  const { t } = useI18n();
  const shift = useShiftStore((s) => s.activeShift);
  const [closedNotice, setClosedNotice] = useState(false);
  if (!shift) {
    return (
      <div className="grid gap-1 py-6 text-center" data-view="no-shift">
        {closedNotice ? (
          <p role="status" className="font-medium text-emerald-700 dark:text-emerald-400">
            {t('settings.shift.shiftClosed')}
          </p>
        ) : null}
        <p className="text-sm text-muted-foreground">{t('settings.shift.noShiftHint')}</p>
      </div>
    );
  }
  return (
    <OpenShiftPanel
      key={shift.id}
      shift={shift}
      onClosed={(closed) => {
        setClosedNotice(true);
        onClosed?.(closed);
      }}
    />
  );
}

function OpenShiftPanel({ shift, onClosed }: { shift: Shift; onClosed: (shift: Shift) => void }) {
  const { t } = useI18n();
  const ids = useId();
  const now = useMinuteClock();
  const canClose = usePermission('close_shift');
  const setActiveShift = useShiftStore((s) => s.setActiveShift);
  const [summary, setSummary] = useState<ShiftSummary | null>(null);
  const [loadError, setLoadError] = useState(false);
  const [counted, setCounted] = useState('');
  const [notes, setNotes] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [closing, setClosing] = useState(false);

  useEffect(() => {
    let live = true;
    getShiftSummary(shift.id)
      .then((s) => {
        if (live) setSummary(s);
      })
      .catch((err: unknown) => {
        console.error('Failed to load shift summary:', err);
        if (live) setLoadError(true);
      });
    return () => {
      live = false;
    };
  }, [shift.id]);

  const count = readAmount(counted);
  const expected = summary?.expectedCashCents ?? null;
  const difference = !count.invalid && count.cents !== null && expected !== null ? count.cents - expected : null;
  const state = difference === null ? null : drawerState(difference);
  const closeLabel = state === 'short' ? 'settings.shift.closeShiftShort' : state === 'over' ? 'settings.shift.closeShiftOver' : 'settings.shift.closeShift';

  const close = async () => {
    if (count.invalid || count.cents === null) {
      setError(t('settings.shift.invalidCash'));
      return;
    }
    setClosing(true);
    setError(null);
    try {
      const closed = await closeShift(shift.id, count.cents, notes);
      setActiveShift(null);
      onClosed(closed);
    } catch (err) {
      setError(errorText(err) || t('settings.shift.shiftFailed'));
      setClosing(false);
    }
  };

  const submit = (event: SyntheticEvent) => {
    event.preventDefault();
    if (canClose && counted.trim() && !count.invalid && !closing) void close();
  };

  const refundsToAccount = summary ? summary.refundTotalCents - summary.cashRefundsCents : 0;

  return (
    // Two columns by the room the panel itself has, not the screen's: inside a narrow dialog it keeps one.
    <div className="@container/shift min-w-0" data-view="current-shift">
    <div className="grid min-w-0 gap-5 @2xl/shift:grid-cols-2 [&>*]:min-w-0">
      <section className="grid content-start gap-4">
        <div>
          <p className="text-sm text-muted-foreground">
            {t('settings.shift.startedAt')} <bdi>{formatDisplayDateTime(shift.opened_at)}</bdi>
          </p>
          <p className="text-sm text-muted-foreground">
            <bdi data-testid="shift-duration">{elapsedText(t, shift.opened_at, now)}</bdi>
          </p>
        </div>
        {loadError ? <FieldError>{t('settings.shift.loadFailed')}</FieldError> : null}
        {summary ? (
          <>
            <div>
              <p className="text-xs text-muted-foreground">{t('settings.shift.netSales')}</p>
              <p className="text-3xl font-semibold" dir="ltr">
                <MoneyText value={summary.totalSalesCents} />
              </p>
            </div>
            <TenderMix summary={summary} />
            <div className="divide-y rounded-xl border px-4 py-2">
              {/* Only the cash rows carry signs: they add up to the expected cash. */}
              <SummaryRow label={t('settings.shift.openingCash')} cents={shift.opening_cash_cents} />
              <SummaryRow label={t('settings.shift.cashSales')} cents={summary.cashSalesCents} sign="+" />
              {summary.cashRefundsCents > 0 ? (
                <SummaryRow label={`${t('settings.shift.cashRefunds')} (${summary.refundCount})`} cents={summary.cashRefundsCents} sign="-" />
              ) : null}
              <SummaryRow label={t('settings.shift.expectedCash')} cents={summary.expectedCashCents} strong />
            </div>
            <div className="rounded-xl border px-4 py-2" data-testid="shift-not-cash">
              <p className="pt-1 text-xs text-muted-foreground">{t('settings.shift.notInDrawer')}</p>
              <SummaryRow label={t('settings.shift.cardSales')} cents={summary.cardSalesCents} />
              <SummaryRow label={t('settings.shift.eWallet')} cents={summary.eWalletSalesCents} />
              {refundsToAccount > 0 ? <SummaryRow label={t('settings.shift.refundsToAccount')} cents={refundsToAccount} /> : null}
            </div>
          </>
        ) : loadError ? null : (
          <p className="text-sm text-muted-foreground">{t('settings.shift.loading')}</p>
        )}
      </section>
      <form onSubmit={submit} noValidate className="grid content-start gap-4 rounded-xl border bg-muted/30 p-4">
        <h3 className="font-semibold">{t('settings.shift.closeRegister')}</h3>
        <div className="flex flex-wrap items-center justify-between gap-2 text-sm">
          <span>
            {t('settings.shift.expectedRef')}{' '}
            <span dir="ltr" className="font-semibold">
              {expected === null ? '—' : formatMoney(expected)}
            </span>
          </span>
          <Button
            size="xs"
            variant="outline"
            disabled={expected === null}
            onClick={() => {
              if (expected === null) return;
              setCounted(formatMoneyPlain(expected));
              setError(null);
            }}
          >
            {t('settings.shift.useExpected')}
          </Button>
        </div>
        <FieldGroup>
          <Field>
            <FieldLabel htmlFor={`${ids}-counted`}>{t('settings.shift.actualCash')}</FieldLabel>
            <CashInput
              id={`${ids}-counted`}
              value={counted}
              onChange={(text) => {
                setCounted(text);
                setError(null);
              }}
            />
            {count.invalid ? <FieldError data-testid="counted-invalid">{t('settings.shift.invalidCash')}</FieldError> : null}
            {difference !== null ? (
              <p
                data-testid="drawer-difference"
                data-state={state}
                className={`text-sm font-medium ${state === 'short' ? 'text-destructive' : state === 'over' ? 'text-amber-600' : 'text-emerald-600'}`}
              >
                {state === 'balanced' ? (
                  t('settings.shift.balanced')
                ) : (
                  <>
                    {t(state === 'short' ? 'settings.shift.shortBy' : 'settings.shift.overBy')} <MoneyText dir="ltr" value={Math.abs(difference)} />
                  </>
                )}
              </p>
            ) : null}
          </Field>
          <Field>
            <FieldLabel htmlFor={`${ids}-notes`}>
              {t('settings.shift.closingNotes')} <span className="text-muted-foreground">({t('settings.shift.optional')})</span>
            </FieldLabel>
            <Textarea
              id={`${ids}-notes`}
              value={notes}
              placeholder={t('settings.shift.notesPlaceholder')}
              onChange={(e) => {
                setNotes(e.target.value);
              }}
            />
          </Field>
        </FieldGroup>
        {error && !count.invalid ? <FieldError>{error}</FieldError> : null}
        {canClose ? (
          <Button type="submit" className="h-auto min-h-9 whitespace-normal" variant={state === 'short' ? 'destructive' : 'default'} disabled={!counted.trim() || count.invalid || closing}>
            {closing ? t('settings.shift.closingShift') : t(closeLabel)}
          </Button>
        ) : null}
      </form>
    </div>
    </div>
  );
}

/** The current-shift panel under its title, as the URL dialog "current-shift" shows it. */
export function CurrentShiftDialogBody({ onClosed }: ShiftClosePanelProps) {
  const { t } = useI18n();
  return (
    <>
      <DialogHeader>
        <DialogTitle>{t('settings.shift.currentShift')}</DialogTitle>
      </DialogHeader>
      <ShiftClosePanel onClosed={onClosed} />
    </>
  );
}
