/**
 * The page-side arithmetic: the rate and margin boxes (digits and "." only,
 * at most six characters, the number clamped to 0–100, 0 when it is not
 * one), the assumed-margin estimate of profit and loss, and the staff
 * incentives, and the rows of product performance's period chart. Amounts
 * round half up to whole cents. The report figures are never changed: the
 * estimate is a separate answer.
 */
import { roundHalfUp } from '../../lib/rounding';
import type { ProductPerformance } from '../queries/productPerformance';

export type ProductTab = 'products' | 'brands' | 'categories' | 'regions';

export const RATE_INPUT_MAX = 6;

/** What the box keeps of typed text. */
export function rateInputText(typed: string): string {
  return typed.replace(/[^0-9.]/g, '').slice(0, RATE_INPUT_MAX);
}

/** The percentage a box's text stands for. */
export function clampPct(value: string | number): number {
  const n = typeof value === 'number' ? value : Number.parseFloat(value);
  if (!Number.isFinite(n)) return 0;
  return Math.min(100, Math.max(0, n));
}

export interface MarginEstimate {
  uncosted_cents: number;
  margin_pct: number;
  est_profit_cents: number;
  est_total_revenue_cents: number;
  est_total_profit_cents: number;
  est_total_margin_pct: number;
}

/** The estimate for uncosted revenue at an assumed margin; null when all is costed or the margin is 0. */
export function marginEstimate(block: { revenue_cents: number; gross_profit_cents: number; uncosted_revenue_cents: number }, marginPct: number): MarginEstimate | null {
  const m = clampPct(marginPct);
  const u = block.uncosted_revenue_cents;
  if (u === 0 || m <= 0) return null;
  const estProfit = roundHalfUp((u * m) / 100);
  const revenue = block.revenue_cents + u;
  const profit = block.gross_profit_cents + estProfit;
  return {
    uncosted_cents: u,
    margin_pct: m,
    est_profit_cents: estProfit,
    est_total_revenue_cents: revenue,
    est_total_profit_cents: profit,
    est_total_margin_pct: revenue === 0 ? 0 : (profit / revenue) * 100,
  };
}

/** A person's incentive: nothing at a rate of 0 or below, nothing on a negative basis. */
export function incentiveOf(basisCents: number, ratePct: number): number {
  const rate = clampPct(ratePct);
  if (rate <= 0) return 0;
  return roundHalfUp((Math.max(0, basisCents) * rate) / 100);
}

/** A row of the period chart: this period's figure beside the previous period's. */
export interface PeriodRow {
  key: string;
  name: string;
  current_cents: number;
  previous_cents: number;
}

/** The most rows the period chart draws; the table below lists them all. */
export const PERIOD_CHART_LIMIT = 8;

/** The chart's height for its rows: a band per row and room for the axis and legend. */
export const periodChartHeight = (rows: number) => rows * 34 + 56;

/**
 * The period chart of product performance for a tab: the first rows of its
 * list (already highest revenue first), this period's revenue beside the
 * previous period's; nameless brands, categories and regions take the
 * given labels. `total` is the length of the whole list.
 */
export function periodRows(data: ProductPerformance, tab: ProductTab, labels: { unassigned: string; noRegion: string }, limit = PERIOD_CHART_LIMIT): { rows: PeriodRow[]; total: number } {
  const all: PeriodRow[] =
    tab === 'products'
      ? data.products.map((p) => ({ key: p.variant_id, name: p.variant_sku ? `${p.product_name} · ${p.variant_sku}` : p.product_name, current_cents: p.revenue_cents, previous_cents: p.prev_revenue_cents }))
      : tab === 'regions'
        ? data.regions.map((r) => ({ key: r.region_id, name: r.region_name || labels.noRegion, current_cents: r.revenue_cents, previous_cents: r.prev_revenue_cents }))
        : (tab === 'brands' ? data.brands : data.categories).map((g) => ({ key: g.id, name: g.name || labels.unassigned, current_cents: g.revenue_cents, previous_cents: g.prev_revenue_cents }));
  return { rows: all.slice(0, Math.max(0, limit)), total: all.length };
}
