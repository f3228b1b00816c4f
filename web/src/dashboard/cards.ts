/**
 * What each chart and list card shows, as pure functions of its source's
 * result: the rows, bars or slices in the order the card draws them. Sorts
 * are stable, so entries with equal values keep the source's order; lists
 * are cut to the card's length (8 bars, 12 list rows); entries that would
 * draw nothing (no dues, no revenue, no stock value) are left out, and a
 * card with nothing left shows its empty text. Money is in cents.
 */
import { addDaysToYmd } from '../lib/dates';
import type { ReportDateRange } from '../reports/query';
import type { CustomerLedgerRegion, CustomerLedgerReport, CustomerLedgerRow } from '../reports/queries/ledger';
import type { StaffEntry, StaffPerformance } from '../reports/queries/staffPerformance';
import type { ProfitBlock, ProfitLoss, ProfitTopProduct } from '../reports/queries/profit';
import type { SalesSummary, TopProduct } from '../reports/queries/sales';
import type { StockBatch, StockCategory, StockTracking, StockVariant } from '../reports/queries/stock';
import { bucketPoints, bucketSizeFor, bucketStart, foldEntries, type BucketSize, type Channels, type FoldEntry } from '../reports/figures';

/** Bars a bar card draws at most. */
export const CARD_BARS = 8;
/** Rows a list card shows at most. */
export const CARD_ROWS = 12;
/** Buckets a trend fills at most; a range longer than that keeps only the buckets with sales. */
const TREND_FILL_LIMIT = 400;

/** Stable descending order by a figure. */
function byDesc<T>(items: readonly T[], value: (item: T) => number): T[] {
  return [...items].sort((a, b) => value(b) - value(a));
}

const customersOf = (r: CustomerLedgerReport): CustomerLedgerRow[] => r.regions.flatMap((g) => g.customers);

// ---- sales

export interface TrendRow {
  date: string;
  pos: number;
  b2b: number;
  total: number;
}

/**
 * One row per time bucket of the range (day, week from Monday, or month),
 * each bucket of the range present even without sales so the axis covers
 * the range; revenue or bills per channel, a hidden channel counted as 0.
 */
export function trendRows(s: SalesSummary, range: ReportDateRange, channels: Channels, measure: 'revenue' | 'bills'): TrendRow[] {
  const points = s.daily_breakdown.map((d) =>
    measure === 'revenue'
      ? { date: d.date, pos: d.pos_revenue_cents, b2b: d.invoice_revenue_cents }
      : { date: d.date, pos: d.orders, b2b: d.invoices },
  );
  const byBucket = new Map(bucketPoints(points, range, ['pos', 'b2b'] as const).map((b) => [b.date, b]));
  const dates = bucketStarts(range, bucketSizeFor(range)) ?? [...byBucket.keys()];
  return dates.map((date) => {
    const b = byBucket.get(date);
    const pos = channels.pos ? (b?.pos ?? 0) : 0;
    const b2b = channels.invoices ? (b?.b2b ?? 0) : 0;
    return { date, pos, b2b, total: pos + b2b };
  });
}

/** The first day of every bucket the range touches, in order; null past 400 buckets. */
function bucketStarts(range: ReportDateRange, size: BucketSize): string[] | null {
  const starts: string[] = [];
  for (let date = bucketStart(range.from, size); date !== '' && date <= range.to; ) {
    if (starts.length === TREND_FILL_LIMIT) return null;
    starts.push(date);
    date = size === 'day' ? addDaysToYmd(date, 1) : size === 'week' ? addDaysToYmd(date, 7) : nextMonth(date);
  }
  return starts;
}

function nextMonth(firstOfMonth: string): string {
  const [y, m] = firstOfMonth.split('-').map(Number) as [number, number];
  return m === 12 ? `${y + 1}-01-01` : `${y}-${String(m + 1).padStart(2, '0')}-01`;
}

