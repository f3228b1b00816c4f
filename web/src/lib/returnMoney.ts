/**
 * The money of returns against a sale (a counter receipt or an invoice),
 * per key (variant, batch, unit). A key is owed its share of what the sale
 * took, the document total with its bill discount spread over the keys by
 * their line totals; a unit of it was sold at the key's own price, or at
 * the average where its lines sold at different prices (free goods at 0).
 * No return pays more on a key than the key still owes, nor more tax than
 * it still carries, and the return that brings back its last units at its
 * price pays exactly what is left, so the returns of a whole sale add up to
 * its total.
 *
 * Quantities here are decimals in the unit sold; amounts are whole cents.
 */
import { roundHalfUp } from './rounding';

/** Cents a share of discount and tax can drift per return by rounding. */
export const RETURN_ROUNDING_SLACK = 2;

/**
 * A total split over parts in proportion to their weights, the last part
 * taking what rounding left, so the parts always sum to the total.
 */
export function shareOut(total: number, weights: readonly number[]): number[] {
  const sum = weights.reduce((s, w) => s + w, 0);
  let left = total;
  return weights.map((w, i) => {
    if (i === weights.length - 1) return left;
    const part = sum !== 0 ? roundHalfUp((total * w) / sum) : 0;
    left -= part;
    return part;
  });
}

export interface SoldLineMoney {
  qty: number;
  price_cents: number;
  tax_cents: number;
  total_cents: number;
}

export interface KeyMoney {
  /** Decimal, in the unit sold. */
  qty: number;
  priceCents: number;
  taxCents: number;
  /** What the buyer paid for the key: its share of the document total. */
  paidCents: number;
}

/** Each key's money from its sold lines (one list per key, in the keys' order) and the total the sale took. */
export function keyMoney(keys: readonly (readonly SoldLineMoney[])[], documentTotal: number): KeyMoney[] {
  const shares = shareOut(
    documentTotal,
    keys.map((lines) => lines.reduce((s, l) => s + l.total_cents, 0)),
  );
  return keys.map((lines, i) => {
    const qty = lines.reduce((s, l) => s + l.qty, 0);
    const first = lines[0]?.price_cents ?? 0;
    const gross = lines.reduce((s, l) => s + roundHalfUp(l.price_cents * l.qty), 0);
    // One price on every line stays that price; only lines at different prices average.
    const priceCents = lines.every((l) => l.price_cents === first) || qty <= 0 ? first : roundHalfUp(gross / qty);
    return { qty, priceCents, taxCents: lines.reduce((s, l) => s + l.tax_cents, 0), paidCents: shares[i] ?? 0 };
  });
}

/**
 * The key's discount measured against its unit price: with it, a share of
 * the sold quantity at that price, less the same share of this discount,
 * plus the share of the tax, is the share of what was paid.
 */
export const keyDiscountCents = (k: KeyMoney): number => roundHalfUp(k.priceCents * k.qty) + k.taxCents - k.paidCents;

/** What a key still owes back before this return. */
export interface KeyOwed {
  priceCents: number;
  moneyCents: number;
  taxCents: number;
}

export interface AskedLine {
  /** The line's price and gross as they will be stored (the price already at most the key's). */
  priceCents: number;
  gross: number;
  discount: number;
  tax: number;
}

/**
 * Settles the lines of one return in their order; lines of one key share
 * what it owes. A line's tax is at most what the key still carries and its
 * total at most what it still owes; the line that brings back the key's
 * last units at its price gives back exactly the tax and the money left
 * when only rounding parts them (a lowered price stays the buyer's
 * choice). Its discount is what makes gross − discount + tax the total.
 * `earlierReturns` counts the document's earlier live returns, each of
 * which may have rounded.
 */
export function returnSettler(earlierReturns: number): (key: string, owed: KeyOwed, completes: boolean, asked: AskedLine) => { discount: number; tax: number; total: number } {
  const given = new Map<string, { money: number; tax: number }>();
  const slack = RETURN_ROUNDING_SLACK * (earlierReturns + 1);
  return (key, owed, completes, asked) => {
    const before = given.get(key) ?? { money: 0, tax: 0 };
    const moneyLeft = Math.max(0, owed.moneyCents - before.money);
    const taxLeft = Math.max(0, owed.taxCents - before.tax);
    const closes = completes && asked.priceCents >= owed.priceCents;
    let tax = Math.max(0, Math.min(asked.tax, taxLeft));
    if (closes && Math.abs(taxLeft - tax) <= slack) tax = taxLeft;
    let total = asked.gross - asked.discount + tax;
    if (closes && Math.abs(moneyLeft - total) <= slack) total = moneyLeft;
    total = Math.max(0, Math.min(total, moneyLeft));
    given.set(key, { money: before.money + total, tax: before.tax + tax });
    return { discount: asked.gross + tax - total, tax, total };
  };
}

/** A document's extra tax: charged once on the whole document, outside its lines. */
export interface ExtraTaxOwed {
  totalCents: number;
  /** What the document's earlier returns left of it. */
  leftCents: number;
  /** What the document's lines took: its total without the extra tax. */
  linesCents: number;
}

/**
 * A return's part of the document's extra tax: the share of it that the
 * return's lines give back of what the lines took, never more than is
 * left; the return that gives back all the lines still owe takes all that
 * is left, so the returns of a whole document add up to its total.
 */
export function extraTaxShare(extra: ExtraTaxOwed | null, linesLeftCents: number, givenCents: number): number {
  if (!extra || extra.leftCents <= 0 || givenCents <= 0) return 0;
  if (givenCents >= linesLeftCents) return extra.leftCents;
  const share = extra.linesCents > 0 ? roundHalfUp((extra.totalCents * givenCents) / extra.linesCents) : 0;
  return Math.max(0, Math.min(share, extra.leftCents));
}
