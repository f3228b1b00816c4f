/**
 * Customers: the parties the business sells to on account. A customer's
 * balance is never stored; it is the signed sum of its ledger rows, read
 * with the customer.
 */
import { and, desc, eq, getTableColumns, isNull, ne, sql } from 'drizzle-orm';
import { db, dbTransaction, type Db } from '../data/database';
import { customer_transactions, customers } from '../data/schema';
import { auditDiff, logAuditAction } from '../access/audit';
import { ledgerNow } from '../ledger/clock';
import { PARTY_ERRORS, codeError } from '../ledger/errors';
import { OPENING_BALANCE_REFERENCE, partySignedAmountSql } from '../ledger/partyLedger';
import { businessOrLocal, newId, trimmedOrNull, writeScope } from '../ledger/scope';
import { partySearchName, nameContains, sameNameAs } from './names';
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
export type Customer = CustomerRow & { balance_cents: number };
export type { CustomerTransaction, CustomerTransactionInput };

const FILER_STATUSES = ['filer', 'non_filer'] as const;
type StoredFilerStatus = (typeof FILER_STATUSES)[number] | null;

/** Customers with their balances, as every read of this service answers them. */
async function selectCustomers(conn: Db, where: ReturnType<typeof and>, limit?: number): Promise<Customer[]> {
  const businessId = await businessOrLocal();
  const ct = customer_transactions;
  const balances = conn
    .select({
      customer_id: ct.customer_id,
      balance: sql<number>`SUM(${partySignedAmountSql('customer', ct.type, ct.amount_cents)})`.as('balance'),
    })
    .from(ct)
    .where(eq(ct.business_id, businessId))
    .groupBy(ct.customer_id)
    .as('balances');
  const query = conn
    .select({ ...getTableColumns(customers), balance_cents: sql<number>`COALESCE(${balances.balance}, 0)`.mapWith(Number) })
    .from(customers)
    .leftJoin(balances, eq(balances.customer_id, customers.id))
    .where(and(eq(customers.business_id, businessId), isNull(customers.deleted_at), where))
    .orderBy(desc(customers.created_at), desc(customers.id));
  return limit ? query.limit(limit) : query;
}

export function getCustomers(): Promise<Customer[]> {
  return selectCustomers(db, undefined);
}

export async function getCustomerById(id: string, conn: Db = db): Promise<Customer | null> {
  const [row] = await selectCustomers(conn, and(eq(customers.id, id)), 1);
  return row ?? null;
}

/** The same read under the name the point of sale uses. */
export const getCustomer: (id: string, conn?: Db) => Promise<Customer | null> = getCustomerById;

export async function searchCustomersByName(text: string, limit = 10): Promise<Customer[]> {
  const match = nameContains(customers, text);
  if (!match) return [];
  return selectCustomers(db, and(eq(customers.active, true), match), limit);
}

export async function findCustomerByName(name: string, conn: Db = db): Promise<Customer | null> {
  if (!name.trim()) return null;
  const [row] = await selectCustomers(conn, and(sameNameAs(customers, name)), 1);
  return row ?? null;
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

function requiredName(name: unknown): string {
  const text = typeof name === 'string' ? name.trim() : '';
  if (!text) throw codeError(PARTY_ERRORS.nameRequired);
  return text;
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

async function assertNameFree(conn: Db, name: string, exceptId?: string): Promise<void> {
  const rows = await conn
    .select({ id: customers.id })
    .from(customers)
    .where(
      and(
        eq(customers.business_id, await businessOrLocal()),
        isNull(customers.deleted_at),
        sameNameAs(customers, name),
        exceptId ? ne(customers.id, exceptId) : undefined,
      ),
    )
    .limit(1);
  if (rows.length) throw codeError(PARTY_ERRORS.duplicateName);
}

/**
 * Adds a customer and, in the same transaction, its opening balance: the
 * credit limit applies to it, and a refused opening leaves no customer.
 * Answers the new id.
 */
export async function createCustomer(input: CustomerInput): Promise<string> {
  const name = requiredName(input.name);
  const creditLimit = checkCreditLimit(input.credit_limit_cents);
  const filerStatus = checkFilerStatus(input.filer_status);
  const opening = input.initial_balance_cents ?? 0;
  // A negative opening would be a customer's advance; it is refused rather than guessed at.
  if (typeof opening !== 'number' || !Number.isSafeInteger(opening) || opening < 0) throw codeError(PARTY_ERRORS.invalidAmount);
  const { businessId, deviceId } = await writeScope();
  const id = newId();
  await dbTransaction(async (tx) => {
    await assertNameFree(tx, name);
    await tx.insert(customers).values({
      id,
      business_id: businessId,
      device_id: deviceId,
      name,
      search_name: partySearchName(name),
      phone: trimmedOrNull(input.phone),
      email: trimmedOrNull(input.email),
      address: trimmedOrNull(input.address),
      region_id: trimmedOrNull(input.region_id),
      credit_limit_cents: creditLimit,
      notes: trimmedOrNull(input.notes),
      tax_number: trimmedOrNull(input.tax_number),
      sales_tax_number: trimmedOrNull(input.sales_tax_number),
      filer_status: filerStatus,
      category: trimmedOrNull(input.category),
      active: true,
      created_at: ledgerNow(),
    });
    if (opening > 0) {
      await createPartyTransaction(
        'customer',
        id,
        { type: 'debit_adjustment', amount_cents: opening, reference: OPENING_BALANCE_REFERENCE, no_account: true, user_id: input.user_id },
        tx,
      );
    }
  });
  await logAuditAction('create_customer', 'customer', { userId: input.user_id ?? undefined, entityId: id, payload: { name } });
  return id;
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
  const set: Partial<typeof customers.$inferInsert> = {};
  if (changes.name !== undefined) {
    set.name = requiredName(changes.name);
    set.search_name = partySearchName(set.name);
  }
  for (const key of TEXT_FIELDS) if (changes[key] !== undefined) set[key] = trimmedOrNull(changes[key]);
  if (changes.credit_limit_cents !== undefined) set.credit_limit_cents = checkCreditLimit(changes.credit_limit_cents);
  if (changes.filer_status !== undefined) set.filer_status = checkFilerStatus(changes.filer_status);
  if (changes.active !== undefined) set.active = changes.active;
  const before = await dbTransaction(async (tx) => {
    const current = await getCustomerById(id, tx);
    if (!current) throw codeError(PARTY_ERRORS.customerNotFound);
    if (set.name !== undefined) await assertNameFree(tx, set.name, id);
    await tx
      .update(customers)
      .set({ ...set, updated_at: ledgerNow() })
      .where(eq(customers.id, id));
    return current;
  });
  await logAuditAction('update_customer', 'customer', {
    userId: options.userId ?? undefined,
    entityId: id,
    payload: auditDiff(before, set),
  });
}

/** Takes the customer off every list; its ledger stays. */
export async function deleteCustomer(id: string, options: { userId?: string | null } = {}): Promise<void> {
  const current = await getCustomerById(id);
  if (!current) throw codeError(PARTY_ERRORS.customerNotFound);
  const now = ledgerNow();
  await db.update(customers).set({ deleted_at: now, updated_at: now }).where(eq(customers.id, id));
  await logAuditAction('delete_customer', 'customer', {
    userId: options.userId ?? undefined,
    entityId: id,
    payload: { deleted: { name: current.name, phone: current.phone } },
  });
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
