/**
 * Barcodes: symbologies and their validity, the extra-barcode list of a
 * variant, internal codes drawn from the business's own range, and the
 * scan lookup over the loaded catalogue.
 */
import { translate } from '../i18n';
import { barcodeKey, filled } from './textKeys';
import { parseAltUnits } from './units';

export type SymbologyId = 'CODE128' | 'EAN13' | 'UPC' | 'CODE39';

export interface Symbology {
  id: SymbologyId;
  label: string;
  format: string;
  /** Data digits without the check digit, which the renderer adds; null for free-length codes. */
  fixedDigits: number | null;
}

export const BARCODE_SYMBOLOGIES: readonly Symbology[] = [
  { id: 'CODE128', label: 'Code 128', format: 'CODE128', fixedDigits: null },
  { id: 'EAN13', label: 'EAN-13', format: 'EAN13', fixedDigits: 12 },
  { id: 'UPC', label: 'UPC-A', format: 'UPC', fixedDigits: 11 },
  { id: 'CODE39', label: 'Code 39', format: 'CODE39', fixedDigits: null },
];

const DEFAULT_SYMBOLOGY: Symbology = { id: 'CODE128', label: 'Code 128', format: 'CODE128', fixedDigits: null };

export const INTERNAL_BARCODE_PREFIX = '2';
export const MAX_BUSINESS_DIGITS = 5;
export const MIN_SEQUENCE_DIGITS = 1;
export const MIN_CODE_LENGTH = 10;
export const MAX_CODE_LENGTH = 14;
export const DEFAULT_CODE_LENGTH = 12;

export function getSymbology(id: unknown): Symbology {
  return BARCODE_SYMBOLOGIES.find((s) => s.id === id) ?? DEFAULT_SYMBOLOGY;
}

export function hasFixedDigits(id: unknown): boolean {
  return getSymbology(id).fixedDigits !== null;
}

export function isValidForSymbology(code: unknown, id: unknown): boolean {
  const text = typeof code === 'string' ? code.trim() : '';
  if (!text) return false;
  const digits = getSymbology(id).fixedDigits;
  if (digits === null) return true;
  if (new RegExp(`^\\d{${digits}}$`).test(text)) return true;
  // The printed form: the data digits and their check digit, as a packet carries it.
  return new RegExp(`^\\d{${digits + 1}}$`).test(text) && hasValidGs1CheckDigit(text);
}

/**
 * Whether a code should be replaced by an internal one: an empty code, or
 * an invalid one that is itself internal (made for another symbology or
 * length). A foreign code is never replaced.
 */
export function needsGeneratedBarcode(code: unknown, id: unknown): boolean {
  const text = typeof code === 'string' ? code.trim() : '';
  if (!text) return true;
  if (isValidForSymbology(text, id)) return false;
  return text.startsWith(INTERNAL_BARCODE_PREFIX);
}

export function clampCodeLength(length: unknown): number {
  const n = typeof length === 'number' ? length : typeof length === 'string' && length.trim() ? Number(length) : NaN;
  if (!Number.isFinite(n)) return DEFAULT_CODE_LENGTH;
  return Math.min(MAX_CODE_LENGTH, Math.max(MIN_CODE_LENGTH, Math.trunc(n)));
}

export interface InternalCodeShape {
  total: number;
  businessDigits: number;
  sequenceDigits: number;
  prefix: string;
}

/** The prefix ("2" and the business digits) and sequence length of internal codes. */
export function internalCodeShape(businessId: string, symbology: unknown, length?: unknown): InternalCodeShape {
  const total = getSymbology(symbology).fixedDigits ?? clampCodeLength(length);
  const businessDigits = Math.min(MAX_BUSINESS_DIGITS, Math.max(0, total - 1 - 1));
  const sequenceDigits = Math.max(MIN_SEQUENCE_DIGITS, total - 1 - businessDigits);
  const digits = businessId.replace(/\D/g, '').slice(0, businessDigits).padStart(businessDigits, '0');
  return { total, businessDigits, sequenceDigits, prefix: `${INTERNAL_BARCODE_PREFIX}${digits}` };
}

