/**
 * What a counter receipt is printed from, and the arithmetic of its rows.
 * The caller builds the record from the stored sale; nothing here reads
 * the database except the business information at print time.
 */
import type { BuyerRecord } from '../../catalogue/buyer';
import { parseTags } from '../../catalogue/tags';

export interface ReceiptLine {
  name: string;
  variant_id?: string | null;
  serial_no?: string | null;
  unit?: string | null;
  unit_factor?: number | null;
  base_unit?: string | null;
  by_measure?: boolean;
  price_cents: number;
  qty: number;
  /** After the line discount, before tax. */
  total_cents: number;
  discount_pct?: number | null;
  discount_cents?: number | null;
  tax_pct?: number | null;
  tax_cents?: number | null;
  returned_qty?: number | null;
  returned_cents?: number | null;
  is_free?: boolean;
  free_scheme?: string | null;
  free_qty?: number | null;
  /** Of `free_qty`, what returns took back. */
  free_returned_qty?: number | null;
  /** The variant's item tags, as stored ("|narcotic|") or as keys. */
  tags?: string | readonly string[] | null;
}

export interface ReceiptTender {
  method: string;
  amount_cents: number;
}

export interface ReceiptScheme {
  name: string;
  free_qty?: number | null;
  discount_cents?: number | null;
}

export interface ReceiptData {
  order_no: string;
  /** The sale's time as database text. */
  timestamp: string;
  items: ReceiptLine[];
  /** The order's subtotal less the line discounts. */
  subtotal_cents: number;
  tax_cents: number;
  discount_cents: number;
  total_cents: number;
  paid_cents?: number | null;
  customer_name?: string | null;
  customer_region?: string | null;
  customer_address?: string | null;
  customer_balance_cents?: number | null;
  buyer?: BuyerRecord | null;
  buyer_region?: string | null;
  mask_buyer_id?: boolean;
  tenders?: ReceiptTender[];
  payment_type: string;
  returned_total_cents?: number | null;
  schemes?: ReceiptScheme[] | null;
}

function lineKey(line: ReceiptLine): string {
  const id = line.variant_id ?? '';
  return `${id !== '' ? id : line.name}|${line.unit ?? ''}`;
}

/** Folds each free promotion line into the paid line of the same item and unit; one with no paid line goes last. */
export function mergeFreeLines(lines: readonly ReceiptLine[]): ReceiptLine[] {
  if (!lines.some((l) => l.is_free)) return [...lines];
  const out: ReceiptLine[] = [];
  const firstByKey = new Map<string, ReceiptLine>();
  for (const line of lines) {
    if (line.is_free) continue;
    const copy = { ...line };
    out.push(copy);
    if (!firstByKey.has(lineKey(copy))) firstByKey.set(lineKey(copy), copy);
  }
  for (const free of lines) {
    if (!free.is_free) continue;
    const paid = firstByKey.get(lineKey(free));
    if (!paid) {
      out.push({ ...free });
      continue;
    }
    paid.free_qty = (paid.free_qty ?? 0) + free.qty;
    paid.free_scheme ??= free.free_scheme ?? null;
    // What a return took of the free goods stays on the line they are folded into.
    if ((free.returned_qty ?? 0) > 0) paid.free_returned_qty = (paid.free_returned_qty ?? 0) + (free.returned_qty ?? 0);
    if ((free.returned_cents ?? 0) > 0) paid.returned_cents = (paid.returned_cents ?? 0) + (free.returned_cents ?? 0);
  }
  return out;
}

export function tagKeysOf(tags: ReceiptLine['tags']): string[] {
  if (!tags) return [];
  return typeof tags === 'string' ? parseTags(tags) : parseTags(tags.join('|'));
}

/** The printed line discount percentage: the given one, else discount over gross to one decimal; none without a gross. */
export function lineDiscountPct(line: ReceiptLine): number | null {
  if (line.discount_pct !== null && line.discount_pct !== undefined) return line.discount_pct;
  const gross = line.price_cents * line.qty;
  if (!(gross > 0)) return null;
  return Math.round(((line.discount_cents ?? 0) / gross) * 1000) / 10;
}

/** What the customer owes after the sale: the balance when given, else what is left unpaid. */
export function amountOwed(data: ReceiptData): number {
  if (data.customer_balance_cents !== null && data.customer_balance_cents !== undefined) return data.customer_balance_cents;
  if (data.paid_cents !== null && data.paid_cents !== undefined) return Math.max(0, data.total_cents - data.paid_cents);
  return 0;
}

export function returnedTotal(data: ReceiptData, lines: readonly ReceiptLine[] = data.items): number {
  if (data.returned_total_cents !== null && data.returned_total_cents !== undefined) return data.returned_total_cents;
  return lines.reduce((sum, l) => sum + (l.returned_cents ?? 0), 0);
}

export interface ReceiptTotals {
  subtotal: number;
  itemDiscounts: number;
  tax: number;
  billDiscount: number;
  total: number;
  returned: number;
  net: number;
  /** Set when something is still owed on the bill itself. */
  balanceDue: number | null;
}

export function receiptTotals(data: ReceiptData, merged: readonly ReceiptLine[]): ReceiptTotals {
  const itemDiscounts = merged.reduce((sum, l) => sum + (l.discount_cents ?? 0), 0);
  const returned = returnedTotal(data, merged);
  const paid = data.paid_cents;
  return {
    subtotal: data.subtotal_cents + itemDiscounts,
    itemDiscounts,
    tax: data.tax_cents,
    billDiscount: data.discount_cents,
    total: data.total_cents,
    returned,
    net: data.total_cents - returned,
    balanceDue: paid !== null && paid !== undefined && paid < data.total_cents ? data.total_cents - paid : null,
  };
}

/** "A4" is page paper; the maximum width of the view for every paper, 80 mm for anything unknown. */
export function receiptPaperWidth(width: string | null | undefined): { page: boolean; mm: number } {
  switch (width) {
    case 'A4':
      return { page: true, mm: 210 };
    case '58mm':
      return { page: false, mm: 58 };
    case '76mm':
      return { page: false, mm: 76 };
    case '112mm':
      return { page: false, mm: 112 };
    default:
      return { page: false, mm: 80 };
  }
}
