/**
 * The one writer of customer and supplier ledger rows. Every service that
 * posts to a party's ledger (counter sales, invoices, credit notes,
 * exchanges, purchases, payments and adjustments) goes through
 * `postCustomerRows` / `postSupplierRows`, so the rules below hold for all
 * of them:
 *
 * - The ledgers are append-only: nothing here deletes or soft-deletes a
 *   row; every correction is a new row.
 * - Timing: an operation's first row is stamped at the party's newest
 *   `created_at` plus one second when that is at or after now, else at
 *   now; each further row one second after the previous. A party's rows
 *   thus always sort after every earlier row, even when another device's
 *   clock ran ahead or several documents fall in one second.
 * - Numbers ("CTX", "STX") are drawn inside the saving transaction.
 * - Accounts: `no_account` writes none; an explicit account is kept; a
 *   payment without one lands on the default account of its method (cash
 *   when none is given); every other row moves no money. Adjustments are
 *   balance corrections: they move money only when the caller names the
 *   account (a write-off never takes cash out of the drawer by itself).
 *
 * It also holds the party balance rules, the note texts services write,
 * the reversal markers, the money an invoice or purchase took in per
 * account, and the splitting of reversals over those accounts.
 */
import { and, desc, eq, isNotNull, isNull, or, sql, type SQL } from 'drizzle-orm';
import type { SQLiteInsertBase } from 'drizzle-orm/sqlite-core';
import { refuseUnstorableMoney } from '../catalogue/context';
import { db, dbTransaction, type Db } from '../data/database';
import { nextTransactionNumbers } from '../data/numbers';
import { customer_transactions, supplier_transactions } from '../data/schema';
import { formatMoney } from '../lib/money';
import { addSecondsUTC, parseTimeValue } from '../lib/dates';
import { ledgerNow } from './clock';
import { defaultAccountForMethod } from './defaults';
import {
  customerTxnDirection,
  customerTxnDirectionSql,
  supplierTxnDirection,
  supplierTxnDirectionSql,
  type CustomerTxnType,
  type SupplierTxnType,
} from './direction';
import { PARTY_ERRORS, codeError } from './errors';
import { businessOrLocal, newId, toNumber, trimmedOrNull, writeScope } from './scope';

export type { CustomerTxnType, SupplierTxnType };
export type PartyKind = 'customer' | 'supplier';
export type PartyTxnType = CustomerTxnType;

export const PARTY_METHODS = ['cash', 'card', 'e-wallet'] as const;
export type PartyMethod = (typeof PARTY_METHODS)[number];

export const CUSTOMER_TXN_TYPES: readonly CustomerTxnType[] = [
  'invoice',
  'debit_adjustment',
  'order',
  'payment',
  'credit_note',
  'credit_adjustment',
];
export const SUPPLIER_TXN_TYPES: readonly SupplierTxnType[] = ['invoice', 'debit_adjustment', 'payment', 'credit_note', 'credit_adjustment'];

/** The types that raise what the party owes (customer) or is owed (supplier). */
const RAISING_TYPES: Readonly<Record<PartyKind, readonly string[]>> = {
  customer: ['invoice', 'debit_adjustment', 'order'],
  supplier: ['invoice', 'debit_adjustment'],
};

export const ADJUSTMENT_TYPES: readonly string[] = ['debit_adjustment', 'credit_adjustment'];

/** Rows a user may correct or reverse: payments and adjustments not tied to a document. */
export const FREE_STANDING_TYPES: readonly string[] = ['payment', 'debit_adjustment', 'credit_adjustment'];

export const OPENING_BALANCE_REFERENCE = 'Opening Balance';

export function isPartyTxnType(kind: PartyKind, type: unknown): type is PartyTxnType {
  const list: readonly string[] = kind === 'customer' ? CUSTOMER_TXN_TYPES : SUPPLIER_TXN_TYPES;
  return typeof type === 'string' && list.includes(type);
}

