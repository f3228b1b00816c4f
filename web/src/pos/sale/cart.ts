/**
 * The counter's cart lines and the one computation of every total the
 * counter shows. Amounts are integer cents; quantities are decimals kept to
 * three places (they become the stored fixed-point form only when a sale is
 * saved).
 */
import { EMPTY_PROMOTION_RESULT, type PromotionResult } from '../../catalogue/promo';
import { fromFixedQty, roundQty3 } from '../../catalogue/quantity';
import { variantDisplayName, type DisplayVariant } from '../../catalogue/itemNames';
import { DEFAULT_BATCH_NO } from '../../catalogue/movements';
import { altUnitAmountLabel, isMeasurableUnit, parseAltUnits } from '../../catalogue/units';
import { parseDecimal } from '../../lib/digits';
import { moneyAmountProblem, toCents, type MoneyAmountProblem } from '../../lib/money';
import { roundHalfUp } from '../../lib/rounding';

export interface CartLine {
  variant_id: string;
  /** A chosen batch, or the id of the serial unit of a serialized item. */
  batch_no?: string;
  serial_no?: string;
  name: string;
  /** Price of the unit sold (of the alternate unit when one is set). */
  price_cents: number;
  price_is_custom?: boolean;
  qty: number;
  maxQty?: number;
  is_fractional: boolean;
  /** Only for lines sold by measure; such lines can be weighed. */
  base_unit?: string;
  alt_unit?: string;
  alt_factor?: number;
  tax_rate_bps: number | null;
  tax_amount_cents: number | null;
  /** 0 < value ≤ 100; absent means none. */
  discount_pct?: number;
}

/** What `addItem` takes: quantity defaults to 1, taxes to none. */
export type NewCartLine = Omit<CartLine, 'qty' | 'tax_rate_bps' | 'tax_amount_cents' | 'discount_pct' | 'price_is_custom'> & {
  qty?: number;
  tax_rate_bps?: number | null;
  tax_amount_cents?: number | null;
};

export type CartPromotion = PromotionResult;
export const EMPTY_CART_PROMOTION: CartPromotion = EMPTY_PROMOTION_RESULT;

export interface CartTotals {
  subtotalCents: number;
  /** Percent and promotion line discounts together. */
  lineDiscountCents: number;
  promoDiscountCents: number;
  billPromoCents: number;
  /** Taxes of taxed lines. */
  gstCents: number;
  /** Order-level tax of the untaxed lines. */
  taxCents: number;
  /** Payable before the manual bill discount. */
  preTotalCents: number;
}

/** "v1", "v1:B7", "v1::box", "v1:B7::box". */
export function cartLineKey(variantId: string, batchNo?: string | null, altUnit?: string | null): string {
  let key = variantId;
  if (batchNo) key += `:${batchNo}`;
  if (altUnit) key += `::${altUnit}`;
  return key;
}

export const keyOfLine = (line: Pick<CartLine, 'variant_id' | 'batch_no' | 'alt_unit'>): string =>
  cartLineKey(line.variant_id, line.batch_no, line.alt_unit);

/** A taxed line has its own rate or fixed tax, even when that is 0. */
export const isTaxedLine = (line: Pick<CartLine, 'tax_rate_bps' | 'tax_amount_cents'>): boolean =>
  line.tax_rate_bps != null || line.tax_amount_cents != null;

export function computeCartTotals(lines: readonly CartLine[], rate: number, promo: CartPromotion = EMPTY_CART_PROMOTION): CartTotals {
  const promoByKey = new Map<string, number>();
  for (const d of promo.lineDiscounts) promoByKey.set(d.key, (promoByKey.get(d.key) ?? 0) + d.discount_cents);

  let subtotal = 0;
  let lineDiscounts = 0;
  let promoDiscounts = 0;
  let gst = 0;
  let untaxedBase = 0;
  for (const line of lines) {
    const gross = roundHalfUp(line.price_cents * line.qty);
    subtotal += gross;
    const percentPart = line.discount_pct ? roundHalfUp((gross * line.discount_pct) / 100) : 0;
    const promoPart = Math.min(promoByKey.get(keyOfLine(line)) ?? 0, Math.max(0, gross - percentPart));
    lineDiscounts += percentPart + promoPart;
    promoDiscounts += promoPart;
    if (isTaxedLine(line)) {
      if (line.tax_rate_bps != null) gst += roundHalfUp((gross * line.tax_rate_bps) / 10_000);
      if (line.tax_amount_cents != null) gst += roundHalfUp(line.tax_amount_cents * line.qty);
    } else {
      untaxedBase += gross;
    }
  }
  const taxCents = roundHalfUp(untaxedBase * rate);
  const billPromoCents = Math.min(promo.billDiscountCents, Math.max(0, subtotal - lineDiscounts));
  return {
    subtotalCents: subtotal,
    lineDiscountCents: lineDiscounts,
    promoDiscountCents: promoDiscounts,
    billPromoCents,
    gstCents: gst,
    taxCents,
    preTotalCents: Math.max(0, subtotal - lineDiscounts - billPromoCents + gst + taxCents),
  };
}

