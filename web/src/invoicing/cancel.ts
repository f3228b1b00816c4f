/**
 * `deleteInvoice` cancels an invoice: it and its credit notes become
 * "cancelled" and soft-deleted, the customer gets a credit for the invoice,
 * its payments are reversed on the accounts that took them, the credit
 * notes' credits and refunds are mirrored, the returned goods leave stock
 * again, the sold goods come back, and its serial units go back on sale.
 *
 * The invoice's status, its lines, its credit notes and their ledger rows,
 * and the money it took in are read inside the writing transaction: two
 * cancels of one invoice at once cannot both pass, and a payment recorded
 * on it just before is reversed too.
 *
 * Sold goods come back only when the invoice took them: when its sale
 * movement exists, or when it is older than the movement log keeps (the
 * pruning may have removed that movement).
 */
import { and, asc, eq, inArray, isNull, sql } from 'drizzle-orm';
import { auditInsert } from '../access/audit';
import { serviceError } from '../catalogue/context';
import { STOCK_MOVEMENT_RETENTION_DAYS } from '../catalogue/movements';
import { QTY_SCALE, fixedQtyInBaseUnits } from '../catalogue/quantity';
import { serialUnitWrites } from '../catalogue/serials';
import { stockWrites, type StockMovementPlan } from '../catalogue/stockWrites';
import { dbTransactionEndingWith } from '../data/database';
import { getActiveLocationId } from '../data/identity';
import { customer_transactions, sales_invoice_items, sales_invoices, serial_units, stock_movements, variants } from '../data/schema';
import { ledgerNowMs } from '../ledger/clock';
import {
  invoiceTrackedCash,
  legAccount,
  partyNotes,
  preparePartyPostings,
  splitReversalByAccount,
  type CustomerRowInput,
} from '../ledger/partyLedger';
import { trimmedOrNull, writeScope } from '../ledger/scope';
import { getCurrentDateTime } from '../lib/dates';
import { INVOICE_TEXT_KEYS } from './errors';
import { invoiceClock, liveInvoiceQuery, type Write } from './shared';

export interface CancelRequest {
  invoiceId: string;
  reason?: string | null;
  userId?: string | null;
}

type Line = Pick<typeof sales_invoice_items.$inferSelect, 'invoice_id' | 'variant_id' | 'batch_no' | 'qty' | 'unit' | 'unit_factor'>;

/**
 * The factor a credit line's quantity is counted in: its own when it has a
 * unit; else that of the invoice line of the same variant and batch without
 * a unit, else of any invoice line of that variant and batch, else 1.
 */
export function creditLineFactor(line: Line, invoiceLines: readonly Line[]): number {
  if (line.unit) return line.unit_factor;
  const same = invoiceLines.filter((l) => l.variant_id === line.variant_id && l.batch_no === line.batch_no);
  return (same.find((l) => !l.unit) ?? same[0])?.unit_factor ?? QTY_SCALE;
}

