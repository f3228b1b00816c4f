/**
 * Workbook bytes to sheets: .xlsx through exceljs, .csv through papaparse
 * (one sheet, "Sheet1"), the old binary .xls through our own reader
 * (xls.ts). Every sheet comes back with the headings of its first row and
 * each data row twice: the cells as display text (every column present,
 * blank as "") and as raw values. Numbers stay numbers, never dates. Runs
 * in the import worker; tests call it directly.
 */
// Static imports: the worker that holds this module is itself loaded only when a file is read.
import ExcelJS from 'exceljs';
import Papa from 'papaparse';
import type { Cell } from './cells';
import { sheetFromGrid } from './grid';
import type { RawSheet } from './sheets';
import { readXlsSheets } from './xls';

import { ImportFileTooLarge, ImportFileUnreadable, MAX_IMPORT_FILE_BYTES, MAX_XLSX_UNPACKED_BYTES } from './limits';

export { MAX_IMPORT_FILE_BYTES };

/** The total unpacked size the zip's central directory declares; null when it is not a zip. */
export function zipUnpackedSize(bytes: Uint8Array): number | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  // The end record sits in the last 64 KiB + 22 bytes (its comment is at most 65,535 bytes).
  const stop = Math.max(0, bytes.length - 65_557);
  let end = -1;
  for (let i = bytes.length - 22; i >= stop; i--) {
    if (view.getUint32(i, true) === 0x06054b50) {
      end = i;
      break;
    }
  }
  if (end < 0) return null;
  const entries = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  let total = 0;
  for (let n = 0; n < entries; n++) {
    if (at + 46 > bytes.length || view.getUint32(at, true) !== 0x02014b50) return null;
    const size = view.getUint32(at + 24, true);
    // A zip64 entry marks its size 0xFFFFFFFF: counted as too large, never as small.
    total += size === 0xffffffff ? Number.MAX_SAFE_INTEGER / 2 : size;
    at += 46 + view.getUint16(at + 28, true) + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
  }
  return total;
}

const EXCEL_EPOCH_MS = Date.UTC(1899, 11, 30);

/** An exceljs cell value as (text, raw); a date goes back to its serial number. */
function excelCell(value: unknown): [string, Cell] {
  if (value === null || value === undefined) return ['', null];
  if (typeof value === 'number') return [Number.isFinite(value) ? String(value) : '', value];
  if (typeof value === 'string') return [value, value];
  if (typeof value === 'boolean') return [value ? 'TRUE' : 'FALSE', value];
  if (value instanceof Date) {
    const serial = (value.getTime() - EXCEL_EPOCH_MS) / 86_400_000;
    return [String(serial), serial];
  }
  if (typeof value === 'object') {
    const v = value as Record<string, unknown>;
    if (Array.isArray(v.richText)) {
      const text = v.richText.map((p: { text?: unknown }) => (typeof p.text === 'string' ? p.text : '')).join('');
      return [text, text];
    }
    if ('result' in v) return excelCell(v.result);
    if ('formula' in v || 'sharedFormula' in v) return ['', null];
    if (typeof v.text === 'string') return [v.text, v.text];
    if ('error' in v) return ['', null];
  }
  return ['', null];
}

async function readXlsx(bytes: Uint8Array): Promise<RawSheet[]> {
  const unpacked = zipUnpackedSize(bytes);
  if (unpacked === null) throw new Error('This file is not a readable .xlsx workbook.');
  if (unpacked > MAX_XLSX_UNPACKED_BYTES) throw new ImportFileTooLarge();
  const book = new ExcelJS.Workbook();
  await book.xlsx.load(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer);
  return book.worksheets.map((ws) => {
    const grid: [string, Cell][][] = [];
    ws.eachRow({ includeEmpty: true }, (row, rowNo) => {
      const values = Array.isArray(row.values) ? row.values.slice(1) : [];
      // Array.from, not map: the row's array has holes for blank cells.
      grid[rowNo - 1] = Array.from(values, excelCell);
    });
    for (let i = 0; i < grid.length; i++) grid[i] ??= [];
    return sheetFromGrid(ws.name, grid);
  });
}

/**
 * The text of a CSV file: UTF-16 (little or big endian) by its byte-order
 * mark, or by the zero bytes that every second byte of plain text is in
 * UTF-16 without one (as Excel's "Unicode text" saves it); else UTF-8.
 */
export function decodeCsvText(bytes: Uint8Array): string {
  let encoding = 'utf-8';
  if (bytes[0] === 0xff && bytes[1] === 0xfe) encoding = 'utf-16le';
  else if (bytes[0] === 0xfe && bytes[1] === 0xff) encoding = 'utf-16be';
  else if (bytes.length >= 4 && bytes.length % 2 === 0) {
    const sample = Math.min(bytes.length, 4096) & ~1;
    let evenZero = 0;
    let oddZero = 0;
    for (let i = 0; i < sample; i += 2) {
      if (bytes[i] === 0) evenZero++;
      if (bytes[i + 1] === 0) oddZero++;
    }
    const pairs = sample / 2;
    if (oddZero > pairs * 0.3 && evenZero < pairs * 0.05) encoding = 'utf-16le';
    else if (evenZero > pairs * 0.3 && oddZero < pairs * 0.05) encoding = 'utf-16be';
  }
  return new TextDecoder(encoding, { fatal: true }).decode(bytes).replace(/^\uFEFF/, '');
}

function readCsv(bytes: Uint8Array): RawSheet[] {
  const text = decodeCsvText(bytes);
  const parsed = Papa.parse<string[]>(text, { skipEmptyLines: 'greedy' });
  return [sheetFromGrid('Sheet1', parsed.data.map((cells) => cells.map((c): [string, Cell] => [c, c])))];
}

export type ImportFileKind = 'xlsx' | 'xls' | 'csv';

/** By the name's extension; for an unknown one, by the leading bytes. */
export function importFileKind(name: string, bytes: Uint8Array): ImportFileKind {
  const ext = name.toLowerCase().split('.').pop();
  if (ext === 'xlsx' || ext === 'xls' || ext === 'csv') return ext;
  if (bytes[0] === 0x50 && bytes[1] === 0x4b) return 'xlsx';
  if (bytes[0] === 0xd0 && bytes[1] === 0xcf) return 'xls';
  return 'csv';
}

/**
 * Every sheet of the file, in workbook order. A file too large throws
 * ImportFileTooLarge; one its reader cannot open, ImportFileUnreadable.
 */
export async function readSheetsFromBytes(bytes: Uint8Array, name: string): Promise<RawSheet[]> {
  if (bytes.byteLength > MAX_IMPORT_FILE_BYTES) throw new ImportFileTooLarge();
  const kind = importFileKind(name, bytes);
  try {
    if (kind === 'xlsx') return await readXlsx(bytes);
    if (kind === 'xls') return readXlsSheets(bytes);
    return readCsv(bytes);
  } catch (err) {
    if (err instanceof ImportFileTooLarge) throw err;
    throw new ImportFileUnreadable(kind, err instanceof Error ? err.message : String(err));
  }
}
