/**
 * One stored receipt as the order detail shows and reprints it: the order,
 * its lines, payments and returns read together, and the receipt record
 * built from them with what the active returns took back.
 */
import type { CatalogVariant } from '../../catalogue/products';
import { getSerialNosByUnitIds } from '../../catalogue/serials';
import { isMeasurableUnit } from '../../catalogue/units';
import { roundHalfUp } from '../../lib/rounding';
import { getCustomerById, type Customer } from '../../parties/customers';
import { buyerFromOrder } from '../../catalogue/buyer';
import { variantDisplayName } from '../../catalogue/itemNames';
import { cartLinesFromOrderItems, type CartLine, type RefillVariant } from '../sale/cart';
import { toFixedQty } from '../../catalogue/quantity';
import { distributeReturned, returnedByKey } from './orderDetailModel';
import { getOrder, getOrderItems, getPaymentsByOrder, saleReturnState, type OrderItemRow, type OrderRow, type PaymentRow } from './orderQueries';
import type { ReceiptData, ReceiptLine, ReceiptScheme, ReceiptTender } from '../sale/receipt';
import { getOrderReturnDetail, type ReturnSummary } from '../returns/returns';
import { isCancelledStatus } from '../returns/returnLines';

export interface OrderDetail {
  order: OrderRow;
  items: OrderItemRow[];
  payments: PaymentRow[];
  /** Every return against the sale, cancelled ones too, newest first. */
  returns: ReturnSummary[];
  /** Batch number → serial number, for the lines sold by serial unit. */
  serials: Map<string, string>;
  tenders: ReceiptTender[];
  customer: Customer | null;
}

const TENDER_ORDER = ['cash', 'card', 'e-wallet'] as const;

/**
 * The payments summed per method. A voided bill's payments are withdrawn
 * with it; its receipt still shows what was paid at the time.
 */
export function tenderTotals(payments: readonly PaymentRow[], includeWithdrawn = false): ReceiptTender[] {
  const sums = new Map<string, number>();
  for (const p of payments) {
    if (p.deleted_at && !includeWithdrawn) continue;
    sums.set(p.method, (sums.get(p.method) ?? 0) + p.amount_cents);
  }
  return TENDER_ORDER.filter((m) => sums.has(m)).map((m) => ({ method: m, amount_cents: sums.get(m) ?? 0 }));
}

/** The order with everything its detail shows; none when it is not found. Returns, serials and the customer are left out when they cannot be read. */
export async function loadOrderDetail(id: string): Promise<OrderDetail | null> {
  const [order, items, payments, returns] = await Promise.all([
    getOrder(id),
    getOrderItems(id),
    getPaymentsByOrder(id),
    getOrderReturnDetail(id).catch((err: unknown) => {
      console.warn('[orders] return detail failed:', err);
      return [] as ReturnSummary[];
    }),
  ]);
  if (!order) return null;
  const batchNos = items.map((i) => i.batch_no).filter(Boolean);
  const [serials, customer] = await Promise.all([
    batchNos.length ? getSerialNosByUnitIds(batchNos).catch(() => new Map<string, string>()) : Promise.resolve(new Map<string, string>()),
    order.customer_id ? getCustomerById(order.customer_id).catch(() => null) : Promise.resolve(null),
  ]);
  return { order, items, payments, returns, serials, tenders: tenderTotals(payments, order.status !== 'paid'), customer };
}

export const activeReturns = (returns: readonly ReturnSummary[]): ReturnSummary[] => returns.filter((r) => !r.cancelled);

export const returnedTotalOf = (returns: readonly ReturnSummary[]): number => activeReturns(returns).reduce((s, r) => s + r.total_cents, 0);

const isFreeItem = (item: Pick<OrderItemRow, 'promotion_id' | 'price_cents'>): boolean => Boolean(item.promotion_id) && item.price_cents === 0;

/**
 * One summary per promotion, in order of first appearance: free quantities
 * and scheme discounts of the lines, then the bill's own promotion with the
 * bill discount it gave. Zero amounts are left out.
 */
export function orderSchemes(
  order: Pick<OrderRow, 'promotion_id' | 'promo_discount_cents'>,
  items: readonly OrderItemRow[],
  nameOf: (promotionId: string) => string,
): ReceiptScheme[] | null {
  const byId = new Map<string, { free: number; discount: number }>();
  const entry = (id: string) => {
    let e = byId.get(id);
    if (!e) {
      e = { free: 0, discount: 0 };
      byId.set(id, e);
    }
    return e;
  };
  for (const item of items) {
    if (!item.promotion_id) continue;
    const e = entry(item.promotion_id);
    if (isFreeItem(item)) e.free += item.qty;
    // The line's scheme part, not a percentage the cashier added on top.
    else e.discount += item.promo_discount_cents > 0 ? item.promo_discount_cents : item.discount_cents;
  }
  if (order.promotion_id) {
    const isNew = !byId.has(order.promotion_id);
    const e = entry(order.promotion_id);
    if (isNew) e.discount += order.promo_discount_cents;
  }
  const list = [...byId].map(([id, e]): ReceiptScheme => ({ name: nameOf(id), ...(e.free ? { free_qty: e.free } : {}), ...(e.discount ? { discount_cents: e.discount } : {}) }));
  return list.length ? list : null;
}

export interface ReceiptContext {
  variantOf: (id: string) => CatalogVariant | null;
  promotionName: (id: string) => string;
  regionName: (id: string | null | undefined) => string | null;
  maskBuyerId: boolean;
}

