/**
 * One counter receipt as it prints, with what was returned against it: the
 * user steps to the neighbouring receipts, prints it again, takes goods
 * back, deletes it (its goods going back into a cart) or corrects its
 * buyer. The dialog keeps the receipt it was stepped to, so after a return
 * or a buyer edit the same receipt shows again, reloaded.
 */
import { PrinterIcon, RotateCcwIcon, Trash2Icon, UserPenIcon } from 'lucide-react';
import { useCallback, useEffect, useMemo, useState } from 'react';
import { useNavigate } from 'react-router';
import { canAccessRoute } from '../../../access/routes';
import { getSignedInUser } from '../../../access/currentUser';
import { usePermission } from '../../../access/hooks';
import { getBusinessInfo, type BusinessInfo } from '../../../access/businessSettings';
import { useBusinessSettingsStore } from '../../../access/businessSettingsStore';
import { useAuthStore } from '../../../auth/store';
import { usePromotionStore } from '../../../catalogue/promotions';
import { useVariantStore } from '../../../catalogue/stores';
import { DIALOG_IDS, getDialogParam, registerDialogRender, type DialogRender } from '../../../dialogs';
import { registerOrderNumbers } from '../documentNumbers';
import { useI18n, type Translator } from '../../../i18n';
import { formatDisplayDate } from '../../../lib/dates';
import { formatMoney } from '../../../lib/money';
import type { MessageKey } from '../../../messages';
import { useRegionStore } from '../../../parties/regionStore';
import { Button } from '../../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '../../../ui/dialog';
import { Badge, DocumentNavigator, type DocumentEntry } from '../../../ui/display';
import { typedInBox } from '../../../ui/typingTarget';
import { buyerFromOrder } from '../../../catalogue/buyer';
import { updateOrderBuyer } from '../../sale/buyerQueries';
import { EMPTY_BUYER_REQUIREMENT } from '../../sale/buyerRequirement';
import { BuyerSheet } from '../../sale/screens/BuyerSheet';
import { usePosCartTabsStore } from '../../sale/cartTabs';
import { listOrderRefs } from '../orderQueries';
import { registerOrderReturnDialog } from '../../returns/screens/OrderReturnRoute';
import { PosReturnDialog } from '../../returns/screens/PosReturnDialog';
import { printReceipt } from '../../sale/printReceipt';
import { ReceiptView } from '../../sale/screens/ReceiptView';
import {
  activeReturns,
  buildOrderReceipt,
  isRefillable,
  loadOrderDetail,
  orderBadges,
  refillLines,
  returnedTotalOf,
  type OrderBadge,
  type OrderDetail,
} from '../receiptsDetail';
import { ORDERS_REFRESH_EVENT } from '../../returns/returnStore';
import type { ReturnSummary } from '../../returns/returns';
import { useShiftStore } from '../../../ledger/shifts/shiftStore';
import { VoidOrderDialog } from '../../returns/screens/VoidOrderDialog';
import { voidOrder } from '../../returns/voids';
import { tellPrintFailed } from '../../../print';

export interface OrderDetailDialogProps {
  orderId: string;
  onClose: () => void;
}

const BADGES: Readonly<Record<OrderBadge, { key: MessageKey; variant: 'info' | 'warning' | 'destructive' | 'secondary' }>> = {
  returnDoc: { key: 'returns.returnDoc', variant: 'info' },
  returned: { key: 'returns.returnedBadge', variant: 'warning' },
  partlyReturned: { key: 'returns.partlyReturnedBadge', variant: 'warning' },
  voided: { key: 'orders.voided', variant: 'destructive' },
  refunded: { key: 'orders.refunded', variant: 'secondary' },
};

const refresh = () => {
  window.dispatchEvent(new Event(ORDERS_REFRESH_EVENT));
};

