/**
 * What one matched row would fill and change on its stored record, shared
 * by the plan (which shows it) and the run (which writes it). Fills write
 * into empty stored fields and always apply; changes replace set values
 * and apply only when the user chose the file's values. In a round trip a
 * field present in the row but blank erases the stored value.
 */
import { formatMoney } from '../../lib/money';
import { searchKey, skuKey } from '../../catalogue/textKeys';
import type { ImportIndex, IndexParty, IndexProduct, IndexVariant } from './importIndex';
import type { ChangeField, FieldChange, PartyImportRow, ProductImportRow } from './types';

export const DASH = '—';

export interface RowDiff {
  fillLabels: string[];
  changes: FieldChange[];
  /** Columns a fill writes. */
  fillSet: Record<string, unknown>;
  /** Columns the changes write (with applyChanges). */
  changeSet: Record<string, unknown>;
  /** Product-level fills and changes (products only). */
  productFillSet: Record<string, unknown>;
  productChangeSet: Record<string, unknown>;
}

const emptyDiff = (): RowDiff => ({ fillLabels: [], changes: [], fillSet: {}, changeSet: {}, productFillSet: {}, productChangeSet: {} });

const trimmed = (v: string | null | undefined) => (typeof v === 'string' ? v.trim() : '');
const percent = (bps: number) => `${bps / 100}%`;

/** A text field: fill when the stored one is blank, change when both are set and differ, erase in a round trip. */
function textField(
  d: RowDiff,
  opts: { field: ChangeField; fillLabel?: string; column: string; stored: string | null | undefined; file: string | null | undefined; present: boolean; roundTrip: boolean; neverErase?: boolean; product?: boolean },
): void {
  const stored = trimmed(opts.stored);
  const file = trimmed(opts.file);
  const fills = opts.product ? d.productFillSet : d.fillSet;
  const sets = opts.product ? d.productChangeSet : d.changeSet;
  if (!stored) {
    if (file && opts.fillLabel !== undefined) {
      d.fillLabels.push(opts.fillLabel);
      fills[opts.column] = file;
    }
    return;
  }
  if (!file) {
    if (opts.roundTrip && opts.present && !opts.neverErase) {
      d.changes.push({ field: opts.field, from: stored, to: DASH, clear: true });
      sets[opts.column] = null;
    }
    return;
  }
  if (file !== stored) {
    d.changes.push({ field: opts.field, from: stored, to: file, clear: false });
    sets[opts.column] = file;
  }
}

function moneyField(d: RowDiff, field: ChangeField, label: string, column: string, stored: number | null | undefined, file: number | null | undefined, asPercent = false): void {
  if (file === null || file === undefined || file <= 0) return;
  const show = (v: number) => (asPercent ? percent(v) : formatMoney(v));
  if (stored === null || stored === undefined || stored === 0) {
    d.fillLabels.push(label);
    d.fillSet[column] = file;
  } else if (stored !== file) {
    d.changes.push({ field, from: show(stored), to: show(file), clear: false });
    d.changeSet[column] = file;
  }
}

/** A brand, category or region given by name: erase in a round trip, else compared by search key. */
function namedField(
  d: RowDiff,
  field: ChangeField,
  storedName: string | undefined,
  file: string | null | undefined,
  present: boolean,
  roundTrip: boolean,
  apply: (name: string | null) => void,
): void {
  if (storedName === undefined || !present) return;
  const name = trimmed(file);
  if (!name) {
    if (roundTrip) {
      d.changes.push({ field, from: storedName, to: DASH, clear: true });
      apply(null);
    }
    return;
  }
  if (searchKey(name) !== searchKey(storedName)) {
    d.changes.push({ field, from: storedName, to: name, clear: false });
    apply(name);
  }
}

