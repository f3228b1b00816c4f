/**
 * The chart of accounts: the business's ledger accounts, their balances,
 * and the operations that keep them. A balance is summed from every row
 * that names the account (journal lines, counter payments, party rows,
 * expenses); no running figure is stored that could drift.
 */
import { and, asc, eq, isNotNull, isNull, ne, sql, type SQL } from 'drizzle-orm';
import type { SQLiteColumn } from 'drizzle-orm/sqlite-core';
import { db, dbTransaction, type Db } from '../data/database';
import { getBusinessId, getDeviceId } from '../data/identity';
import {
  customer_transactions,
  expenses,
  journal_entries,
  journal_lines,
  ledger_accounts,
  orders,
  payments,
  supplier_transactions,
} from '../data/schema';
import { auditDiff, logAuditAction } from '../access/audit';
import { searchKey } from '../catalogue/textKeys';
import { applyTextDisplayFormat } from '../settings/store';
import { ledgerNow } from './clock';
import { clearDefaultAccountCache } from './defaults';
import {
  ACCOUNT_NATURES,
  PAYMENT_KINDS,
  customerTxnDirectionSql,
  expenseDirectionSql,
  paymentDirectionSql,
  supplierTxnDirectionSql,
  type AccountNature,
  type PaymentKind,
} from './direction';
import { LEDGER_ERRORS, codeError } from './errors';
import { SYSTEM_OPENING_EQUITY, type SystemKey } from './systemAccounts';
import { businessOrLocal, newId, toNumber, trimmedOrNull } from './scope';
import { createVoucher } from './vouchers';

export type LedgerAccountRow = typeof ledger_accounts.$inferSelect;
export type LedgerAccount = LedgerAccountRow & { balance_cents: number };

// ---- balances

/**
 * Account id -> balance (debits minus credits) of the business, optionally
 * for one account. Five grouped sums, run together.
 */
export async function getAccountBalances(businessId: string, accountId?: string, conn: Db = db): Promise<Map<string, number>> {
  const one = (column: SQLiteColumn): SQL | undefined => (accountId ? eq(column, accountId) : undefined);
  const jl = journal_lines;
  const ct = customer_transactions;
  const st = supplier_transactions;
  const [journal, counter, customer, supplier, expense] = await Promise.all([
    conn
      .select({ account_id: jl.account_id, total: sql<number>`SUM(${jl.amount_cents})`.mapWith(Number) })
      .from(jl)
      .innerJoin(journal_entries, eq(journal_entries.id, jl.entry_id))
      .where(and(eq(jl.business_id, businessId), isNull(jl.deleted_at), isNull(journal_entries.deleted_at), one(jl.account_id)))
      .groupBy(jl.account_id),
    conn
      .select({ account_id: payments.account_id, total: sql<number>`SUM(${paymentDirectionSql(payments.amount_cents, orders.type)})`.mapWith(Number) })
      .from(payments)
      .innerJoin(orders, eq(orders.id, payments.order_id))
      .where(and(eq(payments.business_id, businessId), isNull(payments.deleted_at), isNull(orders.deleted_at), isNotNull(payments.account_id), one(payments.account_id)))
      .groupBy(payments.account_id),
    conn
      .select({ account_id: ct.account_id, total: sql<number>`SUM(${customerTxnDirectionSql(ct.type, ct.amount_cents)})`.mapWith(Number) })
      .from(ct)
      .where(and(eq(ct.business_id, businessId), isNull(ct.deleted_at), isNotNull(ct.account_id), one(ct.account_id)))
      .groupBy(ct.account_id),
    conn
      .select({ account_id: st.account_id, total: sql<number>`SUM(${supplierTxnDirectionSql(st.type, st.amount_cents)})`.mapWith(Number) })
      .from(st)
      .where(and(eq(st.business_id, businessId), isNull(st.deleted_at), isNotNull(st.account_id), one(st.account_id)))
      .groupBy(st.account_id),
    conn
      .select({ account_id: expenses.account_id, total: sql<number>`SUM(${expenseDirectionSql(expenses.amount_cents)})`.mapWith(Number) })
      .from(expenses)
      .where(and(eq(expenses.business_id, businessId), isNull(expenses.deleted_at), isNotNull(expenses.account_id), one(expenses.account_id)))
      .groupBy(expenses.account_id),
  ]);
  const out = new Map<string, number>();
  for (const list of [journal, counter, customer, supplier, expense]) {
    for (const row of list) {
      if (!row.account_id) continue;
      out.set(row.account_id, (out.get(row.account_id) ?? 0) + toNumber(row.total));
    }
  }
  return out;
}

