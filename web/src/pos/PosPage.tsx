/**
 * The sales counter: the product area (search, scan, cards) beside the cart
 * panel (tabs, lines, totals, tenders). Checkout stores the sale first and
 * only then shows and prints its receipt; a failed sale leaves the cart as
 * it was.
 */
import { MinusIcon, PlusIcon, Trash2Icon, XIcon } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { usePermission } from '../access/hooks';
import { getBusinessInfo, type BusinessInfo } from '../access/businessSettings';
import { useBusinessSettingsStore } from '../access/businessSettingsStore';
import { useAuthStore } from '../auth/store';
import { newId } from '../catalogue/context';
import { evaluatePromotions } from '../catalogue/promo';
import { usePromotionStore } from '../catalogue/promotions';
import { useCategoryStore } from '../catalogue/brandStores';
import { markSerialUnitsSold } from '../catalogue/serials';
import { filled } from '../catalogue/textKeys';
import { useVariantStore } from '../catalogue/stores';
import { useI18n } from '../i18n';
import { formatMoney, formatMoneyPlain } from '../lib/money';
import { roundQty3 } from '../catalogue/quantity';
import { useCustomerStore } from '../parties/customerStore';
import { Button } from '../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../ui/dialog';
import { ConfirmDialog } from '../ui/dialog/ConfirmDialog';
import { Input } from '../ui/form';
import { MoneyText } from '../ui/MoneyText';
import { computeCartTotals, keyOfLine, minimumPayable, MAX_BILL_DISCOUNT_PCT, MIN_PAYABLE_PCT, payableCents, type CartLine } from './cart';
import { effectiveTaxRate, usePosCartStore } from './cartStore';
import { cartTabSummary, cartTabTitle, usePosCartTabsStore } from './cartTabs';
import { orderPromotionId, receiptLines, saleLines, schemeSummaries } from './checkout';
import { createOrder, type Tender, type TenderMethod } from './orders';
import { PosPaymentDialog, type PaymentConfirmation } from './PosPaymentDialog';
import { autoPrintReceipt, printReceipt } from './printReceipt';
import type { ReceiptData } from './receipt';
import { ReceiptView } from './ReceiptView';
import { BuyerSheet } from './BuyerSheet';
import type { BuyerRecord } from './buyer';
import { buyerMissingCount, useBuyerRequirement } from './buyerRequirement';
import type { CartBuyer } from './cartStore';
import { VoidOrderDialog } from './VoidOrderDialog';
import { voidOrder } from './voids';
import { OpenShiftForm } from './ShiftDialogs';
import { ProductArea, SEARCH_ID } from './ProductArea';
import { useShiftStore } from './shiftStore';

export const ORDERS_REFRESH_EVENT = 'orders:refresh';
const TOTAL_ID = 'pos-total';

export interface CheckoutOptions {
  tenders?: Tender[];
  customer_id?: string | null;
  customer_name?: string | null;
  rethrow?: boolean;
}

interface LastSale {
  order_id: string;
  receipt: ReceiptData;
  cartSnapshot: CartLine[];
}

/** What waits for the buyer's details: a checkout, or the payment dialog. */
type AfterBuyer = { method: TenderMethod; options: CheckoutOptions } | 'payment';

const cartBuyerOf = (b: BuyerRecord): CartBuyer => ({
  name: b.name,
  phone: b.phone ?? '',
  cnic: b.cnic ?? '',
  address: b.address ?? '',
  region_id: b.region_id ?? null,
  extra: b.extra ?? {},
});

const focusSearch = () => {
  document.getElementById(SEARCH_ID)?.focus();
};

const inTextField = (el: Element | null): el is HTMLInputElement | HTMLTextAreaElement =>
  el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement;

export function PosPage() {
  const { t } = useI18n();
  const user = useAuthStore((s) => s.currentUser);
  const shift = useShiftStore((s) => s.activeShift);
  const shiftLoading = useShiftStore((s) => s.isLoading);
  const [mounted, setMounted] = useState(false);

  useEffect(() => {
    let live = true;
    void Promise.allSettled([
      useVariantStore.getState().fetchVariants(),
      useCategoryStore.getState().fetchCategories(),
      usePromotionStore.getState().refreshActive(),
      user && !useShiftStore.getState().activeShift ? useShiftStore.getState().loadActiveShift(user.id) : Promise.resolve(),
    ]).then(() => {
      if (live) setMounted(true);
    });
    return () => {
      live = false;
    };
  }, [user]);

  if (!mounted || shiftLoading) {
    return (
      <div role="status" className="flex h-full items-center justify-center text-muted-foreground">
        {t('pos.preparing')}
      </div>
    );
  }
  if (!shift) return <OpenShiftForm />;
  return <Counter shiftId={shift.id} />;
}

