/** Typed expiry dates: "2026-06-05", "5.6.2026", "31/12/26", or month and year ("03/27" is the last day of March 2027). */
import { asciiDigits } from '../../lib/digits';

function realDate(year: number, month: number, day: number): string | null {
  if (!Number.isInteger(year) || !Number.isInteger(month) || !Number.isInteger(day)) return null;
  if (month < 1 || month > 12 || day < 1) return null;
  const last = new Date(Date.UTC(year, month, 0)).getUTCDate();
  if (day > last) return null;
  return `${String(year).padStart(4, '0')}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
}

const fullYear = (y: number) => (y < 100 ? 2000 + y : y);

/**
 * The one rule for a typed expiry date, in every expiry box: the day it
 * names ("YYYY-MM-DD"), null for an empty box, undefined for a text that
 * names no day that exists ("31/02/2027", "13/27", "soon"). Any keyboard's
 * digits; spaces around the marks are allowed.
 */
export function readTypedExpiry(text: string): string | null | undefined {
  const s = asciiDigits(text).trim().replace(/\s*([/.-])\s*/g, '$1');
  if (!s) return null;
  const iso = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(s);
  if (iso) return realDate(Number(iso[1]), Number(iso[2]), Number(iso[3])) ?? undefined;
  const day = /^(\d{1,2})([/.-])(\d{1,2})\2(\d{4}|\d{2})$/.exec(s);
  if (day) return realDate(fullYear(Number(day[4])), Number(day[3]), Number(day[1])) ?? undefined;
  const month = /^(\d{1,2})[/.-](\d{4}|\d{2})$/.exec(s);
  if (month) {
    const [m, y] = [Number(month[1]), fullYear(Number(month[2]))];
    if (m < 1 || m > 12) return undefined;
    return realDate(y, m, new Date(Date.UTC(y, m, 0)).getUTCDate()) ?? undefined;
  }
  return undefined;
}

/** The date a typed text names ("YYYY-MM-DD"), or null when it names none. */
export function parseExpiryText(text: string): string | null {
  return readTypedExpiry(text) ?? null;
}

/** "dd/MM/yyyy" of a stored date, as the field shows it once left. */
export function expiryDisplay(iso: string | null): string {
  if (!iso) return '';
  const [y, m, d] = iso.slice(0, 10).split('-');
  return `${d}/${m}/${y}`;
}
