/**
 * The catalogue list after this page's writes, against the real binary: a
 * write that names its rows (an import run, a product save, a sale, a
 * stock change) has only those rows read again and merged in, and the list
 * then holds what a full read would, in its order; a change that cannot
 * name its rows, or names more than a narrowed read is worth, reads all.
 */
import { eq } from 'drizzle-orm';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { handleTableChange } from '../data/changes';
import { db } from '../data/database';
import { products } from '../data/schema';
import { createOrder } from '../pos/sale/orders';
import { buildImportPlan } from '../tools/import/plan';
import { applyImportPlan } from '../tools/import/run';
import { importInputFromSheets } from '../tools/import/sheets';
import { sheetFromGrid } from '../tools/import/grid';
import type { Cell } from '../tools/import/cells';
import { installCatalogueLiveRefresh } from './liveRefresh';
import { createProduct, deleteVariant, getCatalogVariants, updateProduct, updateVariant } from './products';
import { setStockQty } from './stock';
import { setNarrowedReadFloor, useVariantStore, NARROWED_READ_FLOOR } from './stores';
import { freshCatalogueDatabase } from './testing';

startFileNativeServer();
silenceConsoleInEachTest();

const HEAD = ['Product Name', 'SKU', 'Barcode', 'Sale Price', 'Opening Qty'];
const importRows = async (rows: Cell[][], applyChanges = false) => {
  const sheet = sheetFromGrid('Products', [HEAD, ...rows].map((cells) => cells.map((c): [string, Cell] => [c === null ? '' : String(c), c])));
  await applyImportPlan(await buildImportPlan(importInputFromSheets([sheet]).input), { applyChanges });
};

// What the store was asked for: whole reads, and the refreshes still running.
let wholeReads = 0;
let refreshes = 0;
const running = new Set<Promise<unknown>>();
const track = <T,>(work: Promise<T>): Promise<T> => {
  running.add(work);
  void work.finally(() => running.delete(work));
  return work;
};

let removeRefresh: () => void = () => undefined;
const held: Record<string, { productId: string; variantId: string }> = {};

beforeAll(async () => {
  await freshCatalogueDatabase(switchToMigratedDatabase);
  for (const name of ['Cola', 'Tea', 'Soap', 'Rice', 'Salt', 'Milk']) {
    held[name] = await createProduct({ name, sku: name.toUpperCase(), price_cents: 1_000, track_quantity: true, initial_qty: 20 });
  }
  const store = useVariantStore.getState();
  await store.fetchVariants(true);
  const { fetchVariants, refreshRows } = store;
  useVariantStore.setState({
    fetchVariants: (force) => {
      if (force) wholeReads++;
      return track(fetchVariants(force));
    },
    refreshRows: (rows) => {
      refreshes++;
      return track(refreshRows(rows));
    },
  });
  // At once after each notice, so a refresh in the middle of a run shows as a second one.
  removeRefresh = installCatalogueLiveRefresh(0);
}, 60_000);
afterAll(() => {
  removeRefresh();
  setNarrowedReadFloor(NARROWED_READ_FLOOR);
});

const id = (name: string) => {
  const ids = held[name];
  if (!ids) throw new Error(`no ${name}`);
  return ids;
};

describe('the catalogue after a change', () => {
  const cases: [name: string, change: () => Promise<unknown>, whole: boolean][] = [
    ['an import run adding products, an item to a held product and a changed price', () => importRows([['Biscuit', 'B1', null, 50, 4], ['Cola', 'COLA-2', null, 120, 6], ['Tea', 'TEA', null, 1_500, null], ['Jam', 'J1', null, 70, 0]], true), false],
    ['a product saved with an edited item', () => updateVariant(id('Soap').variantId, { price_cents: 1_250, sku: 'SOAP-L' }), false],
    ['a product renamed', () => updateProduct(id('Rice').productId, { name: 'Basmati rice' }), false],
    ['an item taken off sale', () => updateVariant(id('Salt').variantId, { is_sellable: false }), false],
    ['a product hidden', () => db.update(products).set({ active: false }).where(eq(products.id, id('Milk').productId)), false],
    ['an item deleted', () => deleteVariant(id('Salt').variantId), false],
    ['a product deleted', () => db.update(products).set({ deleted_at: '2026-03-10 12:00:00' }).where(eq(products.id, id('Milk').productId)), false],
    ['a sale', () => createOrder({ items: [{ variant_id: id('Cola').variantId, price_cents: 1_000, qty: 3 }, { variant_id: id('Tea').variantId, price_cents: 1_000, qty: 1 }], payment_type: 'cash' }), false],
    ['a stock change', () => setStockQty(id('Soap').variantId, 7, null, 'counted', null), false],
    ["another device's notice, which names no rows", () => {
      handleTableChange('variants');
      return Promise.resolve();
    }, true],
    ['an import of more rows than a narrowed read is worth', async () => {
      setNarrowedReadFloor(2);
      try {
        await importRows([['Pen', 'P1', null, 10, 1], ['Ink', 'I1', null, 10, 1], ['Pad', 'D1', null, 10, 1]]);
        await vi.waitFor(() => { expect(refreshes + wholeReads).toBeGreaterThan(0); });
      } finally {
        setNarrowedReadFloor(NARROWED_READ_FLOOR);
      }
    }, true],
  ];
  it.each(cases)('%s', async (_name, change, whole) => {
    wholeReads = 0;
    refreshes = 0;
    await change();
    await vi.waitFor(() => { expect(refreshes + wholeReads).toBeGreaterThan(0); });
    while (running.size) await Promise.all([...running]);
    expect(wholeReads).toBe(whole ? 1 : 0);
    // The list as a full read gives it, row for row and in its order.
    expect(useVariantStore.getState().variants).toEqual(await getCatalogVariants(true));
  });
});
