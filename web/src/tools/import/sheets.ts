/**
 * From the sheets a reader delivers to an `ImportInput`: sheets are
 * recognised by their names or headings, columns by alias headings, and
 * each row goes through the cell rules. Rows are maps keyed by heading, so
 * a heading such as "__proto__" is only a heading. Nothing here reads the
 * database or throws for bad cells.
 */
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
  plainCell,
  reduceText,
  serialCell,
  skuCell,
  type Cell,
} from './cells';
import { DEFAULT_TEXT_DISPLAY_FORMAT } from '../../lib/textFormat';
import { emptyInput, type PartyImportRow, type ProductImportRow, type SerialImportUnit, type WorkbookRead } from './types';

/** One sheet as a reader gives it: headings of the first row, and each data row twice (formatted text, raw values). */
export interface RawSheet {
  name: string;
  headings: string[];
  rows: Map<string, string>[];
  raw: Map<string, Cell>[];
}

export type SheetKind = 'serialItems' | 'expenseCategories' | 'suppliers' | 'customers' | 'products';

type AliasTable = readonly (readonly [string, readonly string[]])[];

export const PRODUCT_COLUMN_ALIASES: AliasTable = [
  ['productName', ['productname', 'product', 'name', 'itemname', 'item', 'description']],
  ['sku', ['sku', 'code', 'itemcode', 'productcode', 'variant', 'size', 'packing']],
  ['barcode', ['barcode', 'ean', 'upc', 'scancode']],
  ['category', ['category', 'categoryname', 'group', 'department']],
  ['brand', ['brand', 'brandname', 'company', 'manufacturer', 'vendor']],
  ['unit', ['unit', 'unitlabel', 'packsize']],
  ['baseUnit', ['baseunit', 'stockunit', 'uom', 'measure']],
  ['altUnits', ['altunits', 'alternateunits', 'packunits', 'cartonunits']],
  ['price', ['saleprice', 'price', 'retailprice', 'mrp', 'sellingprice', 'rate']],
  ['wholesalePrice', ['wholesaleprice', 'tradeprice', 'distributorprice', 'bulkprice']],
  ['costPrice', ['costprice', 'cost', 'purchaseprice', 'buyingprice']],
  ['taxRate', ['taxrate', 'tax', 'gst', 'vat', 'gstrate', 'taxpercent']],
  ['openingQty', ['openingqty', 'openingstock', 'qty', 'quantity', 'stock', 'onhand', 'balance']],
  ['minQty', ['minqty', 'minimumqty', 'reorderlevel', 'reorderpoint', 'lowstockalert']],
  ['trackBatches', ['trackbatches', 'batches', 'batchtracking', 'usebatches']],
  ['trackExpiry', ['trackexpiry', 'expiry', 'expirytracking', 'hasexpiry']],
  ['trackQuantity', ['trackquantity', 'trackstock', 'stocktracked']],
  ['isFractional', ['soldloose', 'loose', 'weighed', 'fractional', 'isfractional', 'allowdecimals', 'decimalqty']],
  ['productDescription', ['productdescription', 'description', 'notes', 'details', 'remarks']],
];

export const SERIAL_COLUMN_ALIASES: AliasTable = [
  ['productName', ['productname', 'product', 'model', 'name', 'itemname', 'item']],
  ['sku', ['sku', 'variant', 'code', 'itemcode', 'productcode', 'storage', 'size', 'packing']],
  ['barcode', ['barcode', 'ean', 'upc', 'scancode']],
  ['category', ['category', 'categoryname', 'group', 'department']],
  ['brand', ['brand', 'brandname', 'company', 'manufacturer', 'make']],
  ['price', ['saleprice', 'price', 'retailprice', 'mrp', 'sellingprice', 'rate']],
  ['wholesalePrice', ['wholesaleprice', 'tradeprice', 'distributorprice', 'bulkprice']],
  ['taxRate', ['taxrate', 'tax', 'gst', 'vat', 'gstrate', 'taxpercent']],
  ['minQty', ['minqty', 'minimumqty', 'reorderlevel', 'reorderpoint', 'lowstockalert']],
  ['serialNo', ['imeiserial', 'imei', 'serial', 'serialno', 'serialnumber', 'imeino', 'imei1', 'serialimei', 'deviceid']],
  ['condition', ['condition', 'grade', 'devicecondition']],
  ['costPrice', ['costprice', 'cost', 'unitcost', 'purchaseprice', 'buyingprice']],
  ['compliance', ['compliance', 'compliancestatus', 'pta', 'ptastatus', 'approval', 'regulatory']],
  ['warrantyMonths', ['warrantymonths', 'warranty', 'warrantymonth', 'guarantee', 'guaranteemonths']],
  ['note', ['note', 'notes', 'remark', 'remarks', 'comment']],
];

