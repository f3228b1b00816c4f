/**
 * What the assistant is told before each question. A small local model can
 * look nothing up, so the question's keywords pick the figures it may need
 * (its intents), these are read from the business's database and written as
 * short labelled blocks, and the blocks are wrapped in a fixed persona and
 * rule text: the system prompt of one answer.
 *
 * The figures are the current business's live rows only (its id, not
 * deleted), and sales only: a refund is not revenue, as the receipts count
 * them. Days are local days: a period runs from a local midnight, as UTC
 * text, up to but not including the next period's start, so a sale at
 * 02:00 in the shop's zone is that day's and no sale counts in two periods.
 * Low stock is counted stock only: items that track their quantity, and of
 * a batch item its batches, not the "MAIN" row that marks it.
 * Every query is a read; a failing one rejects the whole prompt.
 */
import { and, asc, desc, eq, gte, isNull, lt, lte, ne, or, sql } from 'drizzle-orm';
import { format } from 'date-fns';
import { useBusinessSettingsStore } from '../access/businessSettingsStore';
import { currentBusinessId, num } from '../catalogue/context';
import { fromFixedQty } from '../catalogue/quantity';
import { db } from '../data/database';
import { businesses, order_items, orders, products, stocks, variants } from '../data/schema';
import { addDaysToYmd, dbTimeToLocalYmd, getCurrentDate, localDayEndUtc, localDayStartUtc, type Clock } from '../lib/dates';
import { formatMoney } from '../lib/money';
import { isSale, orderScope } from '../pos/receipts/orderQueries';

export type AssistantIntent = 'inventory' | 'top_products' | 'comparison' | 'order_stats' | 'daily_trend' | 'snapshot';

/** The blocks' fixed order in the prompt, whatever order the question names them in. */
export const INTENT_ORDER: readonly AssistantIntent[] = ['inventory', 'top_products', 'comparison', 'order_stats', 'daily_trend', 'snapshot'];

