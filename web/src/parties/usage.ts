/**
 * How many records elsewhere refer to a customer or supplier, so a delete
 * can ask for more care. The recycle bin owns this count; until it installs
 * its own, the rows of the party's ledger and documents are counted here.
 * A failed count counts as in use.
 */
import { and, count, eq, isNull } from 'drizzle-orm';
import { db } from '../data/database';
import { customer_transactions, exchanges, orders, purchases, sales_invoices, supplier_transactions } from '../data/schema';
import { businessOrLocal } from '../ledger/scope';

export type PartyUsageCounter = (kind: 'customer' | 'supplier', id: string) => Promise<number>;

async function countRows(kind: 'customer' | 'supplier', id: string): Promise<number> {
  const b = await businessOrLocal();
  const counts =
    kind === 'customer'
      ? await Promise.all([
          db.select({ n: count() }).from(customer_transactions).where(and(eq(customer_transactions.business_id, b), eq(customer_transactions.customer_id, id))),
          db.select({ n: count() }).from(sales_invoices).where(and(eq(sales_invoices.business_id, b), eq(sales_invoices.customer_id, id), isNull(sales_invoices.deleted_at))),
          db.select({ n: count() }).from(orders).where(and(eq(orders.business_id, b), eq(orders.customer_id, id), isNull(orders.deleted_at))),
          db.select({ n: count() }).from(exchanges).where(and(eq(exchanges.business_id, b), eq(exchanges.customer_id, id), isNull(exchanges.deleted_at))),
        ])
      : await Promise.all([
          db.select({ n: count() }).from(supplier_transactions).where(and(eq(supplier_transactions.business_id, b), eq(supplier_transactions.supplier_id, id))),
          db.select({ n: count() }).from(purchases).where(and(eq(purchases.business_id, b), eq(purchases.supplier_id, id), isNull(purchases.deleted_at))),
          db.select({ n: count() }).from(exchanges).where(and(eq(exchanges.business_id, b), eq(exchanges.supplier_id, id), isNull(exchanges.deleted_at))),
        ]);
  return counts.reduce((sum, rows) => sum + (rows[0]?.n ?? 0), 0);
}

let counter: PartyUsageCounter = countRows;

/** Installs the recycle bin's count; no argument puts this module's own back. */
export function setPartyUsageCounter(next?: PartyUsageCounter): void {
  counter = next ?? countRows;
}

export async function countPartyUsage(kind: 'customer' | 'supplier', id: string): Promise<number> {
  try {
    return await counter(kind, id);
  } catch (err) {
    console.warn('[parties] usage count failed:', err);
    return 1;
  }
}
