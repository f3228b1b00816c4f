/**
 * The customers as the screens hold them, with the recent feed and the
 * ledger of the one customer on screen. Loads never throw (failures are
 * logged and the previous state stays); writes throw the service's error
 * to the form that made them, and every write invalidates the cache.
 */
import { create } from 'zustand';
import {
  createCustomer,
  createCustomerTransaction,
  deleteCustomer,
  findOrCreateCustomer,
  getCustomerById,
  getCustomers,
  getCustomerTransactions,
  getRecentCustomerTransactions,
  reverseCustomerTransaction,
  searchCustomersByName,
  updateCustomer,
  updateCustomerTransaction,
  type Customer,
  type CustomerChanges,
  type CustomerInput,
  type CustomerTransaction,
  type CustomerTransactionInput,
} from './customers';
import { invoiceSummariesByIds, invoiceSummariesOfCustomer, type InvoiceSummary } from './invoiceSummaries';
import { listCache } from './listCache';
import { OPENING_BALANCE_REFERENCE } from '../ledger/partyLedger';
import type { PartyTransactionChanges } from './partyTransactions';

export const CUSTOMER_CACHE_MS = 60_000;

export interface CustomerStore {
  customers: Customer[];
  loading: boolean;
  lastFetchedAt: number;
  recentTransactions: CustomerTransaction[];
  recentInvoiceSummaries: Record<string, InvoiceSummary>;
  loadingRecent: boolean;
  ledgerCustomerId: string | null;
  ledgerTransactions: CustomerTransaction[];
  ledgerInvoiceSummaries: Record<string, InvoiceSummary>;
  loadingLedger: boolean;

  fetchCustomers: (force?: boolean) => Promise<void>;
  invalidate: () => void;
  getCustomer: (id: string) => Customer | undefined;
  /** Reads one customer and puts it into (or replaces it in) the list; null when it does not exist. */
  ensureCustomerLoaded: (id: string) => Promise<Customer | null>;
  addCustomer: (input: CustomerInput) => Promise<string>;
  editCustomer: (id: string, changes: CustomerChanges, userId?: string | null) => Promise<void>;
  removeCustomer: (id: string, userId?: string | null) => Promise<void>;
  searchByName: (text: string, limit?: number) => Promise<Customer[]>;
  findOrCreate: (name: string) => Promise<string>;
  addOpeningBalance: (customerId: string, cents: number, userId?: string | null) => Promise<string>;

  /** The newest rows; the limit sticks for later reloads (100 at first). */
  fetchRecentTransactions: (limit?: number) => Promise<void>;
  fetchLedger: (customerId: string) => Promise<void>;
  clearLedger: () => void;
  addTransaction: (input: CustomerTransactionInput) => Promise<string>;
  updateTransaction: (id: string, changes: PartyTransactionChanges) => Promise<void>;
  reverseTransaction: (id: string, userId?: string | null) => Promise<string>;
}