/**
 * A source of free internal codes: each call answers the next number after
 * the largest already used under the prefix, skipping taken codes; raises
 * "serviceErrors.barcodeRangeFull" when the sequence runs out. Each code
 * handed out joins `takenKeys`.
 */
export function makeBarcodeGenerator(
  businessId: string,
  takenKeys: Set<string>,
  symbology: unknown = 'CODE128',
  length?: unknown,
): () => string {
  const { prefix, sequenceDigits } = internalCodeShape(businessId, symbology, length);
  const pattern = new RegExp(`^${prefix}(\\d{${sequenceDigits}})$`);
  let next = 0;
  for (const key of takenKeys) {
    const m = pattern.exec(key);
    if (m) next = Math.max(next, Number(m[1]));
  }
  const last = 10 ** sequenceDigits - 1;
  return () => {
    for (;;) {
      next += 1;
      if (next > last) throw new Error(translate('serviceErrors.barcodeRangeFull'));
      const code = `${prefix}${String(next).padStart(sequenceDigits, '0')}`;
      if (takenKeys.has(code)) continue;
      takenKeys.add(code);
      return code;
    }
  };
}

// ---- check digits

/** The GS1 check digit (EAN-13, UPC-A) of a run of data digits; null for anything else. */
export function gs1CheckDigit(data: string): number | null {
  if (!/^\d+$/.test(data)) return null;
  let sum = 0;
  // Weights 3, 1, 3, … from the rightmost data digit.
  for (let i = 0; i < data.length; i += 1) {
    const digit = Number(data[data.length - 1 - i]);
    sum += digit * (i % 2 === 0 ? 3 : 1);
  }
  return (10 - (sum % 10)) % 10;
}

/** Whether the last digit of a code is the GS1 check digit of the digits before it. */
export function hasValidGs1CheckDigit(code: string): boolean {
  if (!/^\d{2,}$/.test(code)) return false;
  return gs1CheckDigit(code.slice(0, -1)) === Number(code.slice(-1));
}

/** The code as a scanner reads it: fixed-digit symbologies carry the check digit the label printed. */
export function scannedForm(code: string, id: unknown): string {
  const digits = getSymbology(id).fixedDigits;
  if (digits === null || !new RegExp(`^\\d{${digits}}$`).test(code)) return code;
  return `${code}${gs1CheckDigit(code) ?? ''}`;
}

// ---- extra barcodes

export interface ExtraBarcode {
  code: string;
  label?: string;
}

type ExtraBarcodeInput = ExtraBarcode | string | { code?: unknown; label?: unknown };

function cleanExtraBarcodes(items: readonly unknown[]): ExtraBarcode[] {
  const out: ExtraBarcode[] = [];
  const keys = new Set<string>();
  for (const item of items) {
    let code: string | undefined;
    let label: string | undefined;
    if (typeof item === 'string') code = item;
    else if (typeof item === 'object' && item !== null) {
      const r = item as Record<string, unknown>;
      if (typeof r.code === 'string') code = r.code;
      if (typeof r.label === 'string') label = r.label;
    }
    const trimmed = code?.trim() ?? '';
    const key = barcodeKey(trimmed);
    if (!trimmed || !key || keys.has(key)) continue;
    keys.add(key);
    const entry: ExtraBarcode = { code: trimmed };
    if (label?.trim()) entry.label = label.trim();
    out.push(entry);
  }
  return out;
}

export function parseExtraBarcodes(json: unknown): ExtraBarcode[] {
  if (Array.isArray(json)) return cleanExtraBarcodes(json);
  if (typeof json !== 'string' || !json.trim()) return [];
  try {
    const parsed: unknown = JSON.parse(json);
    return Array.isArray(parsed) ? cleanExtraBarcodes(parsed) : [];
  } catch {
    return [];
  }
}

export function serializeExtraBarcodes(list: readonly ExtraBarcodeInput[] | null | undefined): string | null {
  const kept = cleanExtraBarcodes(list ?? []);
  return kept.length ? JSON.stringify(kept) : null;
}

export function extraBarcodeKeys(list: readonly ExtraBarcodeInput[] | null | undefined): string | null {
  const kept = cleanExtraBarcodes(list ?? []);
  return kept.length ? `|${kept.map((b) => barcodeKey(b.code)).join('|')}|` : null;
}

