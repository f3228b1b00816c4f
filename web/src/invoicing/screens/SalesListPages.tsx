/**
 * The "/sales" area: the invoice list of the chosen date range
 * ("/sales/invoices") and the newest credit notes ("/sales/returns"),
 * with the Delete Invoice dialog and the bulk delete. Both lists read the
 * sales invoice store, which refetches after every write through it.
 */
import { asOneWriteRun } from '../../data/changes';
import { EyeIcon, PencilIcon, PlusIcon, PrinterIcon, RotateCcwIcon, Trash2Icon } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { NavLink, useNavigate } from 'react-router';
import { usePermission } from '../../access/hooks';
import { useAuthStore } from '../../auth/store';
import { DIALOG_IDS, useOpenDialog } from '../../dialogs';
import { useI18n } from '../../i18n';
import type { MessageKey } from '../../messages/types';
import { formatDisplayDate, formatDisplayTime } from '../../lib/dates';
import { formatMoney } from '../../lib/money';
import { getPaymentStatus } from '../../lib/paymentStatus';
import { useIsMobile } from '../../lib/useIsMobile';
import { Button } from '../../ui/Button';
import { LoadMoreNotice } from '../../ui/LoadMoreNotice';
import { DateRangePicker } from '../../ui/DateRangePicker';
import { ConfirmDialog, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { Badge } from '../../ui/display';
import { Input } from '../../ui/form';
import { DataTable, RowActions, type BulkAction, type DataTableColumnDef } from '../../ui/table';
import type { InvoiceListRow, ReturnListRow } from '../queries';
import { useSalesInvoiceStore } from '../store';
import { printInvoiceById } from './printInvoice';
import { SalesReturnDialog } from './SalesReturnDialog';

function SalesTabs() {
  const { t } = useI18n();
  const tab = (to: string, label: string) => (
    <NavLink to={to} className={({ isActive }) => `rounded-md px-3 py-1 text-sm ${isActive ? 'bg-primary text-primary-foreground' : 'hover:bg-accent'}`}>
      {label}
    </NavLink>
  );
  return (
    <nav className="flex gap-1" aria-label={t('nav.sales')}>
      {tab('/sales/invoices', t('sales.tabs.invoices'))}
      {tab('/sales/returns', t('sales.tabs.returns'))}
    </nav>
  );
}

const statusKey: Record<string, MessageKey | undefined> = { draft: 'sales.invoiceStatus.draft', confirmed: 'sales.invoiceStatus.confirmed', delivered: 'sales.invoiceStatus.delivered', cancelled: 'sales.invoiceStatus.cancelled' };

/** The Delete Invoice dialog; the cancel also reverses the payments out of the accounts that took them. */
export function DeleteInvoiceDialog(props: { invoice: Pick<InvoiceListRow, 'id' | 'invoice_no'> | null; onClose: () => void }) {
  return <DeleteInvoiceBody key={props.invoice?.id ?? ''} {...props} />;
}

function DeleteInvoiceBody({ invoice, onClose }: { invoice: Pick<InvoiceListRow, 'id' | 'invoice_no'> | null; onClose: () => void }) {
  const { t } = useI18n();
  const user = useAuthStore((s) => s.currentUser);
  const [reason, setReason] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const confirm = async () => {
    if (!invoice || busy) return;
    setBusy(true);
    setError(null);
    try {
      await useSalesInvoiceStore.getState().removeInvoice({ invoiceId: invoice.id, reason: reason.trim() || null, userId: user?.id ?? null });
      onClose();
    } catch (err) {
      setError(err instanceof Error && err.message ? err.message : t('sales.deleteInvoice.failed'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog open={invoice !== null} onOpenChange={(open) => { if (!open) onClose(); }}>
      <DialogContent data-delete-invoice>
        <DialogHeader>
          <DialogTitle>{t('sales.deleteInvoice.title')}</DialogTitle>
          <DialogDescription><bdi dir="ltr">{invoice?.invoice_no}</bdi></DialogDescription>
        </DialogHeader>
        <p className="text-sm">{t('sales.deleteInvoice.description')}</p>
        <p className="text-sm font-medium text-destructive">{t('sales.deleteInvoice.warning')}</p>
        <label className="grid gap-1 text-sm">
          <span>{t('sales.deleteInvoice.reasonLabel')}</span>
          <Input
            dir="auto"
            value={reason}
            placeholder={t('sales.deleteInvoice.reasonPlaceholder')}
            onChange={(e) => { setReason(e.target.value); }}
            onKeyDown={(e) => { if (e.key === 'Enter') { e.preventDefault(); void confirm(); } }}
          />
        </label>
        {error ? <p role="alert" className="text-sm text-destructive">{error}</p> : null}
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>{t('common.cancel')}</Button>
          <Button variant="destructive" disabled={busy} onClick={() => { void confirm(); }} data-confirm-delete>
            {busy ? t('sales.deleteInvoice.confirming') : t('sales.deleteInvoice.confirm')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

/** Route "/sales/invoices". */
export function SalesInvoicesPage() {
  const { t } = useI18n();
  const navigate = useNavigate();
  const openDialog = useOpenDialog();
  const mobile = useIsMobile();
  const mayManage = usePermission('manage_sales');
  const invoices = useSalesInvoiceStore((s) => s.invoices);
  const loading = useSalesInvoiceStore((s) => s.loading);
  const loadingMore = useSalesInvoiceStore((s) => s.loadingMore);
  const range = useSalesInvoiceStore((s) => s.dateRange);
  const stats = useSalesInvoiceStore((s) => s.rangeStats);
  const lastFetchedAt = useSalesInvoiceStore((s) => s.lastFetchedAt);
  const [deleting, setDeleting] = useState<InvoiceListRow | null>(null);
  const [returning, setReturning] = useState<string | null>(null);
  const [bulk, setBulk] = useState<{ rows: InvoiceListRow[]; clear: () => void } | null>(null);
  const user = useAuthStore((s) => s.currentUser);

  useEffect(() => {
    void useSalesInvoiceStore.getState().fetchInvoices();
  }, []);

  const columns = useMemo<DataTableColumnDef<InvoiceListRow>[]>(
    () => [
      {
        id: 'invoice_no',
        accessorFn: (r) => r.invoice_no,
        header: t('sales.invoiceNo'),
        meta: { title: t('sales.invoiceNo') },
        cell: ({ row }) => (
          <button type="button" className="font-mono text-primary hover:underline" dir="ltr" data-invoice-row={row.original.invoice_no} onClick={() => { openDialog(DIALOG_IDS.invoicePrint, { id: row.original.id }); }}>
            {row.original.invoice_no}
          </button>
        ),
      },
      {
        id: 'customer_name',
        accessorFn: (r) => r.customer_name ?? '',
        header: t('sales.customer'),
        meta: { title: t('sales.customer') },
        cell: ({ row }) =>
          row.original.customer_id ? (
            <button type="button" className="hover:underline" onClick={() => { openDialog(DIALOG_IDS.customerTransactions, { id: row.original.customer_id }); }}>
              <bdi>{row.original.customer_name ?? '—'}</bdi>
            </button>
          ) : (
            <span>—</span>
          ),
      },
      {
        id: 'total',
        accessorFn: (r) => r.total_cents - r.returns_total_cents,
        header: t('sales.total'),
        meta: { title: t('sales.total'), className: 'text-end', headerClassName: 'text-end' },
        cell: ({ row }) => {
          const r = row.original;
          const net = r.total_cents - r.returns_total_cents;
          return (
            <span className="inline-grid justify-items-end" data-total-cell>
              <bdi dir="ltr" className="font-medium tabular-nums" data-amount>{formatMoney(net)}</bdi>
              {r.returns_total_cents > 0 ? <s className="text-xs text-muted-foreground" dir="ltr" data-struck>{formatMoney(r.total_cents)}</s> : null}
            </span>
          );
        },
      },
      {
        id: 'status',
        accessorFn: (r) => r.status,
        header: t('sales.status'),
        meta: { title: t('sales.status') },
        enableSorting: false,
        cell: ({ row }) => {
          const r = row.original;
          const pay = getPaymentStatus(r.paid_cents + r.advance_cents, r.total_cents - r.returns_total_cents);
          return (
            <span className="flex flex-wrap gap-1" data-status={r.status} data-payment={pay}>
              <Badge variant={pay === 'paid' ? 'success' : pay === 'partial' ? 'warning' : 'secondary'} base="chip">{t(`sales.paymentStatus.${pay}` as const)}</Badge>
              {!mobile || r.status !== 'confirmed' ? <Badge variant={r.status === 'cancelled' ? 'destructive' : 'outline'} base="chip">{t(statusKey[r.status] ?? 'sales.invoiceStatus.confirmed')}</Badge> : null}
              {r.edited_at ? <Badge variant="info" base="chip">{t('sales.editedBadge')}</Badge> : null}
            </span>
          );
        },
      },
      { id: 'items', accessorFn: (r) => r.items_count, header: t('sales.items'), meta: { title: t('sales.items') } },
      {
        id: 'created_at',
        accessorFn: (r) => r.created_at,
        header: t('sales.added'),
        meta: { title: t('sales.added') },
        cell: ({ row }) => (
          <span className="grid text-sm" dir="ltr">
            <span>{formatDisplayDate(row.original.created_at)}</span>
            <span className="text-xs text-muted-foreground">{formatDisplayTime(row.original.created_at)}</span>
          </span>
        ),
      },
      {
        id: 'actions',
        header: t('common.actions'),
        meta: { title: t('common.actions') },
        enableSorting: false,
        enableHiding: false,
        cell: ({ row }) => {
          const r = row.original;
          const live = r.status !== 'cancelled';
          return (
            <RowActions
              actions={[
                { label: t('sales.view'), icon: <EyeIcon />, onClick: () => { openDialog(DIALOG_IDS.invoicePrint, { id: r.id }); } },
                { label: t('invoicePrint.print'), icon: <PrinterIcon />, onClick: () => { void printInvoiceById(r.id); } },
                { label: t('common.edit'), icon: <PencilIcon />, hidden: !(mayManage && live), onClick: () => { void navigate(`/sales/edit/${r.id}`); } },
                { label: t('sales.return.createReturn'), icon: <RotateCcwIcon />, hidden: !(mayManage && live), onClick: () => { setReturning(r.id); } },
                { label: t('sales.deleteInvoice.button'), icon: <Trash2Icon />, tone: 'destructive', hidden: !(mayManage && live), onClick: () => { setDeleting(r); } },
              ]}
            />
          );
        },
      },
    ],
    [t, openDialog, mobile, mayManage, navigate],
  );

  const bulkActions = useMemo<BulkAction<InvoiceListRow>[] | undefined>(
    () =>
      mayManage
        ? [
            {
              label: t('sales.deleteSelected'),
              icon: <Trash2Icon />,
              variant: 'destructive',
              disabled: (selected) => selected.every((r) => r.status === 'cancelled'),
              onClick: (selected, clear) => { setBulk({ rows: selected.filter((r) => r.status !== 'cancelled'), clear }); },
            },
          ]
        : undefined,
    [mayManage, t],
  );

  const deleteSelected = async (rows: readonly InvoiceListRow[], clear: () => void) => {
    const store = useSalesInvoiceStore.getState();
    // One run: the screens refresh once for the lot, not once an invoice.
    await asOneWriteRun(() => Promise.allSettled(rows.map((r) => store.removeInvoice({ invoiceId: r.id, reason: null, userId: user?.id ?? null }))));
    clear();
  };

  const net = stats ? stats.total_cents - stats.returns_total_cents : 0;

  return (
    <div className="flex flex-col gap-4 p-4" data-page="sales-invoices" data-fetched={lastFetchedAt}>
      <SalesTabs />
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-xl font-semibold">{t('sales.title')}</h1>
          <p className="text-sm text-muted-foreground">
            {t('sales.subtitle')}
            {invoices.length ? <> · {t('sales.rangeTotal')}: <bdi dir="ltr" data-range-total>{formatMoney(net)}</bdi></> : null}
          </p>
        </div>
        {mayManage ? (
          <Button onClick={() => { void navigate('/sales/new'); }} data-new-invoice>
            <PlusIcon /> {t('sales.newInvoice')}
          </Button>
        ) : null}
      </header>
      <div className="flex flex-wrap items-center gap-2">
        <DateRangePicker value={range} onChange={(r) => { void useSalesInvoiceStore.getState().setDateRange(r); }} />
      </div>
      {stats ? (
        <LoadMoreNotice
          shown={invoices.length}
          total={stats.count}
          loading={loadingMore}
          texts={{ showing: t('sales.moreInRangeShowing'), of: t('sales.moreInRangeOf'), suffix: t('sales.moreInRangeSuffix'), loadMore: t('sales.loadMore'), loadingMore: t('sales.loadingMore') }}
          onLoadMore={() => { void useSalesInvoiceStore.getState().loadMoreInvoices(); }}
        />
      ) : null}
      {loading && !invoices.length ? <p role="status" className="text-center text-sm text-muted-foreground">{t('sales.loading')}</p> : null}
      <DataTable
        columns={columns}
        data={invoices}
        getRowId={(r) => r.id}
        virtualized
        searchFields={['invoice_no', 'customer_name']}
        searchMode="includes"
        bulkActions={bulkActions}
        emptyState={
          <div className="py-8 text-center text-muted-foreground">
            <p className="font-medium">{t('sales.noInvoices')}</p>
            <p className="text-sm">{t('sales.noInvoicesDesc')}</p>
          </div>
        }
      />
      <DeleteInvoiceDialog invoice={deleting} onClose={() => { setDeleting(null); }} />
      <SalesReturnDialog open={returning !== null} invoiceId={returning} onClose={() => { setReturning(null); }} />
      <ConfirmDialog
        open={bulk !== null}
        onOpenChange={(open) => { if (!open) setBulk(null); }}
        title={t('sales.deleteSelectedTitle')}
        description={t('sales.deleteSelectedDesc')}
        confirmText={t('sales.deleteSelected')}
        confirmVariant="destructive"
        onConfirm={() => {
          const job = bulk;
          setBulk(null);
          if (job) void deleteSelected(job.rows, job.clear);
        }}
      />
    </div>
  );
}

/** Route "/sales/returns". */
export function SalesReturnsPage() {
  const { t } = useI18n();
  const openDialog = useOpenDialog();
  const mayManage = usePermission('manage_sales');
  const returns = useSalesInvoiceStore((s) => s.returns);
  const loading = useSalesInvoiceStore((s) => s.returnsLoading);
  const [creating, setCreating] = useState(false);

  useEffect(() => {
    void useSalesInvoiceStore.getState().fetchReturns();
  }, []);

  const columns = useMemo<DataTableColumnDef<ReturnListRow>[]>(
    () => [
      {
        id: 'invoice_no',
        accessorFn: (r) => r.invoice_no,
        header: t('sales.return.returnNo'),
        meta: { title: t('sales.return.returnNo') },
        cell: ({ row }) => (
          <button type="button" className="font-mono text-primary hover:underline" dir="ltr" data-return-row={row.original.invoice_no} onClick={() => { openDialog(DIALOG_IDS.invoicePrint, { id: row.original.id }); }}>
            {row.original.invoice_no}
          </button>
        ),
      },
      {
        id: 'ref_invoice_no',
        accessorFn: (r) => r.ref_invoice_no ?? '',
        header: t('sales.return.refInvoiceNo'),
        meta: { title: t('sales.return.refInvoiceNo') },
        cell: ({ row }) =>
          row.original.ref_invoice_id ? (
            <button type="button" className="font-mono hover:underline" dir="ltr" onClick={() => { openDialog(DIALOG_IDS.invoicePrint, { id: row.original.ref_invoice_id ?? '' }); }}>
              {row.original.ref_invoice_no}
            </button>
          ) : (
            <span>—</span>
          ),
      },
      { id: 'customer_name', accessorFn: (r) => r.customer_name ?? '', header: t('sales.customer'), meta: { title: t('sales.customer') }, cell: ({ row }) => <bdi>{row.original.customer_name ?? '—'}</bdi> },
      {
        id: 'total',
        accessorFn: (r) => r.total_cents,
        header: t('sales.total'),
        meta: { title: t('sales.total'), className: 'text-end', headerClassName: 'text-end' },
        cell: ({ row }) => <bdi dir="ltr" className="tabular-nums" data-amount>– {formatMoney(row.original.total_cents)}</bdi>,
      },
      { id: 'items', accessorFn: (r) => r.items.length, header: t('sales.items'), meta: { title: t('sales.items') } },
      {
        id: 'created_at',
        accessorFn: (r) => r.created_at,
        header: t('sales.added'),
        meta: { title: t('sales.added') },
        cell: ({ row }) => <bdi>{formatDisplayDate(row.original.created_at)} {formatDisplayTime(row.original.created_at)}</bdi>,
      },
      {
        id: 'actions',
        header: t('common.actions'),
        meta: { title: t('common.actions') },
        enableSorting: false,
        enableHiding: false,
        cell: ({ row }) => (
          <RowActions
            actions={[
              { label: t('sales.editor.viewInvoice'), icon: <EyeIcon />, hidden: !row.original.ref_invoice_id, onClick: () => { openDialog(DIALOG_IDS.invoicePrint, { id: row.original.ref_invoice_id ?? '' }); } },
            ]}
          />
        ),
      },
    ],
    [t, openDialog],
  );

  return (
    <div className="flex flex-col gap-4 p-4" data-page="sales-returns">
      <SalesTabs />
      <header className="flex flex-wrap items-start justify-between gap-3">
        <h1 className="text-xl font-semibold">{t('sales.tabs.returns')}</h1>
        {mayManage ? (
          <Button onClick={() => { setCreating(true); }} data-create-return>
            <RotateCcwIcon /> {t('sales.return.createReturn')}
          </Button>
        ) : null}
      </header>
      {loading && !returns.length ? <p role="status" className="text-center text-sm text-muted-foreground">{t('sales.loading')}</p> : null}
      <DataTable
        columns={columns}
        data={returns}
        getRowId={(r) => r.id}
        searchFields={['invoice_no', 'customer_name', 'ref_invoice_no']}
        searchMode="includes"
        emptyState={
          <div className="py-8 text-center text-muted-foreground">
            <p className="font-medium">{t('sales.return.noReturns')}</p>
            <p className="text-sm">{t('sales.return.noReturnsDesc')}</p>
          </div>
        }
      />
      <SalesReturnDialog open={creating} onClose={() => { setCreating(false); }} />
    </div>
  );
}
