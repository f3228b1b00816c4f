/**
 * Suppliers: the parties goods are bought from. As for customers, the
 * balance is the signed sum of the supplier's ledger rows: above 0 the
 * business owes the supplier, below 0 the supplier holds an advance.
 */
import { and, desc, eq, getTableColumns, isNull, ne, sql } from 'drizzle-orm';
import { db, dbTransaction, type Db } from '../data/database';
import { supplier_transactions, suppliers } from '../data/schema';
import { auditDiff, logAuditAction } from '../access/audit';
import { ledgerNow } from '../ledger/clock';
import { PARTY_ERRORS, codeError } from '../ledger/errors';
import { OPENING_BALANCE_REFERENCE, partySignedAmountSql, type PartyMethod } from '../ledger/partyLedger';
import { businessOrLocal, newId, trimmedOrNull, writeScope } from '../ledger/scope';
import { nameContains, partySearchName, sameNameAs } from './names';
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
export type Supplier = SupplierRow & { balance_cents: number };
export type { SupplierTransaction, SupplierTransactionInput };

async function selectSuppliers(conn: Db, where: ReturnType<typeof and>, limit?: number): Promise<Supplier[]> {
  const businessId = await businessOrLocal();
  const st = supplier_transactions;
  const balances = conn
    .select({
      supplier_id: st.supplier_id,
      balance: sql<number>`SUM(${partySignedAmountSql('supplier', st.type, st.amount_cents)})`.as('balance'),
    })
    .from(st)
    .where(eq(st.business_id, businessId))
    .groupBy(st.supplier_id)
    .as('balances');
  const query = conn
    .select({ ...getTableColumns(suppliers), balance_cents: sql<number>`COALESCE(${balances.balance}, 0)`.mapWith(Number) })
    .from(suppliers)
    .leftJoin(balances, eq(balances.supplier_id, suppliers.id))
    .where(and(eq(suppliers.business_id, businessId), isNull(suppliers.deleted_at), where))
    .orderBy(desc(suppliers.created_at), desc(suppliers.id));
  return limit ? query.limit(limit) : query;
}

export function getSuppliers(): Promise<Supplier[]> {
  return selectSuppliers(db, undefined);
}

export async function getSupplierById(id: string, conn: Db = db): Promise<Supplier | null> {
  const [row] = await selectSuppliers(conn, and(eq(suppliers.id, id)), 1);
  return row ?? null;
}

export async function searchSuppliersByName(text: string, limit = 20): Promise<Supplier[]> {
  const match = nameContains(suppliers, text);
  if (!match) return [];
  return selectSuppliers(db, and(eq(suppliers.active, true), match), limit);
}

export async function findSupplierByName(name: string, conn: Db = db): Promise<Supplier | null> {
  if (!name.trim()) return null;
  const [row] = await selectSuppliers(conn, and(sameNameAs(suppliers, name)), 1);
  return row ?? null;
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

function requiredName(name: unknown): string {
  const text = typeof name === 'string' ? name.trim() : '';
  if (!text) throw codeError(PARTY_ERRORS.nameRequired);
  return text;
}

async function assertNameFree(conn: Db, name: string, exceptId?: string): Promise<void> {
  const rows = await conn
    .select({ id: suppliers.id })
    .from(suppliers)
    .where(
      and(
        eq(suppliers.business_id, await businessOrLocal()),
        isNull(suppliers.deleted_at),
        sameNameAs(suppliers, name),
        exceptId ? ne(suppliers.id, exceptId) : undefined,
      ),
    )
    .limit(1);
  if (rows.length) throw codeError(PARTY_ERRORS.duplicateName);
}

/** Adds a supplier and, in the same transaction, its opening payable. Answers the new id. */
export async function createSupplier(input: SupplierInput): Promise<string> {
  const name = requiredName(input.name);
  const opening = input.initial_balance_cents ?? 0;
  if (typeof opening !== 'number' || !Number.isSafeInteger(opening) || opening < 0) throw codeError(PARTY_ERRORS.invalidAmount);
  const { businessId, deviceId } = await writeScope();
  const id = newId();
  await dbTransaction(async (tx) => {
    await assertNameFree(tx, name);
    await tx.insert(suppliers).values({
      id,
      business_id: businessId,
      device_id: deviceId,
      name,
      search_name: partySearchName(name),
      phone: trimmedOrNull(input.phone),
      email: trimmedOrNull(input.email),
      address: trimmedOrNull(input.address),
      region_id: trimmedOrNull(input.region_id),
      notes: trimmedOrNull(input.notes),
      active: true,
      created_at: ledgerNow(),
    });
    if (opening > 0) {
      await createPartyTransaction(
        'supplier',
        id,
        { type: 'debit_adjustment', amount_cents: opening, reference: OPENING_BALANCE_REFERENCE, no_account: true, user_id: input.user_id },
        tx,
      );
    }
  });
  await logAuditAction('create_supplier', 'supplier', { userId: input.user_id ?? undefined, entityId: id, payload: { name } });
  return id;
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
  const set: Partial<typeof suppliers.$inferInsert> = {};
  if (changes.name !== undefined) {
    set.name = requiredName(changes.name);
    set.search_name = partySearchName(set.name);
  }
  for (const key of TEXT_FIELDS) if (changes[key] !== undefined) set[key] = trimmedOrNull(changes[key]);
  if (changes.active !== undefined) set.active = changes.active;
  const before = await dbTransaction(async (tx) => {
    const current = await getSupplierById(id, tx);
    if (!current) throw codeError(PARTY_ERRORS.supplierNotFound);
    if (set.name !== undefined) await assertNameFree(tx, set.name, id);
    await tx
      .update(suppliers)
      .set({ ...set, updated_at: ledgerNow() })
      .where(eq(suppliers.id, id));
    return current;
  });
  await logAuditAction('update_supplier', 'supplier', {
    userId: options.userId ?? undefined,
    entityId: id,
    payload: auditDiff(before, set),
  });
}

export async function deleteSupplier(id: string, options: { userId?: string | null } = {}): Promise<void> {
  const current = await getSupplierById(id);
  if (!current) throw codeError(PARTY_ERRORS.supplierNotFound);
  const now = ledgerNow();
  await db.update(suppliers).set({ deleted_at: now, updated_at: now }).where(eq(suppliers.id, id));
  await logAuditAction('delete_supplier', 'supplier', {
    userId: options.userId ?? undefined,
    entityId: id,
    payload: { deleted: { name: current.name, phone: current.phone } },
  });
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
