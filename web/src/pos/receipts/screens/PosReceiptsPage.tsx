/**
 * The counter's receipts ("/pos/orders"): the paid sales and returns of a
 * day or a period with the takings by tender, newest first. A receipt
 * opens in the order detail; a row also returns against its sale or
 * deletes it. The list reloads, without a spinner, whenever a sale, return,
 * void or buyer edit announces itself.
 */
import { asOneWriteRun } from '../../../data/changes';
import { CalendarIcon, EyeIcon, RefreshCwIcon, RotateCcwIcon, Trash2Icon } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Link } from 'react-router';
import { usePermission } from '../../../access/hooks';
import { useAuthStore } from '../../../auth/store';
import { catalogueToday } from '../../../catalogue/stockLevels';
import { DIALOG_IDS, useOpenDialog } from '../../../dialogs';
import { useI18n, type Translator } from '../../../i18n';
import { formatDisplayDate, formatDisplayDateLong, formatDisplayTime } from '../../../lib/dates';
import { formatMoney, paymentMethodLabelKey } from '../../../lib/money';
import { Button } from '../../../ui/Button';
import { ConfirmDialog } from '../../../ui/dialog';
import { Badge, StatTile } from '../../../ui/display';
import { DayCalendar } from '../../../ui/Calendar';
import { Popover, PopoverContent, PopoverTrigger } from '../../../ui/Popover';
import { DataTable, FacetedFilter, RowActions, type BulkAction, type DataTableColumnDef } from '../../../ui/table';
import { buyerContactLine, buyerFromOrder } from '../../../catalogue/buyer';
import { getOrderItemCounts, loadReceiptsPeriod, type OrderRow, type ReceiptsPeriod } from '../orderQueries';
import { PosReturnDialog } from '../../returns/screens/PosReturnDialog';
import { bulkVoidable, KIND_LABELS, kindsPresent, presetPeriod, receiptRows, type DatePreset, type Period, type ReceiptRowView } from '../receiptsPeriod';
import { ORDERS_REFRESH_EVENT } from '../../returns/returnStore';
import { useShiftStore } from '../../../ledger/shifts/shiftStore';
import { VoidOrderDialog } from '../../returns/screens/VoidOrderDialog';
import { voidOrder } from '../../returns/voids';

const PRESETS: readonly { preset: Exclude<DatePreset, 'custom'>; key: 'orders.today' | 'orders.yesterday' | 'orders.last7Days' | 'orders.thisMonth' }[] = [
  { preset: 'today', key: 'orders.today' },
  { preset: 'yesterday', key: 'orders.yesterday' },
  { preset: 'last7', key: 'orders.last7Days' },
  { preset: 'month', key: 'orders.thisMonth' },
];

const refresh = () => {
  window.dispatchEvent(new Event(ORDERS_REFRESH_EVENT));
};

function paymentLabel(t: Translator, method: string): string {
  const key = paymentMethodLabelKey(method);
  return key ? t(key) : method;
}

/** The period's subtitle: one long date, or the first and last joined by an en dash. */
export function periodTitle(period: Pick<Period, 'from' | 'to'>, locale?: string): string {
  const first = formatDisplayDateLong(period.from, locale);
  return period.from === period.to ? first : `${first} – ${formatDisplayDateLong(period.to, locale)}`;
}

/** The period's receipts, then the item counts of its orders (left out when they cannot be read). */
async function fetchPeriod(range: Period): Promise<{ found: ReceiptsPeriod; counts: Map<string, number> | null }> {
  const found = await loadReceiptsPeriod(range.from, range.to);
  try {
    return { found, counts: await getOrderItemCounts(found.orders.map((o) => o.id)) };
  } catch (err) {
    console.error('[orders] item counts failed:', err);
    return { found, counts: null };
  }
}

