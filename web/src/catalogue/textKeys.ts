/**
 * The normalised keys that fill every search and slug column, so the same
 * name typed with other accents, case or punctuation finds the same row.
 */
import { foldArabicScript } from '../lib/arabicLetters';

const COMBINING_MARKS = /\p{M}+/gu;

function folded(text: string): string {
  return text.normalize('NFD').replace(COMBINING_MARKS, '').toLowerCase();
}

const asText = (v: unknown): string =>
  typeof v === 'string' ? v : typeof v === 'number' || typeof v === 'bigint' ? String(v) : '';

/** The text when it is not empty, else undefined (so `filled(a) ?? b` falls back on "" too). */
export function filled(text: string | null | undefined): string | undefined {
  return typeof text === 'string' && text.length > 0 ? text : undefined;
}

export function slugify(text: unknown): string {
  return folded(asText(text))
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
}

// Letters and digits of every script count: an Urdu or Arabic name must not
// fold to its digits alone ("چینی 1kg" and "آٹا 1kg" would both be "1kg" and
// be taken for one product). The Arabic tatweel only stretches a word.
const NOT_KEY_CHAR = /[^\p{L}\p{N}\s]|\u0640/gu;
const NOT_SKU_CHAR = /[^\p{L}\p{N}\s_-]|\u0640/gu;

// Keys fold Arabic and Urdu letter variants as the typed search does: the
// hamza of ئ comes off as a mark, leaving the Arabic yeh, which must meet the
// Farsi yeh an Urdu keyboard types. Migration 53 brings older keys along.
export function searchKey(text: unknown): string {
  const t = asText(text);
  if (!t) return '';
  return foldArabicScript(folded(t))
    .replace(NOT_KEY_CHAR, '')
    .replace(/\s+/g, ' ')
    .trim();
}

/** As `searchKey`, keeping "-" and "_" (they tell SKUs apart). */
export function skuKey(text: unknown): string {
  const t = asText(text);
  if (!t) return '';
  return foldArabicScript(folded(t))
    .replace(NOT_SKU_CHAR, '')
    .replace(/\s+/g, ' ')
    .trim();
}

/** Lower-case letters and digits only; no decomposition (a barcode is not a word). */
export function barcodeKey(text: unknown): string {
  const t = asText(text);
  if (!t) return '';
  return t.toLowerCase().replace(/[^a-z0-9]/g, '');
}
