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
}

/**
 * Hands the returned quantities out to the lines in order: each line of a
 * key takes what is left up to its own quantity, with the matching share of
 * the amount, so two lines of 2 and 3 with 4 returned show 2 and 2.
 */
export function distributeReturned<T extends KeyedLine>(lines: readonly T[], returned: ReadonlyMap<string, ReturnedPart>): (T & { returned_qty: number; returned_cents: number })[] {
  const left = new Map([...returned].map(([k, v]) => [k, { ...v }]));
  return lines.map((line) => {
    const part = left.get(cartLineKey(line.variant_id, line.batch_no, line.unit));
    if (!part || part.qty <= 0) return { ...line, returned_qty: 0, returned_cents: 0 };
    const taken = Math.min(part.qty, line.qty);
    const cents = Math.round((part.cents * taken) / part.qty);
    part.qty = roundQty(part.qty - taken);
    part.cents -= cents;
    return { ...line, returned_qty: taken, returned_cents: cents };
  });
}
