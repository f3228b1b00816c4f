/**
 * The item list against the real binary when its reads answer out of order:
 * a read issued before a stock adjustment, held back until after the
 * adjustment's own read-back has answered, must not bring back the older
 * figure, whether it was a reload of the whole list or a read of the row.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import * as products from './products';
import { createProduct } from './products';
import { useInventoryStore, useVariantStore } from './stores';
import { freshCatalogueDatabase } from './testing';

// The store's reads go through these; a test may hold the next one's answer.
let holdNext: { gate: Promise<void>; issued: () => void } | null = null;
vi.mock('./products', async (original) => {
  const real = await original<typeof products>();
  const held = <A extends unknown[], R>(read: (...args: A) => Promise<R>) =>
    async (...args: A): Promise<R> => {
      const hold = holdNext;
      holdNext = null;
      const answer = await read(...args);
      if (hold) {
        hold.issued();
        await hold.gate;
      }
      return answer;
    };
  return {
    ...real,
    getCatalogVariant: held(real.getCatalogVariant),
    getCatalogVariants: held(real.getCatalogVariants),
    getCatalogVariantsByIds: held(real.getCatalogVariantsByIds),
  };
});

startFileNativeServer();

beforeEach(async () => {
  await freshCatalogueDatabase(switchToMigratedDatabase);
});
afterEach(() => {
  holdNext = null;
});

/** Makes the next read run now and answer only when the returned function is called; `read` resolves once it has run. */
function holdNextAnswer(): { read: Promise<void>; release: () => void } {
  let release: () => void = () => undefined;
  let issued: () => void = () => undefined;
  const read = new Promise<void>((resolve) => { issued = resolve; });
  const gate = new Promise<void>((resolve) => { release = resolve; });
  holdNext = { gate, issued };
  return { read, release };
}

describe('the item list when reads answer out of order', () => {
  const starts: [string, (variantId: string) => Promise<unknown>][] = [
    ['a reload of the whole list', () => useVariantStore.getState().fetchVariants(true)],
    ['a read of the row', (variantId) => useVariantStore.getState().patchVariant(variantId)],
    ['a first read of a row the list does not hold', (variantId) => {
      useVariantStore.setState({ variants: useVariantStore.getState().variants.filter((r) => r.variant_id !== variantId) });
      return useVariantStore.getState().ensureVariantLoaded(variantId);
    }],
  ];
  it.each(starts)('keeps the adjusted figure when %s issued before the adjustment answers after its read-back', async (_, start) => {
    const { variantId } = await createProduct({ name: 'Ghee', sku: 'GH-1', track_quantity: true, initial_qty: 12 });
    await useInventoryStore.getState().fetchItems(true);
    const shown = () => useInventoryStore.getState().items.find((r) => r.variant_id === variantId)?.qty;
    expect(shown()).toBe(12);
    const held = holdNextAnswer();
    const older = start(variantId);
    await held.read; // it has read 12
    await useInventoryStore.getState().adjustStock({ variantId, newQty: 9, delta: -3, reason: 'Two tins damaged' });
    expect(shown()).toBe(9);
    held.release();
    await older;
    useInventoryStore.getState().syncFromVariants();
    expect(useVariantStore.getState().getVariant(variantId)?.qty).toBe(9);
    expect(shown()).toBe(9);
  });

  it('takes a reload issued after the adjustment, answering before an older read-back', async () => {
    const { variantId } = await createProduct({ name: 'Ghee', sku: 'GH-1', track_quantity: true, initial_qty: 12 });
    await useVariantStore.getState().fetchVariants(true);
    const held = holdNextAnswer();
    const older = useVariantStore.getState().patchVariant(variantId);
    await held.read;
    await useInventoryStore.getState().adjustStock({ variantId, newQty: 5, delta: -7, reason: 'Counted' });
    await useVariantStore.getState().fetchVariants(true);
    held.release();
    await older;
    expect(useVariantStore.getState().getVariant(variantId)?.qty).toBe(5);
  });
});
