/**
 * The exchange dialog ("exchange-detail", by id): the exchange in its print
 * layout, previous/next over the loaded list, share, Print (also P, or
 * Enter outside buttons and fields) and, for users who manage exchanges,
 * the cancel dialog. An id that cannot be found closes the dialog.
 */
import { PrinterIcon, XCircleIcon } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import type { BusinessInfo } from '../../access/businessSettings';
import { usePermission } from '../../access/hooks';
import { useAuthStore } from '../../auth/store';
import { DIALOG_IDS, getDialogParam, registerDialogRender } from '../../dialogs';
import { registerExchangeNumbers } from '../documentNumbers';
import { useI18n } from '../../i18n';
import type { MessageKey } from '../../messages/types';
import { ShareButton, tellPrintFailed } from '../../print';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { DocumentNavigator } from '../../ui/display';
import { Input } from '../../ui/form';
import { typedInBox } from '../../ui/typingTarget';
import { EXCHANGE_ERRORS } from '../errors';
import type { ExchangeRecord } from '../exchanges';
import { useExchangeStore } from '../exchangeStore';
import { ExchangePrintView } from './ExchangePrintView';
import { printExchange, shareExchange } from './printExchange';

const CANCEL_ERRORS: Record<string, MessageKey> = {
  [EXCHANGE_ERRORS.cancelStockShort]: 'exchanges.cancel.stockShort',
  [EXCHANGE_ERRORS.cancelSerialMoved]: 'exchanges.cancel.serialMoved',
  [EXCHANGE_ERRORS.alreadyCancelled]: 'exchanges.cancel.alreadyCancelled',
};

interface CancelProps {
  exchange: Pick<ExchangeRecord, 'id' | 'exchange_no'> | null;
  onClose: () => void;
  onDone?: () => void;
}

/** Asks for a reason and cancels; one run at a time. A fresh form for each exchange. */
export function CancelExchangeDialog(props: CancelProps) {
  return <CancelExchangeBody key={props.exchange?.id ?? ''} {...props} />;
}

