/**
 * Recipes and production runs. A recipe names an output variant, what one
 * run yields and what one run uses. A run takes its ingredients from stock
 * batch by batch, puts the output into a dated "MFG-" batch at cost and
 * records a snapshot of what it used; a reversal takes output back and puts
 * ingredients into "REV-" batches.
 *
 * Rules every export keeps:
 * - A run records its quantity in runs. Its output is runs × the yield in
 *   the output's base unit (a yield in an alternate unit is converted, as
 *   ingredient quantities are). Reversing q of n runs takes back q × that
 *   yield and restores q/n of each ingredient used; the preview, the history
 *   and the reversal use this one rule.
 * - Runs and reversals are each one transaction: the id is fixed before the
 *   first attempt, the stock is read inside it, and a shortfall fails the
 *   whole run with nothing written. Stock changes go through `stockWrites`.
 * - A second reversal of a run on the same UTC day gets its own "REV-" batch
 *   number (a running suffix after the six id characters).
 */
import { and, desc, eq, inArray, isNull } from 'drizzle-orm';
import { db, type Db } from '../data/database';
import { getActiveLocationId } from '../data/identity';
import { productions, products, recipe_items, recipes, stocks, variants } from '../data/schema';
import { loadBusinessSettings } from '../access/businessSettings';
import { roundHalfUp } from '../lib/rounding';
import { existingUserId, inTransaction, newId, serviceError, writeScope } from './context';
import { fromFixedQty, toFixedQty } from './quantity';
import { auditAction, nowDbTime } from './seams';
import { expiryOrderKey, readVariantStockRows, type StockRow } from './stock';
import { stockWrites, type StockMovementPlan } from './stockWrites';
import { toBaseQty } from './units';

export type BatchOrder = 'fefo' | 'fifo' | 'lifo';

export interface RecipeItemInput {
  ingredient_variant_id: string;
  qty: number;
  unit?: string | null;
  sort_order?: number;
  notes?: string | null;
}

export interface RecipeInput {
  variant_id: string;
  name?: string | null;
  yield_qty: number;
  yield_unit?: string | null;
  notes?: string | null;
  items: RecipeItemInput[];
  track_batches?: boolean;
  track_expiry?: boolean;
}

export interface SnapshotItem {
  ingredient_variant_id: string;
  qty: number;
  unit: string | null;
  consumed_units: number;
  cost_cents: number;
}

export interface RecipeSnapshot {
  yield_qty: number;
  yield_unit: string | null;
  /** Base units of output per run (fixed-point), frozen with the run. */
  yield_base_units: number;
  items: SnapshotItem[];
  overhead_cents: number;
  total_cost_cents: number;
  cost_per_unit_cents: number;
}

const utcDate = (now: string) => now.slice(0, 10);
const digits = (date: string) => date.replace(/-/g, '');
const idPart = (id: string) => id.slice(0, 6).toUpperCase();

export function outputBatchNo(runId: string, now: string): string {
  return `MFG-${digits(utcDate(now))}-${idPart(runId)}`;
}

/** The first free "REV-" number of the day: the plain one, then "-2", "-3", … */
export function reversalBatchNo(runId: string, now: string, taken: ReadonlySet<string>): string {
  const base = `REV-${digits(utcDate(now))}-${idPart(runId)}`;
  if (!taken.has(base)) return base;
  let n = 2;
  while (taken.has(`${base}-${n}`)) n += 1;
  return `${base}-${n}`;
}

/** Rows in the order a run takes them: expired rows left out. */
export function consumptionOrder<R extends Pick<StockRow, 'expiry_date' | 'expiry_status' | 'created_at' | 'qty'>>(rows: readonly R[], order: BatchOrder, today: string): R[] {
  const live = rows.filter((r) => r.qty > 0 && !(r.expiry_date && r.expiry_date.slice(0, 10) <= today));
  return [...live].sort((a, b) => {
    if (order === 'fefo') {
      const ka = expiryOrderKey(a);
      const kb = expiryOrderKey(b);
      if (ka !== kb) return ka < kb ? -1 : 1;
    }
    const cmp = a.created_at < b.created_at ? -1 : a.created_at > b.created_at ? 1 : 0;
    return order === 'lifo' ? -cmp : cmp;
  });
}