// ---- reads

export async function getAccounts(includeInactive = false): Promise<LedgerAccount[]> {
  const businessId = await businessOrLocal();
  const [rows, balances] = await Promise.all([
    db
      .select()
      .from(ledger_accounts)
      .where(
        and(
          eq(ledger_accounts.business_id, businessId),
          isNull(ledger_accounts.deleted_at),
          includeInactive ? undefined : eq(ledger_accounts.active, true),
        ),
      )
      .orderBy(asc(ledger_accounts.sort_order), asc(ledger_accounts.name)),
    getAccountBalances(businessId),
  ]);
  return rows.map((r) => ({ ...r, balance_cents: balances.get(r.id) ?? 0 }));
}

export async function getAccountById(id: string, conn: Db = db): Promise<LedgerAccount | null> {
  const businessId = await businessOrLocal();
  const rows = await conn
    .select()
    .from(ledger_accounts)
    .where(and(eq(ledger_accounts.business_id, businessId), eq(ledger_accounts.id, id), isNull(ledger_accounts.deleted_at)))
    .limit(1);
  const row = rows[0];
  if (!row) return null;
  const balances = await getAccountBalances(businessId, id, conn);
  return { ...row, balance_cents: balances.get(id) ?? 0 };
}

/** The accounts money can move through: active, with a payment kind; no balances. */
export async function getPaymentAccounts(): Promise<LedgerAccountRow[]> {
  const businessId = await businessOrLocal();
  return db
    .select()
    .from(ledger_accounts)
    .where(
      and(
        eq(ledger_accounts.business_id, businessId),
        isNull(ledger_accounts.deleted_at),
        eq(ledger_accounts.active, true),
        isNotNull(ledger_accounts.payment_kind),
      ),
    )
    .orderBy(asc(ledger_accounts.sort_order), asc(ledger_accounts.name));
}

export async function getSystemAccountId(systemKey: SystemKey, conn: Db = db): Promise<string | null> {
  const businessId = await businessOrLocal();
  const rows = await conn
    .select({ id: ledger_accounts.id })
    .from(ledger_accounts)
    .where(and(eq(ledger_accounts.business_id, businessId), eq(ledger_accounts.system_key, systemKey), isNull(ledger_accounts.deleted_at)))
    .limit(1);
  return rows[0]?.id ?? null;
}

/** The account row of the business, deleted ones included. */
async function readAccount(id: string, conn: Db = db): Promise<LedgerAccountRow | null> {
  const businessId = await businessOrLocal();
  const rows = await conn
    .select()
    .from(ledger_accounts)
    .where(and(eq(ledger_accounts.business_id, businessId), eq(ledger_accounts.id, id)))
    .limit(1);
  return rows[0] ?? null;
}

// ---- writes

function displayName(name: unknown): string {
  const text = typeof name === 'string' ? name.trim() : '';
  const formatted = applyTextDisplayFormat(text).trim();
  if (!formatted) throw codeError(LEDGER_ERRORS.accountNameRequired);
  return formatted;
}

function checkNature(nature: unknown): AccountNature {
  if (!ACCOUNT_NATURES.includes(nature as AccountNature)) throw codeError(LEDGER_ERRORS.accountInvalid);
  return nature as AccountNature;
}

function checkPaymentKind(kind: unknown): PaymentKind | null {
  if (kind === null || kind === undefined || kind === '') return null;
  if (!PAYMENT_KINDS.includes(kind as PaymentKind)) throw codeError(LEDGER_ERRORS.accountInvalid);
  return kind as PaymentKind;
}

