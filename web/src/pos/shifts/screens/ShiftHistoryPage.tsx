/**
 * The shifts page: the cashier's current shift on top, then the closed
 * shifts of a period grouped by the day they opened, with what each drawer
 * held against what it should have.
 */
import { useEffect, useMemo, useRef, useState } from 'react';
import { usePermission } from '../../../access/hooks';
import { useI18n } from '../../../i18n';
import { addDaysToYmd, dbTimeToLocalYmd, dbTimeToMs, formatDisplayDate, formatDisplayDateTime, formatDisplayTime, getCurrentDate } from '../../../lib/dates';
import { elapsedText } from './elapsed';
import { formatMoney } from '../../../lib/money';
import { Card, CardContent, CardHeader, CardTitle } from '../../../ui/display';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../../ui/form';
import { DateRangePicker } from '../../../ui/DateRangePicker';
import { MoneyText } from '../../../ui/MoneyText';
import { useVirtualRows } from '../../../ui/table/virtual';
import { ShiftClosePanel } from './ShiftDialogs';
import { drawerState, getShiftHistory, shiftDifference, type DrawerState, type ShiftHistoryRow } from '../../../ledger/shifts/shifts';
import { useShiftStore } from '../../../ledger/shifts/shiftStore';

type StatusFilter = 'all' | DrawerState;
const ALL_CASHIERS = 'all';

type ListRow = { kind: 'day'; date: string; count: number; salesCents: number } | { kind: 'shift'; shift: ShiftHistoryRow };

/** Closed shifts as day headers, each followed by its shifts, newest first. */
export function groupShiftsByDay(rows: readonly ShiftHistoryRow[]): ListRow[] {
  const days = new Map<string, ShiftHistoryRow[]>();
  for (const row of rows) {
    const date = dbTimeToLocalYmd(row.opened_at);
    const list = days.get(date);
    if (list) list.push(row);
    else days.set(date, [row]);
  }
  const out: ListRow[] = [];
  for (const date of [...days.keys()].sort().reverse()) {
    const list = days.get(date) ?? [];
    out.push({ kind: 'day', date, count: list.length, salesCents: list.reduce((s, r) => s + r.total_sales_cents, 0) });
    for (const shift of list) out.push({ kind: 'shift', shift });
  }
  return out;
}

function ShiftCard({ shift }: { shift: ShiftHistoryRow }) {
  const { t } = useI18n();
  const difference = shiftDifference(shift);
  const state = drawerState(difference);
  const closedMs = dbTimeToMs(shift.closed_at);
  return (
    <div className="h-full rounded-xl border bg-card p-4" data-shift={shift.id}>
      <div className="flex items-start justify-between gap-3">
        <div className="min-w-0">
          <p className="truncate font-semibold">{shift.user_name}</p>
          <p className="text-xs text-muted-foreground" dir="ltr">
            {formatDisplayDateTime(shift.opened_at)} → {formatDisplayTime(shift.closed_at)} · {Number.isFinite(closedMs) ? <bdi>{elapsedText(t, shift.opened_at, closedMs)}</bdi> : '—'}
          </p>
        </div>
        <MoneyText className="text-lg font-semibold" value={shift.total_sales_cents} />
      </div>
      <dl className="mt-3 grid grid-cols-4 gap-2 text-sm">
        <div>
          <dt className="text-xs text-muted-foreground">{t('settings.shift.opening')}</dt>
          <dd>
            <bdi>{formatMoney(shift.opening_cash_cents)}</bdi>
          </dd>
        </div>
        <div>
          <dt className="text-xs text-muted-foreground">{t('settings.shift.orders')}</dt>
          <dd>{shift.order_count}</dd>
        </div>
        <div>
          <dt className="text-xs text-muted-foreground">{t('settings.shift.closingCash')}</dt>
          <dd>
            <bdi>{shift.closing_cash_cents === null ? '—' : formatMoney(shift.closing_cash_cents)}</bdi>
          </dd>
        </div>
        <div>
          <dt className="text-xs text-muted-foreground">{t('settings.shift.difference')}</dt>
          <dd data-testid="shift-difference" data-state={state} className={state === 'short' ? 'text-destructive' : state === 'over' ? 'text-amber-600' : 'text-emerald-600'}>
            {state === 'balanced' ? t('settings.shift.balancedLabel') : <bdi>{`${state === 'short' ? '-' : '+'}${formatMoney(Math.abs(difference))}`}</bdi>}
          </dd>
        </div>
      </dl>
      {shift.notes ? <p className="mt-2 line-clamp-2 text-xs whitespace-pre-line text-muted-foreground">“<bdi>{shift.notes}</bdi>”</p> : null}
    </div>
  );
}

function DayHeader({ row }: { row: Extract<ListRow, { kind: 'day' }> }) {
  const { t } = useI18n();
  const today = getCurrentDate();
  const label = row.date === today ? t('settings.shift.today') : row.date === addDaysToYmd(today, -1) ? t('settings.shift.yesterday') : formatDisplayDate(row.date);
  return (
    <div className="flex h-full items-end justify-between gap-2 pb-2 text-sm">
      <span className="font-semibold">
        {label} <span className="font-normal text-muted-foreground">
          · <bdi>{row.count}</bdi> {t('settings.shift.shiftsCount')}
        </span>
      </span>
      <MoneyText value={row.salesCents} />
    </div>
  );
}

