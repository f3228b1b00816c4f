/**
 * Both workbooks written to xlsx bytes and read back with exceljs: the
 * sale-and-stock report's title block, two header rows and their merges,
 * bands, product rows and totals with their fills, fonts and borders, and
 * the traceability record's rows (one per customer and variant, free goods
 * included, "N/A" without a batch, CODE equal to CUST.txt's CUSTID), its
 * frozen header and its print titles.
 */
import ExcelJS from 'exceljs';
import { describe, expect, it } from 'vitest';
import { fixtureData, FIXTURE_SETTINGS } from './fixture';
import { buildSsrWorkbook } from './ssrWorkbook';
import { buildCustTxt } from './text';
import { buildTraceabilityWorkbook } from './traceWorkbook';
import { WORKBOOK_THEME, workbookFileName } from './workbook';

const NOW = new Date('2024-06-15T07:00:00Z');

async function readBack(workbook: ExcelJS.Workbook): Promise<ExcelJS.Worksheet> {
  const bytes = await workbook.xlsx.writeBuffer();
  const again = new ExcelJS.Workbook();
  await again.xlsx.load(bytes);
  expect(again.creator).toBe('Quillmer');
  const sheet = again.worksheets[0];
  if (!sheet) throw new Error('no worksheet');
  return sheet;
}

const fillOf = (cell: ExcelJS.Cell) => (cell.fill.type === 'pattern' ? cell.fill.fgColor?.argb : undefined);
/** A row's values; the cells a merge covers (read back with the master's value) count as empty. */
const rowValues = (sheet: ExcelJS.Worksheet, row: number, columns: number) =>
  Array.from({ length: columns }, (_, i) => {
    const cell = sheet.getCell(row, i + 1);
    if (cell.master.address !== cell.address) return '';
    return cell.value ?? '';
  });

