/**
 * Exporting a catalogue bundle against the real native binary and a real
 * encrypted database: what each switch carries and leaves out, the file's
 * name and text, and the round trip: the saved file read back into the
 * business it came from matches every row by id and plans nothing, and an
 * edit made in the file reads as an edit of the same record.
 */
import { beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { execute, selectRows } from '../../../test/sql';
import { freshCatalogueDatabase, TEST_BUSINESS_ID } from '../../catalogue/testing';
import { SCHEMA_VERSION } from '../../data/migrations';
import type { ExportOutcome } from '../../print';
import { bundleToImportInput, readCatalogBundle, type CatalogBundle } from './bundle';
import { lookupIn } from '../../i18n';
import { en } from '../../messages/en';
import { ur } from '../../messages/ur';
import { buildCatalogBundle, DEFAULT_BUNDLE_INCLUDES, ExportCancelledError, exportCatalogBundle, exportedLine, type BundleIncludes } from './bundleExport';
import { buildImportPlan, isPlanEmpty } from './plan';
import { applyImportPlan } from './run';

startFileNativeServer();
silenceConsoleInEachTest();

const NOW = Date.UTC(2026, 2, 14, 20, 30, 0);
const EVERYTHING: BundleIncludes = { catalog: true, customers: true, suppliers: true, expenseCategories: true, costPrices: true };

/** A small book, brought in the way a user would: through the import of a bundle from another business. */
async function seedBook(): Promise<void> {
  const seed: CatalogBundle = {
    format: 'quillmer.catalog-bundle',
    version: 2,
    source: { businessId: 'other-business', businessName: 'Elsewhere' },
    data: {
      brands: [{ id: 'b1', name: 'Nestlé' }, { id: 'b2', name: 'Unused Brand' }],
      categories: [{ id: 'c1', name: 'Drinks' }],
      products: [
        { id: 'p1', name: 'Milk Pak', description: 'UHT milk', categoryId: 'c1', brandId: 'b1' },
        { id: 'p2', name: 'Old Soap', description: null, categoryId: null, brandId: null },
      ],
      variants: [
        { id: 'v1', productId: 'p1', sku: '1L', barcode: '8961000100017', unit: 'pcs', priceCents: 32_000, wholesalePriceCents: 30_000, costPriceCents: 28_500, taxRateBps: 1_800, tags: ['narcotic', 'cold'] },
        { id: 'v2', productId: 'p1', sku: '250ML', priceCents: 9_000, costPriceCents: 7_000, trackBatches: true },
        { id: 'v3', productId: 'p2', sku: 'BAR', priceCents: 5_000 },
      ],
      customers: [{ id: 'k1', name: 'Ali Store', phone: '03001234567', region: 'Saddar', category: 'retail', creditLimitCents: 500_000, taxNumber: '1234567-8' }],
      suppliers: [{ id: 's1', name: 'Metro Traders', region: 'Gulberg', notes: 'pays weekly' }],
      expenseCategories: ['Rent', 'Fuel'],
    },
  };
  const result = await applyImportPlan(await buildImportPlan(bundleToImportInput(seed)));
  expect(result.failures).toEqual([]);
  // The soap's only variant is deleted: the soap has nothing left to export.
  await execute("UPDATE variants SET deleted_at = '2026-01-01 00:00:00' WHERE sku = 'BAR'");
}

const texts = async (includes: BundleIncludes) => {
  let saved: { content: string; filename: string; mimeType: string } | undefined;
  const counts = await exportCatalogBundle(includes, {
    now: NOW,
    save: (content, filename, mimeType) => {
      saved = { content, filename, mimeType };
      return Promise.resolve<ExportOutcome>('saved');
    },
  });
  if (!saved) throw new Error('nothing was saved');
  return { counts, ...saved };
};

beforeEach(async () => {
  await freshCatalogueDatabase(switchToMigratedDatabase);
  await seedBook();
});

describe('building a bundle', () => {
  it('with the catalogue only: every brand, products with a live variant, tags only where set, no cost prices and empty party lists', async () => {
    const bundle = await buildCatalogBundle(DEFAULT_BUNDLE_INCLUDES, { now: NOW });
    expect(bundle).toMatchObject({
      format: 'quillmer.catalog-bundle',
      version: 2,
      exportedAt: '2026-03-14 20:30:00',
      source: { businessId: TEST_BUSINESS_ID, businessName: 'Test Shop', schemaVersion: SCHEMA_VERSION },
      includes: DEFAULT_BUNDLE_INCLUDES,
    });
    const data = bundle.data as Record<string, Record<string, unknown>[]>;
    expect(data.brands?.map((b) => b.name)).toEqual(['Nestlé', 'Unused Brand']);
    expect(data.products?.map((p) => p.name)).toEqual(['Milk Pak']);
    expect(data.variants?.map((v) => v.sku)).toEqual(['1L', '250ML']);
    expect(data.variants?.some((v) => Object.hasOwn(v, 'costPriceCents'))).toBe(false);
    // Tags keep only the words the catalogue knows, as it stores them.
    expect(data.variants?.map((v) => v.tags)).toEqual([['narcotic', 'cold'], undefined]);
    expect(Object.hasOwn(data.variants?.[1] ?? {}, 'tags')).toBe(false);
    expect(data.variants?.[1]).toMatchObject({ trackBatches: true, trackExpiry: false, isFractional: false, priceCents: 9_000 });
    const [brand] = await selectRows<{ id: string }>("SELECT id FROM brands WHERE name = 'Nestlé'");
    expect(data.products?.[0]).toMatchObject({ brandId: brand?.id, description: 'UHT milk' });
    expect([data.customers, data.suppliers, data.expenseCategories]).toEqual([[], [], []]);
  });

  it('with every switch: cost prices, parties with their region names, and expense category names', async () => {
    const bundle = await buildCatalogBundle(EVERYTHING, { now: NOW });
    const data = bundle.data as Record<string, Record<string, unknown>[]>;
    expect(data.variants?.map((v) => v.costPriceCents)).toEqual([28_500, 7_000]);
    expect(data.customers).toEqual([
      expect.objectContaining({ name: 'Ali Store', phone: '03001234567', region: 'Saddar', category: 'retail', creditLimitCents: 500_000, taxNumber: '1234567-8', salesTaxNumber: null }),
    ]);
    expect(data.suppliers).toEqual([expect.objectContaining({ name: 'Metro Traders', region: 'Gulberg', notes: 'pays weekly' })]);
    expect(Object.hasOwn(data.suppliers?.[0] ?? {}, 'creditLimitCents')).toBe(false);
    expect([...(data.expenseCategories as unknown as string[])].sort()).toEqual(['Fuel', 'Rent']);
  });
});

describe('exporting a bundle', () => {
  it('saves one-space JSON as application/json under the business and UTC date, and answers the counts', async () => {
    const { counts, content, filename, mimeType } = await texts(EVERYTHING);
    expect(filename).toBe('catalog-test-shop-2026-03-14.qlmx');
    expect(mimeType).toBe('application/json');
    expect(content.split('\n')[1]).toBe(' "format": "quillmer.catalog-bundle",');
    expect(counts).toEqual({ brands: 2, categories: 1, products: 1, variants: 2, customers: 1, suppliers: 1, expenseCategories: 2 });
  });

  it.each([
    ['a name without letters or digits', '***', 'catalog-business-2026-03-14.qlmx'],
    ['a name with accents', 'Café Zoë', 'catalog-cafe-zoe-2026-03-14.qlmx'],
  ])('names the file of %s', async (_, name, filename) => {
    await execute('UPDATE businesses SET name = ? WHERE id = ?', [name, TEST_BUSINESS_ID]);
    expect((await texts(DEFAULT_BUNDLE_INCLUDES)).filename).toBe(filename);
  });

  it('raises on a cancelled save dialog, so nothing reads as exported', async () => {
    await expect(exportCatalogBundle(DEFAULT_BUNDLE_INCLUDES, { save: () => Promise.resolve<ExportOutcome>('cancelled') })).rejects.toBeInstanceOf(ExportCancelledError);
  });
});

describe('the round trip', () => {
  it('reads its own saved file back as this business: matched by id, nothing to do', async () => {
    const { content } = await texts(EVERYTHING);
    const bundle = await readCatalogBundle(new Blob([content]));
    const plan = await buildImportPlan(bundleToImportInput(bundle));
    expect(plan.matchedById).toBe(true);
    expect(isPlanEmpty(plan, true)).toBe(true);
    expect([...plan.products.rows, ...plan.customers.rows, ...plan.suppliers.rows].map((r) => r.action)).toEqual(['skip', 'skip', 'skip', 'skip']);
  });

  it('takes a rename and an emptied field made in the file as edits of the same records', async () => {
    const { content } = await texts(EVERYTHING);
    const edited = JSON.parse(content) as { data: { products: Record<string, unknown>[]; customers: Record<string, unknown>[] } };
    const [product] = edited.data.products;
    const [customer] = edited.data.customers;
    if (!product || !customer) throw new Error('the bundle lost its rows');
    product.name = 'Milk Pak Gold';
    customer.phone = null;
    const plan = await buildImportPlan(bundleToImportInput(await readCatalogBundle(new Blob([JSON.stringify(edited)]))));
    expect(plan.products.rows.map((r) => r.action)).toEqual(['change', 'change']);
    expect(plan.customers.rows[0]).toMatchObject({ action: 'change', changes: [expect.objectContaining({ field: 'phone', clear: true })] });
    const result = await applyImportPlan(plan, { applyChanges: true });
    expect(result.failures).toEqual([]);
    expect(await selectRows('SELECT name FROM products WHERE deleted_at IS NULL ORDER BY name')).toEqual([{ name: 'Milk Pak Gold' }, { name: 'Old Soap' }]);
    expect(await selectRows('SELECT phone FROM customers')).toEqual([{ phone: null }]);
  });
});

describe('the exported line', () => {
  const counts = (variants: number, products: number, customers: number, suppliers: number) => ({ brands: 0, categories: 0, products, variants, customers, suppliers, expenseCategories: 0 });
  const inLanguage = (code: 'en' | 'ur') => (key: string) => lookupIn({ en, ur }, key, code);
  it.each([
    ['en', counts(120, 80, 0, 0), 'Exported 120 SKUs across 80 products.'],
    ['en', counts(3, 2, 5, 0), 'Exported 3 SKUs across 2 products, 5 customers.'],
    ['en', counts(0, 0, 0, 4), 'Exported 0 SKUs across 0 products, 4 suppliers.'],
    ['en', counts(3, 2, 5, 4), 'Exported 3 SKUs across 2 products, 5 customers, 4 suppliers.'],
    ['ur', counts(3, 2, 5, 4), '2 پروڈکٹس میں 3 SKU ایکسپورٹ ہو گئے، 5 گاہک، 4 سپلائرز۔'],
  ] as const)('in %s for %j', (code, n, line) => {
    expect(exportedLine(inLanguage(code), n)).toBe(line);
  });
});
