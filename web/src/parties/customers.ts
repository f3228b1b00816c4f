/**
 * Customers: the parties the business sells to on account. A customer's
 * balance is never stored; it is the signed sum of its ledger rows, read
 * with the customer.
 */
import type { Db } from '../data/database';
import type { customers } from '../data/schema';
import { PARTY_ERRORS, codeError } from '../ledger/errors';
import { trimmedOrNull } from '../ledger/scope';
import type { PartyWithBalance } from './partyRecords';
import { partyLedgerService, partyService } from './partyService';
import type { CustomerTransaction, CustomerTransactionInput } from './partyTransactions';

export type CustomerRow = typeof customers.$inferSelect;
export type Customer = PartyWithBalance<'customer'>;
export type { CustomerTransaction, CustomerTransactionInput };

const FILER_STATUSES = ['filer', 'non_filer'] as const;
type StoredFilerStatus = (typeof FILER_STATUSES)[number] | null;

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
 * The customer's records. A new customer's opening balance is posted in the
 * same transaction: the credit limit applies to it, and a refused opening
 * leaves no customer.
 */
export const customerRecords = partyService<'customer', CustomerInput, CustomerChanges>('customer', {
  fields: {
    phone: trimmedOrNull,
    email: trimmedOrNull,
    address: trimmedOrNull,
    region_id: trimmedOrNull,
    price_list_id: trimmedOrNull,
    customer_group: trimmedOrNull,
    notes: trimmedOrNull,
    tax_number: trimmedOrNull,
    sales_tax_number: trimmedOrNull,
    category: trimmedOrNull,
    credit_limit_cents: checkCreditLimit,
    filer_status: checkFilerStatus,
  },
  // A new customer starts with no price list and no group; only a change sets them.
  changeOnly: ['price_list_id', 'customer_group'],
  searchLimit: 10,
});

export const customerLedger = partyLedgerService('customer');

export const {
  list: getCustomers,
  byId: getCustomerById,
  search: searchCustomersByName,
  find: findCustomerByName,
  findOrCreate: findOrCreateCustomer,
  create: createCustomer,
  update: updateCustomer,
  remove: deleteCustomer,
} = customerRecords;

/** The same read under the name the point of sale uses. */
export const getCustomer: (id: string, conn?: Db) => Promise<Customer | null> = getCustomerById;

export const {
  transactions: getCustomerTransactions,
  recent: getRecentCustomerTransactions,
  partyIdByTxnNo: getCustomerIdByTxnNo,
  latestPartyId: getLatestTransactionCustomerId,
  create: createCustomerTransaction,
  update: updateCustomerTransaction,
  reverse: reverseCustomerTransaction,
} = customerLedger;