describe('the sale-and-stock workbook', () => {
  it('writes the title block, the two header rows with their merges, and the company band', async () => {
    const sheet = await readBack(await buildSsrWorkbook(fixtureData(), FIXTURE_SETTINGS, NOW));
    expect(sheet.name).toBe('Sale and Stock Report');
    expect([1, 2, 3, 4].map((r) => sheet.getCell(r, 1).value)).toEqual([
      'Sale And Stock Report',
      'Company: Acme',
      'Date From: 01/06/2024  To: 30/06/2024',
      'Rate Type: Sale Rate (-18%), Zero Sales: Include, Free Goods: Exclude',
    ]);
    expect([1, 2, 3, 4, 5, 6, 7].map((r) => sheet.getRow(r).height)).toEqual([30, 20, 20, 20, 8, 22, 22]);
    expect(sheet.getCell(1, 1).font).toMatchObject({ name: 'Calibri', size: 16, bold: true, color: { argb: WORKBOOK_THEME.ink } });
    expect(sheet.getCell(3, 1).font).toMatchObject({ size: 11, color: { argb: WORKBOOK_THEME.muted } });
    expect([fillOf(sheet.getCell(1, 13)), fillOf(sheet.getCell(2, 7)), fillOf(sheet.getCell(3, 1))]).toEqual([WORKBOOK_THEME.titleBg, WORKBOOK_THEME.titleBg, undefined]);
    const merges = (sheet.model as unknown as { merges: string[] }).merges;
    expect(merges).toEqual(expect.arrayContaining(['A1:M1', 'A2:M2', 'A3:M3', 'A4:M4', 'A6:A7', 'B6:B7', 'C6:C7', 'D6:D7', 'K6:K7', 'E6:G6', 'H6:J6', 'L6:M6', 'A8:M8']));
    expect(rowValues(sheet, 6, 13)).toEqual(['Item Description', 'Rate', 'Pack', 'Opening Balance', 'PURCHASE', '', '', 'SALE', '', '', 'Adjustment', 'CLOSING', '']);
    expect(rowValues(sheet, 7, 13).slice(4)).toEqual(['Purchase', 'Return', 'Total', 'Net Sales', 'Bonus', 'Value', '', 'Balance', 'Value']);
    expect([fillOf(sheet.getCell(6, 5)), fillOf(sheet.getCell(7, 5))]).toEqual([WORKBOOK_THEME.headerBg, WORKBOOK_THEME.subHeaderBg]);
    // Row 6: a medium top everywhere, a medium bottom only under the tall headers.
    expect([sheet.getCell(6, 4).border.top?.style, sheet.getCell(6, 4).border.bottom?.style, sheet.getCell(6, 5).border.bottom?.style]).toEqual(['medium', 'medium', undefined]);
    expect([sheet.getCell(7, 6).border.bottom?.style, sheet.getCell(7, 6).border.left?.color?.argb]).toEqual(['medium', WORKBOOK_THEME.rule]);
    expect(sheet.getCell(6, 1).alignment).toMatchObject({ horizontal: 'left', indent: 1 });
    expect([sheet.getCell(8, 1).value, fillOf(sheet.getCell(8, 1)), sheet.getCell(8, 1).font.color?.argb]).toEqual(['Company: Acme', WORKBOOK_THEME.companyBg, WORKBOOK_THEME.groupInk]);
    expect(sheet.columns.map((c) => c.width)).toEqual([38, 12, 10, 15, 12, 12, 12, 14, 10, 15, 14, 14, 15]);
    expect(sheet.pageSetup).toMatchObject({ orientation: 'landscape', fitToPage: true, fitToWidth: 1, fitToHeight: 0 });
  });

  it('writes each group’s band, its products as numbers, and the group, company and report totals without a closing total', async () => {
    const sheet = await readBack(await buildSsrWorkbook(fixtureData(), FIXTURE_SETTINGS, NOW));
    const rows = Array.from({ length: 8 }, (_, i) => rowValues(sheet, 9 + i, 13));
    expect(rows).toEqual([
      ['Group: G01 / Tablets', '', '', '', '', '', '', '', '', '', '', '', ''],
      ['Brufen', 57, 'pcs', 12.5, 0, 0, 0, 2.5, 0, 143, '', 10, 570],
      ['Panadol 500mg', 102, 'pcs', 9, 0, 0, 0, 3, 1, 306, '', 5, 510],
      ['Total For Group: G01', '', '', 21.5, '', '', '', 5.5, 1, 449, '', '', 1_080],
      ['Group: G02 / Uncategorized', '', '', '', '', '', '', '', '', '', '', '', ''],
      ['Zinc', 8, 'pcs', 2.5, 0, 0, 0, 0, 0, 0, '', 2.5, 20],
      ['Total For Group: G02', '', '', 2.5, '', '', '', 0, 0, 0, '', '', 20],
      ['Total For Company: Acme', '', '', 24, '', '', '', 5.5, 1, 449, '', '', 1_100],
    ]);
    expect(rowValues(sheet, 17, 13)).toEqual(['Report Total:', '', '', 24, '', '', '', 5.5, 1, 449, '', '', 1_100]);
    expect([sheet.getCell(9, 13).border.top?.color?.argb, fillOf(sheet.getCell(9, 1))]).toEqual([WORKBOOK_THEME.groupInk, WORKBOOK_THEME.groupBg]);
    expect([fillOf(sheet.getCell(12, 5)), sheet.getCell(12, 5).font.bold, sheet.getCell(12, 5).border.top?.color?.argb]).toEqual([WORKBOOK_THEME.groupTotalBg, true, WORKBOOK_THEME.rule]);
    expect([fillOf(sheet.getCell(16, 1)), sheet.getCell(16, 1).font.size, sheet.getCell(16, 1).border.top?.color?.argb]).toEqual([WORKBOOK_THEME.companyTotalBg, 12, WORKBOOK_THEME.strongRule]);
    expect([fillOf(sheet.getCell(17, 1)), sheet.getCell(17, 9).border.top?.style]).toEqual([WORKBOOK_THEME.reportTotalBg, 'double']);
    expect(sheet.getCell(10, 3).alignment).toMatchObject({ horizontal: 'center' });
    expect((sheet.model as unknown as { merges: string[] }).merges).toEqual(expect.arrayContaining(['A12:C12', 'A16:C16', 'A17:C17']));
  });

  it('follows the brand’s saved order and the discount, and names a nameless brand "Brand"', async () => {
    const data = { ...fixtureData(), brand_name: '' };
    const settings = { ...FIXTURE_SETTINGS, ssrDiscountPct: 0, order: { groups: { b1: ['__uncat__'] }, variants: { b1: ['v-10'] } } };
    const sheet = await readBack(await buildSsrWorkbook(data, settings, NOW));
    expect([sheet.getCell(2, 1).value, sheet.getCell(4, 1).value]).toEqual(['Company: Brand', 'Rate Type: Sale Rate (-0%), Zero Sales: Include, Free Goods: Exclude']);
    expect([9, 10, 12, 13, 14].map((r) => sheet.getCell(r, 1).value)).toEqual(['Group: G01 / Uncategorized', 'Zinc', 'Group: G02 / Tablets', 'Panadol 500mg', 'Brufen']);
    expect(sheet.getCell(13, 2).value).toBe(125);
    expect([workbookFileName('SaleAndStockReport_', ''), workbookFileName('SaleAndStockReport_', 'Acme Care')]).toEqual(['SaleAndStockReport_brand.xlsx', 'SaleAndStockReport_Acme Care.xlsx']);
  });
});