export function isPartyMethod(method: unknown): method is PartyMethod {
  return typeof method === 'string' && (PARTY_METHODS as readonly string[]).includes(method);
}

// ---- balance and direction

/** +1 for a row that raises the party's balance, −1 for one that lowers it. */
export function partyBalanceSign(kind: PartyKind, type: string): 1 | -1 {
  return RAISING_TYPES[kind].includes(type) ? 1 : -1;
}

/** A row's signed effect on the party's balance. */
export function partySignedAmount(kind: PartyKind, type: string, amountCents: number): number {
  return partyBalanceSign(kind, type) * amountCents;
}

/** The twin SQL expression of `partySignedAmount`. */
export function partySignedAmountSql(kind: PartyKind, type: unknown, amount: unknown): SQL {
  const raising = sql.join(
    RAISING_TYPES[kind].map((t) => sql`${t}`),
    sql`, `,
  );
  return sql`(CASE WHEN ${type} IN (${raising}) THEN ${amount} ELSE -${amount} END)`;
}

/** A row's effect on its account (positive = money in); 0 when it names none. */
export function partyAccountEffect(kind: PartyKind, type: string, amountCents: number): number {
  return kind === 'customer' ? customerTxnDirection(type, amountCents) : supplierTxnDirection(type, amountCents);
}

export function partyAccountEffectSql(kind: PartyKind, type: unknown, amount: unknown): SQL {
  return kind === 'customer' ? customerTxnDirectionSql(type, amount) : supplierTxnDirectionSql(type, amount);
}

const tableOf = (kind: PartyKind) => (kind === 'customer' ? customer_transactions : supplier_transactions);

function partyColumn(kind: PartyKind) {
  return kind === 'customer' ? customer_transactions.customer_id : supplier_transactions.supplier_id;
}

/** The party's balance: the signed sum of every row of its ledger in this business. */
export async function getPartyBalance(kind: PartyKind, partyId: string, conn: Db = db): Promise<number> {
  const t = tableOf(kind);
  const businessId = await businessOrLocal();
  const rows = await conn
    .select({ total: sql<number>`COALESCE(SUM(${partySignedAmountSql(kind, t.type, t.amount_cents)}), 0)`.mapWith(Number) })
    .from(t)
    .where(and(eq(t.business_id, businessId), eq(partyColumn(kind), partyId), isNull(t.deleted_at)));
  return toNumber(rows[0]?.total);
}

// ---- note texts (the dash before a document number is an en dash)

function withReason(text: string, reason?: string | null): string {
  const r = reason?.trim();
  return r ? `${text}: ${r}` : text;
}

export const partyNotes = {
  fullPayment: (no: string) => `Full payment – ${no}`,
  partialPayment: (no: string) => `Partial payment – ${no}`,
  /** "Full payment" when the paid amount covers the total, else "Partial payment". */
  payment: (paidCents: number, totalCents: number, no: string) =>
    paidCents >= totalCents ? `Full payment – ${no}` : `Partial payment – ${no}`,
  /** The note of a document's "invoice" row when an advance paid part of it; null without one. */
  advance: (advanceCents: number, totalCents: number, no: string): string | null => {
    if (advanceCents <= 0) return null;
    if (advanceCents >= totalCents) return `Paid in advance – ${no}`;
    return `${formatMoney(advanceCents, false)} paid in advance – ${no}`;
  },
  paymentReversal: (no: string) => `Payment reversal – ${no}`,
  paymentReversalInvoiceMoved: (no: string) => `Payment reversal – invoice moved ${no}`,
  paymentReversalPurchaseMoved: (no: string) => `Payment reversal – purchase moved ${no}`,
  cancelled: (no: string, reason?: string | null) => withReason(`Cancelled – ${no}`, reason),
  return: (no: string, reason?: string | null) => withReason(`Return – ${no}`, reason),
  returnReversal: (no: string) => `Return reversal – ${no}`,
  returnVoided: (ref: string) => `Return voided – ${ref}`,
  cashRefund: (no: string) => `Cash refund – ${no}`,
  invoiceMoved: (no: string) => `Invoice moved – ${no}`,
  invoiceEdited: (no: string) => `Invoice edited – ${no}`,
  purchaseMoved: (no: string) => `Purchase moved – ${no}`,
  purchaseEdited: (no: string) => `Purchase edited – ${no}`,
  paymentOnEdit: (no: string, document: 'invoice' | 'purchase') => `Payment – ${no} (${document} edited)`,
  paymentReducedOnEdit: (no: string, document: 'invoice' | 'purchase') => `Payment reduced – ${no} (${document} edited)`,
  goodsGiven: (no: string) => `Goods given – ${no}`,
  goodsReceived: (no: string) => `Goods received – ${no}`,
  differenceReceived: (no: string) => `Difference received – ${no}`,
  differencePaid: (no: string) => `Difference paid – ${no}`,
  exchangeCancelled: (no: string, reason?: string | null) => withReason(`Exchange cancelled – ${no}`, reason),
} as const;

