/**
 * The customers as the screens hold them, with the recent feed and the
 * ledger of the one customer on screen (the shared party store), each row
 * with the invoice behind it.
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
import { partyStoreActions, type PartyStoreState } from './partyStore';
import type { PartyTransactionChanges } from './partyTransactions';

export const CUSTOMER_CACHE_MS = 60_000;

export interface CustomerStore extends PartyStoreState<CustomerTransaction> {
  customers: Customer[];
  recentInvoiceSummaries: Record<string, InvoiceSummary>;
  ledgerCustomerId: string | null;
  ledgerInvoiceSummaries: Record<string, InvoiceSummary>;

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
  const party = partyStoreActions<CustomerStore, Customer, CustomerInput, CustomerChanges, CustomerTransaction, CustomerTransactionInput>(set, get, {
    name: 'CustomerStore',
    plural: 'customers',
    singular: 'customer',
    freshMs: CUSTOMER_CACHE_MS,
    service: {
      list: getCustomers,
      byId: (id) => getCustomerById(id),
      create: createCustomer,
      update: updateCustomer,
      remove: deleteCustomer,
      search: searchCustomersByName,
      findOrCreate: findOrCreateCustomer,
      ledgerRow: (customer_id, row) => ({ ...row, customer_id }),
    },
    ledger: {
      transactions: getCustomerTransactions,
      recent: getRecentCustomerTransactions,
      create: (input) => createCustomerTransaction(input),
      update: updateCustomerTransaction,
      reverse: reverseCustomerTransaction,
    },
    items: (s) => s.customers,
    itemsPatch: (customers) => ({ customers }),
    ledgerPartyId: (s) => s.ledgerCustomerId,
    ledgerPartyPatch: (ledgerCustomerId) => ({ ledgerCustomerId }),
    // The feed and the ledger show the invoice behind each row.
    recentExtras: async (rows) => ({ recentInvoiceSummaries: await invoiceSummariesByIds(rows.map((r) => r.invoice_id)) }),
    ledgerExtras: {
      load: async (customerId) => ({ ledgerInvoiceSummaries: await invoiceSummariesOfCustomer(customerId) }),
      empty: { ledgerInvoiceSummaries: {} },
    },
  });

  return {
    ...party.initial,
    customers: [],
    recentInvoiceSummaries: {},
    ledgerCustomerId: null,
    ledgerInvoiceSummaries: {},

    fetchCustomers: party.fetchList,
    invalidate: party.invalidate,
    getCustomer: party.find,
    ensureCustomerLoaded: party.ensureLoaded,
    addCustomer: party.add,
    editCustomer: party.edit,
    removeCustomer: party.remove,
    searchByName: party.searchByName,
    findOrCreate: party.findOrCreate,
    addOpeningBalance: party.addOpeningBalance,

    fetchRecentTransactions: party.fetchRecentTransactions,
    fetchLedger: party.fetchLedger,
    clearLedger: party.clearLedger,
    addTransaction: party.addTransaction,
    updateTransaction: party.updateTransaction,
    reverseTransaction: party.reverseTransaction,
  };
});
