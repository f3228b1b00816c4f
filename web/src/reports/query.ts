/**
 * What every report query shares: its arguments and their date range, the
 * SQL conditions of a local-day range and of the region filter, which rows
 * count as sales, selects over long id lists, the spreading of document
 * discounts over lines, and percentages and periods. Report queries only
 * read; every value from outside (dates, ids, search terms) reaches SQL as
 * a bound parameter, never as SQL text.
 */
import { sql, type SQL } from 'drizzle-orm';
import { chunks } from '../lib/chunks';
import { addDaysToYmd, getCurrentDate, localDayEndUtc, localDayStartUtc, parseLocalDate, type Clock } from '../lib/dates';

export interface ReportDateRange {
  /** Local calendar dates "YYYY-MM-DD", both inclusive. */
  from: string;
  to: string;
}

export type ReportSource = 'pos' | 'invoices' | 'both';

export interface ReportArgs {
  dateRange: ReportDateRange;
  regionId?: string;
  regionIds?: readonly string[];
  customerId?: string;
  supplierId?: string;
  brandId?: string;
  productIds?: readonly string[];
  categoryId?: string;
  categoryIds?: readonly string[];
  variantId?: string;
  userId?: string;
  status?: string;
  statusFilter?: string;
  source?: ReportSource;
  credit?: 'salesman' | 'creator';
  partyType?: string;
  partyId?: string;
  type?: string;
  method?: string;
  search?: string;
}

/** Customers without a region. */
export const NO_REGION = '__none__';
/** In a region list: no restriction. */
export const ALL_REGIONS = '__all__';
/** The stock row of a variant not tracked by batches. */
export const DEFAULT_BATCH = 'MAIN';
/** The most ids one IN list carries. */
export const REPORT_ID_CHUNK = 900;

const YMD_SHAPE = /^\d{4}-\d{2}-\d{2}$/;

/** The default range: the last seven days, today included. */
export function defaultReportRange(now?: Clock): ReportDateRange {
  const today = getCurrentDate(now);
  return { from: addDaysToYmd(today, -6), to: today };
}

/**
 * The range made usable: a side that does not have the digit shape
 * YYYY-MM-DD takes its default (only the shape is tested, so 2024-13-45
 * stays), and a reversed range is turned round. Other arguments pass.
 */
export function normalizeReportRange<T extends { dateRange?: Partial<ReportDateRange> | null }>(
  args: T,
  now?: Clock,
): T & { dateRange: ReportDateRange } {
  const fallback = defaultReportRange(now);
  const given = args.dateRange ?? {};
  let from = typeof given.from === 'string' && YMD_SHAPE.test(given.from) ? given.from : fallback.from;
  let to = typeof given.to === 'string' && YMD_SHAPE.test(given.to) ? given.to : fallback.to;
  if (from > to) [from, to] = [to, from];
  return { ...args, dateRange: { from, to } };
}

/**
 * The condition column ≥ local midnight of `from` and column < local
 * midnight after `to`. A missing bound leaves its side open; a bound that
 * is given but names no real day (2024-13-45) is refused, since dropping
 * it silently would widen the report to all time.
 */
export function localRangeCondition(column: SQL, from?: string | null, to?: string | null): SQL {
  const parts: SQL[] = [];
  if (from !== undefined && from !== null) {
    const start = localDayStartUtc(from);
    if (!start) throw new Error(`Invalid report start date: ${from}`);
    parts.push(sql`${column} >= ${start}`);
  }
  if (to !== undefined && to !== null) {
    const end = localDayEndUtc(to);
    if (!end) throw new Error(`Invalid report end date: ${to}`);
    parts.push(sql`${column} < ${end}`);
  }
  return parts.length ? sql.join(parts, sql` AND `) : sql`1 = 1`;
}

/** The local calendar day of a stored UTC time. */
export function localDaySql(column: SQL): SQL {
  return sql`date(${column}, 'localtime')`;
}

/** Counter orders that are sales (not returns). */
export const SALE_ORDER_CONDITION = sql.raw(`(type IS NULL OR type = 'sale')`);

/**
 * Runs one select per piece of at most 900 ids, all at once, and joins the
 * rows in piece order. No ids, no select.
 */
export async function selectInChunks<Id, Row>(ids: readonly Id[], select: (piece: Id[]) => Promise<Row[]>): Promise<Row[]> {
  if (ids.length === 0) return [];
  const answers = await Promise.all(chunks(ids, REPORT_ID_CHUNK).map(select));
  return answers.flat();
}

