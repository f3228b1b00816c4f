/**
 * The lines of the return dialog and their amounts, as shown and as sent.
 * A line keeps the discount and tax of what it gives back in proportion to
 * the quantity sold, unless its price was edited: then it gives back the
 * edited price alone.
 */
import type { CatalogVariant } from '../../catalogue/products';
import { roundQty } from '../../catalogue/quantity';
import { parseDecimal } from '../../lib/digits';
import { moneyAmountProblem, toCents, type MoneyAmountProblem } from '../../lib/money';
import { roundHalfUp } from '../../lib/rounding';
import type { ReturnableLine, ReturnItem } from './returns';

export interface DialogLine {
  key: string;
  variant_id: string;
  batch_no: string;
  unit: string | null;
  unit_factor: number;
  name: string;
  sku: string;
  soldQty: number;
  returnedQty: number;
  /** What may still come back; none without a receipt. */
  max: number | null;
  price_cents: number;
  /** The price box as typed. */
  priceText: string;
  /** Why the typed price is not the line's price: refused by the money rule, or above the price sold. */
  priceNote?: 'invalid' | 'capped';
  /** What the money rule found in a refused price. */
  priceProblem?: MoneyAmountProblem;
  originalPrice_cents: number;
  discount_cents: number;
  tax_cents: number;
  cost_cents: number;
  qty: number;
}

export const returnLineKey = (variantId: string, batchNo: string, unit: string | null): string => `${variantId}|${batchNo}|${unit ?? ''}`;

const priceBox = (cents: number) => (cents / 100).toFixed(2);

/**
 * The lines of a bill's return. Each price box starts at what one unit brings back (the price sold less its share
 * of the line's discount), the figure the refund uses, so the box and the line's amount agree from the start.
 */
export function linesFromReturnable(list: readonly ReturnableLine[]): DialogLine[] {
  return list.map((l) => ({
    key: returnLineKey(l.variant_id, l.batch_no, l.unit),
    variant_id: l.variant_id,
    batch_no: l.batch_no,
    unit: l.unit,
    unit_factor: l.unit_factor,
    name: l.product_name,
    sku: l.sku,
    soldQty: l.original_qty,
    returnedQty: l.returned_qty,
    max: l.returnable_qty,
    price_cents: l.price_cents,
    priceText: priceBox(cappedUnitCents({ originalPrice_cents: l.price_cents, discount_cents: l.discount_cents, soldQty: l.original_qty })),
    originalPrice_cents: l.price_cents,
    discount_cents: l.discount_cents,
    tax_cents: l.tax_cents,
    cost_cents: l.cost_cents,
    qty: 0,
  }));
}

/** A line for goods brought back without a bill: one unit at today's price. */
export function lineFromVariant(v: Pick<CatalogVariant, 'variant_id' | 'product_name' | 'name' | 'sku' | 'price_cents' | 'stock_cost_cents' | 'cost_price_cents'>): DialogLine {
  const cost = v.stock_cost_cents > 0 ? v.stock_cost_cents : (v.cost_price_cents ?? 0);
  const name = v.name && v.name !== v.product_name ? `${v.product_name} ${v.name}` : v.product_name;
  return {
    key: returnLineKey(v.variant_id, 'MAIN', null),
    variant_id: v.variant_id,
    batch_no: 'MAIN',
    unit: null,
    unit_factor: 10_000,
    name,
    sku: v.sku ?? '',
    soldQty: 0,
    returnedQty: 0,
    max: null,
    price_cents: v.price_cents,
    priceText: priceBox(v.price_cents),
    originalPrice_cents: v.price_cents,
    discount_cents: 0,
    tax_cents: 0,
    cost_cents: cost,
    qty: 1,
  };
}

/** Adds a variant without a bill, or one more of it when it is listed. */
export function addVariantLine(lines: readonly DialogLine[], line: DialogLine): DialogLine[] {
  const found = lines.find((l) => l.key === line.key);
  if (!found) return [...lines, line];
  return lines.map((l) => (l.key === line.key ? { ...l, qty: roundQty(l.qty + 1) } : l));
}

/** A typed quantity within the line's limits; text that is no number counts as 0. */
export function clampQty(line: Pick<DialogLine, 'max'>, value: number | string): number {
  const n = typeof value === 'number' ? value : parseDecimal(value, { decimalComma: true });
  let q = Number.isFinite(n) ? roundQty(n) : 0;
  if (line.max !== null) q = Math.min(q, Math.max(0, line.max));
  return Math.max(0, q);
}