const ROW_HEIGHT = { day: 48, shift: 168 } as const;

function ShiftList({ rows }: { rows: ListRow[] }) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const virtual = useVirtualRows(rows.length, ROW_HEIGHT.shift, 4, scrollRef);
  return (
    <div ref={scrollRef} className="max-h-[560px] overflow-y-auto" data-testid="shift-list">
      <div style={{ paddingTop: virtual.before, paddingBottom: virtual.after }}>
        {virtual.items.map(({ index }) => {
          const row = rows[index];
          if (!row) return null;
          return (
            <div key={row.kind === 'day' ? `day-${row.date}` : row.shift.id} ref={virtual.measure(index)} style={{ height: ROW_HEIGHT[row.kind] }} className={row.kind === 'shift' ? 'pb-2' : ''}>
              {row.kind === 'day' ? <DayHeader row={row} /> : <ShiftCard shift={row.shift} />}
            </div>
          );
        })}
      </div>
    </div>
  );
}

function RecentShifts({ reload }: { reload: number }) {
  const { t } = useI18n();
  const [range, setRange] = useState(() => {
    const today = getCurrentDate();
    return { from: addDaysToYmd(today, -29), to: today };
  });
  const [rows, setRows] = useState<ShiftHistoryRow[]>([]);
  const [cashier, setCashier] = useState(ALL_CASHIERS);
  const [status, setStatus] = useState<StatusFilter>('all');

  useEffect(() => {
    let live = true;
    getShiftHistory(range)
      .then((found) => {
        if (live) setRows(found);
      })
      .catch((err: unknown) => {
        console.error('Failed to load shift history:', err);
      });
    return () => {
      live = false;
    };
  }, [range, reload]);

  const cashiers = useMemo(() => {
    const byId = new Map<string, string>();
    for (const r of rows) byId.set(r.user_id, r.user_name);
    return [...byId.entries()].sort((a, b) => a[1].localeCompare(b[1]));
  }, [rows]);
  const shown = rows.filter((r) => (cashier === ALL_CASHIERS || r.user_id === cashier) && (status === 'all' || drawerState(shiftDifference(r)) === status));
  const listRows = useMemo(() => groupShiftsByDay(shown), [shown]);

  return (
    <Card>
      <CardHeader>
        <CardTitle>
          <span data-testid="shift-count">{shown.length}</span> {t(shown.length === 1 ? 'settings.shift.closedShiftLabel' : 'settings.shift.closedShiftsLabel')}
        </CardTitle>
      </CardHeader>
      <CardContent className="grid gap-4">
        <div className="flex flex-wrap items-end gap-3">
          <DateRangePicker value={range} onChange={setRange} triggerProps={{ 'aria-label': t('settings.shift.shiftHistory') }} />
          <Select value={cashier} onValueChange={setCashier}>
            <SelectTrigger className="w-48" aria-label={t('settings.shift.allCashiers')}>
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              <SelectItem value={ALL_CASHIERS}>{t('settings.shift.allCashiers')}</SelectItem>
              {cashiers.map(([id, name]) => (
                <SelectItem key={id} value={id}>
                  {name}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
          <Select value={status} onValueChange={(v) => {
              setStatus(v as StatusFilter);
            }}>
            <SelectTrigger className="w-40" aria-label={t('settings.shift.statusAll')}>
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              <SelectItem value="all">{t('settings.shift.statusAll')}</SelectItem>
              <SelectItem value="short">{t('settings.shift.statusShort')}</SelectItem>
              <SelectItem value="over">{t('settings.shift.statusOver')}</SelectItem>
              <SelectItem value="balanced">{t('settings.shift.statusBalanced')}</SelectItem>
            </SelectContent>
          </Select>
        </div>
        {listRows.length ? (
          <ShiftList rows={listRows} />
        ) : (
          <div className="py-8 text-center">
            <p className="font-medium">{t('settings.shift.recentShifts')}</p>
            <p className="text-sm text-muted-foreground">{t('settings.shift.noShiftsInRange')}</p>
          </div>
        )}
      </CardContent>
    </Card>
  );
}

/** Route "/pos/shifts". */
export function ShiftHistoryPage() {
  const { t } = useI18n();
  const canSeeHistory = usePermission('recent_shifts');
  const hasShift = useShiftStore((s) => s.activeShift !== null);
  const [reload, setReload] = useState(0);
  return (
    <div className="mx-auto grid w-full max-w-5xl gap-6 p-4" data-page="shifts">
      <h1 className="text-2xl font-semibold">{t('nav.shifts')}</h1>
      <Card>
        <CardHeader>
          <CardTitle>{t(hasShift ? 'settings.shift.currentShift' : 'settings.shift.noShift')}</CardTitle>
        </CardHeader>
        <CardContent>
          <ShiftClosePanel
            onClosed={() => {
              setReload((n) => n + 1);
            }}
          />
        </CardContent>
      </Card>
      {canSeeHistory ? <RecentShifts reload={reload} /> : null}
    </div>
  );
}
