/**
 * The cart side of the counter: tabs, lines with their promotion hints,
 * totals, buyer chip, cash counter and tender buttons. Checkout itself
 * belongs to the counter page; this panel only asks for it.
 */
import { Trash2Icon, XIcon } from 'lucide-react';
import { useCallback, useMemo, useState } from 'react';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { usePermission } from '../../access/hooks';
import { variantDisplayName } from '../../catalogue/itemNames';
import { roundQty3 } from '../../catalogue/quantity';
import { useVariantStore } from '../../catalogue/stores';
import { filled } from '../../catalogue/textKeys';
import { useI18n } from '../../i18n';
import { Button } from '../../ui/Button';
import { ConfirmDialog } from '../../ui/dialog/ConfirmDialog';
import { maskCnic } from '../../catalogue/buyer';
import type { BuyerRequirement } from '../sale/buyerRequirement';
import { keyOfLine, type CartLine, type CartTotals } from '../sale/cart';
import { CartLineRow, type LineOptions } from './CartLineRow';
import { usePosCartStore } from '../sale/cartStore';
import { useShownCart } from '../sale/shownCart';
import { CartTabsStrip } from './CartTabsStrip';
import { CashCounterPanel, useCashCounterShown } from '../sale/screens/CashCounterPanel';
import { focusSearch, focusTotal } from './counterFocus';
import type { TenderMethod } from '../sale/orders';
import { ShortcutPanel } from './ShortcutPanel';
import { TotalsPanel } from './TotalsPanel';
import { useCartWeighDialog } from './cartWeigh';

export interface CartPanelProps {
  totals: CartTotals;
  rate: number;
  payableCents: number;
  busy: TenderMethod | null;
  blocked: boolean;
  requirement: BuyerRequirement;
  buyerMissing: number;
  onTender: (method: TenderMethod) => void;
  onOpenPayment: () => void;
  onOpenBuyer: () => void;
  onTypedInvalidChange: (invalid: boolean) => void;
}

const TENDERS: readonly { method: TenderMethod; label: string; key: string }[] = [
  { method: 'cash', label: 'pos.cash', key: 'W' },
  { method: 'card', label: 'pos.card', key: 'Q' },
  { method: 'e-wallet', label: 'pos.ewallet', key: 'E' },
];