/** True for a note that an advance wrote (also the older "paid from advance" form). */
export function isAdvanceNote(note: string | null | undefined): boolean {
  const n = (note ?? '').toLowerCase();
  return n.includes('paid in advance –') || n.includes('paid from advance –');
}

// ---- display numbers and reversal markers

export interface PartyRowRef {
  id: string;
  type: string;
  txn_no?: string | null;
  reference?: string | null;
  note?: string | null;
}

export function reversalNote(code: string): string {
  return `Reversal of ${code}`;
}

/** The trimmed `txn_no`, else the first eight letters and digits of the id, upper-cased. */
export function transactionDisplayCode(row: Pick<PartyRowRef, 'id' | 'txn_no'>): string {
  const no = (row.txn_no ?? '').trim();
  if (no) return no;
  return row.id.replace(/[^A-Za-z0-9]/g, '').toUpperCase().slice(0, 8);
}

/** The display number a reversal row names; none for any other row. */
export function reversalSourceRef(row: Pick<PartyRowRef, 'type' | 'reference' | 'note'>): string | null {
  if (!ADJUSTMENT_TYPES.includes(row.type)) return null;
  const ref = (row.reference ?? '').trim();
  if (!ref) return null;
  return (row.note ?? '').trim() === reversalNote(ref) ? ref : null;
}

/** The ids of the rows that are reversals, and of the rows a reversal names. */
export function findReversalPairs(rows: readonly PartyRowRef[]): { reversed: Set<string>; reversals: Set<string> } {
  const reversals = new Set<string>();
  const named = new Set<string>();
  for (const row of rows) {
    const ref = reversalSourceRef(row);
    if (ref) {
      reversals.add(row.id);
      named.add(ref);
    }
  }
  const reversed = new Set<string>();
  for (const row of rows) if (!reversals.has(row.id) && named.has(transactionDisplayCode(row))) reversed.add(row.id);
  return { reversed, reversals };
}

// ---- timing

/** The time of an operation's first row on the party's ledger. */
export async function ledgerSlotStart(kind: PartyKind, partyId: string, conn: Db = db, now: string = ledgerNow()): Promise<string> {
  const t = tableOf(kind);
  const rows = await conn
    .select({ newest: sql<string | null>`MAX(${t.created_at})` })
    .from(t)
    .where(eq(partyColumn(kind), partyId));
  const newest = parseTimeValue(rows[0]?.newest ?? null);
  const current = parseTimeValue(now);
  if (newest && current && newest.getTime() >= current.getTime()) return addSecondsUTC(rows[0]?.newest ?? '', 1);
  return now;
}

/** `count` slots, one second apart, starting at the party's slot. */
export async function ledgerSlots(kind: PartyKind, partyId: string, count: number, conn: Db = db, now?: string): Promise<string[]> {
  if (count <= 0) return [];
  const first = await ledgerSlotStart(kind, partyId, conn, now);
  return Array.from({ length: count }, (_, i) => (i === 0 ? first : addSecondsUTC(first, i)));
}

