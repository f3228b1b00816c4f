/**
 * The three fixed-width text files of the distributor exports: CUST.txt
 * (the customer master), INV.txt (sales per customer and variant) and
 * STOCK.txt (stock on hand), built from one data set and its settings.
 *
 * Layout: a header line of the column names, then one line per record;
 * fields left-aligned, padded on the right to their width and separated by
 * one space; lines joined by "\n" with none after the last. A width is a
 * minimum: only the fields marked cut are cut. Widths count UTF-16 code
 * units, not bytes. A line break or tab inside any value is written as a
 * space, so each record stays one line. A list without records gives the
 * header alone; the builders never fail.
 */
import { formatQty } from '../../catalogue/quantity';
import { formatDisplayDate, getCurrentDate, type Clock } from '../../lib/dates';
import { centsText, divRoundHalfUp } from './amounts';
import { createExportCodeMapper, customerCategoryExportCode, specialExportFileName, type SpecialReportSettings } from './codes';
import type { SpecialReportData, SpecialSalesLine } from './data';

interface Column {
  name: string;
  width: number;
  cut?: boolean;
  /** The header's own width where it differs from the data's. */
  headerWidth?: number;
}

const LINE_BREAKS = /[\r\n\t\v\f\u0085\u2028\u2029]/g;

/** The value on one line: breaks and tabs become spaces. */
export const oneLine = (text: string): string => text.replace(LINE_BREAKS, ' ');
const upper = (text: string | null | undefined): string => oneLine(text ?? '').toUpperCase();

function field(value: string, column: Column): string {
  const text = oneLine(value);
  return (column.cut ? text.slice(0, column.width) : text).padEnd(column.width, ' ');
}

function fixedWidthText(columns: readonly Column[], rows: readonly string[][]): string {
  const header = columns.map((c) => c.name.padEnd(c.headerWidth ?? c.width, ' ')).join(' ');
  return [header, ...rows.map((values) => columns.map((c, i) => field(values[i] ?? '', c)).join(' '))].join('\n');
}

/** The batch rule: the code or the default, upper-cased; past 10 characters the first is dropped; then cut and padded to 10. */
export function exportBatchCode(batch: string | null | undefined, fallback: string): string {
  let code = upper(batch?.trim() ? batch : fallback);
  if (code.length > 10) code = code.slice(1);
  return code.slice(0, 10).padEnd(10, ' ');
}

const productText = (name: string, sku: string | null): string => `${name} ${sku ?? ''}`.trim();

const CUST_COLUMNS: readonly Column[] = [
  { name: 'DSTBID', width: 6 },
  { name: 'CUSTID', width: 10 },
  { name: 'CUSTNAME', width: 50, cut: true },
  { name: 'ADDRESS', width: 50, cut: true },
  { name: 'CT', width: 2 },
  { name: 'TOWNID', width: 16 },
  { name: 'TOWN', width: 50, cut: true },
];

export function buildCustTxt(data: SpecialReportData, settings: SpecialReportSettings): string {
  const codes = createExportCodeMapper(data);
  const rows = data.customers.map((c) => {
    const address = c.address?.trim() ? upper(c.address) : `${upper(c.name)} - ${upper(c.region_name)}`;
    return [
      settings.dstbid,
      `${settings.codePrefix}${codes.customer(c.id)}`,
      upper(c.name),
      address,
      customerCategoryExportCode(c.category),
      codes.region(c.region_id),
      upper(c.region_name),
    ];
  });
  return fixedWidthText(CUST_COLUMNS, rows);
}

/** One INV.txt record: a customer's trade in one variant over the range. */
export interface InvRecord {
  customer_id: string;
  customer_name: string;
  customer_category: string | null;
  region_id: string | null;
  variant_id: string;
  product_name: string;
  variant_sku: string | null;
  batch_no: string;
  earliest_date: string;
  /** Ten-thousandths of the base unit. */
  qty_units: number;
  bonus_units: number;
  total_cents: number;
}

const pairKey = (l: { customer_id: string; variant_id: string }) => `${l.customer_id}\u0000${l.variant_id}`;

/** Sales lines summed per customer and variant, sorted by earliest date, customer and product. */
export function invRecords(lines: readonly SpecialSalesLine[]): InvRecord[] {
  const records = new Map<string, InvRecord>();
  for (const line of lines) {
    const key = pairKey(line);
    let r = records.get(key);
    if (!r) {
      r = {
        customer_id: line.customer_id,
        customer_name: line.customer_name,
        customer_category: line.customer_category,
        region_id: line.region_id,
        variant_id: line.variant_id,
        product_name: line.product_name,
        variant_sku: line.variant_sku,
        batch_no: line.batch_no,
        earliest_date: line.invoice_date,
        qty_units: 0,
        bonus_units: 0,
        total_cents: 0,
      };
      records.set(key, r);
    }
    if (line.is_bonus) r.bonus_units += line.qty_units;
    else {
      r.qty_units += line.qty_units;
      r.total_cents += line.total_cents;
    }
    if (line.invoice_date < r.earliest_date) r.earliest_date = line.invoice_date;
    if (!r.batch_no && line.batch_no) r.batch_no = line.batch_no;
  }
  return [...records.values()].sort(
    (a, b) =>
      (a.earliest_date < b.earliest_date ? -1 : a.earliest_date > b.earliest_date ? 1 : 0) ||
      a.customer_name.localeCompare(b.customer_name) ||
      a.product_name.localeCompare(b.product_name),
  );
}