async function batchOrder(): Promise<BatchOrder> {
  const mode = (await loadBusinessSettings().catch(() => null))?.batchFulfillmentMode;
  return mode === 'fifo' || mode === 'lifo' ? mode : 'fefo';
}

interface Take {
  batch_no: string;
  qty: number;
}

/** What a need takes from rows in order and what it costs; the shortfall stays in `short`. */
export function planTakes(rows: readonly Pick<StockRow, 'batch_no' | 'qty' | 'cost_cents'>[], need: number): { takes: Take[]; cost: number; short: number } {
  let left = need;
  let cost = 0;
  const takes: Take[] = [];
  for (const r of rows) {
    if (left <= 0) break;
    const take = Math.min(r.qty, left);
    if (take <= 0) continue;
    takes.push({ batch_no: r.batch_no, qty: take });
    cost += roundHalfUp((r.cost_cents * take) / 10000);
    left -= take;
  }
  return { takes, cost, short: Math.max(0, left) };
}

interface VariantFacts { id: string; base_unit: string; alt_units: string | null; price_cents: number; name: string }

async function readVariants(conn: Db, ids: readonly string[]): Promise<Map<string, VariantFacts>> {
  if (!ids.length) return new Map();
  const rows = await conn
    .select({ id: variants.id, base_unit: variants.base_unit, alt_units: variants.alt_units, price_cents: variants.price_cents, name: products.name })
    .from(variants)
    .innerJoin(products, eq(products.id, variants.product_id))
    .where(and(inArray(variants.id, [...ids]), isNull(variants.deleted_at)));
  return new Map(rows.map((r) => [r.id, r]));
}

/** A quantity of a variant in its base unit, fixed-point; a unit it does not have fails with that message. */
function baseFixed(qtyFixed: number, unit: string | null, variant: VariantFacts): number {
  return roundHalfUp(toBaseQty(qtyFixed, unit, variant));
}

// ---- recipes

export interface RecipeListItem {
  id: string;
  variant_id: string;
  name: string | null;
  yield_qty: number;
  yield_unit: string | null;
  notes: string | null;
  active: boolean;
  created_at: string;
  output_variant_name: string | null;
  output_variant_sku: string | null;
  items: { id: string; ingredient_variant_id: string; qty: number; unit: string | null; sort_order: number; notes: string | null }[];
}

export async function listRecipes(includeInactive = false): Promise<RecipeListItem[]> {
  const { businessId } = await writeScope();
  const where = includeInactive
    ? and(eq(recipes.business_id, businessId), isNull(recipes.deleted_at))
    : and(eq(recipes.business_id, businessId), isNull(recipes.deleted_at), eq(recipes.active, true));
  const rows = await db
    .select({ r: recipes, output_variant_name: variants.search_name, output_variant_sku: variants.sku })
    .from(recipes)
    .leftJoin(variants, eq(variants.id, recipes.variant_id))
    .where(where)
    .orderBy(desc(recipes.created_at));
  const ids = rows.map((r) => r.r.id);
  const items = ids.length ? await db.select().from(recipe_items).where(inArray(recipe_items.recipe_id, ids)) : [];
  return rows.map(({ r, output_variant_name, output_variant_sku }) => ({
    id: r.id,
    variant_id: r.variant_id,
    name: r.name,
    yield_qty: fromFixedQty(r.yield_qty),
    yield_unit: r.yield_unit,
    notes: r.notes,
    active: r.active,
    created_at: r.created_at,
    output_variant_name,
    output_variant_sku,
    items: items
      .filter((i) => i.recipe_id === r.id)
      .sort((a, b) => a.sort_order - b.sort_order)
      .map((i) => ({ id: i.id, ingredient_variant_id: i.ingredient_variant_id, qty: fromFixedQty(i.qty), unit: i.unit, sort_order: i.sort_order, notes: i.notes })),
  }));
}