// ---- posting

interface PartyRowBase {
  /** The row's id when its caller fixed one before the first attempt; a new one otherwise. */
  id?: string;
  amount_cents: number;
  method?: PartyMethod | null;
  /** The account the money moved through; see the account policy above. */
  account_id?: string | null;
  /** The row moves no money, whatever its type. */
  no_account?: boolean;
  reference?: string | null;
  note?: string | null;
  exchange_id?: string | null;
  user_id?: string | null;
}

export interface CustomerRowInput extends PartyRowBase {
  type: CustomerTxnType;
  invoice_id?: string | null;
  order_id?: string | null;
}

export interface SupplierRowInput extends PartyRowBase {
  type: SupplierTxnType;
  purchase_id?: string | null;
}

export interface PostedPartyRow {
  id: string;
  type: string;
  amount_cents: number;
  account_id: string | null;
  txn_no: string;
  created_at: string;
}

export interface PostOptions {
  /** The running transaction to join; a transaction of its own otherwise. */
  conn?: Db;
  /** The operation's "now" (database time); the ledger clock otherwise. */
  now?: string;
}

/** The account a row is written with, by the policy above. */
export async function resolvePartyAccount(
  row: Pick<PartyRowBase, 'account_id' | 'no_account' | 'method'> & { type: string },
  conn: Db = db,
): Promise<string | null> {
  if (row.no_account) return null;
  if (row.account_id) return row.account_id;
  if (row.type === 'payment') return defaultAccountForMethod(row.method ?? 'cash', conn);
  return null;
}

/** A reversal leg as row fields: a leg without an account moves no money. */
export function legAccount(leg: ReversalLeg): Pick<PartyRowBase, 'account_id' | 'no_account'> {
  return leg.account_id ? { account_id: leg.account_id } : { no_account: true };
}

function checkRow(kind: PartyKind, row: PartyRowBase & { type: string }): void {
  if (!isPartyTxnType(kind, row.type)) throw codeError(PARTY_ERRORS.invalidType);
  if (!Number.isSafeInteger(row.amount_cents) || row.amount_cents <= 0) throw codeError(PARTY_ERRORS.invalidAmount);
  // A payment or adjustment sent by any caller stores no more than the largest amount.
  refuseUnstorableMoney({ amounts: [row.amount_cents] });
  if (row.method !== undefined && row.method !== null && !isPartyMethod(row.method)) throw codeError(PARTY_ERRORS.invalidMethod);
}

/** What rows posted in one transaction draw from it: their times, numbers and accounts. */
export interface PartyRowDraws {
  businessId: string;
  deviceId: string;
  slots: string[];
  numbers: string[];
  accounts: (string | null)[];
}

/**
 * Draws the times, numbers and accounts of rows about to be posted, in
 * `tx`, the transaction that will write them (`partyRowInserts`); nothing
 * else may post to this ledger in between.
 */
export async function drawPartyRows(
  kind: PartyKind,
  partyId: string,
  rows: readonly (Pick<PartyRowBase, 'account_id' | 'no_account' | 'method'> & { type: string })[],
  tx: Db,
  now?: string,
): Promise<PartyRowDraws> {
  const [{ businessId, deviceId }, slots, numbers, accounts] = await Promise.all([
    writeScope(),
    ledgerSlots(kind, partyId, rows.length, tx, now),
    nextTransactionNumbers(kind === 'customer' ? 'customer_txn' : 'supplier_txn', rows.length, tx),
    Promise.all(rows.map((row) => resolvePartyAccount(row, tx))),
  ]);
  return { businessId, deviceId, slots, numbers, accounts };
}

/** Rows ready to write: what they post, and their inserts, not yet run. */
export interface PreparedPartyRows {
  posted: PostedPartyRow[];
  inserts: (SQLiteInsertBase<typeof customer_transactions, 'async', unknown> | SQLiteInsertBase<typeof supplier_transactions, 'async', unknown>)[];
}

