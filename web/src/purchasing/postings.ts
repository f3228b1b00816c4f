/**
 * What a purchase posts besides its own rows: the bill and the money paid
 * with it on the supplier's ledger (only through `postSupplierRows`), the
 * advance the supplier already holds, and the bilty as an expense. Each
 * function runs inside the caller's transaction, so its reads see that
 * transaction's earlier writes.
 */
import { and, asc, eq, isNull, notInArray, or, sql } from 'drizzle-orm';
import { db, type Db } from '../data/database';
import { getActiveLocationId } from '../data/identity';
import { expense_categories, expenses, purchases, supplier_transactions } from '../data/schema';
import { defaultAccountForMethod } from '../ledger/defaults';
import { getAccountById } from '../ledger/accounts';
import { tenderForAccountKind } from '../ledger/direction';
import { codeError, LEDGER_ERRORS } from '../ledger/errors';
import { partyNotes, partySignedAmountSql, postSupplierRows, type PartyMethod, type SupplierRowInput } from '../ledger/partyLedger';
import { businessOrLocal } from '../ledger/scope';
import { getCurrentDate } from '../lib/dates';
import { filled } from '../catalogue/textKeys';
import { ledgerNowMs } from '../ledger/clock';

/** The expense id of a purchase's bilty: one row per purchase, found again on every later change. */
export const freightExpenseId = (purchaseId: string): string => `frt-${purchaseId}`;

/** The note of a bilty expense (the dash is an en dash). */
export const freightNote = (purchaseNo: string): string => `Bilty – ${purchaseNo}`;

/**
 * What the supplier holds in advance: max(0, −balance) over its live rows.
 * With `purchaseId`, that purchase's rows and its returns' rows are left out.
 */
export async function supplierAdvanceHeld(supplierId: string, conn: Db = db, purchaseId?: string): Promise<number> {
  const t = supplier_transactions;
  const businessId = await businessOrLocal();
  let own: string[] = [];
  if (purchaseId) {
    const returns = await conn
      .select({ id: purchases.id })
      .from(purchases)
      .where(and(eq(purchases.ref_purchase_id, purchaseId), eq(purchases.type, 'credit_note')));
    own = [purchaseId, ...returns.map((r) => r.id)];
  }
  const rows = await conn
    .select({ balance: sql<number>`COALESCE(SUM(${partySignedAmountSql('supplier', t.type, t.amount_cents)}), 0)`.mapWith(Number) })
    .from(t)
    .where(
      and(
        eq(t.business_id, businessId),
        eq(t.supplier_id, supplierId),
        isNull(t.deleted_at),
        own.length ? or(isNull(t.purchase_id), notInArray(t.purchase_id, own)) : undefined,
      ),
    );
  return Math.max(0, -(rows[0]?.balance ?? 0));
}

/**
 * The advance a purchase may use. A received purchase of the same supplier
 * keeps at least what it already used; any other (or none) may use what the
 * supplier holds over all its rows.
 */
export async function advanceAllowanceFor(supplierId: string, purchaseId: string | null | undefined, conn: Db = db): Promise<number> {
  if (purchaseId) {
    const rows = await conn
      .select({ supplier_id: purchases.supplier_id, status: purchases.status, advance_cents: purchases.advance_cents })
      .from(purchases)
      .where(and(eq(purchases.id, purchaseId), isNull(purchases.deleted_at)))
      .limit(1);
    const p = rows[0];
    if (p?.status === 'received' && p.supplier_id === supplierId) {
      return Math.max(p.advance_cents, await supplierAdvanceHeld(supplierId, conn, purchaseId));
    }
  }
  return supplierAdvanceHeld(supplierId, conn);
}

/** For the editor, outside any transaction: the advance this supplier offers this purchase. */
export function getPurchaseAdvanceAllowance(supplierId: string, purchaseId?: string | null): Promise<number> {
  return advanceAllowanceFor(supplierId, purchaseId);
}

export interface PurchasePosting {
  purchaseId: string;
  purchaseNo: string;
  totalCents: number;
  paidCents: number;
  advanceCents: number;
  /** The account the payment leaves from; the default cash account when null. */
  payment?: PaymentAccount | null;
  userId: string | null;
  now: string;
}

export interface PaymentAccount {
  account_id: string;
  method: PartyMethod | null;
}

/**
 * Checks inside the transaction that the chosen account can take a payment
 * (not deleted, active, with a payment kind) and answers it with the
 * method its kind stands for; no account chosen answers null.
 */