/** What the counter charges: the payable less the manual bill discount, never below 0. */
export const payableCents = (preTotalCents: number, billDiscountCents: number): number => Math.max(0, preTotalCents - billDiscountCents);

/** The manual bill discount may not take the payable below this share of it. */
export const MIN_PAYABLE_PCT = 70;
export const MAX_BILL_DISCOUNT_PCT = 100 - MIN_PAYABLE_PCT;

export function minimumPayable(preTotalCents: number): { floorCents: number; maxDiscountCents: number } {
  if (preTotalCents <= 0) return { floorCents: 0, maxDiscountCents: 0 };
  // Integer ceiling: a float product could land a hair above a whole cent.
  const floorCents = Math.ceil((preTotalCents * MIN_PAYABLE_PCT) / 100 - 1e-9);
  return { floorCents, maxDiscountCents: Math.max(0, preTotalCents - floorCents) };
}

// ---- names

export function cartLineName(
  variant: DisplayVariant & { base_unit?: string | null },
  altUnit?: string | null,
  factor?: number | null,
  batchOrSerial?: string | null,
): string {
  let name = variantDisplayName(variant);
  if (altUnit) {
    const amount = altUnitAmountLabel({ base_unit: variant.base_unit }, factor ?? 1).toUpperCase();
    name += ` (${altUnit.toUpperCase()} • ${amount})`;
  }
  if (batchOrSerial) name += ` [${batchOrSerial}]`;
  return name;
}

export function parseCartLineName(name: string): { title: string; unitLabel?: string; batch?: string } {
  let rest = name;
  let batch: string | undefined;
  let unit: string | undefined;
  const b = /\s*\[([^\]]*)\]\s*$/.exec(rest);
  if (b) {
    batch = b[1];
    rest = rest.slice(0, b.index);
  }
  const u = /\s*\(([^)]*)\)\s*$/.exec(rest);
  if (u) {
    unit = u[1];
    rest = rest.slice(0, u.index);
  }
  return { title: rest.trim(), ...(unit !== undefined ? { unitLabel: unit } : {}), ...(batch !== undefined ? { batch } : {}) };
}

// ---- lines kept up to date with the catalogue

export interface LiveVariant extends DisplayVariant {
  base_unit?: string | null;
  price_cents: number;
  alt_units?: string | null;
  is_serialized?: boolean | null;
  track_quantity?: boolean | null;
  /** Decimal stock on hand. */
  qty?: number | null;
}

/**
 * One line brought up to date with its variant: name, price (unless the
 * cashier set one) and stock bound. A line with a batch or a serial unit
 * keeps its own bound (the batch's stock, or 1 for a unit), and so does a
 * serialized item: the variant's stock says nothing about either.
 */
export function refreshedLine(line: CartLine, variant: LiveVariant): CartLine {
  const option = line.alt_unit ? parseAltUnits(variant.alt_units).find((u) => u.unit === line.alt_unit) : undefined;
  // A changed unit size changes the stock a unit takes as well as its price.
  const factor = line.alt_unit ? (option?.factor ?? line.alt_factor ?? 1) : undefined;
  const name = cartLineName(variant, line.alt_unit, factor, line.serial_no ?? line.batch_no);
  let price = line.price_cents;
  if (!line.price_is_custom) {
    price = factor !== undefined ? (option?.price_cents ?? roundHalfUp(variant.price_cents * factor)) : variant.price_cents;
  }
  let maxQty = line.maxQty;
  if (!line.batch_no && !variant.is_serialized) {
    if (!variant.track_quantity) maxQty = undefined;
    else maxQty = factor !== undefined ? roundQty3((variant.qty ?? 0) / factor) : (variant.qty ?? 0);
  }
  if (name === line.name && price === line.price_cents && maxQty === line.maxQty && factor === line.alt_factor) return line;
  const { maxQty: _old, ...rest } = line;
  const next: CartLine = { ...rest, name, price_cents: price };
  if (maxQty !== undefined) next.maxQty = maxQty;
  if (factor !== undefined) next.alt_factor = factor;
  return next;
}