/** Keyword patterns, tried in order on the lower-cased question; each match adds its intent. */
export const INTENT_PATTERNS: readonly (readonly [RegExp, AssistantIntent])[] = [
  [/stock|inventory|low.?stock|out.?of|restock|reorder|quantity|qty|level|shelf/, 'inventory'],
  [/\btop\b|best.?sell|most.?popular|popular|rank|#1|number.?one/, 'top_products'],
  [/compar|vs\.?\s|versus|\bthan\b|yesterday|last.?week|this.?week|trend|better|worse|growth|change|increas|decreas/, 'comparison'],
  [/\border\b|\borders\b|transact|customer|how many.*sale|number of.*sale/, 'order_stats'],
  [/daily|each day|day.?by.?day|breakdown|per day|best day|worst day|which day|busiest/, 'daily_trend'],
  [/revenue|money|earn|made|gross|income|profit|total.*sale|how much/, 'comparison'],
];

/** The intents of a question, in block order; the snapshot when nothing matched. */
export function detectAssistantIntents(question: string): AssistantIntent[] {
  const text = question.toLowerCase();
  const found = new Set<AssistantIntent>();
  for (const [pattern, intent] of INTENT_PATTERNS) if (pattern.test(text)) found.add(intent);
  if (found.size === 0) found.add('snapshot');
  return INTENT_ORDER.filter((i) => found.has(i));
}

export interface PromptOptions {
  /** The clock; now when not given. */
  now?: Clock;
}

/** A half-open period of UTC texts: start ≤ created_at < end. */
interface Period {
  start: string;
  end: string;
}

interface Bounds {
  today: Period;
  yesterday: Period;
  thisWeek: Period;
  lastWeek: Period;
  last30: Period;
  /** The start of the local day n days ago. */
  daysAgo(n: number): string;
}

function bounds(now?: Clock): Bounds {
  const today = getCurrentDate(now);
  const daysAgo = (n: number) => localDayStartUtc(addDaysToYmd(today, -n));
  const end = localDayEndUtc(today);
  return {
    today: { start: daysAgo(0), end },
    yesterday: { start: daysAgo(1), end: daysAgo(0) },
    thisWeek: { start: daysAgo(7), end },
    lastWeek: { start: daysAgo(14), end: daysAgo(7) },
    last30: { start: daysAgo(30), end },
    daysAgo,
  };
}

const inPeriod = (p: Period) => and(gte(orders.created_at, p.start), lt(orders.created_at, p.end));

async function paidSales() {
  return and(await orderScope(), isSale, eq(orders.status, 'paid'));
}

export interface PeriodTotals {
  revenue: number;
  count: number;
}

/** Paid sales of the current business in a half-open period: their total in cents and how many. */
export async function periodTotals(period: Period): Promise<PeriodTotals> {
  const [row] = await db
    .select({ revenue: sql<number>`COALESCE(SUM(${orders.total_cents}), 0)`, count: sql<number>`COUNT(*)` })
    .from(orders)
    .where(and(await paidSales(), inPeriod(period)));
  return { revenue: num(row?.revenue), count: num(row?.count) };
}

const qtyText = (stored: unknown) => String(fromFixedQty(stored));

async function inventoryBlock(): Promise<string> {
  const businessId = await currentBusinessId();
  const liveActive = and(eq(products.business_id, businessId), isNull(products.deleted_at), eq(products.active, true));
  const [[counted], low] = await Promise.all([
    db.select({ n: sql<number>`COUNT(*)` }).from(products).where(liveActive),
    db
      .select({ name: products.name, qty: stocks.qty, minQty: stocks.min_qty })
      .from(stocks)
      .innerJoin(variants, eq(variants.id, stocks.variant_id))
      .innerJoin(products, eq(products.id, variants.product_id))
      .where(
        and(
          eq(stocks.business_id, businessId),
          isNull(stocks.deleted_at),
          isNull(variants.deleted_at),
          liveActive,
          // Only counted stock; a batch item's "MAIN" row marks the item, its stock is in the batches.
          eq(variants.track_quantity, true),
          or(eq(variants.track_batches, false), ne(stocks.batch_no, 'MAIN')),
          lte(stocks.qty, stocks.min_qty),
        ),
      )
      .orderBy(asc(products.name), asc(stocks.id))
      .limit(10),
  ]);
  const lines = ['INVENTORY:', `- Active products: ${num(counted?.n)}`, 'LOW STOCK:'];
  if (low.length === 0) lines.push('  None — all well stocked.');
  for (const r of low) lines.push(`  - ${r.name}: ${qtyText(r.qty)} left (min ${qtyText(r.minQty)})`);
  return lines.join('\n');
}

async function topProductsBlock(b: Bounds): Promise<string> {
  const sold = sql<number>`SUM(${order_items.qty})`;
  const rows = await db
    .select({ name: products.name, sold, revenue: sql<number>`SUM(${order_items.total_cents})` })
    .from(order_items)
    .innerJoin(orders, eq(orders.id, order_items.order_id))
    .innerJoin(variants, eq(variants.id, order_items.variant_id))
    .innerJoin(products, eq(products.id, variants.product_id))
    .where(and(await paidSales(), inPeriod(b.last30), isNull(order_items.deleted_at)))
    .groupBy(products.id)
    .orderBy(desc(sold), asc(products.name))
    .limit(5);
  const lines = ['TOP PRODUCTS (last 30 days):'];
  if (rows.length === 0) lines.push('  No sales data yet.');
  rows.forEach((r, i) => lines.push(`  ${i + 1}. ${r.name} — ${qtyText(r.sold)} units sold (${formatMoney(r.revenue)})`));
  return lines.join('\n');
}

/** " (p% vs prior)" with one decimal; nothing when the prior revenue is not above 0. */
export function changeNote(current: number, prior: number): string {
  if (!(prior > 0)) return '';
  return ` (${(((current - prior) / prior) * 100).toFixed(1)}% vs prior)`;
}

async function comparisonBlock(b: Bounds): Promise<string> {
  const [today, yesterday, week, lastWeek, month] = await Promise.all([
    periodTotals(b.today),
    periodTotals(b.yesterday),
    periodTotals(b.thisWeek),
    periodTotals(b.lastWeek),
    periodTotals(b.last30),
  ]);
  const line = (t: PeriodTotals) => `${formatMoney(t.revenue)} / ${t.count} orders`;
  return [
    'PERIOD COMPARISON:',
    `- Today: ${line(today)}${changeNote(today.revenue, yesterday.revenue)}`,
    `- Yesterday: ${line(yesterday)}`,
    `- This week (7d): ${line(week)}${changeNote(week.revenue, lastWeek.revenue)}`,
    `- Last week (7–14d): ${line(lastWeek)}`,
    `- Last 30 days: ${line(month)}`,
  ].join('\n');
}

async function threePeriods(b: Bounds): Promise<[PeriodTotals, PeriodTotals, PeriodTotals]> {
  return Promise.all([periodTotals(b.today), periodTotals(b.thisWeek), periodTotals(b.last30)]);
}

async function orderStatsBlock(b: Bounds): Promise<string> {
  const [today, week, month] = await threePeriods(b);
  const line = (t: PeriodTotals) => `${t.count} orders / ${formatMoney(t.revenue)}`;
  return ['ORDER STATS:', `- Today: ${line(today)}`, `- Last 7 days: ${line(week)}`, `- Last 30 days: ${line(month)}`].join('\n');
}

async function snapshotBlock(b: Bounds): Promise<string> {
  const [today, week, month] = await threePeriods(b);
  const line = (t: PeriodTotals) => `${formatMoney(t.revenue)} / ${t.count} orders`;
  return ['SNAPSHOT:', `- Today: ${line(today)}`, `- Last 7 days: ${line(week)}`, `- Last 30 days: ${line(month)}`].join('\n');
}

async function dailyTrendBlock(b: Bounds): Promise<string> {
  const rows = await db
    .select({ at: orders.created_at, total: orders.total_cents })
    .from(orders)
    .where(and(await paidSales(), inPeriod(b.thisWeek)));
  // Grouped by the shop's own calendar day, not the UTC date the rows are stamped in.
  const days = new Map<string, PeriodTotals>();
  for (const r of rows) {
    const day = dbTimeToLocalYmd(r.at);
    const t = days.get(day) ?? { revenue: 0, count: 0 };
    t.revenue += num(r.total);
    t.count += 1;
    days.set(day, t);
  }
  const lines = ['DAILY BREAKDOWN (last 7 days):'];
  if (days.size === 0) lines.push('  No data for this period.');
  for (const [day, t] of [...days.entries()].sort(([a], [b]) => a.localeCompare(b))) {
    lines.push(`  ${day}: ${formatMoney(t.revenue)} (${t.count} orders)`);
  }
  return lines.join('\n');
}

async function businessName(): Promise<string> {
  const [row] = await db.select({ name: businesses.name }).from(businesses).where(eq(businesses.id, await currentBusinessId())).limit(1);
  return row && row.name.trim() !== '' ? row.name : 'this business';
}

const RULES = [
  'RULES:',
  '- Answer in 2–4 sentences unless a detailed breakdown is explicitly requested',
  '- Be direct, practical, and business-focused',
  '- Never invent numbers not present above',
  '- If data is insufficient, say so honestly',
  '- You can do basic math on the numbers provided',
  '- Use markdown formatting: **bold** for key numbers, bullet lists with "- " prefix, numbered lists with "1. " prefix',
  '- Each list item MUST be on its own line — never put multiple items on the same line',
  '- "Best" always means highest REVENUE, not highest order count — unless the user explicitly asks about order count',
];

/**
 * The system prompt for a question. `intentText` (a suggestion's English
 * question) picks the figures when the question itself is in another
 * language, whose words the keyword patterns do not know.
 */
export async function buildAssistantPrompt(question: string, options: PromptOptions & { intentText?: string } = {}): Promise<string> {
  const symbol = useBusinessSettingsStore.getState().currencySymbol.trim() || 'Rs';
  const clock = options.now === undefined ? new Date() : new Date(options.now);
  const date = format(clock, 'EEEE, MMMM d, yyyy');
  const b = bounds(options.now);
  const intents = detectAssistantIntents(options.intentText ? `${options.intentText}\n${question}` : question);
  const builders: Record<AssistantIntent, () => Promise<string>> = {
    inventory: () => inventoryBlock(),
    top_products: () => topProductsBlock(b),
    comparison: () => comparisonBlock(b),
    order_stats: () => orderStatsBlock(b),
    daily_trend: () => dailyTrendBlock(b),
    snapshot: () => snapshotBlock(b),
  };
  const [name, ...blocks] = await Promise.all([businessName(), ...intents.map((i) => builders[i]())]);
  const text = [`You are IVRA, the AI business assistant for ${name}.`, `Today is ${date}. Currency: ${symbol}`, '', blocks.join('\n\n'), '', ...RULES].join('\n');
  return text.trim();
}
