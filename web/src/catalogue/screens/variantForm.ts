/**
 * The item editor's form: its values as typed, the rules they must meet
 * (each failure a message key at its field), and what a valid form saves.
 * Kept apart from the dialog so the rules read and test on their own.
 */
import type { MessageKey } from '../../messages';
import { parseDecimal } from '../../lib/digits';
import { MAX_MONEY_AMOUNT, MONEY_PROBLEM_KEYS, readTypedMoney, toCents } from '../../lib/money';
import { parseExtraBarcodes, type ExtraBarcode } from '../barcodes';
import type { CatalogVariant, OpeningBatch, ProductInput, VariantPatch } from '../products';
import { isOneSerial, type SerialEntry } from '../serials';
import { parseTags } from '../tags';
import { readTypedExpiry } from './expiryText';
import { parseAltUnits, serializeAltUnits, type AltUnit } from '../units';

export const MAX_MONEY = MAX_MONEY_AMOUNT;
export const MAX_QTY = 1_000_000;

export interface AltUnitRow {
  key: string;
  unit: string;
  factor: string;
  sku: string;
  barcode: string;
  price: string;
}

export interface BatchRow {
  key: string;
  batch_no: string;
  qty: string;
  /** The expiry as typed, read by the one rule for typed expiries. */
  expiry: string;
  expiry_status: '' | 'short' | 'long';
  cost: string;
}

export interface SerialRow {
  key: string;
  serial_no: string;
  condition: 'new' | 'used' | 'refurb';
  cost: string;
  compliance_status: string;
}

export interface VariantForm {
  product_name: string;
  product_id: string | null;
  category_id: string | null;
  brand_id: string | null;
  sku: string;
  barcode: string;
  barcodes: ExtraBarcode[];
  unit: string;
  price: string;
  wholesale_price: string;
  cost_price: string;
  gst_value: string;
  gst_on: boolean;
  is_sellable: boolean;
  track_quantity: boolean;
  track_batches: boolean;
  track_expiry: boolean;
  is_serialized: boolean;
  tags: string[];
  base_unit: string;
  is_fractional: boolean;
  alt_units: AltUnitRow[];
  initial_qty: string;
  min_qty: string;
  stock_cost: string;
  batches: BatchRow[];
  units: SerialRow[];
}

let rowCounter = 0;
/** A key unique within the page: "r", the time in base 36, "-" and a counter. */
export function rowKey(): string {
  rowCounter += 1;
  return `r${Date.now().toString(36)}-${rowCounter}`;
}

export const emptyVariantForm = (): VariantForm => ({
  product_name: '',
  product_id: null,
  category_id: null,
  brand_id: null,
  sku: '',
  barcode: '',
  barcodes: [],
  unit: '',
  price: '',
  wholesale_price: '',
  cost_price: '',
  gst_value: '',
  gst_on: false,
  is_sellable: true,
  track_quantity: false,
  track_batches: false,
  track_expiry: false,
  is_serialized: false,
  tags: [],
  base_unit: 'pcs',
  is_fractional: false,
  alt_units: [],
  initial_qty: '',
  min_qty: '',
  stock_cost: '',
  batches: [],
  units: [],
});

export const emptyAltUnitRow = (): AltUnitRow => ({ key: rowKey(), unit: '', factor: '1', sku: '', barcode: '', price: '' });
export const emptySerialRow = (): SerialRow => ({ key: rowKey(), serial_no: '', condition: 'new', cost: '', compliance_status: '' });
export const emptyBatchRow = (): BatchRow => ({ key: rowKey(), batch_no: '', qty: '', expiry: '', expiry_status: '', cost: '' });

const decimalText = (cents: number | null | undefined): string => (cents === null || cents === undefined ? '' : String(cents / 100));

export interface TaxSetting {
  enabled: boolean;
  mode: 'value' | 'indicator' | 'both';
  valueType: 'percentage' | 'amount';
}