/** The best sellers as the source ranks them, first 8. */
export function topProductRows(s: SalesSummary): TopProduct[] {
  return s.top_products.slice(0, CARD_BARS);
}

export interface Slice {
  key: string;
  value: number;
}

/** Cash, card and wallet; none when together they come to 0 or less (refunds can make one negative). */
export function tenderSlices(s: SalesSummary): Slice[] {
  const slices = [
    { key: 'cash', value: s.cash_cents },
    { key: 'card', value: s.card_cents },
    { key: 'ewallet', value: s.ewallet_cents },
  ];
  return sumOf(slices) > 0 ? slices : [];
}

/** Counter against invoices; none when together they come to 0 or less. */
export function salesMixSlices(s: SalesSummary): Slice[] {
  const slices = [
    { key: 'pos', value: s.pos_revenue_cents },
    { key: 'b2b', value: s.invoice_revenue_cents },
  ];
  return sumOf(slices) > 0 ? slices : [];
}

const sumOf = (slices: readonly Slice[]) => slices.reduce((sum, x) => sum + x.value, 0);

/** The share of a slice among all, in percent; 0 when the whole is not positive. */
export function sliceShare(value: number, slices: readonly Slice[]): number {
  const whole = sumOf(slices);
  return whole > 0 ? (value / whole) * 100 : 0;
}

export interface SparkPoint {
  date: string;
  value: number;
}

/**
 * A stat card's spark: one point per day of the range in date order, a day
 * without an entry at 0, so quiet days show as dips rather than vanish; a
 * range of more than 400 days keeps only the days with entries.
 */
export function sparkPoints<D extends { date: string }>(days: readonly D[], range: ReportDateRange, value: (day: D) => number): SparkPoint[] {
  const byDate = new Map<string, number>();
  for (const day of days) {
    const v = value(day);
    byDate.set(day.date, (byDate.get(day.date) ?? 0) + (Number.isFinite(v) ? v : 0));
  }
  const dates = bucketStarts(range, 'day') ?? [...byDate.keys()].sort();
  return dates.map((date) => ({ date, value: byDate.get(date) ?? 0 }));
}

// ---- money

/**
 * The money-owed card's small bars: the regions when more than one region
 * is owed, else the customers; positive amounts only, largest first, more
 * than 8 folded into "{other} (n)". A region without a name is `unnamed`.
 */
export function receivablesBars(r: CustomerLedgerReport, otherName: string, unnamed: string): FoldEntry[] {
  const regions = owingRegionRows(r);
  const entries: FoldEntry[] =
    regions.length > 1
      ? regions.map((g) => ({ name: g.region_name ?? unnamed, value: g.total_outstanding_cents }))
      : customersOf(r)
          .filter((c) => c.outstanding_cents > 0)
          .map((c) => ({ name: c.customer_name || unnamed, value: c.outstanding_cents }));
  return foldEntries(
    byDesc(entries, (e) => e.value),
    otherName,
    CARD_BARS,
  );
}

/** Customers of every region who owe a positive amount, largest first, first 8. */
export function topDebtorRows(r: CustomerLedgerReport): CustomerLedgerRow[] {
  return byDesc(
    customersOf(r).filter((c) => c.outstanding_cents > 0),
    (c) => c.outstanding_cents,
  ).slice(0, CARD_BARS);
}

/**
 * What customers owe right now: the positive dues of each customer, the
 * same figures the biggest-dues list shows, so every receivables card adds
 * up to one amount. A customer in credit lowers nobody else's dues.
 */
export const duesOf = (customers: readonly CustomerLedgerRow[]): number => customers.reduce((s, c) => s + Math.max(0, c.outstanding_cents), 0);
export const owedCents = (r: CustomerLedgerReport): number => duesOf(customersOf(r));

/** Regions owed a positive amount (their customers' dues), largest first, all of them. */
export function owingRegionRows(r: CustomerLedgerReport): CustomerLedgerRegion[] {
  return byDesc(
    r.regions.map((g) => ({ ...g, total_outstanding_cents: duesOf(g.customers) })).filter((g) => g.total_outstanding_cents > 0),
    (g) => g.total_outstanding_cents,
  );
}

