/**
 * The import template: a guide sheet and one sheet each for products,
 * serial items, customers and suppliers, with headings the reader knows
 * first, a grey hint row and greyed examples. Every hint and example
 * begins with "#", so an untouched template imports nothing. Built on
 * demand with exceljs (loaded only here) and saved through exportFile.
 */
import { exportFile } from '../../print/exportFile';

export const TEMPLATE_FILE_NAME = 'Quillmer-Import-Template.xlsx';
const XLSX_MIME = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';

const RULES: readonly [string, string][] = [
  ['1. Fill in only what you know', 'Every column except the first is optional. Leave the rest blank — you can always add details later in the app.'],
  ['2. Grey rows starting with # are ignored', "The guide row and the examples under each heading all start with #. The app skips them, so it's fine to leave them in — delete them if you prefer a clean sheet."],
  ['3. Same name = same record', 'Two rows with the same Product Name become one product with two SKUs. The same customer name twice is a mistake and will be flagged.'],
  ['4. Nothing gets overwritten', 'If a product or customer already exists, the import only fills in blanks. Your existing prices, balances and history are never changed.'],
  ['5. Opening balances only count once', 'Opening Qty and Opening Balance are recorded only when the record is NEW. Re-importing the same file will not add stock or money twice.'],
  ['6. Blank Opening Qty = no stock tracking', "Leave Opening Qty empty for anything you don't count — services, or products you sell without watching the quantity. Write 0 if you DO count it and you're currently out of stock. Either way you can change it later on the product."],
  ['7. Money and numbers', "Type numbers however you like — 1,250 or Rs 1250 or 1250.50 all work. Tax Rate is 0 unless you say otherwise: leave it 0 or blank if you don't charge GST, and write just the number — 17, not 17% — if you do."],
  ['8. Yes / no columns', 'Write yes or no (y / n also work). Blank means no — except Sold Loose, where a blank lets the unit decide (see 10).'],
  ['9. Alt units (packs)', 'Write a pack as name=quantity — case=24 means one case holds 24 base units. Separate several with commas: dozen=12, case=144. A pack can also carry its own price and barcode: case=24 @2400 #8964000201015 — the @ number is what ONE case sells for, the # number is the barcode printed on the case. Both are optional: leave the price out and a case is simply charged at 24 × the single price. Pack names are saved in CAPITALS, so type case, Case or CASE — all three become the same CASE pack.'],
  ['10. Loose / weighed goods', 'Set the Base Unit to kg, ltr or mtr and the app sells that item loose on its own — the till opens a weighing pad so you can bill 0.5 kg of rice or 2.75 mtr of cloth. Only write no in Sold Loose when the unit is kg but you sell whole packs, like a 1 kg bag of sugar.'],
  ['11. Phones, laptops and anything with a serial', 'These go on the Serial Items sheet instead of Products, because you track each individual device by its IMEI or serial number rather than counting a quantity. An item belongs on ONE sheet or the other — putting the same model on both is the one mistake the app will refuse, because its stock would then be counted twice.'],
  ['12. On Serial Items, one row = one device', 'Type the model on the first row, then leave those cells blank underneath — a blank cell simply repeats the row above, so fifty handsets of one model means typing the model once and pasting fifty IMEIs. The IMEI is the only column that never repeats: every row needs its own. When the condition, cost or warranty changes, write it on the row where it changes and the rows below follow it. There is no quantity column — the number of rows IS the quantity.'],
  ['13. You can delete whole sheets', 'Only importing customers? Delete the Products and Suppliers sheets, or just leave them empty.'],
  ['14. Check the preview', 'The app shows exactly what it will create, fill in and skip before anything is saved. Nothing is written until you press Import.'],
];

/** heading, width, hint, flags (r = required, t = text format) */
type Column = readonly [string, number, string, string?];
const GUIDE_ROW = '# Type your rows below — this grey row is only a guide';
const CREATED = "Created if it doesn't exist";
const GST = '0 = no GST. Write the percent only if you charge it, e.g. 17';

