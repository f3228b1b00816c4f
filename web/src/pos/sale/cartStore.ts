/**
 * The active cart of the counter. Every operation replaces the state (lines
 * are never changed in place), and the lines, bill discount, own rate,
 * buyer and the id of the sale being paid survive a reload under the
 * workspace's "quillmer-pos-cart". A cart kept by an older version has no
 * sale id; it loads as one not yet paid.
 */
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { roundQty3 } from '../../catalogue/quantity';
import { roundHalfUp } from '../../lib/rounding';
import { keptDocumentId } from '../../data/writeOnce';
import { MAX_MONEY_CENTS } from '../../lib/money';
import {
  computeCartTotals,
  EMPTY_CART_PROMOTION,
  isTaxedLine,
  keyOfLine,
  cartLineKey,
  payableCents,
  type CartLine,
  type CartPromotion,
  type NewCartLine,
} from './cart';

/** A walk-in buyer taken at the counter. */
export interface CartBuyer {
  name: string;
  phone: string;
  cnic: string;
  address: string;
  region_id: string | null;
  extra: Record<string, string>;
}

export const POS_CART_KEY = 'quillmer-pos-cart';
const MIN_QTY = 0.001;

export interface CartContent {
  items: CartLine[];
  discount_cents: number;
  taxRate: number;
  promoOff: boolean;
  buyer: CartBuyer | null;
  /**
   * The order id fixed when Pay was first pressed for this cart, kept until
   * the cart is emptied: whoever completes it later stores that sale once.
   */
  sale_id?: string | null;
}

export interface PosCartState extends CartContent {
  promo: CartPromotion;
  addItem(line: NewCartLine): void;
  removeItem(variantId: string, batchNo?: string | null, altUnit?: string | null): void;
  updateQty(variantId: string, qty: number, batchNo?: string | null, altUnit?: string | null): void;
  updatePrice(variantId: string, priceCents: number, batchNo?: string | null, altUnit?: string | null): void;
  updateItemDiscount(variantId: string, pct: number, batchNo?: string | null, altUnit?: string | null): void;
  applyTradeDiscount(normalPct: number, gstPct: number): void;
  clearLineDiscounts(): void;
  applyExtraCharge(targetCents: number, rate: number): void;
  /** The bill discount, typed in major units. */
  setDiscount(amount: number): void;
  setTaxRate(rate: number): void;
  setPromo(promo: CartPromotion): void;
  setPromoOff(off: boolean): void;
  setBuyer(buyer: CartBuyer | null): void;
  setSaleId(id: string): void;
  clear(): void;
  /** Replaces the whole content (tabs switching carts). */
  load(content: Partial<CartContent>): void;
  getSubtotalCents(): number;
  getLineDiscountCents(): number;
  getGstCents(): number;
  getTaxCents(): number;
  getTotalCents(): number;
  getItemCount(): number;
}

/** The business rate, unless it is 0; then the cart's own. */
export function effectiveTaxRate(cartRate: number): number {
  const business = useBusinessSettingsStore.getState().taxRate;
  return business ? business : cartRate;
}

export const emptyCartContent = (taxRate = 0): CartContent => ({ items: [], discount_cents: 0, taxRate, promoOff: false, buyer: null, sale_id: null });

const without = (pct: number | undefined): Pick<CartLine, 'discount_pct'> => (pct && pct > 0 ? { discount_pct: pct } : {});

function withLineDiscount(line: CartLine, pct: number): CartLine {
  const { discount_pct: _old, ...rest } = line;
  return { ...rest, ...without(pct) };
}

/** Payable of lines without promotions and without a bill discount. */
const plainPayable = (lines: readonly CartLine[], rate: number): number => computeCartTotals(lines, rate).preTotalCents;

/** Prices rescaled so the payable becomes the target; null when nothing changes. */
export function extraChargeLines(lines: readonly CartLine[], targetCents: number, rate: number): CartLine[] | null {
  if (!lines.length) return null;
  const current = plainPayable(lines, rate);
  if (targetCents <= current) return null;
  const fixed = lines.reduce((sum, l) => sum + (l.tax_amount_cents != null ? roundHalfUp(l.tax_amount_cents * l.qty) : 0), 0);
  const scalable = current - fixed;
  if (scalable <= 0) return null;
  const factor = (targetCents - fixed) / scalable;
  const rescaled = lines.map((l) => ({ ...l, price_cents: Math.max(0, roundHalfUp(l.price_cents * factor)), price_is_custom: true }));
  const residual = targetCents - plainPayable(rescaled, rate);
  const first = rescaled[0];
  if (!first) return rescaled;
  const r = first.tax_rate_bps != null ? first.tax_rate_bps / 10_000 : first.tax_amount_cents != null ? 0 : rate;
  const weight = first.qty * (1 - (first.discount_pct ?? 0) / 100 + r);
  if (weight > 0 && residual !== 0) {
    rescaled[0] = { ...first, price_cents: Math.max(0, first.price_cents + roundHalfUp(residual / weight)) };
  }
  return rescaled;
}

export function addLine(items: readonly CartLine[], line: NewCartLine): CartLine[] | null {
  const key = keyOfLine(line);
  const bound = line.maxQty ?? Infinity;
  const added = roundQty3(line.qty ?? 1);
  const at = items.findIndex((l) => keyOfLine(l) === key);
  const existing = items[at];
  if (existing) {
    const qty = roundQty3(existing.qty + added);
    if (qty > bound) return null;
    return [{ ...existing, qty }, ...items.slice(0, at), ...items.slice(at + 1)];
  }
  if (added > bound || added <= 0) return null;
  const fresh: CartLine = {
    variant_id: line.variant_id,
    name: line.name,
    price_cents: line.price_cents,
    qty: added,
    is_fractional: line.is_fractional,
    tax_rate_bps: line.tax_rate_bps ?? null,
    tax_amount_cents: line.tax_amount_cents ?? null,
  };
  for (const field of ['batch_no', 'serial_no', 'maxQty', 'base_unit', 'alt_unit', 'alt_factor'] as const) {
    if (line[field] !== undefined) Object.assign(fresh, { [field]: line[field] });
  }
  return [fresh, ...items];
}