export async function readPaymentAccount(tx: Db, accountId: string | null | undefined): Promise<PaymentAccount | null> {
  if (!accountId) return null;
  const account = await getAccountById(accountId, tx);
  if (!account) throw codeError(LEDGER_ERRORS.accountNotFound);
  if (!account.active) throw codeError(LEDGER_ERRORS.accountInactive);
  if (!account.payment_kind) throw codeError(LEDGER_ERRORS.accountNotATender);
  return { account_id: account.id, method: tenderForAccountKind(account.payment_kind) };
}

/**
 * The account a bill's payment is posted to: the chosen one, checked as
 * `readPaymentAccount` checks it, else the default cash account with the
 * method "cash"; none when neither exists.
 */
export async function paymentAccountOrCash(tx: Db, accountId: string | null | undefined): Promise<PaymentAccount | null> {
  const chosen = await readPaymentAccount(tx, accountId);
  if (chosen) return chosen;
  const cash = await defaultAccountForMethod('cash', tx);
  return cash ? { account_id: cash, method: 'cash' } : null;
}

/** The bill's "invoice" row and the payment made with it; nothing when both are 0. */
export async function postPurchaseToSupplier(tx: Db, supplierId: string, p: PurchasePosting): Promise<void> {
  const rows: SupplierRowInput[] = [];
  const common = { purchase_id: p.purchaseId, reference: p.purchaseNo, user_id: p.userId };
  if (p.totalCents > 0) {
    rows.push({ ...common, type: 'invoice', amount_cents: p.totalCents, note: partyNotes.advance(p.advanceCents, p.totalCents, p.purchaseNo) });
  }
  if (p.paidCents > 0) {
    const via = p.payment ? { method: p.payment.method, account_id: p.payment.account_id } : { method: 'cash' as const };
    rows.push({ ...common, type: 'payment', amount_cents: p.paidCents, ...via, note: partyNotes.payment(p.paidCents, p.totalCents, p.purchaseNo) });
  }
  if (rows.length) await postSupplierRows(supplierId, rows, { conn: tx, now: p.now });
}

export interface FreightSync {
  purchaseId: string;
  purchaseNo: string;
  freightCents: number;
  /** The purchase's date; today's local date when none. */
  paidDate: string | null;
  userId: string | null;
  businessId: string;
  deviceId: string;
  now: string;
}

/**
 * Keeps the bilty expense in step with the purchase: soft-deleted at 0,
 * revived and rewritten when it exists, else inserted in the business's
 * transport category (the first live category with the "Car" icon; none
 * when the business has no such category).
 */
export async function syncFreightExpense(tx: Db, f: FreightSync): Promise<void> {
  const id = freightExpenseId(f.purchaseId);
  const found = await tx.select({ id: expenses.id }).from(expenses).where(eq(expenses.id, id)).limit(1);
  if (f.freightCents <= 0) {
    if (found[0]) await tx.update(expenses).set({ deleted_at: f.now, updated_at: f.now }).where(and(eq(expenses.id, id), isNull(expenses.deleted_at)));
    return;
  }
  const paidAt = filled(f.paidDate) ?? getCurrentDate(ledgerNowMs());
  if (found[0]) {
    await tx
      .update(expenses)
      .set({ amount_cents: f.freightCents, paid_at: paidAt, reference: f.purchaseNo, note: freightNote(f.purchaseNo), deleted_at: null, updated_at: f.now })
      .where(eq(expenses.id, id));
    return;
  }
  const [category, account] = await Promise.all([
    tx
      .select({ id: expense_categories.id })
      .from(expense_categories)
      .where(and(eq(expense_categories.business_id, f.businessId), eq(expense_categories.icon, 'Car'), isNull(expense_categories.deleted_at)))
      .orderBy(asc(expense_categories.sort_order), asc(expense_categories.created_at), asc(expense_categories.id))
      .limit(1),
    defaultAccountForMethod('cash', tx),
  ]);
  await tx.insert(expenses).values({
    id,
    business_id: f.businessId,
    device_id: f.deviceId,
    category_id: category[0]?.id ?? null,
    amount_cents: f.freightCents,
    payment_method: 'cash',
    account_id: account,
    paid_at: paidAt,
    reference: f.purchaseNo,
    user_id: f.userId,
    location_id: getActiveLocationId(),
    note: freightNote(f.purchaseNo),
    created_at: f.now,
  });
}

/** Ids of the live returns of a purchase. */
export async function liveReturnIds(tx: Db, purchaseId: string): Promise<string[]> {
  const rows = await tx
    .select({ id: purchases.id })
    .from(purchases)
    .where(and(eq(purchases.ref_purchase_id, purchaseId), eq(purchases.type, 'credit_note'), isNull(purchases.deleted_at)));
  return rows.map((r) => r.id);
}

