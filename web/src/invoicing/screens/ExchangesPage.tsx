/**
 * The page "/exchanges": the exchanges of the chosen date range from the
 * exchange store, searchable by number, party and note, each opening its
 * dialog, with View, Print and (for managers) Cancel exchange.
 */
import { EyeIcon, PlusIcon, PrinterIcon, XCircleIcon } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useNavigate } from 'react-router';
import { usePermission } from '../../access/hooks';
import { DIALOG_IDS, useOpenDialog } from '../../dialogs';
import { useI18n } from '../../i18n';
import { formatDisplayDate } from '../../lib/dates';
import { formatMoney } from '../../lib/money';
import { Button } from '../../ui/Button';
import { DateRangePicker } from '../../ui/DateRangePicker';
import { Badge } from '../../ui/display';
import { DataTable, RowActions, type DataTableColumnDef } from '../../ui/table';
import type { ExchangeListRow } from '../exchangeQueries';
import { useExchangeStore } from '../exchangeStore';
import { CancelExchangeDialog } from './ExchangeDetailDialog';
import { printExchange } from './printExchange';

async function printById(id: string): Promise<void> {
  const store = useExchangeStore.getState();
  const [exchange, business] = await Promise.all([store.loadExchange(id), store.loadBusinessInfo()]);
  if (exchange) await printExchange(exchange, business);
}

