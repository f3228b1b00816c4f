/**
 * Money a customer pays on account, and the customer context an invoice
 * print shows: the balance before the invoice and the payments made just
 * before it. A payment is posted through the party ledger like every other
 * customer row (its number, its account, its place after the customer's
 * newest row), with its audit entry in the same transaction.
 */
import { and, desc, eq, isNull, lt, sql } from 'drizzle-orm';
import { auditInsert } from '../access/audit';
import { getSignedInUser } from '../access/currentUser';
import { db, dbTransaction, type Db } from '../data/database';
import { customer_transactions } from '../data/schema';
import { partySignedAmountSql, postCustomerRows, type PartyMethod } from '../ledger/partyLedger';
import { businessOrLocal, writeScope } from '../ledger/scope';
import { INVOICE_ERRORS, invoiceError } from './errors';
import { checkTender, readCustomer } from './shared';

export interface CustomerPaymentInput {
  customer_id: string;
  amount_cents: number;
  method?: PartyMethod | null;
  account_id?: string | null;
  reference?: string | null;
  user_id?: string | null;
  note?: string | null;
}

/** Writes the payment row and its audit entry; answers the row's id. Fails with "CUSTOMER_NOT_FOUND" or "INVALID_AMOUNT", writing nothing. */
export async function recordCustomerPayment(input: CustomerPaymentInput): Promise<string> {
  const method = checkTender(input.method);
  const userId = input.user_id !== undefined ? input.user_id : (getSignedInUser()?.id ?? null);
  const { businessId, deviceId } = await writeScope();
  return dbTransaction(async (tx) => {
    if (!(await readCustomer(tx, input.customer_id, businessId))) throw invoiceError(INVOICE_ERRORS.customerNotFound);
    const [posted] = await postCustomerRows(
      input.customer_id,
      [{ type: 'payment', amount_cents: input.amount_cents, method, account_id: input.account_id ?? null, reference: input.reference, note: input.note, user_id: userId }],
      { conn: tx },
    );
    if (!posted) throw new Error('the ledger row was not written');
    await auditInsert(
      { user_id: userId, action: 'customer_payment', entity: 'customer_transaction', entity_id: input.customer_id, payload: JSON.stringify({ amount_cents: input.amount_cents, method }) },
      { businessId, deviceId },
      tx,
    );
    return posted.id;
  });
}

const ct = customer_transactions;

/**
 * The customer's balance just before an invoice: the signed sum of its
 * rows of this business made strictly before the invoice's own "invoice"
 * row (else before `fallbackTime`, the invoice's time); 0 without either.
 */
export async function getCustomerPreviousBalance(customerId: string, invoiceId: string, fallbackTime?: string | null, conn: Db = db): Promise<number> {
  const businessId = await businessOrLocal();
  const own = await conn
    .select({ at: ct.created_at })
    .from(ct)
    .where(and(eq(ct.invoice_id, invoiceId), eq(ct.type, 'invoice'), isNull(ct.deleted_at)))
    .orderBy(ct.created_at)
    .limit(1);
  const cut = own[0]?.at ?? fallbackTime ?? null;
  if (!cut) return 0;
  const rows = await conn
    .select({ balance: sql<number>`COALESCE(SUM(${partySignedAmountSql('customer', ct.type, ct.amount_cents)}), 0)`.mapWith(Number) })
    .from(ct)
    .where(and(eq(ct.business_id, businessId), eq(ct.customer_id, customerId), isNull(ct.deleted_at), lt(ct.created_at, cut)));
  return rows[0]?.balance ?? 0;
}

export interface PreviousPayment {
  id: string;
  created_at: string;
  amount_cents: number;
  method: string | null;
  reference: string | null;
}

/** The customer's payments made strictly before `before`, newest first, leaving out the invoice's own. */
export async function getCustomerPreviousPayments(customerId: string, before: string, invoiceId?: string | null, limit = 5, conn: Db = db): Promise<PreviousPayment[]> {
  const businessId = await businessOrLocal();
  const rows = await conn
    .select({ id: ct.id, created_at: ct.created_at, amount_cents: ct.amount_cents, method: ct.method, reference: ct.reference, invoice_id: ct.invoice_id })
    .from(ct)
    .where(and(eq(ct.business_id, businessId), eq(ct.customer_id, customerId), eq(ct.type, 'payment'), lt(ct.created_at, before)))
    .orderBy(desc(ct.created_at))
    .limit(limit * 2);
  return rows
    .filter((r) => !invoiceId || r.invoice_id !== invoiceId)
    .slice(0, limit)
    .map(({ invoice_id: _invoice, ...r }) => r);
}