export interface AccountInput {
  name: string;
  nature: AccountNature;
  code?: string | null;
  payment_kind?: PaymentKind | null;
  bank_name?: string | null;
  account_no?: string | null;
  note?: string | null;
  sort_order?: number | null;
  is_default?: boolean;
  /** Positive raises the account's debit balance. */
  opening_balance_cents?: number | null;
  /** Local date of the opening voucher; today when absent. */
  opening_date?: string | null;
  user_id?: string | null;
}

/**
 * Creates an account; answers its id. The row, its default flag and its
 * opening voucher commit together: a failed opening never leaves an
 * account behind that a retry would duplicate. Without an Opening Balance
 * Equity account the opening balance is not posted.
 */
export async function createAccount(input: AccountInput): Promise<string> {
  const name = displayName(input.name);
  const nature = checkNature(input.nature);
  const paymentKind = checkPaymentKind(input.payment_kind);
  // Unchanged on purpose: with no business yet the data layer refuses the row.
  const [businessId, deviceId] = await Promise.all([getBusinessId(), getDeviceId()]);
  const id = newId();
  const opening = Math.trunc(input.opening_balance_cents ?? 0) || 0;
  await dbTransaction(async (tx) => {
    await tx.insert(ledger_accounts).values({
      id,
      business_id: businessId,
      device_id: deviceId,
      name,
      search_name: searchKey(name),
      code: trimmedOrNull(input.code),
      nature,
      payment_kind: paymentKind,
      bank_name: trimmedOrNull(input.bank_name),
      account_no: trimmedOrNull(input.account_no),
      note: trimmedOrNull(input.note),
      system_key: null,
      active: true,
      is_default: false,
      sort_order: Math.trunc(input.sort_order ?? 0) || 0,
      created_at: ledgerNow(),
    });
    if (input.is_default && paymentKind) await markDefault(tx, id, paymentKind);
    if (opening !== 0) {
      const equity = await getSystemAccountId(SYSTEM_OPENING_EQUITY, tx);
      if (equity) {
        await createVoucher(
          {
            type: 'opening',
            entry_date: input.opening_date,
            reference: name,
            note: `Opening balance – ${name}`,
            user_id: input.user_id ?? null,
            lines: [
              { account_id: id, amount_cents: opening },
              { account_id: equity, amount_cents: -opening },
            ],
          },
          tx,
        );
      }
    }
  });
  clearDefaultAccountCache();
  await logAuditAction('create_ledger_account', 'ledger_account', {
    userId: input.user_id ?? undefined,
    entityId: id,
    payload: { name, nature, payment_kind: paymentKind },
  });
  if (input.is_default && paymentKind) {
    await logAuditAction('set_default_ledger_account', 'ledger_account', {
      userId: input.user_id ?? undefined,
      entityId: id,
      payload: { name, payment_kind: paymentKind },
    });
  }
  return id;
}

export interface AccountChanges {
  name?: string;
  nature?: AccountNature;
  payment_kind?: PaymentKind | null;
  code?: string | null;
  bank_name?: string | null;
  account_no?: string | null;
  note?: string | null;
  sort_order?: number;
  active?: boolean;
  is_default?: boolean;
}

const OPTIONAL_TEXTS = ['code', 'bank_name', 'account_no', 'note'] as const;

