/**
 * The sales counter: the product area (search, scan, cards) beside the cart
 * panel (tabs, lines, totals, tenders). Checkout stores the sale first and
 * only then shows and prints its receipt; a failed sale leaves the cart as
 * it was. The sale's id is fixed and kept with the cart when Pay is first
 * pressed (see data/writeOnce), so a cart completed again after a reload, a
 * crash or a lost answer shows the sale already made, never a second one.
 */
import { ShoppingCartIcon } from 'lucide-react';
import { startTransition, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { flushSync } from 'react-dom';
import { getBusinessInfo, type BusinessInfo } from '../../access/businessSettings';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { useAuthStore } from '../../auth/store';
import { evaluatePromotions } from '../../catalogue/promo';
import { usePromotionStore } from '../../catalogue/promotions';
import { useCategoryStore } from '../../catalogue/brandStores';
import { useVariantStore } from '../../catalogue/stores';
import { useI18n } from '../../i18n';
import { formatMoneyPlain } from '../../lib/money';
import { AnswerLost, failureOfKind, screenErrorText, ServerUnreachable } from '../../lib/errorTexts';
import { testPause } from '../../lib/testPause';
import { afterNextPaint } from '../../lib/timers';
import { useCustomerStore } from '../../parties/customerStore';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, otherDialogOpen } from '../../ui/dialog';
import { Drawer, DrawerContent, DrawerTitle } from '../../ui/dialog/Drawer';
import { computeCartTotals, freeGoodsOverStock, keyOfLine, minimumPayable, MIN_PAYABLE_PCT, paymentBlocked, payableCents, refreshCartLines, type CartLine } from '../sale/cart';
import { useFreeStockNoteStore } from './freeStockNote';
import { effectiveTaxRate, keptSaleId, usePosCartStore } from '../sale/cartStore';
import { emptySoldCart } from '../sale/shownCart';
import { usePosCartTabsStore } from '../sale/cartTabs';
import { CartPanel } from './CartPanel';
import { clampCartWidth, widthForKey } from './cartWidth';
import { noteForAltDigit, useCashCounterStore } from '../sale/cashCounter';
import { useCashCounterShown } from '../sale/screens/CashCounterPanel';
import { focusSearch, focusTotal, TOTAL_ID } from './counterFocus';
import { orderPromotionId, receiptLines, saleLines, schemeSummaries } from '../sale/checkout';
import { createOrder, type Tender, type TenderMethod } from '../sale/orders';
import { PosPaymentDialog, type PaymentConfirmation } from '../sale/screens/PosPaymentDialog';
import { autoPrintReceipt, printReceipt } from '../sale/printReceipt';
import type { ReceiptData } from '../sale/receipt';
import { ReceiptView } from '../sale/screens/ReceiptView';
import { storedOrderReceipt } from '../receipts/receiptsDetail';
import { useRegionStore } from '../../parties/regionStore';
import { saleParties } from '../sale/saleParties';
import { usePeekStore } from './PeekPanel';
import { BuyerSheet } from '../sale/screens/BuyerSheet';
import type { BuyerRecord } from '../../catalogue/buyer';
import { buyerMissingCount, useBuyerRequirement } from '../sale/buyerRequirement';
import type { CartBuyer } from '../sale/cartStore';
import { VoidOrderDialog } from '../returns/screens/VoidOrderDialog';
import { voidOrder } from '../returns/voids';
import { OpenShiftForm } from '../shifts/screens/ShiftDialogs';
import { ProductArea } from './ProductArea';
import { useShiftStore } from '../../ledger/shifts/shiftStore';
import { useScaleStore } from '../devices/scale';
import { SCAN_MAX_GAP_MS } from '../devices/scanner';
import { useIsMobile } from '../../lib/useIsMobile';
import { clearUiPref, setUiPref, useUiPref } from '../../settings/uiPrefs';
import { tellPrintFailed } from '../../print';
import { ORDERS_REFRESH_EVENT } from '../returns/returnStore';
import { useShallow } from 'zustand/react/shallow';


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
  /** The cart's sale had been stored by an earlier attempt; this is its receipt. */
  alreadyMade: boolean;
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

const inTextField = (el: Element | null): el is HTMLInputElement | HTMLTextAreaElement =>
  el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement;