/** The form of a stored item. */
export function formFromVariant(v: CatalogVariant, tax: TaxSetting): VariantForm {
  const amounts = tax.valueType === 'amount';
  const gstValue = amounts ? decimalText(v.tax_amount_cents) : v.tax_rate_bps === null ? '' : String(v.tax_rate_bps / 100);
  return {
    ...emptyVariantForm(),
    product_name: v.name,
    product_id: v.id,
    category_id: v.category_id,
    brand_id: v.brand_id,
    sku: v.sku ?? '',
    barcode: v.barcode ?? '',
    barcodes: parseExtraBarcodes(v.barcodes),
    unit: v.unit ?? '',
    price: decimalText(v.price_cents),
    wholesale_price: v.wholesale_price_cents ? decimalText(v.wholesale_price_cents) : '',
    cost_price: decimalText(v.cost_price_cents),
    gst_value: gstValue === '0' && !amounts ? '' : gstValue,
    gst_on: v.tax_rate_bps !== null || v.tax_amount_cents !== null,
    is_sellable: v.is_sellable,
    track_quantity: v.track_quantity,
    track_batches: v.track_batches,
    track_expiry: v.track_expiry,
    is_serialized: v.is_serialized,
    tags: parseTags(v.tags),
    base_unit: v.base_unit || 'pcs',
    is_fractional: v.is_fractional,
    alt_units: parseAltUnits(v.alt_units).map((u) => ({
      key: rowKey(),
      unit: u.unit,
      factor: String(u.factor),
      sku: u.sku ?? '',
      barcode: u.barcode ?? '',
      price: decimalText(u.price_cents),
    })),
    initial_qty: v.track_quantity ? String(v.qty) : '',
    min_qty: v.min_qty ? String(v.min_qty) : '',
    stock_cost: v.stock_cost_cents ? decimalText(v.stock_cost_cents) : '',
  };
}

/** A typed number, or null when empty; NaN for text that is not a number. */
export function numberOf(text: string): number | null {
  return text.trim() ? parseDecimal(text) : null;
}

const centsOrNull = (text: string): number | null => {
  const n = numberOf(text);
  return n === null ? null : toCents(n);
};

export interface FormContext {
  mode: 'add' | 'edit';
  /** The item already holds a MAIN stock row (edit mode). */
  hasMainRow: boolean;
  /** The item already holds batch rows (edit mode). */
  hasBatchRows: boolean;
}

export type FormErrors = Partial<Record<string, MessageKey>>;

function moneyRule(errors: FormErrors, field: string, text: string, negative: MessageKey, tooLarge: MessageKey): number | null {
  const n = numberOf(text);
  if (n === null) return null;
  // Text that is no plain number ("abc", "1e12", "Rs. 1,500/-") is told apart from a negative one.
  const read = readTypedMoney(text);
  if (read.kind === 'refused') errors[field] = { ...MONEY_PROBLEM_KEYS, negative, tooLarge }[read.problem];
  return n;
}

function qtyRule(errors: FormErrors, field: string, text: string): number | null {
  const n = numberOf(text);
  if (n === null) return null;
  if (!Number.isFinite(n)) errors[field] = 'products.variant.notANumber';
  else if (n < 0) errors[field] = 'products.variant.cannotBeNegative';
  else if (n > MAX_QTY) errors[field] = 'products.variant.tooLarge';
  return n;
}

/** The opening quantity field is shown (and needed) for a tracked item kept without batches or serials and without a stock row. */
export const needsOpeningQty = (f: VariantForm, ctx: FormContext): boolean =>
  f.track_quantity && !f.track_batches && !f.is_serialized && !ctx.hasMainRow;

/** Batch rows are typed in the editor only while the item has none stored. */
export const typesBatchRows = (f: VariantForm, ctx: FormContext): boolean =>
  f.track_batches && !f.is_serialized && !ctx.hasBatchRows;

/** What is wrong with a product's name, if anything: 2 to 100 characters. */
export function productNameError(text: string): MessageKey | undefined {
  const name = text.trim();
  if (name.length < 2) return 'products.variant.productNameMin';
  if (name.length > 100) return 'products.variant.productNameMax';
  return undefined;
}