function itemRows(recipeId: string, items: readonly RecipeItemInput[], scope: { businessId: string; deviceId: string }, now: string) {
  return items.map((item, index) => ({
    id: newId(),
    business_id: scope.businessId,
    device_id: scope.deviceId,
    recipe_id: recipeId,
    ingredient_variant_id: item.ingredient_variant_id,
    qty: toFixedQty(item.qty),
    unit: item.unit ?? null,
    sort_order: item.sort_order ?? index,
    notes: item.notes ?? null,
    created_at: now,
    updated_at: now,
  }));
}

async function setOutputFlags(tx: Db, variantId: string, flags: { track_batches?: boolean; track_expiry?: boolean }, now: string): Promise<void> {
  const set: Partial<typeof variants.$inferInsert> = {};
  if (flags.track_batches !== undefined) set.track_batches = flags.track_batches;
  if (flags.track_expiry !== undefined) set.track_expiry = flags.track_expiry;
  if (Object.keys(set).length) await tx.update(variants).set({ ...set, updated_at: now }).where(eq(variants.id, variantId));
}

export async function createRecipe(input: RecipeInput): Promise<string> {
  const scope = await writeScope();
  const id = newId();
  const now = nowDbTime();
  await inTransaction(undefined, async (tx) => {
    await tx.insert(recipes).values({
      id,
      business_id: scope.businessId,
      device_id: scope.deviceId,
      variant_id: input.variant_id,
      name: input.name ?? null,
      yield_qty: toFixedQty(input.yield_qty),
      yield_unit: input.yield_unit ?? null,
      notes: input.notes ?? null,
      active: true,
      created_at: now,
      updated_at: now,
    });
    if (input.items.length) await tx.insert(recipe_items).values(itemRows(id, input.items, scope, now));
    await setOutputFlags(tx, input.variant_id, input, now);
  });
  await auditAction('create_recipe', 'recipe', { entityId: id, payload: { variant_id: input.variant_id, item_count: input.items.length } });
  return id;
}

export type RecipePatch = Partial<Omit<RecipeInput, 'variant_id'>> & { active?: boolean };

export async function updateRecipe(id: string, patch: RecipePatch): Promise<void> {
  const scope = await writeScope();
  const now = nowDbTime();
  await inTransaction(undefined, async (tx) => {
    const found = await tx.select({ variant_id: recipes.variant_id }).from(recipes).where(and(eq(recipes.id, id), eq(recipes.business_id, scope.businessId))).limit(1);
    const recipe = found[0];
    if (!recipe) throw serviceError('serviceErrors.recipeNotFound');
    const set: Partial<typeof recipes.$inferInsert> = { updated_at: now };
    if (patch.name !== undefined) set.name = patch.name;
    if (patch.yield_qty !== undefined) set.yield_qty = toFixedQty(patch.yield_qty);
    if (patch.yield_unit !== undefined) set.yield_unit = patch.yield_unit;
    if (patch.notes !== undefined) set.notes = patch.notes;
    if (patch.active !== undefined) set.active = patch.active;
    await tx.update(recipes).set(set).where(eq(recipes.id, id));
    if (patch.items) {
      await tx.delete(recipe_items).where(eq(recipe_items.recipe_id, id));
      if (patch.items.length) await tx.insert(recipe_items).values(itemRows(id, patch.items, scope, now));
    }
    await setOutputFlags(tx, recipe.variant_id, patch, now);
  });
  await auditAction('update_recipe', 'recipe', { entityId: id, payload: { fields: Object.keys(patch) } });
}

export async function deleteRecipe(id: string): Promise<void> {
  const { businessId } = await writeScope();
  const now = nowDbTime();
  await db.update(recipes).set({ deleted_at: now, updated_at: now, active: false }).where(and(eq(recipes.id, id), eq(recipes.business_id, businessId)));
  await auditAction('delete_recipe', 'recipe', { entityId: id });
}

// ---- stock check

