/** The cell rules and sheet rules of the spreadsheet import, as tables of cases; no database. */
import { describe, expect, it } from 'vitest';
import {
  moneyCellsProblem,
  nameCell,
  parseAltUnitsCell,
  parseConditionCell,
  parseMoneyCell,
  parseNumberCell,
  parseSignedMoneyCell,
  parseTaxRateCell,
  parseYesNoCell,
  serialCell,
  skuCell,
} from './cells';
import { sheetFromGrid } from './grid';
import { classifySheet, importInputFromSheets, matchColumns, parsePartySheet, parseProductSheet, parseSerialItemsSheet, PRODUCT_COLUMN_ALIASES } from './sheets';
import type { Cell } from './cells';

describe('cell rules', () => {
  it.each<[Cell, number | null]>([
    ['Rs 1,250.50', 1250.5],
    ['Rs. 1,250', 1250],
    ['PKR. 99', 99],
    ['(1,250)', -1250],
    ['-5,000', -5000],
    ['۱۲۵۰', 1250],
    ['', null],
    ['-', null],
    ['.', null],
    ['abc', null],
    ['1-2', null],
    [42, 42],
    [Number.NaN, null],
    [true, null],
  ])('number cell %j reads %j', (cell, out) => {
    expect(parseNumberCell(cell)).toBe(out);
  });

  it.each<[Cell, number | null, number | null]>([
    ['(1,250)', 125_000, -125_000],
    ['-5,000', 500_000, -500_000],
    ['Rs. 1,250', 125_000, 125_000],
    ['0.005', 1, 1],
    ['', null, null],
  ])('money cell %j is %j cents (signed: %j)', (cell, cents, signed) => {
    expect(parseMoneyCell(cell)).toBe(cents);
    expect(parseSignedMoneyCell(cell)).toBe(signed);
  });

  it.each<[Cell[], string | null]>([
    [['1,250', '', 900], null],
    [['', null, undefined], null],
    [[0, '0'], null],
    [['-250'], 'moneyNegative'],
    [['(1,250)'], 'moneyNegative'],
    [['250', 'abc'], 'moneyNotANumber'],
    [['0.001'], 'moneyBelowPaisa'],
    [[0.004], 'moneyBelowPaisa'],
    [['999,999,999.99'], null],
    [['999999999999999'], 'moneyTooLarge'],
    [[1_000_000_000], 'moneyTooLarge'],
  ])('price and cost cells %j: %j', (cells, problem) => {
    expect(moneyCellsProblem(cells)).toBe(problem);
  });

  it('refuses a product row whose price would change without a word, and reads a good one', () => {
    const rows = parseProductSheet(
      [
        new Map([['Product Name', 'Soap'], ['Price', '-250']]),
        new Map([['Product Name', 'Shampoo'], ['Price', 'abc']]),
        new Map([['Product Name', 'Oil'], ['Price', '120.50'], ['Cost Price', '0.001']]),
        new Map([['Product Name', 'Rice'], ['Price', '1,250']]),
      ],
      ['Product Name', 'Price', 'Cost Price'],
    );
    expect(rows.map((r) => [r.productName, r.priceCents, r.moneyProblem ?? null])).toEqual([
      ['Soap', 25_000, 'moneyNegative'],
      ['Shampoo', null, 'moneyNotANumber'],
      ['Oil', 12_050, 'moneyBelowPaisa'],
      ['Rice', 125_000, null],
    ]);
  });

  it.each<[Cell, number | null]>([
    ['17', 1700],
    ['17%', 1700],
    [17, 1700],
    ['0.17', 1700],
    ['1', 10_000],
    ['0', null],
    ['-5', null],
    ['', null],
  ])('tax cell %j is %j basis points', (cell, bps) => {
    expect(parseTaxRateCell(cell)).toBe(bps);
  });

  it.each<[Cell, boolean | undefined]>([
    ['Haan', true],
    ['y', true],
    ['TRUE', true],
    [true, true],
    ['Nahi', false],
    ['off', false],
    [false, false],
    ['maybe', undefined],
    ['', undefined],
  ])('yes/no cell %j reads %j', (cell, out) => {
    expect(parseYesNoCell(cell)).toBe(out);
  });

  it.each<[Cell, string | null]>([
    ['Brand New', 'new'],
    ['Open Box', 'used'],
    ['2nd', 'used'],
    ['Refurbished', 'refurb'],
    ['broken', null],
  ])('condition %j reads %j', (cell, out) => {
    expect(parseConditionCell(cell)).toBe(out);
  });

  it.each<[Cell, unknown]>([
    ['case=24 @2400 #8964000201015', [{ unit: 'CASE', factor: 24, barcode: '8964000201015', price_cents: 240_000 }]],
    ['dozen=12, case=144', [{ unit: 'DOZEN', factor: 12 }, { unit: 'CASE', factor: 144 }]],
    ['case x 24', [{ unit: 'CASE', factor: 24 }]],
    ['CASE:24', [{ unit: 'CASE', factor: 24 }]],
    ['case=1,000', [{ unit: 'CASE', factor: 1000 }]],
    ['case=0', null],
    ['case', null],
    ['', null],
  ])('alternate units %j', (cell, packs) => {
    const json = parseAltUnitsCell(cell);
    expect(json === null ? null : JSON.parse(json)).toEqual(packs);
  });

  it('tidies names, SKUs and serials', () => {
    expect(nameCell('  coca   cola ', 'pascal')).toBe('Coca Cola');
    expect(nameCell('   ', 'pascal')).toBeNull();
    expect(skuCell(' 1.5ltr ')).toBe('1.5 LTR');
    expect(serialCell(' 3569 0410 ')).toBe('35690410');
  });
});

