/**
 * An account's statement: its newest 500 movements from every source,
 * grouped by day, each with the balance after it, walked back from the
 * current balance; what the older rows add up to stands as "Brought
 * forward". Vouchers that are neither reversed nor reversals offer Reverse.
 * A date range narrows what is listed; the balances stay those of the whole
 * statement, so a row shows the same balance with or without the range.
 */
import { ArrowDownLeftIcon, ArrowUpRightIcon } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { usePermission } from '../../access/hooks';
import { useAuthStore } from '../../auth/store';
import { useI18n } from '../../i18n';
import { formatDisplayDateLong, formatDisplayTime, addDaysToYmd } from '../../lib/dates';
import { mergeClassNames } from '../../lib/classNames';
import { formatMoney } from '../../lib/money';
import { Button } from '../../ui/Button';
import { DateRangePicker } from '../../ui/DateRangePicker';
import type { DateRange } from '../../ui/dateRangePresets';
import { ConfirmDialog, Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '../../ui/dialog';
import { useLedgerAccountStore } from '../accountStore';
import { ledgerToday } from '../clock';
import { balanceInNature } from '../direction';
import { getAccountStatement, runningStatement, voucherReversalMarks, type RunningStatementRow, type StatementRow } from '../vouchers';

export function AccountStatement({ accountId, onClose }: { accountId: string; onClose: () => void }) {
  const { t } = useI18n();
  const account = useLedgerAccountStore((s) => s.accounts.find((a) => a.id === accountId));
  const staleTick = useLedgerAccountStore((s) => s.staleTick);
  const canPost = usePermission('post_voucher');
  const userId = useAuthStore((s) => s.currentUser?.id ?? null);
  const [rows, setRows] = useState<StatementRow[]>([]);
  const [locked, setLocked] = useState<Set<string>>(new Set());
  const [loading, setLoading] = useState(true);
  const [pending, setPending] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [range, setRange] = useState<DateRange | null>(null);

  useEffect(() => {
    let live = true;
    const store = useLedgerAccountStore.getState();
    void store.fetchAccounts();
    // The rows are walked back from the account's balance: show them only
    // once that balance is as fresh as they are, or a stale one is drawn.
    Promise.all([getAccountStatement(accountId), store.refreshAccount(accountId)])
      .then(async ([list]) => {
        const marks = await voucherReversalMarks([...new Set(list.filter((r) => r.source === 'journal').map((r) => r.ref_id))]);
        if (!live) return;
        setRows(list);
        setLocked(new Set([...marks.reversed, ...marks.reversals]));
      })
      .catch((err: unknown) => {
        console.error('[AccountStatement] Failed to load the statement:', err);
      })
      .finally(() => {
        if (live) setLoading(false);
      });
    return () => {
      live = false;
    };
  }, [accountId, staleTick]);

  const nature = account?.nature ?? 'asset';
  const { rows: running, broughtForward } = useMemo(() => runningStatement(rows, account?.balance_cents ?? null), [rows, account?.balance_cents]);
  const days = useMemo(() => {
    const groups: { date: string; rows: RunningStatementRow[]; inCents: number; outCents: number }[] = [];
    for (const row of running) {
      if (range && (row.entry_date < range.from || row.entry_date > range.to)) continue;
      let group = groups.at(-1);
      if (group?.date !== row.entry_date) {
        group = { date: row.entry_date, rows: [], inCents: 0, outCents: 0 };
        groups.push(group);
      }
      group.rows.push(row);
      if (row.amount_cents > 0) group.inCents += row.amount_cents;
      else group.outCents -= row.amount_cents;
    }
    return groups;
  }, [running, range]);

  const today = ledgerToday();
  const dayLabel = (date: string) =>
    date === today ? t('accounts.voucher.today') : date === addDaysToYmd(today, -1) ? t('accounts.voucher.yesterday') : formatDisplayDateLong(date);

  const reverse = () => {
    const entryId = pending;
    setPending(null);
    if (!entryId) return;
    useLedgerAccountStore
      .getState()
      .undoVoucher(entryId, null, userId)
      .then(() => { setNotice(t('accounts.reverseDone')); })
      .catch(() => { setNotice(t('accounts.reverseFailed')); });
  };

  const shown = (cents: number) => balanceInNature(cents, nature);
  const balance = account ? shown(account.balance_cents) : 0;

  return (
    <Dialog open onOpenChange={(open) => { if (!open) onClose(); }}>
      <DialogContent className="sm:max-w-3xl" data-account-statement={accountId}>
        <DialogHeader>
          <DialogTitle>{account?.name ?? t('accounts.statement')}</DialogTitle>
          <DialogDescription className="flex flex-wrap items-center gap-2">
            {account ? <span className="rounded bg-muted px-1.5 text-xs">{t(`accounts.nature.${account.nature}`)}</span> : null}
            {account?.payment_kind ? <span className="rounded bg-muted px-1.5 text-xs">{t(`accounts.paymentKind.${account.payment_kind}`)}</span> : null}
            {account?.code ? <span className="text-xs">{account.code}</span> : null}
            <span className={mergeClassNames('font-semibold tabular-nums', balance < 0 && 'text-destructive')} data-statement-balance>
              {formatMoney(balance)}
            </span>
            <span className="text-xs">
              {rows.length} {t(rows.length === 1 ? 'accounts.entryOne' : 'accounts.entryMany')}
            </span>
          </DialogDescription>
        </DialogHeader>
        <div className="flex flex-wrap items-center gap-2">
          <DateRangePicker
            value={range ?? { from: addDaysToYmd(ledgerToday(), -29), to: ledgerToday() }}
            onChange={setRange}
            triggerProps={{ 'data-statement-range': '' }}
          />
          {range ? (
            <Button variant="ghost" size="sm" onClick={() => { setRange(null); }} data-statement-all>
              {t('payments.showAllTransactions')}
            </Button>
          ) : null}
        </div>
        {notice ? (
          <p role="status" className="text-sm">
            {notice}
          </p>
        ) : null}
        <div className="max-h-[60vh] overflow-y-auto">
          {!loading && !rows.length ? (
            <div className="py-8 text-center text-muted-foreground">
              <p className="font-medium">{t('accounts.statementEmptyTitle')}</p>
              <p className="text-sm">{t('accounts.statementEmpty')}</p>
            </div>
          ) : null}
          {days.map((day) => (
            <section key={day.date} className="mb-3">
              <header className="flex justify-between border-b py-1 text-sm font-medium">
                <span>{dayLabel(day.date)}</span>
                <span className="flex gap-3 text-xs tabular-nums">
                  <span className="text-emerald-700">+{formatMoney(day.inCents)}</span>
                  <span className="text-destructive">−{formatMoney(day.outCents)}</span>
                </span>
              </header>
              {day.rows.map((row) => {
                const into = row.amount_cents > 0;
                const canReverse = canPost && row.source === 'journal' && !locked.has(row.ref_id);
                return (
                  <div key={`${row.source}-${row.id}`} className="flex items-center gap-2 border-b py-1.5 text-sm" data-statement-row={row.source}>
                    {into ? <ArrowDownLeftIcon className="size-4 text-emerald-700" aria-hidden /> : <ArrowUpRightIcon className="size-4 text-destructive" aria-hidden />}
                    <div className="min-w-0 flex-1">
                      <div className="flex flex-wrap items-center gap-1.5">
                        <span className="font-medium">{row.counterparty ?? t(`accounts.source.${row.source}`)}</span>
                        {row.counterparty ? <span className="rounded bg-muted px-1 text-xs">{t(`accounts.source.${row.source}`)}</span> : null}
                        {row.doc_no ? <span className="text-xs text-muted-foreground">{row.doc_no}</span> : null}
                        <span className="text-xs text-muted-foreground">{formatDisplayTime(row.created_at)}</span>
                      </div>
                      {row.note || row.reference ? <p className="truncate text-xs text-muted-foreground">{row.note ?? row.reference}</p> : null}
                    </div>
                    <span className={mergeClassNames('tabular-nums', into ? 'text-emerald-700' : 'text-destructive')} data-amount>
                      {into ? '+' : '−'}
                      {formatMoney(Math.abs(row.amount_cents))}
                    </span>
                    <span className="w-28 text-end tabular-nums text-muted-foreground" data-running>
                      {formatMoney(shown(row.balance_cents))}
                    </span>
                    {canReverse ? (
                      <Button size="sm" variant="ghost" onClick={() => { setPending(row.ref_id); }} data-reverse>
                        {t('accounts.reverse')}
                      </Button>
                    ) : null}
                  </div>
                );
              })}
            </section>
          ))}
          {!loading && !range && broughtForward !== 0 ? (
            <div className="flex justify-between py-2 text-sm font-medium" data-brought-forward>
              <span>{t('accounts.broughtForward')}</span>
              <span className="tabular-nums">{formatMoney(shown(broughtForward))}</span>
            </div>
          ) : null}
        </div>
        {pending ? (
          <ConfirmDialog
            open
            onOpenChange={(open) => { if (!open) setPending(null); }}
            title={t('accounts.reverseTitle')}
            description={t('accounts.reverseDesc')}
            confirmText={t('accounts.reverse')}
            onConfirm={reverse}
          />
        ) : null}
      </DialogContent>
    </Dialog>
  );
}
