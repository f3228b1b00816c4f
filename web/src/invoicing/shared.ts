/**
 * What the invoice operations share: their clock, the checks of what a
 * caller sends, the reads of an invoice and a customer inside the writing
 * transaction, the open advance, and telling a clash of document numbers
 * from other failures.
 *
 * Invoice times come from the ledger's clock, as the customer rows they
 * post do, so one pinned clock orders a test's documents and ledger rows.
 */
import { and, eq, isNull, ne, or, sql } from 'drizzle-orm';
import type { BatchItem } from 'drizzle-orm/batch';
import type { Db } from '../data/database';
import { customer_transactions, customers, sales_invoices } from '../data/schema';
import { getCurrentDate } from '../lib/dates';
import { errorTextWithCauses } from '../lib/errorTexts';
import { ledgerNow, ledgerNowMs } from '../ledger/clock';
import { partySignedAmountSql } from '../ledger/partyLedger';
import { BATCH_FULFILLMENT_MODES, type BatchFulfillmentMode, type InvoiceLineInput } from './allocation';
import { INVOICE_ERRORS, invoiceError } from './errors';
import { storedCentsProblem } from '../lib/money';

export type Write = BatchItem<'sqlite'>;

/** Draws of a document number before giving up. */
export const NUMBER_ATTEMPTS = 5;

export const TENDERS = ['cash', 'card', 'e-wallet'] as const;
export type Tender = (typeof TENDERS)[number];

export function invoiceClock(): { now: string; today: string } {
  const ms = ledgerNowMs();
  return { now: ledgerNow(), today: getCurrentDate(ms) };
}

// ---- checks of what callers send; each throws a code and nothing is written

// The money rule: whole cents, not negative, at most the largest amount.
const isWholeCents = (v: unknown) => storedCentsProblem(v) === null;

/** An optional amount: absent is 0; anything else must be whole cents, not negative, at most the largest amount. */
export function centsOrZero(v: unknown): number {
  if (v === undefined || v === null) return 0;
  if (!isWholeCents(v)) throw invoiceError(INVOICE_ERRORS.invalidAmount);
  return v as number;
}

/** A quantity must be a finite number above 0. */
export function checkQuantity(v: unknown): number {
  if (typeof v !== 'number' || !Number.isFinite(v) || v <= 0) throw invoiceError(INVOICE_ERRORS.invalidQuantity);
  return v;
}

export function checkLines(lines: unknown): InvoiceLineInput[] {
  if (lines === undefined || lines === null) return [];
  if (!Array.isArray(lines)) throw invoiceError(INVOICE_ERRORS.invalidQuantity);
  for (const line of lines as (InvoiceLineInput | null)[]) {
    if (!line || typeof line.variant_id !== 'string' || !line.variant_id) throw invoiceError(INVOICE_ERRORS.itemNotFound);
    checkQuantity(line.qty);
    if (line.qty_stock !== undefined && line.qty_stock !== null) checkQuantity(line.qty_stock);
    if (line.alt_factor !== undefined && line.alt_factor !== null) checkQuantity(line.alt_factor);
    if (!isWholeCents(line.price_cents)) throw invoiceError(INVOICE_ERRORS.invalidAmount);
    for (const v of [line.discount_cents, line.promo_discount_cents, line.tax_cents, line.tax_amount_cents, line.tax_rate_bps]) centsOrZero(v);
  }
  return lines as InvoiceLineInput[];
}

export function checkMode(mode: unknown): BatchFulfillmentMode {
  if (mode === undefined || mode === null) return 'fefo';
  if (!BATCH_FULFILLMENT_MODES.includes(mode as BatchFulfillmentMode)) return 'fefo';
  return mode as BatchFulfillmentMode;
}

export function checkTender(method: unknown): Tender {
  if (method === undefined || method === null) return 'cash';
  if (!TENDERS.includes(method as Tender)) throw invoiceError(INVOICE_ERRORS.invalidMethod);
  return method as Tender;
}

// ---- reads inside the writing transaction

export type InvoiceRow = typeof sales_invoices.$inferSelect;

/** The live (not deleted) document of this business with that id. */
export function liveInvoiceQuery(tx: Db, id: string, businessId: string) {
  return tx
    .select()
    .from(sales_invoices)
    .where(and(eq(sales_invoices.id, id), eq(sales_invoices.business_id, businessId), isNull(sales_invoices.deleted_at)))
    .limit(1);
}

