/**
 * The chart of accounts: the business's ledger accounts and their balances
 * (the operations that keep them are in ./accountWrites). A balance is
 * summed from every row that names the account (journal lines, counter
 * payments, party rows, expenses); no running figure is stored that could
 * drift.
 */
import { and, asc, eq, isNotNull, isNull, sql, type SQL } from 'drizzle-orm';
import type { SQLiteColumn } from 'drizzle-orm/sqlite-core';
import { db, type Db } from '../data/database';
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
import { customerTxnDirectionSql, expenseDirectionSql, paymentDirectionSql, supplierTxnDirectionSql } from './direction';
import type { SystemKey } from './systemAccounts';
import { businessOrLocal, toNumber } from './scope';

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
export async function readAccount(id: string, conn: Db = db): Promise<LedgerAccountRow | null> {
  const businessId = await businessOrLocal();
  const rows = await conn
    .select()
    .from(ledger_accounts)
    .where(and(eq(ledger_accounts.business_id, businessId), eq(ledger_accounts.id, id)))
    .limit(1);
  return rows[0] ?? null;
}