describe('the traceability workbook', () => {
  it('writes one row per customer and variant with free goods included, dated at the first sale, its CODE the CUSTID', async () => {
    const sheet = await readBack(await buildTraceabilityWorkbook(fixtureData(), FIXTURE_SETTINGS, NOW));
    expect(sheet.name).toBe('Product Traceability Record');
    expect([sheet.getCell(1, 1).value, sheet.getCell(2, 1).value]).toEqual(['PRODUCT TRACEABILITY RECORD', 'Acme  •  01/06/2024 – 30/06/2024']);
    expect(rowValues(sheet, 3, 9)).toEqual(['DISTRIBUTOR', 'LOCATION NAME', 'SALES DATE', 'CODE', 'CUSTOMER NAME', 'SUB AREA', 'PRODUCT NAME', 'BATCH NUMBER', 'INVOICEING QUANTITY']);
    const body = Array.from({ length: 4 }, (_, i) => rowValues(sheet, 4 + i, 9));
    expect(body).toEqual([
      ['ACME DISTRIBUTION', 'KARACHI', '02/06/2024', 'D0002', 'Bismillah General Store And Wholesale Distributors Of Karach', '', 'Brufen', 'ABCDEFGHIJKL', 1.5],
      ['ACME DISTRIBUTION', 'KARACHI', '02/06/2024', 'D0003', 'مدینہ میڈیکل', 'Saddar', 'Syrup S-100', 'N/A', 2],
      ['ACME DISTRIBUTION', 'KARACHI', '03/06/2024', 'D1234', 'Al Noor Traders', 'Saddar', 'Panadol 500mg', 'ABCDEFGHIJK', 4],
      ['ACME DISTRIBUTION', 'KARACHI', '06/06/2024', 'D0003', 'مدینہ میڈیکل', 'Saddar', 'Brufen', 'N/A', 1],
    ]);
    expect(rowValues(sheet, 8, 9).every((v) => v === '')).toBe(true);
    const custIds = buildCustTxt(fixtureData(), FIXTURE_SETTINGS).split('\n').slice(1).map((l) => l.split(/ +/)[1]);
    expect(new Set(body.map((r) => r[3]))).toEqual(new Set(custIds));
    expect(sheet.views[0]).toMatchObject({ state: 'frozen', ySplit: 3, activeCell: 'A1' });
    expect(sheet.pageSetup.printTitlesRow).toBe('3:3');
    expect((sheet.model as unknown as { merges: string[] }).merges).toEqual(expect.arrayContaining(['A1:I1', 'A2:I2']));
    expect([fillOf(sheet.getCell(3, 9)), sheet.getCell(3, 1).border.top?.style, sheet.getCell(3, 1).border.bottom?.style]).toEqual([WORKBOOK_THEME.headerBg, 'medium', 'medium']);
    expect([sheet.getRow(1).height, sheet.getRow(2).height, sheet.getRow(3).height, sheet.getRow(4).height]).toEqual([30, 20, 22, 18]);
    expect(sheet.columns.map((c) => c.width)).toEqual([18, 24, 15, 16, 30, 22, 38, 22, 16]);
  });

  it('leaves the distributor and location empty when unset, and names a nameless brand "Brand"', async () => {
    const data = { ...fixtureData(), brand_name: '' };
    const sheet = await readBack(await buildTraceabilityWorkbook(data, { ...FIXTURE_SETTINGS, distributor: '', locationName: '' }, NOW));
    expect(sheet.getCell(2, 1).value).toBe('Brand  •  01/06/2024 – 30/06/2024');
    expect(rowValues(sheet, 4, 2)).toEqual(['', '']);
    expect(workbookFileName('Traceability_Report_', '')).toBe('Traceability_Report_brand.xlsx');
  });
});
