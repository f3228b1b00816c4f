/**
 * Journal vouchers: money that names neither a party nor an expense. One
 * entry with two or more signed lines that sum to zero. Every check runs
 * before anything is written, and an entry is written with its lines in one
 * transaction. Vouchers are never changed or deleted here: a mistake is
 * undone by a reversal, which posts the opposite lines. A voucher is
 * reversed at most once, and a reversal is never reversed itself; a
 * reversal is known by its reference (the reversed voucher's code) and its
 * note (`voucherReversalNote`), the same marking the party ledgers use.
 * Also the correction of an account to a counted balance.
 */
import { and, asc, desc, eq, inArray, isNull, or, sql } from 'drizzle-orm';
import { refuseUnstorableMoney } from '../catalogue/context';
import { dbTransaction, db, type Db } from '../data/database';
import { nextTransactionNumber } from '../data/numbers';
import {
  customer_transactions,
  customers,
  expense_categories,
  expenses,
  journal_entries,
  journal_lines,
  ledger_accounts,
  orders,
  payments,
  supplier_transactions,
  suppliers,
} from '../data/schema';
import type { SQLiteColumn } from 'drizzle-orm/sqlite-core';
import { dbTimeToLocalYmd } from '../lib/dates';
import { logAuditAction } from '../access/audit';
import { getAccountById, getSystemAccountId } from './accounts';
import { ledgerNow, ledgerToday } from './clock';
import {
  customerTxnDirection,
  expenseDirection,
  isDebitNature,
  paymentDirection,
  supplierTxnDirection,
} from './direction';
import { LEDGER_ERRORS, PARTY_ERRORS, codeError } from './errors';
import { reversalNote } from './partyLedger';
import { seedSystemAccounts, SYSTEM_CASH_SHORTAGE, SYSTEM_CASH_SURPLUS, SYSTEM_OPENING_EQUITY } from './systemAccounts';
import { businessOrLocal, newId, toNumber, trimmedOrNull, writeScope } from './scope';
import { checkedOnly } from '../data/idLists';

export type VoucherType = 'receipt' | 'payment' | 'transfer' | 'journal' | 'opening';

export interface VoucherLineInput {
  account_id: string;
  amount_cents: number;
  note?: string | null;
}

export interface VoucherInput {
  type?: VoucherType;
  /** Local date "YYYY-MM-DD"; today when absent. */
  entry_date?: string | null;
  reference?: string | null;
  note?: string | null;
  user_id?: string | null;
  shift_id?: string | null;
  lines: readonly VoucherLineInput[];
}

/**
 * Posts a voucher; answers the entry id. The voucher number is drawn inside
 * the saving transaction, so two vouchers of one page never share it.
 * Joins the caller's transaction when `conn` is one.
 */
