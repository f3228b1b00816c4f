/**
 * The lines of a purchase for the supplier ledger report, found by its
 * number ("PUR-…", older "PO-…") or its id: each in the unit it was entered
 * in, at that unit's cost, with the serial units it brought in. A purchase
 * of another business, or none, has no lines. Installed once per page.
 */
import { and, eq, inArray, isNull, sql } from 'drizzle-orm';
import { db } from '../data/database';
import { purchase_items, purchases, serial_units } from '../data/schema';
import { businessOrLocal } from '../ledger/scope';
import { describeItemLines } from '../parties/ledgerItems';
import { setLedgerItemSource, type LedgerDocumentRef, type LedgerItem } from '../parties/ledgerView';

async function findPurchase(doc: LedgerDocumentRef): Promise<string | null> {
  const scope = eq(purchases.business_id, await businessOrLocal());
  const byId = doc.by === 'id';
  const [exact] = await db.select({ id: purchases.id }).from(purchases).where(and(scope, byId ? eq(purchases.id, doc.value) : eq(purchases.invoice_no, doc.value))).limit(1);
  if (exact || byId) return exact?.id ?? null;
  // A number typed on the purchase by hand may be in any case; the reference arrives upper-cased.
  const [typed] = await db.select({ id: purchases.id }).from(purchases).where(and(scope, sql`upper(${purchases.invoice_no}) = ${doc.value}`)).limit(1);
  return typed?.id ?? null;
}

export async function purchaseLedgerItems(doc: LedgerDocumentRef): Promise<LedgerItem[]> {
  const purchaseId = await findPurchase(doc);
  if (!purchaseId) return [];
  const lines = await db.select().from(purchase_items).where(eq(purchase_items.purchase_id, purchaseId)).orderBy(sql`rowid`);
  if (!lines.length) return [];
  // Received serial units point at their line; a returned one is the line's batch.
  const units = await db
    .select({ id: serial_units.id, line: serial_units.purchase_item_id })
    .from(serial_units)
    .where(and(inArray(serial_units.purchase_item_id, lines.map((l) => l.id)), isNull(serial_units.deleted_at)))
    .orderBy(sql`rowid`);
  const unitsOf = new Map<string, string[]>();
  for (const u of units) if (u.line) unitsOf.set(u.line, [...(unitsOf.get(u.line) ?? []), u.id]);
  return describeItemLines(
    lines.map((l) => ({
      variant_id: l.variant_id,
      qty: l.qty,
      unit: l.unit,
      unit_factor: l.unit_factor,
      price_cents: l.cost_cents,
      perBaseUnit: true,
      serial_ids: unitsOf.get(l.id) ?? [l.batch_no],
    })),
  );
}

export function installPurchaseLedgerItems(): void {
  setLedgerItemSource('purchase', { items: purchaseLedgerItems });
}