/** Every rule the single-item form breaks, keyed by field ("alt_units.0.factor", "batches.1.qty", …). */
export function validateVariantForm(f: VariantForm, ctx: FormContext): FormErrors {
  const errors: FormErrors = {};
  const nameError = productNameError(f.product_name);
  if (nameError) errors.product_name = nameError;
  const sku = f.sku.trim();
  if (!sku) errors.sku = 'products.variant.skuRequired';
  else if (sku.length > 80) errors.sku = 'products.variant.skuTooLong';
  if (f.barcode.trim().length > 255) errors.barcode = 'products.variant.barcodeTooLong';

  const price = moneyRule(errors, 'price', f.price, 'products.variant.priceNegative', 'products.variant.priceTooLarge');
  if (price === null && f.is_sellable) errors.price = 'products.variant.priceRequired';
  moneyRule(errors, 'wholesale_price', f.wholesale_price, 'products.variant.wholesaleMin', 'products.variant.tooLarge');
  moneyRule(errors, 'cost_price', f.cost_price, 'products.variant.wholesaleMin', 'products.variant.tooLarge');
  moneyRule(errors, 'stock_cost', f.stock_cost, 'products.variant.cannotBeNegative', 'products.variant.tooLarge');
  const gst = numberOf(f.gst_value);
  if (gst !== null && !Number.isFinite(gst)) errors.gst_value = 'products.variant.notANumber';
  else if (gst !== null && gst < 0) errors.gst_value = 'products.variant.cannotBeNegative';

  f.alt_units.forEach((row, i) => {
    const unit = row.unit.trim();
    if (!unit) errors[`alt_units.${i}.unit`] = 'products.variant.batchFieldRequired';
    else if (unit.length > 20) errors[`alt_units.${i}.unit`] = 'products.variant.tooLarge';
    const factor = numberOf(row.factor);
    if (factor === null || !Number.isFinite(factor) || factor <= 0) errors[`alt_units.${i}.factor`] = 'products.variant.mustBePositive';
    if (row.sku.trim().length > 80) errors[`alt_units.${i}.sku`] = 'products.variant.skuTooLong';
    if (row.barcode.trim().length > 255) errors[`alt_units.${i}.barcode`] = 'products.variant.barcodeTooLong';
    moneyRule(errors, `alt_units.${i}.price`, row.price, 'products.variant.priceNegative', 'products.variant.priceTooLarge');
  });

  const opening = qtyRule(errors, 'initial_qty', f.initial_qty);
  if (needsOpeningQty(f, ctx) && opening === null) errors.initial_qty = 'products.variant.initialStockRequired';
  qtyRule(errors, 'min_qty', f.min_qty);

  if (typesBatchRows(f, ctx)) {
    if (ctx.mode === 'add' && f.batches.length === 0) errors.batches = 'products.variant.addAtLeastOneBatch';
    f.batches.forEach((row, i) => {
      const no = row.batch_no.trim();
      if (!no) errors[`batches.${i}.batch_no`] = 'products.variant.batchFieldRequired';
      else if (no.length > 80) errors[`batches.${i}.batch_no`] = 'products.variant.tooLarge';
      const qty = numberOf(row.qty);
      if (qty === null) errors[`batches.${i}.qty`] = 'products.variant.batchFieldRequired';
      else if (!Number.isFinite(qty)) errors[`batches.${i}.qty`] = 'products.variant.notANumber';
      else if (!Number.isInteger(qty)) errors[`batches.${i}.qty`] = 'products.variant.batchWholeNumber';
      else if (qty < 1) errors[`batches.${i}.qty`] = 'products.variant.batchMinQty';
      moneyRule(errors, `batches.${i}.cost`, row.cost, 'products.variant.cannotBeNegative', 'products.variant.tooLarge');
      if (f.track_expiry && readTypedExpiry(row.expiry) === undefined) errors[`batches.${i}.expiry`] = 'stocks.expiryInvalid';
    });
  }
  if (f.is_serialized) {
    const seen = new Set<string>();
    f.units.forEach((row, i) => {
      const serial = row.serial_no.trim();
      // A row left blank (the box Enter opened for a next device, or one added and never filled) is no device.
      if (!serial && !row.cost.trim()) return;
      if (!serial) errors[`units.${i}.serial_no`] = 'products.variant.enterSerial';
      else if (serial.length > 80) errors[`units.${i}.serial_no`] = 'products.variant.tooLarge';
      else if (!isOneSerial(serial)) errors[`units.${i}.serial_no`] = 'serial.errors.imeiTooLong';
      else if (seen.has(serial.toLowerCase())) errors[`units.${i}.serial_no`] = 'products.duplicate';
      seen.add(serial.toLowerCase());
      moneyRule(errors, `units.${i}.cost`, row.cost, 'products.variant.cannotBeNegative', 'products.variant.tooLarge');
    });
  }
  return errors;
}