export const PARTY_COLUMN_ALIASES: AliasTable = [
  ['name', ['name', 'customername', 'suppliername', 'shopname', 'party', 'partyname', 'business']],
  ['phone', ['phone', 'mobile', 'contact', 'cell', 'phonenumber', 'whatsapp']],
  ['email', ['email', 'emailaddress', 'mail']],
  ['address', ['address', 'shopaddress', 'location', 'street']],
  ['region', ['region', 'area', 'city', 'territory', 'zone', 'route']],
  ['notes', ['notes', 'remarks', 'comment', 'details']],
  ['openingBalance', ['openingbalance', 'balance', 'duebalance', 'outstanding', 'udhaar', 'opening', 'previousbalance']],
  ['creditLimit', ['creditlimit', 'limit', 'maxcredit']],
  ['category', ['category', 'type', 'customertype']],
  ['customerGroup', ['customergroup', 'group', 'pricegroup', 'tier']],
  ['taxNumber', ['ntn', 'taxnumber', 'taxid', 'trn', 'pan']],
  ['salesTaxNumber', ['strn', 'salestaxnumber', 'gstnumber', 'vatnumber']],
];

export const SHEET_NAME_WORDS: readonly (readonly [SheetKind, readonly string[]])[] = [
  ['serialItems', ['serialitem', 'serialitems', 'serial', 'imei', 'serialized', 'devices', 'handsets']],
  ['expenseCategories', ['expensecategory', 'expensecategories', 'expense']],
  ['suppliers', ['supplier', 'vendor', 'purchase']],
  ['customers', ['customer', 'client', 'buyer', 'shop', 'party']],
  ['products', ['product', 'item', 'catalog', 'catalogue', 'sku', 'stock']],
];

/** Field → heading: for each field in order, the first alias that equals a heading not yet taken. */
export function matchColumns(headings: readonly string[], table: AliasTable): Map<string, string> {
  const reduced = headings.map((h) => [reduceText(h), h] as const);
  const taken = new Set<string>();
  const out = new Map<string, string>();
  for (const [field, aliases] of table) {
    for (const alias of aliases) {
      const hit = reduced.find(([r, h]) => r === alias && !taken.has(h));
      if (hit) {
        taken.add(hit[1]);
        out.set(field, hit[1]);
        break;
      }
    }
  }
  return out;
}

const PRODUCT_SCORE_FIELDS = ['sku', 'barcode', 'brand', 'baseUnit', 'altUnits', 'price', 'wholesalePrice', 'costPrice', 'taxRate', 'openingQty', 'minQty', 'trackBatches', 'trackExpiry'];
const PARTY_SCORE_FIELDS = ['phone', 'email', 'address', 'region', 'openingBalance', 'creditLimit', 'taxNumber', 'salesTaxNumber'];

export function classifySheet(name: string, headings: readonly string[]): SheetKind | null {
  const reducedName = reduceText(name);
  for (const [kind, words] of SHEET_NAME_WORDS) if (words.some((w) => reducedName.includes(w))) return kind;
  const serial = matchColumns(headings, SERIAL_COLUMN_ALIASES);
  if (serial.has('productName') && serial.has('serialNo')) return 'serialItems';
  const product = matchColumns(headings, PRODUCT_COLUMN_ALIASES);
  const party = matchColumns(headings, PARTY_COLUMN_ALIASES);
  const productScore = product.has('productName') ? PRODUCT_SCORE_FIELDS.filter((f) => product.has(f)).length : -1;
  const partyScore = party.has('name') ? PARTY_SCORE_FIELDS.filter((f) => party.has(f)).length : -1;
  if (productScore > partyScore && productScore >= 1) return 'products';
  if (partyScore > productScore && partyScore >= 1) {
    return headings.some((h) => /supplier|vendor/.test(reduceText(h))) ? 'suppliers' : 'customers';
  }
  if (party.has('name') && !product.has('productName')) return 'customers';
  if (product.has('productName')) return 'products';
  return null;
}

