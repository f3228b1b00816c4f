/**
 * What the order detail shows beside the receipt: what its active returns
 * took back, handed out over the receipt's lines.
 */
import { roundQty } from '../../catalogue/quantity';
import { cartLineKey } from '../sale/cart';
import type { ReturnSummary } from '../returns/returns';

export interface ReturnedPart {
  qty: number;
  cents: number;
}

/** Returned quantity and amount per line key (variant, batch, unit) over the returns not cancelled. */
export function returnedByKey(returns: readonly ReturnSummary[]): Map<string, ReturnedPart> {
  const out = new Map<string, ReturnedPart>();
  for (const r of returns) {
    if (r.cancelled) continue;
    for (const l of r.lines) {
      const key = cartLineKey(l.variant_id, l.batch_no, l.unit);
      const part = out.get(key) ?? { qty: 0, cents: 0 };
      part.qty = roundQty(part.qty + l.qty);
      part.cents += l.total_cents;
      out.set(key, part);
    }
  }
  return out;
}

export interface KeyedLine {
  variant_id: string;
  batch_no?: string | null;
  unit?: string | null;
  qty: number;
  /** A free promotion line: it was given, not paid for. */
  free?: boolean;
}

const keyOf = (line: KeyedLine): string => cartLineKey(line.variant_id, line.batch_no, line.unit);

/**
 * Hands the returned quantities out to the lines: each line of a key takes
 * what is left up to its own quantity, the paid lines first and in order, so
 * two lines of 2 and 3 with 4 returned show 2 and 2. The amount goes to the
 * paid lines, each its share of what they take; a free line takes money only
 * when no paid line of its key is left to take it.
 */
export function distributeReturned<T extends KeyedLine>(lines: readonly T[], returned: ReadonlyMap<string, ReturnedPart>): (T & { returned_qty: number; returned_cents: number })[] {
  const left = new Map([...returned].map(([k, v]) => [k, { ...v }]));
  const paidLeft = new Map<string, number>();
  for (const line of lines) if (!line.free) paidLeft.set(keyOf(line), roundQty((paidLeft.get(keyOf(line)) ?? 0) + line.qty));
  const out = lines.map((line) => ({ ...line, returned_qty: 0, returned_cents: 0 }));
  const order = [...out.keys()].sort((a, b) => Number(Boolean(lines[a]?.free)) - Number(Boolean(lines[b]?.free)));
  for (const i of order) {
    const line = out[i];
    if (!line) continue;
    const key = keyOf(line);
    const part = left.get(key);
    if (!part || part.qty <= 0) continue;
    const taken = Math.min(part.qty, line.qty);
    const paid = paidLeft.get(key) ?? 0;
    // What the paid lines still to come can take of the quantity shares the amount among them.
    const over = line.free ? (paid > 0 ? 0 : part.qty) : Math.min(part.qty, paid);
    const cents = over > 0 ? Math.round((part.cents * taken) / over) : 0;
    if (!line.free) paidLeft.set(key, roundQty(paid - line.qty));
    part.qty = roundQty(part.qty - taken);
    part.cents -= cents;
    line.returned_qty = taken;
    line.returned_cents = cents;
  }
  return out;
}
