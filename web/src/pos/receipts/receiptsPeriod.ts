/**
 * What the receipts page derives from a loaded period: the date presets,
 * the kind of each listed order and the amount its row shows.
 */
import { addDaysToYmd } from '../../lib/dates';
import { effectivePaymentType } from '../../lib/money';
import type { MessageKey } from '../../messages';
import { hasBuyer } from '../../catalogue/buyer';
import { orderKind, type OrderKind, type OrderRow } from './orderQueries';

export type DatePreset = 'today' | 'yesterday' | 'last7' | 'month' | 'custom';

export interface Period {
  preset: DatePreset;
  from: string;
  to: string;
}

/** The period of a preset; "custom" is the chosen day, never later than today. */
export function presetPeriod(preset: DatePreset, today: string, chosen?: string): Period {
  switch (preset) {
    case 'yesterday': {
      const d = addDaysToYmd(today, -1);
      return { preset, from: d, to: d };
    }
    case 'last7':
      return { preset, from: addDaysToYmd(today, -6), to: today };
    case 'month':
      return { preset, from: `${today.slice(0, 8)}01`, to: today };
    case 'custom': {
      const d = chosen && /^\d{4}-\d{2}-\d{2}$/.test(chosen) && chosen <= today ? chosen : today;
      return { preset, from: d, to: d };
    }
    default:
      return { preset: 'today', from: today, to: today };
  }
}

export const KIND_LABELS: Readonly<Record<OrderKind, MessageKey>> = {
  sale: 'orders.kindSale',
  returned: 'returns.returnedBadge',
  returned_against: 'returns.partlyReturnedBadge',
  return: 'returns.returnDoc',
  voided: 'orders.voided',
};

export interface ReceiptRowView {
  id: string;
  order: OrderRow;
  kind: OrderKind;
  /** What the row's badge names: "credit" or "partial" when not all was paid, else the payment type. */
  payment: string;
  /** The amount shown: minus for a return, net of active returns for a sale. */
  amount_cents: number;
  /** The full total, struck through under a sale with active returns. */
  struck_cents: number | null;
  /** A sale its returns took all of: it reads as returned and offers no return. */
  fully_returned: boolean;
  items: number | null;
  has_buyer: boolean;
  // What the list's search reads.
  order_no: string;
  payment_type: string;
  buyer_name: string;
  buyer_phone: string;
  buyer_cnic: string;
}

export function receiptRows(
  orders: readonly OrderRow[],
  returnsByOrder: ReadonlyMap<string, { total_cents: number; count: number }>,
  itemCounts: ReadonlyMap<string, number> | null,
): ReceiptRowView[] {
  return orders.map((order) => {
    const kind = orderKind(order, returnsByOrder);
    const againstReturns = kind === 'returned' || kind === 'returned_against';
    const back = againstReturns ? (returnsByOrder.get(order.id)?.total_cents ?? 0) : 0;
    return {
      id: order.id,
      order,
      kind,
      payment: effectivePaymentType(order.payment_type, order.paid_cents, order.total_cents),
      amount_cents: kind === 'return' ? -order.total_cents : order.total_cents - back,
      struck_cents: againstReturns ? order.total_cents : null,
      fully_returned: kind === 'returned',
      items: itemCounts ? (itemCounts.get(order.id) ?? 0) : null,
      has_buyer: hasBuyer(order),
      order_no: order.order_no,
      payment_type: order.payment_type,
      buyer_name: order.buyer_name ?? '',
      buyer_phone: order.buyer_phone ?? '',
      buyer_cnic: order.buyer_cnic ?? '',
    };
  });
}

/** The kinds among the rows, in a fixed order. */
export function kindsPresent(rows: readonly Pick<ReceiptRowView, 'kind'>[]): OrderKind[] {
  const seen = new Set(rows.map((r) => r.kind));
  return (['sale', 'returned_against', 'returned', 'return', 'voided'] as const).filter((k) => seen.has(k));
}

/** The rows a bulk void may take: paid sales only, never returns. */
export const bulkVoidable = (rows: readonly Pick<ReceiptRowView, 'order'>[]): OrderRow[] =>
  rows.map((r) => r.order).filter((o) => o.type !== 'return' && o.status === 'paid');