export function OrderDetailDialog({ orderId, onClose }: OrderDetailDialogProps) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const user = useAuthStore((s) => s.currentUser);
  const shiftId = useShiftStore((s) => s.activeShift?.id ?? null);
  const receiptFooter = useBusinessSettingsStore((s) => s.receiptFooter);
  const buyerDetailsOn = useBusinessSettingsStore((s) => s.features.buyerDetails.enabled);
  const maskBuyerId = useBusinessSettingsStore((s) => s.features.buyerDetails.maskIdOnReceipt);
  const mayVoid = usePermission('void_order');
  const mayReturn = usePermission('return_order');
  const variants = useVariantStore((s) => s.variants);
  const promotions = usePromotionStore((s) => s.promotions);
  const regions = useRegionStore((s) => s.regions);

  const [currentId, setCurrentId] = useState(orderId);
  const [version, setVersion] = useState(0);
  const [detail, setDetail] = useState<OrderDetail | null>(null);
  const [loadedId, setLoadedId] = useState<string | null>(null);
  const [refs, setRefs] = useState<DocumentEntry[]>([]);
  const [business, setBusiness] = useState<BusinessInfo | null>(null);
  const [voidOpen, setVoidOpen] = useState(false);
  const [returnOpen, setReturnOpen] = useState(false);
  const [buyerOpen, setBuyerOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const loading = loadedId !== `${currentId}:${String(version)}`;
  const reload = () => {
    setVersion((v) => v + 1);
  };

  useEffect(() => {
    void useVariantStore.getState().fetchVariants();
    void usePromotionStore.getState().fetchPromotions();
    void useRegionStore.getState().fetchRegions();
    getBusinessInfo().then(setBusiness, () => undefined);
  }, []);

  useEffect(() => {
    let live = true;
    const key = `${currentId}:${String(version)}`;
    loadOrderDetail(currentId)
      .then(
        (found) => {
          if (!live) return;
          setDetail(found);
          setLoadedId(key);
        },
        (err: unknown) => {
          console.error('[orders] order detail failed:', err);
          if (!live) return;
          setDetail(null);
          setLoadedId(key);
        },
      );
    return () => {
      live = false;
    };
  }, [currentId, version]);

  useEffect(() => {
    let live = true;
    listOrderRefs(currentId).then(
      (list) => {
        if (live) setRefs(list.map((r) => ({ id: r.id, label: r.order_no })));
      },
      (err: unknown) => {
        console.error('[orders] neighbours failed:', err);
      },
    );
    return () => {
      live = false;
    };
  }, [currentId]);

  const order = detail?.order ?? null;
  const entries = useMemo(() => {
    if (!order || refs.some((r) => r.id === order.id)) return refs;
    return [{ id: order.id, label: order.order_no }, ...refs];
  }, [refs, order]);

  const byVariant = useMemo(() => new Map(variants.map((v) => [v.variant_id, v])), [variants]);
  const receipt = useMemo(() => {
    if (!detail) return null;
    const promotionName = (id: string) => promotions.find((p) => p.id === id)?.name ?? t('catalog.promotions.appliedBadge');
    const regionName = (id: string | null | undefined) => (id ? (regions.find((r) => r.id === id)?.name ?? null) : null);
    return buildOrderReceipt(detail, { variantOf: (id) => byVariant.get(id) ?? null, promotionName, regionName, maskBuyerId });
  }, [detail, byVariant, promotions, regions, maskBuyerId, t]);

  const isReturn = order?.type === 'return';
  const hasActiveReturns = detail ? activeReturns(detail.returns).length > 0 : false;
  const buyer = order ? buyerFromOrder(order) : null;
  const canVoid = mayVoid && order?.status === 'paid';
  const fullyReturned = order && detail ? orderBadges(order, detail.returns).includes('returned') : false;
  const canReturn = mayReturn && order?.status === 'paid' && !isReturn && !fullyReturned;
  const canEditBuyer = mayVoid && Boolean(order) && (Boolean(buyer) || buyerDetailsOn);
  const refills = Boolean(order && detail && isRefillable(order, detail.items.length) && canAccessRoute(getSignedInUser(), '/pos'));

  const print = useCallback(() => {
    if (receipt) void printReceipt(receipt).catch((err: unknown) => { tellPrintFailed('Print failed:', err); });
  }, [receipt]);

  const confirmVoid = async (reason: string) => {
    if (!detail) return;
    setBusy(true);
    setError(null);
    try {
      await voidOrder(detail.order.order_no, reason, user?.id ?? null);
      if (refills) {
        const ids = [...new Set(detail.items.map((i) => i.variant_id))];
        await useVariantStore.getState().patchVariants(ids).catch((err: unknown) => { console.warn('[orders] variant reload failed:', err); });
        const fresh = new Map(useVariantStore.getState().variants.filter((v) => ids.includes(v.variant_id)).map((v) => [v.variant_id, v]));
        usePosCartTabsStore.getState().openInNewCart({
          items: refillLines(detail.items, fresh),
          // The scheme's bill discount is given again by the promotions.
          discount_cents: Math.max(0, detail.order.discount_cents - detail.order.promo_discount_cents),
        });
      }
      refresh();
      setVoidOpen(false);
      if (refills) void navigate('/pos', { replace: true });
      else onClose();
    } catch (err) {
      console.error('Void failed:', err);
      setVoidOpen(false);
      setError(t(err instanceof Error && err.message === 'ORDER_HAS_RETURNS' ? 'returns.errors.hasReturns' : 'orders.failedToVoid'));
    } finally {
      setBusy(false);
    }
  };

  const saveBuyer = async (record: Parameters<typeof updateOrderBuyer>[1]) => {
    if (!detail) return;
    setBuyerOpen(false);
    setError(null);
    try {
      await updateOrderBuyer(detail.order.id, record, user?.id ?? null);
      reload();
      refresh();
    } catch (err) {
      console.error('[orders] buyer update failed:', err);
      setError(t('common.somethingWentWrong'));
    }
  };

  // The dialog's keys: C deletes, R returns, P prints; never while typing, loading or inside its own dialogs.
  const ownDialogOpen = voidOpen || returnOpen || buyerOpen;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (loading || busy || ownDialogOpen || e.ctrlKey || e.metaKey || e.altKey || typedInBox(e)) return;
      const key = e.key.toLowerCase();
      if (key === 'c' && canVoid) setVoidOpen(true);
      else if (key === 'r' && canReturn) setReturnOpen(true);
      else if (key === 'p') print();
      else return;
      e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
    };
  }, [loading, busy, ownDialogOpen, canVoid, canReturn, print]);

  return (
    <Dialog
      open
      onOpenChange={(open) => {
        if (!open && !busy) onClose();
      }}
    >
      <DialogContent className="sm:max-w-3xl" data-order-detail={order?.id ?? ''}>
        <DialogHeader>
          <DialogTitle className="flex flex-wrap items-center gap-2">
            <span>{t('orders.orderDetails')}</span>
            {order ? <bdi dir="ltr" className="font-mono">{order.order_no}</bdi> : null}
            {order && detail
              ? orderBadges(order, detail.returns).map((b) => (
                  <Badge key={b} variant={BADGES[b].variant} data-badge={b}>
                    {t(BADGES[b].key)}
                  </Badge>
                ))
              : null}
          </DialogTitle>
          <DialogDescription className="sr-only">{t('orders.title')}</DialogDescription>
        </DialogHeader>

        <DocumentNavigator
          entries={entries}
          currentId={currentId}
          loading={loading}
          onNavigate={(id) => {
            setError(null);
            setCurrentId(id);
          }}
          enableKeyboardNav={!ownDialogOpen}
          placeholder={t('orders.searchOrderNo')}
          prevLabel={t('orders.prevOrder')}
          nextLabel={t('orders.nextOrder')}
        />

        <div className="flex flex-wrap gap-2">
          {canVoid ? (
            <Button variant="destructive" size="sm" disabled={loading} onClick={() => { setVoidOpen(true); }} title={`${t('orders.voidOrder')} (C)`}>
              <Trash2Icon /> {t('orders.voidOrder')}
            </Button>
          ) : null}
          {canReturn ? (
            <Button variant="outline" size="sm" disabled={loading} onClick={() => { setReturnOpen(true); }} title={`${t('returns.actionShort')} (R)`}>
              <RotateCcwIcon /> {t('returns.actionShort')}
            </Button>
          ) : null}
          {canEditBuyer ? (
            <Button variant="outline" size="sm" disabled={loading} onClick={() => { setBuyerOpen(true); }}>
              <UserPenIcon /> {t('buyer.editAction')}
            </Button>
          ) : null}
          <Button variant="outline" size="sm" disabled={!receipt} onClick={print} title={`${t('common.print')} (P)`}>
            <PrinterIcon /> {t('common.print')}
          </Button>
        </div>

        {error ? (
          <p role="alert" className="text-sm text-destructive">
            {error}
          </p>
        ) : null}

        {!detail ? (
          <p className="py-8 text-center text-muted-foreground" role="status">
            {loading ? t('orders.loading') : t('returns.receiptNotFound')}
          </p>
        ) : (
          <div className={`grid min-h-0 gap-4 ${isReturn || detail.returns.length ? 'md:grid-cols-[1fr_auto]' : ''}`}>
            <div className="paper overflow-auto rounded-lg border p-3" data-order-receipt>
              {receipt ? <ReceiptView data={receipt} business={business} footer={receiptFooter.trim() ? receiptFooter : null} /> : null}
            </div>
            {isReturn || detail.returns.length ? (
              <aside className="grid content-start gap-3 text-sm md:w-64">
                {isReturn ? (
                  detail.order.ref_order_id ? (
                    <div className="grid gap-1">
                      <span className="text-muted-foreground">{t('returns.reversesSale')}</span>
                      <Button
                        variant="link"
                        size="sm"
                        className="h-auto justify-start p-0"
                        onClick={() => {
                          const ref = detail.order.ref_order_id;
                          if (ref) setCurrentId(ref);
                        }}
                      >
                        {t('returns.viewOriginalBill')}
                      </Button>
                    </div>
                  ) : (
                    <p className="text-muted-foreground">{t('returns.noBillReturn')}</p>
                  )
                ) : detail.returns.length ? (
                  <ReturnsList t={t} returns={detail.returns} activeTotal={returnedTotalOf(detail.returns)} onOpen={setCurrentId} />
                ) : null}
              </aside>
            ) : null}
          </div>
        )}

        {order ? (
          <>
            <VoidOrderDialog
              open={voidOpen}
              orderNo={order.order_no}
              busy={busy}
              cartRefilled={refills}
              blockingReason={hasActiveReturns && !isReturn ? t('returns.errors.hasReturns') : null}
              onCancel={() => { setVoidOpen(false); }}
              onConfirm={(reason) => { void confirmVoid(reason); }}
            />
            <PosReturnDialog
              open={returnOpen}
              order={order}
              shiftId={shiftId}
              onClose={() => { setReturnOpen(false); }}
              onDone={() => { reload(); }}
            />
            <BuyerSheet
              open={buyerOpen}
              buyer={buyer}
              requirement={EMPTY_BUYER_REQUIREMENT}
              title={t('buyer.editAction')}
              onClose={() => { setBuyerOpen(false); }}
              onSave={(record) => { void saveBuyer(record); }}
            />
          </>
        ) : null}
      </DialogContent>
    </Dialog>
  );
}