export function ExchangesPage() {
  const { t } = useI18n();
  const navigate = useNavigate();
  const openDialog = useOpenDialog();
  const mayManage = usePermission('manage_exchanges');
  const mayCustomers = usePermission('view_customers');
  const maySuppliers = usePermission('view_suppliers');
  const rows = useExchangeStore((s) => s.exchanges);
  const loading = useExchangeStore((s) => s.loading);
  const range = useExchangeStore((s) => s.dateRange);
  const [cancelling, setCancelling] = useState<ExchangeListRow | null>(null);

  useEffect(() => {
    void useExchangeStore.getState().fetchExchanges();
  }, []);

  const columns = useMemo<DataTableColumnDef<ExchangeListRow>[]>(() => {
    const money = (cents: number) => <bdi dir="ltr" className="tabular-nums">{formatMoney(cents)}</bdi>;
    return [
      {
        id: 'exchange_no',
        accessorFn: (r) => r.exchange_no,
        header: t('exchanges.list.number'),
        meta: { title: t('exchanges.list.number') },
        cell: ({ row }) => (
          <button type="button" className="font-mono text-primary hover:underline" dir="ltr" data-exchange-row={row.original.exchange_no} onClick={() => { openDialog(DIALOG_IDS.exchangeDetail, { id: row.original.id }); }}>
            {row.original.exchange_no}
          </button>
        ),
      },
      {
        id: 'party_name',
        accessorFn: (r) => r.party_name ?? '',
        header: t('exchanges.list.party'),
        meta: { title: t('exchanges.list.party') },
        cell: ({ row }) => {
          const r = row.original;
          const customer = r.party_type === 'customer';
          const partyId = customer ? r.customer_id : r.supplier_id;
          const may = customer ? mayCustomers : maySuppliers;
          const name = <bdi>{r.party_name ?? '—'}</bdi>;
          return (
            <span className="grid">
              {may && partyId ? (
                <button type="button" className="text-start hover:underline" onClick={() => { openDialog(customer ? DIALOG_IDS.customerTransactions : DIALOG_IDS.supplierTransactions, { id: partyId }); }}>
                  {name}
                </button>
              ) : (
                name
              )}
              <span className="text-xs text-muted-foreground">{t(customer ? 'exchanges.form.customer' : 'exchanges.form.supplier')}</span>
            </span>
          );
        },
      },
      { id: 'give', accessorFn: (r) => r.give_total_cents, header: t('exchanges.form.youGive'), meta: { title: t('exchanges.form.youGive'), className: 'text-end', headerClassName: 'text-end' }, cell: ({ row }) => money(row.original.give_total_cents) },
      { id: 'get', accessorFn: (r) => r.get_total_cents, header: t('exchanges.form.youGet'), meta: { title: t('exchanges.form.youGet'), className: 'text-end', headerClassName: 'text-end' }, cell: ({ row }) => money(row.original.get_total_cents) },
      {
        id: 'difference',
        accessorFn: (r) => Math.abs(r.give_total_cents - r.get_total_cents),
        header: t('exchanges.form.difference'),
        meta: { title: t('exchanges.form.difference'), className: 'text-end', headerClassName: 'text-end' },
        cell: ({ row }) => {
          const d = row.original.give_total_cents - row.original.get_total_cents;
          return (
            <span className="inline-grid justify-items-end" data-difference={d}>
              {money(Math.abs(d))}
              {d !== 0 ? <span className="text-xs text-muted-foreground">{t(d > 0 ? 'exchanges.list.theyPay' : 'exchanges.list.youPay')}</span> : null}
            </span>
          );
        },
      },
      {
        id: 'status',
        accessorFn: (r) => r.status,
        header: t('exchanges.list.status'),
        meta: { title: t('exchanges.list.status') },
        cell: ({ row }) => (
          <Badge variant={row.original.status === 'cancelled' ? 'destructive' : 'success'} base="chip" data-status={row.original.status}>
            {t(row.original.status === 'cancelled' ? 'exchanges.status.cancelled' : 'exchanges.status.completed')}
          </Badge>
        ),
      },
      { id: 'created_at', accessorFn: (r) => r.created_at, header: t('exchanges.list.date'), meta: { title: t('exchanges.list.date') }, cell: ({ row }) => <span dir="ltr">{formatDisplayDate(row.original.created_at)}</span> },
      { id: 'note', accessorFn: (r) => r.note ?? '', header: '', enableHiding: false, meta: { title: '', className: 'hidden', headerClassName: 'hidden' } },
      {
        id: 'actions',
        header: t('common.actions'),
        meta: { title: t('common.actions') },
        enableSorting: false,
        enableHiding: false,
        cell: ({ row }) => {
          const r = row.original;
          return (
            <RowActions
              actions={[
                { label: t('exchanges.list.view'), icon: <EyeIcon />, onClick: () => { openDialog(DIALOG_IDS.exchangeDetail, { id: r.id }); } },
                { label: t('exchanges.detail.print'), icon: <PrinterIcon />, onClick: () => { void printById(r.id); } },
                { label: t('exchanges.cancel.button'), icon: <XCircleIcon />, tone: 'destructive', hidden: !(mayManage && r.status !== 'cancelled'), onClick: () => { setCancelling(r); } },
              ]}
            />
          );
        },
      },
    ];
  }, [t, openDialog, mayManage, mayCustomers, maySuppliers]);

  return (
    <div className="flex flex-col gap-4 p-4" data-page="exchanges">
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-xl font-semibold">{t('exchanges.list.title')}</h1>
          <p className="text-sm text-muted-foreground">{t('exchanges.list.subtitle')}</p>
        </div>
        {mayManage ? (
          <Button onClick={() => { void navigate('/exchanges/new'); }} data-new-exchange>
            <PlusIcon /> {t('exchanges.list.new')}
          </Button>
        ) : null}
      </header>
      <div className="flex flex-wrap items-center gap-2">
        <DateRangePicker value={range} onChange={(r) => { void useExchangeStore.getState().setDateRange(r); }} />
      </div>
      {loading && !rows.length ? <p role="status" className="text-center text-sm text-muted-foreground">{t('sales.loading')}</p> : null}
      <DataTable
        columns={columns}
        data={rows}
        getRowId={(r) => r.id}
        searchFields={['exchange_no', 'party_name', 'note']}
        searchMode="includes"
        onRowClick={(r: ExchangeListRow) => { openDialog(DIALOG_IDS.exchangeDetail, { id: r.id }); }}
        emptyState={
          <div className="py-8 text-center text-muted-foreground">
            <p className="font-medium">{t('exchanges.list.empty')}</p>
            <p className="text-sm">{t('exchanges.list.emptyHint')}</p>
          </div>
        }
      />
      <CancelExchangeDialog exchange={cancelling} onClose={() => { setCancelling(null); }} />
    </div>
  );
}