export interface StockCheckLine {
  ingredient_variant_id: string;
  ingredient_name: string;
  unit: string;
  required: number;
  on_hand: number;
  sufficient: boolean;
  cost_cents: number;
}

async function readRecipe(conn: Db, recipeId: string, businessId: string) {
  const rows = await conn.select().from(recipes).where(and(eq(recipes.id, recipeId), eq(recipes.business_id, businessId), isNull(recipes.deleted_at))).limit(1);
  const recipe = rows[0];
  if (!recipe) throw serviceError('serviceErrors.recipeNotFound');
  const items = await conn.select().from(recipe_items).where(eq(recipe_items.recipe_id, recipeId)).orderBy(recipe_items.sort_order);
  return { recipe, items };
}

async function locationRows(conn: Db, variantId: string, businessId: string, location: string): Promise<StockRow[]> {
  return (await readVariantStockRows(conn, variantId, businessId)).filter((r) => r.location_id === location);
}

export async function checkRecipeStock(recipeId: string, runs: number, location: string = getActiveLocationId()) {
  const { businessId } = await writeScope();
  const { items } = await readRecipe(db, recipeId, businessId);
  if (!items.length) return { sufficient: true, ingredient_cost_cents: 0, lines: [] as StockCheckLine[] };
  const order = await batchOrder();
  const today = utcDate(nowDbTime());
  const facts = await readVariants(db, items.map((i) => i.ingredient_variant_id));
  const lines: StockCheckLine[] = [];
  for (const item of items) {
    const v = facts.get(item.ingredient_variant_id);
    if (!v) throw serviceError('serviceErrors.ingredientNotFound');
    const required = roundHalfUp(baseFixed(item.qty, item.unit, v) * runs);
    const rows = consumptionOrder(await locationRows(db, v.id, businessId, location), order, today);
    const onHand = rows.reduce((s, r) => s + r.qty, 0);
    lines.push({
      ingredient_variant_id: v.id,
      ingredient_name: v.name,
      unit: v.base_unit,
      required: fromFixedQty(required),
      on_hand: fromFixedQty(onHand),
      sufficient: onHand >= required,
      cost_cents: planTakes(rows, required).cost,
    });
  }
  return { sufficient: lines.every((l) => l.sufficient), ingredient_cost_cents: lines.reduce((s, l) => s + l.cost_cents, 0), lines };
}

// ---- runs

export interface ProductionInput {
  recipe_id: string;
  qty_produced: number;
  unit?: string | null;
  location_id?: string | null;
  overhead_cents?: number | null;
  selling_price_cents?: number | null;
  user_id?: string | null;
  notes?: string | null;
  expiry_date?: string | null;
}

