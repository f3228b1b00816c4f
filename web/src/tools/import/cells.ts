/**
 * The cell rules of the spreadsheet import: each turns one cell (its
 * formatted text, or a raw number or true/false) into a parsed value, and
 * never throws. A cell that cannot be read becomes null (numbers, money,
 * tax) or unset (yes/no); rows stay for the plan to judge.
 */
import { serializeAltUnits, type AltUnit } from '../../catalogue/units';
import { tidySku } from '../../catalogue/labels';
import { asciiDigits } from '../../lib/digits';
import { moneyAmountProblem, toCents, type MoneyAmountProblem } from '../../lib/money';
import { DEFAULT_TEXT_DISPLAY_FORMAT, formatDisplayText } from '../../lib/textFormat';

export type Cell = string | number | boolean | null | undefined;

/** Lower-case letters and digits only: how headings, sheet names and switch words compare. */
export function reduceText(text: string | null | undefined): string {
  return (text ?? '').toLowerCase().replace(/[^a-z0-9]/g, '');
}

function cellText(value: Cell): string {
  if (value === null || value === undefined) return '';
  return typeof value === 'string' ? value : String(value);
}

/**
 * Control characters (NUL and the rest of C0 and C1, DEL) that a file may
 * carry in its cells; tab and line breaks are white space and stay for the
 * rules below.
 */
// eslint-disable-next-line no-control-regex
const CONTROL_CHARACTERS = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F-\u009F]/g;

export function withoutControls(text: string): string {
  return text.replace(CONTROL_CHARACTERS, '');
}

/** White-space runs as one space, trimmed, control characters dropped; null when nothing is left. */
export function plainCell(value: Cell): string | null {
  const text = withoutControls(cellText(value)).replace(/\s+/g, ' ').trim();
  return text ? text : null;
}

/** A plain cell in the given text display format (the device's, passed in by the reader). */
export function nameCell(value: Cell, format: string = DEFAULT_TEXT_DISPLAY_FORMAT): string | null {
  const text = plainCell(value);
  return text ? formatDisplayText(text, format) || null : null;
}

export function skuCell(value: Cell): string | null {
  const text = plainCell(value);
  return text ? tidySku(text) || null : null;
}

/** Every white-space character removed, upper case. */
export function serialCell(value: Cell): string | null {
  const text = withoutControls(cellText(value)).replace(/\s+/g, '').toUpperCase();
  return text ? text : null;
}

/**
 * A decimal number, signed. Text wrapped in parentheses is negative. A point
 * straight after a letter belongs to currency text ("Rs. 1,250" is 1250, not
 * 0.125), so it is dropped with the letters.
 */
export function parseNumberCell(value: Cell): number | null {
  if (value === null || value === undefined || typeof value === 'boolean') return null;
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  let text = asciiDigits(value).trim();
  if (!text) return null;
  const bracketed = /^\(.*\)$/s.test(text);
  text = text.replace(/(\p{L})\.+/gu, '$1').replace(/[^0-9.,-]/g, '').replace(/,/g, '');
  if (!text || text === '-' || text === '.') return null;
  if (!/^-?(?:\d+\.?\d*|\.\d+)$/.test(text)) return null;
  const n = Number(text);
  if (!Number.isFinite(n)) return null;
  return bracketed ? -Math.abs(n) : n;
}

/** Cents of a price: the sign is dropped ("(1,250)" is 125,000 cents). */
export function parseMoneyCell(value: Cell): number | null {
  const n = parseNumberCell(value);
  return n === null ? null : toCents(Math.abs(n));
}

/**
 * Why a filled price or cost cell cannot be taken as it stands: text that
 * is no number, a negative amount, one below a paisa or above the cap. The
 * row is refused rather than its money silently changed; null when the
 * cell is blank or fine.
 */
export function moneyCellProblem(value: Cell, allowNegative = false): MoneyAmountProblem | null {
  if (plainCell(value) === null && typeof value !== 'number') return null;
  const n = parseNumberCell(value);
  return moneyAmountProblem(n ?? Number.NaN, allowNegative);
}

/**
 * The first problem among a row's money cells, as a problem key: "money…"
 * for prices and costs, "balance…" for a party's opening balance and
 * credit limit. Cells given as `[cell, true]` may be below zero (an opening
 * balance, whose sign the plan judges itself).
 */