/** Writes the given fields; a field left out is not touched. */
export async function updateAccount(id: string, changes: AccountChanges, options: { userId?: string | null } = {}): Promise<void> {
  const before = await readAccount(id);
  if (!before) throw codeError(LEDGER_ERRORS.accountNotFound);
  const set: Partial<typeof ledger_accounts.$inferInsert> = {};
  if (changes.name !== undefined) {
    set.name = displayName(changes.name);
    set.search_name = searchKey(set.name);
  }
  if (changes.nature !== undefined) set.nature = checkNature(changes.nature);
  if (changes.payment_kind !== undefined) set.payment_kind = checkPaymentKind(changes.payment_kind);
  for (const key of OPTIONAL_TEXTS) if (changes[key] !== undefined) set[key] = trimmedOrNull(changes[key]);
  if (changes.sort_order !== undefined) set.sort_order = Math.trunc(changes.sort_order) || 0;
  if (changes.active !== undefined) set.active = changes.active;
  if (changes.is_default !== undefined) set.is_default = changes.is_default;
  if (changes.active === false && before.active && before.is_default) throw codeError(LEDGER_ERRORS.accountIsDefault);
  // A default must be active and hold money: checked before anything is written.
  const kind = 'payment_kind' in set ? set.payment_kind : before.payment_kind;
  const active = set.active ?? before.active;
  if (set.is_default && !kind) throw codeError(LEDGER_ERRORS.accountNotATender);
  if (set.is_default && !active) throw codeError(LEDGER_ERRORS.accountInactive);
  await dbTransaction(async (tx) => {
    // Raising the flag goes through markDefault, which lowers the others' first.
    const { is_default: flag, ...rest } = set;
    await tx
      .update(ledger_accounts)
      .set({ ...rest, ...(flag === false ? { is_default: false } : {}), updated_at: ledgerNow() })
      .where(eq(ledger_accounts.id, id));
    if (flag && kind) await markDefault(tx, id, kind);
  });
  clearDefaultAccountCache();
  const diff = auditDiff(before, set);
  await logAuditAction('update_ledger_account', 'ledger_account', { userId: options.userId ?? undefined, entityId: id, payload: diff });
}

/** Flags the account default of its kind and clears the flag of the others of that kind. */
async function markDefault(tx: Db, id: string, kind: PaymentKind): Promise<void> {
  const businessId = await businessOrLocal();
  const now = ledgerNow();
  await tx
    .update(ledger_accounts)
    .set({ is_default: false, updated_at: now })
    .where(
      and(
        eq(ledger_accounts.business_id, businessId),
        eq(ledger_accounts.payment_kind, kind),
        eq(ledger_accounts.is_default, true),
        ne(ledger_accounts.id, id),
      ),
    );
  await tx.update(ledger_accounts).set({ is_default: true, updated_at: now }).where(eq(ledger_accounts.id, id));
}

export async function setDefaultAccount(id: string, options: { userId?: string | null } = {}): Promise<void> {
  const account = await readAccount(id);
  if (!account || account.deleted_at) throw codeError(LEDGER_ERRORS.accountNotFound);
  if (!account.payment_kind) throw codeError(LEDGER_ERRORS.accountNotATender);
  if (!account.active) throw codeError(LEDGER_ERRORS.accountInactive);
  const kind = account.payment_kind;
  await dbTransaction((tx) => markDefault(tx, id, kind));
  clearDefaultAccountCache();
  await logAuditAction('set_default_ledger_account', 'ledger_account', {
    userId: options.userId ?? undefined,
    entityId: id,
    payload: { name: account.name, payment_kind: kind },
  });
}

/**
 * Deletes an account softly. Only an account whose rows net to zero can
 * go; its rows keep pointing at it.
 */
export async function deleteAccount(id: string, options: { userId?: string | null } = {}): Promise<void> {
  const account = await getAccountById(id);
  if (!account) throw codeError(LEDGER_ERRORS.accountNotFound);
  if (account.system_key) throw codeError(LEDGER_ERRORS.accountIsSystem);
  if (account.is_default) throw codeError(LEDGER_ERRORS.accountIsDefault);
  if (account.balance_cents !== 0) throw codeError(LEDGER_ERRORS.accountHasBalance);
  const now = ledgerNow();
  await db.update(ledger_accounts).set({ deleted_at: now, updated_at: now }).where(eq(ledger_accounts.id, id));
  clearDefaultAccountCache();
  await logAuditAction('delete_ledger_account', 'ledger_account', { userId: options.userId ?? undefined, entityId: id, payload: { name: account.name } });
}
