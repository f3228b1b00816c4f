import { describe, expect, it } from 'vitest';
import { parseExpiryText } from './expiryText';
import {
  altUnitClashes,
  altUnitsColumn,
  emptyAltUnitRow,
  emptyBatchRow,
  emptyVariantForm,
  productInputOf,
  serialEntriesOf,
  taxColumns,
  typedDeviceCount,
  validateVariantForm,
  type VariantForm,
} from './variantForm';

const ADD = { mode: 'add' as const, hasMainRow: false, hasBatchRows: false };
const good = (patch: Partial<VariantForm> = {}): VariantForm => ({ ...emptyVariantForm(), product_name: 'Milk', sku: 'A100', price: '120', ...patch });

describe('item form rules', () => {
  it('a complete simple item has no errors', () => {
    expect(validateVariantForm(good(), ADD)).toEqual({});
  });

  it.each<[string, Partial<VariantForm>, string, string]>([
    ['missing name', { product_name: ' ' }, 'product_name', 'products.variant.productNameMin'],
    ['one-letter name', { product_name: 'M' }, 'product_name', 'products.variant.productNameMin'],
    ['long name', { product_name: 'x'.repeat(101) }, 'product_name', 'products.variant.productNameMax'],
    ['missing SKU', { sku: '' }, 'sku', 'products.variant.skuRequired'],
    ['sellable without price', { price: '' }, 'price', 'products.variant.priceRequired'],
    ['negative price', { price: '-1' }, 'price', 'products.variant.priceNegative'],
    ['price as an exponent', { price: '1e3' }, 'price', 'products.variant.notANumber'],
    ['price in letters', { price: 'abc' }, 'price', 'products.variant.notANumber'],
    ['price with a currency and a dash', { price: 'Rs. 1,500/-' }, 'price', 'products.variant.notANumber'],
    ['price below one paisa', { price: '0.001' }, 'price', 'products.variant.belowPaisa'],
    ['price a paisa above the cap', { price: '1000000000.00' }, 'price', 'products.variant.priceTooLarge'],
    ['cost of fifteen digits', { cost_price: '999999999999999' }, 'cost_price', 'products.variant.tooLarge'],
    ['opening stock in letters', { track_quantity: true, initial_qty: 'ten' }, 'initial_qty', 'products.variant.notANumber'],
    ['batch of half a piece in Urdu digits', { track_quantity: true, track_batches: true, batches: [{ ...emptyBatchRow(), batch_no: 'B1', qty: '۰٫۵' }] }, 'batches.0.qty', 'products.variant.batchWholeNumber'],
    ['zero unit factor', { alt_units: [{ ...emptyAltUnitRow(), unit: 'BOX', factor: '0' }] }, 'alt_units.0.factor', 'products.variant.mustBePositive'],
    ['unit without name', { alt_units: [{ ...emptyAltUnitRow(), unit: '', factor: '12' }] }, 'alt_units.0.unit', 'products.variant.batchFieldRequired'],
    ['tracked without opening stock', { track_quantity: true }, 'initial_qty', 'products.variant.initialStockRequired'],
    ['batches without rows', { track_quantity: true, track_batches: true }, 'batches', 'products.variant.addAtLeastOneBatch'],
    ['batch of half a piece', { track_quantity: true, track_batches: true, batches: [{ ...emptyBatchRow(), batch_no: 'B1', qty: '0.5' }] }, 'batches.0.qty', 'products.variant.batchWholeNumber'],
    ['batch of none', { track_quantity: true, track_batches: true, batches: [{ ...emptyBatchRow(), batch_no: 'B1', qty: '0' }] }, 'batches.0.qty', 'products.variant.batchMinQty'],
  ])('%s', (_name, patch, field, key) => {
    expect(validateVariantForm(good(patch), ADD)[field]).toBe(key);
  });

  it('figures typed in Arabic-Indic or Urdu digits pass as their numbers', () => {
    expect(validateVariantForm(good({ price: '١٬٢٠٠٫٥٠', track_quantity: true, initial_qty: '۱۲' }), ADD)).toEqual({});
    const form = good({ alt_units: [{ ...emptyAltUnitRow(), unit: 'box', factor: '۱۲', price: '١٤٠٠' }] });
    expect(JSON.parse(altUnitsColumn(form) ?? '[]')).toEqual([{ unit: 'BOX', factor: 12, sku: 'A100-BOX', price_cents: 140000 }]);
  });

  it('an opening stock of 0 is enough; a hidden item needs no price', () => {
    expect(validateVariantForm(good({ track_quantity: true, initial_qty: '0' }), ADD)).toEqual({});
    expect(validateVariantForm(good({ is_sellable: false, price: '' }), ADD)).toEqual({});
  });

  it('an item that already holds stock needs no opening quantity', () => {
    expect(validateVariantForm(good({ track_quantity: true }), { mode: 'edit', hasMainRow: true, hasBatchRows: false })).toEqual({});
  });
});

describe('alternate units', () => {
  it('a BOX of 12 without its own SKU is saved as the item SKU and the unit', () => {
    const form = good({ alt_units: [{ ...emptyAltUnitRow(), unit: 'box', factor: '12', price: '1400' }] });
    expect(JSON.parse(altUnitsColumn(form) ?? '[]')).toEqual([{ unit: 'BOX', factor: 12, sku: 'A100-BOX', price_cents: 140000 }]);
  });

  it('flags a unit SKU equal to the item SKU and barcodes repeated between rows', () => {
    const form = good({
      alt_units: [
        { ...emptyAltUnitRow(), unit: 'BOX', factor: '12', sku: 'a100', barcode: '777' },
        { ...emptyAltUnitRow(), unit: 'CTN', factor: '48', barcode: '777' },
      ],
    });
    const clashes = altUnitClashes(form);
    expect([...clashes.sku]).toEqual([0]);
    expect([...clashes.barcode]).toEqual([0, 1]);
  });

  it('a serialized item saves no alternate units and counts in pieces', () => {
    const input = productInputOf(good({ is_serialized: true, base_unit: 'kg', alt_units: [{ ...emptyAltUnitRow(), unit: 'BOX', factor: '12' }] }), {
      tax: { enabled: false, mode: 'value', valueType: 'percentage' },
      tagsEnabled: false,
      categoryId: null,
      brandId: null,
    });
    expect(input).toMatchObject({ alt_units: null, base_unit: 'pcs', is_fractional: false, initial_qty: 0 });
  });
});

