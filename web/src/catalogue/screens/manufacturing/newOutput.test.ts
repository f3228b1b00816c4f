/**
 * The output a new recipe creates, against the real binary: an item of the
 * catalogue with the given name, SKU in its normal form and base unit, free,
 * not sold and keeping no stock; its first production run prices it, makes
 * it sellable and starts its stock.
 */
import { sql } from 'drizzle-orm';
import { beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../../test/database';
import { db } from '../../../data/database';
import { createRecipe, recordProduction } from '../../production';
import { getCatalogVariant, type CatalogVariant } from '../../products';
import { setCatalogueClock } from '../../seams';
import { useVariantStore } from '../../stores';
import { freshCatalogueDatabase, TEST_BUSINESS_ID, TEST_DEVICE_ID } from '../../testing';
import { createRecipeOutput, newOutputInput, type NewOutput } from './newOutput';

startFileNativeServer();
silenceConsoleInEachTest();

beforeEach(async () => {
  await freshCatalogueDatabase(switchToMigratedDatabase);
  setCatalogueClock(() => new Date('2024-03-05T10:00:00Z'));
  useVariantStore.setState({ variants: [], loading: false, lastFetchedAt: 0 });
});

describe('a recipe output created from the recipe editor', () => {
  it.each<[string, NewOutput, Partial<CatalogVariant>]>([
    ['with a SKU, counted in kilograms', { name: ' Garam Masala ', sku: 'garam masala 500 grams', baseUnit: 'kg' }, { name: 'Garam Masala', sku: 'GARAM MASALA 500 GRAMS', base_unit: 'kg', is_fractional: true }],
    ['without a SKU, in pieces', { name: 'Sponge Cake', sku: '  ', baseUnit: 'pcs' }, { name: 'Sponge Cake', sku: null, base_unit: 'pcs', is_fractional: false }],
  ])('%s: free, not sold, keeping no stock', async (_case, typed, expected) => {
    const made = await createRecipeOutput(typed);
    expect(made).toMatchObject({ ...expected, price_cents: 0, is_sellable: false, track_quantity: false, track_batches: false, track_expiry: false, is_serialized: false });
    expect(newOutputInput(typed).sku ?? null).toBe(expected.sku ?? null);
    // Listed at once for the recipe editor to pick, and stored as listed.
    expect(useVariantStore.getState().getVariant(made?.variant_id ?? '')).toEqual(made);
    expect(await getCatalogVariant(made?.variant_id ?? '')).toMatchObject({ is_sellable: false, track_quantity: false, price_cents: 0 });
    const [stock] = await db.all<[number]>(sql`SELECT COUNT(*) FROM stocks WHERE variant_id = ${made?.variant_id ?? ''}`);
    expect(stock?.[0]).toBe(0);
  });

  it('becomes sellable and tracked with its first production run', async () => {
    await db.run(sql`INSERT INTO products (id, business_id, device_id, name, created_at) VALUES ('p-flour', ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, 'Flour', '2024-01-01 00:00:00')`);
    await db.run(sql`INSERT INTO variants (id, business_id, device_id, product_id, price_cents, track_quantity, search_name, created_at)
      VALUES ('flour', ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, 'p-flour', 0, 1, 'flour', '2024-01-01 00:00:00')`);
    await db.run(sql`INSERT INTO stocks (id, business_id, device_id, variant_id, location_id, batch_no, qty, cost_cents, min_qty, created_at)
      VALUES ('s-flour', ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, 'flour', 'default', '', ${10 * 10000}, 100, 0, '2024-01-01 00:00:00')`);
    const cake = await createRecipeOutput({ name: 'Sponge Cake', sku: '', baseUnit: 'pcs' });
    if (!cake) throw new Error('no output');
    const recipe = await createRecipe({ variant_id: cake.variant_id, yield_qty: 1, items: [{ ingredient_variant_id: 'flour', qty: 2 }] });
    // A price is needed at the first run, as the new output has none.
    await expect(recordProduction({ recipe_id: recipe, qty_produced: 1 })).rejects.toThrow();
    expect(await getCatalogVariant(cake.variant_id)).toMatchObject({ is_sellable: false, track_quantity: false });
    await recordProduction({ recipe_id: recipe, qty_produced: 1, selling_price_cents: 45_000 });
    expect(await getCatalogVariant(cake.variant_id)).toMatchObject({ is_sellable: true, track_quantity: true, price_cents: 45_000, cost_price_cents: 200 });
  });
});