/** Every line whose variant is known, brought up to date; null when none changed (nothing to write back). */
export function refreshCartLines(lines: readonly CartLine[], variantOf: (id: string) => LiveVariant | undefined): CartLine[] | null {
  const next = lines.map((l) => {
    const v = variantOf(l.variant_id);
    return v ? refreshedLine(l, v) : l;
  });
  return next.some((l, i) => l !== lines[i]) ? next : null;
}

// ---- stored order items back into lines

export interface StoredOrderItem {
  variant_id: string;
  batch_no?: string | null;
  /** Stored fixed-point quantity (× 10,000). */
  qty: number;
  unit?: string | null;
  /** Stored fixed-point factor (× 10,000). */
  unit_factor?: number | null;
  price_cents: number;
  discount_cents?: number | null;
  tax_rate_bps?: number | null;
  tax_amount_cents?: number | null;
}

export interface RefillVariant extends DisplayVariant {
  base_unit?: string | null;
  is_fractional?: boolean | null;
  is_serialized?: boolean | null;
  track_quantity?: boolean | null;
  /** Decimal stock on hand. */
  qty?: number | null;
  tax_rate_bps?: number | null;
  tax_amount_cents?: number | null;
}

export function cartLinesFromOrderItems(
  items: readonly StoredOrderItem[],
  variants: ReadonlyMap<string, RefillVariant> | Readonly<Record<string, RefillVariant>>,
): CartLine[] {
  const lookup = (id: string): RefillVariant | undefined =>
    variants instanceof Map ? (variants.get(id) as RefillVariant | undefined) : (variants as Readonly<Record<string, RefillVariant>>)[id];
  return items.map((item) => {
    const variant = lookup(item.variant_id);
    const alt = item.unit?.trim() ? item.unit : undefined;
    const factor = alt ? (item.unit_factor ? fromFixedQty(item.unit_factor) : 1) : undefined;
    const qty = fromFixedQty(item.qty);
    // "MAIN" names the item's stock outside any batch: a line sold from it held no batch, and gets none back.
    const batch = item.batch_no?.trim() && item.batch_no !== DEFAULT_BATCH_NO ? item.batch_no : undefined;
    let maxQty: number | undefined;
    if (variant?.is_serialized) maxQty = 1;
    else if (variant?.track_quantity) maxQty = alt ? roundQty3((variant.qty ?? 0) / (factor ?? 1)) : (variant.qty ?? 0);
    const gross = roundHalfUp(item.price_cents * qty);
    const discount = item.discount_cents ?? 0;
    const line: CartLine = {
      variant_id: item.variant_id,
      name: variant ? cartLineName(variant, alt, factor, batch) : item.variant_id,
      price_cents: item.price_cents,
      price_is_custom: true,
      qty,
      is_fractional: alt ? false : Boolean(variant?.is_fractional),
      tax_rate_bps: item.tax_rate_bps !== undefined ? item.tax_rate_bps : (variant?.tax_rate_bps ?? null),
      tax_amount_cents: item.tax_amount_cents !== undefined ? item.tax_amount_cents : (variant?.tax_amount_cents ?? null),
    };
    if (batch) line.batch_no = batch;
    if (alt) {
      line.alt_unit = alt;
      line.alt_factor = factor;
    }
    if (maxQty !== undefined) line.maxQty = maxQty;
    if (!alt && variant?.is_fractional && isMeasurableUnit(variant.base_unit)) line.base_unit = variant.base_unit ?? undefined;
    if (discount > 0 && gross > 0) line.discount_pct = roundHalfUp((discount / gross) * 10_000) / 100;
    return line;
  });
}

// ---- the counter's discount and typed-total rules

/** A bill discount as the percentage field shows it: at most 2 decimals, empty for none. */
export function discountPercentText(discountCents: number, preTotalCents: number): string {
  if (preTotalCents <= 0 || discountCents <= 0) return '';
  return String(roundHalfUp((discountCents / preTotalCents) * 10_000) / 100);
}

/** Why a typed bill discount is refused: a money problem, or more than the largest bill discount. */
export type BillDiscountProblem = MoneyAmountProblem | 'overCap';

