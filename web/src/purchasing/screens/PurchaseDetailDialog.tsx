/**
 * `PurchaseDetailDialog` ("purchase-detail"): one purchase or return in
 * its print layout, then its attachments, with browsing over the
 * neighbouring purchases and, for a user who may manage purchases, Receive
 * (drafts), Edit (neither cancelled nor a return) and Return to supplier
 * (received full purchases with a supplier). Share and Print for everyone;
 * P, or Enter outside buttons and text boxes, prints. An id that finds
 * nothing closes the dialog.
 */
import { PackageCheckIcon, PencilIcon, PrinterIcon, RotateCcwIcon } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { usePermission } from '../../access/hooks';
import { useAttachmentStore } from '../../catalogue/attachmentStore';
import type { MediaRow } from '../../catalogue/media';
import { DIALOG_IDS, getDialogParam, registerDialogRender } from '../../dialogs';
import { registerPurchaseNumbers } from '../documentNumbers';
import { dialogLocation } from '../../dialogs/address';
import { useI18n } from '../../i18n';
import { ShareButton, tellPrintFailed } from '../../print';
import { Button } from '../../ui/Button';
import { typedInBox } from '../../ui/typingTarget';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '../../ui/dialog';
import { DocumentNavigator, type DocumentEntry } from '../../ui/display';
import { listPurchaseRefs } from '../queries';
import { usePurchaseStore } from '../store';
import { AttachmentStrip } from './PurchaseAttachments';
import { ReceivePurchaseDialog } from './PurchaseActionDialogs';
import { PurchasePrintView } from './PurchasePrintView';
import { PurchaseReturnDialog } from './PurchaseReturnDialog';
import { loadPurchasePrint, printPurchase, sharePurchase, type PurchasePrintData } from './printPurchase';

export interface PurchaseDetailDialogProps {
  purchaseId: string;
  onClose: () => void;
}

