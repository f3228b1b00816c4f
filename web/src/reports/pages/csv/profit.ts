/**
 * The profit-and-loss CSV: Section, Metric, Value rows for the totals and
 * each channel shown, the top products, the schemes when any cost
 * something, and with uncosted sales the estimate at the assumed margin
 * and the products missing a cost. Margins with two decimals.
 */
import { fromFixedQty } from '../../../catalogue/quantity';
import type { Translator } from '../../../i18n';
import type { CsvCell, CsvFile } from '../../../print/report/csv';
import type { ProfitBlock, ProfitLoss } from '../../queries/profit';
import { marginEstimate } from '../calc';
import { csvCount, csvMoney, csvPct, csvQty, reportFileName, type Channels } from '../cells';

export interface ProfitView {
  channels: Channels;
  /** The exchanges block is shown. */
  exchanges: boolean;
  assumedMarginPct: number;
}

export const hasSchemeCost = (p: ProfitLoss): boolean =>
  p.promos.length > 0 || p.totals.promo.free_cost_cents !== 0 || p.totals.promo.scheme_discount_cents !== 0;

export function sourceLabel(source: string, t: Translator): string {
  switch (source) {
    case 'pos':
      return t('reports.profitLoss.sourcePos');
    case 'invoices':
      return t('reports.profitLoss.sourceB2b');
    case 'exchanges':
      return t('reports.profitLoss.sourceExchange');
    default:
      return t('reports.profitLoss.sourcePosB2b');
  }
}

export const reasonLabel = (reason: string, t: Translator): string =>
  reason === 'no_stock_cost' ? t('reports.profitLoss.reasonNoStockCost') : t('reports.profitLoss.reasonNoVariantCost');

export function profitLossCsv(p: ProfitLoss, view: ProfitView, t: Translator): CsvFile | null {
  const k = (name: string) => t(`reports.profitLoss.csv.${name}`);
  if (p.totals.line_count === 0 && p.top_products.length === 0 && p.missing_cost.length === 0) return null;
  const rows: CsvCell[][] = [[k('section'), k('metric'), k('value')]];
  const block = (section: string, b: ProfitBlock, full: boolean) => {
    rows.push([section, k('netRevenue'), csvMoney(b.revenue_cents)]);
    if (full) {
      rows.push([section, k('discounts'), csvMoney(b.discount_cents)]);
      rows.push([section, k('taxCollected'), csvMoney(b.tax_cents)]);
    }
    rows.push([section, k('cogs'), csvMoney(b.cogs_cents)]);
    rows.push([section, k('grossProfit'), csvMoney(b.gross_profit_cents)]);
    rows.push([section, k('marginPct'), csvPct(b.margin_pct, 2)]);
  };
  block(k('totals'), p.totals, true);
  if (view.channels.split) {
    block(k('pos'), p.pos, true);
    block(k('b2bInvoices'), p.invoices, true);
  }
  if (view.exchanges) block(t('reports.profitLoss.exchanges'), p.exchanges, false);
  rows.push([]);
  rows.push([k('topProfitProducts')]);
  rows.push([k('product'), k('sku'), k('qtySold'), k('freeQty'), k('revenue'), k('cogs'), k('profit'), k('marginPct')]);
  for (const v of p.top_products) {
    rows.push([
      v.product_name,
      v.variant_sku ?? '',
      csvQty(fromFixedQty(v.qty_sold_units)),
      csvQty(fromFixedQty(v.free_qty_units)),
      csvMoney(v.revenue_cents),
      csvMoney(v.cogs_cents),
      csvMoney(v.gross_profit_cents),
      csvPct(v.margin_pct, 2),
    ]);
  }
  if (hasSchemeCost(p)) {
    const schemes = k('schemes');
    const promoRows = (section: string, b: ProfitBlock, withTotal: boolean) => {
      rows.push([schemes, `${section} ${k('freeQty')}`, csvQty(fromFixedQty(b.promo.free_qty_units))]);
      rows.push([schemes, `${section} ${k('freeCost')}`, csvMoney(b.promo.free_cost_cents)]);
      rows.push([schemes, `${section} ${k('schemeDiscount')}`, csvMoney(b.promo.scheme_discount_cents)]);
      if (withTotal) rows.push([schemes, `${section} ${k('schemeTotalCost')}`, csvMoney(b.promo.free_cost_cents + b.promo.scheme_discount_cents)]);
    };
    rows.push([]);
    promoRows(k('totals'), p.totals, true);
    if (view.channels.split) {
      promoRows(k('pos'), p.pos, false);
      promoRows(k('b2bInvoices'), p.invoices, false);
    }
    if (p.promos.length) {
      rows.push([]);
      rows.push([k('scheme'), k('schemeType'), k('freeQty'), k('freeCost'), k('schemeDiscount'), k('schemeTotalCost'), k('schemeShare'), k('docs')]);
      for (const s of p.promos) {
        rows.push([
          s.promotion_name || t('reports.profitLoss.deletedScheme'),
          s.promotion_type,
          csvQty(fromFixedQty(s.free_qty_units)),
          csvMoney(s.free_cost_cents),
          csvMoney(s.discount_cents),
          csvMoney(s.total_cost_cents),
          csvPct(s.profit_share_pct, 2),
          csvCount(s.doc_count),
        ]);
      }
    }
  }
  if (p.missing_cost.length) {
    const est = marginEstimate(p.totals, view.assumedMarginPct);
    const section = k('missingCostEstimate');
    rows.push([]);
    rows.push([section, k('uncostedRevenue'), csvMoney(p.totals.uncosted_revenue_cents)]);
    rows.push([section, k('assumedMarginPct'), csvPct(est?.margin_pct ?? 0, 2)]);
    if (est) {
      rows.push([section, k('estimatedProfit'), csvMoney(est.est_profit_cents)]);
      rows.push([section, k('estimatedTotalRevenue'), csvMoney(est.est_total_revenue_cents)]);
      rows.push([section, k('estimatedTotalProfit'), csvMoney(est.est_total_profit_cents)]);
      rows.push([section, k('estimatedTotalMarginPct'), csvPct(est.est_total_margin_pct, 2)]);
    }
    rows.push([]);
    rows.push([k('missingCost')]);
    rows.push([k('product'), k('sku'), k('source'), k('reason'), k('revenue'), k('qtySold')]);
    for (const m of p.missing_cost) {
      rows.push([m.product_name, m.variant_sku ?? '', sourceLabel(m.source, t), reasonLabel(m.reason, t), csvMoney(m.revenue_cents), csvQty(fromFixedQty(m.qty_sold_units))]);
    }
  }
  return { rows, filename: reportFileName('profit-loss-', p.range, '.csv') };
}