/** The inserts of checked rows with what `drawPartyRows` drew for them, to run in order in that transaction. */
export function partyRowInserts(
  kind: PartyKind,
  partyId: string,
  rows: readonly (CustomerRowInput | SupplierRowInput)[],
  draws: PartyRowDraws,
  tx: Db,
): PreparedPartyRows {
  const prepared: PreparedPartyRows = { posted: [], inserts: [] };
  for (const [i, row] of rows.entries()) {
    checkRow(kind, row);
    const accountId = draws.accounts[i] ?? null;
    const common = {
      id: row.id ?? newId(),
      business_id: draws.businessId,
      device_id: draws.deviceId,
      type: row.type,
      amount_cents: row.amount_cents,
      method: row.method ?? null,
      account_id: accountId,
      reference: trimmedOrNull(row.reference),
      note: trimmedOrNull(row.note),
      exchange_id: row.exchange_id ?? null,
      user_id: row.user_id ?? null,
      txn_no: draws.numbers[i] ?? '',
      created_at: draws.slots[i] ?? '',
    };
    if (kind === 'customer') {
      const c = row as CustomerRowInput;
      prepared.inserts.push(
        tx.insert(customer_transactions).values({
          ...common,
          type: c.type,
          customer_id: partyId,
          invoice_id: c.invoice_id ?? null,
          order_id: c.order_id ?? null,
        }),
      );
    } else {
      const s = row as SupplierRowInput;
      prepared.inserts.push(tx.insert(supplier_transactions).values({ ...common, type: s.type, supplier_id: partyId, purchase_id: s.purchase_id ?? null }));
    }
    prepared.posted.push({ id: common.id, type: row.type, amount_cents: row.amount_cents, account_id: accountId, txn_no: common.txn_no, created_at: common.created_at });
  }
  return prepared;
}

/** Rows of one party within an operation that posts to several (an invoice moved between customers). */
export interface PartyPosting<R extends CustomerRowInput | SupplierRowInput> {
  partyId: string;
  rows: readonly R[];
  /** Seconds left free after the party's slot before the first row (a row the operation did not need to write). */
  skipSeconds?: number;
}

/**
 * The inserts of rows posted to several parties in one transaction, `tx`:
 * each party's rows get its own slots, and the numbers are drawn once for
 * all of them, in posting order, so no two rows share one.
 */
export async function preparePartyPostings<R extends CustomerRowInput | SupplierRowInput>(
  kind: PartyKind,
  postings: readonly PartyPosting<R>[],
  tx: Db,
  now?: string,
): Promise<PreparedPartyRows> {
  const prepared: PreparedPartyRows = { posted: [], inserts: [] };
  const wanted = postings.filter((p) => p.rows.length);
  const total = wanted.reduce((sum, p) => sum + p.rows.length, 0);
  if (!total) return prepared;
  for (const p of wanted) for (const row of p.rows) checkRow(kind, row);
  const [{ businessId, deviceId }, numbers, starts, accounts] = await Promise.all([
    writeScope(),
    nextTransactionNumbers(kind === 'customer' ? 'customer_txn' : 'supplier_txn', total, tx),
    Promise.all(wanted.map((p) => ledgerSlotStart(kind, p.partyId, tx, now))),
    Promise.all(wanted.flatMap((p) => p.rows.map((row) => resolvePartyAccount(row, tx)))),
  ]);
  let next = 0;
  wanted.forEach((p, k) => {
    const start = starts[k] ?? '';
    const skip = p.skipSeconds ?? 0;
    const slots = p.rows.map((_, i) => (i + skip === 0 ? start : addSecondsUTC(start, i + skip)));
    const draws = { businessId, deviceId, slots, numbers: numbers.slice(next, next + p.rows.length), accounts: accounts.slice(next, next + p.rows.length) };
    next += p.rows.length;
    const part = partyRowInserts(kind, p.partyId, p.rows, draws, tx);
    prepared.posted.push(...part.posted);
    prepared.inserts.push(...part.inserts);
  });
  return prepared;
}