/** The cell of a field in a row ("" when the sheet has no such column). */
function cellOf(row: Map<string, string>, columns: Map<string, string>, field: string): string {
  const heading = columns.get(field);
  return heading === undefined ? '' : (row.get(heading) ?? '');
}

const isBlankRow = (row: Map<string, string>) => [...row.values()].every((v) => !v.trim());
const isComment = (text: string | null) => text?.trimStart().startsWith('#') === true;

export function parseProductSheet(rows: readonly Map<string, string>[], headings: readonly string[], format: string = DEFAULT_TEXT_DISPLAY_FORMAT): ProductImportRow[] {
  const columns = matchColumns(headings, PRODUCT_COLUMN_ALIASES);
  if (!columns.has('productName')) return [];
  const out: ProductImportRow[] = [];
  rows.forEach((row, i) => {
    const c = (field: string) => cellOf(row, columns, field);
    const name = nameCell(c('productName'), format);
    if (isComment(plainCell(c('productName'))) || isBlankRow(row)) return;
    const product: ProductImportRow = {
      rowNo: i + 2,
      productName: name ?? '',
      sku: skuCell(c('sku')),
      barcode: plainCell(c('barcode')),
      category: nameCell(c('category'), format),
      brand: nameCell(c('brand'), format),
      description: nameCell(c('productDescription'), format),
      unit: plainCell(c('unit')),
      baseUnit: plainCell(c('baseUnit'))?.toLowerCase() ?? null,
      altUnits: parseAltUnitsCell(c('altUnits')),
      priceCents: parseMoneyCell(c('price')),
      wholesalePriceCents: parseMoneyCell(c('wholesalePrice')),
      costPriceCents: parseMoneyCell(c('costPrice')),
      taxRateBps: parseTaxRateCell(c('taxRate')),
      openingQty: parseNumberCell(c('openingQty')),
      minQty: parseNumberCell(c('minQty')),
      isSerialized: false,
    };
    const moneyProblem = moneyCellsProblem([c('price'), c('wholesalePrice'), c('costPrice')]);
    if (moneyProblem) product.moneyProblem = moneyProblem;
    const switches = [['trackQuantity', 'trackQuantity'], ['trackBatches', 'trackBatches'], ['trackExpiry', 'trackExpiry'], ['isFractional', 'isFractional']] as const;
    for (const [key, field] of switches) {
      const v = parseYesNoCell(c(field));
      if (v !== undefined) product[key] = v;
    }
    out.push(product);
  });
  return out;
}

const MODEL_FIELDS = ['category', 'brand', 'taxRate'];
const SKU_FIELDS = ['barcode', 'price', 'wholesalePrice', 'minQty', 'condition', 'costPrice', 'compliance', 'warrantyMonths'];
const modelToken = (text: string | null) => reduceText(text ?? '');