/** Route "/pos/orders". */
export function PosReceiptsPage() {
  const { t, locale } = useI18n();
  const openDialog = useOpenDialog();
  const user = useAuthStore((s) => s.currentUser);
  const shiftId = useShiftStore((s) => s.activeShift?.id ?? null);
  const mayReport = usePermission('view_reports');
  const mayVoid = usePermission('void_order');
  const mayReturn = usePermission('return_order');

  const [period, setPeriod] = useState<Period>(() => presetPeriod('today', catalogueToday()));
  const [result, setResult] = useState<ReceiptsPeriod | null>(null);
  const [itemCounts, setItemCounts] = useState<Map<string, number> | null>(null);
  const [loadedFor, setLoadedFor] = useState<string | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const [voiding, setVoiding] = useState<ReceiptRowView | null>(null);
  const [voidBusy, setVoidBusy] = useState(false);
  const [voidError, setVoidError] = useState<string | null>(null);
  const [returning, setReturning] = useState<OrderRow | null>(null);
  const [bulk, setBulk] = useState<{ orders: OrderRow[]; clear: () => void } | null>(null);
  const [pickerOpen, setPickerOpen] = useState(false);
  const asked = useRef(0);

  const periodKey = `${period.from}/${period.to}`;
  const loading = loadedFor !== periodKey;

  const load = useCallback((range: Period) => {
    const ticket = ++asked.current;
    const settle = () => {
      if (ticket !== asked.current) return;
      setLoadedFor(`${range.from}/${range.to}`);
      setRefreshing(false);
    };
    return fetchPeriod(range).then(
      ({ found, counts }) => {
        if (ticket === asked.current) {
          setResult(found);
          setItemCounts(counts);
        }
        settle();
      },
      (err: unknown) => {
        // The previous list stays on screen.
        console.error('[orders] loading the receipts failed:', err);
        settle();
      },
    );
  }, []);

  useEffect(() => {
    void load(period);
  }, [period, load]);

  useEffect(() => {
    const onRefresh = () => {
      void load(period);
    };
    window.addEventListener(ORDERS_REFRESH_EVENT, onRefresh);
    return () => {
      window.removeEventListener(ORDERS_REFRESH_EVENT, onRefresh);
    };
  }, [period, load]);

  const rows = useMemo(
    () => (result ? receiptRows(result.orders, result.returns_by_order, itemCounts) : []),
    [result, itemCounts],
  );
  const withBuyers = rows.some((r) => r.has_buyer);
  const kinds = kindsPresent(rows);
  const singleDay = period.from === period.to;
  const today = catalogueToday();

  const confirmVoid = async (reason: string) => {
    if (!voiding) return;
    setVoidBusy(true);
    try {
      await voidOrder(voiding.order.order_no, reason, user?.id ?? null);
      setVoiding(null);
      refresh();
    } catch (err) {
      console.error('Void failed:', err);
      setVoiding(null);
      setVoidError(t(err instanceof Error && err.message === 'ORDER_HAS_RETURNS' ? 'returns.errors.hasReturns' : 'orders.failedToVoid'));
    } finally {
      setVoidBusy(false);
    }
  };

  const voidSelected = async (orders: readonly OrderRow[], clear: () => void) => {
    // One run: the screens refresh once for the lot, not once a sale.
    await asOneWriteRun(async () => {
      for (const o of orders) {
        try {
          await voidOrder(o.order_no, null, user?.id ?? null);
        } catch (err) {
          // A sale that has returns stays as it is; the others go ahead.
          console.warn('[orders] bulk void skipped', o.order_no, err);
        }
      }
    });
    refresh();
    clear();
  };

  const columns = useMemo<DataTableColumnDef<ReceiptRowView>[]>(() => {
    const cols: DataTableColumnDef<ReceiptRowView>[] = [
      {
        id: 'order_no',
        accessorFn: (r) => r.order.order_no,
        header: t('orders.orderNo'),
        meta: { title: t('orders.orderNo') },
        cell: ({ row }) => {
          const r = row.original;
          return (
            <span className="flex flex-wrap items-center gap-1.5" data-receipt-row={r.order.order_no}>
              <button
                type="button"
                className="font-mono text-primary underline-offset-4 hover:underline"
                dir="ltr"
                onClick={() => { openDialog(DIALOG_IDS.orderDetail, { id: r.id }); }}
              >
                {r.order.order_no}
              </button>
              {r.kind === 'return' ? <Badge variant="info" base="chip">{t('returns.returnDoc')}</Badge> : null}
              {r.kind === 'returned' || r.kind === 'returned_against' ? <Badge variant="warning" base="chip" data-return-state={r.kind}>{t(KIND_LABELS[r.kind])}</Badge> : null}
            </span>
          );
        },
      },
      {
        id: 'created_at',
        accessorFn: (r) => r.order.created_at,
        header: t(singleDay ? 'orders.time' : 'orders.dateTime'),
        meta: { title: t(singleDay ? 'orders.time' : 'orders.dateTime') },
        cell: ({ row }) =>
          singleDay ? (
            <bdi>{formatDisplayTime(row.original.order.created_at)}</bdi>
          ) : (
            <span className="grid text-sm" dir="ltr">
              <span>{formatDisplayDate(row.original.order.created_at)}</span>
              <span className="text-xs text-muted-foreground">{formatDisplayTime(row.original.order.created_at)}</span>
            </span>
          ),
      },
    ];
    if (withBuyers) {
      cols.push({
        id: 'buyer',
        accessorFn: (r) => r.order.buyer_name ?? '',
        header: t('buyer.column'),
        meta: { title: t('buyer.column') },
        enableSorting: false,
        cell: ({ row }) => {
          const b = buyerFromOrder(row.original.order);
          if (!b) return <span className="text-muted-foreground">—</span>;
          const contact = buyerContactLine(b);
          return (
            <span className="grid">
              <bdi>{b.name}</bdi>
              {contact ? <bdi dir="ltr" className="text-xs text-muted-foreground">{contact}</bdi> : null}
            </span>
          );
        },
      });
    }
    cols.push(
      {
        id: 'kind',
        accessorFn: (r) => r.kind,
        header: t('orders.kindCol'),
        meta: { title: t('orders.kindCol') },
        cell: ({ row }) => <span data-kind={row.original.kind}>{t(KIND_LABELS[row.original.kind])}</span>,
      },
      {
        id: 'items',
        accessorFn: (r) => r.items ?? 0,
        header: t('orders.items'),
        meta: { title: t('orders.items') },
        cell: ({ row }) => <bdi>{row.original.items ?? '…'}</bdi>,
      },
      {
        id: 'total',
        accessorFn: (r) => r.amount_cents,
        header: t('orders.total'),
        meta: { title: t('orders.total'), className: 'text-end', headerClassName: 'text-end' },
        cell: ({ row }) => {
          const r = row.original;
          return (
            <span className="inline-grid justify-items-end" data-total-cell>
              <span className="flex items-center gap-1.5">
                <Badge variant="secondary" base="chip">{paymentLabel(t, r.payment)}</Badge>
                <bdi dir="ltr" className="font-medium tabular-nums" data-amount>{formatMoney(r.amount_cents)}</bdi>
              </span>
              {r.struck_cents !== null ? (
                <s className="text-xs text-muted-foreground" dir="ltr" data-struck>{formatMoney(r.struck_cents)}</s>
              ) : null}
            </span>
          );
        },
      },
      {
        id: 'actions',
        header: t('common.actions'),
        meta: { title: t('common.actions') },
        enableSorting: false,
        enableHiding: false,
        cell: ({ row }) => {
          const r = row.original;
          const isSale = r.order.type !== 'return';
          return (
            <RowActions
              actions={[
                { label: t('orders.orderDetails'), icon: <EyeIcon />, onClick: () => { openDialog(DIALOG_IDS.orderDetail, { id: r.id }); } },
                {
                  label: t('returns.actionShort'),
                  icon: <RotateCcwIcon />,
                  hidden: !(mayReturn && isSale && r.order.status === 'paid' && !r.fully_returned),
                  onClick: () => { setReturning(r.order); },
                },
                {
                  label: t('orders.voidOrder'),
                  icon: <Trash2Icon />,
                  tone: 'destructive',
                  hidden: !(mayVoid && r.order.status === 'paid'),
                  onClick: () => { setVoidError(null); setVoiding(r); },
                },
              ]}
            />
          );
        },
      },
    );
    return cols;
  }, [t, singleDay, withBuyers, mayReturn, mayVoid, openDialog]);

  const bulkActions = useMemo<BulkAction<ReceiptRowView>[] | undefined>(
    () =>
      mayVoid
        ? [
            {
              label: t('orders.cancelSelected'),
              icon: <Trash2Icon />,
              variant: 'destructive',
              disabled: (selected) => bulkVoidable(selected).length === 0,
              onClick: (selected, clear) => {
                setBulk({ orders: bulkVoidable(selected), clear });
              },
            },
          ]
        : undefined,
    [mayVoid, t],
  );

  const figures: { key: 'orders.totalSales' | 'orders.orders' | 'returns.title' | 'orders.cash' | 'orders.card' | 'orders.ewallet'; value: string; name: string }[] = result
    ? [
        { key: 'orders.totalSales', name: 'total-sales', value: formatMoney(result.total_sales_cents) },
        { key: 'orders.orders', name: 'orders', value: String(result.total_orders) },
        { key: 'returns.title', name: 'returns', value: formatMoney(result.returns_total_cents ? -result.returns_total_cents : 0) },
        { key: 'orders.cash', name: 'cash', value: formatMoney(result.cash_total_cents) },
        { key: 'orders.card', name: 'card', value: formatMoney(result.card_total_cents) },
        { key: 'orders.ewallet', name: 'e-wallet', value: formatMoney(result.e_wallet_total_cents) },
      ]
    : [];

  return (
    <div className="flex flex-col gap-4 p-4" data-page="pos-orders">
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-xl font-semibold">{t('orders.title')}</h1>
          <p className="text-sm text-muted-foreground" data-period>{periodTitle(period, locale)}</p>
        </div>
        {mayReport ? (
          <Link to="/reports/sales-summary" className="text-sm text-primary underline-offset-4 hover:underline">
            {t('orders.detailedReport')}
          </Link>
        ) : null}
      </header>

      <div className="flex flex-wrap items-center gap-2" role="toolbar" aria-label={t('orders.title')}>
        {PRESETS.map(({ preset, key }) => (
          <Button
            key={preset}
            size="sm"
            variant={period.preset === preset ? 'default' : 'outline'}
            aria-pressed={period.preset === preset}
            onClick={() => { setPeriod(presetPeriod(preset, catalogueToday())); }}
          >
            {t(key)}
          </Button>
        ))}
        <Popover open={pickerOpen} onOpenChange={setPickerOpen}>
          <PopoverTrigger asChild>
            <Button size="sm" variant={period.preset === 'custom' ? 'default' : 'outline'} aria-pressed={period.preset === 'custom'} data-pick-day>
              <CalendarIcon /> {period.preset === 'custom' ? formatDisplayDateLong(period.from, locale) : t('orders.pickDate')}
            </Button>
          </PopoverTrigger>
          <PopoverContent className="w-auto max-w-[calc(100vw-1rem)] p-3">
            <DayCalendar
              value={period.preset === 'custom' ? period.from : ''}
              max={today}
              onPick={(day) => {
                if (day > catalogueToday()) return;
                setPeriod(presetPeriod('custom', catalogueToday(), day));
                setPickerOpen(false);
              }}
            />
          </PopoverContent>
        </Popover>
        <Button size="sm" variant="ghost" className="ms-auto" disabled={refreshing} onClick={() => { setRefreshing(true); void load(period); }}>
          <RefreshCwIcon className={refreshing ? 'animate-spin' : undefined} /> {t(refreshing ? 'orders.refreshing' : 'orders.refresh')}
        </Button>
      </div>

      {mayReport && result ? (
        <div className="grid grid-cols-2 gap-3 md:grid-cols-3 xl:grid-cols-6" data-figures>
          {figures.map((f) => (
            <StatTile key={f.name} label={<span className="inline-block first-letter:uppercase">{t(f.key)}</span>} value={<bdi dir="ltr" data-figure={f.name}>{f.value}</bdi>} />
          ))}
        </div>
      ) : null}

      {voidError ? (
        <p role="alert" className="text-sm text-destructive">
          {voidError}
        </p>
      ) : null}

      {loading ? (
        <p role="status" className="text-center text-sm text-muted-foreground">
          <RefreshCwIcon className="me-1 inline size-4 animate-spin" aria-hidden /> {t('orders.loading')}
        </p>
      ) : null}
      {loading && !result ? null : (
        <DataTable
          columns={columns}
          data={rows}
          getRowId={(r) => r.id}
          virtualized
          searchFields={['order_no', 'payment_type', 'buyer_name', 'buyer_phone', 'buyer_cnic']}
          searchMode="includes"
          bulkActions={bulkActions}
          facetedFilter={
            kinds.length > 1
              ? (table) => (
                  <FacetedFilter column={table.getColumn('kind')} title={t('orders.kindCol')} options={kinds.map((k) => ({ value: k, label: t(KIND_LABELS[k]) }))} />
                )
              : undefined
          }
          emptyState={
            <div className="py-8 text-center text-muted-foreground">
              <p className="font-medium">{t('orders.noOrders')}</p>
              <p className="text-sm">{t(singleDay ? 'orders.noOrdersForDate' : 'orders.noOrdersForRange')}</p>
            </div>
          }
        />
      )}

      <VoidOrderDialog
        open={voiding !== null}
        orderNo={voiding?.order.order_no ?? ''}
        busy={voidBusy}
        blockingReason={voiding?.kind === 'returned' || voiding?.kind === 'returned_against' ? t('returns.errors.hasReturns') : null}
        onCancel={() => { setVoiding(null); }}
        onConfirm={(reason) => { void confirmVoid(reason); }}
      />
      <PosReturnDialog
        open={returning !== null}
        order={returning}
        shiftId={shiftId}
        onClose={() => { setReturning(null); }}
        onDone={() => { refresh(); }}
      />
      <ConfirmDialog
        open={bulk !== null}
        onOpenChange={(open) => { if (!open) setBulk(null); }}
        title={t('orders.cancelSelectedTitle')}
        description={t('orders.cancelSelectedDesc')}
        confirmText={t('orders.cancelSelected')}
        confirmVariant="destructive"
        onConfirm={() => {
          const job = bulk;
          setBulk(null);
          if (job) void voidSelected(job.orders, job.clear);
        }}
      />
    </div>
  );
}
