/**
 * What users post to a customer's or supplier's ledger by hand: payments,
 * bills, returns and balance corrections, and the correction and reversal
 * of a free-standing payment or adjustment. Both ledgers follow the same
 * rules; the customer side adds the credit limit. Rows are written through
 * the shared ledger posting, never deleted: a correction of a row that was
 * already reversed, or of a reversal, is refused here, so no screen can
 * leave a reversal that no longer matches its row.
 */
import { and, desc, eq, inArray, isNull, sql } from 'drizzle-orm';
import { db, dbTransaction, type Db } from '../data/database';
import { foundStored, type WriteOnceAnswer } from '../data/writeOnce';
import { customer_transactions, customers, ledger_accounts, supplier_transactions, suppliers } from '../data/schema';
import { logAuditAction } from '../access/audit';
import { ledgerNow } from '../ledger/clock';
import { PARTY_ERRORS, LEDGER_ERRORS, codeError } from '../ledger/errors';
import {
  ADJUSTMENT_TYPES,
  FREE_STANDING_TYPES,
  getPartyBalance,
  isPartyMethod,
  isPartyTxnType,
  partyBalanceSign,
  postCustomerRows,
  postSupplierRows,
  reversalNote,
  reversalSourceRef,
  transactionDisplayCode,
  type CustomerTxnType,
  type PartyKind,
  type PartyMethod,
  type SupplierTxnType,
} from '../ledger/partyLedger';
import { businessOrLocal, trimmedOrNull } from '../ledger/scope';

export type CustomerTransaction = typeof customer_transactions.$inferSelect;
export type SupplierTransaction = typeof supplier_transactions.$inferSelect;
/** A ledger row of the one kind of party. */
export type PartyTransaction<K extends PartyKind> = K extends 'customer' ? CustomerTransaction : SupplierTransaction;

export interface PartyTransactionInput<T extends string = string> {
  /** Fixed by the caller before the first attempt, so a retry never posts the row twice (see data/writeOnce). */
  id?: string;
  type: T;
  amount_cents: number;
  method?: PartyMethod | null;
  account_id?: string | null;
  /** Moves no money, whatever the type. */
  no_account?: boolean;
  reference?: string | null;
  note?: string | null;
  user_id?: string | null;
}

export interface CustomerTransactionInput extends PartyTransactionInput<CustomerTxnType> {
  customer_id: string;
}

export interface SupplierTransactionInput extends PartyTransactionInput<SupplierTxnType> {
  supplier_id: string;
}

export interface PartyTransactionChanges {
  amount_cents?: number;
  method?: PartyMethod | null;
  account_id?: string | null;
  reference?: string | null;
  note?: string | null;
  user_id?: string | null;
}

const AUDIT = {
  customer: {
    entity: 'customer_transaction',
    create: 'customer_transaction',
    update: 'update_customer_transaction',
    reverse: 'reverse_customer_transaction',
  },
  supplier: {
    entity: 'supplier_transaction',
    create: 'supplier_transaction',
    update: 'update_supplier_transaction',
    reverse: 'reverse_supplier_transaction',
  },
} as const;

const txnTable = (kind: PartyKind) => (kind === 'customer' ? customer_transactions : supplier_transactions);

function notFoundCode(kind: PartyKind): string {
  return kind === 'customer' ? PARTY_ERRORS.customerNotFound : PARTY_ERRORS.supplierNotFound;
}

interface PartyRecord {
  id: string;
  deleted_at: string | null;
  credit_limit_cents: number | null;
}

async function readParty(kind: PartyKind, id: string, conn: Db): Promise<PartyRecord | null> {
  const businessId = await businessOrLocal();
  if (kind === 'customer') {
    const rows = await conn
      .select({ id: customers.id, deleted_at: customers.deleted_at, credit_limit_cents: customers.credit_limit_cents })
      .from(customers)
      .where(and(eq(customers.business_id, businessId), eq(customers.id, id)))
      .limit(1);
    return rows[0] ?? null;
  }
  const rows = await conn
    .select({ id: suppliers.id, deleted_at: suppliers.deleted_at })
    .from(suppliers)
    .where(and(eq(suppliers.business_id, businessId), eq(suppliers.id, id)))
    .limit(1);
  return rows[0] ? { ...rows[0], credit_limit_cents: null } : null;
}