export async function createVoucher(input: VoucherInput, conn: Db = db): Promise<string> {
  const { businessId, deviceId } = await writeScope();
  const now = ledgerNow();
  const id = newId();
  const lines = input.lines
    .map((l) => ({ ...l, amount_cents: Math.trunc(l.amount_cents) || 0 }))
    .filter((l) => l.amount_cents !== 0);
  if (lines.length < 2) throw codeError(LEDGER_ERRORS.voucherNeedsTwoSides);
  refuseUnstorableMoney({ signed: lines.map((l) => l.amount_cents) });
  if (lines.reduce((s, l) => s + l.amount_cents, 0) !== 0) throw codeError(LEDGER_ERRORS.voucherNotBalanced);
  const accountIds = [...new Set(lines.map((l) => l.account_id))];
  if (accountIds.length < 2) throw codeError(LEDGER_ERRORS.voucherSameAccount);
  const type = input.type ?? 'journal';
  await dbTransaction(async (tx) => {
    const found = await tx
      .select({ id: ledger_accounts.id })
      .from(ledger_accounts)
      .where(and(checkedOnly(ledger_accounts.business_id, businessId), isNull(ledger_accounts.deleted_at), inArray(ledger_accounts.id, accountIds)));
    if (found.length !== accountIds.length) throw codeError(LEDGER_ERRORS.accountNotFound);
    const number = await nextTransactionNumber('journal_voucher', tx);
    await tx.insert(journal_entries).values({
      id,
      business_id: businessId,
      device_id: deviceId,
      voucher_no: number,
      type,
      entry_date: trimmedOrNull(input.entry_date) ?? ledgerToday(),
      reference: trimmedOrNull(input.reference),
      note: trimmedOrNull(input.note),
      user_id: input.user_id ?? null,
      shift_id: input.shift_id ?? null,
      created_at: now,
    });
    await tx.insert(journal_lines).values(
      lines.map((l) => ({
        id: newId(),
        business_id: businessId,
        device_id: deviceId,
        entry_id: id,
        account_id: l.account_id,
        amount_cents: l.amount_cents,
        note: trimmedOrNull(l.note),
        created_at: now,
      })),
    );
    const amount = lines.reduce((s, l) => s + Math.max(0, l.amount_cents), 0);
    await logAuditAction(
      'create_voucher',
      'journal_entry',
      { userId: input.user_id ?? undefined, entityId: id, payload: { voucher_no: number, type, amount_cents: amount } },
      tx,
    );
  }, conn);
  return id;
}

// ---- reversal

/** The code a voucher is named by: its number, else the first eight characters of its id. */
export function voucherCode(entry: { id: string; voucher_no: string | null }): string {
  const no = (entry.voucher_no ?? '').trim();
  return no || entry.id.slice(0, 8);
}

/** The note of the reversal of the voucher `code`, with the reason after a colon when one is given. */
export function voucherReversalNote(code: string, reason?: string | null): string {
  const r = reason?.trim();
  return r ? `${reversalNote(code)}: ${r}` : reversalNote(code);
}

/** Whether an entry is the reversal of another (see the marking above). */
export function isVoucherReversal(entry: { type: string; reference: string | null; note: string | null }): boolean {
  const ref = (entry.reference ?? '').trim();
  if (entry.type !== 'journal' || !ref) return false;
  const note = (entry.note ?? '').trim();
  return note === reversalNote(ref) || note.startsWith(`${reversalNote(ref)}: `);
}

type EntryRow = typeof journal_entries.$inferSelect;

async function readEntry(entryId: string, conn: Db): Promise<EntryRow | null> {
  const rows = await conn
    .select()
    .from(journal_entries)
    .where(and(eq(journal_entries.business_id, await businessOrLocal()), eq(journal_entries.id, entryId), isNull(journal_entries.deleted_at)))
    .limit(1);
  return rows[0] ?? null;
}

/** The not-deleted reversal of the voucher `code`, if one was posted. */
async function findVoucherReversal(code: string, conn: Db): Promise<string | null> {
  const je = journal_entries;
  const note = reversalNote(code);
  const prefix = `${note}: `;
  const rows = await conn
    .select({ id: je.id })
    .from(je)
    .where(
      and(
        eq(je.business_id, await businessOrLocal()),
        isNull(je.deleted_at),
        eq(je.type, 'journal'),
        sql`trim(${je.reference}) = ${code}`,
        or(sql`trim(${je.note}) = ${note}`, sql`substr(trim(${je.note}), 1, ${prefix.length}) = ${prefix}`),
      ),
    )
    .limit(1);
  return rows[0]?.id ?? null;
}

/**
 * Posts the opposite of a voucher: a journal voucher dated today, with the
 * reversed voucher's code as its reference and each of its lines negated.
 * Answers the new entry's id. Refuses a missing voucher
 * ("VOUCHER_NOT_FOUND"), a reversal ("VOUCHER_IS_REVERSAL") and a voucher
 * already reversed ("VOUCHER_ALREADY_REVERSED"); the check and the posting
 * share one transaction, so two reversals cannot race past each other.
 */
