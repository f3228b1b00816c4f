/**
 * Reading real file bytes: an .xlsx written by exceljs, the untouched template, a UTF-8 .csv, an old binary .xls
 * written by another program (fixtures/items.xls, see make-items-xls.py beside it), and the size caps.
 */
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { decodeCsvText, readSheetsFromBytes, zipUnpackedSize, MAX_IMPORT_FILE_BYTES } from './reader';
import { readImportWorkbook } from './read';
import { translate } from '../../i18n';
import { importInputFromSheets } from './sheets';
import { buildImportTemplate } from './template';

const file = (bytes: Uint8Array, name: string) => ({ bytes, name });

async function xlsx(rows: (string | number | null)[][], sheet = 'Products'): Promise<Uint8Array> {
  const { default: ExcelJS } = await import('exceljs');
  const book = new ExcelJS.Workbook();
  const ws = book.addWorksheet(sheet);
  for (const r of rows) ws.addRow(r);
  return new Uint8Array((await book.xlsx.writeBuffer()));
}

describe('reading files', () => {
  it('reads an .xlsx with its numbers whole and a "__proto__" heading as a plain heading', async () => {
    const bytes = await xlsx([
      ['Product Name', 'Barcode', 'Sale Price', '__proto__'],
      ['Soda', 8964000201015, 250, 'x'],
      [null, null, null, null],
      ['Tea', null, 'Rs. 1,250', null],
    ]);
    const f = file(bytes, 'items.xlsx');
    const sheets = await readSheetsFromBytes(f.bytes, f.name);
    expect(sheets[0]?.headings).toEqual(['Product Name', 'Barcode', 'Sale Price', '__proto__']);
    expect(sheets[0]?.rows[0]?.get('__proto__')).toBe('x');
    const { input } = importInputFromSheets(sheets);
    expect(input.products.map((p) => [p.rowNo, p.productName, p.barcode, p.priceCents])).toEqual([
      [2, 'Soda', '8964000201015', 25_000],
      [3, 'Tea', null, 125_000],
    ]);
  });

  it('finds no rows in the untouched template and lists every data sheet as empty', async () => {
    const bytes = await buildImportTemplate();
    const read = importInputFromSheets(await readSheetsFromBytes(bytes, 'Quillmer-Import-Template.xlsx'));
    expect(read.sheetsEmpty).toEqual(['Products', 'Serial Items', 'Customers', 'Suppliers']);
    expect(read.sheetsRead).toEqual([]);
  });

  it('reads a UTF-8 .csv as one sheet classified by its headings', async () => {
    const bytes = new TextEncoder().encode('\uFEFFName,Phone,Opening Balance\r\nعلی اسٹور,0300 1234567,"(5,000)"\r\n\r\n');
    const read = importInputFromSheets(await readSheetsFromBytes(bytes, 'people.csv'));
    expect(read.sheetsRead).toEqual([{ name: 'Sheet1', entity: 'customers', rows: 1 }]);
    expect(read.input.customers[0]).toMatchObject({ name: 'علی اسٹور', phone: '0300 1234567', openingBalanceCents: -500_000 });
  });

  it('reads an old binary .xls: both sheets, numbers whole, dates as serials, wide strings across continued records', async () => {
    const bytes = new Uint8Array(readFileSync(new URL('./fixtures/items.xls', import.meta.url)));
    const sheets = await readSheetsFromBytes(bytes, 'items.xls');
    expect(sheets.map((s) => [s.name, s.rows.length])).toEqual([
      ['Products', 602],
      ['Customers', 2],
    ]);
    const [products, customers] = sheets;
    expect(products?.headings).toEqual(['Product Name', 'SKU', 'Barcode', 'Sale Price', 'Cost Price', 'Opening Stock', 'Tax Rate', 'Sold Loose', 'Added']);
    expect(products?.rows.slice(0, 2).map((r) => [...r.values()])).toEqual([
      ['Surf Excel', '1kg', '8964000201015', '450', '380.5', '12', '17', 'FALSE', '46037'],
      ['چائے کی پتی', '250g', '', 'Rs. 1,250', '1000.25', '-3', '1', 'TRUE', ''],
    ]);
    expect(products?.raw.slice(0, 2).map((r) => [...r.values()])).toEqual([
      ['Surf Excel', '1kg', 8964000201015, 450, 380.5, 12, 17, false, 46037],
      ['چائے کی پتی', '250g', null, 'Rs. 1,250', 1000.25, -3, '1', true, null],
    ]);
    // 600 distinct names fill the shared-string table past one record; every one must come back whole and in place.
    const expected = Array.from({ length: 600 }, (_, n) => [
      n % 2 ? `دال مسور نمبر ${String(n).padStart(4, '0')}` : `Basmati Rice Premium Pack ${String(n).padStart(4, '0')}`,
      String(100 + n),
    ]);
    expect(products?.rows.slice(2).map((r) => [r.get('Product Name'), r.get('Sale Price')])).toEqual(expected);
    expect(customers?.rows.map((r) => [...r.values()])).toEqual([
      ['Ali Store', '0300 1234567', '-5000'],
      ['بلال ٹریڈرز', '0321 7654321', '(2,500)'],
    ]);

    const read = importInputFromSheets(sheets);
    expect(read.sheetsRead).toEqual([
      { name: 'Products', entity: 'products', rows: 602 },
      { name: 'Customers', entity: 'customers', rows: 2 },
    ]);
    expect(read.input.products.slice(0, 2).map((p) => [p.rowNo, p.productName, p.barcode, p.priceCents, p.costPriceCents, p.taxRateBps])).toEqual([
      [2, 'Surf Excel', '8964000201015', 45_000, 38_050, 1_700],
      [3, 'چائے کی پتی', null, 125_000, 100_025, 10_000],
    ]);
    expect(read.input.customers.map((c) => [c.name, c.openingBalanceCents])).toEqual([
      ['Ali Store', -500_000],
      ['بلال ٹریڈرز', -250_000],
    ]);
  });

  it('refuses a file above the cap and an .xlsx whose entries unpack above theirs, before parsing', async () => {
    await expect(readSheetsFromBytes(new Uint8Array(MAX_IMPORT_FILE_BYTES + 1), 'big.csv')).rejects.toThrow('IMPORT_FILE_TOO_LARGE');
    const bytes = await xlsx([['Product Name'], ['Soda']]);
    expect(zipUnpackedSize(bytes)).toBeGreaterThan(bytes.length);
    // The central directory's declared size of the first entry, raised past the cap.
    const forged = bytes.slice();
    const view = new DataView(forged.buffer);
    for (let i = 0; i + 4 <= forged.length; i++) {
      if (view.getUint32(i, true) === 0x02014b50) {
        view.setUint32(i + 24, 0xfffffff0, true);
        break;
      }
    }
    await expect(readSheetsFromBytes(forged, 'forged.xlsx')).rejects.toThrow('IMPORT_FILE_TOO_LARGE');
    await expect(readSheetsFromBytes(new TextEncoder().encode('not a zip'), 'broken.xlsx')).rejects.toThrow();
    await expect(readSheetsFromBytes(new Uint8Array([0xd0, 0xcf, 0x11, 0xe0, 1, 2]), 'broken.xls')).rejects.toThrow('damaged');
  });
});