/** An account a user names must exist (inactive ones are allowed: pickers may show them). */
async function checkAccount(accountId: string | null | undefined, conn: Db): Promise<void> {
  if (!accountId) return;
  const rows = await conn
    .select({ id: ledger_accounts.id })
    .from(ledger_accounts)
    .where(and(eq(ledger_accounts.business_id, await businessOrLocal()), eq(ledger_accounts.id, accountId), isNull(ledger_accounts.deleted_at)))
    .limit(1);
  if (!rows.length) throw codeError(LEDGER_ERRORS.accountNotFound);
}

function hasReason(note: unknown, reference: unknown): boolean {
  return trimmedOrNull(note) !== null || trimmedOrNull(reference) !== null;
}

function checkAmount(amount: unknown): number {
  if (typeof amount !== 'number' || !Number.isSafeInteger(amount) || amount <= 0) throw codeError(PARTY_ERRORS.invalidAmount);
  return amount;
}

function checkMethod(method: unknown): void {
  if (method !== undefined && method !== null && !isPartyMethod(method)) throw codeError(PARTY_ERRORS.invalidMethod);
}

/**
 * The customer's credit check for a row that raises the balance: none with
 * no limit; a limit of 0 refuses any increase while nothing is owed back.
 */
export async function assertWithinCreditLimit(customerId: string, increaseCents: number, conn: Db = db): Promise<void> {
  const party = await readParty('customer', customerId, conn);
  if (!party || party.deleted_at) throw codeError(PARTY_ERRORS.customerNotFound);
  if (party.credit_limit_cents === null) return;
  const balance = await getPartyBalance('customer', customerId, conn);
  if (balance + increaseCents > party.credit_limit_cents) throw codeError(PARTY_ERRORS.creditLimitExceeded);
}

/** Writes one row to a party's ledger by hand; answers its id. Joins `conn` when it is a transaction. */
export async function createPartyTransaction(kind: PartyKind, partyId: string, input: PartyTransactionInput, conn: Db = db): Promise<string> {
  return (await postPartyTransactionOnce(kind, partyId, input, conn)).id;
}

/**
 * `createPartyTransaction` answering whether the row was written now or, for
 * an `input.id` already stored, by an earlier attempt (then nothing is
 * written and the stored row's id is answered, marked).
 */
export async function postPartyTransactionOnce(
  kind: PartyKind,
  partyId: string,
  input: PartyTransactionInput,
  conn: Db = db,
): Promise<WriteOnceAnswer<{ id: string }>> {
  if (ADJUSTMENT_TYPES.includes(input.type) && !hasReason(input.note, input.reference)) {
    throw codeError(PARTY_ERRORS.adjustmentReasonRequired);
  }
  if (!isPartyTxnType(kind, input.type)) throw codeError(PARTY_ERRORS.invalidType);
  const amount = checkAmount(input.amount_cents);
  checkMethod(input.method);
  return dbTransaction(async (tx): Promise<WriteOnceAnswer<{ id: string }>> => {
    // A retry of a row whose answer was lost: the stored row is the answer.
    if (input.id && (await readTransaction(kind, input.id, tx))) return foundStored({ id: input.id });
    const party = await readParty(kind, partyId, tx);
    if (!party) throw codeError(notFoundCode(kind));
    if (kind === 'customer' && (input.type === 'invoice' || input.type === 'debit_adjustment')) {
      await assertWithinCreditLimit(partyId, amount, tx);
    }
    if (!input.no_account) await checkAccount(input.account_id, tx);
    const row = {
      ...(input.id ? { id: input.id } : {}),
      amount_cents: amount,
      method: input.method ?? null,
      account_id: input.account_id ?? null,
      no_account: input.no_account ?? false,
      reference: input.reference,
      note: input.note,
      user_id: input.user_id ?? null,
    };
    const [posted] =
      kind === 'customer'
        ? await postCustomerRows(partyId, [{ ...row, type: input.type as CustomerTxnType }], { conn: tx })
        : await postSupplierRows(partyId, [{ ...row, type: input.type as SupplierTxnType }], { conn: tx });
    if (!posted) throw new Error('the ledger row was not written');
    await logAuditAction(
      AUDIT[kind].create,
      AUDIT[kind].entity,
      { userId: input.user_id ?? undefined, entityId: partyId, payload: { type: input.type, amount_cents: amount } },
      tx,
    );
    return { id: posted.id };
  }, conn);
}

type AnyTransaction = CustomerTransaction | SupplierTransaction;

