/**
 * The spreadsheet preview of the media viewer: every sheet of a workbook
 * (.xlsx through exceljs, .csv through papaparse) as rows of display texts,
 * at most the first 2,000 rows each, with the sheet's full row count so the
 * viewer can say how much it left out. Empty cells are empty texts.
 */

export const SHEET_PREVIEW_ROWS = 2000;

export interface SheetPreview {
  name: string;
  rows: string[][];
  /** Rows in the whole sheet. */
  total: number;
}

function cellText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (value instanceof Date) return value.toISOString().slice(0, 10);
  if (typeof value === 'object') {
    const v = value as Record<string, unknown>;
    if ('result' in v) return cellText(v.result);
    if ('text' in v) return cellText(v.text);
    if (Array.isArray(v.richText)) return (v.richText as { text?: string }[]).map((r) => r.text ?? '').join('');
    if ('error' in v) return cellText(v.error);
    return '';
  }
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean' || typeof value === 'bigint') return String(value);
  return '';
}

async function readWorkbook(bytes: ArrayBuffer): Promise<SheetPreview[]> {
  const { default: ExcelJS } = await import('exceljs');
  const book = new ExcelJS.Workbook();
  await book.xlsx.load(bytes);
  return book.worksheets.map((sheet) => {
    const rows: string[][] = [];
    const total = sheet.actualRowCount;
    sheet.eachRow({ includeEmpty: false }, (row) => {
      if (rows.length >= SHEET_PREVIEW_ROWS) return;
      const cells = Array.isArray(row.values) ? row.values.slice(1) : [];
      rows.push(cells.map(cellText));
    });
    return { name: sheet.name, rows, total };
  });
}

async function readCsv(text: string): Promise<SheetPreview[]> {
  const { default: Papa } = await import('papaparse');
  const parsed = Papa.parse<string[]>(text, { skipEmptyLines: true });
  const rows = parsed.data;
  return [{ name: 'CSV', rows: rows.slice(0, SHEET_PREVIEW_ROWS), total: rows.length }];
}

/** The sheets of a workbook or CSV file; a file that is neither fails. */
export async function readSheetPreview(blob: Blob, mime: string): Promise<SheetPreview[]> {
  if (mime === 'text/csv') return readCsv(await blob.text());
  return readWorkbook(await blob.arrayBuffer());
}