/** Serial-tracked models with their devices; blank cells repeat the row above (see SERIAL_COLUMN_ALIASES). */
export function parseSerialItemsSheet(rows: readonly Map<string, string>[], headings: readonly string[], format: string = DEFAULT_TEXT_DISPLAY_FORMAT): ProductImportRow[] {
  const columns = matchColumns(headings, SERIAL_COLUMN_ALIASES);
  if (!columns.has('productName') || !columns.has('serialNo')) return [];
  const models = new Map<string, ProductImportRow>();
  const memory = new Map<string, string>();
  let name = '';
  let sku: string | null = null;
  let inComment = false;
  rows.forEach((row, i) => {
    const c = (field: string) => cellOf(row, columns, field);
    const nameText = plainCell(c('productName'));
    if (nameText !== null) inComment = isComment(nameText);
    if (inComment || isBlankRow(row)) return;
    if (nameText !== null) {
      name = nameCell(nameText, format) ?? '';
      sku = null;
      for (const f of [...MODEL_FIELDS, ...SKU_FIELDS]) memory.delete(f);
    }
    const skuText = skuCell(c('sku'));
    if (skuText !== null) {
      sku = skuText;
      for (const f of SKU_FIELDS) memory.delete(f);
    }
    const carried = (field: string): string => {
      const own = c(field);
      if (plainCell(own) !== null) {
        memory.set(field, own);
        return own;
      }
      return memory.get(field) ?? '';
    };
    const values = {
      barcode: plainCell(carried('barcode')),
      category: nameCell(carried('category'), format),
      brand: nameCell(carried('brand'), format),
      priceCents: parseMoneyCell(carried('price')),
      wholesalePriceCents: parseMoneyCell(carried('wholesalePrice')),
      taxRateBps: parseTaxRateCell(carried('taxRate')),
      minQty: parseNumberCell(carried('minQty')),
      costPriceCents: parseMoneyCell(carried('costPrice')),
    };
    const condition = parseConditionCell(carried('condition'));
    const compliance = plainCell(carried('compliance'))?.toUpperCase() ?? null;
    const warranty = parseNumberCell(carried('warrantyMonths'));
    const key = `${modelToken(name)}::${modelToken(sku)}`;
    let model = models.get(key);
    if (!model) {
      model = {
        rowNo: i + 2,
        productName: name,
        sku,
        description: null,
        unit: null,
        baseUnit: null,
        altUnits: null,
        openingQty: null,
        isSerialized: true,
        serials: [],
        ...values,
      };
      models.set(key, model);
    } else {
      const m: ProductImportRow = model;
      m.barcode ??= values.barcode;
      m.category ??= values.category;
      m.brand ??= values.brand;
      m.priceCents ??= values.priceCents;
      m.wholesalePriceCents ??= values.wholesalePriceCents;
      m.costPriceCents ??= values.costPriceCents;
      m.taxRateBps ??= values.taxRateBps;
      m.minQty ??= values.minQty;
    }
    const moneyProblem = moneyCellsProblem([carried('price'), carried('wholesalePrice'), carried('costPrice')]);
    if (moneyProblem) model.moneyProblem ??= moneyProblem;
    const serialNo = serialCell(c('serialNo'));
    if (serialNo === null) return;
    const unit: SerialImportUnit = {
      rowNo: i + 2,
      serialNo,
      condition,
      costCents: values.costPriceCents,
      compliance,
      warrantyMonths: warranty !== null && warranty >= 0 ? Math.floor(warranty) : null,
      note: nameCell(c('note'), format),
    };
    model.serials?.push(unit);
  });
  return [...models.values()];
}

export function parsePartySheet(rows: readonly Map<string, string>[], headings: readonly string[], format: string = DEFAULT_TEXT_DISPLAY_FORMAT): PartyImportRow[] {
  const columns = matchColumns(headings, PARTY_COLUMN_ALIASES);
  if (!columns.has('name')) return [];
  const out: PartyImportRow[] = [];
  rows.forEach((row, i) => {
    const c = (field: string) => cellOf(row, columns, field);
    if (isComment(plainCell(c('name'))) || isBlankRow(row)) return;
    const moneyProblem = moneyCellsProblem([[c('openingBalance'), true], c('creditLimit')], 'balance');
    out.push({
      ...(moneyProblem ? { moneyProblem } : {}),
      rowNo: i + 2,
      name: nameCell(c('name'), format) ?? '',
      phone: plainCell(c('phone')),
      email: plainCell(c('email')),
      address: nameCell(c('address'), format),
      region: nameCell(c('region'), format),
      notes: nameCell(c('notes'), format),
      openingBalanceCents: parseSignedMoneyCell(c('openingBalance')),
      creditLimitCents: parseMoneyCell(c('creditLimit')),
      category: plainCell(c('category'))?.toLowerCase() ?? null,
      customerGroup: plainCell(c('customerGroup')),
      taxNumber: plainCell(c('taxNumber')),
      salesTaxNumber: plainCell(c('salesTaxNumber')),
    });
  });
  return out;
}

