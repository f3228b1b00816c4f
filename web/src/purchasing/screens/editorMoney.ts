/**
 * The purchase editor's money and quantity rules: what a typed line sends
 * (base units, cost of one base unit in cents), and how much may still be
 * paid now once an advance is used. Typed text is read through lib/digits,
 * so Urdu and Arabic figures count the same as ASCII ones.
 */
import { parseDecimal } from '../../lib/digits';
import { formatDisplayDate } from '../../lib/dates';
import { roundHalfUp } from '../../lib/rounding';
import { readTypedExpiry } from '../../catalogue/screens/expiryText';
import { unitPriceCents } from '../rules';

/** A typed amount in cents; NaN when it is not a plain number. */
export function typedCents(text: string): number {
  const n = parseDecimal(text);
  return Number.isFinite(n) ? roundHalfUp(n * 100) : NaN;
}

export interface TypedLine {
  /** Quantity in the entered unit. */
  qty: string;
  /** Cost of one entered unit. */
  cost: string;
  /** The line total when typed; wins over the cost. */
  total?: string;
  /** Base units in one entered unit (1 for the base unit). */
  factor?: number;
}

export interface LineMoney {
  /** Base units. */
  qty: number;
  /** Cost of one base unit. */
  cost_cents: number;
  /** Set only when the user typed the total. */
  total_cents: number | null;
  /** The typed price of one entered unit (a box's price), when the total was not typed. */
  unit_cost_cents?: number | null;
  /** Base units in one entered unit. */
  factor?: number;
}

/**
 * What one typed line sends, or null when its quantity or money cannot be
 * read: a typed total is kept as it is and the unit cost worked out from it.
 */
export function lineMoney(line: TypedLine): LineMoney | null {
  const factor = line.factor && line.factor > 0 ? line.factor : 1;
  const entered = parseDecimal(line.qty);
  if (!Number.isFinite(entered) || entered <= 0) return null;
  const qty = entered * factor;
  const totalText = (line.total ?? '').trim();
  if (totalText) {
    const total = typedCents(totalText);
    if (!Number.isFinite(total) || total < 0) return null;
    return { qty, cost_cents: roundHalfUp(total / qty), total_cents: total };
  }
  const cost = typedCents(line.cost);
  if (!Number.isFinite(cost) || cost < 0) return null;
  return { qty, cost_cents: roundHalfUp(cost / factor), total_cents: null, unit_cost_cents: cost, factor };
}

/** The line's total as the bill will count it: the typed total, else the quantity in its unit times the typed price. */
export function lineTotal(m: LineMoney): number {
  if (m.total_cents !== null) return m.total_cents;
  if (typeof m.unit_cost_cents === 'number') return unitPriceCents(m.qty, m.factor ?? 1, m.unit_cost_cents);
  return roundHalfUp(m.cost_cents * m.qty);
}

/** What may still be paid now on a bill once `advance` of it is covered. */
export function maxPaidNow(total: number, advance: number): number {
  return Math.max(0, total - Math.max(0, advance));
}


/**
 * What a serialized line sends: one unit per serial, each at its own cost
 * or, without one, the line's cost of one base unit. The line cost may be
 * blank only when every unit carries its own. Null when nothing is entered
 * or a cost cannot be read.
 */
export function serialLineMoney(line: { cost: string; factor?: number; costs: readonly (number | null | undefined)[] }): LineMoney | null {
  const factor = line.factor && line.factor > 0 ? line.factor : 1;
  if (!line.costs.length) return null;
  const allOwn = line.costs.every((c) => c !== null && c !== undefined);
  const cost = line.cost.trim() ? typedCents(line.cost) : allOwn ? 0 : NaN;
  if (!Number.isFinite(cost) || cost < 0) return null;
  const each = roundHalfUp(cost / factor);
  const total = line.costs.reduce<number>((sum, c) => sum + (c === null || c === undefined ? each : roundHalfUp(c * 100)), 0);
  return { qty: line.costs.length, cost_cents: each, total_cents: total };
}

/** A stored expiry ("YYYY-MM-DD") as the expiry box shows it, "DD/MM/YYYY"; any other text as it is. */
export function expiryForBox(stored: string | null | undefined): string {
  const text = (stored ?? '').trim();
  return /^\d{4}-\d{2}-\d{2}$/.test(text) && readTypedExpiry(text) ? formatDisplayDate(text) : text;
}
