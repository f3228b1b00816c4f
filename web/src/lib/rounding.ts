/**
 * The one rounding rule of money and quantities: nearest integer, halves
 * toward positive infinity (−2.5 → −2, 2.5 → 3). Products such as
 * 1.005 × 100 or 1.00005 × 10,000 land a hair below the half in binary
 * floating point; 15 significant digits restore the decimal value first, so
 * float noise never decides a cent.
 */
export function roundHalfUp(value: number): number {
  if (!Number.isFinite(value)) return 0;
  const decimal = Math.abs(value) < 1e15 ? Number(value.toPrecision(15)) : value;
  const rounded = Math.round(decimal);
  return rounded === 0 ? 0 : rounded; // never −0
}
