/**
 * Filling a workbook as a person does in their spreadsheet program: rows
 * typed under the headings of a sheet, the rest of the file left as it was.
 * For browser tests and benchmarks, which have no exceljs of their own.
 */
import ExcelJS from 'exceljs';

export type TypedRow = readonly (string | number | null)[];

/** The workbook with `rows` typed into each named sheet from its first free row; every other cell is kept. */
export async function fillWorkbook(bytes: Uint8Array, sheets: Readonly<Record<string, readonly TypedRow[]>>): Promise<Uint8Array> {
  const book = new ExcelJS.Workbook();
  await book.xlsx.load(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer);
  for (const [name, rows] of Object.entries(sheets)) {
    const ws = book.getWorksheet(name);
    if (!ws) throw new Error(`The workbook has no sheet "${name}".`);
    for (const row of rows) ws.addRow([...row]);
  }
  return new Uint8Array(await book.xlsx.writeBuffer());
}

/** A new workbook of one sheet: a heading row, then `rows`. */
export async function newWorkbook(sheet: string, headings: readonly string[], rows: readonly TypedRow[]): Promise<Uint8Array> {
  const book = new ExcelJS.Workbook();
  const ws = book.addWorksheet(sheet);
  ws.addRow([...headings]);
  for (const row of rows) ws.addRow([...row]);
  return new Uint8Array(await book.xlsx.writeBuffer());
}
