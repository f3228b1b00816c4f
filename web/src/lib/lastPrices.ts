/**
 * What an item last went for with one party: a customer's last prices on
 * sales invoices and a supplier's last costs on purchases are picked by the
 * same rule. The newest document that holds an item settles it; inside that
 * document its lines are grouped by price, and the group with the largest
 * quantity wins, a tie going to the higher price. A line counts only with a
 * price and a quantity above 0, and a group only with a base above 0 (what
 * the party paid before promotions, or simply the line total).
 */
import { addDaysToYmd, localDayStartUtc } from './dates';
import { roundHalfUp } from './rounding';

export interface PriceDocument {
  id: string;
  no: string | null;
  at: string | null;
}

/** One line of a candidate document, quantities as decimals in the line's unit. */
export interface PriceCandidate {
  doc_id: string;
  variant_id: string;
  unit: string | null;
  /** The unit's factor as a decimal, 1 for the base unit. */
  unit_factor: number;
  qty: number;
  /** The price the line's group is formed by. */
  price_cents: number;
  total_cents: number;
  base_cents: number;
}

export interface LastPriceLine {
  variant_id: string;
  unit: string | null;
  unit_factor: number;
  price_cents: number;
  total_cents: number;
  /** Rounded to four decimals. */
  qty: number;
  doc_id: string;
  doc_no: string | null;
  doc_at: string | null;
}

const round4 = (n: number) => Math.round(n * 10_000) / 10_000;

/** The key one last price stands under: variant, unit ("" for none) and the decimal factor (1 for none). */
export function lastPriceKey(variantId: string, unit: string | null | undefined, unitFactor: number | null | undefined): string {
  return `${variantId}|${unit ?? ''}|${unit ? (unitFactor ?? 1) : 1}`;
}

/** Picks one line per key from documents given newest first (see the rule above). */
export function pickLastPrices(documentsNewestFirst: readonly PriceDocument[], lines: readonly PriceCandidate[]): LastPriceLine[] {
  const byDocument = new Map<string, PriceCandidate[]>();
  for (const line of lines) {
    const list = byDocument.get(line.doc_id) ?? [];
    list.push(line);
    byDocument.set(line.doc_id, list);
  }
  const settled = new Set<string>();
  const out: LastPriceLine[] = [];
  for (const doc of documentsNewestFirst) {
    const groups = new Map<string, Map<number, LastPriceLine & { base_cents: number }>>();
    for (const line of byDocument.get(doc.id) ?? []) {
      if (!(line.unit_factor > 0) || !(line.qty > 0) || !(line.price_cents > 0)) continue;
      const key = lastPriceKey(line.variant_id, line.unit, line.unit_factor);
      if (settled.has(key)) continue;
      const prices = groups.get(key) ?? new Map<number, LastPriceLine & { base_cents: number }>();
      const group = prices.get(line.price_cents);
      if (group) {
        group.qty = round4(group.qty + line.qty);
        group.total_cents += line.total_cents;
        group.base_cents += line.base_cents;
      } else {
        prices.set(line.price_cents, {
          variant_id: line.variant_id,
          unit: line.unit,
          unit_factor: line.unit ? line.unit_factor : 1,
          price_cents: line.price_cents,
          total_cents: line.total_cents,
          qty: round4(line.qty),
          doc_id: doc.id,
          doc_no: doc.no,
          doc_at: doc.at,
          base_cents: line.base_cents,
        });
      }
      groups.set(key, prices);
    }
    for (const [key, prices] of groups) {
      let best: (LastPriceLine & { base_cents: number }) | undefined;
      for (const group of prices.values()) {
        if (!(group.base_cents > 0)) continue;
        if (!best || group.qty > best.qty || (group.qty === best.qty && group.price_cents > best.price_cents)) best = group;
      }
      if (!best) continue;
      settled.add(key);
      const { base_cents: _base, ...line } = best;
      out.push(line);
    }
  }
  return out;
}

/** The first moment of a window of `days` local days ending today: 1 (also for 0 or no number) is today only. */
export function lastPriceWindowStart(days: unknown, today: string): string {
  const whole = typeof days === 'number' && Number.isFinite(days) ? Math.floor(days) : 1;
  return localDayStartUtc(addDaysToYmd(today, -(Math.max(1, whole) - 1)));
}

/** The price of one unit of a last-price line: its total over its quantity. */
export function lastUnitPrice(line: Pick<LastPriceLine, 'total_cents' | 'qty'>): number {
  return line.qty > 0 ? roundHalfUp(line.total_cents / line.qty) : 0;
}

/** What `qty` would cost at a last-price line's rate; 0 unless both quantities are above 0. */
export function lastPriceFor(line: Pick<LastPriceLine, 'total_cents' | 'qty'>, qty: number): number {
  return line.qty > 0 && qty > 0 ? roundHalfUp((line.total_cents * qty) / line.qty) : 0;
}
