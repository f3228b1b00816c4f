/**
 * Suppliers: the parties goods are bought from. As for customers, the
 * balance is the signed sum of the supplier's ledger rows: above 0 the
 * business owes the supplier, below 0 the supplier holds an advance.
 */
import { db, type Db } from '../data/database';
import type { suppliers } from '../data/schema';
import type { PartyMethod } from '../ledger/partyLedger';
import { trimmedOrNull } from '../ledger/scope';
import {
  createParty,
  deleteParty,
  findPartyByName,
  partyById,
  partyNameChange,
  searchPartiesByName,
  selectParties,
  updateParty,
  type PartyWithBalance,
} from './partyRecords';
import {
  createPartyTransaction,
  getLatestTransactionPartyId,
  getPartyIdByTxnNo,
  getPartyTransactions,
  getRecentPartyTransactions,
  reversePartyTransaction,
  updatePartyTransaction,
  type PartyTransactionChanges,
  type SupplierTransaction,
  type SupplierTransactionInput,
} from './partyTransactions';

export type SupplierRow = typeof suppliers.$inferSelect;
export type Supplier = PartyWithBalance<'supplier'>;
export type { SupplierTransaction, SupplierTransactionInput };

export function getSuppliers(): Promise<Supplier[]> {
  return selectParties('supplier', db, undefined);
}

export function getSupplierById(id: string, conn: Db = db): Promise<Supplier | null> {
  return partyById('supplier', id, conn);
}

export function searchSuppliersByName(text: string, limit = 20): Promise<Supplier[]> {
  return searchPartiesByName('supplier', text, limit);
}

export function findSupplierByName(name: string, conn: Db = db): Promise<Supplier | null> {
  return findPartyByName('supplier', name, conn);
}

export async function findOrCreateSupplier(name: string): Promise<string> {
  const found = await findSupplierByName(name);
  return found ? found.id : createSupplier({ name });
}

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

/** Adds a supplier and, in the same transaction, its opening payable. Answers the new id. */
export async function createSupplier(input: SupplierInput): Promise<string> {
  return await createParty('supplier', {
    name: input.name,
    fields: {
      phone: trimmedOrNull(input.phone),
      email: trimmedOrNull(input.email),
      address: trimmedOrNull(input.address),
      region_id: trimmedOrNull(input.region_id),
      notes: trimmedOrNull(input.notes),
    },
    openingCents: input.initial_balance_cents,
    userId: input.user_id,
  });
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

const TEXT_FIELDS = ['phone', 'email', 'address', 'region_id', 'notes'] as const;

export async function updateSupplier(id: string, changes: SupplierChanges, options: { userId?: string | null } = {}): Promise<void> {
  const set: Partial<typeof suppliers.$inferInsert> = partyNameChange(changes.name);
  for (const key of TEXT_FIELDS) if (changes[key] !== undefined) set[key] = trimmedOrNull(changes[key]);
  if (changes.active !== undefined) set.active = changes.active;
  await updateParty('supplier', id, set, options.userId);
}

/** Takes the supplier off every list; its ledger stays. */
export function deleteSupplier(id: string, options: { userId?: string | null } = {}): Promise<void> {
  return deleteParty('supplier', id, options.userId);
}

// ---- the ledger

/** Every row of the supplier, newest first. */
export function getSupplierTransactions(supplierId: string): Promise<SupplierTransaction[]> {
  return getPartyTransactions('supplier', supplierId);
}

export function getRecentSupplierTransactions(limit = 50): Promise<SupplierTransaction[]> {
  return getRecentPartyTransactions('supplier', limit);
}

export function getSupplierIdByTxnNo(txnNo: string): Promise<string | null> {
  return getPartyIdByTxnNo('supplier', txnNo);
}

export function getLatestTransactionSupplierId(): Promise<string | null> {
  return getLatestTransactionPartyId('supplier');
}

export function createSupplierTransaction(input: SupplierTransactionInput, conn: Db = db): Promise<string> {
  const { supplier_id, ...row } = input;
  return createPartyTransaction('supplier', supplier_id, row, conn);
}

export function updateSupplierTransaction(id: string, changes: PartyTransactionChanges): Promise<void> {
  return updatePartyTransaction('supplier', id, changes);
}

export function reverseSupplierTransaction(id: string, userId?: string | null): Promise<string> {
  return reversePartyTransaction('supplier', id, userId);
}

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