/** Text as UTF-16 bytes, with or without the byte-order mark. */
function utf16(text: string, order: 'le' | 'be', bom: boolean): Uint8Array {
  const units = (bom ? '\uFEFF' : '') + text;
  const out = new Uint8Array(units.length * 2);
  for (let i = 0; i < units.length; i++) {
    const c = units.charCodeAt(i);
    out[i * 2 + (order === 'le' ? 0 : 1)] = c & 0xff;
    out[i * 2 + (order === 'le' ? 1 : 0)] = c >> 8;
  }
  return out;
}

describe('files as shops save them', () => {
  const csv = 'Name,Phone\r\nعلی اسٹور,0300 1234567\r\nBilal Traders,0321 7654321\r\n';

  it.each([
    ['UTF-16 little endian with its mark', utf16(csv, 'le', true)],
    ['UTF-16 big endian with its mark', utf16(csv, 'be', true)],
    ['UTF-16 little endian without a mark', utf16(csv, 'le', false)],
    ['UTF-8', new TextEncoder().encode(csv)],
  ])('reads a .csv saved as %s', async (_how, bytes) => {
    expect(decodeCsvText(bytes)).toBe(csv);
    const read = importInputFromSheets(await readSheetsFromBytes(bytes, 'people.csv'));
    expect(read.input.customers.map((c) => [c.name, c.phone])).toEqual([
      ['علی اسٹور', '0300 1234567'],
      ['Bilal Traders', '0321 7654321'],
    ]);
  });

  it('drops NUL and other control characters from imported names', async () => {
    const bytes = new TextEncoder().encode('Product Name,Sale Price\r\n"So\u0000da\u0007 \u001b\u009b",250\r\n"\u0000\u0001",10\r\n');
    const { input } = importInputFromSheets(await readSheetsFromBytes(bytes, 'items.csv'));
    expect(input.products[0]?.productName).toBe('Soda');
    // eslint-disable-next-line no-control-regex
    expect(input.products.filter((p) => /[\u0000-\u001f\u007f-\u009f]/.test(p.productName))).toEqual([]);
  });

  it.each([
    ['broken.xlsx', new TextEncoder().encode('not a zip at all'), 'importData.unreadableXlsx'],
    ['broken.xls', new Uint8Array([0xd0, 0xcf, 0x11, 0xe0, 1, 2]), 'importData.unreadableXls'],
    ['latin.csv', new Uint8Array([0x4e, 0x61, 0x6d, 0x65, 0x0d, 0x0a, 0x43, 0x61, 0x66, 0xe9, 0x0d, 0x0a]), 'importData.unreadableCsv'],
  ] as const)('says in the reader\'s language, not the library\'s, that %s cannot be read', async (name, bytes, key) => {
    const chosen = Object.assign(new Blob([bytes]), { name });
    const error = await readImportWorkbook(chosen).then(
      () => null,
      (e: unknown) => e,
    );
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(translate(key));
    expect((error as Error).message).not.toMatch(/TextDecoder|Bug|attribute|IMPORT_FILE/);
  });
});
