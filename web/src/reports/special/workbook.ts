/**
 * What the two distributor workbooks share: the theme (colours, font,
 * sizes, row heights, borders), the page setup, loading the spreadsheet
 * writer on first use, and saving a workbook through the file export.
 */
import type { Borders, Cell, Fill, Font, Workbook, Worksheet } from 'exceljs';
import { exportFile, type ExportOutcome } from '../../print/exportFile';

export const XLSX_MIME = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';

/** Colours as ARGB. */
export const WORKBOOK_THEME = Object.freeze({
  ink: 'FF0F172A',
  muted: 'FF475569',
  titleBg: 'FFF1F5F9',
  headerBg: 'FFCBD5E1',
  subHeaderBg: 'FFE2E8F0',
  companyBg: 'FFE0E7FF',
  groupBg: 'FFEEF2FF',
  groupInk: 'FF3730A3',
  groupTotalBg: 'FFF1F5F9',
  companyTotalBg: 'FFE2E8F0',
  reportTotalBg: 'FFCBD5E1',
  rule: 'FF94A3B8',
  strongRule: 'FF64748B',
});

export type ThemeColour = keyof typeof WORKBOOK_THEME;

export const FONT_SIZE = Object.freeze({ title: 16, subtitle: 11, header: 11, body: 11, total: 11, grandTotal: 12 });
export const ROW_HEIGHT = Object.freeze({ title: 30, subtitle: 20, header: 22, body: 18, band: 22, total: 20 });

export type SpreadsheetWriter = typeof import('exceljs');

let writer: Promise<SpreadsheetWriter> | null = null;

/** The spreadsheet writer, loaded on first use (a failed load is tried again next time). */
export function loadSpreadsheetWriter(): Promise<SpreadsheetWriter> {
  writer ??= import('exceljs').then((m) => (m as unknown as { default?: SpreadsheetWriter }).default ?? m).catch((err: unknown) => {
    writer = null;
    throw err;
  });
  return writer;
}

/** A new workbook stamped by Quillmer, and its one worksheet set up for landscape printing one page wide. */
export async function newWorkbook(sheetName: string, defaultRowHeight: number, widths: readonly number[], now = new Date()): Promise<{ workbook: Workbook; sheet: Worksheet }> {
  const ExcelJS = await loadSpreadsheetWriter();
  const workbook = new ExcelJS.Workbook();
  workbook.creator = 'Quillmer';
  workbook.created = now;
  const sheet = workbook.addWorksheet(sheetName, {
    properties: { defaultRowHeight },
    pageSetup: {
      orientation: 'landscape',
      fitToPage: true,
      fitToWidth: 1,
      fitToHeight: 0,
      margins: { left: 0.3, right: 0.3, top: 0.5, bottom: 0.5, header: 0.2, footer: 0.2 },
    },
  });
  widths.forEach((width, i) => {
    sheet.getColumn(i + 1).width = width;
  });
  return { workbook, sheet };
}

export const solidFill = (colour: ThemeColour): Fill => ({ type: 'pattern', pattern: 'solid', fgColor: { argb: WORKBOOK_THEME[colour] } });

export const themeFont = (size: number, colour: ThemeColour, bold = false): Partial<Font> => ({
  name: 'Calibri',
  size,
  bold,
  color: { argb: WORKBOOK_THEME[colour] },
});

/** A thin top border (colour `rule` unless given). */
export const topRule = (colour: ThemeColour = 'rule'): Partial<Borders> => ({ top: { style: 'thin', color: { argb: WORKBOOK_THEME[colour] } } });

/** A double top border in `ink`. */
export const doubleTop = (): Partial<Borders> => ({ top: { style: 'double', color: { argb: WORKBOOK_THEME.ink } } });

/** Thin left and right in `rule`, and where asked a medium top and/or bottom in `strongRule`. */
export function headerBorder({ top = false, bottom = false }: { top?: boolean; bottom?: boolean }): Partial<Borders> {
  const thin = { style: 'thin' as const, color: { argb: WORKBOOK_THEME.rule } };
  const medium = { style: 'medium' as const, color: { argb: WORKBOOK_THEME.strongRule } };
  return { left: thin, right: thin, ...(top ? { top: medium } : {}), ...(bottom ? { bottom: medium } : {}) };
}

/** Applies one style to the cells of a row from column `from` to `to`. */
export function styleCells(sheet: Worksheet, row: number, from: number, to: number, style: (cell: Cell, column: number) => void): void {
  for (let c = from; c <= to; c += 1) style(sheet.getCell(row, c), c);
}

/** Writes the workbook as xlsx bytes and hands them to the file export. */
export async function saveWorkbook(workbook: Workbook, fileName: string): Promise<ExportOutcome> {
  const buffer = await workbook.xlsx.writeBuffer();
  return exportFile(new Uint8Array(buffer), fileName, XLSX_MIME);
}

/** "SaleAndStockReport_" or "Traceability_Report_" with the brand name as it is ("brand" when empty). */
export const workbookFileName = (prefix: string, brandName: string): string => `${prefix}${brandName || 'brand'}.xlsx`;
