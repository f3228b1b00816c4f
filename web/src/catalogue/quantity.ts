/**
 * Stored quantities are integers scaled by 10,000 (four decimal places).
 * Every conversion between a typed decimal and a stored integer rounds
 * through `roundHalfUp`, and SQL that computes the same figure uses
 * `sqlBaseQty`, so a total summed in a query equals the one summed here.
 */
import { sql, type SQL } from 'drizzle-orm';
import { asciiDigits } from '../lib/digits';
import { roundHalfUp } from '../lib/rounding';

export const QTY_SCALE = 10_000;
export const QTY_DECIMALS = 4;

export { roundHalfUp };

/** A decimal quantity to its stored integer; 0 for anything that is not a finite number. */
export function toFixedQty(q: unknown): number {
  return typeof q === 'number' ? roundHalfUp(q * QTY_SCALE) : 0;
}

/** A stored integer to its decimal quantity. */
export function fromFixedQty(n: unknown): number {
  const value = typeof n === 'number' ? n : typeof n === 'bigint' ? Number(n) : Number(n ?? 0);
  return Number.isFinite(value) ? value / QTY_SCALE : 0;
}

/** A line quantity in base units, still scaled: round(qty × unitFactor ÷ 10,000). */
export function fixedQtyInBaseUnits(qty: number | null | undefined, unitFactor?: number | null): number {
  const q = typeof qty === 'number' && Number.isFinite(qty) ? qty : 0;
  const f = typeof unitFactor === 'number' && Number.isFinite(unitFactor) ? unitFactor : QTY_SCALE;
  if (Number.isInteger(q) && Number.isInteger(f) && Number.isSafeInteger(q * f)) {
    // Exact integer arithmetic, the same as the SQL form below.
    return floorDiv(q * f + QTY_SCALE / 2, QTY_SCALE);
  }
  return roundHalfUp((q * f) / QTY_SCALE);
}

function floorDiv(a: number, b: number): number {
  const r = Math.floor(a / b);
  return r === 0 ? 0 : r;
}

/**
 * The SQL twin of `fixedQtyInBaseUnits` for stored integers: integer
 * arithmetic with a floor, since SQLite's ROUND takes halves away from
 * zero and would disagree on negative halves. A NULL factor counts as
 * 10,000.
 */
export function sqlBaseQty(qty: unknown, unitFactor: unknown): SQL {
  // Literal constants and casts: a bound number may arrive as a REAL, and a
  // REAL division would not floor.
  const scale = sql.raw(String(QTY_SCALE));
  const half = sql.raw(String(QTY_SCALE / 2));
  const n = sql`(CAST(COALESCE(${qty}, 0) AS INTEGER) * CAST(COALESCE(${unitFactor}, ${scale}) AS INTEGER) + ${half})`;
  return sql`(${n} / ${scale} - (${n} % ${scale} < 0))`;
}

/** An integer from any stored or typed value: numbers rounded, text without grouping commas parsed. */
export function coerceFixedQty(v: unknown): number {
  if (typeof v === 'number') return roundHalfUp(v);
  if (typeof v === 'bigint') return Number(v);
  if (typeof v === 'string') {
    const text = asciiDigits(v).replace(/,/g, '').trim();
    if (!text) return 0;
    return roundHalfUp(Number(text));
  }
  return 0;
}

/** round(coerceFixedQty(v) × factor); 0 when the factor is not a finite number. */
export function scaleFixedQty(v: unknown, factor: unknown): number {
  if (typeof factor !== 'number' || !Number.isFinite(factor)) return 0;
  return roundHalfUp(coerceFixedQty(v) * factor);
}

/** A decimal rounded to four places. */
export function roundQty(q: unknown): number {
  if (typeof q !== 'number' || !Number.isFinite(q)) return 0;
  return roundHalfUp(q * QTY_SCALE) / QTY_SCALE;
}

/** A decimal rounded to three places, halves up (cart and alternate-unit quantities). */
export function roundQty3(q: unknown): number {
  if (typeof q !== 'number' || !Number.isFinite(q)) return 0;
  return roundHalfUp(q * 1000) / 1000;
}

function stripZeros(fixed: string): string {
  return fixed.includes('.') ? fixed.replace(/0+$/, '').replace(/\.$/, '') : fixed;
}

/** 2.5000 shows as 2.5, 10.0000 as 10; "0" for a value that is not finite. */
export function formatQty(q: unknown): string {
  if (typeof q !== 'number' || !Number.isFinite(q)) return '0';
  const text = stripZeros(roundQty(q).toFixed(QTY_DECIMALS));
  return text === '-0' ? '0' : text;
}

/** The number part of `formatQtyWithUnit`: grouped thousands, up to `maxDecimals` places. */
export function formatQtyNumber(q: unknown, maxDecimals = QTY_DECIMALS): string {
  if (typeof q !== 'number' || !Number.isFinite(q)) return '0';
  const places = Number.isFinite(maxDecimals) ? Math.min(QTY_DECIMALS, Math.max(0, Math.floor(maxDecimals))) : QTY_DECIMALS;
  const r = roundQty(q);
  const [whole = '0', fraction = ''] = Math.abs(r).toFixed(places).split('.');
  const grouped = whole.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  const cut = fraction.replace(/0+$/, '');
  const magnitude = cut ? `${grouped}.${cut}` : grouped;
  return r < 0 && /[1-9]/.test(magnitude) ? `-${magnitude}` : magnitude;
}