function ReturnsList({ t, returns, activeTotal, onOpen }: { t: Translator; returns: readonly ReturnSummary[]; activeTotal: number; onOpen: (id: string) => void }) {
  return (
    <section className="grid gap-1" data-order-returns>
      <h3 className="flex justify-between gap-2 font-medium">
        <span>{t('returns.alreadyReturnedOn')}</span>
        <bdi dir="ltr">-{formatMoney(activeTotal)}</bdi>
      </h3>
      <ul className="grid gap-1">
        {returns.map((r) => {
          const Strike = r.cancelled ? 's' : 'span';
          return (
            <li key={r.id}>
              <button
                type="button"
                className="grid w-full gap-0.5 rounded-md border p-2 text-start hover:bg-accent"
                data-return-row={r.order_no}
                onClick={() => { onOpen(r.id); }}
              >
                <span className="flex items-center justify-between gap-2">
                  <Strike className="font-mono" dir="ltr">{r.order_no}</Strike>
                  <Badge variant={r.cancelled ? 'destructive' : 'secondary'}>
                    {t(r.cancelled ? 'orders.voided' : r.settlement === 'cash' ? 'returns.settleCash' : 'returns.settleCredit')}
                  </Badge>
                </span>
                <span className="flex items-center justify-between gap-2 text-xs text-muted-foreground">
                  <bdi dir="ltr">{formatDisplayDate(r.created_at)}</bdi>
                  <span>
                    <bdi>{r.lines.length}</bdi> {t(r.lines.length === 1 ? 'common.itemCount' : 'common.itemCountPlural')}
                  </span>
                  <Strike dir="ltr">-{formatMoney(r.total_cents)}</Strike>
                </span>
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

const renderOrderDetail: DialogRender = (close, params) => <OrderDetailDialog orderId={getDialogParam(params, 'id') ?? ''} onClose={close} />;

/** Plugs the order detail into the address dialogs "order-detail" and "order-receipt", and the return into "order-return", and registers how order and payment numbers open; answers the function that unplugs them. */
export function registerOrderDialogs(): () => void {
  const unplugDetail = registerDialogRender(DIALOG_IDS.orderDetail, renderOrderDetail);
  const unplugReceipt = registerDialogRender(DIALOG_IDS.orderReceipt, renderOrderDetail);
  const unplugReturn = registerOrderReturnDialog();
  const unplugNumbers = registerOrderNumbers();
  return () => {
    unplugDetail();
    unplugReceipt();
    unplugReturn();
    unplugNumbers();
  };
}