export function moneyCellsProblem(values: readonly (Cell | readonly [Cell, boolean])[], prefix: 'money' | 'balance' = 'money'): string | null {
  for (const v of values) {
    const [cell, allowNegative] = Array.isArray(v) ? (v as readonly [Cell, boolean]) : [v as Cell, false];
    const why = moneyCellProblem(cell, allowNegative);
    if (why) return `${prefix}${why.charAt(0).toUpperCase()}${why.slice(1)}`;
  }
  return null;
}

/** Cents with their sign kept: an opening balance of "-5,000" is an advance, never money owed. */
export function parseSignedMoneyCell(value: Cell): number | null {
  const n = parseNumberCell(value);
  if (n === null) return null;
  const cents = toCents(Math.abs(n));
  return n < 0 ? -cents : cents;
}

/** Basis points; a value of at most 1 is a fraction ("1" is 100 %). */
export function parseTaxRateCell(value: Cell): number | null {
  const n = parseNumberCell(value);
  if (n === null || n <= 0) return null;
  const percent = n <= 1 ? n * 100 : n;
  return Math.round(percent * 100);
}

const YES = new Set(['yes', 'y', 'true', '1', 'on', 'haan', 'ha']);
const NO = new Set(['no', 'n', 'false', '0', 'off', 'nahi']);

/** true, false, or undefined for a blank or unknown word. */
export function parseYesNoCell(value: Cell): boolean | undefined {
  if (typeof value === 'boolean') return value;
  const word = reduceText(cellText(value));
  if (YES.has(word)) return true;
  if (NO.has(word)) return false;
  return undefined;
}

const CONDITIONS: Record<string, 'new' | 'used' | 'refurb'> = {};
for (const w of ['new', 'fresh', 'sealed', 'boxpack', 'boxpacked', 'brandnew']) CONDITIONS[w] = 'new';
for (const w of ['used', 'secondhand', '2ndhand', '2nd', 'open', 'openbox', 'preowned']) CONDITIONS[w] = 'used';
for (const w of ['refurb', 'refurbished', 'renewed', 'reconditioned', 'repaired']) CONDITIONS[w] = 'refurb';

export function parseConditionCell(value: Cell): 'new' | 'used' | 'refurb' | null {
  const word = reduceText(cellText(value));
  return Object.hasOwn(CONDITIONS, word) ? (CONDITIONS[word] ?? null) : null;
}

const PACK_BARCODE = /#\s*([A-Za-z0-9][A-Za-z0-9._-]*)/;
const PACK_PRICE = /@([^@#]*)/;
const PACK_SHAPE = /^(.+?)\s*[=:xX*]\s*([0-9.,]+)$/;

/** Packs such as "case=24 @2400 #8964000201015, dozen=12" as the alternate-units JSON text; null when none reads. */
export function parseAltUnitsCell(value: Cell): string | null {
  let text = plainCell(value);
  if (!text) return null;
  for (let before = ''; before !== text; ) {
    before = text;
    text = text.replace(/(\d),(\d)/g, '$1$2');
  }
  const packs: AltUnit[] = [];
  for (const raw of text.split(/[;,|]+/)) {
    let piece = raw;
    let barcode: string | undefined;
    let priceCents: number | undefined;
    const code = PACK_BARCODE.exec(piece);
    if (code) {
      barcode = code[1];
      piece = piece.slice(0, code.index) + piece.slice(code.index + code[0].length);
    }
    const price = PACK_PRICE.exec(piece);
    if (price) {
      priceCents = parseMoneyCell(price[1]) ?? undefined;
      piece = piece.slice(0, price.index) + piece.slice(price.index + price[0].length);
    }
    const shape = PACK_SHAPE.exec(piece.trim());
    if (!shape) continue;
    const name = (shape[1] ?? '').trim().toUpperCase();
    const qty = parseNumberCell(shape[2]);
    if (!name || qty === null || qty <= 0) continue;
    const pack: AltUnit = { unit: name, factor: qty };
    if (barcode) pack.barcode = barcode;
    if (priceCents !== undefined) pack.price_cents = priceCents;
    packs.push(pack);
  }
  return serializeAltUnits(packs);
}