const SHEETS: readonly { name: string; columns: readonly Column[]; examples: readonly (string | number | null)[][] }[] = [
  {
    name: 'Products',
    columns: [
      ['Product Name', 30, GUIDE_ROW, 'r'], ['SKU', 16, 'Pack/size code, e.g. 1.5 LTR. Saved in CAPITALS. Blank if only one', 't'],
      ['Barcode', 18, 'Scannable code, must be unique (optional)', 't'], ['Category', 18, CREATED], ['Brand', 18, CREATED],
      ['Base Unit', 12, 'pcs, kg, ltr, mtr… (default pcs)'], ['Alt Units', 32, 'case=24 @2400 #8964000201015'],
      ['Sale Price', 13, 'Retail price per base unit'], ['Wholesale Price', 15, 'Trade price (optional)'], ['Cost Price', 13, 'What you pay (optional)'],
      ['Tax Rate', 11, GST], ['Opening Qty', 13, "Stock in hand. Blank = don't track stock. 0 = track, out of stock"], ['Min Qty', 11, 'Low-stock alert level'],
      ['Track Batches', 14, 'yes / no'], ['Track Expiry', 13, 'yes / no'], ['Sold Loose', 12, 'yes / no — kg, ltr, mtr are yes unless you say no'],
    ],
    examples: [
      ['# Fizzy Cola', '1.5 LTR', '8964000100017', 'Beverages', 'Fizzy', 'pcs', 'case=9 @2100 #8964000100024', 250, 230, 210, 0, 48, 12, 'no', 'no', null],
      ['# Fizzy Cola', '500 ML', '8964000100031', 'Beverages', 'Fizzy', 'pcs', 'case=24 @1900 #8964000100048', 90, 82, 75, 0, 120, 24, 'no', 'no', null],
      ['# Fresh Milk', '1 LTR', null, 'Dairy', 'Dairy Fresh', 'pcs', 'case=12', 320, 300, 285, 0, 60, 12, 'yes', 'yes', null],
      ['# Basmati Rice', null, null, 'Grocery', null, 'kg', null, 420, 400, 380, 0, 250, 25, 'no', 'no', null],
      ['# Sugar', '1 KG PACK', null, 'Grocery', null, 'kg', null, 290, 280, 270, 0, 60, 10, 'no', 'no', 'no'],
    ],
  },
  {
    name: 'Serial Items',
    columns: [
      ['Product Name', 26, '# Type the model once, then leave it blank for its other units', 'r'], ['SKU', 14, 'Storage / variant, e.g. 128GB. Saved in CAPITALS', 't'],
      ['Barcode', 16, 'Box barcode of the model, not the IMEI (optional)', 't'], ['Category', 16, CREATED], ['Brand', 14, CREATED],
      ['Sale Price', 13, 'Retail price of this model'], ['Wholesale Price', 15, 'Trade price (optional)'], ['Tax Rate', 10, GST], ['Min Qty', 10, 'Low-stock alert level'],
      ['IMEI / Serial', 22, "ONE device per row. Never left blank to mean 'same as above'", 'rt'], ['Condition', 12, 'new / used / refurb (default new)'],
      ['Cost Price', 12, 'What THIS unit cost you'], ['Compliance', 18, 'PTA APPROVED, PTA BLOCKED… (optional)'], ['Warranty Months', 16, 'e.g. 12'],
      ['Note', 22, 'Anything about this one device'],
    ],
    examples: [
      ['# Nova Phone 12', '128GB', '6901234500011', 'Mobiles', 'Nova', 45000, 43500, 0, 2, '356700000000011', 'new', 41000, 'PTA APPROVED', 12, null],
      [null, null, null, null, null, null, null, null, null, '356700000000029'],
      [null, null, null, null, null, null, null, null, null, '356700000000037'],
      [null, null, null, null, null, null, null, null, null, '356700000000045'],
      [null, null, null, null, null, null, null, null, null, '356700000000052', 'used', 38000, null, 3, 'Minor scratch on back'],
      [null, null, null, null, null, null, null, null, null, '356700000000060'],
      [null, '256GB', '6901234500028', null, null, 52000, 50000, 0, 2, '356700000000078', 'new', 47500, 'PTA APPROVED', 12, null],
    ],
  },
  {
    name: 'Customers',
    columns: [
      ['Name', 28, GUIDE_ROW, 'r'], ['Phone', 18, 'With country code, e.g. +923001234567', 't'], ['Address', 32, 'Shop address'],
      ['Region', 18, 'Area / city / route. Created if new'], ['Opening Balance', 16, 'Money they already owe you'], ['Credit Limit', 14, 'Max they may owe (optional)'],
      ['NTN', 16, 'Tax number (optional)', 't'], ['STRN', 16, 'Sales tax number (optional)', 't'], ['Notes', 28, 'Anything else'],
    ],
    examples: [
      ['# Madina General Store', '+923001112233', 'Shop 4, Main Bazaar', 'Saddar', 45000, 100000, null, null, 'Pays every Friday'],
      ['# Al-Noor Kiryana', '+923214445566', 'Street 9, Gulberg', 'Gulberg', 0],
    ],
  },
  {
    name: 'Suppliers',
    columns: [['Name', 28, GUIDE_ROW, 'r'], ['Phone', 18, 'With country code, e.g. +923001234567', 't'], ['Address', 32, 'Address'], ['Opening Balance', 16, 'Money you already owe them'], ['Notes', 28, 'Anything else']],
    examples: [['# City Distributors', '+924235550100', 'Plot 12, Industrial Area', 128000, 'Monthly settlement']],
  },
];