export const useCustomerStore = create<CustomerStore>()((set, get) => {
  const cache = listCache<Customer>({
    freshMs: CUSTOMER_CACHE_MS,
    read: () => ({ items: get().customers, lastFetchedAt: get().lastFetchedAt }),
    load: getCustomers,
    setLoading: (loading) => { set({ loading }); },
    store: (customers, lastFetchedAt) => { set({ customers, lastFetchedAt }); },
    forget: () => { set({ lastFetchedAt: 0 }); },
    failure: '[CustomerStore] Failed to load customers:',
  });
  let recentLimit = 100;
  let ledgerRequest = 0;

  /** After a ledger write: the list, the feed and the open ledger, together. */
  const refreshAfterLedgerWrite = async () => {
    cache.invalidate();
    const open = get().ledgerCustomerId;
    await Promise.all([cache.fetch(true), get().fetchRecentTransactions(recentLimit), open ? get().fetchLedger(open) : undefined]);
  };

  return {
    customers: [],
    loading: false,
    lastFetchedAt: 0,
    recentTransactions: [],
    recentInvoiceSummaries: {},
    loadingRecent: false,
    ledgerCustomerId: null,
    ledgerTransactions: [],
    ledgerInvoiceSummaries: {},
    loadingLedger: false,

    fetchCustomers: (force = false) => cache.fetch(force),
    invalidate: () => { cache.invalidate(); },
    getCustomer: (id) => get().customers.find((c) => c.id === id),
    ensureCustomerLoaded: async (id) => {
      try {
        const customer = await getCustomerById(id);
        if (!customer) return null;
        set((s) => {
          const at = s.customers.findIndex((c) => c.id === id);
          if (at < 0) return { customers: [customer, ...s.customers] };
          const customers = [...s.customers];
          customers[at] = customer;
          return { customers };
        });
        return customer;
      } catch (err) {
        console.error('[CustomerStore] Failed to load customer:', err);
        return get().getCustomer(id) ?? null;
      }
    },
    addCustomer: async (input) => {
      const id = await createCustomer(input);
      cache.invalidate();
      await cache.fetch(true);
      return id;
    },
    editCustomer: async (id, changes, userId) => {
      await updateCustomer(id, changes, { userId });
      cache.invalidate();
      await cache.fetch(true);
    },
    removeCustomer: async (id, userId) => {
      await deleteCustomer(id, { userId });
      cache.invalidate();
      set((s) => ({ customers: s.customers.filter((c) => c.id !== id) }));
    },
    searchByName: async (text, limit) => {
      try {
        return await searchCustomersByName(text, limit);
      } catch (err) {
        console.error('[CustomerStore] Failed to search customers:', err);
        return [];
      }
    },
    findOrCreate: async (name) => {
      const id = await findOrCreateCustomer(name);
      cache.invalidate();
      return id;
    },
    addOpeningBalance: async (customerId, cents, userId) => {
      const id = await createCustomerTransaction({
        customer_id: customerId,
        type: 'debit_adjustment',
        amount_cents: cents,
        reference: OPENING_BALANCE_REFERENCE,
        no_account: true,
        user_id: userId ?? null,
      });
      cache.invalidate();
      return id;
    },

    fetchRecentTransactions: async (limit) => {
      if (limit !== undefined) recentLimit = limit;
      set({ loadingRecent: true });
      try {
        const rows = await getRecentCustomerTransactions(recentLimit);
        const summaries = await invoiceSummariesByIds(rows.map((r) => r.invoice_id));
        set({ recentTransactions: rows, recentInvoiceSummaries: summaries });
      } catch (err) {
        console.error('[CustomerStore] Failed to load recent transactions:', err);
      } finally {
        set({ loadingRecent: false });
      }
    },
    fetchLedger: async (customerId) => {
      const request = ++ledgerRequest;
      if (get().ledgerCustomerId !== customerId) {
        set({ ledgerCustomerId: customerId, ledgerTransactions: [], ledgerInvoiceSummaries: {} });
      }
      set({ loadingLedger: true });
      try {
        const [rows, summaries] = await Promise.all([getCustomerTransactions(customerId), invoiceSummariesOfCustomer(customerId)]);
        // A late answer for a customer no longer on screen is dropped.
        if (request !== ledgerRequest || get().ledgerCustomerId !== customerId) return;
        set({ ledgerTransactions: rows, ledgerInvoiceSummaries: summaries });
      } catch (err) {
        console.error('[CustomerStore] Failed to load the ledger:', err);
      } finally {
        if (request === ledgerRequest) set({ loadingLedger: false });
      }
    },
    clearLedger: () => {
      ledgerRequest++;
      set({ ledgerCustomerId: null, ledgerTransactions: [], ledgerInvoiceSummaries: {}, loadingLedger: false });
    },
    addTransaction: async (input) => {
      const id = await createCustomerTransaction(input);
      await refreshAfterLedgerWrite();
      return id;
    },
    updateTransaction: async (id, changes) => {
      await updateCustomerTransaction(id, changes);
      await refreshAfterLedgerWrite();
    },
    reverseTransaction: async (id, userId) => {
      const newId = await reverseCustomerTransaction(id, userId);
      await refreshAfterLedgerWrite();
      return newId;
    },
  };
});