const grid = (rows: Cell[][]) => rows.map((cells) => cells.map((c): [string, Cell] => [c === null || c === undefined ? '' : String(c), c]));
const sheet = (name: string, rows: Cell[][]) => sheetFromGrid(name, grid(rows));

describe('sheet rules', () => {
  it.each<[string, string[], string | null]>([
    ['Serial Items', ['Anything'], 'serialItems'],
    ['Purchase Items', ['Product Name', 'Price'], 'suppliers'],
    ['Stock', ['Name'], 'products'],
    ['Sheet1', ['Model', 'IMEI'], 'serialItems'],
    ['Sheet1', ['Name', 'Phone', 'Address'], 'customers'],
    ['Sheet1', ['Supplier Name', 'Phone'], 'suppliers'],
    ['Sheet1', ['Item', 'Price', 'Barcode'], 'products'],
    ['Sheet1', ['Name'], 'products'],
    ['Sheet1', ['Colour'], null],
  ])('sheet %j with %j is %j', (name, headings, kind) => {
    expect(classifySheet(name, headings)).toBe(kind);
  });

  it('takes Item as the name and Description as the description, or Description alone as the name', () => {
    const both = matchColumns(['Item', 'Description'], PRODUCT_COLUMN_ALIASES);
    expect([both.get('productName'), both.get('productDescription')]).toEqual(['Item', 'Description']);
    const alone = matchColumns(['Description'], PRODUCT_COLUMN_ALIASES);
    expect([alone.get('productName'), alone.get('productDescription')]).toEqual(['Description', undefined]);
  });

  it('reads a products sheet, skipping comments and blank rows and keeping nameless rows', () => {
    const s = sheet('Products', [
      ['Product Name', 'SKU', 'Sale Price', 'Tax Rate', 'Opening Qty', 'Track Batches', '__proto__'],
      ['# guide', '', '', '', '', '', ''],
      ['Milk', '1ltr', '(1,250)', '1', '0', 'Haan', 'x'],
      ['', 'X', '', '', '', '', ''],
      ['Tea', '', 'Rs. 90', '17', '', 'dunno', ''],
    ]);
    const rows = parseProductSheet(s.rows, s.headings);
    expect(rows.map((r) => [r.rowNo, r.productName, r.sku, r.priceCents, r.taxRateBps, r.openingQty, r.trackBatches])).toEqual([
      [3, 'Milk', '1 LTR', 125_000, 10_000, 0, true],
      [4, '', 'X', null, null, null, undefined],
      [5, 'Tea', null, 9000, 1700, null, undefined],
    ]);
  });

  it('carries serial-item cells down until a new model or SKU, and skips comment blocks', () => {
    const s = sheet('Serial Items', [
      ['Product Name', 'SKU', 'Sale Price', 'IMEI / Serial', 'Condition', 'Cost Price', 'Note'],
      ['# Example', '', '', '', '', '', ''],
      ['', '', '', '111', '', '', ''],
      ['Phone X', '128gb', '45,000', '350000000000001', 'new', '41,000', ''],
      ['', '', '', '350000000000002', '', '', ''],
      ['', '', '', '350000000000003', '', '', ''],
      ['', '', '', '350000000000004', '', '', ''],
      ['', '', '', '350000000000005', 'used', '38,000', 'Scratch'],
      ['', '', '', '350000000000006', '', '', ''],
      ['', '256gb', '52,000', '350000000000007', '', '', ''],
    ]);
    const models = parseSerialItemsSheet(s.rows, s.headings);
    expect(models.map((m) => [m.productName, m.sku, m.priceCents, m.serials?.length])).toEqual([
      ['Phone X', '128 GB', 4_500_000, 6],
      ['Phone X', '256 GB', 5_200_000, 1],
    ]);
    const units = models[0]?.serials ?? [];
    expect(units.map((u) => [u.condition, u.costCents, u.note])).toEqual([
      ['new', 4_100_000, null],
      ['new', 4_100_000, null],
      ['new', 4_100_000, null],
      ['new', 4_100_000, null],
      ['used', 3_800_000, 'Scratch'],
      ['used', 3_800_000, null],
    ]);
    expect(models[1]?.serials?.[0]).toMatchObject({ condition: null, costCents: null });
  });

  it('keeps the sign of an opening balance and reads a party sheet', () => {
    const s = sheet('Customers', [
      ['Name', 'Phone', 'Opening Balance', 'Credit Limit', 'Type'],
      ['Ali Store', ' 0300 ', '(5,000)', '-10,000', 'Retail'],
    ]);
    expect(parsePartySheet(s.rows, s.headings)).toEqual([
      expect.objectContaining({ rowNo: 2, name: 'Ali Store', phone: '0300', openingBalanceCents: -500_000, creditLimitCents: 1_000_000, category: 'retail' }),
    ]);
  });

  it('repairs exponent display text from the raw number, and lists empty and ignored sheets', () => {
    const products = sheetFromGrid('Products', [
      [['Product Name', 'Product Name'], ['Barcode', 'Barcode']],
      [['Soda', 'Soda'], ['8.964E+12', 8964000201015]],
      [['Big', 'Big'], ['1.2E+30', 1.2e30]],
    ]);
    const read = importInputFromSheets([products, sheet('Customers', [['Name'], ['# only a guide']]), sheet('Notes', [['Colour'], ['red']]), sheet('Empty', [])]);
    expect(read.input.products.map((p) => p.barcode)).toEqual(['8964000201015', '1200000000000000000000000000000']);
    expect(read.sheetsRead).toEqual([{ name: 'Products', entity: 'products', rows: 2 }]);
    expect(read.sheetsEmpty).toEqual(['Customers']);
    expect(read.sheetsIgnored).toEqual(['Notes', 'Empty']);
  });
});
