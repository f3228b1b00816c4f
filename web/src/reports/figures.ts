/**
 * The pure arithmetic behind the cards: change against the previous period,
 * compact axis ticks, time buckets of the trend charts, folding long lists,
 * the weekday averages and which sales channels a card shows. Dates are
 * local calendar dates "YYYY-MM-DD"; money is in cents.
 */
import { addDaysToYmd, daysBetweenYmd, parseLocalDate } from '../lib/dates';
import type { ReportDateRange } from './query';

/** (c − p) ÷ |p| × 100; none when either is not finite, or p is 0 and c is not (0 when both are 0). */
export function changePercent(current: number, previous: number): number | null {
  if (!Number.isFinite(current) || !Number.isFinite(previous)) return null;
  if (previous === 0) return current === 0 ? 0 : null;
  return ((current - previous) / Math.abs(previous)) * 100;
}

/** Whether a change is worth a badge: given, finite and at least 0.05 either way. */
export function showsChange(pct: number | null | undefined): pct is number {
  return typeof pct === 'number' && Number.isFinite(pct) && Math.abs(pct) >= 0.05;
}

export type ValueKind = 'money' | 'count' | 'percent' | 'qty';

const oneDecimal = (n: number) => {
  const r = Math.round(n * 10) / 10;
  return Number.isInteger(r) ? String(r) : r.toFixed(1);
};

/** An axis tick: whole percentages; money in whole units; millions as "M", thousands as "K", one decimal dropped at 0. */
export function compactTick(value: number, kind: ValueKind): string {
  if (!Number.isFinite(value)) return '—';
  if (kind === 'percent') return `${Math.round(value)}%`;
  const v = kind === 'money' ? value / 100 : value;
  if (Math.abs(v) >= 1_000_000) return `${oneDecimal(v / 1_000_000)}M`;
  if (Math.abs(v) >= 1_000) return `${oneDecimal(v / 1_000)}K`;
  return oneDecimal(v);
}

/** Days in the range, both ends counted; at least 1. */
export function rangeDayCount(range: ReportDateRange): number {
  const days = daysBetweenYmd(range.from, range.to);
  return Number.isFinite(days) ? Math.max(1, days + 1) : 1;
}

export type BucketSize = 'day' | 'week' | 'month';

export function bucketSizeFor(range: ReportDateRange): BucketSize {
  const days = rangeDayCount(range);
  if (days <= 31) return 'day';
  if (days <= 183) return 'week';
  return 'month';
}

/** The first day of the bucket that holds the date: itself, its week's Monday, or its month's first day. */
export function bucketStart(date: string, size: BucketSize): string {
  if (size === 'day') return date;
  if (size === 'month') return `${date.slice(0, 7)}-01`;
  const weekday = parseLocalDate(date).getDay(); // 0 = Sunday
  return addDaysToYmd(date, -((weekday + 6) % 7));
}

/**
 * Points summed per bucket of the range's size, sorted by date first; each
 * bucket is named by its first day. `fields` are the numeric members summed.
 */
export function bucketPoints<F extends string>(
  points: readonly ({ date: string } & Record<F, number>)[],
  range: ReportDateRange,
  fields: readonly F[],
): ({ date: string } & Record<F, number>)[] {
  const size = bucketSizeFor(range);
  const sorted = [...points].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  const buckets = new Map<string, { date: string } & Record<F, number>>();
  for (const point of sorted) {
    const date = bucketStart(point.date, size);
    let bucket = buckets.get(date);
    if (!bucket) {
      bucket = { date, ...Object.fromEntries(fields.map((f) => [f, 0])) } as { date: string } & Record<F, number>;
      buckets.set(date, bucket);
    }
    for (const f of fields) {
      const value = point[f];
      // A missing or broken figure adds nothing rather than turning the bucket into NaN.
      (bucket as Record<F, number>)[f] += Number.isFinite(value) ? value : 0;
    }
  }
  return [...buckets.values()];
}

