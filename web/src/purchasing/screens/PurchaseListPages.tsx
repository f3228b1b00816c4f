/**
 * The "/purchases" area: the purchases of the chosen date range
 * ("/purchases/invoices") and the newest returns to suppliers
 * ("/purchases/returns"). Totals are shown net of returns, with the gross
 * struck beside them; the payment status compares paid + advance with that
 * net total. Both lists read the purchase store, which refetches after
 * every write through it. Changing actions need "manage_purchases".
 */
import { EyeIcon, PackageCheckIcon, PaperclipIcon, PencilIcon, PlusIcon, PrinterIcon, RotateCcwIcon, Trash2Icon } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { NavLink, useNavigate } from 'react-router';
import { usePermission } from '../../access/hooks';
import { useAttachmentStore } from '../../catalogue/attachmentStore';
import type { MediaRow } from '../../catalogue/media';
import { DIALOG_IDS, useOpenDialog } from '../../dialogs';
import { useI18n } from '../../i18n';
import { substitute } from '../../i18n/lookup';
import { formatDisplayDate, formatDisplayTime } from '../../lib/dates';
import { formatMoney } from '../../lib/money';
import { getPaymentStatus } from '../../lib/paymentStatus';
import { useSupplierStore } from '../../parties/supplierStore';
import { MediaViewer } from '../../catalogue/mediaViewer/MediaViewer';
import { Button } from '../../ui/Button';
import { LoadMoreNotice } from '../../ui/LoadMoreNotice';
import { DateRangePicker } from '../../ui/DateRangePicker';
import { Badge } from '../../ui/display';
import { DataTable, RowActions, type DataTableColumnDef } from '../../ui/table';
import type { PurchaseListRow, PurchaseReturnListRow } from '../queries';
import { usePurchaseStore } from '../store';
import { DeletePurchaseDialog, ReceivePurchaseDialog } from './PurchaseActionDialogs';
import { PurchaseReturnDialog } from './PurchaseReturnDialog';
import { printPurchaseById } from './printPurchase';
import { tellPrintFailed } from '../../print';

function PurchaseTabs() {
  const { t } = useI18n();
  const tab = (to: string, label: string) => (
    <NavLink to={to} className={({ isActive }) => `rounded-md px-3 py-1 text-sm ${isActive ? 'bg-primary text-primary-foreground' : 'hover:bg-accent'}`}>
      {label}
    </NavLink>
  );
  return (
    <nav className="flex gap-1" aria-label={t('nav.purchases')}>
      {tab('/purchases/invoices', t('purchases.tabs.invoices'))}
      {tab('/purchases/returns', t('purchases.tabs.returns'))}
    </nav>
  );
}

/** What the status column says of a purchase: "draft", or how much of the net total is paid. */
export function purchaseListStatus(p: Pick<PurchaseListRow, 'status' | 'paid_cents' | 'advance_cents' | 'total_cents' | 'returns_total_cents'>): 'draft' | 'paid' | 'partial' | 'unpaid' {
  return p.status === 'draft' ? 'draft' : getPaymentStatus(p.paid_cents + p.advance_cents, p.total_cents - p.returns_total_cents);
}

const printRow = (id: string) => {
  void printPurchaseById(id).catch((err: unknown) => { tellPrintFailed('[PurchaseList] print failed:', err); });
};

function SupplierCell({ id, name }: { id: string | null; name: string | null }) {
  const openDialog = useOpenDialog();
  if (!id) return <span>—</span>;
  return (
    <button type="button" className="hover:underline" onClick={() => { openDialog(DIALOG_IDS.supplierTransactions, { id }); }}>
      <bdi>{name ?? '—'}</bdi>
    </button>
  );
}

/** A viewer over one purchase's attachments; "No attachments" when it has none. */
function PurchaseMediaViewer({ purchaseId, onClose }: { purchaseId: string | null; onClose: () => void }) {
  const { t } = useI18n();
  const [media, setMedia] = useState<MediaRow[] | null>(null);
  useEffect(() => {
    if (!purchaseId) return;
    let alive = true;
    void useAttachmentStore.getState().getEntityMedia('purchases', purchaseId).then((rows) => { if (alive) setMedia(rows); });
    return () => {
      alive = false;
      setMedia(null);
    };
  }, [purchaseId]);
  if (!purchaseId || media === null) return null;
  if (!media.length) {
    return (
      <p role="status" className="fixed bottom-4 start-1/2 z-50 -translate-x-1/2 rounded-md bg-foreground px-3 py-2 text-sm text-background" data-no-attachments>
        {t('purchases.noAttachments')}
        <button type="button" className="ms-2 underline" onClick={onClose}>{t('common.close')}</button>
      </p>
    );
  }
  return <MediaViewer items={media.map((m) => ({ media: m }))} open onOpenChange={(open) => { if (!open) onClose(); }} />;
}