/** A LIKE pattern (used with a backslash as ESCAPE) that finds the text anywhere, a typed "%" or "_" matching itself. */
export function likeContains(text: string): string {
  return `%${text.replace(/[\\%_]/g, (c) => `\\${c}`)}%`;
}

/** The SQL list of bound values for an IN clause. */
export function inList(values: readonly unknown[]): SQL {
  return sql.join(values.map((v) => sql`${v}`), sql`, `);
}

/**
 * The condition on a customer's region for a region filter list: "__all__"
 * is dropped, "__none__" means no region; an empty list restricts nothing
 * (answers undefined).
 */
export function regionFilterConditions(regionIds: readonly string[] | undefined, column: SQL = sql.raw('region_id')): SQL | undefined {
  const list = (regionIds ?? []).filter((id) => id !== ALL_REGIONS);
  if (list.length === 0) return undefined;
  const none = list.includes(NO_REGION);
  const real = list.filter((id) => id !== NO_REGION);
  if (none && real.length) return sql`(${column} IS NULL OR ${column} IN (${inList(real)}))`;
  if (none) return sql`${column} IS NULL`;
  return sql`${column} IN (${inList(real)})`;
}

/**
 * One share of a document discount: n = the amount truncated (at least 0)
 * spread over `count` lines, the first n mod count lines taking one more.
 */
export function allocateEvenly(amount: number, count: number, index: number): number {
  const n = Math.max(0, Math.trunc(Number.isFinite(amount) ? amount : 0));
  if (n === 0 || count <= 0) return 0;
  return Math.floor(n / count) + (index < n % count ? 1 : 0);
}

/**
 * A document discount spread over its lines by their value: each line's
 * share is the amount's part up to and including it, less the part before
 * it (each rounded half up), so the shares add up to the amount to the cent
 * and a line worth twice another takes twice its share. Lines of no value
 * take nothing; when no line has a value the amount is spread evenly.
 */
export function allocateByValue(amount: number, values: readonly number[]): number[] {
  const n = Math.max(0, Math.trunc(Number.isFinite(amount) ? amount : 0));
  const weights = values.map((v) => Math.max(0, Math.trunc(Number.isFinite(v) ? v : 0)));
  const whole = weights.reduce((s, v) => s + v, 0);
  if (n === 0 || !weights.length) return weights.map(() => 0);
  if (whole === 0) return weights.map((_, i) => allocateEvenly(n, weights.length, i));
  let cumulative = 0;
  return weights.map((v) => {
    cumulative += v;
    return valueShare(n, v, cumulative, whole);
  });
}

/** One line's share of `amount` by value: its part up to and including it (`upTo` of `whole`) less the part before it. */
export function valueShare(amount: number, value: number, upTo: number, whole: number): number {
  if (!(whole > 0)) return 0;
  const part = (cum: number) => Math.floor((2 * amount * cum + whole) / (2 * whole));
  return part(upTo) - part(upTo - value);
}

/**
 * The SQL twin of `allocateByValue` for one line: `amount` over the lines of
 * its document, where `value` is the line's value, `upTo` the values of its
 * document's lines up to and including it and `whole` all of them (window
 * sums). Integers throughout; with no value anywhere, 0 (the caller falls
 * back to an even spread).
 */
export function valueShareSql(amount: string, value: string, upTo: string, whole: string): string {
  const part = (cum: string) => `((2 * ${amount} * (${cum}) + ${whole}) / (2 * ${whole}))`;
  return `CASE WHEN ${whole} > 0 THEN ${part(upTo)} - ${part(`${upTo} - ${value}`)} ELSE 0 END`;
}

/** A percentage with two decimals; 0 of nothing. */
export function percentOf(part: number, whole: number): number {
  if (!(whole > 0)) return 0;
  return Math.round((part / whole) * 10_000) / 100;
}

/** Growth in percent with two decimals; null when there was nothing before. */
export function growthPct(current: number, previous: number): number | null {
  if (!(previous > 0)) return null;
  return Math.round(((current - previous) / previous) * 10_000) / 100;
}

/** The period of the same length that ends the day before `from`. */
export function previousPeriod(range: ReportDateRange): ReportDateRange {
  const from = parseLocalDate(range.from);
  const to = parseLocalDate(range.to);
  const days = Math.max(1, Math.round((to.getTime() - from.getTime()) / 86_400_000) + 1 || 1);
  const end = addDaysToYmd(range.from, -1);
  return { from: addDaysToYmd(end, -(days - 1)), to: end };
}
