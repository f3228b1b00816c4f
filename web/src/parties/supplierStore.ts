/**
 * The suppliers as the screens hold them, with the recent feed and the
 * ledger of the one supplier on screen. Loads never throw (failures are
 * logged and the previous state stays); writes throw the service's error
 * to the form that made them, and every write invalidates the cache.
 */
import { create } from 'zustand';
import {
  createSupplier,
  createSupplierTransaction,
  deleteSupplier,
  findOrCreateSupplier,
  getRecentSupplierTransactions,
  getSupplierById,
  getSuppliers,
  getSupplierTransactions,
  reverseSupplierTransaction,
  searchSuppliersByName,
  updateSupplier,
  updateSupplierTransaction,
  type Supplier,
  type SupplierChanges,
  type SupplierInput,
  type SupplierTransaction,
  type SupplierTransactionInput,
} from './suppliers';
import { listCache } from './listCache';
import { OPENING_BALANCE_REFERENCE } from '../ledger/partyLedger';
import type { PartyTransactionChanges } from './partyTransactions';

export const SUPPLIER_CACHE_MS = 60_000;

export interface SupplierStore {
  suppliers: Supplier[];
  loading: boolean;
  lastFetchedAt: number;
  recentTransactions: SupplierTransaction[];
  loadingRecent: boolean;
  ledgerSupplierId: string | null;
  ledgerTransactions: SupplierTransaction[];
  loadingLedger: boolean;

  fetchSuppliers: (force?: boolean) => Promise<void>;
  invalidate: () => void;
  getSupplier: (id: string) => Supplier | undefined;
  ensureSupplierLoaded: (id: string) => Promise<Supplier | null>;
  addSupplier: (input: SupplierInput) => Promise<string>;
  editSupplier: (id: string, changes: SupplierChanges, userId?: string | null) => Promise<void>;
  removeSupplier: (id: string, userId?: string | null) => Promise<void>;
  searchByName: (text: string, limit?: number) => Promise<Supplier[]>;
  findOrCreate: (name: string) => Promise<string>;
  addOpeningBalance: (supplierId: string, cents: number, userId?: string | null) => Promise<string>;

  /** The newest rows; the limit sticks for later reloads (100 at first). */
  fetchRecentTransactions: (limit?: number) => Promise<void>;
  fetchLedger: (supplierId: string) => Promise<void>;
  clearLedger: () => void;
  addTransaction: (input: SupplierTransactionInput) => Promise<string>;
  updateTransaction: (id: string, changes: PartyTransactionChanges) => Promise<void>;
  reverseTransaction: (id: string, userId?: string | null) => Promise<string>;
}

export const useSupplierStore = create<SupplierStore>()((set, get) => {
  const cache = listCache<Supplier>({
    freshMs: SUPPLIER_CACHE_MS,
    read: () => ({ items: get().suppliers, lastFetchedAt: get().lastFetchedAt }),
    load: getSuppliers,
    setLoading: (loading) => { set({ loading }); },
    store: (suppliers, lastFetchedAt) => { set({ suppliers, lastFetchedAt }); },
    forget: () => { set({ lastFetchedAt: 0 }); },
    failure: '[SupplierStore] Failed to load suppliers:',
  });
  let recentLimit = 100;
  let ledgerRequest = 0;

  const refreshAfterLedgerWrite = async () => {
    cache.invalidate();
    const open = get().ledgerSupplierId;
    await Promise.all([cache.fetch(true), get().fetchRecentTransactions(recentLimit), open ? get().fetchLedger(open) : undefined]);
  };

  return {
    suppliers: [],
    loading: false,
    lastFetchedAt: 0,
    recentTransactions: [],
    loadingRecent: false,
    ledgerSupplierId: null,
    ledgerTransactions: [],
    loadingLedger: false,

    fetchSuppliers: (force = false) => cache.fetch(force),
    invalidate: () => { cache.invalidate(); },
    getSupplier: (id) => get().suppliers.find((s) => s.id === id),
    ensureSupplierLoaded: async (id) => {
      try {
        const supplier = await getSupplierById(id);
        if (!supplier) return null;
        set((s) => {
          const at = s.suppliers.findIndex((x) => x.id === id);
          if (at < 0) return { suppliers: [supplier, ...s.suppliers] };
          const suppliers = [...s.suppliers];
          suppliers[at] = supplier;
          return { suppliers };
        });
        return supplier;
      } catch (err) {
        console.error('[SupplierStore] Failed to load supplier:', err);
        return get().getSupplier(id) ?? null;
      }
    },
    addSupplier: async (input) => {
      const id = await createSupplier(input);
      cache.invalidate();
      await cache.fetch(true);
      return id;
    },
    editSupplier: async (id, changes, userId) => {
      await updateSupplier(id, changes, { userId });
      cache.invalidate();
      await cache.fetch(true);
    },
    removeSupplier: async (id, userId) => {
      await deleteSupplier(id, { userId });
      cache.invalidate();
      set((s) => ({ suppliers: s.suppliers.filter((x) => x.id !== id) }));
    },
    searchByName: async (text, limit) => {
      try {
        return await searchSuppliersByName(text, limit);
      } catch (err) {
        console.error('[SupplierStore] Failed to search suppliers:', err);
        return [];
      }
    },
    findOrCreate: async (name) => {
      const id = await findOrCreateSupplier(name);
      cache.invalidate();
      return id;
    },
    addOpeningBalance: async (supplierId, cents, userId) => {
      const id = await createSupplierTransaction({
        supplier_id: supplierId,
        type: 'debit_adjustment',
        amount_cents: cents,
        reference: OPENING_BALANCE_REFERENCE,
        no_account: true,
        user_id: userId ?? null,
      });
      cache.invalidate();
      await cache.fetch(true);
      return id;
    },

    fetchRecentTransactions: async (limit) => {
      if (limit !== undefined) recentLimit = limit;
      set({ loadingRecent: true });
      try {
        set({ recentTransactions: await getRecentSupplierTransactions(recentLimit) });
      } catch (err) {
        console.error('[SupplierStore] Failed to load recent transactions:', err);
      } finally {
        set({ loadingRecent: false });
      }
    },
    fetchLedger: async (supplierId) => {
      const request = ++ledgerRequest;
      if (get().ledgerSupplierId !== supplierId) set({ ledgerSupplierId: supplierId, ledgerTransactions: [] });
      set({ loadingLedger: true });
      try {
        const rows = await getSupplierTransactions(supplierId);
        if (request !== ledgerRequest || get().ledgerSupplierId !== supplierId) return;
        set({ ledgerTransactions: rows });
      } catch (err) {
        console.error('[SupplierStore] Failed to load the ledger:', err);
      } finally {
        if (request === ledgerRequest) set({ loadingLedger: false });
      }
    },
    clearLedger: () => {
      ledgerRequest++;
      set({ ledgerSupplierId: null, ledgerTransactions: [], loadingLedger: false });
    },
    addTransaction: async (input) => {
      const id = await createSupplierTransaction(input);
      await refreshAfterLedgerWrite();
      return id;
    },
    updateTransaction: async (id, changes) => {
      await updateSupplierTransaction(id, changes);
      await refreshAfterLedgerWrite();
    },
    reverseTransaction: async (id, userId) => {
      const newId = await reverseSupplierTransaction(id, userId);
      await refreshAfterLedgerWrite();
      return newId;
    },
  };
});