export async function deleteInvoice(request: CancelRequest): Promise<void> {
  const invoiceId = request.invoiceId;
  const reason = trimmedOrNull(request.reason);
  const userId = request.userId ?? null;
  const { businessId, deviceId } = await writeScope();
  const locationId = getActiveLocationId();
  const { now } = invoiceClock();
  const retentionCut = getCurrentDateTime(ledgerNowMs() - STOCK_MOVEMENT_RETENTION_DAYS * 86_400_000);

  await dbTransactionEndingWith(async (tx) => {
    const notes = tx
      .select({ id: sales_invoices.id })
      .from(sales_invoices)
      .where(and(eq(sales_invoices.ref_invoice_id, invoiceId), eq(sales_invoices.type, 'credit_note'), isNull(sales_invoices.deleted_at)));
    const lineColumns = {
      invoice_id: sales_invoice_items.invoice_id,
      variant_id: sales_invoice_items.variant_id,
      batch_no: sales_invoice_items.batch_no,
      qty: sales_invoice_items.qty,
      unit: sales_invoice_items.unit,
      unit_factor: sales_invoice_items.unit_factor,
    };
    const [invoices, lines, creditNotes, creditLines, ledgerRows, saleMoves, tracking, units] = await Promise.all([
      liveInvoiceQuery(tx, invoiceId, businessId),
      tx.select(lineColumns).from(sales_invoice_items).where(eq(sales_invoice_items.invoice_id, invoiceId)).orderBy(sql`rowid`),
      tx
        .select({ id: sales_invoices.id, invoice_no: sales_invoices.invoice_no })
        .from(sales_invoices)
        .where(and(eq(sales_invoices.ref_invoice_id, invoiceId), eq(sales_invoices.type, 'credit_note'), isNull(sales_invoices.deleted_at))),
      tx.select(lineColumns).from(sales_invoice_items).where(inArray(sales_invoice_items.invoice_id, notes)).orderBy(sql`rowid`),
      tx
        .select()
        .from(customer_transactions)
        .where(and(eq(customer_transactions.invoice_id, invoiceId), eq(customer_transactions.business_id, businessId)))
        .orderBy(asc(customer_transactions.created_at), sql`rowid`),
      tx
        .select({ id: stock_movements.id })
        .from(stock_movements)
        .where(and(eq(stock_movements.ref_id, invoiceId), eq(stock_movements.ref_type, 'sales_invoice'), eq(stock_movements.type, 'sale')))
        .limit(1),
      tx
        .select({ id: variants.id, track_quantity: variants.track_quantity })
        .from(variants)
        .where(inArray(variants.id, tx.select({ id: sales_invoice_items.variant_id }).from(sales_invoice_items).where(eq(sales_invoice_items.invoice_id, invoiceId)))),
      tx
        .select({ id: serial_units.id })
        .from(serial_units)
        .where(and(eq(serial_units.sold_invoice_id, invoiceId), inArray(serial_units.status, ['sold', 'returned']))),
    ]);
    const invoice = invoices[0];
    if (!invoice) throw serviceError(INVOICE_TEXT_KEYS.invoiceNotFound);
    if (invoice.type === 'credit_note') throw serviceError(INVOICE_TEXT_KEYS.creditNoteNoCancel);
    if (invoice.status === 'cancelled') throw serviceError(INVOICE_TEXT_KEYS.invoiceAlreadyCancelled);
    const no = invoice.invoice_no;
    const tracked = await invoiceTrackedCash(invoiceId, no, tx);
    const legs = splitReversalByAccount(invoice.paid_cents, tracked);
    const noteNumbers = new Map(creditNotes.map((c) => [c.invoice_no, c]));
    const returnRows = ledgerRows.filter((r) => (r.type === 'credit_note' || r.type === 'debit_adjustment') && r.reference !== null && noteNumbers.has(r.reference));
    const restores = invoice.created_at < retentionCut || saleMoves.length > 0;
    const tracks = new Set(tracking.filter((v) => v.track_quantity).map((v) => v.id));
    const common = { invoice_id: invoiceId, user_id: userId };

    const rows: CustomerRowInput[] = [];
    if (invoice.total_cents > 0) rows.push({ ...common, type: 'credit_note', amount_cents: invoice.total_cents, reference: no, note: partyNotes.cancelled(no, reason), no_account: true });
    for (const leg of legs) rows.push({ ...common, type: 'debit_adjustment', amount_cents: leg.amount_cents, reference: no, note: partyNotes.paymentReversal(no), ...legAccount(leg) });
    for (const r of returnRows) {
      rows.push({
        ...common,
        type: r.type === 'credit_note' ? 'debit_adjustment' : 'credit_adjustment',
        amount_cents: r.amount_cents,
        reference: no,
        note: partyNotes.returnReversal(r.reference ?? ''),
        ...legAccount({ account_id: r.account_id, amount_cents: r.amount_cents }),
      });
    }
    // The reversals start one second after the slot even when no credit was written.
    const posted = await preparePartyPostings('customer', [{ partyId: invoice.customer_id, rows, skipSeconds: invoice.total_cents > 0 ? 0 : 1 }], tx, now);

    const writes: Write[] = [
      tx.update(sales_invoices).set({ status: 'cancelled', deleted_at: now, updated_at: now }).where(eq(sales_invoices.id, invoiceId)),
      ...posted.inserts,
    ];
    if (creditNotes.length) {
      writes.push(
        tx
          .update(sales_invoices)
          .set({ status: 'cancelled', deleted_at: now, updated_at: now })
          .where(inArray(sales_invoices.id, creditNotes.map((c) => c.id))),
      );
    }
    const movements: StockMovementPlan[] = [];
    for (const line of creditLines) {
      if (!tracks.has(line.variant_id)) continue;
      const base = fixedQtyInBaseUnits(line.qty, creditLineFactor(line, lines));
      movements.push({ variant_id: line.variant_id, batch_no: line.batch_no, delta: -base, type: 'adjust', reason });
    }
    if (restores) {
      for (const line of lines) {
        if (!tracks.has(line.variant_id)) continue;
        movements.push({ variant_id: line.variant_id, batch_no: line.batch_no, delta: fixedQtyInBaseUnits(line.qty, line.unit_factor), type: 'refund', reason });
      }
    }
    writes.push(...stockWrites(movements, { businessId, deviceId, locationId, refId: invoiceId, refType: 'sales_invoice', userId, now }, tx));
    if (units.length) writes.push(...serialUnitWrites.restoredFromInvoice(units.map((u) => u.id), invoiceId, businessId, tx));
    writes.push(
      auditInsert(
        {
          user_id: userId,
          action: 'delete_invoice',
          entity: 'sales_invoice',
          entity_id: invoiceId,
          payload: JSON.stringify({
            invoice_no: no,
            status_was: invoice.status,
            total_cents: invoice.total_cents,
            paid_cents: invoice.paid_cents,
            payments_reversed: invoice.paid_cents > 0 ? 1 : 0,
            returns_voided: creditNotes.length,
            customer_id: invoice.customer_id,
            items_count: lines.length,
            reason,
          }),
        },
        { businessId, deviceId },
        tx,
      ),
    );
    return writes;
  });
}
