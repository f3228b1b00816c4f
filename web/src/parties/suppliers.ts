/**
 * Suppliers: the parties goods are bought from. As for customers, the
 * balance is the signed sum of the supplier's ledger rows: above 0 the
 * business owes the supplier, below 0 the supplier holds an advance.
 */
import { db, type Db } from '../data/database';
import type { suppliers } from '../data/schema';
import type { PartyMethod } from '../ledger/partyLedger';
import { trimmedOrNull } from '../ledger/scope';
import type { PartyWithBalance } from './partyRecords';
import { partyLedgerService, partyService } from './partyService';
import type { SupplierTransaction, SupplierTransactionInput } from './partyTransactions';

export type SupplierRow = typeof suppliers.$inferSelect;
export type Supplier = PartyWithBalance<'supplier'>;
export type { SupplierTransaction, SupplierTransactionInput };

export interface SupplierInput {
  name: string;
  phone?: string | null;
  email?: string | null;
  address?: string | null;
  region_id?: string | null;
  notes?: string | null;
  /** What the business already owes the supplier; posted as a balance increase that moves no money. */
  initial_balance_cents?: number | null;
  user_id?: string | null;
}

export interface SupplierChanges {
  name?: string;
  phone?: string | null;
  email?: string | null;
  address?: string | null;
  region_id?: string | null;
  notes?: string | null;
  active?: boolean;
}

/** The supplier's records; a new supplier's opening payable is posted in the same transaction. */
export const supplierRecords = partyService<'supplier', SupplierInput, SupplierChanges>('supplier', {
  fields: { phone: trimmedOrNull, email: trimmedOrNull, address: trimmedOrNull, region_id: trimmedOrNull, notes: trimmedOrNull },
  searchLimit: 20,
});

export const supplierLedger = partyLedgerService('supplier');

export const {
  list: getSuppliers,
  byId: getSupplierById,
  search: searchSuppliersByName,
  find: findSupplierByName,
  findOrCreate: findOrCreateSupplier,
  create: createSupplier,
  update: updateSupplier,
  remove: deleteSupplier,
} = supplierRecords;

export const {
  transactions: getSupplierTransactions,
  recent: getRecentSupplierTransactions,
  partyIdByTxnNo: getSupplierIdByTxnNo,
  latestPartyId: getLatestTransactionSupplierId,
  create: createSupplierTransaction,
  update: updateSupplierTransaction,
  reverse: reverseSupplierTransaction,
} = supplierLedger;

export interface SupplierPaymentInput {
  supplier_id: string;
  amount_cents: number;
  method?: PartyMethod | null;
  /** The account paid from; the default account of the method when absent. */
  account_id?: string | null;
  reference?: string | null;
  note?: string | null;
  user_id?: string | null;
}

/** A payment made to a supplier; answers the new row's id. */
export function recordSupplierPayment(input: SupplierPaymentInput, conn: Db = db): Promise<string> {
  return createSupplierTransaction({ ...input, type: 'payment', method: input.method ?? 'cash' }, conn);
}
