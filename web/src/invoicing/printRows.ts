/**
 * The rows and figures of a printed invoice, pure: returned quantities
 * pooled per line key and handed out over the invoice's lines in order,
 * free promotion lines folded into their paid row as a bonus, serial units
 * merged into one row per variant, price and unit, and the cells that
 * divide (Disc%, Net, With GST) shown as "—" when there is nothing to
 * divide by. Quantities are decimals; money in cents.
 */
import { roundHalfUp } from '../lib/rounding';
import type { PrintItem } from './queries';

/** Quantities closer than this count as equal. */
export const QTY_TOLERANCE = 0.000001;
export const DASH = '—';

type Keyed = Pick<PrintItem, 'variant_id' | 'batch_no' | 'unit'>;
const keyOf = (l: Keyed) => `${l.variant_id}|${l.batch_no}|${l.unit ?? ''}`;
const round4 = (q: number) => Math.round(q * 10_000) / 10_000;

export interface CreditLine extends Keyed {
  qty: number;
  total_cents: number;
}

export interface LineReturn {
  qty: number;
  amount: number;
}

/**
 * What came back of each invoice line (by index). A credit line whose key
 * is not on the invoice joins the invoice's only key for that variant and
 * batch, when there is exactly one; each pool is then handed out over the
 * lines of its key in order, a line taking what it holds at most and the
 * proportional amount (the whole rest when it takes the rest of the pool).
 */
export function returnsPerLine(lines: readonly (Keyed & { qty: number })[], credits: readonly CreditLine[]): LineReturn[] {
  const keys = new Set(lines.map(keyOf));
  const pools = new Map<string, { qty: number; amount: number }>();
  for (const c of credits) {
    let key = keyOf(c);
    if (!keys.has(key)) {
      const same = [...new Set(lines.filter((l) => l.variant_id === c.variant_id && l.batch_no === c.batch_no).map(keyOf))];
      if (same.length === 1 && same[0]) key = same[0];
    }
    const pool = pools.get(key) ?? { qty: 0, amount: 0 };
    pool.qty += c.qty;
    pool.amount += c.total_cents;
    pools.set(key, pool);
  }
  return lines.map((l) => {
    const pool = pools.get(keyOf(l));
    if (!pool || pool.qty <= QTY_TOLERANCE) return { qty: 0, amount: 0 };
    const takes = Math.min(pool.qty, l.qty);
    const all = takes >= pool.qty - QTY_TOLERANCE;
    const amount = all ? pool.amount : roundHalfUp((pool.amount * takes) / pool.qty);
    pool.qty -= takes;
    pool.amount -= amount;
    return { qty: round4(takes), amount };
  });
}

export interface PrintRow {
  item: PrintItem;
  qty: number;
  price_cents: number;
  discount_cents: number;
  tax_cents: number;
  total_cents: number;
  returned_qty: number;
  returned_amount: number;
  bonus_qty: number;
  free: boolean;
  serial_labels: string[];
  /** The whole quantity came back. */
  struck: boolean;
}

const isFree = (l: PrintItem) => Boolean(l.promotion_id) && l.price_cents === 0;

