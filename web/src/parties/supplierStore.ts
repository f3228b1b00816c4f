/**
 * The suppliers as the screens hold them, with the recent feed and the
 * ledger of the one supplier on screen (the shared party store).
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
import { partyStoreActions, type PartyStoreState } from './partyStore';
import type { PartyTransactionChanges } from './partyTransactions';

export const SUPPLIER_CACHE_MS = 60_000;

export interface SupplierStore extends PartyStoreState<SupplierTransaction> {
  suppliers: Supplier[];
  ledgerSupplierId: string | null;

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
  const party = partyStoreActions<SupplierStore, Supplier, SupplierInput, SupplierChanges, SupplierTransaction, SupplierTransactionInput>(set, get, {
    name: 'SupplierStore',
    plural: 'suppliers',
    singular: 'supplier',
    freshMs: SUPPLIER_CACHE_MS,
    service: {
      list: getSuppliers,
      byId: (id) => getSupplierById(id),
      create: createSupplier,
      update: updateSupplier,
      remove: deleteSupplier,
      search: searchSuppliersByName,
      findOrCreate: findOrCreateSupplier,
      ledgerRow: (supplier_id, row) => ({ ...row, supplier_id }),
    },
    ledger: {
      transactions: getSupplierTransactions,
      recent: getRecentSupplierTransactions,
      create: (input) => createSupplierTransaction(input),
      update: updateSupplierTransaction,
      reverse: reverseSupplierTransaction,
    },
    items: (s) => s.suppliers,
    itemsPatch: (suppliers) => ({ suppliers }),
    ledgerPartyId: (s) => s.ledgerSupplierId,
    ledgerPartyPatch: (ledgerSupplierId) => ({ ledgerSupplierId }),
  });

  return {
    ...party.initial,
    suppliers: [],
    ledgerSupplierId: null,

    fetchSuppliers: party.fetchList,
    invalidate: party.invalidate,
    getSupplier: party.find,
    ensureSupplierLoaded: party.ensureLoaded,
    addSupplier: party.add,
    editSupplier: party.edit,
    removeSupplier: party.remove,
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