/** The template workbook's bytes. */
export async function buildImportTemplate(now: Date = new Date()): Promise<Uint8Array> {
  const { default: ExcelJS } = await import('exceljs');
  const book = new ExcelJS.Workbook();
  book.creator = 'Quillmer';
  book.created = now;
  const guide = book.addWorksheet('How to fill this');
  guide.columns = [{ width: 34 }, { width: 96 }];
  const title = guide.addRow(['Quillmer — Import Template', '']);
  title.font = { bold: true, size: 16, color: { argb: 'FF0F172A' } };
  title.height = 28;
  guide.addRow(['Fill in the sheets on the tabs below, then import the file in the app.']).font = { size: 11, color: { argb: 'FF475569' } };
  guide.addRow([]);
  for (const [head, text] of RULES) {
    const row = guide.addRow([head, text]);
    row.getCell(1).font = { bold: true, size: 11 };
    row.getCell(2).font = { size: 11 };
    row.getCell(2).alignment = { wrapText: true, vertical: 'top' };
    row.height = Math.max(30, Math.ceil(text.length / 90) * 15 + 6);
  }
  for (const spec of SHEETS) {
    const ws = book.addWorksheet(spec.name, { views: [{ state: 'frozen', ySplit: 2 }] });
    ws.columns = spec.columns.map(([header, width, , flags]) => ({ header, width, ...(flags?.includes('t') ? { style: { numFmt: '@' } } : {}) }));
    const head = ws.getRow(1);
    head.height = 22;
    spec.columns.forEach(([, , , flags], i) => {
      const cell = head.getCell(i + 1);
      cell.font = { bold: true, size: 11, color: { argb: 'FF0F172A' } };
      cell.fill = { type: 'pattern', pattern: 'solid', fgColor: { argb: flags?.includes('r') ? 'FFDBEAFE' : 'FFE2E8F0' } };
      cell.alignment = { vertical: 'middle' };
      cell.border = { bottom: { style: 'medium', color: { argb: 'FF64748B' } }, left: { style: 'thin', color: { argb: 'FF94A3B8' } }, right: { style: 'thin', color: { argb: 'FF94A3B8' } } };
    });
    const hints = ws.addRow(spec.columns.map(([, , hint]) => hint));
    hints.height = 18;
    hints.eachCell({ includeEmpty: true }, (cell) => {
      cell.font = { size: 9, italic: true, color: { argb: 'FF64748B' } };
      cell.fill = { type: 'pattern', pattern: 'solid', fgColor: { argb: 'FFF8FAFC' } };
      cell.alignment = { vertical: 'middle', wrapText: false };
    });
    for (const example of spec.examples) {
      const row = ws.addRow(example.map((v, i) => (v !== null && spec.columns[i]?.[3]?.includes('t') ? String(v) : v)));
      row.font = { size: 11, italic: true, color: { argb: 'FF94A3B8' } };
    }
    spec.columns.forEach(([, , , flags], i) => {
      if (!flags?.includes('t')) return;
      ws.getColumn(i + 1).eachCell({ includeEmpty: true }, (cell) => {
        cell.numFmt = '@';
      });
    });
  }
  const buffer = await book.xlsx.writeBuffer();
  return new Uint8Array(buffer);
}

/** Builds the template and saves it; errors of the writer or of the save reach the caller. */
export async function downloadImportTemplate(): Promise<void> {
  await exportFile(await buildImportTemplate(), TEMPLATE_FILE_NAME, XLSX_MIME);
}