export function diffProduct(row: ProductImportRow, product: IndexProduct, variant: IndexVariant | undefined, index: ImportIndex, roundTrip: boolean): RowDiff {
  const d = emptyDiff();
  const has = (key: keyof ProductImportRow) => Object.hasOwn(row, key);
  if (variant) {
    if (skuKey(row.sku) !== variant.search_sku || trimmed(row.sku) !== trimmed(variant.sku)) {
      textField(d, { field: 'sku', column: 'sku', stored: variant.sku, file: row.sku, present: has('sku'), roundTrip });
    }
    textField(d, { field: 'barcode', fillLabel: 'barcode', column: 'barcode', stored: variant.barcode, file: row.barcode, present: has('barcode'), roundTrip });
    textField(d, { field: 'unit', fillLabel: 'unit', column: 'unit', stored: variant.unit, file: row.unit, present: has('unit'), roundTrip });
    textField(d, { field: 'altUnits', fillLabel: 'alt units', column: 'alt_units', stored: variant.alt_units, file: row.altUnits, present: has('altUnits'), roundTrip });
    moneyField(d, 'price', 'price', 'price_cents', variant.price_cents, row.priceCents);
    moneyField(d, 'wholesalePrice', 'wholesale price', 'wholesale_price_cents', variant.wholesale_price_cents, row.wholesalePriceCents);
    moneyField(d, 'cost', 'cost', 'cost_price_cents', variant.cost_price_cents, row.costPriceCents);
    moneyField(d, 'taxRate', 'tax rate', 'tax_rate_bps', variant.tax_rate_bps, row.taxRateBps, true);
  }
  const labelsBefore = d.fillLabels.length;
  textField(d, { field: 'productName', column: 'name', stored: product.name, file: row.productName, present: true, roundTrip, neverErase: true, product: true });
  textField(d, { field: 'description', fillLabel: '', column: 'description', stored: product.description, file: row.description, present: has('description'), roundTrip, product: true });
  // Product fills are written by the run but not listed in the plan.
  d.fillLabels.length = labelsBefore;
  const brandName = product.brand_id ? index.brandNames.get(product.brand_id) : undefined;
  const categoryName = product.category_id ? index.categoryNames.get(product.category_id) : undefined;
  if (!product.brand_id && row.brand) {
    const id = index.brands.get(searchKey(row.brand));
    if (id) d.productFillSet.brand_id = id;
  }
  if (!product.category_id && row.category) {
    const id = index.categories.get(searchKey(row.category));
    if (id) d.productFillSet.category_id = id;
  }
  namedField(d, 'brand', brandName, row.brand, has('brand'), roundTrip, (name) => {
    const id = name === null ? null : index.brands.get(searchKey(name));
    if (id !== undefined) d.productChangeSet.brand_id = id;
  });
  namedField(d, 'category', categoryName, row.category, has('category'), roundTrip, (name) => {
    const id = name === null ? null : index.categories.get(searchKey(name));
    if (id !== undefined) d.productChangeSet.category_id = id;
  });
  return d;
}

/** A region given in the file: known by then, or new in this file. */
export type RegionLookup = (name: string) => string | undefined;

export function diffParty(
  row: PartyImportRow,
  record: IndexParty,
  customer: boolean,
  index: ImportIndex,
  roundTrip: boolean,
  regionKnown: (token: string) => boolean,
): RowDiff {
  const d = emptyDiff();
  const has = (key: keyof PartyImportRow) => Object.hasOwn(row, key);
  textField(d, { field: 'name', column: 'name', stored: record.name, file: row.name, present: true, roundTrip, neverErase: true });
  if (d.changeSet.name !== undefined) d.changeSet.search_name = searchKey(d.changeSet.name);
  textField(d, { field: 'phone', fillLabel: 'phone', column: 'phone', stored: record.phone, file: row.phone, present: has('phone'), roundTrip });
  textField(d, { field: 'email', fillLabel: 'email', column: 'email', stored: record.email, file: row.email, present: has('email'), roundTrip });
  textField(d, { field: 'address', fillLabel: 'address', column: 'address', stored: record.address, file: row.address, present: has('address'), roundTrip });
  const regionName = record.region_id ? index.regionNames.get(record.region_id) : undefined;
  if (!record.region_id && row.region && regionKnown(searchKey(row.region))) {
    d.fillLabels.push('region');
    d.fillSet.region_id = index.regions.get(searchKey(row.region)) ?? null;
  }
  namedField(d, 'region', regionName, row.region, has('region'), roundTrip, (name) => {
    d.changeSet.region_id = name === null ? null : (index.regions.get(searchKey(name)) ?? null);
  });
  textField(d, { field: 'notes', fillLabel: 'notes', column: 'notes', stored: record.notes, file: row.notes, present: has('notes'), roundTrip });
  if (customer) {
    textField(d, { field: 'taxNumber', fillLabel: 'tax number', column: 'tax_number', stored: record.tax_number, file: row.taxNumber, present: has('taxNumber'), roundTrip });
    textField(d, { field: 'salesTaxNumber', fillLabel: 'sales tax number', column: 'sales_tax_number', stored: record.sales_tax_number, file: row.salesTaxNumber, present: has('salesTaxNumber'), roundTrip });
    const limit = row.creditLimitCents;
    const storedLimit = record.credit_limit_cents;
    if (limit !== null) {
      if (storedLimit === null || storedLimit === undefined) {
        d.fillLabels.push('credit limit');
        d.fillSet.credit_limit_cents = limit;
      } else if (storedLimit !== limit) {
        d.changes.push({ field: 'creditLimit', from: formatMoney(storedLimit), to: formatMoney(limit), clear: false });
        d.changeSet.credit_limit_cents = limit;
      }
    }
    textField(d, { field: 'customerCategory', fillLabel: 'category', column: 'category', stored: record.category, file: row.category, present: has('category'), roundTrip });
  }
  return d;
}