/** How many devices the rows hold: rows with a serial typed; a blank row is none. */
export const typedDeviceCount = (f: Pick<VariantForm, 'units'>): number => f.units.filter((row) => row.serial_no.trim()).length;

/**
 * The serial units a serialized item takes in: cost from the row, else the
 * item's cost as the form shows it (the stock's cost field on a tracked
 * item, the cost price otherwise), else 0.
 */
export function serialEntriesOf(f: VariantForm): SerialEntry[] {
  if (!f.is_serialized) return [];
  const fallback = centsOrNull(f.track_quantity ? f.stock_cost : f.cost_price) ?? centsOrNull(f.cost_price) ?? 0;
  return f.units
    .filter((row) => row.serial_no.trim())
    .map((row) => ({
      serial_no: row.serial_no.trim(),
      condition: row.condition,
      cost_cents: centsOrNull(row.cost) ?? fallback,
      compliance_status: row.compliance_status.trim() || null,
    }));
}

/** Each alternate unit's SKU as saved: its own, else the item's SKU, "-" and the unit; upper-cased. */
export function effectiveAltSku(row: Pick<AltUnitRow, 'unit' | 'sku'>, variantSku: string): string {
  const own = row.sku.trim();
  if (own) return own.toUpperCase();
  const unit = row.unit.trim();
  const sku = variantSku.trim();
  return unit && sku ? `${sku}-${unit}`.toUpperCase() : '';
}

/** Rows whose SKU repeats the item's or another row's, and rows whose barcode repeats another row's. */
export function altUnitClashes(f: Pick<VariantForm, 'sku' | 'alt_units'>): { sku: Set<number>; barcode: Set<number> } {
  const skus = f.alt_units.map((row) => effectiveAltSku(row, f.sku));
  const codes = f.alt_units.map((row) => row.barcode.trim());
  const own = f.sku.trim().toUpperCase();
  const sku = new Set<number>();
  const barcode = new Set<number>();
  skus.forEach((s, i) => {
    if (s && (s === own || skus.some((o, j) => j !== i && o === s))) sku.add(i);
  });
  codes.forEach((c, i) => {
    if (c && codes.some((o, j) => j !== i && o === c)) barcode.add(i);
  });
  return { sku, barcode };
}

/** The `alt_units` column of the form (none for serialized items). */
export function altUnitsColumn(f: VariantForm): string | null {
  if (f.is_serialized) return null;
  const list: Partial<AltUnit>[] = f.alt_units.map((row) => {
    const out: Partial<AltUnit> = { unit: row.unit.trim().toUpperCase().replace(/\s+/g, ' '), factor: parseDecimal(row.factor) };
    const sku = effectiveAltSku(row, f.sku);
    if (sku) out.sku = sku;
    if (row.barcode.trim()) out.barcode = row.barcode.trim();
    const price = numberOf(row.price);
    if (price !== null) out.price_cents = toCents(price);
    return out;
  });
  return serializeAltUnits(list);
}

export interface TaxColumns {
  tax_rate_bps: number | null;
  tax_amount_cents: number | null;
}

/** The two tax columns written for the business's tax setting; a disabled setting keeps an edited item's stored values. */
export function taxColumns(tax: TaxSetting, f: Pick<VariantForm, 'gst_value' | 'gst_on'>, stored: TaxColumns | null): TaxColumns {
  if (!tax.enabled) return stored ?? { tax_rate_bps: null, tax_amount_cents: null };
  const value = numberOf(f.gst_value);
  const amounts = tax.valueType === 'amount';
  if (tax.mode === 'indicator') return f.gst_on ? { tax_rate_bps: 0, tax_amount_cents: null } : { tax_rate_bps: null, tax_amount_cents: null };
  if (tax.mode === 'both') {
    if (!f.gst_on) return { tax_rate_bps: null, tax_amount_cents: null };
    return amounts
      ? { tax_rate_bps: null, tax_amount_cents: toCents(value ?? 0) }
      : { tax_rate_bps: Math.round((value ?? 0) * 100), tax_amount_cents: null };
  }
  if (value === null) return { tax_rate_bps: null, tax_amount_cents: null };
  return amounts ? { tax_rate_bps: null, tax_amount_cents: toCents(value) } : { tax_rate_bps: Math.round(value * 100), tax_amount_cents: null };
}


