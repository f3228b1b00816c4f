/**
 * The exact arithmetic of the distributor exports: amounts are worked in
 * integer cents and quantities in integer ten-thousandths, and every
 * division rounds in integers (through BigInt, so no product loses digits),
 * never by a float that lands a hair off the half.
 */
import { roundHalfUp } from '../../lib/rounding';

function floorDiv(a: bigint, b: bigint): bigint {
  const q = a / b;
  return (a % b !== 0n) && ((a < 0n) !== (b < 0n)) ? q - 1n : q;
}

/** a ÷ b rounded to the nearest integer, halves up (toward +∞); 0 when b is 0. */
export function divRoundHalfUp(a: number, b: number): number {
  if (b === 0 || !Number.isFinite(a) || !Number.isFinite(b)) return 0;
  let [x, y] = [BigInt(Math.trunc(a)), BigInt(Math.trunc(b))];
  if (y < 0n) [x, y] = [-x, -y];
  return Number(floorDiv(2n * x + y, 2n * y)) || 0;
}

/** a ÷ b rounded down; 0 when b is 0. */
export function divFloor(a: number, b: number): number {
  if (b === 0 || !Number.isFinite(a) || !Number.isFinite(b)) return 0;
  return Number(floorDiv(BigInt(Math.trunc(a)), BigInt(Math.trunc(b)))) || 0;
}

/** Cents as currency units with exactly two decimals ("12.05", "-0.50"). */
export function centsText(cents: number): string {
  const c = Math.trunc(Number.isFinite(cents) ? cents : 0);
  const abs = Math.abs(c);
  return `${c < 0 ? '-' : ''}${Math.floor(abs / 100)}.${String(abs % 100).padStart(2, '0')}`;
}

/** The SSR discount as basis points: 18 when unset or not a number, kept to 0..100 %. */
export function discountBps(pct: unknown): number {
  const n = typeof pct === 'number' && Number.isFinite(pct) ? pct : typeof pct === 'string' && pct.trim() !== '' && Number.isFinite(Number(pct)) ? Number(pct) : 18;
  return roundHalfUp(Math.min(100, Math.max(0, n)) * 100);
}

/** The SSR rate: floor(price × (1 − discount)), whole currency units, exact (70.00 at 90 % is 7). */
export function ssrRate(priceCents: number, bps: number): number {
  return divFloor(priceCents * (10_000 - bps), 1_000_000);
}
