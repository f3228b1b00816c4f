/**
 * The product and staff performance CSVs, one per tab. A change against
 * the previous period with nothing sold then is written "NEW". Incentives
 * follow the chosen basis and rate (see ../calc.ts). No file for an
 * empty tab.
 */
import { fromFixedQty } from '../../../catalogue/quantity';
import type { Translator } from '../../../i18n';
import type { CsvCell, CsvFile } from '../../../print/report/csv';
import type { ProductPerformance } from '../../queries/productPerformance';
import type { MixEntry, StaffEntry, StaffPerformance } from '../../queries/staffPerformance';
import { clampPct, incentiveOf, type ProductTab } from '../calc';

export type { ProductTab } from '../calc';
import { csvCount, csvMoney, csvPct, csvQty, reportFileName, type Channels } from '../cells';

export const NEW_MARK = 'NEW';
const change = (pct: number | null): CsvCell => (pct === null ? NEW_MARK : csvPct(pct));

export const PRODUCT_TABS: readonly ProductTab[] = ['products', 'brands', 'categories', 'regions'];

export function productPerformanceCsv(r: ProductPerformance, tab: ProductTab, t: Translator): CsvFile | null {
  const k = (name: string) => t(`reports.productPerformance.csv.${name}`);
  const rows: CsvCell[][] = [];
  if (tab === 'products') {
    if (r.products.length === 0) return null;
    rows.push([k('product'), k('sku'), k('brand'), k('category'), k('qty'), k('freeQty'), k('revenue'), k('customers'), k('prevRevenue'), k('change'), k('share')]);
    for (const p of r.products) {
      rows.push([
        p.product_name,
        p.variant_sku ?? '',
        p.brand_name,
        p.category_name,
        csvQty(p.qty),
        csvQty(p.free_qty),
        csvMoney(p.revenue_cents),
        csvCount(p.customer_count),
        csvMoney(p.prev_revenue_cents),
        change(p.change_pct),
        csvPct(p.share_pct),
      ]);
    }
    return { rows, filename: reportFileName('product-performance-', r.range, '.csv') };
  }
  if (tab === 'regions') {
    if (r.regions.length === 0) return null;
    rows.push([k('region'), k('product'), k('sku'), k('qty'), k('revenue'), k('regionShare')]);
    for (const g of r.regions) for (const p of g.products) rows.push([g.region_name, p.product_name, p.variant_sku ?? '', csvQty(p.qty), csvMoney(p.revenue_cents), csvPct(p.share_pct)]);
    return { rows, filename: reportFileName('product-performance-', r.range, '-regions.csv') };
  }
  const groups = tab === 'brands' ? r.brands : r.categories;
  if (groups.length === 0) return null;
  rows.push([tab === 'brands' ? k('brand') : k('category'), k('products'), k('qty'), k('revenue'), k('prevRevenue'), k('change'), k('share')]);
  for (const g of groups) rows.push([g.name, csvCount(g.product_count), csvQty(g.qty), csvMoney(g.revenue_cents), csvMoney(g.prev_revenue_cents), change(g.change_pct), csvPct(g.share_pct)]);
  return { rows, filename: reportFileName('product-performance-', r.range, `-${tab}.csv`) };
}

export type StaffTab = 'staff' | 'brands' | 'products' | 'customers' | 'incentives';
export const STAFF_TABS: readonly StaffTab[] = ['staff', 'brands', 'products', 'customers', 'incentives'];
export type IncentiveBasis = 'revenue' | 'profit' | 'collections';
export const INCENTIVE_BASES: readonly IncentiveBasis[] = ['revenue', 'profit', 'collections'];

export function basisAmount(s: StaffEntry, basis: IncentiveBasis): number {
  if (basis === 'profit') return s.gross_profit_cents;
  if (basis === 'collections') return s.collections_cents;
  return s.revenue_cents;
}

