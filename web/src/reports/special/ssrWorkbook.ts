/**
 * The sale-and-stock workbook ("Sale and Stock Report"): a title block,
 * two header rows, the company band, per group a band, its products and a
 * total row, then the company and report totals. Numbers are written as
 * numbers without a format; the purchase columns hold 0 (the opening
 * holds the purchases) and the adjustment column stays empty. A failure to
 * load the writer or to save propagates.
 */
import type { Workbook, Worksheet } from 'exceljs';
import { formatDisplayDate } from '../../lib/dates';
import { discountBps } from './amounts';
import type { SpecialReportSettings } from './codes';
import type { SpecialReportData } from './data';
import { buildSsrGroups, groupTotals, reportTotals, savedSsrOrder, type SsrTotals } from './ssr';
import {
  doubleTop,
  FONT_SIZE,
  headerBorder,
  newWorkbook,
  ROW_HEIGHT,
  saveWorkbook,
  solidFill,
  styleCells,
  themeFont,
  topRule,
  workbookFileName,
  type ThemeColour,
} from './workbook';

const COLUMNS = 13;
const WIDTHS = [38, 12, 10, 15, 12, 12, 12, 14, 10, 15, 14, 14, 15] as const;
const HEADER_TOP = ['Item Description', 'Rate', 'Pack', 'Opening Balance', 'PURCHASE', '', '', 'SALE', '', '', 'Adjustment', 'CLOSING', ''];
const HEADER_SUB = ['', '', '', '', 'Purchase', 'Return', 'Total', 'Net Sales', 'Bonus', 'Value', '', 'Balance', 'Value'];
/** Header columns merged over both header rows. */
const TALL_HEADERS = [1, 2, 3, 4, 11];

const companyOf = (data: SpecialReportData) => data.brand_name || 'Brand';

/** The discount as written in the title: 18, 12.5. */
const discountText = (settings: Pick<SpecialReportSettings, 'ssrDiscountPct'>) => String(discountBps(settings.ssrDiscountPct) / 100);

function mergedLine(sheet: Worksheet, row: number, text: string, height: number, font: ReturnType<typeof themeFont>, fill?: ThemeColour): void {
  sheet.mergeCells(row, 1, row, COLUMNS);
  const cell = sheet.getCell(row, 1);
  cell.value = text;
  cell.font = font;
  cell.alignment = { horizontal: 'left', vertical: 'middle', indent: 1 };
  if (fill) styleCells(sheet, row, 1, COLUMNS, (c) => (c.fill = solidFill(fill)));
  sheet.getRow(row).height = height;
}

function totalRow(
  sheet: Worksheet,
  row: number,
  label: string,
  totals: SsrTotals,
  look: { fill: ThemeColour; size: number; border: ReturnType<typeof topRule> },
): void {
  const r = sheet.getRow(row);
  r.height = ROW_HEIGHT.total;
  const values: Record<number, number> = { 4: totals.opening, 8: totals.netSales, 9: totals.bonus, 10: totals.value, 13: totals.closingValue };
  sheet.mergeCells(row, 1, row, 3);
  sheet.getCell(row, 1).value = label;
  for (const [col, value] of Object.entries(values)) sheet.getCell(row, Number(col)).value = value;
  styleCells(sheet, row, 1, COLUMNS, (c) => {
    c.fill = solidFill(look.fill);
    c.font = themeFont(look.size, 'ink', true);
    c.border = look.border;
    c.alignment = { vertical: 'middle' };
  });
  sheet.getCell(row, 1).alignment = { horizontal: 'left', vertical: 'middle', indent: 1 };
}

