/**
 * Customers: the parties the business sells to on account. A customer's
 * balance is never stored; it is the signed sum of its ledger rows, read
 * with the customer.
 */
import { db, type Db } from '../data/database';
import type { customers } from '../data/schema';
import { PARTY_ERRORS, codeError } from '../ledger/errors';
import { trimmedOrNull } from '../ledger/scope';
import {
  createParty,
  deleteParty,
  findPartyByName,
  partyById,
  partyNameChange,
  requiredPartyName,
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
  type CustomerTransaction,
  type CustomerTransactionInput,
  type PartyTransactionChanges,
} from './partyTransactions';

export type CustomerRow = typeof customers.$inferSelect;
export type Customer = PartyWithBalance<'customer'>;
export type { CustomerTransaction, CustomerTransactionInput };

const FILER_STATUSES = ['filer', 'non_filer'] as const;
type StoredFilerStatus = (typeof FILER_STATUSES)[number] | null;

export function getCustomers(): Promise<Customer[]> {
  return selectParties('customer', db, undefined);
}

export function getCustomerById(id: string, conn: Db = db): Promise<Customer | null> {
  return partyById('customer', id, conn);
}

/** The same read under the name the point of sale uses. */
export const getCustomer: (id: string, conn?: Db) => Promise<Customer | null> = getCustomerById;

export function searchCustomersByName(text: string, limit = 10): Promise<Customer[]> {
  return searchPartiesByName('customer', text, limit);
}

export function findCustomerByName(name: string, conn: Db = db): Promise<Customer | null> {
  return findPartyByName('customer', name, conn);
}

export async function findOrCreateCustomer(name: string): Promise<string> {
  const found = await findCustomerByName(name);
  return found ? found.id : createCustomer({ name });
}

export interface CustomerInput {
  name: string;
  phone?: string | null;
  email?: string | null;
  address?: string | null;
  region_id?: string | null;
  credit_limit_cents?: number | null;
  notes?: string | null;
  tax_number?: string | null;
  sales_tax_number?: string | null;
  filer_status?: StoredFilerStatus;
  category?: string | null;
  /** What the customer already owes; posted as a balance increase that moves no money. */
  initial_balance_cents?: number | null;
  user_id?: string | null;
}

function checkFilerStatus(value: unknown): StoredFilerStatus {
  if (value === null || value === undefined || value === '') return null;
  if (!(FILER_STATUSES as readonly unknown[]).includes(value)) throw codeError(PARTY_ERRORS.invalidFilerStatus);
  return value as StoredFilerStatus;
}

function checkCreditLimit(value: unknown): number | null {
  if (value === null || value === undefined) return null;
  if (typeof value !== 'number' || !Number.isSafeInteger(value) || value < 0) throw codeError(PARTY_ERRORS.invalidAmount);
  return value;
}

/**
 * Adds a customer and, in the same transaction, its opening balance: the
 * credit limit applies to it, and a refused opening leaves no customer.
 * Answers the new id.
 */
export async function createCustomer(input: CustomerInput): Promise<string> {
  // The name is checked before the other fields, so an empty one is what the form hears first.
  const name = requiredPartyName(input.name);
  return await createParty('customer', {
    name,
    fields: {
      phone: trimmedOrNull(input.phone),
      email: trimmedOrNull(input.email),
      address: trimmedOrNull(input.address),
      region_id: trimmedOrNull(input.region_id),
      credit_limit_cents: checkCreditLimit(input.credit_limit_cents),
      notes: trimmedOrNull(input.notes),
      tax_number: trimmedOrNull(input.tax_number),
      sales_tax_number: trimmedOrNull(input.sales_tax_number),
      filer_status: checkFilerStatus(input.filer_status),
      category: trimmedOrNull(input.category),
    },
    openingCents: input.initial_balance_cents,
    userId: input.user_id,
  });
}

export interface CustomerChanges {
  name?: string;
  phone?: string | null;
  email?: string | null;
  address?: string | null;
  region_id?: string | null;
  credit_limit_cents?: number | null;
  price_list_id?: string | null;
  customer_group?: string | null;
  notes?: string | null;
  tax_number?: string | null;
  sales_tax_number?: string | null;
  filer_status?: StoredFilerStatus;
  category?: string | null;
  active?: boolean;
}

const TEXT_FIELDS = ['phone', 'email', 'address', 'region_id', 'price_list_id', 'customer_group', 'notes', 'tax_number', 'sales_tax_number', 'category'] as const;

/** Writes only the fields present; a rename may not take another customer's name. */
export async function updateCustomer(id: string, changes: CustomerChanges, options: { userId?: string | null } = {}): Promise<void> {
  const set: Partial<typeof customers.$inferInsert> = partyNameChange(changes.name);
  for (const key of TEXT_FIELDS) if (changes[key] !== undefined) set[key] = trimmedOrNull(changes[key]);
  if (changes.credit_limit_cents !== undefined) set.credit_limit_cents = checkCreditLimit(changes.credit_limit_cents);
  if (changes.filer_status !== undefined) set.filer_status = checkFilerStatus(changes.filer_status);
  if (changes.active !== undefined) set.active = changes.active;
  await updateParty('customer', id, set, options.userId);
}

/** Takes the customer off every list; its ledger stays. */
export function deleteCustomer(id: string, options: { userId?: string | null } = {}): Promise<void> {
  return deleteParty('customer', id, options.userId);
}

// ---- the ledger

/** Every row of the customer, newest first. */
export function getCustomerTransactions(customerId: string): Promise<CustomerTransaction[]> {
  return getPartyTransactions('customer', customerId);
}

export function getRecentCustomerTransactions(limit = 50): Promise<CustomerTransaction[]> {
  return getRecentPartyTransactions('customer', limit);
}

export function getCustomerIdByTxnNo(txnNo: string): Promise<string | null> {
  return getPartyIdByTxnNo('customer', txnNo);
}

export function getLatestTransactionCustomerId(): Promise<string | null> {
  return getLatestTransactionPartyId('customer');
}

/** A payment, bill, return or balance correction posted by a user; answers the new row's id. */
export function createCustomerTransaction(input: CustomerTransactionInput, conn: Db = db): Promise<string> {
  const { customer_id, ...row } = input;
  return createPartyTransaction('customer', customer_id, row, conn);
}

export function updateCustomerTransaction(id: string, changes: PartyTransactionChanges): Promise<void> {
  return updatePartyTransaction('customer', id, changes);
}

export function reverseCustomerTransaction(id: string, userId?: string | null): Promise<string> {
  return reversePartyTransaction('customer', id, userId);
}