export interface InvoiceCustomer {
  id: string;
  credit_limit_cents: number | null;
  filer_status: string | null;
  tax_number: string | null;
  sales_tax_number: string | null;
}

/** The customer of this business, not deleted; none when there is no such customer. */
export async function readCustomer(tx: Db, id: string, businessId: string): Promise<InvoiceCustomer | undefined> {
  const rows = await tx
    .select({
      id: customers.id,
      credit_limit_cents: customers.credit_limit_cents,
      filer_status: customers.filer_status,
      tax_number: customers.tax_number,
      sales_tax_number: customers.sales_tax_number,
    })
    .from(customers)
    .where(and(eq(customers.id, id), eq(customers.business_id, businessId), isNull(customers.deleted_at)))
    .limit(1);
  return rows[0];
}

/**
 * What the customer has paid ahead and not yet used: the credit balance of
 * its rows in this business, 0 when it owes. `withoutInvoiceId` leaves that
 * invoice's own rows out.
 */
export async function openAdvance(customerId: string, businessId: string, tx: Db, withoutInvoiceId?: string): Promise<number> {
  const t = customer_transactions;
  const rows = await tx
    .select({ balance: sql<number>`COALESCE(SUM(${partySignedAmountSql('customer', t.type, t.amount_cents)}), 0)`.mapWith(Number) })
    .from(t)
    .where(
      and(
        eq(t.business_id, businessId),
        eq(t.customer_id, customerId),
        isNull(t.deleted_at),
        withoutInvoiceId ? or(isNull(t.invoice_id), ne(t.invoice_id, withoutInvoiceId)) : undefined,
      ),
    );
  return Math.max(0, -(rows[0]?.balance ?? 0));
}

/** The advance an invoice applies: what was asked, at most what is left to pay and what is open. */
export function appliedAdvance(requested: number, total: number, paid: number, open: number): number {
  return requested > 0 ? Math.max(0, Math.min(requested, total - paid, open)) : 0;
}

/** True when a failure is the unique number index refusing a drawn number (`column`: the number's column). */
export function isDocumentNumberClash(err: unknown, column = 'invoice_no'): boolean {
  const text = errorTextWithCauses(err);
  return text.includes('UNIQUE constraint failed') && text.includes(column);
}

/**
 * Runs a document's transaction again while the number it drew clashes
 * with one stored meanwhile (another device's, arrived by sync); after
 * `NUMBER_ATTEMPTS` draws it fails with "DOCUMENT_NUMBER_FAILED". Any other
 * failure passes through at once.
 */
export async function withFreshNumber<T>(attempt: () => Promise<T>, column = 'invoice_no'): Promise<T> {
  for (let n = 1; ; n++) {
    try {
      return await attempt();
    } catch (err) {
      if (!isDocumentNumberClash(err, column)) throw err;
      if (n >= NUMBER_ATTEMPTS) throw invoiceError(INVOICE_ERRORS.numberFailed);
    }
  }
}

/** What the last statement of a transaction's ending read: the stored document number. */
export function readBackNumber(answers: readonly unknown[], what: string): string {
  const row = (answers.at(-1) as { invoice_no: string }[] | undefined)?.[0];
  if (!row) throw new Error(`${what} was committed but cannot be read back`);
  return row.invoice_no;
}

/** The header fields an invoice input carries, checked: each throws a code and nothing is written. */
export function checkInvoiceInput(data: {
  customer_id?: unknown;
  items?: unknown;
  discount_cents?: unknown;
  paid_cents?: unknown;
  advance_cents?: unknown;
  promo_discount_cents?: unknown;
  batchFulfillmentMode?: unknown;
}) {
  if (typeof data.customer_id !== 'string' || !data.customer_id) throw invoiceError(INVOICE_ERRORS.customerNotFound);
  return {
    customerId: data.customer_id,
    lines: checkLines(data.items),
    discount: centsOrZero(data.discount_cents),
    paid: centsOrZero(data.paid_cents),
    advanceAsked: centsOrZero(data.advance_cents),
    promoDiscount: centsOrZero(data.promo_discount_cents),
    mode: checkMode(data.batchFulfillmentMode),
  };
}
