/**
 * The report files: CSV text (every cell quoted, CR LF between rows, a
 * byte-order mark so spreadsheet programs read it as UTF-8) and the day
 * count of a range. A cell that a spreadsheet would run as a formula
 * (starting with =, +, -, @, a tab or a carriage return) is written with a
 * leading apostrophe, unless the whole cell is a plain number such as
 * -12.50, which stays a number.
 */
import { parseLocalDate } from '../../lib/dates';

export type CsvCell = string | number | boolean | null | undefined;

export interface CsvFile {
  rows: CsvCell[][];
  filename: string;
}

export const CSV_MIME = 'text/csv';
const BOM = '\uFEFF';
const FORMULA_START = /^[=+\-@\t\r]/;
const PLAIN_NUMBER = /^[+-]?(\d+(\.\d*)?|\.\d+)$/;

function cellText(cell: CsvCell): string {
  if (cell === null || cell === undefined) return '';
  const text = String(cell);
  return FORMULA_START.test(text) && !PLAIN_NUMBER.test(text) ? `'${text}` : text;
}

export function toCsv(rows: readonly (readonly CsvCell[])[]): string {
  return rows.map((row) => row.map((cell) => `"${cellText(cell).replace(/"/g, '""')}"`).join(',')).join('\r\n');
}

/** The file's whole text: the byte-order mark, then the CSV. */
export function csvFileText(rows: readonly (readonly CsvCell[])[]): string {
  return BOM + toCsv(rows);
}

/** Days in the range, both ends counted; NaN when a date is unreadable. */
export function rangeDayCount(from: string, to: string): number {
  return Math.round((parseLocalDate(to).getTime() - parseLocalDate(from).getTime()) / 86_400_000) + 1;
}