export async function buildSsrWorkbook(data: SpecialReportData, settings: SpecialReportSettings, now = new Date()): Promise<Workbook> {
  const company = companyOf(data);
  const groups = buildSsrGroups(data, settings, savedSsrOrder(settings.order, data.brand_id));
  const { workbook, sheet } = await newWorkbook('Sale and Stock Report', ROW_HEIGHT.body, WIDTHS, now);

  mergedLine(sheet, 1, 'Sale And Stock Report', ROW_HEIGHT.title, themeFont(FONT_SIZE.title, 'ink', true), 'titleBg');
  mergedLine(sheet, 2, `Company: ${company}`, ROW_HEIGHT.subtitle, themeFont(FONT_SIZE.subtitle, 'ink'), 'titleBg');
  mergedLine(sheet, 3, `Date From: ${formatDisplayDate(data.range.from)}  To: ${formatDisplayDate(data.range.to)}`, ROW_HEIGHT.subtitle, themeFont(FONT_SIZE.subtitle, 'muted'));
  mergedLine(
    sheet,
    4,
    `Rate Type: Sale Rate (-${discountText(settings)}%), Zero Sales: Include, Free Goods: Exclude`,
    ROW_HEIGHT.subtitle,
    themeFont(FONT_SIZE.subtitle, 'muted'),
  );
  sheet.getRow(5).height = 8;

  // Header: row 6 over row 7.
  for (const [row, texts, fill] of [[6, HEADER_TOP, 'headerBg'], [7, HEADER_SUB, 'subHeaderBg']] as const) {
    sheet.getRow(row).height = ROW_HEIGHT.header;
    styleCells(sheet, row, 1, COLUMNS, (c, col) => {
      const text = texts[col - 1];
      if (text) c.value = text;
      c.font = themeFont(FONT_SIZE.header, 'ink', true);
      c.alignment = { horizontal: 'center', vertical: 'middle', wrapText: true };
      c.fill = solidFill(fill);
      c.border = row === 6 ? headerBorder({ top: true, bottom: TALL_HEADERS.includes(col) }) : headerBorder({ bottom: true });
    });
  }
  for (const col of TALL_HEADERS) sheet.mergeCells(6, col, 7, col);
  sheet.mergeCells(6, 5, 6, 7);
  sheet.mergeCells(6, 8, 6, 10);
  sheet.mergeCells(6, 12, 6, 13);
  sheet.getCell(6, 1).alignment = { horizontal: 'left', vertical: 'middle', wrapText: true, indent: 1 };

  let row = 8;
  mergedLine(sheet, row, `Company: ${company}`, ROW_HEIGHT.band, themeFont(FONT_SIZE.body, 'groupInk', true), 'companyBg');
  row += 1;

  for (const group of groups) {
    mergedLine(sheet, row, `Group: ${group.code} / ${group.name}`, ROW_HEIGHT.band, themeFont(FONT_SIZE.body, 'groupInk', true), 'groupBg');
    styleCells(sheet, row, 1, COLUMNS, (c) => (c.border = topRule('groupInk')));
    row += 1;
    for (const p of group.products) {
      const r = sheet.getRow(row);
      r.values = [p.description, p.rate, p.pack, p.opening, 0, 0, 0, p.netSales, p.bonus, p.value, null, p.closing, p.closingValue];
      r.height = ROW_HEIGHT.body;
      styleCells(sheet, row, 1, COLUMNS, (c) => {
        c.font = themeFont(FONT_SIZE.body, 'ink');
        c.alignment = { vertical: 'middle' };
      });
      sheet.getCell(row, 1).alignment = { horizontal: 'left', vertical: 'middle', indent: 1 };
      sheet.getCell(row, 3).alignment = { horizontal: 'center', vertical: 'middle' };
      row += 1;
    }
    totalRow(sheet, row, `Total For Group: ${group.code}`, groupTotals(group), { fill: 'groupTotalBg', size: FONT_SIZE.total, border: topRule() });
    row += 1;
  }
  const all = reportTotals(groups);
  totalRow(sheet, row, `Total For Company: ${company}`, all, { fill: 'companyTotalBg', size: FONT_SIZE.grandTotal, border: topRule('strongRule') });
  totalRow(sheet, row + 1, 'Report Total:', all, { fill: 'reportTotalBg', size: FONT_SIZE.grandTotal, border: doubleTop() });
  return workbook;
}

/** Builds the workbook and saves it as SaleAndStockReport_<brand>.xlsx. */
export async function downloadSsr(data: SpecialReportData, settings: SpecialReportSettings): Promise<void> {
  await saveWorkbook(await buildSsrWorkbook(data, settings), workbookFileName('SaleAndStockReport_', data.brand_name));
}
