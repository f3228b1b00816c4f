/**
 * The sales summary's CSV: the days (their channel columns as the page
 * shows them), an empty row, the top products, and with schemes their
 * free goods and discounts. No file for a summary without a day or a product.
 */
import { fromFixedQty } from '../../../catalogue/quantity';
import type { Translator } from '../../../i18n';
import type { CsvCell, CsvFile } from '../../../print/report/csv';
import type { SalesSummary } from '../../queries/sales';
import { csvCount, csvMoney, csvQty, reportFileName, type Channels } from '../cells';

export function hasSchemes(s: SalesSummary): boolean {
  return s.promo.free_qty_units !== 0 || s.promo.scheme_discount_cents !== 0 || s.top_products.some((p) => p.free_qty !== 0);
}

export function salesSummaryCsv(s: SalesSummary, ch: Channels, t: Translator): CsvFile | null {
  if (s.daily_breakdown.length === 0 && s.top_products.length === 0) return null;
  const k = (name: string) => t(`reports.salesSummary.${name}`);
  const rows: CsvCell[][] = [];
  rows.push([
    k('date'),
    ...(ch.b2c ? [k('orders')] : []),
    ...(ch.b2b ? [k('invoices')] : []),
    ...(ch.split ? [k('posSales'), k('invoiceSales')] : []),
    k('discount'),
    k('tax'),
    k('total'),
  ]);
  for (const d of s.daily_breakdown) {
    rows.push([
      d.date,
      ...(ch.b2c ? [csvCount(d.orders)] : []),
      ...(ch.b2b ? [csvCount(d.invoices)] : []),
      ...(ch.split ? [csvMoney(d.pos_revenue_cents), csvMoney(d.invoice_revenue_cents)] : []),
      csvMoney(d.discount_cents),
      csvMoney(d.tax_cents),
      csvMoney(d.revenue_cents),
    ]);
  }
  rows.push([]);
  rows.push([
    k('product'),
    k('sku'),
    ...(ch.split ? [k('colOrderQty'), k('colOrderTotal'), k('colInvoiceQty'), k('colInvoiceTotal')] : [k('qtySold')]),
    k('colFreeQty'),
    k('total'),
  ]);
  for (const p of s.top_products) {
    rows.push([
      p.product_name,
      p.variant_sku ?? '',
      ...(ch.split ? [csvQty(p.pos_qty), csvMoney(p.pos_revenue_cents), csvQty(p.invoice_qty), csvMoney(p.invoice_revenue_cents)] : [csvQty(p.qty_sold)]),
      csvQty(p.free_qty),
      csvMoney(p.revenue_cents),
    ]);
  }
  if (hasSchemes(s)) {
    rows.push([]);
    rows.push([k('schemesTitle')]);
    rows.push([k('colFreeQty'), csvQty(fromFixedQty(s.promo.free_qty_units))]);
    rows.push([k('schemeDiscounts'), csvMoney(s.promo.scheme_discount_cents)]);
  }
  return { rows, filename: reportFileName('sales-summary-', s.range, '.csv') };
}
