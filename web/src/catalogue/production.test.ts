/**
 * Recipes and production against the real binary and a real database: the
 * worked examples (units, batch order, a shortfall, costs, batch numbers,
 * a partial reversal), a second reversal on the same day, a full reversal
 * of a recipe that yields 2 a run, and a yield in an alternate unit.
 */
import { sql } from 'drizzle-orm';
import { beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { db } from '../data/database';
import {
  checkRecipeStock,
  createRecipe,
  listProductions,
  listRecipes,
  previewProductionReversal,
  recordProduction,
  reverseProduction,
  reversalBatchNo,
} from './production';
import { setCatalogueClock } from './seams';
import { freshCatalogueDatabase, TEST_BUSINESS_ID, TEST_DEVICE_ID } from './testing';

startFileNativeServer();
silenceConsoleInEachTest();

const Q = 10000;
let n = 0;

async function variant(name: string, opts: { base?: string; alt?: unknown[]; price?: number } = {}): Promise<string> {
  n += 1;
  const id = `v-${n}-${name}`;
  await db.run(sql`INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (${`p-${id}`}, ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, ${name}, '2024-01-01 00:00:00')`);
  await db.run(sql`INSERT INTO variants (id, business_id, device_id, product_id, price_cents, base_unit, alt_units, search_name, created_at)
    VALUES (${id}, ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, ${`p-${id}`}, ${opts.price ?? 0}, ${opts.base ?? 'pcs'}, ${opts.alt ? JSON.stringify(opts.alt) : null}, ${name.toLowerCase()}, '2024-01-01 00:00:00')`);
  return id;
}

async function batch(variantId: string, batchNo: string, qty: number, cost: number, more: { expiry?: string; status?: string; created?: string } = {}) {
  await db.run(sql`INSERT INTO stocks (id, business_id, device_id, variant_id, location_id, batch_no, qty, cost_cents, min_qty, expiry_date, expiry_status, created_at)
    VALUES (${`s-${variantId}-${batchNo}`}, ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, ${variantId}, 'default', ${batchNo}, ${qty * Q}, ${cost}, 0, ${more.expiry ?? null}, ${more.status ?? null}, ${more.created ?? '2024-01-01 00:00:00'})`);
}

async function stockOf(variantId: string): Promise<Record<string, { qty: number; cost: number }>> {
  const rows = await db.all<[string, number, number]>(sql`SELECT batch_no, qty, cost_cents FROM stocks WHERE variant_id = ${variantId} ORDER BY batch_no`);
  return Object.fromEntries(rows.map(([b, qty, cost]) => [b, { qty: qty / Q, cost }]));
}

const at = (iso: string) => { setCatalogueClock(() => new Date(iso)); };

beforeEach(async () => {
  await freshCatalogueDatabase(switchToMigratedDatabase);
  at('2024-03-05T10:00:00Z');
});

describe('production runs', () => {
  it('2 kg of flour a run, 3 runs, take 6,000 g, batch by batch', async () => {
    const flour = await variant('Flour', { base: 'g', alt: [{ unit: 'kg', factor: 1000 }] });
    const bread = await variant('Bread', { price: 5000 });
    await batch(flour, 'OLD', 4000, 10, { created: '2024-01-01 00:00:00' });
    await batch(flour, 'NEW', 5000, 20, { created: '2024-02-01 00:00:00' });
    const recipe = await createRecipe({ variant_id: bread, yield_qty: 1, items: [{ ingredient_variant_id: flour, qty: 2, unit: 'kg' }] });
    const check = await checkRecipeStock(recipe, 3);
    expect(check).toMatchObject({ sufficient: true, ingredient_cost_cents: 40000 + 40000 });
    expect(check.lines[0]).toMatchObject({ required: 6000, on_hand: 9000, unit: 'g' });

    const { production_id } = await recordProduction({ recipe_id: recipe, qty_produced: 3 });
    expect(await stockOf(flour)).toEqual({ NEW: { qty: 3000, cost: 20 }, OLD: { qty: 0, cost: 10 } });
    const moves = await db.all<[string, number, string, string]>(sql`SELECT batch_no, qty_delta, type, ref_type FROM stock_movements WHERE variant_id = ${flour} ORDER BY batch_no`);
    expect(moves).toEqual([['NEW', -2000 * Q, 'produce_out', 'production'], ['OLD', -4000 * Q, 'produce_out', 'production']]);
    const mfg = `MFG-20240305-${production_id.slice(0, 6).toUpperCase()}`;
    expect(await stockOf(bread)).toEqual({ [mfg]: { qty: 3, cost: 26667 } });
    const [run] = await listProductions();
    expect(run).toMatchObject({ id: production_id, qty_produced: 3, reversed_qty: 0, remaining_qty: 3, total_cost_cents: 80000, output_variant_name: 'bread' });
  });

  it('fefo takes a short-expiry batch without date first and never an expired one', async () => {
    const milk = await variant('Milk', { base: 'ltr' });
    const curd = await variant('Curd', { price: 300 });
    await batch(milk, 'EXPIRED', 10, 1, { expiry: '2024-03-05' });
    await batch(milk, 'NEXTWEEK', 10, 1, { expiry: '2024-03-12' });
    await batch(milk, 'SHORT', 3, 1, { status: 'short', created: '2024-02-20 00:00:00' });
    const recipe = await createRecipe({ variant_id: curd, yield_qty: 1, items: [{ ingredient_variant_id: milk, qty: 5 }] });
    await recordProduction({ recipe_id: recipe, qty_produced: 1 });
    expect(await stockOf(milk)).toMatchObject({ EXPIRED: { qty: 10 }, NEXTWEEK: { qty: 8 }, SHORT: { qty: 0 } });
  });

  it('flour short by 0.5 kg fails the whole run and changes nothing', async () => {
    const flour = await variant('Flour', { base: 'g', alt: [{ unit: 'kg', factor: 1000 }] });
    const sugar = await variant('Sugar', { base: 'g' });
    const cake = await variant('Cake', { price: 90000 });
    await batch(flour, 'A', 1500, 5);
    await batch(sugar, 'A', 1000, 5);
    const recipe = await createRecipe({ variant_id: cake, yield_qty: 1, items: [{ ingredient_variant_id: sugar, qty: 200 }, { ingredient_variant_id: flour, qty: 2, unit: 'kg' }] });
    expect((await checkRecipeStock(recipe, 1)).sufficient).toBe(false);
    await expect(recordProduction({ recipe_id: recipe, qty_produced: 1 })).rejects.toThrow('Not enough stock for an ingredient — short by 500');
    expect(await stockOf(sugar)).toEqual({ A: { qty: 1000, cost: 5 } });
    expect(await stockOf(flour)).toEqual({ A: { qty: 1500, cost: 5 } });
    expect(await stockOf(cake)).toEqual({});
    expect(await listProductions()).toEqual([]);
  });

  it.each([
    [{ qty_produced: 0 }, 'Quantity produced must be greater than 0'],
    [{ qty_produced: 1, selling_price_cents: 0 }, 'Selling price is required for the output product'],
    [{ qty_produced: 1, recipe_id: 'missing' }, 'Recipe not found'],
  ])('refuses %j', async (patch, message) => {
    const a = await variant('A', { price: 0 });
    const b = await variant('B', { price: 0 });
    await batch(a, 'X', 10, 1);
    const recipe = await createRecipe({ variant_id: b, yield_qty: 1, items: [{ ingredient_variant_id: a, qty: 1 }] });
    await expect(recordProduction({ recipe_id: recipe, ...patch })).rejects.toThrow(message);
  });
});

describe('costs and reversals', () => {
  async function fourUnitRun() {
    const beans = await variant('Beans', { base: 'kg' });
    const pack = await variant('Coffee pack', { price: 40000 });
    await batch(beans, 'LOT1', 10, 22500);
    const recipe = await createRecipe({ variant_id: pack, yield_qty: 1, items: [{ ingredient_variant_id: beans, qty: 1 }] });
    const { production_id } = await recordProduction({ recipe_id: recipe, qty_produced: 4, overhead_cents: 10000 });
    return { beans, pack, recipe, production_id };
  }

  it('900.00 of ingredients and 100.00 overhead for 4 units cost 250.00 a unit, on the batch and the variant', async () => {
    const { pack, production_id } = await fourUnitRun();
    const mfg = `MFG-20240305-${production_id.slice(0, 6).toUpperCase()}`;
    expect(await stockOf(pack)).toEqual({ [mfg]: { qty: 4, cost: 25000 } });
    const [v] = await db.all<[number, number, number, number]>(sql`SELECT cost_price_cents, price_cents, is_sellable, track_quantity FROM variants WHERE id = ${pack}`);
    expect(v).toEqual([25000, 40000, 1, 1]);
  });

  it('reversing 1 of 4 restores a quarter into a REV- batch at the snapshot cost; twice the same day gets its own batch', async () => {
    const { beans, pack, production_id } = await fourUnitRun();
    const preview = await previewProductionReversal(production_id, 1);
    expect(preview).toMatchObject({ produced: 4, already_reversed: 0, max_reversible: 4, on_hand_output: 4 });
    expect(preview.lines).toEqual([{ ingredient_variant_id: beans, ingredient_name: 'Beans', unit: 'kg', restore_qty: 1, restore_cost_cents: 22500 }]);

    expect(await reverseProduction({ production_id, qty_to_reverse: 1, notes: 'spilt' })).toEqual({ reversed_units: Q, fully_reversed: false });
    at('2024-03-05T18:00:00Z');
    await reverseProduction({ production_id, qty_to_reverse: 1 });
    const rev = `REV-20240305-${production_id.slice(0, 6).toUpperCase()}`;
    expect(await stockOf(beans)).toEqual({ LOT1: { qty: 6, cost: 22500 }, [rev]: { qty: 1, cost: 22500 }, [`${rev}-2`]: { qty: 1, cost: 22500 } });
    expect(Object.values(await stockOf(pack))).toEqual([{ qty: 2, cost: 25000 }]);
    const [run] = await listProductions();
    expect(run).toMatchObject({ reversed_qty: 2, remaining_qty: 2, notes: 'Reversed 1: spilt · Reversed 1' });
  });

  it('refuses to reverse more output than is left in stock after a sale', async () => {
    const { pack, production_id } = await fourUnitRun();
    await db.run(sql`UPDATE stocks SET qty = ${1 * Q} WHERE variant_id = ${pack}`);
    expect((await previewProductionReversal(production_id, 4)).max_reversible).toBe(1);
    await expect(reverseProduction({ production_id, qty_to_reverse: 2 })).rejects.toThrow('requested 2, have 1');
    await expect(reverseProduction({ production_id, qty_to_reverse: 5 })).rejects.toThrow('Cannot reverse more than the remaining quantity (4)');
  });

  it('a full reversal of a 2-per-run recipe takes back all output and restores all ingredients', async () => {
    const dough = await variant('Dough', { base: 'kg' });
    const roll = await variant('Roll', { price: 100 });
    await batch(dough, 'D', 5, 1000);
    const recipe = await createRecipe({ variant_id: roll, yield_qty: 2, items: [{ ingredient_variant_id: dough, qty: 0.5 }] });
    const { production_id } = await recordProduction({ recipe_id: recipe, qty_produced: 3 });
    expect(Object.values(await stockOf(roll))).toEqual([{ qty: 6, cost: 250 }]);
    expect((await previewProductionReversal(production_id, 3)).max_reversible).toBe(3);
    expect(await reverseProduction({ production_id })).toEqual({ reversed_units: 3 * Q, fully_reversed: true });
    expect(Object.values(await stockOf(roll))).toEqual([{ qty: 0, cost: 250 }]);
    const restored = await stockOf(dough);
    expect(Object.values(restored).reduce((s, r) => s + r.qty, 0)).toBe(5);
    await expect(reverseProduction({ production_id })).rejects.toThrow('Production already fully reversed');
  });

  it('a yield in an alternate unit of the output is converted to base units', async () => {
    const flour = await variant('Flour', { base: 'kg' });
    const egg = await variant('Egg tart', { price: 50, alt: [{ unit: 'dozen', factor: 12 }] });
    await batch(flour, 'F', 10, 100);
    const recipe = await createRecipe({ variant_id: egg, yield_qty: 1, yield_unit: 'dozen', items: [{ ingredient_variant_id: flour, qty: 1 }] });
    const { production_id } = await recordProduction({ recipe_id: recipe, qty_produced: 2 });
    expect(Object.values(await stockOf(egg))).toEqual([{ qty: 24, cost: 8 }]);
    const [run] = await listProductions();
    expect(run).toMatchObject({ qty_produced: 2, unit: 'dozen' });
    await reverseProduction({ production_id, qty_to_reverse: 1 });
    expect(Object.values(await stockOf(egg))).toEqual([{ qty: 12, cost: 8 }]);
    expect((await listRecipes())[0]).toMatchObject({ yield_qty: 1, yield_unit: 'dozen', items: [{ qty: 1 }] });
  });
});

describe('batch numbers', () => {
  it('a second reversal the same day reads the next running suffix', () => {
    const id = 'a1b2c3d4-0000';
    expect(reversalBatchNo(id, '2024-03-05 10:00:00', new Set())).toBe('REV-20240305-A1B2C3');
    expect(reversalBatchNo(id, '2024-03-05 10:00:00', new Set(['REV-20240305-A1B2C3', 'REV-20240305-A1B2C3-2']))).toBe('REV-20240305-A1B2C3-3');
  });
});
