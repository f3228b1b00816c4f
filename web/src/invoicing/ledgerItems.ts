/**
 * The items of a sales invoice or credit note for the customer ledger
 * report, found by its number ("INV-…", "CR-…") or its id. A document of
 * another business, or none, has no items. Installed once per page.
 */
import { and, eq, sql } from 'drizzle-orm';
import { db } from '../data/database';
import { sales_invoice_items, sales_invoices } from '../data/schema';
import { businessOrLocal } from '../ledger/scope';
import { describeItemLines } from '../parties/ledgerItems';
import { setLedgerItemSource, type LedgerDocumentRef, type LedgerItem } from '../parties/ledgerView';

export async function invoiceLedgerItems(doc: LedgerDocumentRef): Promise<LedgerItem[]> {
  const si = sales_invoices;
  const match = doc.by === 'id' ? eq(si.id, doc.value) : eq(si.invoice_no, doc.value);
  const [invoice] = await db.select({ id: si.id }).from(si).where(and(eq(si.business_id, await businessOrLocal()), match)).limit(1);
  if (!invoice) return [];
  const lines = await db.select().from(sales_invoice_items).where(eq(sales_invoice_items.invoice_id, invoice.id)).orderBy(sql`rowid`);
  // A serialized line's batch is the id of the unit it sold.
  return describeItemLines(
    lines.map((l) => ({ variant_id: l.variant_id, qty: l.qty, unit: l.unit, unit_factor: l.unit_factor, price_cents: l.price_cents, perBaseUnit: false, serial_ids: [l.batch_no] })),
  );
}

export function installInvoiceLedgerItems(): void {
  setLedgerItemSource('invoice', { items: invoiceLedgerItems });
}