/**
 * The update that rewrites the advance note of an invoice's "invoice" rows
 * (those without a note or with an advance note), not yet run; `note` null
 * clears it. The only change ever made to a posted row: its amount and
 * everything else stay.
 */
export function invoiceAdvanceNoteUpdate(invoiceId: string, note: string | null, tx: Db, now: string) {
  const t = customer_transactions;
  return tx.update(t).set({ note, updated_at: now }).where(and(eq(t.invoice_id, invoiceId), eq(t.type, 'invoice'), advanceNoteSlot(t.note)));
}

/** The twin of `invoiceAdvanceNoteUpdate` for a purchase's "invoice" rows on the supplier's ledger. */
export function purchaseAdvanceNoteUpdate(purchaseId: string, note: string | null, tx: Db, now: string) {
  const t = supplier_transactions;
  return tx.update(t).set({ note, updated_at: now }).where(and(eq(t.purchase_id, purchaseId), eq(t.type, 'invoice'), advanceNoteSlot(t.note)));
}

/** A note an advance may rewrite: none, or one an advance wrote. */
function advanceNoteSlot(note: typeof customer_transactions.note | typeof supplier_transactions.note): SQL | undefined {
  return or(isNull(note), eq(note, ''), sql`lower(${note}) LIKE '%paid in advance –%'`, sql`lower(${note}) LIKE '%paid from advance –%'`);
}

async function postRows(
  kind: PartyKind,
  partyId: string,
  rows: readonly (CustomerRowInput | SupplierRowInput)[],
  options: PostOptions,
): Promise<PostedPartyRow[]> {
  if (!rows.length) return [];
  for (const row of rows) checkRow(kind, row);
  return dbTransaction(async (tx) => {
    const draws = await drawPartyRows(kind, partyId, rows, tx, options.now);
    const prepared = partyRowInserts(kind, partyId, rows, draws, tx);
    for (const insert of prepared.inserts) await insert;
    return prepared.posted;
  }, options.conn ?? db);
}

/** Writes rows to a customer's ledger, in order, as one operation. */
export function postCustomerRows(customerId: string, rows: readonly CustomerRowInput[], options: PostOptions = {}): Promise<PostedPartyRow[]> {
  return postRows('customer', customerId, rows, options);
}

/** Writes rows to a supplier's ledger, in order, as one operation. */
export function postSupplierRows(supplierId: string, rows: readonly SupplierRowInput[], options: PostOptions = {}): Promise<PostedPartyRow[]> {
  return postRows('supplier', supplierId, rows, options);
}

// ---- money a document took in, and splitting reversals over it

export interface ReversalLeg {
  account_id: string | null;
  amount_cents: number;
}

export type TrackedCash = Map<string, number>;

/** The account of the document's newest payment row that names one: where a refund goes back to. */
async function accountOfNewestPayment(kind: PartyKind, documentId: string, conn: Db): Promise<string | null> {
  const t = tableOf(kind);
  const docColumn = kind === 'customer' ? customer_transactions.invoice_id : supplier_transactions.purchase_id;
  const rows = await conn
    .select({ account_id: t.account_id })
    .from(t)
    .where(and(eq(t.business_id, await businessOrLocal()), eq(docColumn, documentId), eq(t.type, 'payment'), isNull(t.deleted_at), isNotNull(t.account_id)))
    .orderBy(desc(t.created_at))
    .limit(1);
  return rows[0]?.account_id ?? null;
}

export function accountForInvoicePayments(invoiceId: string, conn: Db = db): Promise<string | null> {
  return accountOfNewestPayment('customer', invoiceId, conn);
}

export function accountForPurchasePayments(purchaseId: string, conn: Db = db): Promise<string | null> {
  return accountOfNewestPayment('supplier', purchaseId, conn);
}