/** The printed rows of an invoice's lines, given what came back of each line. */
export function printRows(items: readonly PrintItem[], returned: readonly LineReturn[]): PrintRow[] {
  const rows: PrintRow[] = [];
  const serialRows = new Map<string, PrintRow>();
  const paidKey = (l: PrintItem) => `${l.variant_id}|${l.unit ?? ''}|${l.batch_no}`;
  const paidRows = new Map<string, PrintRow>();
  const frees: { item: PrintItem; back: LineReturn }[] = [];
  items.forEach((item, i) => {
    const back = returned[i] ?? { qty: 0, amount: 0 };
    if (isFree(item)) {
      frees.push({ item, back });
      return;
    }
    const base: PrintRow = {
      item,
      qty: item.qty,
      price_cents: item.price_cents,
      discount_cents: item.discount_cents,
      tax_cents: item.tax_cents,
      total_cents: item.total_cents,
      returned_qty: back.qty,
      returned_amount: back.amount,
      bonus_qty: 0,
      free: false,
      serial_labels: item.serial_label ? [item.serial_label] : [],
      struck: false,
    };
    if (item.serial_label) {
      const k = `${item.variant_id}|${item.price_cents}|${item.unit ?? ''}`;
      const row = serialRows.get(k);
      if (row) {
        row.qty = round4(row.qty + item.qty);
        row.discount_cents += item.discount_cents;
        row.tax_cents += item.tax_cents;
        row.total_cents += item.total_cents;
        row.returned_qty = round4(row.returned_qty + back.qty);
        row.returned_amount += back.amount;
        row.serial_labels.push(item.serial_label);
        return;
      }
      serialRows.set(k, base);
    }
    if (!paidRows.has(paidKey(item))) paidRows.set(paidKey(item), base);
    rows.push(base);
  });
  for (const { item, back } of frees) {
    const host = paidRows.get(paidKey(item));
    if (host) {
      host.bonus_qty = round4(host.bonus_qty + Math.max(0, item.qty - back.qty));
      continue;
    }
    rows.push({
      item,
      qty: item.qty,
      price_cents: 0,
      discount_cents: 0,
      tax_cents: 0,
      total_cents: 0,
      returned_qty: back.qty,
      returned_amount: back.amount,
      bonus_qty: 0,
      free: true,
      serial_labels: [],
      struck: false,
    });
  }
  for (const r of rows) r.struck = r.qty > 0 && r.returned_qty >= r.qty - QTY_TOLERANCE;
  return rows;
}

/** Disc%: discount ÷ (price × quantity) with one decimal; "—" when that is 0 or there is no discount. */
export function discPctCell(r: Pick<PrintRow, 'discount_cents' | 'price_cents' | 'qty'>): string {
  const gross = r.price_cents * r.qty;
  if (r.discount_cents <= 0 || gross <= 0) return DASH;
  return `${((r.discount_cents / gross) * 100).toFixed(1)}%`;
}

/** Net per unit = (total − tax) ÷ quantity; null (shown "—") without a price or quantity. */
export function netUnitCents(r: Pick<PrintRow, 'total_cents' | 'tax_cents' | 'qty' | 'price_cents'>): number | null {
  if (r.qty <= 0 || r.price_cents <= 0) return null;
  return roundHalfUp((r.total_cents - r.tax_cents) / r.qty);
}

/** With GST per unit for taxed rows; null otherwise. */
export function withGstCents(r: Pick<PrintRow, 'total_cents' | 'tax_cents' | 'qty'>): number | null {
  if (r.qty <= 0 || r.tax_cents <= 0) return null;
  return roundHalfUp(r.total_cents / r.qty);
}

/** Total Qty: (quantity − returned) + bonus over the rows. */
export const totalQty = (rows: readonly PrintRow[]): number => round4(rows.reduce((s, r) => s + Math.max(0, r.qty - r.returned_qty) + r.bonus_qty, 0));

export interface DueFigures {
  previousBalance: number;
  invoiceDue: number;
  totalDue: number;
}

/** The dues block: the previous balance counts the advance this invoice used, so an advance spent here shows as 0 owed before. */
export function dueFigures(previousBalance: number, net: number, paid: number, advance: number): DueFigures {
  const prev = previousBalance + advance;
  const due = net - paid - advance;
  return { previousBalance: prev, invoiceDue: due, totalDue: prev + due };
}

/**
 * A credit-note line's net rate: its amount before tax over its quantity, to
 * the cent, so the printed row reads Qty × Net rate + Tax = Amount (the tax
 * is printed beside it, never folded into the rate).
 */
export const netRateCents = (l: { total_cents: number; tax_cents: number; qty: number }): number =>
  l.qty > 0 ? roundHalfUp((l.total_cents - l.tax_cents) / l.qty) : 0;
