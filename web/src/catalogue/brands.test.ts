import { beforeEach, describe, expect, it } from 'vitest';
import { startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { generateAltUnitBarcode, generateMissingBarcodes } from './barcodeService';
import { useBrandStore, useCategoryStore } from './brandStores';
import { createBrand, createCategory, deleteCategory, getBrands, getCategories, toggleBrand, updateBrand, updateCategory } from './brands';
import { createProduct, getCatalogVariant, getCatalogVariants, updateVariant } from './products';
import { setCatalogueClock } from './seams';
import { useProductStore, useVariantStore } from './stores';
import { freshCatalogueDatabase, type AuditRecord } from './testing';
import { selectRows } from '../../test/sql';
import { parseAltUnits } from './units';

startFileNativeServer();

let audits: AuditRecord[];
beforeEach(async () => {
  audits = await freshCatalogueDatabase(switchToMigratedDatabase);
});

describe('brands and categories', () => {
  it('finds a live category by its name key instead of adding a second one', async () => {
    const first = await createCategory({ name: 'beverages' });
    expect(await createCategory({ name: ' Bevérages! ' })).toBe(first);
    await deleteCategory(first);
    const again = await createCategory({ name: 'Beverages' });
    expect(again).not.toBe(first);
    expect((await getCategories()).map((c) => [c.name, c.icon])).toEqual([['Beverages', 'LibraryBig']]);
  });

  it('refuses a rename onto another live name but allows a change of case', async () => {
    const tea = await createBrand({ name: 'Tapal' });
    await createBrand({ name: 'Lipton' });
    await expect(updateBrand(tea, { name: 'LIPTON' })).rejects.toThrow('Brand "LIPTON" already exists');
    await updateBrand(tea, { name: 'TAPAL', website: 'https://tapal.example' });
    const cat = await createCategory({ name: 'Dairy', icon: 'Milk' });
    await createCategory({ name: 'Bakery' });
    await expect(updateCategory(cat, { name: 'bakery' })).rejects.toThrow('Category "bakery" already exists');
    await updateCategory(cat, { icon: null });
    expect((await getCategories()).find((c) => c.id === cat)?.icon).toBeNull();
    expect((await getBrands()).find((b) => b.id === tea)).toMatchObject({ name: 'TAPAL', slug: 'tapal', search_name: 'tapal', website: 'https://tapal.example' });
  });

  it('toggles twice back to active with one audit entry each', async () => {
    const id = await createBrand({ name: 'Shan' });
    await toggleBrand(id);
    expect(await getBrands()).toEqual([]);
    await toggleBrand(id);
    expect((await getBrands()).map((b) => b.id)).toEqual([id]);
    expect(audits.filter((a) => a.action === 'toggle_brand').map((a) => a.payload)).toEqual([{ active: false }, { active: true }]);
    await toggleBrand('unknown');
    expect(audits.filter((a) => a.action === 'toggle_brand')).toHaveLength(2);
  });

  it('reloads the stores after a write and shows the names on the catalogue rows', async () => {
    const brandId = await useBrandStore.getState().createBrand({ name: 'Olpers' });
    const categoryId = await useCategoryStore.getState().createCategory('Dairy', null);
    expect(useBrandStore.getState().brands.map((b) => b.name)).toEqual(['Olpers']);
    expect(useCategoryStore.getState().categories.map((c) => c.icon)).toEqual(['LibraryBig']);
    const a = await createProduct({ name: 'Milk', sku: '1L' });
    const b = await createProduct({ name: 'Milk', sku: '2L' });
    await updateVariant(a.variantId, { category_id: categoryId, brand_id: brandId });
    expect((await getCatalogVariant(b.variantId))).toMatchObject({ category_name: 'Dairy', category_icon: 'LibraryBig', brand_name: 'Olpers' });
  });
});

describe('generated barcodes', () => {
  it('gives items without a usable barcode the next codes of the business range', async () => {
    const a = await createProduct({ name: 'A', sku: '1' });
    const b = await createProduct({ name: 'B', sku: '1', barcode: '240719000041' });
    const c = await createProduct({ name: 'C', sku: '1', barcode: '8964000000011' });
    const result = await generateMissingBarcodes('EAN13');
    // B's 12-digit code is valid for EAN-13 data; C's foreign code is left alone.
    expect(result).toEqual({ updated: 1, ids: [a.variantId] });
    const rows = await getCatalogVariants();
    expect(rows.find((r) => r.variant_id === a.variantId)?.barcode).toBe('240719000042');
    expect(rows.find((r) => r.variant_id === c.variantId)?.barcode).toBe('8964000000011');
    expect(rows.find((r) => r.variant_id === b.variantId)?.search_barcode).toBe('240719000041');
    expect(await generateMissingBarcodes('EAN13')).toEqual({ updated: 0, ids: [] });
  });

  it('writes nothing when the range runs out', async () => {
    await createProduct({ name: 'A', sku: '1', barcode: '2407199999' });
    await createProduct({ name: 'B', sku: '1' });
    await expect(generateMissingBarcodes('CODE128', 10)).rejects.toThrow('Ran out of barcode numbers');
    expect(await selectRows('SELECT barcode FROM variants ORDER BY rowid')).toEqual([{ barcode: '2407199999' }, { barcode: null }]);
  });

  it('gives an alternate unit its own code once', async () => {
    const { variantId } = await createProduct({ name: 'Soap', sku: 'S', barcode: '240719000001', alt_units: JSON.stringify([{ unit: 'BOX', factor: 12 }]) });
    const store = useVariantStore.getState();
    const code = await store.generateAltUnitBarcode(variantId, 'BOX');
    expect(code).toBe('240719000002');
    expect(await generateAltUnitBarcode(variantId, 'BOX')).toBe(code);
    expect(parseAltUnits(useVariantStore.getState().getVariant(variantId)?.alt_units)).toEqual([{ unit: 'BOX', factor: 12, barcode: code }]);
    await expect(generateAltUnitBarcode('missing', 'BOX')).rejects.toThrow('Product not found');
  });
});

describe('catalogue stores', () => {
  it('reuses a fresh list, reloads when forced, and runs a reload asked for during a load', async () => {
    let now = Date.parse('2024-06-12T10:00:00Z');
    setCatalogueClock(() => new Date(now));
    useVariantStore.setState({ variants: [], lastFetchedAt: 0 });
    await createProduct({ name: 'A', sku: '1' });
    const store = useVariantStore.getState();
    await store.fetchVariants();
    expect(useVariantStore.getState().variants).toHaveLength(1);
    await createProduct({ name: 'B', sku: '1' });
    now += 59_000;
    await store.fetchVariants();
    expect(useVariantStore.getState().variants).toHaveLength(1);
    const running = store.fetchVariants(true);
    await createProduct({ name: 'C', sku: '1' });
    const owed = store.fetchVariants(true);
    await Promise.all([running, owed]);
    expect(useVariantStore.getState().variants.map((r) => r.name)).toEqual(['C', 'B', 'A']);
    setCatalogueClock();
  });

  it('keeps the sellable items for the counter and reverts a failed optimistic edit', async () => {
    useProductStore.setState({ products: [], lastFetchedAt: 0 });
    useVariantStore.setState({ variants: [], lastFetchedAt: 0 });
    const a = await createProduct({ name: 'A', sku: '1', barcode: '111' });
    const b = await createProduct({ name: 'B', sku: '1', is_sellable: false });
    await useProductStore.getState().fetchProducts(true);
    expect(useProductStore.getState().products.map((r) => r.variant_id)).toEqual([a.variantId]);
    await useVariantStore.getState().fetchVariants(true);
    await expect(useVariantStore.getState().editVariant(b.variantId, { barcode: '111', price_cents: 5 })).rejects.toThrow('Another product already uses that barcode.');
    expect(useVariantStore.getState().getVariant(b.variantId)?.price_cents).toBe(0);
    const bulk = await useVariantStore.getState().addVariantsBulk([{ name: 'D', sku: '1' }, { name: 'ignored', sku: '2' }, { name: 'x', sku: '3', barcode: '111' }, { name: 'y', sku: '4' }]);
    expect(bulk).toMatchObject({ savedCount: 2, error: 'Another product already uses that barcode.' });
    expect(useVariantStore.getState().variants.filter((r) => r.id === bulk.productId).map((r) => r.sku)).toEqual(['1', '2']);
  });
});