function positiveSums(rows: readonly { account_id: string | null; total: number }[]): TrackedCash {
  const out: TrackedCash = new Map();
  for (const r of rows) if (r.account_id && toNumber(r.total) > 0) out.set(r.account_id, toNumber(r.total));
  return out;
}

/**
 * Per account, the net money received on an invoice: its rows that name an
 * account, skipping those whose reference is set and differs from
 * `reference` (with none given, only rows without a reference count).
 */
export async function invoiceTrackedCash(invoiceId: string, reference?: string | null, conn: Db = db): Promise<TrackedCash> {
  const t = customer_transactions;
  const ref = reference ?? null;
  const rows = await conn
    .select({ account_id: t.account_id, total: sql<number>`SUM(${customerTxnDirectionSql(t.type, t.amount_cents)})`.mapWith(Number) })
    .from(t)
    .where(
      and(
        eq(t.business_id, await businessOrLocal()),
        eq(t.invoice_id, invoiceId),
        isNull(t.deleted_at),
        isNotNull(t.account_id),
        ref === null ? sql`(${t.reference} IS NULL OR ${t.reference} = '')` : or(isNull(t.reference), eq(t.reference, ''), eq(t.reference, ref)),
      ),
    )
    .groupBy(t.account_id);
  return positiveSums(rows);
}

/** Per account, the net money paid out for a purchase. */
export async function purchaseTrackedCash(purchaseId: string, conn: Db = db): Promise<TrackedCash> {
  const t = supplier_transactions;
  const rows = await conn
    .select({ account_id: t.account_id, total: sql<number>`SUM(-${supplierTxnDirectionSql(t.type, t.amount_cents)})`.mapWith(Number) })
    .from(t)
    .where(and(eq(t.business_id, await businessOrLocal()), eq(t.purchase_id, purchaseId), isNull(t.deleted_at), isNotNull(t.account_id)))
    .groupBy(t.account_id);
  return positiveSums(rows);
}

function entriesOf(tracked: TrackedCash | Readonly<Record<string, number>>): [string, number][] {
  return tracked instanceof Map ? [...tracked.entries()] : Object.entries(tracked);
}

/**
 * Splits money to hand back over the accounts that took it in: the largest
 * first (ties by account id), each up to what it took; what was never
 * tracked goes back through no account.
 */
export function splitReversalByAccount(amountCents: number, tracked: TrackedCash | Readonly<Record<string, number>>): ReversalLeg[] {
  if (!(amountCents > 0)) return [];
  const ordered = entriesOf(tracked)
    .filter(([, v]) => v > 0)
    .sort(([ia, a], [ib, b]) => (b !== a ? b - a : ia < ib ? -1 : ia > ib ? 1 : 0));
  const legs: ReversalLeg[] = [];
  let remaining = amountCents;
  for (const [accountId, available] of ordered) {
    if (remaining <= 0) break;
    const take = Math.min(remaining, available);
    legs.push({ account_id: accountId, amount_cents: take });
    remaining -= take;
  }
  if (remaining > 0) legs.push({ account_id: null, amount_cents: remaining });
  return legs;
}

/**
 * Lays a new amount along earlier legs, in their order, each up to its
 * amount; the rest goes to the fallback account's leg (added to it when
 * there is one, else as a new leg).
 */
export function mirrorReversalLegs(amountCents: number, legs: readonly ReversalLeg[], fallbackAccountId: string | null): ReversalLeg[] {
  if (!(amountCents > 0)) return [];
  const out: ReversalLeg[] = [];
  let remaining = amountCents;
  for (const leg of legs) {
    if (remaining <= 0) break;
    const take = Math.min(remaining, leg.amount_cents);
    if (take <= 0) continue;
    out.push({ account_id: leg.account_id, amount_cents: take });
    remaining -= take;
  }
  if (remaining > 0) {
    const target = out.find((l) => l.account_id === fallbackAccountId);
    if (target) target.amount_cents += remaining;
    else out.push({ account_id: fallbackAccountId, amount_cents: remaining });
  }
  return out;
}