/** Any dialog, drawer or picker of the screen is open (whichever part of the screen opened it). */
const dialogShown = (): boolean => document.querySelector('[role="dialog"], [role="alertdialog"]') !== null;

/** How long a sale is sent before its buttons show it busy: about when a wait starts to be seen. */
const BUSY_SHOWN_AFTER_MS = 100;

/** Between the phone's floating cart button and the foot of the screen. */
const CART_BUTTON_GAP = '1rem';

/**
 * The room the floating cart button takes at the foot of the screen, as the
 * variable `--view-cart-room` for the cards to end above it, so no price
 * stays under the button.
 */
function useFloatingRoom(shown: boolean): [measure: (el: HTMLButtonElement | null) => void, style: CSSProperties | undefined] {
  const [button, setButton] = useState<HTMLButtonElement | null>(null);
  const [height, setHeight] = useState(0);
  useLayoutEffect(() => {
    if (!button) return;
    const read = () => { setHeight(button.offsetHeight); };
    read();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(read);
    observer.observe(button);
    return () => { observer.disconnect(); };
  }, [button]);
  const style = shown && button ? ({ '--view-cart-room': `calc(${String(height)}px + 2 * ${CART_BUTTON_GAP})` } as CSSProperties) : undefined;
  return [setButton, style];
}

