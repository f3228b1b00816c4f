import { beforeEach, describe, expect, it } from 'vitest';
import { installMemoryStorage } from '../../../test/database';
import { BULK_DRAFT_KEY, bulkRowInput, checkBulkRows, emptyBulkRow, listDuplicates, readBulkDraft, sharedOf, writeBulkDraft, type BulkVariantRow } from './bulkRows';
import { emptyVariantForm } from './variantForm';

const row = (patch: Partial<BulkVariantRow>): BulkVariantRow => ({ ...emptyBulkRow(), ...patch });

beforeEach(() => {
  installMemoryStorage();
});

describe('bulk rows', () => {
  it('flags SKUs that differ only in case or in the blank before the unit, and repeated barcodes', () => {
    const rows = [row({ sku: '500 ml' }), row({ sku: '500ML' }), row({ sku: 'A', barcode: '123' }), row({ sku: 'B', barcode: '1-2-3' }), row({ sku: 'C' })];
    const marks = listDuplicates(rows);
    expect(rows.map((r) => marks.get(r.key) ?? null)).toEqual([
      'products.variant.bulk.duplicateSkuInList',
      'products.variant.bulk.duplicateSkuInList',
      'products.variant.bulk.duplicateBarcodeInList',
      'products.variant.bulk.duplicateBarcodeInList',
      null,
    ]);
  });

  it('a filled row needs a SKU and a price of its own or the default; empty rows are passed over', () => {
    const rows = [row({ price: '10' }), row({ sku: 'X' }), row({}), row({ sku: 'Y', price: '5' })];
    expect([...checkBulkRows(rows, '').values()]).toEqual(['products.variant.skuRequired', 'products.variant.bulk.priceMissing']);
    expect(checkBulkRows(rows.slice(1), '99').size).toBe(0);
  });

  it('a row takes the shared values, a tidied SKU and a whole opening quantity only while stock is tracked', () => {
    const shared = { ...emptyVariantForm(), product_name: ' Shampoo ', price: '300', track_quantity: true, stock_cost: '210' };
    const ctx = { tax: { enabled: false, mode: 'value' as const, valueType: 'percentage' as const }, tagsEnabled: false, categoryId: 'c1', brandId: null };
    expect(bulkRowInput(row({ sku: '500ml', qty: '7.9' }), shared, ctx)).toMatchObject({
      name: 'Shampoo', sku: '500 ML', price_cents: 30000, initial_qty: 7, initial_cost_cents: 21000, category_id: 'c1', track_batches: false, alt_units: null,
    });
    expect(bulkRowInput(row({ sku: 'A', qty: '7', price: '12' }), { ...shared, track_quantity: false }, ctx)).toMatchObject({ initial_qty: 0, price_cents: 1200 });
  });
});

describe('bulk draft', () => {
  const header = { businessId: 'b1', productId: null, productName: 'Shampoo', categoryId: null, categoryName: '', brandId: null, brandName: '', shared: sharedOf(emptyVariantForm()) };

  it('is read back for its own business only', () => {
    writeBulkDraft({ ...header, rows: [row({ sku: 'A' }), row({})] });
    expect(readBulkDraft('b1')?.rows).toEqual([{ sku: 'A', barcode: '', price: '', qty: '' }]);
    expect(readBulkDraft('b2')).toBeNull();
  });

  it('goes away when no filled row is left, and a damaged one counts as none', () => {
    writeBulkDraft({ ...header, rows: [row({ sku: 'A' })] });
    writeBulkDraft({ ...header, rows: [row({})] });
    expect(localStorage.getItem(BULK_DRAFT_KEY)).toBeNull();
    localStorage.setItem(BULK_DRAFT_KEY, '{not json');
    expect(readBulkDraft('b1')).toBeNull();
  });
});