async function readTransaction(kind: PartyKind, id: string, conn: Db): Promise<AnyTransaction | null> {
  const t = txnTable(kind);
  const rows = await conn
    .select()
    .from(t)
    .where(and(eq(t.business_id, await businessOrLocal()), eq(t.id, id)))
    .limit(1);
  return rows[0] ?? null;
}

function partyIdOf(row: AnyTransaction): string {
  return 'customer_id' in row ? row.customer_id : row.supplier_id;
}

interface DocumentLinks {
  type: string;
  exchange_id?: string | null;
  invoice_id?: string | null;
  order_id?: string | null;
  purchase_id?: string | null;
}

function tiedToDocument(row: DocumentLinks): boolean {
  return Boolean(row.exchange_id) || Boolean(row.invoice_id) || Boolean(row.order_id) || Boolean(row.purchase_id);
}

/**
 * A payment or adjustment a user posted by hand: not tied to an invoice,
 * order, purchase or exchange, and not a reversal. Only such rows may be
 * corrected or reversed (and only once: see `assertCorrectable`).
 */
export function isFreeStandingRow(row: DocumentLinks & { reference?: string | null; note?: string | null }): boolean {
  return FREE_STANDING_TYPES.includes(row.type) && !tiedToDocument(row) && !reversalSourceRef({ type: row.type, reference: row.reference ?? null, note: row.note ?? null });
}

/** The reversal of the row already on the party's ledger, if any. */
async function findReversalOf(kind: PartyKind, row: AnyTransaction, conn: Db): Promise<string | null> {
  const t = txnTable(kind);
  const code = transactionDisplayCode(row);
  const partyColumn = kind === 'customer' ? customer_transactions.customer_id : supplier_transactions.supplier_id;
  const rows = await conn
    .select({ id: t.id })
    .from(t)
    .where(
      and(
        eq(t.business_id, await businessOrLocal()),
        eq(partyColumn, partyIdOf(row)),
        inArray(t.type, ['debit_adjustment', 'credit_adjustment']),
        sql`trim(${t.reference}) = ${code}`,
        sql`trim(${t.note}) = ${reversalNote(code)}`,
      ),
    )
    .limit(1);
  return rows[0]?.id ?? null;
}

/** Refuses a row a user may not correct or reverse. */
async function assertCorrectable(kind: PartyKind, row: AnyTransaction | null, conn: Db): Promise<AnyTransaction> {
  if (!row) throw codeError(PARTY_ERRORS.transactionNotFound);
  if (!isFreeStandingRow(row)) throw codeError(PARTY_ERRORS.transactionNotEditable);
  if (await findReversalOf(kind, row, conn)) throw codeError(PARTY_ERRORS.transactionAlreadyReversed);
  return row;
}

/**
 * Corrects a free-standing payment or adjustment in place: only the given
 * fields are written. No credit-limit check is made on an edit.
 */
export async function updatePartyTransaction(kind: PartyKind, id: string, changes: PartyTransactionChanges): Promise<void> {
  if (changes.amount_cents !== undefined) checkAmount(changes.amount_cents);
  checkMethod(changes.method);
  const { before, after, type } = await dbTransaction(async (tx) => {
    const row = await assertCorrectable(kind, await readTransaction(kind, id, tx), tx);
    const set: Partial<CustomerTransaction & SupplierTransaction> = {};
    if (changes.amount_cents !== undefined) set.amount_cents = changes.amount_cents;
    if (changes.method !== undefined) set.method = changes.method;
    if (changes.account_id !== undefined) {
      await checkAccount(changes.account_id, tx);
      set.account_id = trimmedOrNull(changes.account_id);
    }
    if (changes.reference !== undefined) set.reference = trimmedOrNull(changes.reference);
    if (changes.note !== undefined) set.note = trimmedOrNull(changes.note);
    if (changes.user_id !== undefined) set.user_id = changes.user_id;
    // An adjustment keeps a reason: an edit may not blank both texts.
    const reference = set.reference !== undefined ? set.reference : row.reference;
    const note = set.note !== undefined ? set.note : row.note;
    if (ADJUSTMENT_TYPES.includes(row.type) && !hasReason(note, reference)) throw codeError(PARTY_ERRORS.adjustmentReasonRequired);
    const t = txnTable(kind);
    await tx
      .update(t)
      .set({ ...set, updated_at: ledgerNow() })
      .where(eq(t.id, id));
    return { before: row.amount_cents, after: set.amount_cents ?? row.amount_cents, type: row.type };
  });
  await logAuditAction(AUDIT[kind].update, AUDIT[kind].entity, {
    userId: changes.user_id ?? undefined,
    entityId: id,
    payload: { id, type, before, after },
  });
}