describe('tax columns', () => {
  const pct = { enabled: true, valueType: 'percentage' as const };
  it.each([
    [{ ...pct, mode: 'both' as const }, { gst_value: '17', gst_on: true }, { tax_rate_bps: 1700, tax_amount_cents: null }],
    [{ ...pct, mode: 'both' as const }, { gst_value: '17', gst_on: false }, { tax_rate_bps: null, tax_amount_cents: null }],
    [{ enabled: true, valueType: 'amount' as const, mode: 'both' as const }, { gst_value: '', gst_on: true }, { tax_rate_bps: null, tax_amount_cents: 0 }],
    [{ ...pct, mode: 'indicator' as const }, { gst_value: '', gst_on: true }, { tax_rate_bps: 0, tax_amount_cents: null }],
    [{ ...pct, mode: 'value' as const }, { gst_value: '', gst_on: false }, { tax_rate_bps: null, tax_amount_cents: null }],
    [{ enabled: true, valueType: 'amount' as const, mode: 'value' as const }, { gst_value: '12.5', gst_on: false }, { tax_rate_bps: null, tax_amount_cents: 1250 }],
  ])('%o with %o', (tax, form, expected) => {
    expect(taxColumns(tax, form, null)).toEqual(expected);
  });

  it('with tax switched off an edit keeps what is stored', () => {
    expect(taxColumns({ enabled: false, mode: 'value', valueType: 'percentage' }, { gst_value: '5', gst_on: true }, { tax_rate_bps: 1600, tax_amount_cents: null })).toEqual({
      tax_rate_bps: 1600,
      tax_amount_cents: null,
    });
  });
});

describe('typed expiry dates', () => {
  it.each([
    ['03/27', '2027-03-31'],
    ['02/28', '2028-02-29'],
    ['31/02/26', null],
    ['5.6.2026', '2026-06-05'],
    ['2026-6-5', '2026-06-05'],
    ['13/27', null],
    ['', null],
    ['soon', null],
  ])('%s reads as %s', (text, expected) => {
    expect(parseExpiryText(text)).toBe(expected);
  });
});

describe('serial units', () => {
  const serialized = (units: { serial_no: string; cost?: string }[]) =>
    good({ is_serialized: true, track_quantity: true, initial_qty: '0', cost_price: '45000', units: units.map((u, i) => ({ key: `u${i}`, condition: 'new' as const, compliance_status: '', cost: '', ...u })) });

  it('every unit needs a serial, and a serial repeated in another case marks the later row', () => {
    const errors = validateVariantForm(serialized([{ serial_no: 'IMEI-1' }, { serial_no: '', cost: '400' }, { serial_no: 'imei-1' }]), ADD);
    expect(errors).toEqual({ 'units.1.serial_no': 'products.variant.enterSerial', 'units.2.serial_no': 'products.duplicate' });
  });

  it('an empty box left last, after the devices typed, is no device', () => {
    const form = serialized([{ serial_no: 'IMEI-1' }, { serial_no: 'IMEI-2' }, { serial_no: '' }]);
    expect(validateVariantForm(form, ADD)).toEqual({});
    expect(serialEntriesOf(form).map((u) => u.serial_no)).toEqual(['IMEI-1', 'IMEI-2']);
    // A lone blank row is no device either: the item is saved with none.
    expect(validateVariantForm(serialized([{ serial_no: '' }]), ADD)).toEqual({});
  });

  it('a blank row anywhere among the devices is none: not counted, not refused', () => {
    const form = serialized([{ serial_no: 'IMEI-1' }, { serial_no: '' }, { serial_no: 'IMEI-2' }, { serial_no: '' }]);
    expect(validateVariantForm(form, ADD)).toEqual({});
    expect(typedDeviceCount(form)).toBe(2);
    expect(typedDeviceCount(serialized([{ serial_no: '' }]))).toBe(0);
    // A blank row with a cost typed is a device whose serial is missing.
    expect(validateVariantForm(serialized([{ serial_no: 'IMEI-1' }, { serial_no: '', cost: '400' }]), ADD)).toEqual({ 'units.1.serial_no': 'products.variant.enterSerial' });
  });

  it('a unit without its own cost takes the item cost price', () => {
    expect(serialEntriesOf(serialized([{ serial_no: ' A1 ' }, { serial_no: 'B2', cost: '400' }]))).toEqual([
      { serial_no: 'A1', condition: 'new', cost_cents: 4_500_000, compliance_status: null },
      { serial_no: 'B2', condition: 'new', cost_cents: 40_000, compliance_status: null },
    ]);
  });

  it('on a tracked item the cost the form shows (the stock cost field) costs the units typed without one', () => {
    const form = { ...serialized([{ serial_no: 'IMEI-1' }, { serial_no: 'IMEI-2' }]), cost_price: '', stock_cost: '30000' };
    expect(serialEntriesOf(form).map((u) => u.cost_cents)).toEqual([3_000_000, 3_000_000]);
  });
});