export const usePosCartStore = create<PosCartState>()(
  persist(
    (set, get) => {
      const mapLine = (variantId: string, batchNo: string | null | undefined, altUnit: string | null | undefined, change: (l: CartLine) => CartLine | null) => {
        const key = cartLineKey(variantId, batchNo, altUnit);
        const items = get().items;
        if (!items.some((l) => keyOfLine(l) === key)) return;
        const next: CartLine[] = [];
        for (const l of items) {
          if (keyOfLine(l) !== key) next.push(l);
          else {
            const changed = change(l);
            if (changed) next.push(changed);
          }
        }
        set({ items: next });
      };
      const totals = () => {
        const s = get();
        return computeCartTotals(s.items, effectiveTaxRate(s.taxRate), s.promo);
      };
      return {
        ...emptyCartContent(),
        promo: EMPTY_CART_PROMOTION,
        addItem: (line) => {
          const items = addLine(get().items, line);
          if (items) set({ items });
        },
        removeItem: (variantId, batchNo, altUnit) => {
          mapLine(variantId, batchNo, altUnit, () => null);
        },
        updateQty: (variantId, qty, batchNo, altUnit) => {
          const key = cartLineKey(variantId, batchNo, altUnit);
          const line = get().items.find((l) => keyOfLine(l) === key);
          if (!line || !Number.isFinite(qty)) return;
          if (qty < MIN_QTY) mapLine(variantId, batchNo, altUnit, () => null);
          else if (qty <= (line.maxQty ?? Infinity)) mapLine(variantId, batchNo, altUnit, (l) => ({ ...l, qty }));
        },
        updatePrice: (variantId, priceCents, batchNo, altUnit) => {
          // The money rule's ceiling holds here too, whoever sets the price.
          if (!Number.isFinite(priceCents) || priceCents > MAX_MONEY_CENTS) return;
          mapLine(variantId, batchNo, altUnit, (l) => ({ ...l, price_cents: Math.max(0, roundHalfUp(priceCents)), price_is_custom: true }));
        },
        updateItemDiscount: (variantId, pct, batchNo, altUnit) => {
          const clamped = Number.isFinite(pct) ? Math.min(100, Math.max(0, pct)) : 0;
          mapLine(variantId, batchNo, altUnit, (l) => withLineDiscount(l, clamped));
        },
        applyTradeDiscount: (normalPct, gstPct) => {
          set({ items: get().items.map((l) => withLineDiscount(l, isTaxedLine(l) ? gstPct : normalPct)) });
        },
        clearLineDiscounts: () => {
          set({ items: get().items.map((l) => withLineDiscount(l, 0)) });
        },
        applyExtraCharge: (targetCents, rate) => {
          const items = extraChargeLines(get().items, targetCents, rate);
          if (items) set({ items, discount_cents: 0 });
        },
        setDiscount: (amount) => {
          set({ discount_cents: Number.isFinite(amount) ? Math.max(0, roundHalfUp(amount * 100)) : 0 });
        },
        setTaxRate: (taxRate) => {
          set({ taxRate });
        },
        setPromo: (promo) => {
          set({ promo });
        },
        setPromoOff: (promoOff) => {
          set({ promoOff });
        },
        setBuyer: (buyer) => {
          set({ buyer });
        },
        setSaleId: (sale_id) => {
          set({ sale_id });
        },
        clear: () => {
          set({ items: [], discount_cents: 0, promo: EMPTY_CART_PROMOTION, promoOff: false, buyer: null, sale_id: null });
        },
        load: (content) => {
          set({ ...emptyCartContent(get().taxRate), ...content, promo: EMPTY_CART_PROMOTION });
        },
        getSubtotalCents: () => totals().subtotalCents,
        getLineDiscountCents: () => totals().lineDiscountCents,
        getGstCents: () => totals().gstCents,
        getTaxCents: () => totals().taxCents,
        getTotalCents: () => payableCents(totals().preTotalCents, get().discount_cents),
        getItemCount: () => roundQty3(get().items.reduce((sum, l) => sum + l.qty, 0)),
      };
    },
    {
      name: POS_CART_KEY,
      version: 1,
      storage: createJSONStorage(() => localStorage),
      partialize: (s) => ({ items: s.items, discount_cents: s.discount_cents, taxRate: s.taxRate, buyer: s.buyer, sale_id: s.sale_id ?? null }),
    },
  ),
);

/** The active cart's content, as it is parked when another tab takes the counter. */
export function activeCartContent(): CartContent {
  const s = usePosCartStore.getState();
  return { items: s.items, discount_cents: s.discount_cents, taxRate: s.taxRate, promoOff: s.promoOff, buyer: s.buyer, sale_id: s.sale_id ?? null };
}

/**
 * The active cart's sale id: the one kept since Pay was first pressed, or a
 * new one kept now; `kept` settles once the cart holds it in the data folder
 * (see `keptDocumentId`: the sale sends no write before).
 */
export function keptSaleId(): { id: string; kept: Promise<void> } {
  return keptDocumentId({
    read: () => usePosCartStore.getState().sale_id,
    keep: (id) => {
      usePosCartStore.getState().setSaleId(id);
    },
  });
}