function Counter({ shiftId }: { shiftId: string }) {
  const { t } = useI18n();
  const user = useAuthStore((s) => s.currentUser);
  const settings = useBusinessSettingsStore();
  const canDiscount = usePermission('apply_discount');
  const allVariants = useVariantStore((s) => s.variants);
  const activePromotions = usePromotionStore((s) => s.activePromotions);
  const cart = usePosCartStore();
  const tabs = usePosCartTabsStore();

  const byId = useMemo(() => new Map(allVariants.map((v) => [v.variant_id, v])), [allVariants]);

  const [busy, setBusy] = useState<TenderMethod | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [lastSale, setLastSale] = useState<LastSale | null>(null);
  const [business, setBusiness] = useState<BusinessInfo | null>(null);
  const [paymentOpen, setPaymentOpen] = useState(false);
  const [clearOpen, setClearOpen] = useState(false);
  const [buyerOpen, setBuyerOpen] = useState(false);
  const [voidOpen, setVoidOpen] = useState(false);
  const [voiding, setVoiding] = useState(false);
  const afterBuyer = useRef<AfterBuyer | null>(null);
  const [pctState, setPctState] = useState<{ tab: string; text: string } | null>(null);
  // One id per cart content: a retry after a lost answer never stores the sale twice.
  const saleId = useRef<{ items: readonly CartLine[]; id: string } | null>(null);

  // Promotions follow the lines, the variants and the cart's switch.
  useEffect(() => {
    if (cart.promoOff) {
      cart.setPromo({ lineDiscounts: [], freeLines: [], billDiscountCents: 0, billPromotion: null, applied: [], progress: [] });
      return;
    }
    const lines = cart.items.map((l) => {
      const v = byId.get(l.variant_id);
      return {
        key: keyOfLine(l),
        variant_id: l.variant_id,
        product_id: v?.id ?? null,
        category_id: v?.category_id ?? null,
        brand_id: v?.brand_id ?? null,
        qty: l.qty,
        price_cents: l.price_cents,
        altFactor: l.alt_factor ?? null,
        manualDiscountCents: l.discount_pct ? Math.round((l.price_cents * l.qty * l.discount_pct) / 100) : 0,
        serialized: Boolean(v?.is_serialized),
      };
    });
    cart.setPromo(evaluatePromotions({ channel: 'pos', lines }, activePromotions));
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the store's setter is stable
  }, [cart.items, cart.promoOff, byId, activePromotions]);

  useEffect(() => {
    getBusinessInfo().then(setBusiness, () => undefined);
  }, []);

  const requirementLines = useMemo(
    () => cart.items.map((l) => ({ tags: byId.get(l.variant_id)?.tags ?? null, is_serialized: byId.get(l.variant_id)?.is_serialized ?? false })),
    [cart.items, byId],
  );
  const requirement = useBuyerRequirement(requirementLines);
  const buyerMissing = buyerMissingCount(requirement, cart.buyer);

  const rate = effectiveTaxRate(cart.taxRate);
  const totals = computeCartTotals(cart.items, rate, cart.promo);
  const E = totals.preTotalCents;
  const { maxDiscountCents } = minimumPayable(E);
  const payable = payableCents(E, cart.discount_cents);
  const discountTooLarge = cart.discount_cents > maxDiscountCents;
  const blocked = cart.items.length === 0 || busy !== null || discountTooLarge;

  // The percentage follows the loaded cart until it is typed into.
  const pct =
    pctState?.tab === tabs.activeId ? pctState.text : E > 0 && cart.discount_cents ? String(Math.round((cart.discount_cents / E) * 10_000) / 100) : '';
  const setPct = (text: string) => {
    setPctState({ tab: tabs.activeId, text });
  };

  const checkoutSale = useCallback(
    async (method: TenderMethod, options: CheckoutOptions = {}) => {
      const state = usePosCartStore.getState();
      if (!state.items.length || busy) return;
      const live = computeCartTotals(state.items, effectiveTaxRate(state.taxRate), state.promo);
      const min = minimumPayable(live.preTotalCents);
      if (live.preTotalCents > 0 && state.discount_cents > min.maxDiscountCents) {
        setPaymentOpen(false);
        setError(
          t('pos.minPayableError')
            .replace('{total}', t('pos.total'))
            .replace('{amount}', formatMoneyPlain(min.floorCents))
            .replace('{pct}', String(MIN_PAYABLE_PCT)),
        );
        return;
      }
      if (buyerMissingCount(requirement, state.buyer) > 0) {
        if (options.rethrow) throw new Error('BUYER_REQUIRED');
        afterBuyer.current = { method, options };
        setBuyerOpen(true);
        return;
      }
      setBusy(method);
      try {
        if (saleId.current?.items !== state.items) saleId.current = { items: state.items, id: newId() };
        const promo = state.promo;
        const order = await createOrder({
          id: saleId.current.id,
          items: saleLines(state.items, promo),
          payment_type: method,
          tenders: options.tenders,
          customer_id: options.customer_id ?? null,
          buyer: state.buyer,
          discount_cents: state.discount_cents + promo.billDiscountCents,
          promotion_id: orderPromotionId(promo),
          promo_discount_cents: promo.billDiscountCents,
          tax_rate: effectiveTaxRate(state.taxRate),
          shift_id: shiftId,
          user_id: user?.id ?? null,
          batchFulfillmentMode: useBusinessSettingsStore.getState().batchFulfillmentMode,
        });
        saleId.current = null;
        const batchNos = state.items.map((l) => l.batch_no).filter((b): b is string => Boolean(b));
        if (batchNos.length) {
          const months = useBusinessSettingsStore.getState().features.serializedInventory.defaultWarrantyMonths;
          void markSerialUnitsSold(batchNos, { orderId: order.id, customerId: options.customer_id ?? null, warrantyMonths: months || undefined }).catch(() => undefined);
        }
        const receipt: ReceiptData = {
          order_no: order.order_no,
          timestamp: order.created_at,
          items: receiptLines(state.items, promo, (id) => useVariantStore.getState().getVariant(id)),
          schemes: schemeSummaries(promo),
          subtotal_cents: order.subtotal_cents - live.lineDiscountCents,
          tax_cents: order.tax_cents,
          discount_cents: order.discount_cents,
          total_cents: order.total_cents,
          paid_cents: order.paid_cents,
          customer_name: options.customer_name ?? null,
          buyer: state.buyer,
          mask_buyer_id: useBusinessSettingsStore.getState().features.buyerDetails.maskIdOnReceipt,
          tenders: options.tenders,
          payment_type: method,
        };
        setLastSale({ order_id: order.id, receipt, cartSnapshot: state.items });
        setPaymentOpen(false);
        usePosCartStore.getState().clear();
        setPctState(null);
        void useVariantStore.getState().patchVariants([...new Set(state.items.map((l) => l.variant_id))]).catch(() => undefined);
        window.dispatchEvent(new Event(ORDERS_REFRESH_EVENT));
        if (options.customer_id || order.paid_cents < order.total_cents) useCustomerStore.getState().invalidate();
        void autoPrintReceipt(receipt);
      } catch (err) {
        console.error('Checkout failed:', err);
        if (options.rethrow) throw err;
        setError(err instanceof Error && err.message ? err.message : t('pos.checkoutUnexpectedError'));
      } finally {
        setBusy(null);
      }
    },
    [busy, requirement, shiftId, t, user],
  );

  const onPaymentConfirm = async (payment: PaymentConfirmation) => {
    await checkoutSale(payment.tenders[0]?.method ?? 'cash', {
      tenders: payment.tenders,
      customer_id: payment.customerId,
      customer_name: payment.customerName,
      rethrow: true,
    });
  };

  const openPayment = () => {
    if (buyerMissing > 0) {
      afterBuyer.current = 'payment';
      setBuyerOpen(true);
    } else {
      setPaymentOpen(true);
    }
  };

  const confirmVoid = async (reason: string) => {
    if (!lastSale) return;
    setVoiding(true);
    try {
      await voidOrder(lastSale.order_id, reason, user?.id ?? null);
      void useVariantStore.getState().fetchVariants(true);
      usePosCartTabsStore.getState().openInNewCart({ items: lastSale.cartSnapshot });
      setVoidOpen(false);
      setLastSale(null);
      window.dispatchEvent(new Event(ORDERS_REFRESH_EVENT));
    } catch (err) {
      console.error('Void failed:', err);
      setVoidOpen(false);
      setError(err instanceof Error && err.message ? err.message : t('pos.checkoutUnexpectedError'));
    } finally {
      setVoiding(false);
    }
  };

  const [productOverlay, setProductOverlay] = useState(false);
  const overlayOpen = productOverlay || Boolean(lastSale) || paymentOpen || clearOpen || buyerOpen || voidOpen || Boolean(error);

  // One window-level handler for the counter's keys.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const ctrl = e.ctrlKey || e.metaKey;
      const key = e.key.toLowerCase();
      const active = document.activeElement;
      if (lastSale && !ctrl && !e.altKey) {
        if (e.key === 'Backspace' && !usePosCartStore.getState().items.length && !inTextField(active)) {
          e.preventDefault();
          setLastSale(null);
          return;
        }
        if (key === 'c' && !voidOpen && !inTextField(active)) {
          e.preventDefault();
          setVoidOpen(true);
          return;
        }
        if (key === 'p' && !inTextField(active)) {
          e.preventDefault();
          void printReceipt(lastSale.receipt).catch((err: unknown) => {
            console.error('Print failed:', err);
          });
          return;
        }
      }
      if (ctrl && !e.altKey) {
        if (key === 's') {
          e.preventDefault();
          focusSearch();
        } else if (key === 'd') {
          e.preventDefault();
          const newest = usePosCartStore.getState().items[0];
          if (newest) usePosCartStore.getState().removeItem(newest.variant_id, newest.batch_no, newest.alt_unit);
        } else if (key === 'n' && !overlayOpen) {
          e.preventDefault();
          usePosCartTabsStore.getState().newCart();
          focusSearch();
        } else if (/^[1-9]$/.test(key) && !overlayOpen) {
          const tab = usePosCartTabsStore.getState().tabs[Number(key) - 1];
          if (tab) {
            e.preventDefault();
            usePosCartTabsStore.getState().switchTo(tab.id);
            focusSearch();
          }
        } else if ((key === 'q' || key === 'w' || key === 'e') && !overlayOpen) {
          e.preventDefault();
          if (!blocked) void checkoutSale(key === 'q' ? 'card' : key === 'w' ? 'cash' : 'e-wallet');
        } else if (key === 'u' && !overlayOpen) {
          e.preventDefault();
          if (!blocked) openPayment();
        }
        return;
      }
      if (e.key === 'Enter' && !e.altKey && !e.shiftKey && !overlayOpen && !e.defaultPrevented) {
        const emptyField = !inTextField(active) || active.value === '';
        if (emptyField && active?.id !== TOTAL_ID && usePosCartStore.getState().items.length && !active?.closest('[role="dialog"]')) {
          e.preventDefault();
          document.getElementById(TOTAL_ID)?.focus();
        }
      }
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- openPayment reads the same state as blocked
  }, [blocked, checkoutSale, lastSale, overlayOpen, voidOpen]);

  const onTotalKey = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    const key = e.key.toLowerCase();
    const methods: Record<string, TenderMethod> = { q: 'card', w: 'cash', e: 'e-wallet' };
    if (methods[key] || key === 'u') {
      e.preventDefault();
      if (blocked) return;
      if (methods[key]) void checkoutSale(methods[key]);
      else openPayment();
    }
  };

  const setPercent = (text: string) => {
    setPct(text);
    const n = Number(text);
    if (text.trim() === '' || !Number.isFinite(n)) {
      cart.setDiscount(0);
      return;
    }
    const clamped = Math.min(MAX_BILL_DISCOUNT_PCT, Math.max(0, Math.floor(n)));
    if (clamped !== n) setPct(String(clamped));
    cart.setDiscount(Math.floor((E * clamped) / 100) / 100);
  };

  return (
    <div className="flex h-full min-h-0 flex-col gap-3 md:flex-row">
      <ProductArea onOverlayChange={setProductOverlay} />

      <aside className="flex w-full min-h-0 flex-col gap-2 rounded-xl border p-3 md:w-[380px]" aria-label={t('pos.cart')}>
        <div className="flex items-center gap-1 overflow-x-auto" role="tablist">
          {tabs.tabs.map((tab, i) => {
            const summary = cartTabSummary(tab.id);
            const title = tabs.tabs.length === 1 ? tab.label || t('pos.cart') : cartTabTitle(tab, t('pos.carts.tab'));
            return (
              <button
                key={tab.id}
                type="button"
                role="tab"
                aria-selected={tab.id === tabs.activeId}
                title={`${title} · ${formatMoney(summary.totalCents)}${tab.id !== tabs.activeId && i < 9 ? `\nCtrl + ${String(i + 1)}` : ''}`}
                className="rounded-full border px-3 py-1 text-sm aria-selected:bg-primary aria-selected:text-primary-foreground"
                onClick={() => {
                  tabs.switchTo(tab.id);
                  focusSearch();
                }}
              >
                {title} ({summary.qty})
              </button>
            );
          })}
          <Button size="icon-sm" variant="ghost" aria-label={t('pos.carts.new')} title={`${t('pos.carts.new')} — ${t('pos.carts.newHint')}`} onClick={() => { tabs.newCart(); focusSearch(); }}>
            <PlusIcon />
          </Button>
          {tabs.tabs.length > 1 ? (
            <Button size="icon-sm" variant="ghost" aria-label={t('pos.carts.close')} onClick={() => { tabs.closeCart(tabs.activeId); }}>
              <XIcon />
            </Button>
          ) : null}
          {cart.items.length ? (
            <Button size="sm" variant="ghost" className="ms-auto" onClick={() => { setClearOpen(true); }}>
              <Trash2Icon /> {t('pos.clearCart')}
            </Button>
          ) : null}
        </div>

        <ol className="min-h-0 flex-1 space-y-2 overflow-auto" aria-label={t('pos.items')}>
          {cart.items.length === 0 ? (
            <li className="p-6 text-center text-muted-foreground">
              <p>{t('pos.emptyCart')}</p>
              <p className="text-xs">{t('pos.emptyCartHint')}</p>
            </li>
          ) : (
            cart.items.map((line, i) => <CartLineRow key={keyOfLine(line)} line={line} position={cart.items.length - i} newest={i === 0} priceEditable={settings.cartPriceEditable} quantityInput={settings.features.quantityInput.enabled} />)
          )}
        </ol>

        <dl className="grid grid-cols-[1fr_auto] gap-x-3 gap-y-1 text-sm">
          <dt>{t('pos.subtotal')}</dt>
          <dd><MoneyText value={totals.subtotalCents} /></dd>
          {totals.lineDiscountCents - totals.promoDiscountCents > 0 ? (
            <>
              <dt>{t('pos.lineDiscounts')}</dt>
              <dd><MoneyText value={-(totals.lineDiscountCents - totals.promoDiscountCents)} /></dd>
            </>
          ) : null}
          {totals.promoDiscountCents + totals.billPromoCents > 0 ? (
            <>
              <dt>{t('catalog.promotions.appliedBadge')}</dt>
              <dd><MoneyText value={-(totals.promoDiscountCents + totals.billPromoCents)} /></dd>
            </>
          ) : null}
          {totals.gstCents > 0 ? (
            <>
              <dt>{t('pos.gst')}</dt>
              <dd><MoneyText value={totals.gstCents} /></dd>
            </>
          ) : null}
          {totals.taxCents > 0 && rate > 0 ? (
            <>
              <dt>{t('pos.tax')} ({Math.round(rate * 100)}%)</dt>
              <dd><MoneyText value={totals.taxCents} /></dd>
            </>
          ) : null}
          {canDiscount && settings.cartDiscountMode === 'percentage' ? (
            <>
              <dt>
                <label htmlFor="pos-discount">
                  {t('pos.discount')} {t('pos.discountMaxHint').replace('{n}', String(MAX_BILL_DISCOUNT_PCT))}
                </label>
              </dt>
              <dd>
                <Input id="pos-discount" className="h-7 w-20" type="number" min={0} max={MAX_BILL_DISCOUNT_PCT} step={1} dir="ltr" value={pct} onChange={(e) => { setPercent(e.target.value); }} />
              </dd>
            </>
          ) : cart.discount_cents > 0 ? (
            <>
              <dt>{t('pos.discount')}</dt>
              <dd><MoneyText value={-cart.discount_cents} /></dd>
            </>
          ) : null}
          {discountTooLarge ? (
            <dd role="alert" className="col-span-2 text-destructive">
              {t('pos.discountMaxError')}: {formatMoney(maxDiscountCents)} ({MAX_BILL_DISCOUNT_PCT}%)
            </dd>
          ) : null}
          <dt className="text-lg font-semibold">
            <label htmlFor={TOTAL_ID}>{t('pos.total')}</label>
          </dt>
          <dd className="text-lg font-semibold">
            <Input id={TOTAL_ID} className="h-8 w-32 text-end" dir="ltr" readOnly={!canDiscount} value={formatMoneyPlain(payable)} onKeyDown={onTotalKey} onChange={() => undefined} />
          </dd>
        </dl>

        <div className="grid grid-cols-3 gap-2">
          {(['cash', 'card', 'e-wallet'] as const).map((m) => (
            <Button key={m} disabled={blocked} aria-busy={busy === m} onClick={() => { void checkoutSale(m); }}>
              {t(m === 'cash' ? 'pos.cash' : m === 'card' ? 'pos.card' : 'pos.ewallet')}
            </Button>
          ))}
        </div>
        {requirement.offered || cart.buyer ? (
          <div className="flex items-center gap-1">
            <Button variant={buyerMissing > 0 ? 'destructive' : 'outline'} size="sm" className="flex-1" onClick={() => { setBuyerOpen(true); }}>
              {filled(cart.buyer?.name) ?? (requirement.required ? t('buyer.cart.addRequired') : t('buyer.cart.add'))}
            </Button>
            {cart.buyer ? (
              <Button size="icon-sm" variant="ghost" aria-label={t('buyer.cart.remove')} onClick={() => { cart.setBuyer(null); }}>
                <XIcon />
              </Button>
            ) : null}
          </div>
        ) : null}
        <Button variant="outline" disabled={blocked} onClick={openPayment}>
          {t('pos.payment.splitCredit')}
        </Button>
      </aside>

      <PosPaymentDialog
        open={paymentOpen}
        onClose={() => {
          setPaymentOpen(false);
        }}
        totalCents={payable}
        onConfirm={onPaymentConfirm}
      />

      <BuyerSheet
        open={buyerOpen}
        buyer={cart.buyer}
        requirement={requirement}
        onClose={() => {
          afterBuyer.current = null;
          setBuyerOpen(false);
        }}
        onSave={(record) => {
          usePosCartStore.getState().setBuyer(record ? cartBuyerOf(record) : null);
          setBuyerOpen(false);
          const next = afterBuyer.current;
          afterBuyer.current = null;
          if (next === 'payment') setPaymentOpen(true);
          else if (next) setTimeout(() => { void checkoutSale(next.method, next.options); }, 0);
        }}
      />

      <VoidOrderDialog
        open={voidOpen}
        orderNo={lastSale?.receipt.order_no ?? ''}
        cartRefilled
        busy={voiding}
        onCancel={() => { setVoidOpen(false); }}
        onConfirm={(reason) => { void confirmVoid(reason); }}
      />

      <ConfirmDialog
        open={clearOpen}
        onOpenChange={setClearOpen}
        title={t('pos.clearCartConfirm.title')}
        description={t('pos.clearCartConfirm.body').replace('{n}', String(cart.items.length))}
        confirmText={t('pos.clearCart')}
        confirmVariant="destructive"
        onConfirm={() => {
          cart.clear();
          setPctState(null);
          setClearOpen(false);
          focusSearch();
        }}
      />

      <Dialog open={Boolean(error)} onOpenChange={(open) => { if (!open) setError(null); }}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{t('pos.checkoutFailed')}</DialogTitle>
            <DialogDescription>{error}</DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button variant="outline" onClick={() => { void useVariantStore.getState().fetchVariants(true); setError(null); }}>
              {t('pos.refreshProducts')}
            </Button>
            <Button onClick={() => { setError(null); }}>{t('common.close')}</Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>

      <Dialog open={Boolean(lastSale)} onOpenChange={(open) => { if (!open) { setLastSale(null); setTimeout(focusSearch, 0); } }}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{t('pos.orderComplete')}</DialogTitle>
            <DialogDescription>
              {lastSale?.receipt.order_no}
              {settings.autoPrint ? null : ` · ${t('pos.autoPrintOff')}`}
            </DialogDescription>
          </DialogHeader>
          <div className="max-h-[60vh] overflow-auto">
            {lastSale ? <ReceiptView data={lastSale.receipt} business={business} footer={settings.receiptFooter.trim() ? settings.receiptFooter : null} /> : null}
          </div>
          <DialogFooter>
            <Button variant="destructive" onClick={() => { setVoidOpen(true); }}>
              {t('pos.void')} (C)
            </Button>
            <Button variant="outline" onClick={() => { if (lastSale) void printReceipt(lastSale.receipt).catch((err: unknown) => { console.error('Print failed:', err); }); }}>
              {settings.autoPrint ? t('pos.reprint') : t('pos.printReceipt')} (P)
            </Button>
            <Button onClick={() => { setLastSale(null); setTimeout(focusSearch, 0); }}>{t('pos.newSale')}</Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  );
}