export async function reverseVoucher(entryId: string, reason?: string | null, userId?: string | null): Promise<string> {
  return dbTransaction(async (tx) => {
    const entry = await readEntry(entryId, tx);
    if (!entry) throw codeError(LEDGER_ERRORS.voucherNotFound);
    const lines = await tx
      .select()
      .from(journal_lines)
      .where(and(eq(journal_lines.entry_id, entryId), isNull(journal_lines.deleted_at)))
      .orderBy(asc(sql`rowid`));
    if (!lines.length) throw codeError(LEDGER_ERRORS.voucherNotFound);
    if (isVoucherReversal(entry)) throw codeError(LEDGER_ERRORS.voucherIsReversal);
    const code = voucherCode(entry);
    if (await findVoucherReversal(code, tx)) throw codeError(LEDGER_ERRORS.voucherAlreadyReversed);
    return createVoucher(
      {
        type: 'journal',
        entry_date: ledgerToday(),
        reference: code,
        note: voucherReversalNote(code, reason),
        user_id: userId ?? null,
        lines: lines.map((l) => ({ account_id: l.account_id, amount_cents: -l.amount_cents, note: l.note })),
      },
      tx,
    );
  });
}

/** The entries among `entryIds` that are reversed by another entry, and those that are reversals. */
export async function voucherReversalMarks(entryIds: readonly string[], conn: Db = db): Promise<{ reversed: Set<string>; reversals: Set<string> }> {
  const reversed = new Set<string>();
  const reversals = new Set<string>();
  if (!entryIds.length) return { reversed, reversals };
  const je = journal_entries;
  const businessId = await businessOrLocal();
  const entries = await conn
    .select({ id: je.id, voucher_no: je.voucher_no, type: je.type, reference: je.reference, note: je.note })
    .from(je)
    .where(and(checkedOnly(je.business_id, businessId), inArray(je.id, [...entryIds])));
  const byCode = new Map<string, string>();
  for (const e of entries) {
    if (isVoucherReversal(e)) reversals.add(e.id);
    else byCode.set(voucherCode(e), e.id);
  }
  if (!byCode.size) return { reversed, reversals };
  const found = await conn
    .select({ type: je.type, reference: je.reference, note: je.note })
    .from(je)
    .where(and(eq(je.business_id, businessId), isNull(je.deleted_at), eq(je.type, 'journal'), inArray(sql`trim(${je.reference})`, [...byCode.keys()])));
  for (const f of found) {
    if (!isVoucherReversal(f)) continue;
    const id = byCode.get((f.reference ?? '').trim());
    if (id) reversed.add(id);
  }
  return { reversed, reversals };
}

// ---- balance correction

export interface ReconcileInput {
  account_id: string;
  /** The counted figure as the account's nature shows it (a liability owed is positive). */
  actual_balance_cents: number;
  entry_date?: string | null;
  note?: string | null;
  user_id?: string | null;
}

/**
 * The ledger movement that brings a balance shown in its nature to the
 * counted figure: positive = debit the account. Both are truncated to
 * whole minor units first.
 */
export function reconcileDifference(nature: string | null | undefined, balanceCents: number, countedCents: number): number {
  const counted = Math.trunc(countedCents) || 0;
  const target = isDebitNature(nature) ? counted : -counted;
  return target - balanceCents;
}

/**
 * Posts the difference between an account's balance and a counted figure;
 * answers the entry id, or null when the account already shows that
 * figure. Money counted short of the books is a loss (Cash Shortage),
 * counted over them a gain (Cash Surplus); a count of an account that
 * holds no money corrects it against Opening Balance Equity. The balance
 * is read inside the posting's transaction, so a payment landing in
 * between cannot make the correction miss. A count that is not a finite
 * number is refused with "INVALID_AMOUNT".
 */
