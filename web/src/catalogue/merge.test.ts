import { beforeEach, describe, expect, it } from 'vitest';
import { startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { db } from '../data/database';
import { mergeCatalog, undoProductMerge } from './merge';
import { logStockMovement } from './movements';
import { createProduct, getCatalogVariants } from './products';
import { createSerialUnits } from './serials';
import { readVariantStockRows } from './stock';
import { useVariantStore } from './stores';
import { TEST_BUSINESS_ID, TEST_DEVICE_ID, freshCatalogueDatabase } from './testing';
import { selectRows } from '../../test/sql';

startFileNativeServer();

beforeEach(async () => {
  await freshCatalogueDatabase(switchToMigratedDatabase);
});

const stock = async (variantId: string) => (await readVariantStockRows(db, variantId)).map((r) => [r.batch_no, r.qty]);

describe('product merges', () => {
  it('moves the live variants under the target and undoes exactly those', async () => {
    const target = await createProduct({ name: 'Milk', sku: '1L' });
    const source = await createProduct({ name: 'Milk (old)', sku: '500ML' });
    const gone = await createProduct({ name: 'Milk (old)', sku: '250ML' });
    await selectRows('UPDATE variants SET deleted_at = ? WHERE id = ?', ['2024-01-01 00:00:00', gone.variantId]);
    const result = await mergeCatalog([{ sourceId: source.productId, targetId: target.productId }], []);
    expect(result.productLogs[0]?.movedVariantIds).toEqual([source.variantId]);
    const rows = await getCatalogVariants();
    expect(rows.map((r) => [r.id, r.search_name])).toEqual([
      [target.productId, 'milk 1l'],
      [target.productId, 'milk 500ml'],
    ]);
    // A variant added to the target later stays there on undo.
    const later = await createProduct({ name: 'x', sku: '2L' }, target.productId);
    await undoProductMerge(result.productLogs[0] ?? { sourceProductId: '', targetProductId: '', movedVariantIds: [], timestamp: 0 });
    const after = await getCatalogVariants();
    expect(after.find((r) => r.variant_id === source.variantId)?.id).toBe(source.productId);
    expect(after.find((r) => r.variant_id === later.variantId)?.id).toBe(target.productId);
    const audit = await selectRows('SELECT action, entity, entity_id, payload FROM audit_logs WHERE action LIKE ?', ['merge_%']);
    expect(audit).toEqual([
      { action: 'merge_product', entity: 'product', entity_id: target.productId, payload: JSON.stringify({ sourceId: source.productId, movedVariantIds: [source.variantId] }) },
    ]);
  });

  it('does nothing, without a transaction, when there is nothing to merge', async () => {
    expect(await mergeCatalog([], [{ keptId: 'a', deleteIds: ['a'], productId: 'p' }])).toEqual({ productLogs: [], skuLogs: [] });
  });
});

describe('variant merges', () => {
  async function pair(keptMain: boolean) {
    const kept = await createProduct({ name: 'Oil', sku: '1 LTR', track_quantity: keptMain, initial_qty: 2, track_batches: keptMain, batches: [{ batch_no: 'L1', qty: 1 }] });
    const removed = await createProduct({ name: 'Oil', sku: '1L', initial_qty: 3, track_batches: false });
    await logStockMovement({ variant_id: removed.variantId, type: 'restock', qty_delta: 4, batch_no: 'L1' });
    await logStockMovement({ variant_id: removed.variantId, type: 'restock', qty_delta: 5, batch_no: 'L2' });
    return { kept: kept.variantId, removed: removed.variantId, productId: kept.productId };
  }

  it('adds MAIN and same batches to the kept variant and moves the other rows', async () => {
    const { kept, removed, productId } = await pair(true);
    const result = await mergeCatalog([], [{ keptId: kept, deleteIds: [removed], productId }]);
    expect(result.skuLogs).toEqual([{ productId, keptVariantId: kept, deletedVariantIds: [removed], timestamp: expect.any(Number) as number }]);
    expect(await stock(kept)).toEqual([['MAIN', 30_000], ['L1', 50_000], ['L2', 50_000]]);
    expect(await stock(removed)).toEqual([['MAIN', 0], ['L1', 0]]);
    const history = await selectRows('SELECT COUNT(*) AS n FROM stock_movements WHERE variant_id = ?', [kept]);
    expect(history).toEqual([{ n: 4 }]);
  });

  it('moves the removed MAIN quantity when the kept variant has no MAIN row', async () => {
    const { kept, removed, productId } = await pair(false);
    expect(await stock(kept)).toEqual([]);
    await mergeCatalog([], [{ keptId: kept, deleteIds: [removed], productId }]);
    expect((await stock(kept)).sort()).toEqual([['L1', 40_000], ['L2', 50_000], ['MAIN', 30_000]]);
  });

  it('moves serial units and the promotions aimed at the removed variant', async () => {
    const kept = await createProduct({ name: 'Phone', sku: 'P 128', is_serialized: true });
    const removed = await createProduct({ name: 'Phone', sku: 'P128', is_serialized: true });
    const [unit] = await createSerialUnits(removed.variantId, [{ serial_no: 'IMEI1' }]);
    await selectRows(
      "INSERT INTO promotions (id, business_id, device_id, name, type, scope, scope_id, get_variant_id, created_at) VALUES ('pr1', ?, ?, 'Phone deal', 'percent', 'variant', ?, ?, '2024-01-01 00:00:00')",
      [TEST_BUSINESS_ID, TEST_DEVICE_ID, removed.variantId, removed.variantId],
    );
    await mergeCatalog([], [{ keptId: kept.variantId, deleteIds: [removed.variantId], productId: kept.productId }]);
    expect(await selectRows('SELECT variant_id FROM serial_units WHERE id = ?', [unit])).toEqual([{ variant_id: kept.variantId }]);
    expect(await selectRows("SELECT scope_id, get_variant_id FROM promotions WHERE id = 'pr1'")).toEqual([{ scope_id: kept.variantId, get_variant_id: kept.variantId }]);
    expect(await stock(kept.variantId)).toContainEqual([unit, 10_000]);
    const row = (await getCatalogVariants()).find((r) => r.variant_id === kept.variantId);
    expect(row?.qty).toBe(1);
  });

  it('rolls everything back when one merge fails, and undo brings the variant back without its history', async () => {
    const { kept, removed, productId } = await pair(true);
    await expect(
      mergeCatalog([], [
        { keptId: kept, deleteIds: [removed], productId },
        { keptId: 'missing', deleteIds: [kept], productId },
      ]),
    ).rejects.toThrow('Product not found');
    expect(await stock(removed)).toEqual([['MAIN', 30_000], ['L1', 40_000], ['L2', 50_000]]);
    const store = useVariantStore.getState();
    const result = await store.batchMergeAll([], [{ keptId: kept, deleteIds: [removed], productId }]);
    expect(useVariantStore.getState().variants.map((r) => r.variant_id)).toEqual([kept]);
    await store.undoSkuMerge(result.skuLogs[0] ?? { productId, keptVariantId: kept, deletedVariantIds: [], timestamp: 0 });
    expect(useVariantStore.getState().variants.map((r) => r.variant_id).sort()).toEqual([kept, removed].sort());
    expect(await selectRows('SELECT COUNT(*) AS n FROM stock_movements WHERE variant_id = ?', [removed])).toEqual([{ n: 0 }]);
  });
});