export function parseExpenseCategorySheet(rows: readonly Map<string, string>[], headings: readonly string[], format: string = DEFAULT_TEXT_DISPLAY_FORMAT): string[] {
  const heading = matchColumns(headings, PARTY_COLUMN_ALIASES).get('name') ?? headings[0];
  if (heading === undefined) return [];
  const out: string[] = [];
  for (const row of rows) {
    const name = nameCell(row.get(heading) ?? '', format);
    if (name && !name.startsWith('#')) out.push(name);
  }
  return out;
}

const EXPONENT = /^-?\d(?:\.\d+)?[eE][+-]?\d+$/;

/** A number written out in full: every digit of a safe integer, else its shortest decimal text. */
function fullNumberText(n: number): string {
  if (Number.isSafeInteger(n)) return BigInt(n).toString();
  const text = String(n);
  if (!/e/i.test(text)) return text;
  // Shortest round-trip text in plain decimals.
  const [mantissa = '', exp = '0'] = text.split(/e/i);
  const negative = mantissa.startsWith('-');
  const digits = mantissa.replace(/[-.]/g, '');
  const unsigned = mantissa.replace('-', '');
  const point = (unsigned.includes('.') ? unsigned.indexOf('.') : unsigned.length) + Number(exp);
  const body = point <= 0 ? `0.${'0'.repeat(-point)}${digits}` : point >= digits.length ? digits + '0'.repeat(point - digits.length) : `${digits.slice(0, point)}.${digits.slice(point)}`;
  return (negative ? '-' : '') + body;
}

/** Exponent-form display text replaced by the raw number written out, so long barcodes and IMEIs read whole. */
export function repairExponents(sheet: RawSheet): Map<string, string>[] {
  return sheet.rows.map((row, i) => {
    const raw = sheet.raw[i];
    let copy: Map<string, string> | undefined;
    for (const [heading, text] of row) {
      if (!EXPONENT.test(text.trim())) continue;
      const value = raw?.get(heading);
      if (typeof value !== 'number' || !Number.isFinite(value)) continue;
      copy ??= new Map(row);
      copy.set(heading, fullNumberText(value));
    }
    return copy ?? row;
  });
}

const ENTITY_OF = {
  products: 'products',
  serialItems: 'serial items',
  customers: 'customers',
  suppliers: 'suppliers',
  expenseCategories: 'expense categories',
} as const;

/**
 * Appends one by one: spreading a sheet's rows as the arguments of one
 * push overflows the call stack at about a hundred thousand rows.
 */
function appendAll<T>(into: T[], list: readonly T[]): void {
  for (const item of list) into.push(item);
}

/** Every sheet, in workbook order, into one input and its read summary. */
export function importInputFromSheets(sheets: readonly RawSheet[], format: string = DEFAULT_TEXT_DISPLAY_FORMAT): WorkbookRead {
  const input = emptyInput();
  const read: WorkbookRead = { input, sheetsRead: [], sheetsEmpty: [], sheetsIgnored: [] };
  for (const sheet of sheets) {
    const rows = repairExponents(sheet);
    if (!rows.length) {
      read.sheetsIgnored.push(sheet.name);
      continue;
    }
    const kind = classifySheet(sheet.name, sheet.headings);
    if (!kind) {
      read.sheetsIgnored.push(sheet.name);
      continue;
    }
    let taken: number;
    if (kind === 'products') {
      const list = parseProductSheet(rows, sheet.headings, format);
      appendAll(input.products, list);
      taken = list.length;
    } else if (kind === 'serialItems') {
      const list = parseSerialItemsSheet(rows, sheet.headings, format);
      appendAll(input.products, list);
      const devices = list.reduce((n, m) => n + (m.serials?.length ?? 0), 0);
      taken = devices || list.length;
    } else if (kind === 'customers' || kind === 'suppliers') {
      const list = parsePartySheet(rows, sheet.headings, format);
      appendAll(input[kind], list);
      taken = list.length;
    } else {
      const list = parseExpenseCategorySheet(rows, sheet.headings, format);
      appendAll(input.expenseCategories, list);
      taken = list.length;
    }
    if (taken === 0) read.sheetsEmpty.push(sheet.name);
    else read.sheetsRead.push({ name: sheet.name, entity: ENTITY_OF[kind], rows: taken });
  }
  return read;
}
