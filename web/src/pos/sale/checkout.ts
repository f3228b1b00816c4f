/**
 * What checkout hands to the order service and to the receipt: the sale
 * lines, the order's discount and promotion fields, and the receipt lines,
 * all from the cart lines and the cart's promotion result.
 */
import { variantDisplayName } from '../../catalogue/itemNames';
import type { CatalogVariant } from '../../catalogue/products';
import { isMeasurableUnit } from '../../catalogue/units';
import { roundHalfUp } from '../../lib/rounding';
import { keyOfLine, type CartLine, type CartPromotion } from './cart';
import type { SaleLine } from './orders';
import type { ReceiptLine, ReceiptScheme } from './receipt';

interface LineParts {
  gross: number;
  percentPart: number;
  promoPart: number;
  promotionId: string | null;
}

function lineParts(line: CartLine, promo: CartPromotion): LineParts {
  const key = keyOfLine(line);
  const gross = roundHalfUp(line.price_cents * line.qty);
  const percentPart = line.discount_pct ? roundHalfUp((gross * line.discount_pct) / 100) : 0;
  const mine = promo.lineDiscounts.filter((d) => d.key === key);
  const promoSum = mine.reduce((sum, d) => sum + d.discount_cents, 0);
  const promoPart = Math.min(promoSum, Math.max(0, gross - percentPart));
  return { gross, percentPart, promoPart, promotionId: promoPart > 0 ? (mine[0]?.promotion_id ?? null) : null };
}

export function saleLines(lines: readonly CartLine[], promo: CartPromotion): SaleLine[] {
  const out: SaleLine[] = lines.map((line) => {
    const { percentPart, promoPart, promotionId } = lineParts(line, promo);
    const discount = percentPart + promoPart;
    const sale: SaleLine = {
      variant_id: line.variant_id,
      batch_no: line.batch_no ?? null,
      price_cents: line.price_cents,
      qty: line.qty,
      alt_unit: line.alt_unit ?? null,
      alt_factor: line.alt_factor ?? null,
      tax_rate_bps: line.tax_rate_bps,
      tax_amount_cents: line.tax_amount_cents,
      promotion_id: promotionId,
      discount_type: promoPart > 0 ? 'promo' : null,
      promo_discount_cents: promoPart,
    };
    if (line.alt_unit) sale.qty_stock = line.qty * (line.alt_factor ?? 1);
    if (discount > 0) sale.discount_cents = discount;
    return sale;
  });
  for (const free of promo.freeLines) {
    if (!free.variant_id) continue;
    out.push({
      variant_id: free.variant_id,
      batch_no: null,
      price_cents: 0,
      qty: free.qty,
      tax_rate_bps: null,
      tax_amount_cents: null,
      promotion_id: free.promotion_id,
      discount_type: 'promo',
    });
  }
  return out;
}

/** The order's promotion: the bill promotion, else the first applied one. */
export function orderPromotionId(promo: CartPromotion): string | null {
  return promo.billPromotion?.id ?? promo.applied[0]?.id ?? null;
}

export function receiptLines(
  lines: readonly CartLine[],
  promo: CartPromotion,
  variantOf: (id: string) => CatalogVariant | null,
): ReceiptLine[] {
  // The cart keeps the newest line first; the receipt reads from the oldest.
  const items: ReceiptLine[] = [...lines].reverse().map((line) => {
    const variant = variantOf(line.variant_id);
    const { gross, percentPart, promoPart } = lineParts(line, promo);
    const discount = percentPart + promoPart;
    const tax = (line.tax_rate_bps ? roundHalfUp((gross * line.tax_rate_bps) / 10_000) : 0) + (line.tax_amount_cents ? roundHalfUp(line.tax_amount_cents * line.qty) : 0);
    return {
      name: variant ? variantDisplayName(variant) : line.name,
      serial_no: line.serial_no ?? null,
      variant_id: line.variant_id,
      unit: line.alt_unit ?? null,
      unit_factor: line.alt_factor ?? null,
      base_unit: variant?.base_unit ?? null,
      by_measure: Boolean(line.base_unit),
      price_cents: line.price_cents,
      qty: line.qty,
      total_cents: gross - percentPart - promoPart,
      discount_pct: discount > 0 && promoPart === 0 ? (line.discount_pct ?? null) : null,
      discount_cents: discount > 0 ? discount : null,
      tax_pct: line.tax_rate_bps && line.tax_rate_bps > 0 ? line.tax_rate_bps / 100 : null,
      tax_cents: tax > 0 ? tax : null,
      tags: variant?.tags ?? null,
    };
  });
  for (const free of promo.freeLines) {
    const variant = free.variant_id ? variantOf(free.variant_id) : null;
    const same = lines.find((l) => l.variant_id === free.variant_id);
    items.push({
      name: same?.name ?? variant?.product_name ?? '',
      variant_id: free.variant_id,
      price_cents: 0,
      qty: free.qty,
      total_cents: 0,
      is_free: true,
      free_scheme: free.promotion_name,
      unit: null,
      by_measure: Boolean(variant?.is_fractional && isMeasurableUnit(variant.base_unit)),
    });
  }
  return items;
}

/** One summary per promotion in order of first appearance: free lines, line discounts, then the bill promotion. */
export function schemeSummaries(promo: CartPromotion): ReceiptScheme[] | null {
  const byId = new Map<string, { name: string; free: number; discount: number }>();
  const entry = (id: string, name: string) => {
    let e = byId.get(id);
    if (!e) {
      e = { name, free: 0, discount: 0 };
      byId.set(id, e);
    }
    return e;
  };
  for (const f of promo.freeLines) entry(f.promotion_id, f.promotion_name).free += f.qty;
  for (const d of promo.lineDiscounts) entry(d.promotion_id, d.promotion_name).discount += d.discount_cents;
  if (promo.billPromotion && promo.billDiscountCents > 0) entry(promo.billPromotion.id, promo.billPromotion.name).discount += promo.billDiscountCents;
  const list = [...byId.values()].map((e) => ({ name: e.name, ...(e.free ? { free_qty: e.free } : {}), ...(e.discount ? { discount_cents: e.discount } : {}) }));
  return list.length ? list : null;
}