export type BillDiscountRead = { kind: 'set'; discountCents: number } | { kind: 'refused'; problem: BillDiscountProblem };

/**
 * The bill-discount box typed, in the business's mode: a percentage sets
 * floor(payable × percent / 100), an amount its cents. Text that is no
 * number, a negative, a non-zero discount that comes to less than one
 * paisa, or a discount above the largest one (30 percent of the payable)
 * is refused, never held to a nearer value: the cart keeps the discount
 * it had and the box says why. Empty text is no discount.
 */
export function readBillDiscount(text: string, mode: 'percentage' | 'amount', preTotalCents: number): BillDiscountRead {
  if (!text.trim()) return { kind: 'set', discountCents: 0 };
  const n = parseDecimal(text);
  const why = moneyAmountProblem(n);
  if (why) return { kind: 'refused', problem: why };
  const cents = mode === 'percentage' ? Math.floor((preTotalCents * n) / 100 + 1e-9) : toCents(n);
  if (mode === 'percentage' && n > MAX_BILL_DISCOUNT_PCT) return { kind: 'refused', problem: 'overCap' };
  if (n > 0 && cents === 0 && preTotalCents > 0) return { kind: 'refused', problem: 'belowPaisa' };
  if (cents > minimumPayable(preTotalCents).maxDiscountCents) return { kind: 'refused', problem: 'overCap' };
  return { kind: 'set', discountCents: cents };
}

/**
 * What a typed total means against the payable E: a bill discount to set,
 * a value below the floor (invalid), a value above E (a candidate for an
 * extra charge), or nothing at all.
 */
export type TypedTotal =
  | { kind: 'none' }
  | { kind: 'set'; discountCents: number }
  | { kind: 'below'; floorCents: number }
  | { kind: 'above'; targetCents: number };

export function readTypedTotal(text: string, preTotalCents: number): TypedTotal {
  const value = parseDecimal(text);
  if (!Number.isFinite(value)) return { kind: 'none' };
  const cents = roundHalfUp(value * 100);
  const { floorCents } = minimumPayable(preTotalCents);
  if (cents < floorCents) return { kind: 'below', floorCents };
  if (cents > preTotalCents) return { kind: 'above', targetCents: cents };
  if (preTotalCents <= 0) return { kind: 'none' };
  return { kind: 'set', discountCents: preTotalCents - cents };
}

export interface PaymentState {
  lineCount: number;
  busy: boolean;
  discountCents: number;
  preTotalCents: number;
  typedTotalInvalid: boolean;
}

/** Tenders, the split button and the total field's keys do nothing while this holds. */
export function paymentBlocked(s: PaymentState): boolean {
  return s.lineCount === 0 || s.busy || s.discountCents > minimumPayable(s.preTotalCents).maxDiscountCents || s.typedTotalInvalid;
}

/** Every line carries the trade rate of its kind (a rate of 0 asks for nothing). */
export function tradeDiscountApplied(lines: readonly CartLine[], normalPct: number, gstPct: number): boolean {
  return lines.every((l) => {
    const rate = isTaxedLine(l) ? gstPct : normalPct;
    return rate === 0 || (l.discount_pct ?? 0) === rate;
  });
}

/** An item whose free goods the cart refused, and the stock that could not hold them. */
export interface FreeOverStock {
  variant_id: string;
  /** Decimal base units on hand. */
  stock: number;
}

/**
 * The first stock-counted item whose sold and free quantities together (in
 * base units) need more than its stock, with that stock; null when every
 * one fits. `stockOf` answers undefined for an item whose stock is not counted.
 */
export function freeGoodsOverStock(
  lines: readonly CartLine[],
  freeLines: readonly { variant_id: string | null; qty: number }[],
  stockOf: (variantId: string) => number | undefined,
): FreeOverStock | null {
  const sold = new Map<string, number>();
  for (const l of lines) sold.set(l.variant_id, (sold.get(l.variant_id) ?? 0) + l.qty * (l.alt_factor ?? 1));
  const free = new Map<string, number>();
  for (const f of freeLines) if (f.variant_id && f.qty > 0) free.set(f.variant_id, (free.get(f.variant_id) ?? 0) + f.qty);
  for (const [variantId, qty] of free) {
    const stock = stockOf(variantId);
    if (stock === undefined) continue;
    if (roundQty3((sold.get(variantId) ?? 0) + qty) > roundQty3(stock)) return { variant_id: variantId, stock };
  }
  return null;
}