export async function reconcileAccount(input: ReconcileInput): Promise<string | null> {
  if (typeof input.actual_balance_cents !== 'number' || !Number.isFinite(input.actual_balance_cents)) {
    throw codeError(PARTY_ERRORS.invalidAmount);
  }
  // A device that has not seeded the difference accounts since they came does so now; a removed one stays removed.
  await seedSystemAccounts();
  return dbTransaction(async (tx) => {
    const account = await getAccountById(input.account_id, tx);
    if (!account) throw codeError(LEDGER_ERRORS.accountNotFound);
    const difference = reconcileDifference(account.nature, account.balance_cents, input.actual_balance_cents);
    const holdsMoney = account.payment_kind !== null;
    const otherKey = !holdsMoney ? SYSTEM_OPENING_EQUITY : difference < 0 ? SYSTEM_CASH_SHORTAGE : SYSTEM_CASH_SURPLUS;
    const other = await getSystemAccountId(otherKey, tx);
    if (!other) throw codeError(holdsMoney ? LEDGER_ERRORS.cashDifferenceAccountMissing : LEDGER_ERRORS.openingEquityMissing);
    if (difference === 0) return null;
    return createVoucher(
      {
        type: 'journal',
        entry_date: input.entry_date ?? ledgerToday(),
        reference: account.name,
        note: trimmedOrNull(input.note) ?? `Balance corrected – ${account.name}`,
        user_id: input.user_id ?? null,
        lines: [
          { account_id: account.id, amount_cents: difference },
          { account_id: other, amount_cents: -difference },
        ],
      },
      tx,
    );
  });
}

// ---- statement

export type StatementSource = 'journal' | 'pos' | 'customer' | 'supplier' | 'expense';

/** One money movement of an account. */
export interface StatementRow {
  /** The source row's id. */
  id: string;
  source: StatementSource;
  /** The source row's creation time (UTC database time). */
  created_at: string;
  /** Local date "YYYY-MM-DD" the movement belongs to. */
  entry_date: string;
  /** Signed effect on this account; positive = money in. */
  amount_cents: number;
  doc_no: string | null;
  /** The other side in words, or none. */
  counterparty: string | null;
  reference: string | null;
  note: string | null;
  /** What the row opens: the entry, the order, the customer, the supplier or the expense. */
  ref_id: string;
}

export interface StatementOptions {
  limit?: number;
  /** Local dates "YYYY-MM-DD", both included. */
  from?: string | null;
  to?: string | null;
}

export const STATEMENT_LIMIT = 500;

/**
 * A column under its own name in a joined read: rows arrive keyed by
 * column name, so two tables' "id" (or "note") would overwrite each other.
 */
function as<T>(column: SQLiteColumn, name: string) {
  return sql<T>`${column}`.as(name);
}

/** Newest first by date, then creation time, then id. */
function statementOrder(a: StatementRow, b: StatementRow): number {
  if (a.entry_date !== b.entry_date) return a.entry_date < b.entry_date ? 1 : -1;
  if (a.created_at !== b.created_at) return a.created_at < b.created_at ? 1 : -1;
  return a.id < b.id ? 1 : a.id > b.id ? -1 : 0;
}

/** Merges the sources' rows into a statement: no zero rows, within the dates, newest first, at most `limit`. */
export function mergeStatement(lists: readonly (readonly StatementRow[])[], options: StatementOptions = {}): StatementRow[] {
  const limit = options.limit ?? STATEMENT_LIMIT;
  const from = options.from ?? null;
  const to = options.to ?? null;
  return lists
    .flat()
    .filter((r) => r.amount_cents !== 0 && (!from || r.entry_date >= from) && (!to || r.entry_date <= to))
    .sort(statementOrder)
    .slice(0, limit);
}

