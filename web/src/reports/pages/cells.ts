/**
 * The cell formats every report page shares, on screen and in its CSV
 * file, and the rule that picks a page's channel columns. Pure: no React,
 * no store.
 *
 * CSV: money as plain text with two decimals and no grouping or symbol,
 * quantities with up to four decimals and no trailing zeros, counts as
 * integers, a missing value as an empty cell. On screen a zero or missing
 * figure is a dash.
 */
import { formatQty } from '../../catalogue/quantity';
import type { Translator } from '../../i18n';
import { formatMoney, formatMoneyPlain } from '../../lib/money';
import type { CsvCell } from '../../print/report/csv';
import type { ReportDateRange } from '../query';

export const DASH = '—';

const missing = (v: unknown): v is null | undefined => v === null || v === undefined || (typeof v === 'number' && !Number.isFinite(v));

export const csvMoney = (cents: number | null | undefined): CsvCell => (missing(cents) ? '' : formatMoneyPlain(cents));
export const csvQty = (qty: number | null | undefined): CsvCell => (missing(qty) ? '' : formatQty(qty));
export const csvCount = (n: number | null | undefined): CsvCell => (missing(n) ? '' : String(Math.trunc(n)));
/** A percentage with the given decimals; empty when there is none. */
export const csvPct = (pct: number | null | undefined, decimals = 1): CsvCell => (missing(pct) ? '' : pct.toFixed(decimals));

/** Money on screen: a dash for zero or nothing. */
export const screenMoney = (cents: number | null | undefined): string => (missing(cents) || cents === 0 ? DASH : formatMoney(cents));
export const screenQty = (qty: number | null | undefined): string => (missing(qty) || qty === 0 ? DASH : formatQty(qty));
export const screenCount = (n: number | null | undefined): string => (missing(n) || n === 0 ? DASH : String(n));

/** A category group's name; the group of items without one is named in the reader's language. */
export const stockCategoryName = (t: Translator, c: { category_id: string | null; category_name: string }): string =>
  c.category_id === null ? t('orders.uncategorized') : c.category_name;

/** A report file's name: the stem, the range's first day, "-to-", its last day and the suffix. */
export function reportFileName(stem: string, range: ReportDateRange, suffix: string): string {
  return `${stem}${range.from}-to-${range.to}${suffix}`;
}

export interface Channels {
  /** Counter-sale ("B2C") columns are shown. */
  b2c: boolean;
  /** Invoice ("B2B") columns are shown. */
  b2b: boolean;
  /** Both: figures are split into B2C and B2B columns; otherwise one combined column. */
  split: boolean;
}

/**
 * A channel is shown when its capability is on or the result holds its
 * figures, so figures recorded before a capability was switched off still
 * show.
 */
export function channelColumns(enabled: { pos: boolean; invoices: boolean }, held: { pos: boolean; invoices: boolean }): Channels {
  const b2c = enabled.pos || held.pos;
  const b2b = enabled.invoices || held.invoices;
  return { b2c, b2b, split: b2c && b2b };
}
