/**
 * `InvoiceDetailDialog`: one sales invoice or credit note in its print
 * layout, with previous/next navigation over the neighbouring invoices,
 * Edit and Create Return for an invoice that is not cancelled, the print
 * options, share and Print (also P, or Enter outside buttons and fields).
 * An id that cannot be found closes the dialog. With `autoPrint` on, the
 * document it was opened with prints once its data is in.
 */
import { PrinterIcon, RotateCcwIcon, PencilIcon } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { usePermission } from '../../access/hooks';
import { DIALOG_IDS, getDialogParam, registerDialogRender } from '../../dialogs';
import { registerInvoiceNumbers } from '../documentNumbers';
import { dialogLocation } from '../../dialogs/address';
import { useI18n } from '../../i18n';
import { formatDisplayDate } from '../../lib/dates';
import { formatMoney } from '../../lib/money';
import { ShareButton, tellPrintFailed } from '../../print';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '../../ui/dialog';
import { DocumentNavigator, type DocumentEntry } from '../../ui/display';
import { typedInBox } from '../../ui/typingTarget';
import { listInvoiceRefs } from '../queries';
import { useSalesInvoiceStore } from '../store';
import { InvoicePrintOptions } from './InvoicePrintOptions';
import { InvoicePrintView } from './InvoicePrintView';
import { loadInvoicePrint, printInvoice, shareInvoice, stageInvoice, type InvoicePrintData } from './printInvoice';
import { SalesReturnDialog } from './SalesReturnDialog';

export interface InvoiceDetailDialogProps {
  invoiceId: string;
  onClose: () => void;
}