/**
 * The price box typed, read as what one unit brings back. What one unit
 * brought in (`cappedUnitCents`) keeps the line as sold, its discount and
 * tax shares included; less becomes the line's price alone. Against a bill
 * more is held to what one unit brought in, as the return service stores
 * it, so the amount shown is the amount recorded (and the line says so).
 * Text the money rule refuses (no number, a negative, less than one paisa,
 * too large) keeps the price it had and marks the line, which blocks
 * confirming.
 */
export function withPriceText(line: DialogLine, text: string): DialogLine {
  const n = parseDecimal(text, { decimalComma: true });
  const why = moneyAmountProblem(n);
  if (why) return { ...line, priceText: text, priceNote: 'invalid', priceProblem: why };
  let cents = toCents(n);
  let priceNote: DialogLine['priceNote'];
  const asSold = cappedUnitCents(line);
  if (cents === asSold) cents = line.originalPrice_cents;
  else if (line.max !== null && cents > asSold) {
    cents = line.originalPrice_cents;
    priceNote = 'capped';
  }
  const next: DialogLine = { ...line, priceText: text, price_cents: cents };
  delete next.priceProblem;
  if (priceNote) next.priceNote = priceNote;
  else delete next.priceNote;
  return next;
}

/**
 * What one unit brings back when a typed price is held to the price sold:
 * the price sold less the unit's share of the line's discount (a bill
 * discount spread over the lines included), as the line's total reckons it.
 */
export function cappedUnitCents(line: Pick<DialogLine, 'originalPrice_cents' | 'discount_cents' | 'soldQty'>): number {
  if (line.soldQty <= 0) return line.originalPrice_cents;
  return roundHalfUp((line.originalPrice_cents * line.soldQty - line.discount_cents) / line.soldQty);
}

/** A line whose price box holds no amount cannot be sent. */
export const hasBadPrice = (lines: readonly DialogLine[]): boolean => lines.some((l) => l.qty > 0 && l.priceNote === 'invalid');

export const isPriceEdited = (line: Pick<DialogLine, 'price_cents' | 'originalPrice_cents'>): boolean => line.price_cents !== line.originalPrice_cents;

export interface LineAmounts {
  gross: number;
  discount: number;
  tax: number;
  total: number;
}

export function lineAmounts(line: DialogLine): LineAmounts {
  const gross = roundHalfUp(line.price_cents * line.qty);
  if (isPriceEdited(line)) return { gross, discount: 0, tax: 0, total: gross };
  const share = line.soldQty > 0 ? line.qty / line.soldQty : 1;
  const discount = roundHalfUp(line.discount_cents * share);
  const tax = roundHalfUp(line.tax_cents * share);
  return { gross, discount, tax, total: gross - discount + tax };
}

export function returnItems(lines: readonly DialogLine[]): ReturnItem[] {
  return lines
    .filter((l) => l.qty > 0)
    .map((l) => {
      const a = lineAmounts(l);
      return {
        variant_id: l.variant_id,
        batch_no: l.batch_no,
        unit: l.unit,
        qty: l.qty,
        price_cents: l.price_cents,
        discount_cents: a.discount,
        tax_cents: a.tax,
        unit_factor: l.unit_factor,
        cost_cents: l.cost_cents,
      };
    });
}

export const RETURN_ERROR_KEYS: Readonly<Record<string, string>> = {
  ORDER_HAS_RETURNS: 'returns.errors.hasReturns',
  NO_ITEMS_TO_RETURN: 'returns.pickSomething',
  ORDER_NOT_FOUND: 'returns.errors.failed',
  CANNOT_RETURN_A_RETURN: 'returns.errors.failed',
  ORDER_CANCELLED: 'returns.errors.orderCancelled',
  EXCEEDS_RETURNABLE_QTY: 'returns.errors.exceeds',
  CUSTOMER_REQUIRED_FOR_CREDIT: 'returns.errors.needsCustomer',
};

/** The message key a failed return shows; a database failure is "could not be saved". */
export function returnErrorKey(err: unknown): string {
  const message = err instanceof Error ? err.message : String(err);
  return RETURN_ERROR_KEYS[message] ?? 'returns.errors.failed';
}