export function PosPage() {
  const { t } = useI18n();
  const user = useAuthStore((s) => s.currentUser);
  const shift = useShiftStore((s) => s.activeShift);
  const shiftLoading = useShiftStore((s) => s.isLoading);
  const [mounted, setMounted] = useState(false);

  useEffect(() => {
    let live = true;
    // A scale that is slow to answer never holds the counter back.
    useScaleStore.getState().init().catch((err: unknown) => { console.error('Scale link failed:', err); });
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

  // A lookup of the same cashier's shift again (a sign-in or reload
  // noticed late) keeps the counter: drawing it afresh would take the focus
  // from where the cashier is typing.
  const shiftKnown = shift !== null && shift.user_id === user?.id;
  if (!mounted || (shiftLoading && !shiftKnown)) {
    return (
      <div role="status" className="flex h-full items-center justify-center text-muted-foreground">
        {t('pos.preparing')}
      </div>
    );
  }
  if (!shift) return <OpenShiftForm />;
  return <Counter shiftId={shift.id} />;
}

/** The receipt of a sale stored by an earlier attempt, read back as a reprint reads it. */
function storedSaleReceipt(orderId: string, schemeName: string): Promise<ReceiptData | null> {
  const variants = new Map(useVariantStore.getState().variants.map((v) => [v.variant_id, v]));
  const promotions = usePromotionStore.getState().promotions;
  const regions = useRegionStore.getState().regions;
  return storedOrderReceipt(orderId, {
    variantOf: (id) => variants.get(id) ?? null,
    promotionName: (id) => promotions.find((p) => p.id === id)?.name ?? schemeName,
    regionName: (id) => (id ? (regions.find((r) => r.id === id)?.name ?? null) : null),
    maskBuyerId: useBusinessSettingsStore.getState().features.buyerDetails.maskIdOnReceipt,
  });
}

function Counter({ shiftId }: { shiftId: string }) {
  const { t } = useI18n();
  const user = useAuthStore((s) => s.currentUser);
  const settings = useBusinessSettingsStore();
  const cashCounterOn = useCashCounterShown();
  const narrow = useIsMobile();
  const [measureCartButton, cartRoomStyle] = useFloatingRoom(narrow);
  const allVariants = useVariantStore((s) => s.variants);
  const activePromotions = usePromotionStore((s) => s.activePromotions);
  // Only what the counter draws from: the sale's id, kept when Pay is pressed, draws nothing before the sale is sent.
  const cart = usePosCartStore(
    useShallow((s) => ({
      items: s.items,
      promo: s.promo,
      promoOff: s.promoOff,
      taxRate: s.taxRate,
      discount_cents: s.discount_cents,
      buyer: s.buyer,
    })),
  );
  const tabs = usePosCartTabsStore();

  const byId = useMemo(() => new Map(allVariants.map((v) => [v.variant_id, v])), [allVariants]);

  const [busy, setBusy] = useState<TenderMethod | null>(null);
  // Set at once, so a second press cannot start a second payment before the busy state is drawn.
  const paying = useRef(false);
  const [error, setError] = useState<string | null>(null);
  const [lastSale, setLastSale] = useState<LastSale | null>(null);
  // Each sale's receipt opens a dialog of its own, drawn whole in the pass that opens it; the same one opened
  // again would first draw without its panel, then with it. Closing keeps it, so it still fades out.
  const [receiptNo, setReceiptNo] = useState(0);
  const closeCompletedSale = useCallback(() => {
    setLastSale(null);
  }, []);
  const [business, setBusiness] = useState<BusinessInfo | null>(null);
  const [paymentOpen, setPaymentOpen] = useState(false);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [typedInvalid, setTypedInvalid] = useState(false);
  const [buyerOpen, setBuyerOpen] = useState(false);
  const [voidOpen, setVoidOpen] = useState(false);
  const [voiding, setVoiding] = useState(false);
  const afterBuyer = useRef<AfterBuyer | null>(null);
  const completedSale = useRef<HTMLDivElement>(null);
  const newSaleButton = useRef<HTMLButtonElement>(null);

  // Lines follow the catalogue's names, prices and stock whenever the list reloads or another cart comes up.
  useEffect(() => {
    const fresh = refreshCartLines(usePosCartStore.getState().items, (id) => byId.get(id));
    if (fresh) usePosCartStore.setState({ items: fresh });
  }, [byId, tabs.activeId]);

  // Promotions follow the lines, the variants and the cart's switch.
  const acceptedItems = useRef<{ tab: string; items: CartLine[] } | null>(null);
  useEffect(() => {
    if (cart.promoOff) {
      usePosCartStore.getState().setPromo({ lineDiscounts: [], freeLines: [], billDiscountCents: 0, billPromotion: null, applied: [], progress: [] });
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
    const promo = evaluatePromotions({ channel: 'pos', lines }, activePromotions);
    // Free goods the stock cannot hold refuse the change that earned them, here and now rather than
    // first at Pay; a cart that already needed more (the stock fell meanwhile) is left for Pay to refuse.
    const over = freeGoodsOverStock(cart.items, promo.freeLines, (id) => {
      const v = byId.get(id);
      return v?.track_quantity && !v.is_serialized ? v.qty : undefined;
    });
    const before = acceptedItems.current;
    const tab = usePosCartTabsStore.getState().activeId;
    // Another cart brought up is taken as it is; only a change within this cart is refused.
    if (over && before?.tab === tab && before.items !== cart.items) {
      useFreeStockNoteStore.setState({ note: over });
      usePosCartStore.setState({ items: before.items });
      return;
    }
    if (before?.items !== cart.items && !over) useFreeStockNoteStore.setState({ note: null });
    acceptedItems.current = { tab, items: cart.items };
    usePosCartStore.getState().setPromo(promo);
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
  const payable = payableCents(totals.preTotalCents, cart.discount_cents);
  const blocked = paymentBlocked({
    lineCount: cart.items.length,
    busy: busy !== null,
    discountCents: cart.discount_cents,
    preTotalCents: totals.preTotalCents,
    typedTotalInvalid: typedInvalid,
  });

  const checkoutSale = useCallback(
    async (method: TenderMethod, options: CheckoutOptions = {}) => {
      const state = usePosCartStore.getState();
      if (!state.items.length || busy || paying.current) return;
      if (buyerMissingCount(requirement, state.buyer) > 0) {
        if (options.rethrow) throw new Error('BUYER_REQUIRED');
        afterBuyer.current = { method, options };
        setBuyerOpen(true);
        return;
      }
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
      paying.current = true;
      let settled = false;
      try {
        // Kept with the cart before any of the sale's writes; the sale's reads go out meanwhile.
        const saleId = keptSaleId();
        // The buttons show the payment as busy once its id is kept (by when the sale's reads have left: drawn
        // before, the buttons would hold the reads back), and only if the sale is not stored a moment later: a
        // sale's usual time draws no busy buttons, whose frame would be laid out and painted beside the sale's own
        // answers. A second press meanwhile is held off by `paying`. A failed keep is the sale's own error (it
        // writes nothing); here it only leaves the buttons as they are.
        void saleId.kept.then(
          () => {
            setTimeout(() => {
              if (!settled) startTransition(() => { setBusy(method); });
            }, BUSY_SHOWN_AFTER_MS);
          },
          () => undefined,
        );
        const promo = state.promo;
        const order = await createOrder({
          id: saleId.id,
          idKept: saleId.kept,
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
        await testPause('sale-committed');
        const alreadyMade = order.alreadyStored === true;
        const parties = await saleParties(options.customer_id, state.buyer?.region_id);
        const built: ReceiptData = {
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
          ...parties,
          buyer: state.buyer,
          mask_buyer_id: useBusinessSettingsStore.getState().features.buyerDetails.maskIdOnReceipt,
          tenders: options.tenders,
          // As stored: a split of methods prints "Mixed" here as it does on a reprint.
          payment_type: order.payment_type,
        };
        // A sale stored before is shown as it was stored, not as the cart stands now.
        const receipt = alreadyMade ? ((await storedSaleReceipt(order.id, t('catalog.promotions.appliedBadge')).catch(() => null)) ?? built) : built;
        // One pass draws the receipt, empties the cart and ends the busy state: the cart's store alone would be
        // drawn first (its subscribers draw at once) and laid out, then the receipt, and the buttons once more
        // after the receipt's paint.
        settled = true;
        flushSync(() => {
          setBusy(null);
          setReceiptNo((n) => n + 1);
          setLastSale({ order_id: order.id, receipt, cartSnapshot: state.items, alreadyMade });
          setPaymentOpen(false);
          setDrawerOpen(false);
          emptySoldCart(state);
          usePeekStore.getState().clear();
        });
        // What follows the sale elsewhere (the sold items' stock, the receipts list, the customers, the printer)
        // waits for the receipt's paint: started here, its calls and redraws would go before it.
        afterNextPaint(() => {
          void useVariantStore.getState().patchVariants([...new Set(state.items.map((l) => l.variant_id))]).catch(() => undefined);
          window.dispatchEvent(new Event(ORDERS_REFRESH_EVENT));
          if (options.customer_id || order.paid_cents < order.total_cents) useCustomerStore.getState().invalidate();
          void autoPrintReceipt(receipt);
        });
      } catch (err) {
        console.error('Checkout failed:', err);
        if (options.rethrow) throw err;
        // The cart stays as it was; the cashier is told so when the server is gone.
        setError(
          failureOfKind(err, AnswerLost)
            ? t('pos.checkoutAnswerLost')
            : failureOfKind(err, ServerUnreachable)
              ? t('pos.checkoutServerUnreachable')
              : screenErrorText(err, t('pos.checkoutUnexpectedError')),
        );
      } finally {
        settled = true;
        paying.current = false;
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
    setDrawerOpen(false);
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
      // The voided sale's items got their stock back: only their rows are read again.
      void useVariantStore.getState().patchVariants([...new Set(lastSale.cartSnapshot.map((l) => l.variant_id))]).catch(() => undefined);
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
  const stateOverlay = productOverlay || Boolean(lastSale) || paymentOpen || drawerOpen || buyerOpen || voidOpen || Boolean(error);

  // One window-level handler for the counter's keys.
  useEffect(() => {
    // The completed sale's letter keys wait for a scanner's next key: a code with a C or a P in it (the next
    // customer's first scan) must neither void the sale nor print it, and a person's single key acts a moment later.
    let letter: ReturnType<typeof setTimeout> | undefined;
    const onLetter = (act: () => void) => {
      clearTimeout(letter);
      letter = setTimeout(act, SCAN_MAX_GAP_MS * 2);
    };
    const onKey = (e: KeyboardEvent) => {
      clearTimeout(letter);
      const ctrl = e.ctrlKey || e.metaKey;
      const key = e.key.toLowerCase();
      const active = document.activeElement;
      const overlayOpen = stateOverlay || dialogShown();
      if (lastSale && !ctrl && !e.altKey) {
        if (e.key === 'Backspace' && !usePosCartStore.getState().items.length && !inTextField(active)) {
          e.preventDefault();
          setLastSale(null);
          return;
        }
        if (key === 'c' && !voidOpen && !inTextField(active)) {
          e.preventDefault();
          onLetter(() => { setVoidOpen(true); });
          return;
        }
        if (key === 'p' && !inTextField(active)) {
          e.preventDefault();
          onLetter(() => {
            void printReceipt(lastSale.receipt).catch((err: unknown) => {
              tellPrintFailed('Print failed:', err);
            });
          });
          return;
        }
      }
      if (cashCounterOn && !overlayOpen && e.altKey && !ctrl) {
        const note = noteForAltDigit(e.code.startsWith('Digit') ? e.code.slice(5) : e.key);
        if (note !== undefined) {
          e.preventDefault();
          setUiPref('pos.cashCounter.expanded', true);
          useCashCounterStore.getState().addNote(usePosCartTabsStore.getState().activeId, note);
          return;
        }
      }
      if (cashCounterOn && !overlayOpen && e.key === '+' && !ctrl && !e.altKey && (!inTextField(active) || active.value === '')) {
        e.preventDefault();
        setUiPref('pos.cashCounter.expanded', true);
        useCashCounterStore.getState().requestFocus();
        return;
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
          focusTotal();
        }
      }
    };
    window.addEventListener('keydown', onKey);
    return () => {
      clearTimeout(letter);
      window.removeEventListener('keydown', onKey);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- openPayment reads the same state as blocked
  }, [blocked, cashCounterOn, checkoutSale, lastSale, stateOverlay, voidOpen]);

  const cartPanel = (
    <CartPanel
      totals={totals}
      rate={rate}
      payableCents={payable}
      busy={busy}
      blocked={blocked}
      requirement={requirement}
      buyerMissing={buyerMissing}
      onTender={(method) => { void checkoutSale(method); }}
      onOpenPayment={openPayment}
      onOpenBuyer={() => { setBuyerOpen(true); }}
      onTypedInvalidChange={setTypedInvalid}
    />
  );

  return (
    <div className="flex h-full min-h-0 flex-col gap-3 md:flex-row" data-counter style={cartRoomStyle}>
      <ProductArea onOverlayChange={setProductOverlay} onScanned={closeCompletedSale} />

      {narrow ? (
        <>
          <Button
            ref={measureCartButton}
            className="fixed end-4 z-40 shadow-lg"
            // Above the phone's tab bar, never over its tabs.
            style={{ bottom: `calc(var(--mobile-nav-height, 0px) + ${CART_BUTTON_GAP})` }}
            size="lg"
            onClick={() => { setDrawerOpen(true); }}
            data-view-cart
          >
            <ShoppingCartIcon />
            {t('pos.viewCart')} (<span dir="ltr">{usePosCartStore.getState().getItemCount()}</span>)
            {tabs.tabs.length > 1 ? <span className="rounded-full bg-primary-foreground/20 px-1.5 text-xs" dir="ltr">{tabs.tabs.length}</span> : null}
          </Button>
          <Drawer open={drawerOpen} onOpenChange={setDrawerOpen}>
            <DrawerContent className="h-[85vh] max-h-[85vh] px-3" aria-describedby={undefined}>
              <DrawerTitle className="sr-only">{t('pos.cart')}</DrawerTitle>
              {cartPanel}
            </DrawerContent>
          </Drawer>
        </>
      ) : (
        <CartColumn>{cartPanel}</CartColumn>
      )}

      <PosPaymentDialog
        open={paymentOpen}
        onClose={() => {
          setPaymentOpen(false);
          // On a phone the cart comes back up when there is still something in it.
          if (narrow && usePosCartStore.getState().items.length) setDrawerOpen(true);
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

      <Dialog key={receiptNo} open={Boolean(lastSale)} onOpenChange={(open) => { if (!open) setLastSale(null); }}>
        <DialogContent
          ref={completedSale}
          data-completed-sale
          // A scan here is the next customer's first item: the counter takes it (and closes this panel).
          data-page-scans
          onOpenAutoFocus={(e) => {
            // Enter goes on to the next sale, never into voiding the one just made.
            e.preventDefault();
            // Once the receipt has painted: focused now, the whole page's style and layout (the grid included) would
            // be worked out before the receipt is drawn, and the grid would redraw for the focus it loses. Meanwhile
            // the focus stays where Pay was pressed, and nothing there starts another sale of the emptied cart.
            afterNextPaint(() => {
              // Unless the panel was closed meanwhile (a scan): its fading copy takes no focus.
              const button = newSaleButton.current;
              if (button?.isConnected && completedSale.current?.dataset.state === 'open') button.focus({ preventScroll: true });
            });
          }}
          onCloseAutoFocus={(e) => {
            // The cursor goes back to the search box once the panel is gone (not
            // to wherever it was before the payment), unless another dialog is up.
            e.preventDefault();
            if (!otherDialogOpen(completedSale.current)) focusSearch();
          }}
        >
          <DialogHeader>
            <DialogTitle>{t('pos.orderComplete')}</DialogTitle>
            <DialogDescription>
              {lastSale?.receipt.order_no}
              {settings.autoPrint ? null : ` · ${t('pos.autoPrintOff')}`}
            </DialogDescription>
          </DialogHeader>
          {lastSale?.alreadyMade ? (
            <p role="status" data-sale-already-made className="rounded-md border border-amber-300 bg-amber-50 p-2 text-sm text-amber-900 dark:border-amber-700 dark:bg-amber-950 dark:text-amber-100">
              {t('pos.saleAlreadyMade')}
            </p>
          ) : null}
          <div className="max-h-[60vh] overflow-auto">
            {lastSale ? <ReceiptView data={lastSale.receipt} business={business} footer={settings.receiptFooter.trim() ? settings.receiptFooter : null} /> : null}
          </div>
          <DialogFooter>
            <Button variant="destructive" onClick={() => { setVoidOpen(true); }}>
              {t('pos.void')} <KeyHint k="C" />
            </Button>
            <Button variant="outline" onClick={() => { if (lastSale) void printReceipt(lastSale.receipt).catch((err: unknown) => { tellPrintFailed('Print failed:', err); }); }}>
              {settings.autoPrint ? t('pos.reprint') : t('pos.printReceipt')} <KeyHint k="P" />
            </Button>
            <Button ref={newSaleButton} data-new-sale onClick={() => { setLastSale(null); }}>{t('pos.newSale')}</Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  );
}

/** A key's hint on a button: only where a keyboard is the likely way in (wide screens with a fine pointer). */
function KeyHint({ k }: { k: string }) {
  return (
    <span className="hidden md:pointer-fine:inline" aria-hidden dir="ltr">
      ({k})
    </span>
  );
}

/** The cart column beside the product area, its width dragged or keyed on its handle. */
function CartColumn({ children }: { children: ReactNode }) {
  const { t } = useI18n();
  const [stored] = useUiPref('pos.cartWidth');
  const [dragging, setDragging] = useState<number | null>(null);
  const [parentWidth, setParentWidth] = useState(0);
  const column = useRef<HTMLElement>(null);

  useEffect(() => {
    const parent = column.current?.parentElement;
    if (!parent) return;
    const measure = () => {
      setParentWidth(parent.clientWidth);
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(parent);
    return () => {
      observer.disconnect();
    };
  }, []);

  const width = clampCartWidth(dragging ?? stored, parentWidth);
  const rtl = () => (column.current ? getComputedStyle(column.current).direction === 'rtl' : false);
  const widthAt = (clientX: number) => {
    const rect = column.current?.parentElement?.getBoundingClientRect();
    if (!rect) return width;
    return clampCartWidth(rtl() ? clientX - rect.left : rect.right - clientX, rect.width);
  };

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.currentTarget.setPointerCapture(e.pointerId);
    setDragging(widthAt(e.clientX));
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (dragging !== null) setDragging(widthAt(e.clientX));
  };
  const onPointerUp = () => {
    if (dragging === null) return;
    setUiPref('pos.cartWidth', dragging);
    setDragging(null);
  };

  return (
    <>
      <div
        role="separator"
        aria-orientation="vertical"
        aria-label={t('pos.resizeCart')}
        title={t('pos.resizeCart')}
        aria-valuemin={clampCartWidth(0, parentWidth)}
        aria-valuemax={clampCartWidth(Infinity, parentWidth)}
        aria-valuenow={width}
        tabIndex={0}
        data-cart-resize
        className="w-1.5 shrink-0 cursor-col-resize touch-none rounded-full bg-border/60 outline-none hover:bg-primary/40 focus-visible:bg-primary/60"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerUp}
        onDoubleClick={() => { clearUiPref('pos.cartWidth'); }}
        onKeyDown={(e) => {
          const next = widthForKey(e.key, e.shiftKey, width, rtl());
          if (next === null) return;
          e.preventDefault();
          if (next === 'reset') clearUiPref('pos.cartWidth');
          else setUiPref('pos.cartWidth', clampCartWidth(next, parentWidth));
        }}
      />
      <aside
        ref={column}
        data-cart-column
        className="flex min-h-0 shrink-0 flex-col rounded-xl border p-3"
        style={{ width }}
        aria-label={t('pos.cart')}
      >
        {children}
      </aside>
    </>
  );
}
