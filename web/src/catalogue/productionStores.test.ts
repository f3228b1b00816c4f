/**
 * The recipe and production stores against the real binary: a forced reload
 * asked for during a load still brings what was written meanwhile, a
 * deleted recipe leaves the list at once, and a reversal through the store
 * leaves the runs and the stock screens holding the new figures.
 */
import { sql } from 'drizzle-orm';
import { beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { db } from '../data/database';
import { createRecipe, recordProduction } from './production';
import { useProductionStore, useRecipeStore } from './productionStores';
import { setCatalogueClock } from './seams';
import { useInventoryStore, useVariantStore } from './stores';
import { freshCatalogueDatabase, TEST_BUSINESS_ID, TEST_DEVICE_ID } from './testing';

startFileNativeServer();
silenceConsoleInEachTest();

const Q = 10000;

async function variant(id: string, price: number): Promise<string> {
  await db.run(sql`INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (${`p-${id}`}, ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, ${id}, '2024-01-01 00:00:00')`);
  await db.run(sql`INSERT INTO variants (id, business_id, device_id, product_id, price_cents, track_quantity, search_name, created_at)
    VALUES (${id}, ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, ${`p-${id}`}, ${price}, 1, ${id}, '2024-01-01 00:00:00')`);
  return id;
}

beforeEach(async () => {
  await freshCatalogueDatabase(switchToMigratedDatabase);
  setCatalogueClock(() => new Date('2024-03-05T10:00:00Z'));
  useRecipeStore.setState({ recipes: [], loading: false, lastFetchedAt: 0 });
  useProductionStore.setState({ productions: [], loading: false, lastFetchedAt: 0 });
  useVariantStore.setState({ variants: [], loading: false, lastFetchedAt: 0 });
  useInventoryStore.setState({ items: [], loading: false, lastFetchedAt: 0 });
});

describe('recipe store', () => {
  it('runs a forced reload asked for during a load, and drops a deleted recipe without reloading', async () => {
    const flour = await variant('flour', 0);
    const bread = await variant('bread', 500);
    const cake = await variant('cake', 900);
    await createRecipe({ variant_id: bread, yield_qty: 1, items: [{ ingredient_variant_id: flour, qty: 1 }] });
    const first = useRecipeStore.getState().fetchRecipes();
    const second = await createRecipe({ variant_id: cake, yield_qty: 2, items: [{ ingredient_variant_id: flour, qty: 3 }] });
    const forced = useRecipeStore.getState().fetchRecipes(true);
    await Promise.all([first, forced]);
    expect(useRecipeStore.getState().recipes.map((r) => r.variant_id).sort()).toEqual([bread, cake]);
    expect(useRecipeStore.getState().getRecipeForVariant(cake)?.id).toBe(second);

    // Fresh for a minute: a plain fetch does not reload.
    await db.run(sql`UPDATE recipes SET name = 'renamed' WHERE id = ${second}`);
    await useRecipeStore.getState().fetchRecipes();
    expect(useRecipeStore.getState().getRecipe(second)?.name).toBeNull();

    const fetchedAt = useRecipeStore.getState().lastFetchedAt;
    await useRecipeStore.getState().removeRecipe(second);
    expect(useRecipeStore.getState().recipes.map((r) => r.variant_id)).toEqual([bread]);
    expect(useRecipeStore.getState().lastFetchedAt).toBe(fetchedAt);
    const [row] = await db.all<[string | null]>(sql`SELECT deleted_at FROM recipes WHERE id = ${second}`);
    expect(row?.[0]).not.toBeNull();
  });
});

describe('production store', () => {
  it('a reversal reloads the runs and the stock the screens show', async () => {
    const flour = await variant('flour', 0);
    const bread = await variant('bread', 500);
    await db.run(sql`INSERT INTO stocks (id, business_id, device_id, variant_id, location_id, batch_no, qty, cost_cents, min_qty, created_at)
      VALUES ('s-flour', ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, ${flour}, 'default', '', ${10 * Q}, 100, 0, '2024-01-01 00:00:00')`);
    const recipe = await createRecipe({ variant_id: bread, yield_qty: 2, items: [{ ingredient_variant_id: flour, qty: 1 }] });
    const { production_id } = await recordProduction({ recipe_id: recipe, qty_produced: 3 });
    await Promise.all([useProductionStore.getState().fetchProductions(), useInventoryStore.getState().fetchItems()]);
    const qtyOf = (id: string) => useInventoryStore.getState().items.find((i) => i.variant_id === id)?.qty;
    expect(qtyOf(bread)).toBe(6);

    const result = await useProductionStore.getState().reverse({ production_id, qty_to_reverse: 1 });
    expect(result).toEqual({ reversed_units: Q, fully_reversed: false });
    expect(useProductionStore.getState().productions[0]).toMatchObject({ id: production_id, reversed_qty: 1, remaining_qty: 2 });
    expect(qtyOf(bread)).toBe(4);
    expect(qtyOf(flour)).toBe(8);
    expect(useVariantStore.getState().variants.find((v) => v.variant_id === bread)?.qty).toBe(4);
  });
});
