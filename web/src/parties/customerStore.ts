/**
 * The customers as the screens hold them, with the recent feed and the
 * ledger of the one customer on screen (the shared party store), each row
 * with the invoice behind it.
 */
import { create } from 'zustand';
import { customerLedger, customerRecords, type Customer, type CustomerChanges, type CustomerInput } from './customers';
import { invoiceSummariesByIds, invoiceSummariesOfCustomer, type InvoiceSummary } from './invoiceSummaries';
import { partyStoreActions, type PartyStoreShared } from './partyStore';
import type { CustomerTransaction, CustomerTransactionInput } from './partyTransactions';

export const CUSTOMER_CACHE_MS = 60_000;

export interface CustomerStore extends PartyStoreShared<Customer, CustomerTransaction, CustomerTransactionInput> {
  customers: Customer[];
  recentInvoiceSummaries: Record<string, InvoiceSummary>;
  ledgerCustomerId: string | null;
  ledgerInvoiceSummaries: Record<string, InvoiceSummary>;

  fetchCustomers: (force?: boolean) => Promise<void>;
  getCustomer: (id: string) => Customer | undefined;
  /** Reads one customer and puts it into (or replaces it in) the list; null when it does not exist. */
  ensureCustomerLoaded: (id: string) => Promise<Customer | null>;
  addCustomer: (input: CustomerInput) => Promise<string>;
  editCustomer: (id: string, changes: CustomerChanges, userId?: string | null) => Promise<void>;
  removeCustomer: (id: string, userId?: string | null) => Promise<void>;
}

export const useCustomerStore = create<CustomerStore>()((set, get) => {
  const party = partyStoreActions(set, get, {
    kind: 'customer',
    freshMs: CUSTOMER_CACHE_MS,
    service: customerRecords,
    ledger: customerLedger,
    listKey: 'customers',
    ledgerKey: 'ledgerCustomerId',
    // The feed and the ledger show the invoice behind each row.
    recentExtras: async (rows) => ({ recentInvoiceSummaries: await invoiceSummariesByIds(rows.map((r) => r.invoice_id)) }),
    ledgerExtras: {
      load: async (customerId) => ({ ledgerInvoiceSummaries: await invoiceSummariesOfCustomer(customerId) }),
      empty: { ledgerInvoiceSummaries: {} },
    },
  });

  return {
    ...party.shared,
    customers: [],
    recentInvoiceSummaries: {},
    ledgerCustomerId: null,
    ledgerInvoiceSummaries: {},

    fetchCustomers: party.fetchList,
    getCustomer: party.find,
    ensureCustomerLoaded: party.ensureLoaded,
    addCustomer: party.add,
    editCustomer: party.edit,
    removeCustomer: party.remove,
  };
});