function CancelExchangeBody({ exchange, onClose, onDone }: CancelProps) {
  const { t } = useI18n();
  const user = useAuthStore((s) => s.currentUser);
  const [reason, setReason] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const confirm = async () => {
    if (!exchange || busy) return;
    setBusy(true);
    setError(null);
    try {
      await useExchangeStore.getState().cancel({ exchangeId: exchange.id, reason: reason.trim() || null, userId: user?.id ?? null });
      onDone?.();
      onClose();
    } catch (err) {
      const code = err instanceof Error ? err.message : '';
      setError(t(CANCEL_ERRORS[code] ?? 'exchanges.cancel.failed'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog open={exchange !== null} onOpenChange={(open) => { if (!open) onClose(); }}>
      <DialogContent data-cancel-exchange>
        <DialogHeader>
          <DialogTitle>{t('exchanges.cancel.title')}</DialogTitle>
          <DialogDescription><bdi dir="ltr">{exchange?.exchange_no}</bdi></DialogDescription>
        </DialogHeader>
        <p className="text-sm">{t('exchanges.cancel.description')}</p>
        <p className="text-sm font-medium text-destructive">{t('exchanges.cancel.warning')}</p>
        <label className="grid gap-1 text-sm">
          <span>{t('exchanges.cancel.reason')}</span>
          <Input
            dir="auto"
            value={reason}
            onChange={(e) => { setReason(e.target.value); }}
            onKeyDown={(e) => { if (e.key === 'Enter') { e.preventDefault(); void confirm(); } }}
            data-cancel-reason
          />
        </label>
        {error ? <p role="alert" className="text-sm text-destructive">{error}</p> : null}
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>{t('common.cancel')}</Button>
          <Button variant="destructive" disabled={busy} onClick={() => { void confirm(); }} data-confirm-cancel>
            {busy ? t('exchanges.cancel.confirming') : t('exchanges.cancel.confirm')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export function ExchangeDetailDialog({ exchangeId, onClose }: { exchangeId: string; onClose: () => void }) {
  const { t } = useI18n();
  const mayManage = usePermission('manage_exchanges');
  const list = useExchangeStore((s) => s.exchanges);
  const [shownId, setShownId] = useState(exchangeId);
  const [data, setData] = useState<{ exchange: ExchangeRecord; business: BusinessInfo | null } | null>(null);
  const [cancelling, setCancelling] = useState(false);
  const [reload, setReload] = useState(0);

  useEffect(() => {
    const alive = { live: true };
    void (async () => {
      const store = useExchangeStore.getState();
      const [exchange, business] = await Promise.all([store.loadExchange(shownId), store.loadBusinessInfo()]);
      if (!alive.live) return;
      if (!exchange) {
        onClose();
        return;
      }
      setData({ exchange, business });
    })();
    return () => { alive.live = false; };
  }, [shownId, reload, onClose]);

  const doPrint = useCallback(() => {
    if (data) void printExchange(data.exchange, data.business).catch((err: unknown) => { tellPrintFailed('[ExchangeDetailDialog] print failed:', err); });
  }, [data]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey || e.metaKey || e.altKey || cancelling) return;
      const target = e.target as HTMLElement | null;
      if (typedInBox(e)) return;
      if (e.key === 'p' || e.key === 'P' || (e.key === 'Enter' && !target?.closest('button, a'))) {
        e.preventDefault();
        doPrint();
      }
    };
    document.addEventListener('keydown', onKey);
    return () => { document.removeEventListener('keydown', onKey); };
  }, [doPrint, cancelling]);

  const x = data?.exchange;
  const entries = list.map((r) => ({ id: r.id, label: r.exchange_no }));
  if (x && !entries.some((e) => e.id === x.id)) entries.unshift({ id: x.id, label: x.exchange_no });

  return (
    <Dialog open onOpenChange={(open) => { if (!open) onClose(); }}>
      <DialogContent className="max-h-[92vh] max-w-5xl overflow-auto" data-exchange-dialog={x?.exchange_no}>
        <DialogHeader>
          <DialogTitle>{t('exchanges.detail.title')}</DialogTitle>
          <DialogDescription>
            {x ? <><bdi dir="ltr">{x.exchange_no}</bdi>{x.party_name ? <> · <bdi>{x.party_name}</bdi></> : null}</> : t('sales.loading')}
          </DialogDescription>
        </DialogHeader>
        <div className="flex flex-wrap items-center gap-2">
          <DocumentNavigator
            entries={entries}
            currentId={shownId}
            onNavigate={(id) => { setData(null); setShownId(id); }}
            placeholder={t('exchanges.detail.search')}
            prevLabel={t('exchanges.detail.prevExchange')}
            nextLabel={t('exchanges.detail.nextExchange')}
          />
          <span className="ms-auto flex flex-wrap gap-2">
            {mayManage && x && x.status !== 'cancelled' ? (
              <Button size="sm" variant="outline" onClick={() => { setCancelling(true); }} data-cancel-button>
                <XCircleIcon /> {t('exchanges.cancel.button')}
              </Button>
            ) : null}
            {data ? (
              <ShareButton
                party={x?.party_name ? { name: x.party_name, phone: x.party_phone } : null}
                onShare={(target) => { void shareExchange(data.exchange, data.business, target ?? null); }}
              />
            ) : null}
            <Button size="sm" disabled={!data} onClick={doPrint} data-print-button>
              <PrinterIcon /> {t('exchanges.detail.print')}
            </Button>
          </span>
        </div>
        {data ? (
          <div className="rounded-md border">
            <ExchangePrintView exchange={data.exchange} business={data.business} />
          </div>
        ) : (
          <p className="p-6 text-center text-muted-foreground" role="status">{t('sales.loading')}</p>
        )}
        <CancelExchangeDialog
          exchange={cancelling && x ? x : null}
          onClose={() => { setCancelling(false); }}
          onDone={() => { setReload((n) => n + 1); }}
        />
      </DialogContent>
    </Dialog>
  );
}

/** Plugs the dialog "exchange-detail" into the address dialogs, and registers how exchange numbers open; answers the unplugger. */
export function registerExchangeDialogs(): () => void {
  const unplugDetail = registerDialogRender(DIALOG_IDS.exchangeDetail, (close, params) => <ExchangeDetailDialog exchangeId={getDialogParam(params, 'id') ?? ''} onClose={close} />);
  const unplugNumbers = registerExchangeNumbers();
  return () => {
    unplugDetail();
    unplugNumbers();
  };
}