/** Customers billed in the period, most billed first, first 8. */
export function topCustomerRows(r: CustomerLedgerReport): CustomerLedgerRow[] {
  return byDesc(
    customersOf(r).filter((c) => c.invoiced_cents > 0),
    (c) => c.invoiced_cents,
  ).slice(0, CARD_BARS);
}

/** The period's products by gross profit, most first, first 8. */
export function profitProductRows(l: ProfitLoss): ProfitTopProduct[] {
  return byDesc(l.top_products, (p) => p.gross_profit_cents).slice(0, CARD_BARS);
}

export interface ChannelMarginRow extends ProfitBlock {
  channel: 'pos' | 'b2b';
}

/** Counter and invoices, each only when it has revenue (negative after returns counts). */
export function channelMarginRows(l: ProfitLoss): ChannelMarginRow[] {
  const rows: ChannelMarginRow[] = [
    { ...l.pos, channel: 'pos' },
    { ...l.invoices, channel: 'b2b' },
  ];
  return rows.filter((row) => row.revenue_cents !== 0);
}

// ---- inventory

/** Variants out of stock, then those running low, each fewest first; first 12. */
export function lowStockRows(i: StockTracking): StockVariant[] {
  const rank = (v: StockVariant) => (v.status === 'out' ? 0 : 1);
  return i.categories
    .flatMap((c) => c.variants)
    .filter((v) => v.status === 'low' || v.status === 'out')
    .sort((a, b) => rank(a) - rank(b) || a.total_qty - b.total_qty)
    .slice(0, CARD_ROWS);
}

export interface ExpiringRow {
  variant: StockVariant;
  batch: StockBatch;
}

/** Batches still held that have expired or expire soon: expired first, then soonest; first 12. */
export function expiringBatchRows(i: StockTracking): ExpiringRow[] {
  const rank = (row: ExpiringRow) => (row.batch.health === 'expired' ? 0 : 1);
  return i.categories
    .flatMap((c) => c.variants)
    .flatMap((variant) =>
      variant.batches.filter((b) => (b.health === 'expiring' || b.health === 'expired') && b.qty > 0).map((batch) => ({ variant, batch })),
    )
    .sort((a, b) => rank(a) - rank(b) || (a.batch.days_to_expiry ?? 0) - (b.batch.days_to_expiry ?? 0))
    .slice(0, CARD_ROWS);
}

/** In stock, running low and out; none when all three are 0. */
export function stockStatusSlices(i: StockTracking): Slice[] {
  const slices = [
    { key: 'in', value: i.in_stock_count },
    { key: 'low', value: i.low_stock_count },
    { key: 'out', value: i.out_of_stock_count },
  ];
  return slices.some((x) => x.value !== 0) ? slices : [];
}

export interface CategoryEntry {
  name: string;
  value: number;
  /** Items in the category; null for the folded rest. */
  items: number | null;
  folded?: number;
}

/** Categories holding stock value, largest first, more than 8 folded into "{other} (n)". */
export function stockByCategoryEntries(i: StockTracking, otherName: string): CategoryEntry[] {
  const entries = byDesc(
    i.categories.filter((c) => c.total_value_cents > 0),
    (c) => c.total_value_cents,
  ).map((c: StockCategory) => ({ name: c.category_name, value: c.total_value_cents, items: c.total_variants }));
  return foldEntries(entries, otherName, CARD_BARS).map((e) => ('items' in e ? (e as CategoryEntry) : { ...e, items: null }));
}

// ---- staff

/** Staff with sales in the period, in the source's order (most sold first), first 8. */
export function staffLeaderboardRows(t: StaffPerformance): StaffEntry[] {
  return t.staff.filter((s) => s.revenue_cents > 0).slice(0, CARD_BARS);
}
