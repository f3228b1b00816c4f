/**
 * `usePurchaseStore` over the real binary: writes refetch the range's list
 * and figures, look-ups find a purchase by its number in any case, and the
 * return picker offers only received purchases.
 */
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { clearSearchCache } from '../search/runtime';
import { installPurchaseSearch } from './screens/purchaseSearch';
import { setPurchaseSearch, usePurchaseStore } from './store';
import { clearPurchasingTables, freshPurchasingDatabase, MIGRATION_TIMEOUT, pinPurchaseClock, testSupplier, testVariant } from './testing';

startFileNativeServer();
silenceConsoleInEachTest();

// Several builds may share the machine: a migration then takes longer than usual.
beforeAll(() => freshPurchasingDatabase(switchToMigratedDatabase), 3 * MIGRATION_TIMEOUT);
beforeEach(async () => {
  await clearPurchasingTables();
  pinPurchaseClock('2024-06-10 09:00:00');
  usePurchaseStore.setState({ purchases: [], purchaseReturns: [], rangeStats: null, lastFetchedAt: 0, returnsLastFetchedAt: 0, dateRange: { from: '2024-06-01', to: '2024-06-10' } });
});

describe('usePurchaseStore', () => {
  it('refetches the list and range figures after each write, and nets returns into them', async () => {
    const supplier = await testSupplier();
    const v = await testVariant();
    const store = usePurchaseStore.getState();
    const { purchaseId } = await store.addPurchase({ supplier_id: supplier, purchase_no: 'S-1', items: [{ variant_id: v, qty: 10, cost_cents: 100 }] });
    expect(usePurchaseStore.getState().purchases.map((p) => p.id)).toEqual([purchaseId]);
    await store.addPurchaseReturn({ originalPurchaseId: purchaseId, items: [{ variant_id: v, batch_no: 'S-1', qty: 4, cost_cents: 100 }], settlement: 'credit' });
    const s = usePurchaseStore.getState();
    expect(s.rangeStats).toEqual({ count: 1, total_cents: 1000, returns_total_cents: 400 });
    expect(s.purchaseReturns.map((r) => r.ref_purchase_no)).toEqual(['S-1']);
    await store.removePurchase({ purchaseId });
    expect(usePurchaseStore.getState().purchases).toEqual([]);
    expect(usePurchaseStore.getState().purchaseReturns).toEqual([]);
  });

  it('looks a purchase up by its number in any case, and offers only received ones for returns', async () => {
    const supplier = await testSupplier();
    const store = usePurchaseStore.getState();
    const { purchaseId } = await store.addPurchase({ supplier_id: supplier, purchase_no: 'S-2', record_type: 'attachment_only', total_cents_override: 500 });
    await store.addPurchase({ supplier_id: supplier, purchase_no: 'S-3', status: 'draft', record_type: 'attachment_only', total_cents_override: 500 });
    expect((await store.lookupPurchase('  s-2 '))?.id).toBe(purchaseId);
    expect(await store.lookupPurchase('nothing')).toBeNull();
    expect((await store.searchReturnablePurchases('')).map((r) => r.invoice_no)).toEqual(['S-2']);
    expect((await store.searchReturnablePurchases('s-3')).length).toBe(0);
  });

  it('finds purchases for the return picker through the global search by part of the number, received ones only', async () => {
    installPurchaseSearch();
    clearSearchCache();
    try {
      const supplier = await testSupplier();
      const v = await testVariant();
      const store = usePurchaseStore.getState();
      const { purchaseId } = await store.addPurchase({ supplier_id: supplier, purchase_no: 'KH-101', items: [{ variant_id: v, qty: 5, cost_cents: 100 }] });
      await store.addPurchase({ supplier_id: supplier, purchase_no: 'KH-102', status: 'draft', items: [{ variant_id: v, qty: 5, cost_cents: 100 }] });
      await store.addPurchaseReturn({ originalPurchaseId: purchaseId, items: [{ variant_id: v, batch_no: 'KH-101', qty: 1, cost_cents: 100 }], settlement: 'credit' });
      const found = await store.searchReturnablePurchases('kh-10');
      expect(found.map((r) => [r.id, r.invoice_no, r.total_cents])).toEqual([[purchaseId, 'KH-101', 500]]);
    } finally {
      setPurchaseSearch(null);
    }
  });
});
