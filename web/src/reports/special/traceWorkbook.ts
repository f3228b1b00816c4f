/**
 * The traceability workbook ("Product Traceability Record"): which customer
 * received which product from which batch over the range, one row per
 * customer and variant with the quantity delivered (free goods included),
 * dated at the first sale. Its CODE column is the CUSTID of CUST.txt built
 * from the same data set. A failure to load the writer or to save propagates.
 */
import type { Workbook } from 'exceljs';
import { formatDisplayDate } from '../../lib/dates';
import { createExportCodeMapper, type SpecialReportSettings } from './codes';
import type { SpecialReportData, SpecialSalesLine } from './data';
import { FONT_SIZE, headerBorder, newWorkbook, ROW_HEIGHT, saveWorkbook, solidFill, styleCells, themeFont, workbookFileName } from './workbook';

export interface TraceRecord {
  customer_id: string;
  customer_name: string;
  region_name: string | null;
  product_name: string;
  variant_sku: string | null;
  batch_no: string;
  earliest_date: string;
  /** Ten-thousandths of the base unit. */
  qty_units: number;
}

/** One record per customer and variant, sorted by earliest date, customer and product. */
export function traceRecords(lines: readonly SpecialSalesLine[]): TraceRecord[] {
  const records = new Map<string, TraceRecord>();
  for (const l of lines) {
    const key = `${l.customer_id}\u0000${l.variant_id}`;
    let r = records.get(key);
    if (!r) {
      r = {
        customer_id: l.customer_id,
        customer_name: l.customer_name,
        region_name: l.region_name,
        product_name: l.product_name,
        variant_sku: l.variant_sku,
        batch_no: l.batch_no,
        earliest_date: l.invoice_date,
        qty_units: 0,
      };
      records.set(key, r);
    }
    r.qty_units += l.qty_units;
    if (l.invoice_date < r.earliest_date) r.earliest_date = l.invoice_date;
    if (!r.batch_no && l.batch_no) r.batch_no = l.batch_no;
  }
  return [...records.values()].sort(
    (a, b) =>
      (a.earliest_date < b.earliest_date ? -1 : a.earliest_date > b.earliest_date ? 1 : 0) ||
      a.customer_name.localeCompare(b.customer_name) ||
      a.product_name.localeCompare(b.product_name),
  );
}

const HEADERS = ['DISTRIBUTOR', 'LOCATION NAME', 'SALES DATE', 'CODE', 'CUSTOMER NAME', 'SUB AREA', 'PRODUCT NAME', 'BATCH NUMBER', 'INVOICEING QUANTITY'];
const WIDTHS = [18, 24, 15, 16, 30, 22, 38, 22, 16];
const COLUMNS = HEADERS.length;

export async function buildTraceabilityWorkbook(data: SpecialReportData, settings: SpecialReportSettings, now = new Date()): Promise<Workbook> {
  const codes = createExportCodeMapper(data);
  const { workbook, sheet } = await newWorkbook('Product Traceability Record', 16, WIDTHS, now);
  sheet.views = [{ state: 'frozen', xSplit: 0, ySplit: 3, topLeftCell: 'A4', activeCell: 'A1' }];
  sheet.pageSetup.printTitlesRow = '3:3';

  const titles = [
    ['PRODUCT TRACEABILITY RECORD', ROW_HEIGHT.title, themeFont(FONT_SIZE.title, 'ink', true)],
    [`${data.brand_name || 'Brand'}  •  ${formatDisplayDate(data.range.from)} – ${formatDisplayDate(data.range.to)}`, ROW_HEIGHT.subtitle, themeFont(FONT_SIZE.subtitle, 'muted')],
  ] as const;
  titles.forEach(([text, height, font], i) => {
    const row = i + 1;
    sheet.mergeCells(row, 1, row, COLUMNS);
    const cell = sheet.getCell(row, 1);
    cell.value = text;
    cell.font = font;
    cell.alignment = { horizontal: 'left', vertical: 'middle', indent: 1 };
    styleCells(sheet, row, 1, COLUMNS, (c) => (c.fill = solidFill('titleBg')));
    sheet.getRow(row).height = height;
  });

  sheet.getRow(3).height = ROW_HEIGHT.header;
  styleCells(sheet, 3, 1, COLUMNS, (c, col) => {
    c.value = HEADERS[col - 1] ?? '';
    c.fill = solidFill('headerBg');
    c.font = themeFont(FONT_SIZE.header, 'ink', true);
    c.alignment = { horizontal: 'center', vertical: 'middle', wrapText: true };
    c.border = headerBorder({ top: true, bottom: true });
  });

  traceRecords(data.salesLines).forEach((r, i) => {
    const row = 4 + i;
    sheet.getRow(row).values = [
      settings.distributor,
      settings.locationName,
      formatDisplayDate(r.earliest_date),
      `${settings.codePrefix}${codes.customer(r.customer_id)}`,
      r.customer_name,
      r.region_name ?? '',
      `${r.product_name} ${r.variant_sku ?? ''}`.trim(),
      r.batch_no || 'N/A',
      r.qty_units / 10_000,
    ];
    sheet.getRow(row).height = 18;
    styleCells(sheet, row, 1, COLUMNS, (c) => {
      c.font = themeFont(FONT_SIZE.body, 'ink');
      c.alignment = { vertical: 'middle', indent: 1 };
    });
  });
  return workbook;
}

/** Builds the workbook and saves it as Traceability_Report_<brand>.xlsx. */
export async function downloadTraceability(data: SpecialReportData, settings: SpecialReportSettings): Promise<void> {
  await saveWorkbook(await buildTraceabilityWorkbook(data, settings), workbookFileName('Traceability_Report_', data.brand_name));
}