function CartLineRow({ line, position, newest, priceEditable, quantityInput }: { line: CartLine; position: number; newest: boolean; priceEditable: boolean; quantityInput: boolean }) {
  const { t } = useI18n();
  const store = usePosCartStore();
  const [priceText, setPriceText] = useState<string | null>(null);
  const step = line.is_fractional ? 0.5 : 1;
  const setQty = (qty: number) => {
    store.updateQty(line.variant_id, roundQty3(qty), line.batch_no, line.alt_unit);
  };
  return (
    <li className="rounded-lg border p-2 text-sm">
      <div className="flex items-start gap-2">
        <Button
          size="icon-xs"
          variant="ghost"
          aria-label={`${t('pos.removeItem')} ${String(position)}`}
          title={newest ? `${t('pos.removeItem')} (Ctrl + D)` : t('pos.removeItem')}
          onClick={() => { store.removeItem(line.variant_id, line.batch_no, line.alt_unit); }}
        >
          {position}
        </Button>
        <span className="flex-1 font-medium">{line.name}</span>
        <MoneyText value={Math.round(line.price_cents * line.qty)} />
      </div>
      <div className="mt-1 flex items-center gap-1">
        <Button size="icon-xs" variant="outline" aria-label="-" onClick={() => { setQty(Math.max(0, line.qty - step)); }}>
          <MinusIcon />
        </Button>
        {quantityInput || line.is_fractional ? (
          <Input
            aria-label={`${t('pos.weigh.quantity')} ${line.name}`}
            className="h-7 w-20"
            type="number"
            dir="ltr"
            min={line.is_fractional ? 0 : 1}
            step={line.is_fractional ? 0.1 : 1}
            value={line.qty}
            onChange={(e) => {
              const n = Number(e.target.value);
              if (Number.isFinite(n) && n > 0 && (line.is_fractional || Number.isInteger(n))) setQty(n);
            }}
          />
        ) : (
          <span>{line.qty}</span>
        )}
        <Button size="icon-xs" variant="outline" aria-label="+" disabled={line.maxQty !== undefined && line.qty >= line.maxQty} onClick={() => { setQty(line.qty + step); }}>
          <PlusIcon />
        </Button>
        <span className="mx-1">×</span>
        {priceEditable ? (
          <Input
            aria-label={`${t('pos.peek.price')} ${line.name}`}
            className="h-7 w-24"
            type="number"
            dir="ltr"
            min={0}
            step={0.01}
            value={priceText ?? String(line.price_cents / 100)}
            onChange={(e) => {
              setPriceText(e.target.value);
              const n = Number(e.target.value);
              if (e.target.value.trim() !== '' && Number.isFinite(n) && n >= 0) store.updatePrice(line.variant_id, Math.round(n * 100), line.batch_no, line.alt_unit);
            }}
            onBlur={() => { setPriceText(null); }}
          />
        ) : (
          <MoneyText value={line.price_cents} />
        )}
        {line.base_unit ? <span>/ {line.base_unit}</span> : null}
      </div>
    </li>
  );
}
