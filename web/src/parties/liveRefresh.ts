/**
 * Reloads the customer, supplier and region stores when another device
 * changes their tables (change notices reach `handleTableChange`). Notices
 * within a short window are coalesced into one reload per store, and only
 * what a store has loaded is loaded again. Answers the remover.
 */
import { onTableChange } from '../data/changes';
import { useCustomerStore } from './customerStore';
import { useRegionStore } from './regionStore';
import { useSupplierStore } from './supplierStore';

export const PARTY_REFRESH_COALESCE_MS = 250;

export function installPartyLiveRefresh(delayMs = PARTY_REFRESH_COALESCE_MS): () => void {
  const timers = new Map<string, ReturnType<typeof setTimeout>>();
  const later = (key: string, work: () => Promise<unknown>) => () => {
    if (timers.has(key)) return;
    timers.set(
      key,
      setTimeout(() => {
        timers.delete(key);
        work().catch((err: unknown) => {
          console.warn('[parties] live refresh failed:', err);
        });
      }, delayMs),
    );
  };
  const customers = later('customers', () => {
    const s = useCustomerStore.getState();
    s.invalidate();
    return Promise.all([
      s.lastFetchedAt || s.customers.length ? s.fetchCustomers(true) : undefined,
      s.recentTransactions.length ? s.fetchRecentTransactions() : undefined,
      s.ledgerCustomerId ? s.fetchLedger(s.ledgerCustomerId) : undefined,
    ]);
  });
  const suppliers = later('suppliers', () => {
    const s = useSupplierStore.getState();
    s.invalidate();
    return Promise.all([
      s.lastFetchedAt || s.suppliers.length ? s.fetchSuppliers(true) : undefined,
      s.recentTransactions.length ? s.fetchRecentTransactions() : undefined,
      s.ledgerSupplierId ? s.fetchLedger(s.ledgerSupplierId) : undefined,
    ]);
  });
  const regions = later('regions', () => {
    const s = useRegionStore.getState();
    s.invalidate();
    return s.lastFetchedAt || s.regions.length ? s.fetchRegions(true) : Promise.resolve();
  });
  const removers = [
    onTableChange('customers', customers),
    onTableChange('customer_transactions', customers),
    onTableChange('suppliers', suppliers),
    onTableChange('supplier_transactions', suppliers),
    onTableChange('regions', regions),
  ];
  return () => {
    for (const remove of removers) remove();
    for (const timer of timers.values()) clearTimeout(timer);
    timers.clear();
  };
}