/** The type that undoes a free-standing row's effect on the balance. */
export function reversalTypeFor(type: string): 'credit_adjustment' | 'debit_adjustment' {
  return type === 'debit_adjustment' ? 'credit_adjustment' : 'debit_adjustment';
}

/**
 * Posts the opposite adjustment of a free-standing row, with the same
 * amount, method and account (reversing a payment takes the money back out
 * of the account it went into). No credit-limit check. Answers the new id.
 */
export async function reversePartyTransaction(kind: PartyKind, id: string, userId?: string | null): Promise<string> {
  return dbTransaction(async (tx) => {
    const row = await assertCorrectable(kind, await readTransaction(kind, id, tx), tx);
    const code = transactionDisplayCode(row);
    const reversal = {
      type: reversalTypeFor(row.type),
      amount_cents: row.amount_cents,
      method: row.method,
      ...(row.account_id ? { account_id: row.account_id } : { no_account: true }),
      reference: code,
      note: reversalNote(code),
      user_id: userId ?? null,
    };
    const partyId = partyIdOf(row);
    const [posted] =
      kind === 'customer' ? await postCustomerRows(partyId, [reversal], { conn: tx }) : await postSupplierRows(partyId, [reversal], { conn: tx });
    if (!posted) throw new Error('the ledger row was not written');
    await logAuditAction(
      AUDIT[kind].reverse,
      AUDIT[kind].entity,
      { userId: userId ?? undefined, entityId: id, payload: { id, txn_no: code, type: row.type, amount_cents: row.amount_cents } },
      tx,
    );
    return posted.id;
  });
}

/** A row's signed effect on its party's balance (for running balances on screens). */
export function signedPartyAmount(kind: PartyKind, row: Pick<AnyTransaction, 'type' | 'amount_cents'>): number {
  return partyBalanceSign(kind, row.type) * row.amount_cents;
}

// ---- reading a ledger

function partyColumnOf(kind: PartyKind) {
  return kind === 'customer' ? customer_transactions.customer_id : supplier_transactions.supplier_id;
}

/** Newest first; rows of one second keep the order they were written in. */
function newestFirst(kind: PartyKind) {
  return [desc(txnTable(kind).created_at), desc(sql`rowid`)] as const;
}

/** Every row of the party, newest first. */
export async function getPartyTransactions<K extends PartyKind>(kind: K, partyId: string): Promise<PartyTransaction<K>[]> {
  const t = txnTable(kind);
  return (await db
    .select()
    .from(t)
    .where(and(eq(t.business_id, await businessOrLocal()), eq(partyColumnOf(kind), partyId)))
    .orderBy(...newestFirst(kind))) as PartyTransaction<K>[];
}

/** The business's newest rows of one kind of party. */
export async function getRecentPartyTransactions<K extends PartyKind>(kind: K, limit: number): Promise<PartyTransaction<K>[]> {
  const t = txnTable(kind);
  return (await db
    .select()
    .from(t)
    .where(eq(t.business_id, await businessOrLocal()))
    .orderBy(...newestFirst(kind))
    .limit(limit)) as PartyTransaction<K>[];
}

/** The party of the row with that number (trimmed, upper-cased), or none. */
export async function getPartyIdByTxnNo(kind: PartyKind, txnNo: string): Promise<string | null> {
  const no = txnNo.trim().toUpperCase();
  if (!no) return null;
  const t = txnTable(kind);
  const rows = await db
    .select({ party_id: partyColumnOf(kind) })
    .from(t)
    .where(and(eq(t.business_id, await businessOrLocal()), eq(t.txn_no, no)))
    .limit(1);
  return rows[0]?.party_id ?? null;
}

/** The party of the business's newest row, or none. */
export async function getLatestTransactionPartyId(kind: PartyKind): Promise<string | null> {
  const t = txnTable(kind);
  const rows = await db
    .select({ party_id: partyColumnOf(kind) })
    .from(t)
    .where(and(eq(t.business_id, await businessOrLocal()), isNull(t.deleted_at)))
    .orderBy(...newestFirst(kind))
    .limit(1);
  return rows[0]?.party_id ?? null;
}