export async function recordProduction(input: ProductionInput): Promise<{ production_id: string }> {
  if (!(input.qty_produced > 0)) throw serviceError('serviceErrors.producedQtyZero');
  const runId = newId();
  const now = nowDbTime();
  const today = utcDate(now);
  const location = input.location_id ?? getActiveLocationId();
  const overhead = Math.max(0, roundHalfUp(input.overhead_cents ?? 0));
  const order = await batchOrder();
  const { businessId, deviceId } = await writeScope();
  const runs = input.qty_produced;

  const result = await inTransaction(undefined, async (tx) => {
    const { recipe, items } = await readRecipe(tx, input.recipe_id, businessId);
    if (!items.length) throw serviceError('serviceErrors.recipeNoIngredients');
    const facts = await readVariants(tx, [recipe.variant_id, ...items.map((i) => i.ingredient_variant_id)]);
    const output = facts.get(recipe.variant_id);
    if (!output) throw serviceError('serviceErrors.outputNotFound');
    const price = input.selling_price_cents != null ? Math.max(0, roundHalfUp(input.selling_price_cents)) : output.price_cents;
    if (price <= 0) throw serviceError('serviceErrors.outputPriceRequired');
    const yieldBase = baseFixed(recipe.yield_qty, recipe.yield_unit, output);
    const outputQty = roundHalfUp(yieldBase * runs);
    if (outputQty <= 0) throw serviceError('serviceErrors.outputQtyZero');

    const movements: StockMovementPlan[] = [];
    const snapshotItems: SnapshotItem[] = [];
    let ingredientCost = 0;
    for (const item of items) {
      const v = facts.get(item.ingredient_variant_id);
      if (!v) throw serviceError('serviceErrors.ingredientNotFound');
      const need = roundHalfUp(baseFixed(item.qty, item.unit, v) * runs);
      const rows = consumptionOrder(await locationRows(tx, v.id, businessId, location), order, today);
      const plan = planTakes(rows, need);
      if (plan.short > 0) throw serviceError('serviceErrors.ingredientShort', { qty: fromFixedQty(plan.short) });
      for (const take of plan.takes) movements.push({ variant_id: v.id, batch_no: take.batch_no, delta: -take.qty, type: 'produce_out' });
      ingredientCost += plan.cost;
      snapshotItems.push({ ingredient_variant_id: v.id, qty: fromFixedQty(item.qty), unit: item.unit, consumed_units: need, cost_cents: plan.cost });
    }
    const total = ingredientCost + overhead;
    const perUnit = roundHalfUp((total * 10000) / outputQty);
    const batchNo = outputBatchNo(runId, now);
    const tracksExpiry = await tx.select({ track_expiry: variants.track_expiry }).from(variants).where(eq(variants.id, output.id)).limit(1);
    movements.push({ variant_id: output.id, batch_no: batchNo, delta: outputQty, type: 'produce_in' });
    const user = await existingUserId(tx, input.user_id);
    const snapshot: RecipeSnapshot = {
      yield_qty: fromFixedQty(recipe.yield_qty),
      yield_unit: recipe.yield_unit,
      yield_base_units: yieldBase,
      items: snapshotItems,
      overhead_cents: overhead,
      total_cost_cents: total,
      cost_per_unit_cents: perUnit,
    };
    await tx.batch([
      // The output batch starts empty; the shared writer then adds the output with its movement.
      tx.insert(stocks).values({
        id: newId(), business_id: businessId, device_id: deviceId, variant_id: output.id, location_id: location, batch_no: batchNo,
        qty: 0, cost_cents: perUnit, min_qty: 0, mfg_date: today,
        expiry_date: tracksExpiry[0]?.track_expiry ? (input.expiry_date ?? null) : null,
        last_updated: now, created_at: now,
      }),
      ...stockWrites(movements, { businessId, deviceId, locationId: location, refId: runId, refType: 'production', userId: user, now }, tx),
      tx.update(variants).set({ is_sellable: true, track_quantity: true, price_cents: price, cost_price_cents: perUnit, updated_at: now }).where(eq(variants.id, output.id)),
      tx.insert(productions).values({
        id: runId, business_id: businessId, device_id: deviceId, recipe_id: recipe.id, variant_id: output.id,
        qty_produced: toFixedQty(runs), unit: input.unit ?? recipe.yield_unit, location_id: location, user_id: user,
        notes: input.notes ?? null, overhead_cents: overhead, total_cost_cents: total, cost_per_unit_cents: perUnit,
        recipe_snapshot_json: JSON.stringify(snapshot), created_at: now, updated_at: now,
      }),
    ]);
    return { recipeId: recipe.id, variantId: output.id };
  });
  await auditAction('produce', 'production', {
    userId: input.user_id ?? null,
    entityId: runId,
    payload: { recipe_id: result.recipeId, variant_id: result.variantId, qty_produced: runs, overhead_cents: overhead },
  });
  return { production_id: runId };
}

export interface ProductionListItem {
  id: string;
  recipe_id: string | null;
  variant_id: string;
  qty_produced: number;
  reversed_qty: number;
  remaining_qty: number;
  unit: string | null;
  location_id: string;
  notes: string | null;
  overhead_cents: number;
  total_cost_cents: number;
  cost_per_unit_cents: number;
  reversed_at: string | null;
  created_at: string;
  output_variant_name: string | null;
  output_variant_sku: string | null;
}

