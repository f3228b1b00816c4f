/**
 * The serial-units CSVs (the units sold or in stock, one row per unit, and
 * the roll-up by product) and the controlled register's CSV: per item an
 * opening row (the range's first day, dd/MM/yyyy like the movements'
 * dates, the word "Opening" and the opening balance), then one row per
 * movement with its running balance. A sale figure is written only for a
 * unit that earned it. No file without rows.
 */
import type { Translator } from '../../../i18n';
import { formatDisplayDate, formatDisplayDateTime } from '../../../lib/dates';
import { formatCnic } from '../../../catalogue/buyer';
import type { CsvCell, CsvFile } from '../../../print/report/csv';
import type { ControlledRegister, RegisterSource } from '../../queries/register';
import type { SerialProductRollUp, SerialUnitReportRow } from '../../queries/serials';
import type { ReportDateRange } from '../../query';
import { csvCount, csvMoney, csvPct, csvQty, reportFileName } from '../cells';
import { prescriberOf } from './customers';

export type SerialTab = 'sales' | 'stock' | 'products';
export const SERIAL_TABS: readonly SerialTab[] = ['sales', 'stock', 'products'];

const STATUS_KEYS: Readonly<Record<string, string>> = { in_stock: 'inStock', sold: 'sold', returned: 'returned', rma: 'rma', written_off: 'writtenOff' };
const CONDITION_KEYS: ReadonlySet<string> = new Set(['new', 'used', 'refurb']);

export const serialStatusLabel = (status: string, t: Translator): string => {
  const key = STATUS_KEYS[status];
  return key ? t(`serial.status.${key}`) : status;
};

export const serialConditionLabel = (condition: string | null, t: Translator): string =>
  condition && CONDITION_KEYS.has(condition) ? t(`serial.condition.${condition}`) : (condition ?? '');

export const channelLabel = (channel: SerialUnitReportRow['channel'], t: Translator): string => (channel ? t(`reports.serialUnits.channel.${channel}`) : '');

/** Whom a unit went to: the customer, else the supplier of the exchange it left through. */
export const soldToOf = (u: SerialUnitReportRow): string => u.customer_name ?? u.sold_supplier_name ?? '';

export function serialUnitsCsv(units: readonly SerialUnitReportRow[], tab: 'sales' | 'stock', range: ReportDateRange, t: Translator): CsvFile | null {
  if (units.length === 0) return null;
  const k = (name: string) => t(`reports.serialUnits.csv.${name}`);
  const rows: CsvCell[][] = [
    [
      k('serial'),
      k('product'),
      k('sku'),
      k('brand'),
      k('status'),
      k('condition'),
      k('received'),
      k('source'),
      k('sourceDoc'),
      k('cost'),
      k('soldAt'),
      k('document'),
      k('channel'),
      k('soldTo'),
      k('buyer'),
      k('buyerPhone'),
      k('buyerId'),
      k('buyerAddress'),
      k('soldBy'),
      k('salePrice'),
      k('profit'),
      k('daysHeld'),
      k('warrantyUntil'),
      k('note'),
    ],
  ];
  for (const u of units) {
    rows.push([
      u.serial_no || u.unit_id,
      u.product_name,
      u.sku ?? '',
      u.brand_name ?? '',
      serialStatusLabel(u.status, t),
      serialConditionLabel(u.condition, t),
      formatDisplayDate(u.received_at),
      u.intake_party_name ?? '',
      u.intake_doc_no ?? '',
      csvMoney(u.cost_cents),
      u.sold_at ? formatDisplayDateTime(u.sold_at) : '',
      u.doc_no ?? '',
      channelLabel(u.channel, t),
      soldToOf(u),
      u.buyer?.name ?? '',
      u.buyer?.phone ?? '',
      formatCnic(u.buyer?.cnic),
      u.buyer?.address ?? '',
      u.staff_name ?? '',
      u.earning ? csvMoney(u.sale_cents) : '',
      csvMoney(u.profit_cents),
      csvCount(u.days_held),
      u.warranty_until ?? '',
      u.note ?? '',
    ]);
  }
  return { rows, filename: reportFileName('serial-units-', range, `-${tab}.csv`) };
}

export function serialProductsCsv(products: readonly SerialProductRollUp[], range: ReportDateRange, t: Translator): CsvFile | null {
  if (products.length === 0) return null;
  const k = (name: string) => t(`reports.serialUnits.csv.${name}`);
  const rows: CsvCell[][] = [[k('product'), k('sku'), k('brand'), k('held'), k('stockValue'), k('sold'), k('returned'), k('revenue'), k('cogs'), k('profit'), k('margin'), k('avgDays')]];
  for (const p of products) {
    rows.push([
      p.product_name,
      p.sku ?? '',
      p.brand_name ?? '',
      csvCount(p.held),
      csvMoney(p.held_cost_cents),
      csvCount(p.sold),
      csvCount(p.returned),
      csvMoney(p.revenue_cents),
      csvMoney(p.cogs_cents),
      csvMoney(p.profit_cents),
      `${String(csvPct(p.margin_pct))}%`,
      csvCount(p.avg_days_to_sell),
    ]);
  }
  return { rows, filename: reportFileName('serial-units-', range, '-products.csv') };
}

const SOURCE_KEYS: Readonly<Record<RegisterSource, string>> = {
  purchase: 'srcPurchase',
  purchase_return: 'srcPurchaseReturn',
  sale: 'srcSale',
  sale_return: 'srcSaleReturn',
  invoice: 'srcInvoice',
  credit_note: 'srcCreditNote',
  exchange_out: 'srcExchangeOut',
  exchange_in: 'srcExchangeIn',
};

export const registerSourceLabel = (source: RegisterSource, t: Translator): string => t(`reports.controlledRegister.${SOURCE_KEYS[source]}`);

export function controlledRegisterCsv(r: ControlledRegister, t: Translator): CsvFile | null {
  if (r.items.length === 0) return null;
  const k = (name: string) => t(`reports.controlledRegister.csv.${name}`);
  const rows: CsvCell[][] = [
    [k('item'), k('sku'), k('date'), k('document'), k('kind'), k('party'), k('buyer'), k('buyerPhone'), k('buyerId'), k('buyerAddress'), k('prescriber'), k('batch'), k('in'), k('out'), k('balance')],
  ];
  for (const item of r.items) {
    const sku = item.sku ?? '';
    rows.push([item.product_name, sku, formatDisplayDate(r.from), t('reports.controlledRegister.opening'), '', '', '', '', '', '', '', '', '', '', csvQty(item.opening)]);
    for (const m of item.rows) {
      rows.push([
        item.product_name,
        sku,
        formatDisplayDateTime(m.ts),
        m.doc_no,
        registerSourceLabel(m.source, t),
        m.party ?? '',
        m.buyer?.name ?? '',
        m.buyer?.phone ?? '',
        formatCnic(m.buyer?.cnic),
        m.buyer?.address ?? '',
        prescriberOf(m.buyer?.extra ?? null),
        m.batch_no ?? '',
        m.in_qty ? csvQty(m.in_qty) : '',
        m.out_qty ? csvQty(m.out_qty) : '',
        csvQty(m.balance),
      ]);
    }
  }
  return { rows, filename: reportFileName('controlled-register-', { from: r.from, to: r.to }, '.csv') };
}