/** The journal lines of the account with their vouchers and the names of the vouchers' other accounts. */
async function journalStatementRows(businessId: string, accountId: string, limit: number): Promise<StatementRow[]> {
  const jl = journal_lines;
  const je = journal_entries;
  const lines = await db
    .select({
      id: as<string>(jl.id, 'line_id'),
      created_at: as<string>(jl.created_at, 'line_created_at'),
      amount_cents: as<number>(jl.amount_cents, 'line_amount_cents'),
      line_note: as<string | null>(jl.note, 'line_note'),
      entry_id: as<string>(je.id, 'entry_id'),
      entry_date: as<string>(je.entry_date, 'entry_date'),
      voucher_no: as<string | null>(je.voucher_no, 'voucher_no'),
      reference: as<string | null>(je.reference, 'entry_reference'),
      entry_note: as<string | null>(je.note, 'entry_note'),
    })
    .from(jl)
    .innerJoin(je, eq(je.id, jl.entry_id))
    .where(and(eq(jl.business_id, businessId), eq(jl.account_id, accountId), isNull(jl.deleted_at), isNull(je.deleted_at)))
    .orderBy(desc(jl.created_at), desc(jl.id))
    .limit(limit);
  const entryIds = [...new Set(lines.map((l) => l.entry_id))];
  const others = new Map<string, string[]>();
  if (entryIds.length) {
    const sides = await db
      .select({ entry_id: jl.entry_id, account_id: jl.account_id, name: as<string>(ledger_accounts.name, 'account_name') })
      .from(jl)
      .innerJoin(ledger_accounts, eq(ledger_accounts.id, jl.account_id))
      .where(and(inArray(jl.entry_id, entryIds), isNull(jl.deleted_at)))
      .orderBy(asc(sql`${jl}.rowid`));
    for (const side of sides) {
      if (side.account_id === accountId) continue;
      const names = others.get(side.entry_id) ?? [];
      if (!names.includes(side.name)) names.push(side.name);
      others.set(side.entry_id, names);
    }
  }
  return lines.map((l) => ({
    id: l.id,
    source: 'journal',
    created_at: l.created_at,
    entry_date: l.entry_date,
    amount_cents: toNumber(l.amount_cents),
    doc_no: l.voucher_no,
    counterparty: others.has(l.entry_id) ? (others.get(l.entry_id) ?? []).join(', ') : null,
    reference: l.reference,
    note: l.line_note ?? l.entry_note,
    ref_id: l.entry_id,
  }));
}

async function counterStatementRows(businessId: string, accountId: string, limit: number): Promise<StatementRow[]> {
  const rows = await db
    .select({
      id: as<string>(payments.id, 'payment_id'),
      created_at: as<string>(payments.created_at, 'payment_created_at'),
      amount_cents: as<number>(payments.amount_cents, 'payment_amount_cents'),
      txn_no: as<string | null>(payments.txn_no, 'payment_txn_no'),
      order_id: as<string>(orders.id, 'order_id'),
      order_no: as<string>(orders.order_no, 'order_no'),
      order_type: as<string | null>(orders.type, 'order_type'),
    })
    .from(payments)
    .innerJoin(orders, eq(orders.id, payments.order_id))
    .where(and(eq(payments.business_id, businessId), eq(payments.account_id, accountId), isNull(payments.deleted_at), isNull(orders.deleted_at)))
    .orderBy(desc(payments.created_at), desc(payments.id))
    .limit(limit);
  return rows.map((r) => ({
    id: r.id,
    source: 'pos',
    created_at: r.created_at,
    entry_date: dbTimeToLocalYmd(r.created_at),
    amount_cents: paymentDirection(toNumber(r.amount_cents), r.order_type),
    doc_no: r.txn_no,
    counterparty: r.order_no,
    reference: null,
    note: null,
    ref_id: r.order_id,
  }));
}

async function customerStatementRows(businessId: string, accountId: string, limit: number): Promise<StatementRow[]> {
  const t = customer_transactions;
  const rows = await db
    .select({ row: t, name: customers.name })
    .from(t)
    .leftJoin(customers, eq(customers.id, t.customer_id))
    .where(and(eq(t.business_id, businessId), eq(t.account_id, accountId), isNull(t.deleted_at)))
    .orderBy(desc(t.created_at), desc(t.id))
    .limit(limit);
  return rows.map(({ row, name }) => ({
    id: row.id,
    source: 'customer',
    created_at: row.created_at,
    entry_date: dbTimeToLocalYmd(row.created_at),
    amount_cents: customerTxnDirection(row.type, toNumber(row.amount_cents)),
    doc_no: row.txn_no,
    counterparty: name ?? null,
    reference: row.reference,
    note: row.note,
    ref_id: row.customer_id,
  }));
}