export async function listProductions(limit = 200): Promise<ProductionListItem[]> {
  const { businessId } = await writeScope();
  const rows = await db
    .select({ p: productions, output_variant_name: variants.search_name, output_variant_sku: variants.sku })
    .from(productions)
    .leftJoin(variants, eq(variants.id, productions.variant_id))
    .where(and(eq(productions.business_id, businessId), isNull(productions.deleted_at)))
    .orderBy(desc(productions.created_at))
    .limit(limit);
  return rows.map(({ p, output_variant_name, output_variant_sku }) => ({
    id: p.id,
    recipe_id: p.recipe_id,
    variant_id: p.variant_id,
    qty_produced: fromFixedQty(p.qty_produced),
    reversed_qty: fromFixedQty(p.reversed_qty),
    remaining_qty: fromFixedQty(Math.max(0, p.qty_produced - p.reversed_qty)),
    unit: p.unit,
    location_id: p.location_id,
    notes: p.notes,
    overhead_cents: p.overhead_cents,
    total_cost_cents: p.total_cost_cents,
    cost_per_unit_cents: p.cost_per_unit_cents,
    reversed_at: p.reversed_at,
    created_at: p.created_at,
    output_variant_name,
    output_variant_sku,
  }));
}

// ---- reversal

async function readRun(conn: Db, id: string, businessId: string) {
  const rows = await conn.select().from(productions).where(and(eq(productions.id, id), eq(productions.business_id, businessId), isNull(productions.deleted_at))).limit(1);
  const run = rows[0];
  if (!run) throw serviceError('serviceErrors.productionNotFound');
  return run;
}

function readSnapshot(json: string | null): RecipeSnapshot | null {
  if (!json) return null;
  try {
    const s = JSON.parse(json) as RecipeSnapshot;
    return Array.isArray(s.items) ? s : null;
  } catch {
    return null;
  }
}

/** Output base units per run: the frozen figure, or, for a snapshot without it, the yield as written. */
const yieldOf = (s: RecipeSnapshot) => (s.yield_base_units > 0 ? s.yield_base_units : toFixedQty(s.yield_qty));

/** What reversing `q` of `produced` runs (both fixed-point) restores of each snapshot item. */
export function restorePlan(snapshot: RecipeSnapshot, q: number, produced: number) {
  return snapshot.items.map((item) => ({
    item,
    restore: produced > 0 ? roundHalfUp((item.consumed_units * q) / produced) : 0,
    cost: produced > 0 ? roundHalfUp((item.cost_cents * q) / produced) : 0,
  }));
}

export async function previewProductionReversal(id: string, qty: number) {
  const { businessId } = await writeScope();
  const run = await readRun(db, id, businessId);
  const snapshot = readSnapshot(run.recipe_snapshot_json);
  const perRun = snapshot ? yieldOf(snapshot) : 10000;
  const onHand = (await locationRows(db, run.variant_id, businessId, run.location_id)).reduce((s, r) => s + Math.max(0, r.qty), 0);
  const remaining = Math.max(0, run.qty_produced - run.reversed_qty);
  const maxReversible = Math.min(remaining, Math.floor((onHand * 10000) / perRun));
  const used = Math.max(0, Math.min(toFixedQty(qty), maxReversible));
  const facts = await readVariants(db, snapshot?.items.map((i) => i.ingredient_variant_id) ?? []);
  return {
    produced: fromFixedQty(run.qty_produced),
    already_reversed: fromFixedQty(run.reversed_qty),
    max_reversible: fromFixedQty(maxReversible),
    on_hand_output: fromFixedQty(onHand),
    output_variant_id: run.variant_id,
    unit: run.unit,
    lines: (snapshot ? restorePlan(snapshot, used, run.qty_produced) : []).map(({ item, restore, cost }) => ({
      ingredient_variant_id: item.ingredient_variant_id,
      ingredient_name: facts.get(item.ingredient_variant_id)?.name ?? '',
      unit: facts.get(item.ingredient_variant_id)?.base_unit ?? null,
      restore_qty: fromFixedQty(restore),
      restore_cost_cents: cost,
    })),
  };
}