export function InvoiceDetailDialog({ invoiceId, onClose }: InvoiceDetailDialogProps) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const location = useLocation();
  const mayManage = usePermission('manage_sales');
  const maySettings = usePermission('manage_settings');
  const autoPrint = useBusinessSettingsStore((s) => s.autoPrint);
  const [shownId, setShownId] = useState(invoiceId);
  const [data, setData] = useState<InvoicePrintData | null>(null);
  const [refs, setRefs] = useState<DocumentEntry[]>([]);
  const [returning, setReturning] = useState(false);
  const [reload, setReload] = useState(0);
  const printedOnce = useRef(false);

  useEffect(() => {
    const alive = { live: true };
    // Answers arriving after the dialog moved on or closed are dropped.
    const stale = () => !alive.live;
    void (async () => {
      const found = await useSalesInvoiceStore.getState().ensureInvoiceLoaded(shownId);
      if (stale()) return;
      if (!found) {
        onClose();
        return;
      }
      const loaded = await loadInvoicePrint(shownId);
      if (stale()) return;
      if (!loaded) {
        onClose();
        return;
      }
      setData(loaded);
      if (autoPrint && !printedOnce.current && shownId === invoiceId) {
        printedOnce.current = true;
        void printInvoice(loaded).catch((err: unknown) => { tellPrintFailed('[InvoiceDetailDialog] auto-print failed:', err); });
      }
    })().catch((err: unknown) => {
      console.error('[InvoiceDetailDialog] Failed to load invoice:', err);
      if (alive.live) onClose();
    });
    return () => { alive.live = false; };
  }, [shownId, reload, invoiceId, autoPrint, onClose]);

  useEffect(() => {
    listInvoiceRefs(shownId).then(
      (rows) => { setRefs(rows.map((r) => ({ id: r.id, label: r.invoice_no }))); },
      () => { setRefs([]); },
    );
  }, [shownId]);

  // The browser's own print (Ctrl+P) prints the invoice on screen, never one printed earlier.
  useEffect(() => (data ? stageInvoice(data) : undefined), [data]);

  const doPrint = useCallback(() => {
    if (data) void printInvoice(data).catch((err: unknown) => { tellPrintFailed('[InvoiceDetailDialog] print failed:', err); });
  }, [data]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey || e.metaKey || e.altKey || returning) return;
      const target = e.target as HTMLElement | null;
      if (typedInBox(e)) return;
      if (e.key === 'p' || e.key === 'P' || (e.key === 'Enter' && !target?.closest('button, a'))) {
        e.preventDefault();
        doPrint();
      }
    };
    document.addEventListener('keydown', onKey);
    return () => { document.removeEventListener('keydown', onKey); };
  }, [doPrint, returning]);

  const doc = data?.invoice;
  const isInvoice = doc?.type === 'invoice';
  const canChange = mayManage && isInvoice && doc.status !== 'cancelled';
  const returnsTotal = data?.returns.reduce((s, r) => s + r.total_cents, 0) ?? 0;

  return (
    <Dialog open onOpenChange={(open) => { if (!open) onClose(); }}>
      <DialogContent className="max-h-[92vh] max-w-5xl overflow-auto" data-invoice-dialog={doc?.invoice_no}>
        <DialogHeader>
          <DialogTitle>{doc?.type === 'credit_note' ? t('invoicePrint.dialogCreditNote') : t('invoicePrint.dialogSaleInvoice')}</DialogTitle>
          <DialogDescription>
            {doc ? <><bdi dir="ltr">{doc.invoice_no}</bdi>{doc.customer_name ? <> · <bdi>{doc.customer_name}</bdi></> : null}</> : t('sales.loading')}
          </DialogDescription>
        </DialogHeader>
        <div className="flex flex-wrap items-center gap-2">
          <DocumentNavigator
            entries={refs}
            currentId={shownId}
            onNavigate={(id) => { setData(null); setShownId(id); }}
            placeholder={t('invoicePrint.searchInvoice')}
            prevLabel={t('invoicePrint.prevInvoice')}
            nextLabel={t('invoicePrint.nextInvoice')}
          />
          <span className="ms-auto flex flex-wrap gap-2">
            {canChange ? (
              <>
                <Button
                  size="sm"
                  variant="outline"
                  onClick={() => {
                    // Going back from the editor lands on this invoice's dialog.
                    void navigate(dialogLocation(location, DIALOG_IDS.invoicePrint, { id: doc.id }), { replace: true, state: location.state as unknown });
                    void navigate(`/sales/edit/${doc.id}`);
                  }}
                >
                  <PencilIcon /> {t('common.edit')}
                </Button>
                <Button size="sm" variant="outline" onClick={() => { setReturning(true); }}>
                  <RotateCcwIcon /> {t('sales.return.createReturn')}
                </Button>
              </>
            ) : null}
            {maySettings ? <InvoicePrintOptions /> : null}
            {data ? (
              <ShareButton
                party={doc?.customer_name ? { name: doc.customer_name, phone: doc.customer_phone } : null}
                onShare={(target) => { void shareInvoice(data, target ?? null); }}
              />
            ) : null}
            <Button size="sm" disabled={!data} onClick={doPrint} data-print-button>
              <PrinterIcon /> {t('invoicePrint.print')}
            </Button>
          </span>
        </div>
        {doc?.type === 'credit_note' && doc.ref_invoice_id ? (
          <p className="text-sm">
            {t('invoicePrint.originalInvoice')}:{' '}
            <button type="button" className="text-primary underline" onClick={() => { setData(null); setShownId(doc.ref_invoice_id ?? shownId); }}>
              <bdi dir="ltr">{doc.ref_invoice_no}</bdi>
            </button>
          </p>
        ) : null}
        {data && isInvoice && data.returns.length > 0 ? (
          <section className="rounded-md border p-2 text-sm" data-returns-list>
            <p className="font-medium">{t('invoicePrint.returnsSummary')} · <bdi dir="ltr">-{formatMoney(returnsTotal)}</bdi></p>
            <ul>
              {data.returns.map((r) => (
                <li key={r.id}>
                  <button type="button" className="flex w-full justify-between gap-2 text-start hover:underline" onClick={() => { setData(null); setShownId(r.id); }}>
                    <bdi dir="ltr">{r.invoice_no}</bdi>
                    <span>{formatDisplayDate(r.created_at)}</span>
                    <span>{r.items.length} {t(r.items.length === 1 ? 'common.itemCount' : 'common.itemCountPlural')}</span>
                    <bdi dir="ltr">-{formatMoney(r.total_cents)}</bdi>
                  </button>
                </li>
              ))}
            </ul>
          </section>
        ) : null}
        {data ? (
          <div className="rounded-md border">
            <InvoicePrintView invoice={data.invoice} business={data.business} previousPayments={data.previousPayments} previousBalance={data.previousBalance} returns={data.returns} />
          </div>
        ) : (
          <p className="p-6 text-center text-muted-foreground" role="status">{t('sales.loading')}</p>
        )}
        {returning && doc ? (
          <SalesReturnDialog
            open
            invoiceId={doc.id}
            onClose={() => { setReturning(false); }}
            onDone={() => { setReturning(false); setReload((n) => n + 1); }}
          />
        ) : null}
      </DialogContent>
    </Dialog>
  );
}

/** Plugs the dialogs "invoice-print" and "invoice-return" into the address dialogs, and registers how invoice numbers open; answers the unplugger. */
export function registerInvoiceDialogs(): () => void {
  const unplugPrint = registerDialogRender(DIALOG_IDS.invoicePrint, (close, params) => <InvoiceDetailDialog invoiceId={getDialogParam(params, 'id') ?? ''} onClose={close} />);
  const unplugReturn = registerDialogRender(DIALOG_IDS.invoiceReturn, (close, params) => <SalesReturnDialog open invoiceId={getDialogParam(params, 'id') ?? null} onClose={close} onDone={close} />);
  const unplugNumbers = registerInvoiceNumbers();
  return () => {
    unplugPrint();
    unplugReturn();
    unplugNumbers();
  };
}