/** The two columns written together whenever extra barcodes change. */
export function extraBarcodeColumns(list: readonly ExtraBarcodeInput[] | null | undefined): {
  barcodes: string | null;
  search_barcodes: string | null;
} {
  return { barcodes: serializeExtraBarcodes(list), search_barcodes: extraBarcodeKeys(list) };
}

export function hasExtraBarcodeKey(searchBarcodes: string | null | undefined, key: string): boolean {
  return !!key && !!searchBarcodes && searchBarcodes.includes(`|${key}|`);
}

export function extraBarcodeLikePattern(key: string): string {
  return `%|${key}|%`;
}

export interface BarcodeVariant {
  variant_id: string;
  barcode?: string | null;
  search_barcode?: string | null;
  search_barcodes?: string | null;
  barcodes?: string | null;
  alt_units?: string | null;
}

export function isExtraBarcodeTaken(barcode: string, variants: readonly BarcodeVariant[], excludeVariantId?: string | null): boolean {
  const key = barcodeKey(barcode);
  if (!key) return false;
  return variants.some((v) => v.variant_id !== excludeVariantId && hasExtraBarcodeKey(v.search_barcodes ?? extraBarcodeKeys(parseExtraBarcodes(v.barcodes)), key));
}

/** Every barcode key a list of variants uses: main, extra and alternate-unit codes. */
export function takenBarcodeKeys(variants: readonly BarcodeVariant[]): Set<string> {
  const keys = new Set<string>();
  for (const v of variants) {
    const main = filled(v.search_barcode) ?? barcodeKey(v.barcode);
    if (main) keys.add(main);
    for (const extra of parseExtraBarcodes(v.barcodes)) keys.add(barcodeKey(extra.code));
    for (const alt of parseAltUnits(v.alt_units)) {
      const key = barcodeKey(alt.barcode);
      if (key) keys.add(key);
    }
  }
  return keys;
}

// ---- scan lookup

export interface ScanHit<V> {
  variant: V;
  /** Set when the code is an alternate unit's: the item sells in that unit. */
  altUnit?: string;
}

export interface BarcodeIndex<V> {
  main: Map<string, V>;
  extra: Map<string, V>;
  alt: Map<string, ScanHit<V>>;
}

export function buildBarcodeIndex<V extends BarcodeVariant>(variants: readonly V[]): BarcodeIndex<V> {
  const index: BarcodeIndex<V> = { main: new Map(), extra: new Map(), alt: new Map() };
  // The first variant under a key wins on every tier.
  for (const v of variants) {
    const main = filled(v.search_barcode) ?? barcodeKey(v.barcode);
    if (main && !index.main.has(main)) index.main.set(main, v);
    for (const extra of parseExtraBarcodes(v.barcodes)) {
      const key = barcodeKey(extra.code);
      if (!index.extra.has(key)) index.extra.set(key, v);
    }
    for (const alt of parseAltUnits(v.alt_units)) {
      const key = barcodeKey(alt.barcode);
      if (key && !index.alt.has(key)) index.alt.set(key, { variant: v, altUnit: alt.unit });
    }
  }
  return index;
}

function lookupKey<V>(index: BarcodeIndex<V>, key: string): ScanHit<V> | null {
  const main = index.main.get(key);
  if (main) return { variant: main };
  const extra = index.extra.get(key);
  if (extra) return { variant: extra };
  return index.alt.get(key) ?? null;
}

/**
 * The variant a scanned code rings up: main barcodes first, then extra
 * barcodes, then alternate-unit barcodes. Internal EAN-13 and UPC-A codes
 * are stored without their check digit, which the printed label carries,
 * so a scanned code with a valid check digit that finds nothing is tried
 * once more without it.
 */
export function lookupBarcode<V>(index: BarcodeIndex<V>, scanned: string): ScanHit<V> | null {
  const key = barcodeKey(scanned);
  if (!key) return null;
  const hit = lookupKey(index, key);
  if (hit) return hit;
  if ((key.length === 13 || key.length === 12) && hasValidGs1CheckDigit(key)) return lookupKey(index, key.slice(0, -1));
  return null;
}