export interface ReverseInput {
  production_id: string;
  qty_to_reverse?: number | null;
  user_id?: string | null;
  notes?: string | null;
}

export async function reverseProduction(input: ReverseInput): Promise<{ reversed_units: number; fully_reversed: boolean }> {
  const now = nowDbTime();
  const { businessId, deviceId } = await writeScope();
  const out = await inTransaction(undefined, async (tx) => {
    const run = await readRun(tx, input.production_id, businessId);
    const remaining = run.qty_produced - run.reversed_qty;
    if (remaining <= 0) throw serviceError('serviceErrors.productionReversed');
    const snapshot = readSnapshot(run.recipe_snapshot_json);
    if (!snapshot) throw serviceError('serviceErrors.productionNoSnapshot');
    const q = input.qty_to_reverse != null ? toFixedQty(input.qty_to_reverse) : remaining;
    if (q <= 0) throw serviceError('serviceErrors.reverseQtyZero');
    if (q > remaining) throw serviceError('serviceErrors.reverseTooMuch', { qty: fromFixedQty(remaining) });

    const takeBack = roundHalfUp((yieldOf(snapshot) * q) / 10000);
    const outputRows = (await locationRows(tx, run.variant_id, businessId, run.location_id)).filter((r) => r.qty > 0);
    const have = outputRows.reduce((s, r) => s + r.qty, 0);
    if (have < takeBack) throw serviceError('serviceErrors.outputStockShort', { requested: fromFixedQty(takeBack), available: fromFixedQty(have) });
    const reason = 'Production reversal';
    const movements: StockMovementPlan[] = planTakes(outputRows, takeBack).takes.map((t) => ({
      variant_id: run.variant_id, batch_no: t.batch_no, delta: -t.qty, type: 'produce_in', reason,
    }));
    const newRows = [];
    for (const { item, restore, cost } of restorePlan(snapshot, q, run.qty_produced)) {
      if (item.consumed_units <= 0 || restore <= 0) continue;
      const existing = await tx.select({ batch_no: stocks.batch_no }).from(stocks).where(and(eq(stocks.variant_id, item.ingredient_variant_id), eq(stocks.location_id, run.location_id)));
      const batchNo = reversalBatchNo(run.id, now, new Set(existing.map((r) => r.batch_no)));
      newRows.push(tx.insert(stocks).values({
        id: newId(), business_id: businessId, device_id: deviceId, variant_id: item.ingredient_variant_id, location_id: run.location_id,
        batch_no: batchNo, qty: 0, cost_cents: roundHalfUp((cost * 10000) / restore), min_qty: 0, last_updated: now, created_at: now,
      }));
      movements.push({ variant_id: item.ingredient_variant_id, batch_no: batchNo, delta: restore, type: 'produce_out', reason });
    }
    const user = await existingUserId(tx, input.user_id);
    const qText = `${fromFixedQty(q)}${run.unit ? ` ${run.unit}` : ''}`;
    const note = `Reversed ${qText}${input.notes?.trim() ? `: ${input.notes.trim()}` : ''}`;
    await tx.batch([
      tx.update(productions).set({ reversed_qty: run.reversed_qty + q, reversed_at: now, reversed_by_user_id: user, notes: run.notes ? `${run.notes} · ${note}` : note, updated_at: now }).where(eq(productions.id, run.id)),
      ...newRows,
      ...stockWrites(movements, { businessId, deviceId, locationId: run.location_id, refId: run.id, refType: 'production_reversal', userId: user, now }, tx),
    ]);
    return { q, run };
  });
  await auditAction('reverse_production', 'production', {
    userId: input.user_id ?? null,
    entityId: input.production_id,
    payload: { variant_id: out.run.variant_id, qty_reversed: fromFixedQty(out.q), already_reversed: fromFixedQty(out.run.reversed_qty) },
  });
  return { reversed_units: out.q, fully_reversed: out.run.reversed_qty + out.q >= out.run.qty_produced };
}