const pctOf = (part: number, gross: number): number | null => (part > 0 && gross > 0 ? roundHalfUp((part / gross) * 100) : null);

/** The receipt of a stored order, its lines marked with what its active returns took back. */
export function buildOrderReceipt(detail: Pick<OrderDetail, 'order' | 'items' | 'returns' | 'serials' | 'tenders' | 'customer'>, ctx: ReceiptContext): ReceiptData {
  const { order, customer } = detail;
  const returned = distributeReturned(
    detail.items.map((i) => ({ ...i, unit: i.unit ?? null, free: isFreeItem(i) })),
    returnedByKey(detail.returns),
  );
  const items = returned.map((item): ReceiptLine => {
    const variant = ctx.variantOf(item.variant_id);
    const gross = roundHalfUp(item.price_cents * item.qty);
    const free = isFreeItem(item);
    const line: ReceiptLine = {
      // As the sale's own receipt names it: the alternate unit has its detail row, so the name leaves it out.
      name: variant ? variantDisplayName(variant) : `#${item.variant_id}`,
      variant_id: item.variant_id,
      serial_no: item.batch_no ? (detail.serials.get(item.batch_no) ?? null) : null,
      unit: item.unit,
      unit_factor: item.unit ? item.unit_factor : null,
      base_unit: variant?.base_unit ?? null,
      by_measure: !item.unit && Boolean(variant?.is_fractional) && isMeasurableUnit(variant?.base_unit),
      price_cents: item.price_cents,
      qty: item.qty,
      total_cents: gross - item.discount_cents,
      discount_pct: pctOf(item.discount_cents, gross),
      discount_cents: item.discount_cents > 0 ? item.discount_cents : null,
      tax_pct: pctOf(item.tax_cents, gross),
      tax_cents: item.tax_cents > 0 ? item.tax_cents : null,
      tags: variant?.tags ?? null,
    };
    if (free) {
      line.is_free = true;
      line.free_scheme = item.promotion_id ? ctx.promotionName(item.promotion_id) : null;
    }
    if (item.returned_qty > 0) {
      line.returned_qty = item.returned_qty;
      line.returned_cents = item.returned_cents;
    }
    return line;
  });
  const buyer = buyerFromOrder(order);
  const returnedTotal = returnedTotalOf(detail.returns);
  const data: ReceiptData = {
    order_no: order.order_no,
    timestamp: order.created_at,
    items,
    subtotal_cents: order.subtotal_cents - detail.items.reduce((s, i) => s + i.discount_cents, 0),
    tax_cents: order.tax_cents,
    discount_cents: order.discount_cents,
    total_cents: order.total_cents,
    paid_cents: order.paid_cents,
    customer_name: customer?.name ?? null,
    customer_region: ctx.regionName(customer?.region_id),
    customer_address: customer?.address ?? null,
    customer_balance_cents: customer ? customer.balance_cents : null,
    buyer,
    buyer_region: buyer ? ctx.regionName(buyer.region_id) : null,
    mask_buyer_id: ctx.maskBuyerId,
    tenders: detail.tenders,
    payment_type: order.payment_type,
  };
  if (returnedTotal > 0) data.returned_total_cents = returnedTotal;
  const schemes = orderSchemes(order, detail.items, ctx.promotionName);
  if (schemes) data.schemes = schemes;
  return data;
}

/** The receipt of the stored order with this id, as its reprint shows it; none when it is not found. */
export async function storedOrderReceipt(id: string, ctx: ReceiptContext): Promise<ReceiptData | null> {
  const detail = await loadOrderDetail(id);
  return detail ? buildOrderReceipt(detail, ctx) : null;
}

export type OrderBadge = 'returnDoc' | 'returned' | 'partlyReturned' | 'voided' | 'refunded';

/** The badges of the detail's header. */
export function orderBadges(order: Pick<OrderRow, 'type' | 'status' | 'total_cents'>, returns: readonly ReturnSummary[]): OrderBadge[] {
  const out: OrderBadge[] = [];
  if (order.type === 'return') out.push('returnDoc');
  else {
    const state = saleReturnState(order.total_cents, returnedTotalOf(returns), activeReturns(returns).length);
    if (state) out.push(state);
  }
  if (order.status !== 'paid') out.push(order.status === 'voided' ? 'voided' : 'refunded');
  return out;
}

/** The sold lines back as cart lines for ringing up again; free scheme lines come back from the promotions by themselves. */
export function refillLines(items: readonly OrderItemRow[], variants: ReadonlyMap<string, RefillVariant>): CartLine[] {
  const sold = items.filter((i) => !isFreeItem(i));
  return cartLinesFromOrderItems(
    sold.map((i) => ({
      variant_id: i.variant_id,
      batch_no: i.batch_no,
      qty: toFixedQty(i.qty),
      unit: i.unit,
      unit_factor: toFixedQty(i.unit_factor),
      price_cents: i.price_cents,
      // The scheme's part is given again by the promotions; only the cashier's own discount is kept.
      discount_cents: Math.max(0, i.discount_cents - i.promo_discount_cents),
    })),
    variants,
  );
}

/** A sale whose refill goes back into a cart. */
export const isRefillable = (order: Pick<OrderRow, 'type' | 'status'>, itemCount: number): boolean =>
  order.type !== 'return' && !isCancelledStatus(order.status) && itemCount > 0;