/** Route "/purchases/invoices". */
export function PurchaseInvoicesPage() {
  const { t } = useI18n();
  const navigate = useNavigate();
  const openDialog = useOpenDialog();
  const mayManage = usePermission('manage_purchases');
  const purchases = usePurchaseStore((s) => s.purchases);
  const loading = usePurchaseStore((s) => s.loading);
  const loadingMore = usePurchaseStore((s) => s.loadingMore);
  const range = usePurchaseStore((s) => s.dateRange);
  const stats = usePurchaseStore((s) => s.rangeStats);
  const lastFetchedAt = usePurchaseStore((s) => s.lastFetchedAt);
  const [receiving, setReceiving] = useState<PurchaseListRow | null>(null);
  const [deleting, setDeleting] = useState<PurchaseListRow | null>(null);
  const [returning, setReturning] = useState<string | null>(null);
  const [viewing, setViewing] = useState<string | null>(null);

  useEffect(() => {
    void usePurchaseStore.getState().fetchPurchases();
    void useSupplierStore.getState().fetchSuppliers();
  }, []);

  const columns = useMemo<DataTableColumnDef<PurchaseListRow>[]>(
    () => [
      {
        id: 'invoice_no',
        accessorFn: (r) => r.invoice_no ?? '',
        header: t('purchases.poNo'),
        meta: { title: t('purchases.poNo') },
        cell: ({ row }) => {
          const r = row.original;
          return (
            <span className="flex flex-wrap items-center gap-1">
              <button type="button" className="font-mono text-primary hover:underline" dir="ltr" data-purchase-row={r.invoice_no ?? r.id} onClick={() => { openDialog(DIALOG_IDS.purchaseDetail, { id: r.id }); }}>
                {r.invoice_no ?? r.id.slice(0, 8)}
              </button>
              {r.record_type === 'full' && r.attachment_count > 0 ? (
                <span className="inline-flex items-center text-xs text-muted-foreground" title={substitute(t(r.attachment_count === 1 ? 'purchases.attachmentCount' : 'purchases.attachmentCountPlural'), { n: r.attachment_count })}>
                  <PaperclipIcon className="size-3" aria-hidden />{r.attachment_count}
                </span>
              ) : null}
              {r.record_type === 'attachment_only' ? <Badge variant="outline" base="chip">{t('purchases.recordTypeAttachmentOnly')}</Badge> : null}
            </span>
          );
        },
      },
      {
        id: 'supplier_name',
        accessorFn: (r) => r.supplier_name ?? '',
        header: t('purchases.supplier'),
        meta: { title: t('purchases.supplier') },
        cell: ({ row }) => <SupplierCell id={row.original.supplier_id} name={row.original.supplier_name} />,
      },
      {
        id: 'total',
        accessorFn: (r) => r.total_cents - r.returns_total_cents,
        header: t('purchases.total'),
        meta: { title: t('purchases.total'), className: 'text-end', headerClassName: 'text-end' },
        cell: ({ row }) => {
          const r = row.original;
          return (
            <span className="inline-grid justify-items-end" data-total-cell>
              <bdi dir="ltr" className="font-medium tabular-nums" data-amount>{formatMoney(r.total_cents - r.returns_total_cents)}</bdi>
              {r.returns_total_cents > 0 ? <s className="text-xs text-muted-foreground" dir="ltr" data-struck>{formatMoney(r.total_cents)}</s> : null}
            </span>
          );
        },
      },
      {
        id: 'status',
        accessorFn: (r) => purchaseListStatus(r),
        header: t('purchases.status'),
        meta: { title: t('purchases.status') },
        cell: ({ row }) => {
          const r = row.original;
          const s = purchaseListStatus(r);
          return (
            <span className="flex flex-wrap gap-1" data-status={s}>
              <Badge variant={s === 'paid' ? 'success' : s === 'partial' ? 'warning' : s === 'draft' ? 'outline' : 'secondary'} base="chip">
                {s === 'draft' ? t('purchases.statusDraft') : t(`purchases.paymentStatus.${s}` as const)}
              </Badge>
              {r.edited_at ? <Badge variant="info" base="chip">{t('purchases.editedBadge')}</Badge> : null}
            </span>
          );
        },
      },
      {
        id: 'items',
        accessorFn: (r) => (r.record_type === 'attachment_only' ? -1 : r.items.length),
        header: t('purchases.items'),
        meta: { title: t('purchases.items') },
        cell: ({ row }) => (row.original.record_type === 'attachment_only' ? '-' : row.original.items.length),
      },
      {
        id: 'added',
        accessorFn: (r) => r.purchase_date ?? r.created_at,
        header: t('purchases.added'),
        meta: { title: t('purchases.added') },
        cell: ({ row }) => {
          const r = row.original;
          return r.purchase_date ? (
            <span dir="ltr">{formatDisplayDate(r.purchase_date)}</span>
          ) : (
            <span className="grid text-sm" dir="ltr">
              <span>{formatDisplayDate(r.created_at)}</span>
              <span className="text-xs text-muted-foreground">{formatDisplayTime(r.created_at)}</span>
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
          return (
            <RowActions
              actions={[
                { label: t('purchases.viewDetails'), icon: <EyeIcon />, onClick: () => { openDialog(DIALOG_IDS.purchaseDetail, { id: r.id }); } },
                { label: t('invoicePrint.print'), icon: <PrinterIcon />, onClick: () => { printRow(r.id); } },
                { label: t('purchases.receive.action'), icon: <PackageCheckIcon />, hidden: !(mayManage && r.status === 'draft'), onClick: () => { setReceiving(r); } },
                { label: t('common.edit'), icon: <PencilIcon />, hidden: !mayManage, onClick: () => { void navigate(`/purchases/edit/${r.id}`); } },
                {
                  label: t('purchases.return.action'),
                  icon: <RotateCcwIcon />,
                  hidden: !(mayManage && r.status === 'received' && r.record_type === 'full' && r.supplier_id),
                  onClick: () => { setReturning(r.id); },
                },
                { label: t('purchases.viewAttachments'), icon: <PaperclipIcon />, onClick: () => { setViewing(r.id); } },
                { label: t('purchases.deletePurchase.button'), icon: <Trash2Icon />, tone: 'destructive', hidden: !mayManage, onClick: () => { setDeleting(r); } },
              ]}
            />
          );
        },
      },
    ],
    [t, openDialog, mayManage, navigate],
  );

  const net = stats ? stats.total_cents - stats.returns_total_cents : 0;

  return (
    <div className="flex flex-col gap-4 p-4" data-page="purchases-invoices" data-fetched={lastFetchedAt}>
      <PurchaseTabs />
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-xl font-semibold">{t('purchases.title')}</h1>
          <p className="text-sm text-muted-foreground">
            {t('purchases.subtitle')}
            {stats ? <> · {t('purchases.rangeTotal')}: <bdi dir="ltr" data-range-total>{formatMoney(net)}</bdi></> : null}
          </p>
        </div>
        {mayManage ? (
          <Button onClick={() => { void navigate('/purchases/new'); }} data-new-purchase>
            <PlusIcon /> {t('purchases.newPurchase')}
          </Button>
        ) : null}
      </header>
      <div className="flex flex-wrap items-center gap-2">
        <DateRangePicker value={range} onChange={(r) => { void usePurchaseStore.getState().setDateRange(r); }} />
      </div>
      {stats ? (
        <LoadMoreNotice
          shown={purchases.length}
          total={stats.count}
          loading={loadingMore}
          texts={{ showing: t('purchases.moreInRangeShowing'), of: t('purchases.moreInRangeOf'), suffix: t('purchases.moreInRangeSuffix'), loadMore: t('purchases.loadMore'), loadingMore: t('purchases.loadingMore') }}
          onLoadMore={() => { void usePurchaseStore.getState().loadMorePurchases(); }}
        />
      ) : null}
      {loading && !purchases.length ? <p role="status" className="text-center text-sm text-muted-foreground">{t('purchases.edit.loading')}</p> : null}
      <DataTable
        columns={columns}
        data={purchases}
        getRowId={(r) => r.id}
        virtualized
        searchFields={['invoice_no', 'supplier_name']}
        searchMode="includes"
        emptyState={
          <div className="py-8 text-center text-muted-foreground">
            <p className="font-medium">{t('purchases.noPurchases')}</p>
            <p className="text-sm">{t('purchases.noPurchasesDesc')}</p>
          </div>
        }
      />
      <ReceivePurchaseDialog purchase={receiving} onClose={() => { setReceiving(null); }} />
      <DeletePurchaseDialog purchase={deleting} onClose={() => { setDeleting(null); }} />
      <PurchaseReturnDialog open={returning !== null} purchaseId={returning} onClose={() => { setReturning(null); }} />
      <PurchaseMediaViewer purchaseId={viewing} onClose={() => { setViewing(null); }} />
    </div>
  );
}

/** Route "/purchases/returns". */
export function PurchaseReturnsPage() {
  const { t } = useI18n();
  const openDialog = useOpenDialog();
  const mayManage = usePermission('manage_purchases');
  const returns = usePurchaseStore((s) => s.purchaseReturns);
  const loading = usePurchaseStore((s) => s.returnsLoading);
  const [creating, setCreating] = useState(false);

  useEffect(() => {
    void usePurchaseStore.getState().fetchPurchaseReturns();
    void useSupplierStore.getState().fetchSuppliers();
  }, []);

  const columns = useMemo<DataTableColumnDef<PurchaseReturnListRow>[]>(
    () => [
      {
        id: 'invoice_no',
        accessorFn: (r) => r.invoice_no ?? '',
        header: t('purchases.return.returnNo'),
        meta: { title: t('purchases.return.returnNo') },
        cell: ({ row }) => (
          <button type="button" className="font-mono text-primary hover:underline" dir="ltr" data-return-row={row.original.invoice_no ?? ''} onClick={() => { openDialog(DIALOG_IDS.purchaseDetail, { id: row.original.id }); }}>
            {row.original.invoice_no ?? row.original.id.slice(0, 8)}
          </button>
        ),
      },
      {
        id: 'ref_purchase_no',
        accessorFn: (r) => r.ref_purchase_no ?? '',
        header: t('purchases.return.refPurchaseNo'),
        meta: { title: t('purchases.return.refPurchaseNo') },
        cell: ({ row }) =>
          row.original.ref_purchase_id ? (
            <button type="button" className="font-mono hover:underline" dir="ltr" onClick={() => { openDialog(DIALOG_IDS.purchaseDetail, { id: row.original.ref_purchase_id ?? '' }); }}>
              {row.original.ref_purchase_no ?? '—'}
            </button>
          ) : (
            <span>—</span>
          ),
      },
      {
        id: 'supplier_name',
        accessorFn: (r) => r.supplier_name ?? '',
        header: t('purchases.supplier'),
        meta: { title: t('purchases.supplier') },
        cell: ({ row }) => <SupplierCell id={row.original.supplier_id} name={row.original.supplier_name} />,
      },
      {
        id: 'total',
        accessorFn: (r) => r.total_cents,
        header: t('purchases.total'),
        meta: { title: t('purchases.total'), className: 'text-end', headerClassName: 'text-end' },
        cell: ({ row }) => <bdi dir="ltr" className="tabular-nums" data-amount>{formatMoney(row.original.total_cents)}</bdi>,
      },
      { id: 'items', accessorFn: (r) => r.items.length, header: t('purchases.items'), meta: { title: t('purchases.items') } },
      {
        id: 'created_at',
        accessorFn: (r) => r.created_at,
        header: t('purchases.added'),
        meta: { title: t('purchases.added') },
        cell: ({ row }) => <bdi>{formatDisplayDate(row.original.created_at)} {formatDisplayTime(row.original.created_at)}</bdi>,
      },
      {
        id: 'actions',
        header: t('common.actions'),
        meta: { title: t('common.actions') },
        enableSorting: false,
        enableHiding: false,
        cell: ({ row }) => <RowActions actions={[{ label: t('invoicePrint.print'), icon: <PrinterIcon />, onClick: () => { printRow(row.original.id); } }]} />,
      },
    ],
    [t, openDialog],
  );

  return (
    <div className="flex flex-col gap-4 p-4" data-page="purchases-returns">
      <PurchaseTabs />
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-xl font-semibold">{t('purchases.tabs.returns')}</h1>
          <p className="text-sm text-muted-foreground">{t('purchases.return.subtitle')}</p>
        </div>
        {mayManage ? (
          <Button onClick={() => { setCreating(true); }} data-new-return>
            <RotateCcwIcon /> {t('purchases.return.createReturn')}
          </Button>
        ) : null}
      </header>
      {loading && !returns.length ? <p role="status" className="text-center text-sm text-muted-foreground">{t('purchases.edit.loading')}</p> : null}
      <DataTable
        columns={columns}
        data={returns}
        getRowId={(r) => r.id}
        searchFields={['invoice_no', 'supplier_name', 'ref_purchase_no']}
        searchMode="includes"
        emptyState={
          <div className="py-8 text-center text-muted-foreground">
            <p className="font-medium">{t('purchases.return.noReturns')}</p>
            <p className="text-sm">{t('purchases.return.noReturnsDesc')}</p>
          </div>
        }
      />
      <PurchaseReturnDialog open={creating} onClose={() => { setCreating(false); }} />
    </div>
  );
}
