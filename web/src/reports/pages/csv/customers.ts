/**
 * The customer purchases, buyers and brand sales CSVs. Customer purchases:
 * one row per customer and item, the counter and invoice figures split
 * when both channels show, else one quantity. Buyers: one row per receipt
 * of the buyers on screen (after the page's search and filters), returns
 * written negative, identity numbers in 5-7-1 groups. Brand sales: region,
 * customer and item rows, or the item summary with each item's share of
 * revenue (one decimal, "0" when nothing was sold). No file without rows.
 */
import type { Translator } from '../../../i18n';
import { formatDisplayDate, formatDisplayDateTime } from '../../../lib/dates';
import { formatCnic } from '../../../catalogue/buyer';
import type { CsvCell, CsvFile } from '../../../print/report/csv';
import type { BrandSales, BuyerEntry, CustomerPurchases } from '../../queries/customers';
import type { ReportDateRange } from '../../query';
import { csvCount, csvMoney, csvQty, reportFileName, type Channels } from '../cells';

export function customerPurchasesCsv(r: CustomerPurchases, ch: Channels, t: Translator, customers = r.customers): CsvFile | null {
  const k = (name: string) => t(`reports.customerPurchases.csv.${name}`);
  const rows: CsvCell[][] = [
    [
      k('customer'),
      k('region'),
      k('product'),
      k('sku'),
      k('unit'),
      ...(ch.split ? [k('orderQty'), k('orderTotal'), k('invoiceQty'), k('invoiceTotal')] : [k('qty')]),
      k('freeQty'),
      k('total'),
    ],
  ];
  for (const c of customers) {
    for (const v of c.variants) {
      rows.push([
        c.customer_name,
        c.region_name ?? '',
        v.product_name,
        v.variant_sku ?? '',
        v.base_unit,
        ...(ch.split ? [csvQty(v.pos_qty), csvMoney(v.pos_revenue_cents), csvQty(v.invoice_qty), csvMoney(v.invoice_revenue_cents)] : [csvQty(v.qty)]),
        csvQty(v.free_qty),
        csvMoney(v.revenue_cents),
      ]);
    }
  }
  if (rows.length === 1) return null;
  return { rows, filename: reportFileName('customer-purchases-', r.range, '.csv') };
}

/** Who prescribed the goods of a receipt, when the shop records it. */
export const prescriberOf = (extra: Record<string, string> | null): string => extra?.doctor ?? '';

export function buyersCsv(buyers: readonly BuyerEntry[], range: ReportDateRange, t: Translator): CsvFile | null {
  const k = (name: string) => t(`reports.buyers.csv.${name}`);
  const rows: CsvCell[][] = [
    [k('buyer'), k('phone'), k('id'), k('area'), k('address'), k('bills'), k('spent'), k('firstSeen'), k('lastSeen'), k('receipt'), k('date'), k('kind'), k('items'), k('amount'), k('status'), k('servedBy'), k('prescriber')],
  ];
  for (const b of buyers) {
    const buyer: CsvCell[] = [
      b.name,
      b.phone ?? '',
      formatCnic(b.cnic),
      b.region_name ?? '',
      b.address ?? '',
      csvCount(b.bills),
      csvMoney(b.spent_cents),
      formatDisplayDate(b.first_at),
      formatDisplayDate(b.last_at),
    ];
    for (const r of b.receipts) {
      rows.push([
        ...buyer,
        r.order_no,
        formatDisplayDateTime(r.ts),
        r.type === 'return' ? t('reports.buyers.return') : t('reports.buyers.sale'),
        csvCount(r.items),
        csvMoney(r.type === 'return' ? -r.total_cents : r.total_cents),
        r.voided ? t('reports.buyers.voided') : '',
        r.staff ?? '',
        prescriberOf(r.extra),
      ]);
    }
  }
  if (rows.length === 1) return null;
  return { rows, filename: reportFileName('buyers-', range, '.csv') };
}

export type BrandSalesTab = 'regions' | 'products';
export const BRAND_SALES_TABS: readonly BrandSalesTab[] = ['regions', 'products'];

export interface BrandProductSummary {
  variant_id: string;
  product_name: string;
  variant_sku: string | null;
  base_unit: string;
  qty: number;
  free_qty: number;
  customer_count: number;
  revenue_cents: number;
}

/** The brand's items over every region and customer, highest revenue first. */
export function brandProductSummary(r: BrandSales): BrandProductSummary[] {
  const byVariant = new Map<string, BrandProductSummary & { customers: Set<string> }>();
  for (const region of r.regions) {
    for (const c of region.customers) {
      for (const p of c.products) {
        const e = byVariant.get(p.variant_id) ?? { variant_id: p.variant_id, product_name: p.product_name, variant_sku: p.variant_sku, base_unit: p.base_unit, qty: 0, free_qty: 0, customer_count: 0, revenue_cents: 0, customers: new Set<string>() };
        e.qty += p.qty;
        e.free_qty += p.free_qty;
        e.revenue_cents += p.revenue_cents;
        e.customers.add(c.customer_id);
        byVariant.set(p.variant_id, e);
      }
    }
  }
  return [...byVariant.values()]
    .map(({ customers, ...e }) => ({ ...e, qty: round4(e.qty), free_qty: round4(e.free_qty), customer_count: customers.size }))
    .sort((a, b) => b.revenue_cents - a.revenue_cents || a.product_name.localeCompare(b.product_name));
}

const round4 = (n: number) => Math.round(n * 10_000) / 10_000;

/** An item's share of the brand's revenue, one decimal; "0" when the brand sold nothing. */
export function shareText(revenueCents: number, totalCents: number): string {
  if (totalCents === 0) return '0';
  return ((revenueCents / totalCents) * 100).toFixed(1);
}

/** The file stem of a brand: its name, or "brand" when it has none. */
export function brandStem(name: string): string {
  return `brand-sales-${name.trim() || 'brand'}-`;
}

export function brandSalesCsv(r: BrandSales, tab: BrandSalesTab, t: Translator): CsvFile | null {
  const k = (name: string) => t(`reports.brandSales.csv.${name}`);
  const rows: CsvCell[][] = [];
  if (tab === 'regions') {
    rows.push([k('customer'), k('region'), k('product'), k('sku'), k('unit'), k('qty'), k('freeQty'), k('revenue')]);
    for (const region of r.regions) {
      const regionName = region.region_name || t('reports.brandSales.noRegion');
      for (const c of region.customers) {
        for (const p of c.products) rows.push([c.customer_name, regionName, p.product_name, p.variant_sku ?? '', p.base_unit, csvQty(p.qty), csvQty(p.free_qty), csvMoney(p.revenue_cents)]);
      }
    }
    if (rows.length === 1) return null;
    return { rows, filename: reportFileName(brandStem(r.brand_name), r.range, '.csv') };
  }
  const products = brandProductSummary(r);
  if (products.length === 0) return null;
  rows.push([k('product'), k('sku'), k('qty'), k('freeQty'), k('customers'), k('revenue'), k('share')]);
  for (const p of products) rows.push([p.product_name, p.variant_sku ?? '', csvQty(p.qty), csvQty(p.free_qty), csvCount(p.customer_count), csvMoney(p.revenue_cents), shareText(p.revenue_cents, r.total_revenue_cents)]);
  return { rows, filename: reportFileName(brandStem(r.brand_name), r.range, '-product-summary.csv') };
}
