/**
 * Merging duplicate products and variants, and undoing it. A product merge
 * moves the source's variants under the target; a variant merge points
 * every record of the removed variants (history, stock, serial units,
 * recipes, promotions aimed at them) at the kept one, so nothing is lost
 * or left behind on a deleted item.
 */
import { and, eq, inArray, isNull, ne, sql } from 'drizzle-orm';
import { db, type Db } from '../data/database';
import { products, recipes, stocks, variants } from '../data/schema';
import { inTransaction, newId, serviceError, writeScope } from './context';
import { catalogueNow, nowDbTime } from './seams';
import { DEFAULT_BATCH_NO } from './stock';
import { searchKey } from './textKeys';

export interface ProductMerge {
  sourceId: string;
  targetId: string;
}

export interface VariantMerge {
  keptId: string;
  deleteIds: readonly string[];
  productId: string;
}

export interface ProductMergeLog {
  sourceProductId: string;
  targetProductId: string;
  movedVariantIds: string[];
  timestamp: number;
}

export interface SkuMergeLog {
  productId: string;
  keptVariantId: string;
  deletedVariantIds: string[];
  timestamp: number;
}

export interface MergeResult {
  productLogs: ProductMergeLog[];
  skuLogs: SkuMergeLog[];
}

/** Columns that name a variant and follow it into the kept one. */
export const VARIANT_REFERENCE_COLUMNS: readonly (readonly [table: string, column: string])[] = [
  ['order_items', 'variant_id'],
  ['stock_movements', 'variant_id'],
  ['sales_invoice_items', 'variant_id'],
  ['purchase_items', 'variant_id'],
  ['productions', 'variant_id'],
  ['recipe_items', 'ingredient_variant_id'],
  ['serial_units', 'variant_id'],
  ['promotions', 'get_variant_id'],
];

async function renameVariantsOf(tx: Db, productId: string, variantIds: readonly string[], now: string): Promise<void> {
  const owner = await tx.select({ name: products.name }).from(products).where(eq(products.id, productId)).limit(1);
  const name = owner[0]?.name ?? '';
  const rows = variantIds.length
    ? await tx.select({ id: variants.id, sku: variants.sku }).from(variants).where(inArray(variants.id, [...variantIds]))
    : [];
  for (const v of rows) {
    await tx
      .update(variants)
      .set({ product_id: productId, search_name: searchKey(`${name} ${v.sku ?? ''}`), updated_at: now })
      .where(eq(variants.id, v.id));
  }
}

async function mergeProduct(tx: Db, businessId: string, merge: ProductMerge, now: string): Promise<ProductMergeLog> {
  const moved = await tx
    .select({ id: variants.id })
    .from(variants)
    .where(and(eq(variants.product_id, merge.sourceId), eq(variants.business_id, businessId), isNull(variants.deleted_at)));
  const ids = moved.map((v) => v.id);
  await renameVariantsOf(tx, merge.targetId, ids, now);
  await tx.update(products).set({ deleted_at: now, active: false, updated_at: now }).where(eq(products.id, merge.sourceId));
  return { sourceProductId: merge.sourceId, targetProductId: merge.targetId, movedVariantIds: ids, timestamp: catalogueNow().getTime() };
}

async function moveStock(tx: Db, kept: string, removed: readonly string[], now: string): Promise<void> {
  const rowsOf = (variantId: string) =>
    tx
      .select({ id: stocks.id, location_id: stocks.location_id, batch_no: stocks.batch_no, qty: stocks.qty })
      .from(stocks)
      .where(eq(stocks.variant_id, variantId))
      .orderBy(sql`rowid`);
  const keptMain = (await rowsOf(kept)).find((r) => r.batch_no === DEFAULT_BATCH_NO);
  const removedRows = (await Promise.all(removed.map(rowsOf))).flat();
  if (keptMain) {
    const mains = removedRows.filter((r) => r.batch_no === DEFAULT_BATCH_NO);
    const sum = mains.reduce((s, r) => s + r.qty, 0);
    if (sum > 0) await tx.update(stocks).set({ qty: keptMain.qty + sum, last_updated: now, updated_at: now }).where(eq(stocks.id, keptMain.id));
    for (const r of mains) await tx.update(stocks).set({ qty: 0, last_updated: now, updated_at: now }).where(eq(stocks.id, r.id));
  }
  // Without a kept MAIN row the removed MAIN rows move like batches, so no quantity is lost.
  const batches = removedRows.filter((r) => r.batch_no !== '' && (r.batch_no !== DEFAULT_BATCH_NO || !keptMain));
  for (const row of batches) {
    const same = await tx
      .select({ id: stocks.id, qty: stocks.qty })
      .from(stocks)
      .where(and(eq(stocks.variant_id, kept), eq(stocks.location_id, row.location_id), eq(stocks.batch_no, row.batch_no)))
      .limit(1);
    const target = same[0];
    if (target) {
      await tx.update(stocks).set({ qty: target.qty + row.qty, last_updated: now, updated_at: now }).where(eq(stocks.id, target.id));
      await tx.update(stocks).set({ qty: 0, last_updated: now, updated_at: now }).where(eq(stocks.id, row.id));
    } else {
      await tx.update(stocks).set({ variant_id: kept, updated_at: now }).where(eq(stocks.id, row.id));
    }
  }
}