/** A typed batch as the stock services take it; the expiry only with expiry tracking, the class only without a date. */
export function openingBatch(row: BatchRow, trackExpiry: boolean): OpeningBatch {
  const date = trackExpiry ? readTypedExpiry(row.expiry) ?? null : null;
  return {
    batch_no: row.batch_no.replace(/\s+/g, '').toUpperCase(),
    qty: parseDecimal(row.qty),
    expiry_date: date,
    expiry_status: trackExpiry && !date && row.expiry_status ? row.expiry_status : null,
    cost_cents: centsOrNull(row.cost),
  };
}

export interface SaveContext {
  tax: TaxSetting;
  tagsEnabled: boolean;
  categoryId: string | null;
  brandId: string | null;
}

/** What adding the form creates (the product name, category and brand already resolved). */
export function productInputOf(f: VariantForm, ctx: SaveContext): ProductInput {
  const keepsBatches = f.track_batches && !f.is_serialized;
  const stockCost = centsOrNull(f.stock_cost);
  return {
    name: f.product_name.trim(),
    category_id: ctx.categoryId,
    brand_id: ctx.brandId,
    sku: f.sku.trim(),
    barcode: f.barcode.trim() || null,
    barcodes: f.barcodes,
    unit: f.unit.trim() || null,
    price_cents: centsOrNull(f.price) ?? 0,
    wholesale_price_cents: centsOrNull(f.wholesale_price) ?? 0,
    cost_price_cents: f.track_quantity ? null : centsOrNull(f.cost_price),
    ...taxColumns(ctx.tax, f, null),
    is_sellable: f.is_sellable,
    track_quantity: f.track_quantity,
    track_batches: f.track_batches,
    track_expiry: f.track_expiry,
    is_serialized: f.is_serialized,
    ...(ctx.tagsEnabled ? { tags: f.tags } : {}),
    initial_qty: keepsBatches || f.is_serialized ? 0 : (numberOf(f.initial_qty) ?? 0),
    min_qty: numberOf(f.min_qty) ?? 0,
    initial_cost_cents: keepsBatches ? null : stockCost,
    batches: keepsBatches ? f.batches.map((row) => openingBatch(row, f.track_expiry)) : null,
    base_unit: f.is_serialized ? 'pcs' : f.base_unit,
    is_fractional: f.is_serialized ? false : f.is_fractional,
    alt_units: altUnitsColumn(f),
  };
}

/** The patch an edit sends; `initial_qty` only when tracking starts now for an item without a stock row. */
export function variantPatchOf(
  f: VariantForm,
  ctx: SaveContext & { stored: CatalogVariant; hasMainRow: boolean; productId: string | null },
): VariantPatch {
  const stockCost = centsOrNull(f.stock_cost);
  const patch: VariantPatch = {
    category_id: ctx.categoryId,
    brand_id: ctx.brandId,
    price_cents: centsOrNull(f.price) ?? 0,
    wholesale_price_cents: centsOrNull(f.wholesale_price) ?? 0,
    cost_price_cents: f.track_quantity ? null : centsOrNull(f.cost_price),
    ...taxColumns(ctx.tax, f, { tax_rate_bps: ctx.stored.tax_rate_bps, tax_amount_cents: ctx.stored.tax_amount_cents }),
    barcode: f.barcode.trim() || null,
    barcodes: f.barcodes,
    is_sellable: f.is_sellable,
    track_quantity: f.track_quantity,
    track_batches: f.track_batches,
    track_expiry: f.track_expiry,
    is_serialized: f.is_serialized,
    min_qty: numberOf(f.min_qty) ?? 0,
    base_unit: f.is_serialized ? 'pcs' : f.base_unit,
    is_fractional: f.is_serialized ? false : f.is_fractional,
    alt_units: altUnitsColumn(f),
  };
  if (ctx.productId && ctx.productId !== ctx.stored.id) patch.product_id = ctx.productId;
  if (f.sku.trim()) patch.sku = f.sku.trim();
  if (f.unit.trim()) patch.unit = f.unit.trim();
  if (ctx.tagsEnabled) patch.tags = f.tags;
  if (f.track_quantity && !f.track_batches && !f.is_serialized && !ctx.hasMainRow) patch.initial_qty = numberOf(f.initial_qty) ?? 0;
  if (!f.track_batches && stockCost !== null) patch.initial_cost_cents = stockCost;
  return patch;
}
