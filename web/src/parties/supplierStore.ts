/**
 * The suppliers as the screens hold them, with the recent feed and the
 * ledger of the one supplier on screen (the shared party store).
 */
import { create } from 'zustand';
import { supplierLedger, supplierRecords, type Supplier, type SupplierChanges, type SupplierInput } from './suppliers';
import { partyStoreActions, type PartyStoreShared } from './partyStore';
import type { SupplierTransaction, SupplierTransactionInput } from './partyTransactions';

export const SUPPLIER_CACHE_MS = 60_000;

export interface SupplierStore extends PartyStoreShared<Supplier, SupplierTransaction, SupplierTransactionInput> {
  suppliers: Supplier[];
  ledgerSupplierId: string | null;

  fetchSuppliers: (force?: boolean) => Promise<void>;
  getSupplier: (id: string) => Supplier | undefined;
  ensureSupplierLoaded: (id: string) => Promise<Supplier | null>;
  addSupplier: (input: SupplierInput) => Promise<string>;
  editSupplier: (id: string, changes: SupplierChanges, userId?: string | null) => Promise<void>;
  removeSupplier: (id: string, userId?: string | null) => Promise<void>;
}

export const useSupplierStore = create<SupplierStore>()((set, get) => {
  const party = partyStoreActions(set, get, {
    kind: 'supplier',
    freshMs: SUPPLIER_CACHE_MS,
    service: supplierRecords,
    ledger: supplierLedger,
    listKey: 'suppliers',
    ledgerKey: 'ledgerSupplierId',
  });

  return {
    ...party.shared,
    suppliers: [],
    ledgerSupplierId: null,

    fetchSuppliers: party.fetchList,
    getSupplier: party.find,
    ensureSupplierLoaded: party.ensureLoaded,
    addSupplier: party.add,
    editSupplier: party.edit,
    removeSupplier: party.remove,
  };
});