export function PurchaseDetailDialog({ purchaseId, onClose }: PurchaseDetailDialogProps) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const location = useLocation();
  const mayManage = usePermission('manage_purchases');
  const [shownId, setShownId] = useState(purchaseId);
  const [data, setData] = useState<PurchasePrintData | null>(null);
  const [media, setMedia] = useState<MediaRow[] | null>(null);
  const [refs, setRefs] = useState<DocumentEntry[]>([]);
  const [returning, setReturning] = useState(false);
  const [receiving, setReceiving] = useState(false);
  const [reload, setReload] = useState(0);

  useEffect(() => {
    const alive = { live: true };
    // Answers arriving after the dialog moved on or closed are dropped.
    const stale = () => !alive.live;
    void (async () => {
      const found = await usePurchaseStore.getState().ensurePurchaseLoaded(shownId);
      if (stale()) return;
      if (!found) {
        onClose();
        return;
      }
      const [loaded, files] = await Promise.all([loadPurchasePrint(shownId), useAttachmentStore.getState().getEntityMedia('purchases', shownId)]);
      if (stale()) return;
      if (!loaded) {
        onClose();
        return;
      }
      setData(loaded);
      setMedia(files);
    })().catch((err: unknown) => {
      console.error('[PurchaseDetailDialog] Failed to load purchase:', err);
      if (alive.live) onClose();
    });
    return () => { alive.live = false; };
  }, [shownId, reload, onClose]);

  useEffect(() => {
    listPurchaseRefs(shownId).then(
      (rows) => { setRefs(rows.map((r) => ({ id: r.id, label: r.invoice_no ?? r.id.slice(0, 8) }))); },
      () => { setRefs([]); },
    );
  }, [shownId]);

  const doPrint = useCallback(() => {
    if (data) void printPurchase(data).catch((err: unknown) => { tellPrintFailed('[PurchaseDetailDialog] print failed:', err); });
  }, [data]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey || e.metaKey || e.altKey || e.shiftKey || returning || receiving) return;
      const target = e.target as HTMLElement | null;
      if (typedInBox(e)) return;
      if (e.key === 'p' || e.key === 'P' || (e.key === 'Enter' && !target?.closest('button, a'))) {
        e.preventDefault();
        doPrint();
      }
    };
    document.addEventListener('keydown', onKey);
    return () => { document.removeEventListener('keydown', onKey); };
  }, [doPrint, returning, receiving]);

  const doc = data?.purchase;
  const isPurchase = doc?.type === 'invoice';
  const canEdit = mayManage && isPurchase && doc.status !== 'cancelled';
  const canReturn = mayManage && isPurchase && doc.status === 'received' && doc.record_type === 'full' && !!doc.supplier_id;
  const canReceive = mayManage && isPurchase && doc.status === 'draft';

  return (
    <Dialog open onOpenChange={(open) => { if (!open) onClose(); }}>
      <DialogContent className="max-h-[92vh] max-w-5xl overflow-auto" data-purchase-dialog={doc?.invoice_no ?? ''}>
        <DialogHeader>
          <DialogTitle>{doc?.type === 'credit_note' ? t('purchases.return.printHeading') : t('purchases.printHeading')}</DialogTitle>
          <DialogDescription>
            {doc ? <><bdi dir="ltr">{doc.invoice_no}</bdi>{doc.supplier_name ? <> · <bdi>{doc.supplier_name}</bdi></> : null}</> : t('purchases.edit.loading')}
          </DialogDescription>
        </DialogHeader>
        <div className="flex flex-wrap items-center gap-2">
          <DocumentNavigator
            entries={refs}
            currentId={shownId}
            onNavigate={(id) => { setData(null); setMedia(null); setShownId(id); }}
            placeholder={t('purchases.searchPurchase')}
            prevLabel={t('purchases.prevPurchase')}
            nextLabel={t('purchases.nextPurchase')}
          />
          <span className="ms-auto flex flex-wrap gap-2">
            {canReceive ? (
              <Button size="sm" onClick={() => { setReceiving(true); }} data-receive-button>
                <PackageCheckIcon /> {t('purchases.receive.action')}
              </Button>
            ) : null}
            {canEdit ? (
              <Button
                size="sm"
                variant="outline"
                data-edit-button
                onClick={() => {
                  // Going back from the editor lands on this purchase's dialog.
                  void navigate(dialogLocation(location, DIALOG_IDS.purchaseDetail, { id: doc.id }), { replace: true, state: location.state as unknown });
                  void navigate(`/purchases/edit/${doc.id}`);
                }}
              >
                <PencilIcon /> {t('common.edit')}
              </Button>
            ) : null}
            {canReturn ? (
              <Button size="sm" variant="outline" onClick={() => { setReturning(true); }} data-return-button>
                <RotateCcwIcon /> {t('purchases.return.action')}
              </Button>
            ) : null}
            {data ? (
              <ShareButton
                party={data.supplier?.name ? { name: data.supplier.name, phone: data.supplier.phone } : null}
                onShare={(target) => { void sharePurchase(data, target ?? null); }}
              />
            ) : null}
            <Button size="sm" disabled={!data} onClick={doPrint} data-print-button>
              <PrinterIcon /> {t('invoicePrint.print')}
            </Button>
          </span>
        </div>
        {data ? (
          <>
            <div className="rounded-md border">
              <PurchasePrintView data={data} />
            </div>
            <section className="grid gap-2" data-purchase-attachments>
              <h3 className="text-sm font-medium">{t('purchases.attachments')}</h3>
              <AttachmentStrip media={media ?? []} />
            </section>
          </>
        ) : (
          <p className="p-6 text-center text-muted-foreground" role="status">{t('purchases.edit.loading')}</p>
        )}
        {returning && doc ? (
          <PurchaseReturnDialog open purchaseId={doc.id} onClose={() => { setReturning(false); }} onDone={() => { setReload((n) => n + 1); }} />
        ) : null}
        <ReceivePurchaseDialog purchase={receiving && doc ? doc : null} onClose={() => { setReceiving(false); }} onDone={() => { setReload((n) => n + 1); }} />
      </DialogContent>
    </Dialog>
  );
}

/** Plugs "purchase-detail" and "purchase-return" into the address dialogs, and registers how purchase numbers open; answers the unplugger. */
export function registerPurchaseDialogs(): () => void {
  const unplugDetail = registerDialogRender(DIALOG_IDS.purchaseDetail, (close, params) => <PurchaseDetailDialog purchaseId={getDialogParam(params, 'id') ?? ''} onClose={close} />);
  const unplugReturn = registerDialogRender(DIALOG_IDS.purchaseReturn, (close, params) => <PurchaseReturnDialog open purchaseId={getDialogParam(params, 'id') ?? null} onClose={close} onDone={close} />);
  const unplugNumbers = registerPurchaseNumbers();
  return () => {
    unplugDetail();
    unplugReturn();
    unplugNumbers();
  };
}