async function supplierStatementRows(businessId: string, accountId: string, limit: number): Promise<StatementRow[]> {
  const t = supplier_transactions;
  const rows = await db
    .select({ row: t, name: suppliers.name })
    .from(t)
    .leftJoin(suppliers, eq(suppliers.id, t.supplier_id))
    .where(and(eq(t.business_id, businessId), eq(t.account_id, accountId), isNull(t.deleted_at)))
    .orderBy(desc(t.created_at), desc(t.id))
    .limit(limit);
  return rows.map(({ row, name }) => ({
    id: row.id,
    source: 'supplier',
    created_at: row.created_at,
    entry_date: dbTimeToLocalYmd(row.created_at),
    amount_cents: supplierTxnDirection(row.type, toNumber(row.amount_cents)),
    doc_no: row.txn_no,
    counterparty: name ?? null,
    reference: row.reference,
    note: row.note,
    ref_id: row.supplier_id,
  }));
}

async function expenseStatementRows(businessId: string, accountId: string, limit: number): Promise<StatementRow[]> {
  const rows = await db
    .select({ row: expenses, category: expense_categories.name })
    .from(expenses)
    .leftJoin(expense_categories, eq(expense_categories.id, expenses.category_id))
    .where(and(eq(expenses.business_id, businessId), eq(expenses.account_id, accountId), isNull(expenses.deleted_at)))
    .orderBy(desc(expenses.created_at), desc(expenses.id))
    .limit(limit);
  return rows.map(({ row, category }) => ({
    id: row.id,
    source: 'expense',
    created_at: row.created_at,
    // An expense belongs to the day it was paid, which may be before the day it was entered.
    entry_date: dbTimeToLocalYmd(trimmedOrNull(row.paid_at) ?? row.created_at),
    amount_cents: expenseDirection(toNumber(row.amount_cents)),
    doc_no: null,
    counterparty: category ?? trimmedOrNull(row.vendor_name),
    reference: row.reference,
    note: row.note,
    ref_id: row.id,
  }));
}

/**
 * Every money movement of an account, newest first: journal lines, counter
 * payments, customer and supplier rows and expenses that name it and are
 * not deleted (nor is their voucher or order). Each source gives its newest
 * `limit` rows; the merge keeps the newest `limit` overall.
 */
export async function getAccountStatement(accountId: string, options: StatementOptions = {}): Promise<StatementRow[]> {
  const limit = Math.max(1, Math.trunc(options.limit ?? STATEMENT_LIMIT) || STATEMENT_LIMIT);
  const businessId = await businessOrLocal();
  const lists = await Promise.all([
    journalStatementRows(businessId, accountId, limit),
    counterStatementRows(businessId, accountId, limit),
    customerStatementRows(businessId, accountId, limit),
    supplierStatementRows(businessId, accountId, limit),
    expenseStatementRows(businessId, accountId, limit),
  ]);
  return mergeStatement(lists, { ...options, limit });
}

/** A statement row with the account's balance after it. */
export interface RunningStatementRow extends StatementRow {
  balance_cents: number;
}

/**
 * Running balances from the account's current balance backwards: each row
 * shows the balance after it. `broughtForward` is what the older rows not
 * listed add up to (0 when the list reaches back to the start).
 */
export function runningStatement(rows: readonly StatementRow[], currentBalanceCents?: number | null): { rows: RunningStatementRow[]; broughtForward: number } {
  const listed = rows.reduce((s, r) => s + r.amount_cents, 0);
  let balance = currentBalanceCents ?? listed;
  const out = rows.map((r) => {
    const row = { ...r, balance_cents: balance };
    balance -= r.amount_cents;
    return row;
  });
  return { rows: out, broughtForward: balance };
}