async function mergeVariants(tx: Db, merge: VariantMerge, now: string): Promise<SkuMergeLog | null> {
  const removed = [...new Set(merge.deleteIds)].filter((id) => id !== merge.keptId);
  if (!removed.length) return null;
  const kept = await tx.select({ id: variants.id }).from(variants).where(and(eq(variants.id, merge.keptId), isNull(variants.deleted_at))).limit(1);
  if (!kept[0]) throw serviceError('serviceErrors.productNotFound');
  const list = sql.join(removed.map((id) => sql`${id}`), sql`, `);
  for (const [table, column] of VARIANT_REFERENCE_COLUMNS) {
    await tx.run(sql`UPDATE ${sql.identifier(table)} SET ${sql.identifier(column)} = ${merge.keptId} WHERE ${sql.identifier(column)} IN (${list})`);
  }
  // Promotions aimed at a removed variant now aim at the kept one.
  await tx.run(sql`UPDATE promotions SET scope_id = ${merge.keptId}, updated_at = ${now} WHERE scope = 'variant' AND scope_id IN (${list})`);
  const keptRecipe = await tx
    .select({ id: recipes.id })
    .from(recipes)
    .where(and(eq(recipes.variant_id, merge.keptId), isNull(recipes.deleted_at)))
    .limit(1);
  if (!keptRecipe[0]) {
    const movable = await tx
      .select({ id: recipes.id })
      .from(recipes)
      .where(and(inArray(recipes.variant_id, removed), isNull(recipes.deleted_at)))
      .orderBy(sql`rowid`)
      .limit(1);
    if (movable[0]) await tx.update(recipes).set({ variant_id: merge.keptId, updated_at: now }).where(eq(recipes.id, movable[0].id));
  }
  await moveStock(tx, merge.keptId, removed, now);
  await tx.update(variants).set({ deleted_at: now, active: false, updated_at: now }).where(and(inArray(variants.id, removed), ne(variants.id, merge.keptId)));
  return { productId: merge.productId, keptVariantId: merge.keptId, deletedVariantIds: removed, timestamp: catalogueNow().getTime() };
}

/** Every merge in one transaction; a failure changes nothing and answers no log. */
export async function mergeCatalog(productMerges: readonly ProductMerge[], variantMerges: readonly VariantMerge[]): Promise<MergeResult> {
  const products = productMerges.filter((m) => m.sourceId && m.targetId && m.sourceId !== m.targetId);
  const variantsToMerge = variantMerges.filter((m) => m.deleteIds.some((id) => id !== m.keptId));
  if (!products.length && !variantsToMerge.length) return { productLogs: [], skuLogs: [] };
  const { businessId, deviceId } = await writeScope();
  const result = await inTransaction(undefined, async (tx) => {
    const now = nowDbTime();
    const productLogs: ProductMergeLog[] = [];
    const skuLogs: SkuMergeLog[] = [];
    for (const merge of products) productLogs.push(await mergeProduct(tx, businessId, merge, now));
    for (const merge of variantsToMerge) {
      const log = await mergeVariants(tx, merge, now);
      if (log) skuLogs.push(log);
    }
    return { productLogs, skuLogs };
  });
  await writeMergeAudit(result, businessId, deviceId);
  return result;
}

async function writeMergeAudit(result: MergeResult, businessId: string, deviceId: string): Promise<void> {
  const now = nowDbTime();
  const rows = [
    ...result.productLogs.map((l) => ({
      action: 'merge_product', entity: 'product', entityId: l.targetProductId,
      payload: { sourceId: l.sourceProductId, movedVariantIds: l.movedVariantIds },
    })),
    ...result.skuLogs.map((l) => ({
      action: 'merge_variant', entity: 'variant', entityId: l.keptVariantId,
      payload: { deletedVariantIds: l.deletedVariantIds, productId: l.productId },
    })),
  ];
  if (!rows.length) return;
  try {
    const values = sql.join(
      rows.map((r) => sql`(${newId()}, ${businessId}, ${deviceId}, ${r.action}, ${r.entity}, ${r.entityId}, ${JSON.stringify(r.payload)}, ${now})`),
      sql`, `,
    );
    await db.run(sql`INSERT INTO audit_logs (id, business_id, device_id, action, entity, entity_id, payload, created_at) VALUES ${values}`);
  } catch (err) {
    console.error('[merge] audit log insert failed:', err);
  }
}

/** Brings the source product back with exactly the variants the merge moved. */
export async function undoProductMerge(log: ProductMergeLog): Promise<void> {
  await inTransaction(undefined, async (tx) => {
    const now = nowDbTime();
    await tx.update(products).set({ deleted_at: null, active: true, updated_at: now }).where(eq(products.id, log.sourceProductId));
    await renameVariantsOf(tx, log.sourceProductId, log.movedVariantIds, now);
  });
}

/** Brings the removed variants back; their history and stock stay with the kept one. */
export async function undoSkuMerge(log: SkuMergeLog): Promise<void> {
  if (!log.deletedVariantIds.length) return;
  await db
    .update(variants)
    .set({ deleted_at: null, active: true, updated_at: nowDbTime() })
    .where(inArray(variants.id, log.deletedVariantIds));
}