const INV_COLUMNS: readonly Column[] = [
  { name: 'DSTBID', width: 6 },
  { name: 'DOCUMENTNO', width: 12 },
  { name: 'DOCDATE', width: 10 },
  { name: 'CUSTID', width: 10 },
  { name: 'CT', width: 2 },
  { name: 'TOWNID', width: 16 },
  { name: 'PRDID', width: 9 },
  { name: 'PRD', width: 50, cut: true },
  { name: 'BATCHNO', width: 10 },
  { name: 'PRICE', width: 12 },
  { name: 'QUANTITY', width: 12 },
  { name: 'BONUS', width: 12 },
  { name: 'DISCOUNTAMNT', width: 12 },
  { name: 'NETAMNT', width: 12 },
  { name: 'R', width: 1 },
];

/** The first INV.txt document number: the setting's digits, or 1 when it holds none. */
function firstDocumentNo(setting: string | number | null | undefined): bigint {
  const digits = String(setting ?? '').trim();
  return /^\d+$/.test(digits) ? BigInt(digits) : 1n;
}

const qtyText = (units: number): string => formatQty(units / 10_000);

export function buildInvTxt(data: SpecialReportData, settings: SpecialReportSettings): string {
  const codes = createExportCodeMapper(data);
  const first = firstDocumentNo(settings.firstDocumentNo);
  const rows = invRecords(data.salesLines).map((r, i) => {
    // PRICE = net ÷ quantity and DISCOUNTAMNT = 3 % of net, both in whole cents rounded half up.
    const price = r.qty_units === 0 ? 0 : divRoundHalfUp(r.total_cents * 10_000, r.qty_units);
    return [
      settings.dstbid,
      `S${(first + BigInt(i)).toString()}`,
      formatDisplayDate(r.earliest_date),
      codes.customer(r.customer_id),
      customerCategoryExportCode(r.customer_category),
      codes.region(r.region_id),
      codes.variant(r.variant_id),
      upper(productText(r.product_name, r.variant_sku)),
      exportBatchCode(r.batch_no, settings.defaultBatchNo),
      centsText(price),
      qtyText(r.qty_units),
      qtyText(r.bonus_units),
      centsText(divRoundHalfUp(r.total_cents * 3, 100)),
      centsText(r.total_cents),
      'S',
    ];
  });
  return fixedWidthText(INV_COLUMNS, rows);
}

const STOCK_COLUMNS: readonly Column[] = [
  { name: 'DSTBID', width: 6 },
  { name: 'CLDATE', width: 10 },
  { name: 'PRDID', width: 9 },
  { name: 'PRD', width: 50, cut: true },
  { name: 'BATCHNO', width: 10 },
  { name: 'EXPDATE', width: 10 },
  { name: 'CLBALANCE', width: 14 },
  { name: 'INTRANSIT', width: 14 },
  { name: 'SHORTAGE', width: 14 },
  { name: 'EXPIRED', width: 14 },
  { name: 'DAMAGE', width: 14 },
  { name: 'OTHER', width: 14 },
  // The header name is padded one wider than its field: the header line is 205 characters, a full record 204.
  { name: 'PURCHASE', width: 13, headerWidth: 14 },
];

export function buildStockTxt(data: SpecialReportData, settings: SpecialReportSettings, now?: Clock): string {
  const codes = createExportCodeMapper(data);
  const today = getCurrentDate(now);
  const closingDate = formatDisplayDate(today);
  const rows = data.stock.map((s) => {
    const qty = qtyText(s.qty_units);
    return [
      settings.dstbid,
      closingDate,
      codes.variant(s.variant_id),
      upper(productText(s.product_name, s.variant_sku)),
      exportBatchCode(s.batch_no, 'DEFAULT'),
      s.expiry_date ? formatDisplayDate(s.expiry_date) : settings.defaultExpiryDate,
      qty,
      '0',
      '0',
      s.expiry_date && s.expiry_date < today ? '1' : '0',
      '0',
      '0',
      // The distributor's system reads PURCHASE as the quantity held, as CLBALANCE.
      qty,
    ];
  });
  return fixedWidthText(STOCK_COLUMNS, rows);
}

export interface BundleEntry {
  name: string;
  content: string;
}

/** The archive's three entries, in order: the prefixed CUST.txt, INV.txt and STOCK.txt. */
export function buildSpecialBundleFiles(data: SpecialReportData, settings: SpecialReportSettings, now?: Clock): BundleEntry[] {
  return [
    { name: specialExportFileName(settings, 'CUST.txt'), content: buildCustTxt(data, settings) },
    { name: specialExportFileName(settings, 'INV.txt'), content: buildInvTxt(data, settings) },
    { name: specialExportFileName(settings, 'STOCK.txt'), content: buildStockTxt(data, settings, now) },
  ];
}