export function CartPanel(props: CartPanelProps) {
  const { totals, rate, payableCents, busy, blocked, requirement, buyerMissing } = props;
  const { t } = useI18n();
  // The lines as drawn: a sale's receipt paints before its lines are taken down (see shownCart).
  const items = useShownCart((s) => s.items);
  const promo = useShownCart((s) => s.promo);
  const promoOff = useShownCart((s) => s.promoOff);
  const buyer = usePosCartStore((s) => s.buyer);
  const variants = useVariantStore((s) => s.variants);
  const settings = useBusinessSettingsStore();
  const canDiscount = usePermission('apply_discount');
  const canOverride = usePermission('override_promotion');
  const cashCounterOn = useCashCounterShown();
  const [clearOpen, setClearOpen] = useState(false);
  const weigh = useCartWeighDialog();

  // Indexed once per list of items, not on every change of the cart (20,000 items take milliseconds).
  const byId = useMemo(() => new Map(variants.map((v) => [v.variant_id, v])), [variants]);
  // The lines' props stay the same objects while the lines do, so a draw of the panel for its buttons or totals
  // alone leaves every line as it is drawn.
  const nameOf = useCallback(
    (id: string) => {
      const v = byId.get(id);
      return v ? variantDisplayName(v) : (items.find((l) => l.variant_id === id)?.name ?? '');
    },
    [byId, items],
  );
  const priceEditable = settings.cartPriceEditable;
  const quantityInput = settings.features.quantityInput.enabled;
  const stepButtons = settings.features.quantityInput.stepButtons;
  const lineDiscounts = settings.features.tradeDiscounts.enabled && canDiscount;
  const options: LineOptions = useMemo(
    () => ({ priceEditable, quantityInput, stepButtons, lineDiscounts }),
    [priceEditable, quantityInput, stepButtons, lineDiscounts],
  );
  const openWeigh = weigh.open;
  const onWeigh = useCallback(
    (l: CartLine) => {
      openWeigh(l, byId.get(l.variant_id)?.sku);
    },
    [openWeigh, byId],
  );
  const keys = new Set(items.map(keyOfLine));
  const orphans = promo.freeLines.filter((f) => !keys.has(f.sourceKey));
  const anyPromotion = promo.applied.length > 0 || promo.freeLines.length > 0 || promo.lineDiscounts.length > 0 || promo.billDiscountCents > 0;

  return (
    <div className="flex h-full min-h-0 flex-col gap-2" data-cart-panel>
      <div className="flex items-center gap-1">
        <CartTabsStrip />
        <ShortcutPanel canDiscount={canDiscount} cashCounter={cashCounterOn} />
        {items.length ? (
          <Button size="sm" variant="ghost" onClick={() => { setClearOpen(true); }} data-clear-cart>
            <Trash2Icon /> <span className="sr-only sm:not-sr-only">{t('pos.clearCart')}</span>
          </Button>
        ) : null}
      </div>

      <ol className="min-h-0 flex-1 space-y-2 overflow-auto" aria-label={t('pos.items')}>
        {items.length === 0 ? (
          <li className="p-6 text-center text-muted-foreground">
            <p>{t('pos.emptyCart')}</p>
            <p className="text-xs">{t('pos.emptyCartHint')}</p>
          </li>
        ) : (
          items.map((line: CartLine, i) => (
            <CartLineRow
              key={keyOfLine(line)}
              line={line}
              position={items.length - i}
              newest={i === 0}
              variant={byId.get(line.variant_id)}
              promo={promo}
              options={options}
              nameOf={nameOf}
              onWeigh={onWeigh}
            />
          ))
        )}
        {orphans.map((f, i) => (
          <li key={`orphan-${String(i)}`} className="rounded-lg border border-dashed p-2 text-xs text-emerald-700 dark:text-emerald-400" data-orphan-free>
            {f.variant_id ? nameOf(f.variant_id) : ''} · {f.promotion_name} × <span dir="ltr">{roundQty3(f.qty)}</span> {t('catalog.promotions.freeLabel')}
          </li>
        ))}
      </ol>

      {canOverride && promoOff ? (
        <div className="flex items-center justify-between gap-2 text-xs text-muted-foreground">
          <span>{t('catalog.promotions.schemesOff')}</span>
          <Button size="xs" variant="outline" onClick={() => { usePosCartStore.getState().setPromoOff(false); }}>
            {t('catalog.promotions.restoreScheme')}
          </Button>
        </div>
      ) : canOverride && anyPromotion ? (
        <Button size="xs" variant="ghost" className="self-start" onClick={() => { usePosCartStore.getState().setPromoOff(true); }}>
          {t('catalog.promotions.removeScheme')}
        </Button>
      ) : null}

      <TotalsPanel
        totals={totals}
        rate={rate}
        canDiscount={canDiscount}
        blocked={blocked}
        onTender={props.onTender}
        onOpenPayment={props.onOpenPayment}
        onTypedInvalidChange={props.onTypedInvalidChange}
      />

      <CashCounterPanel totalCents={payableCents} cartEmpty={items.length === 0} onAmountEntered={focusTotal} keys={false} />

      {requirement.offered || buyer ? (
        <div className="flex items-center gap-1" data-buyer-chip>
          <Button variant={buyerMissing > 0 ? 'destructive' : 'outline'} size="sm" className="min-w-0 flex-1" onClick={props.onOpenBuyer}>
            <span className="truncate">
              {filled(buyer?.name) ?? (requirement.required ? t('buyer.cart.addRequired') : t('buyer.cart.add'))}
              {buyer?.cnic ? <span dir="ltr" className="ms-2 text-xs opacity-70">{maskCnic(buyer.cnic)}</span> : null}
            </span>
          </Button>
          {buyer ? (
            <Button size="icon-sm" variant="ghost" aria-label={t('buyer.cart.remove')} onClick={() => { usePosCartStore.getState().setBuyer(null); }}>
              <XIcon />
            </Button>
          ) : null}
        </div>
      ) : null}

      <div className="grid grid-cols-3 gap-2" role="group" aria-label={t('pos.checkout')}>
        {TENDERS.map(({ method, label, key }) => (
          <Button key={method} className="h-auto min-h-9 whitespace-normal px-2 leading-tight" data-tender={method} disabled={blocked} aria-busy={busy === method} title={`Ctrl + ${key}`} onClick={() => { props.onTender(method); }}>
            {t(label)}
          </Button>
        ))}
      </div>
      <Button variant="outline" disabled={blocked} title="Ctrl + U" onClick={props.onOpenPayment}>
        {t('pos.payment.splitCredit')}
      </Button>

      <ConfirmDialog
        open={clearOpen}
        onOpenChange={setClearOpen}
        title={t('pos.clearCartConfirm.title')}
        description={t('pos.clearCartConfirm.body').replace('{n}', String(items.length))}
        confirmText={t('pos.clearCart')}
        confirmVariant="destructive"
        onConfirm={() => {
          usePosCartStore.getState().clear();
          setClearOpen(false);
          focusSearch();
        }}
      />
      {weigh.dialog}
    </div>
  );
}