export interface FoldEntry {
  name: string;
  value: number;
  /** Set on the entry that stands for the folded rest: how many it holds. */
  folded?: number;
}

/** More than `limit` entries keep the first limit − 1 and fold the rest into one summed entry. */
export function foldEntries<E extends FoldEntry>(entries: readonly E[], otherName: string, limit = 8): (E | FoldEntry)[] {
  if (entries.length <= limit) return [...entries];
  const kept = entries.slice(0, limit - 1);
  const rest = entries.slice(limit - 1);
  return [...kept, { name: `${otherName} (${rest.length})`, value: rest.reduce((sum, e) => sum + e.value, 0), folded: rest.length }];
}

export interface WeekdayBucket {
  /** 0 = Monday … 6 = Sunday. */
  weekday: number;
  /** A date of the range on that weekday (its first), for the weekday's name. */
  firstDate: string;
  days: number;
  revenue_cents: number;
  bills: number;
  avg_cents: number;
}

const WEEKDAY_WALK_LIMIT = 1000;

/**
 * Seven buckets, Monday first: each day of the range (at most 1,000) counts
 * for its weekday, then each day of the breakdown adds its revenue and bills.
 * Weekdays with no day in the range are left out.
 */
export function weekdayBuckets(
  range: ReportDateRange,
  daily: readonly { date: string; revenue_cents: number; orders: number; invoices: number }[],
): WeekdayBucket[] {
  const buckets: (WeekdayBucket | undefined)[] = Array.from({ length: 7 }, () => undefined);
  const weekdayOf = (date: string) => (parseLocalDate(date).getDay() + 6) % 7;
  let date = range.from;
  for (let i = 0; i < WEEKDAY_WALK_LIMIT && date !== '' && date <= range.to; i++) {
    const wd = weekdayOf(date);
    const bucket = buckets[wd] ?? { weekday: wd, firstDate: date, days: 0, revenue_cents: 0, bills: 0, avg_cents: 0 };
    bucket.days += 1;
    buckets[wd] = bucket;
    date = addDaysToYmd(date, 1);
  }
  for (const day of daily) {
    const bucket = buckets[weekdayOf(day.date)];
    if (!bucket) continue;
    bucket.revenue_cents += day.revenue_cents;
    bucket.bills += day.orders + day.invoices;
  }
  return buckets
    .filter((b): b is WeekdayBucket => b !== undefined)
    .map((b) => ({ ...b, avg_cents: Math.round(b.revenue_cents / b.days) }));
}

export interface Channels {
  pos: boolean;
  invoices: boolean;
  split: boolean;
}

/** Which channels a card shows: a channel whose capability is on, or that has sales in the period. */
export function shownChannels(
  caps: { pos: boolean; sales_invoices: boolean },
  period: { total_orders: number; pos_revenue_cents: number; total_invoices: number; invoice_revenue_cents: number },
): Channels {
  const pos = caps.pos || period.total_orders > 0 || period.pos_revenue_cents !== 0;
  const invoices = caps.sales_invoices || period.total_invoices > 0 || period.invoice_revenue_cents !== 0;
  return { pos, invoices, split: pos && invoices };
}

/** Widest label plus 9 px, but at most a fifth of the chart and at least 44 px. */
export function labelColumnWidth(widestLabel: number, chartWidth: number): number {
  return Math.max(44, Math.min(widestLabel + 9, chartWidth * 0.2));
}

/** The smallest share of its size a card's figure shrinks to. */
export const FIGURE_MIN_SCALE = 0.55;

/** How far a figure `natural` px wide is shrunk to fit `available` px: 1 when it fits, never below 0.55. */
export function figureScale(natural: number, available: number): number {
  if (!(natural > 0) || !(available > 0)) return 1;
  return Math.max(FIGURE_MIN_SCALE, Math.min(1, available / natural));
}
