/**
 * The items of a counter order for the customer ledger report, found by
 * its number ("ORD-…", "REC-…") or its id. An order of another business,
 * or none, has no items. Installed once per page.
 */
import { and, eq, sql } from 'drizzle-orm';
import { db } from '../../data/database';
import { order_items, orders } from '../../data/schema';
import { businessOrLocal } from '../../ledger/scope';
import { describeItemLines } from '../../parties/ledgerItems';
import { setLedgerItemSource, type LedgerDocumentRef, type LedgerItem } from '../../parties/ledgerView';

export async function orderLedgerItems(doc: LedgerDocumentRef): Promise<LedgerItem[]> {
  const match = doc.by === 'id' ? eq(orders.id, doc.value) : eq(orders.order_no, doc.value);
  const [order] = await db.select({ id: orders.id }).from(orders).where(and(eq(orders.business_id, await businessOrLocal()), match)).limit(1);
  if (!order) return [];
  const lines = await db.select().from(order_items).where(eq(order_items.order_id, order.id)).orderBy(sql`rowid`);
  // A serialized line's batch is the id of the unit it sold.
  return describeItemLines(
    lines.map((l) => ({ variant_id: l.variant_id, qty: l.qty, unit: l.unit, unit_factor: l.unit_factor, price_cents: l.price_cents, perBaseUnit: false, serial_ids: [l.batch_no] })),
  );
}

export function installOrderLedgerItems(): void {
  setLedgerItemSource('order', { items: orderLedgerItems });
}