export const staffName = (s: StaffEntry, t: Translator): string => s.user_name || t('reports.staffPerformance.unnamed');
export const basisLabel = (b: IncentiveBasis, t: Translator): string =>
  t(b === 'profit' ? 'reports.staffPerformance.basisProfit' : b === 'collections' ? 'reports.staffPerformance.basisCollections' : 'reports.staffPerformance.basisRevenue');

export interface StaffView {
  channels: Channels;
  basis: IncentiveBasis;
  ratePct: number;
}

export function staffPerformanceCsv(r: StaffPerformance, tab: StaffTab, view: StaffView, t: Translator): CsvFile | null {
  const k = (name: string) => t(`reports.staffPerformance.csv.${name}`);
  if (r.staff.length === 0) return null;
  const rows: CsvCell[][] = [];
  if (tab === 'staff') {
    rows.push([
      k('staff'),
      k('role'),
      k('sales'),
      ...(view.channels.split ? [k('posSales'), k('invoiceSales')] : []),
      k('bills'),
      k('qty'),
      k('freeQty'),
      k('avgSale'),
      k('discount'),
      k('schemeDiscount'),
      k('returns'),
      k('grossProfit'),
      k('margin'),
      k('collections'),
      k('customers'),
      k('activeDays'),
      k('prevSales'),
      k('change'),
      k('share'),
    ]);
    for (const s of r.staff) {
      rows.push([
        staffName(s, t),
        s.role,
        csvMoney(s.revenue_cents),
        ...(view.channels.split ? [csvMoney(s.pos_revenue_cents), csvMoney(s.invoice_revenue_cents)] : []),
        csvCount(s.doc_count),
        csvQty(s.qty),
        csvQty(fromFixedQty(s.promo.free_qty_units)),
        csvMoney(s.avg_sale_cents),
        csvMoney(s.discount_cents),
        csvMoney(s.promo.scheme_discount_cents),
        csvMoney(s.returns_cents),
        csvMoney(s.gross_profit_cents),
        csvPct(s.margin_pct),
        csvMoney(s.collections_cents),
        csvCount(s.customer_count),
        csvCount(s.active_days),
        csvMoney(s.prev_revenue_cents),
        change(s.change_pct),
        csvPct(s.share_pct),
      ]);
    }
    return { rows, filename: reportFileName('staff-performance-', r.range, '.csv') };
  }
  if (tab === 'incentives') {
    const rate = clampPct(view.ratePct);
    rows.push([k('staff'), k('role'), k('basis'), k('basisAmount'), k('rate'), k('incentive')]);
    for (const s of r.staff) {
      const amount = basisAmount(s, view.basis);
      rows.push([staffName(s, t), s.role, basisLabel(view.basis, t), csvMoney(amount), String(rate), csvMoney(incentiveOf(amount, rate))]);
    }
    return { rows, filename: reportFileName('staff-performance-', r.range, '-incentives.csv') };
  }
  const mixOf = (s: StaffEntry): MixEntry[] => (tab === 'brands' ? s.brands : tab === 'products' ? s.products : s.customers);
  const head = tab === 'brands' ? [k('brand')] : tab === 'products' ? [k('product'), k('sku')] : [k('customer')];
  rows.push([k('staff'), k('role'), ...head, k('qty'), k('sales'), k('bills'), k('share')]);
  for (const s of r.staff) {
    for (const m of mixOf(s)) {
      const name = tab === 'brands' ? m.name || t('reports.staffPerformance.noBrand') : m.name;
      rows.push([staffName(s, t), s.role, name, ...(tab === 'products' ? [m.sub ?? ''] : []), csvQty(m.qty), csvMoney(m.revenue_cents), csvCount(m.doc_count), csvPct(m.share_pct)]);
    }
  }
  if (rows.length === 1) return null;
  return { rows, filename: reportFileName('staff-performance-', r.range, `-${tab}.csv`) };
}
