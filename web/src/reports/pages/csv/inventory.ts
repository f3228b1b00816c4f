/**
 * The purchases CSVs (bills, items) and the stock-tracking CSV. Stock rows:
 * a serialised item gives one row per unit on hand (its serial number or
 * unit id, quantity 1, its cost, its warranty date in the expiry column and
 * its status as the health); else one row per batch holding stock (an empty
 * batch number shown as "—"); else one row with empty batch columns and the
 * health "none". No file without rows.
 */
import type { Translator } from '../../../i18n';
import { formatDisplayDate } from '../../../lib/dates';
import type { CsvCell, CsvFile } from '../../../print/report/csv';
import type { PurchasesReport } from '../../queries/purchases';
import type { StockTracking } from '../../queries/stock';
import { csvCount, csvMoney, csvQty, DASH, reportFileName } from '../cells';

export type PurchasesTab = 'bills' | 'items';
export const PURCHASES_TABS: readonly PurchasesTab[] = ['bills', 'items'];

export const purchaseStatusLabel = (status: string, t: Translator): string =>
  status === 'received' || status === 'draft' || status === 'cancelled' ? t(`reports.purchases.${status}`) : status;

export function purchasesCsv(r: PurchasesReport, tab: PurchasesTab, t: Translator): CsvFile | null {
  const k = (name: string) => t(`reports.purchases.csv.${name}`);
  const rows: CsvCell[][] = [];
  if (tab === 'bills') {
    if (r.purchases.length === 0) return null;
    rows.push([k('billNo'), k('supplier'), k('date'), k('billDate'), k('status'), k('lines'), k('gross'), k('returns'), k('net'), k('discount'), k('tax'), k('freight'), k('paid'), k('outstanding')]);
    for (const p of r.purchases) {
      rows.push([
        p.invoice_no,
        p.supplier_name,
        formatDisplayDate(p.created_at),
        p.purchase_date ?? '',
        purchaseStatusLabel(p.status, t),
        csvCount(p.line_count),
        csvMoney(p.total_cents),
        csvMoney(p.returns_total_cents),
        csvMoney(p.net_total_cents),
        csvMoney(p.discount_cents),
        csvMoney(p.tax_cents),
        csvMoney(p.freight_cents),
        csvMoney(p.paid_cents),
        csvMoney(p.outstanding_cents),
      ]);
    }
    return { rows, filename: reportFileName('purchases-', r.range, '-bills.csv') };
  }
  if (r.items.length === 0) return null;
  rows.push([k('product'), k('sku'), k('qty'), k('unit'), k('avgCost'), k('totalCost'), k('suppliers'), k('lastBought')]);
  for (const i of r.items) {
    rows.push([i.product_name, i.variant_sku ?? '', csvQty(i.qty), i.base_unit ?? '', csvMoney(i.avg_unit_cost_cents), csvMoney(i.cost_cents), csvCount(i.supplier_count), formatDisplayDate(i.last_purchased_at)]);
  }
  return { rows, filename: reportFileName('purchases-', r.range, '-items.csv') };
}

export function stockTrackingCsv(r: StockTracking, t: Translator): CsvFile | null {
  const k = (name: string) => t(`reports.stockTracking.csv.${name}`);
  const yesNo = (v: boolean) => (v ? k('yes') : k('no'));
  const rows: CsvCell[][] = [
    [
      k('category'),
      k('product'),
      k('sku'),
      k('barcode'),
      k('baseUnit'),
      k('trackBatches'),
      k('trackExpiry'),
      k('totalQty'),
      k('minQty'),
      k('price'),
      k('totalValue'),
      k('batchNo'),
      k('batchQty'),
      k('batchCost'),
      k('batchValue'),
      k('expiryDate'),
      k('daysToExpiry'),
      k('health'),
      k('variantStatus'),
    ],
  ];
  for (const c of r.categories) {
    for (const v of c.variants) {
      const item: CsvCell[] = [
        c.category_name,
        v.product_name,
        v.sku ?? '',
        v.barcode ?? '',
        v.base_unit ?? '',
        yesNo(v.track_batches),
        yesNo(v.track_expiry),
        csvQty(v.total_qty),
        csvQty(v.min_qty),
        csvMoney(v.price_cents),
        csvMoney(v.total_value_cents),
      ];
      if (v.is_serialized && v.serial_units.length > 0) {
        for (const u of v.serial_units) rows.push([...item, u.serial_no || u.unit_code, '1', csvMoney(u.cost_cents), csvMoney(u.cost_cents), u.warranty_until ?? '', '', u.status, v.status]);
        continue;
      }
      const held = v.batches.filter((b) => b.qty !== 0);
      if (held.length > 0) {
        for (const b of held) rows.push([...item, b.batch_no || DASH, csvQty(b.qty), csvMoney(b.cost_cents), csvMoney(b.value_cents), b.expiry_date ?? '', csvCount(b.days_to_expiry), b.health, v.status]);
        continue;
      }
      rows.push([...item, '', '', '', '', '', '', 'none', v.status]);
    }
  }
  if (rows.length === 1) return null;
  return { rows, filename: reportFileName('stock-tracking-', r.range, '.csv') };
}
