/**
 * What the special reports settings form does to typed values before they
 * are kept: text settings are upper-cased as typed, the first document
 * number keeps its digits only (Urdu and Arabic digits read as digits), and
 * the SSR discount is a number from 0 to 100 (empty or not a number is 0).
 */
import { asciiDigits } from '../../lib/digits';
import type { SpecialReportSettings } from './codes';

export type TextSetting = 'dstbid' | 'codePrefix' | 'distributor' | 'locationName' | 'defaultBatchNo' | 'defaultExpiryDate' | 'firstDocumentNo';

export function typedSetting(field: TextSetting, text: string): string {
  return field === 'firstDocumentNo' ? asciiDigits(text).replace(/[^0-9]/g, '') : text.toUpperCase();
}

/** The discount while typing: empty is 0, else the number as typed (kept to 0..100 when the field is left). */
export function typedDiscount(text: string): number {
  const trimmed = asciiDigits(text).trim();
  if (trimmed === '') return 0;
  const n = Number(trimmed);
  return Number.isFinite(n) ? n : 0;
}

export function clampDiscount(value: unknown): number {
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? Math.min(100, Math.max(0, n)) : 0;
}

/** The draft a form starts from: a copy of the stored record's editable fields. */
export function settingsDraft(settings: SpecialReportSettings): Omit<SpecialReportSettings, 'order'> {
  const { order: _order, ...fields } = settings;
  return { ...fields };
}
