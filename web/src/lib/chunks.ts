/** Splits a list for statements with many parameters (SQLite allows a limited number per statement). */
export function chunks<T>(list: readonly T[], size = 400): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size));
  return out;
}
