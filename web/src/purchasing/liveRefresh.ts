/**
 * Reloads the purchase store when another device changes purchases (change
 * notices reach `handleTableChange`): notices within a short window become
 * one forced fetch of the chosen range, and of the returns when they were
 * loaded. Answers the remover.
 */
import { onTableChange } from '../data/changes';
import { usePurchaseStore } from './store';

export const PURCHASE_REFRESH_COALESCE_MS = 250;

export function installPurchaseLiveRefresh(delayMs = PURCHASE_REFRESH_COALESCE_MS): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const later = () => {
    if (timer) return;
    timer = setTimeout(() => {
      timer = null;
      const s = usePurchaseStore.getState();
      s.invalidate();
      Promise.all([
        s.lastFetchedAt || s.purchases.length ? s.fetchPurchases(true) : undefined,
        s.returnsLastFetchedAt || s.purchaseReturns.length ? s.fetchPurchaseReturns(true) : undefined,
      ]).catch((err: unknown) => {
        console.warn('[purchasing] live refresh failed:', err);
      });
    }, delayMs);
  };
  const removers = [onTableChange('purchases', later), onTableChange('purchase_items', later)];
  return () => {
    for (const remove of removers) remove();
    if (timer) clearTimeout(timer);
    timer = null;
  };
}
