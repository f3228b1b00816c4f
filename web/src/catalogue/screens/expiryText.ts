/** Typed expiry dates: "2026-06-05", "5.6.2026", "31/12/26", or month and year ("03/27" is the last day of March 2027). */

function realDate(year: number, month: number, day: number): string | null {
  if (!Number.isInteger(year) || !Number.isInteger(month) || !Number.isInteger(day)) return null;
  if (month < 1 || month > 12 || day < 1) return null;
  const last = new Date(Date.UTC(year, month, 0)).getUTCDate();
  if (day > last) return null;
  return `${String(year).padStart(4, '0')}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
}

const fullYear = (y: number) => (y < 100 ? 2000 + y : y);

/** The date a typed text names ("YYYY-MM-DD"), or null when it names none. */
export function parseExpiryText(text: string): string | null {
  const s = text.trim();
  if (!s) return null;
  const iso = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(s);
  if (iso) return realDate(Number(iso[1]), Number(iso[2]), Number(iso[3]));
  const parts = s.split(/[/.-]/);
  if (parts.some((p) => !/^\d+$/.test(p))) return null;
  const n = parts.map(Number);
  if (n.length === 2) {
    const [month, year] = n as [number, number];
    const y = fullYear(year);
    if (month < 1 || month > 12) return null;
    return realDate(y, month, new Date(Date.UTC(y, month, 0)).getUTCDate());
  }
  if (n.length === 3) {
    const [day, month, year] = n as [number, number, number];
    return realDate(fullYear(year), month, day);
  }
  return null;
}

/** "dd/MM/yyyy" of a stored date, as the field shows it once left. */
export function expiryDisplay(iso: string | null): string {
  if (!iso) return '';
  const [y, m, d] = iso.slice(0, 10).split('-');
  return `${d}/${m}/${y}`;
}
