/**
 * The void of a counter receipt ("Delete Order"): the receipt is marked
 * voided, its tenders are withdrawn, credit taken on it is reversed and its
 * stock comes back. The receipt's status and its returns are checked again
 * inside the void's transaction, so a second void of the same receipt (on
 * this device or another) finds it voided and reverses nothing twice.
 */
import { and, eq, inArray, isNull, or, sql } from 'drizzle-orm';
import { logAudit } from '../../access/audit';
import { writeScope } from '../../catalogue/context';
import { logStockMovement } from '../../catalogue/movements';
import { fromFixedQty } from '../../catalogue/quantity';
import { restoreSerialUnitsForOrder } from '../../catalogue/serials';
import { filled } from '../../catalogue/textKeys';
import { db, dbTransaction } from '../../data/database';
import { customer_transactions, orders, payments } from '../../data/schema';
import { ledgerNow } from '../../ledger/clock';
import { activeReturnIds, findOrder, isCancelledStatus, itemRowsOf, movementTotals, pairBase, trackedVariants } from './returnLines';
import { groupByPair, postPerCustomer, voidOrderReturn } from './returns';

async function findByIdOrNumber(businessId: string, idOrNo: string): Promise<typeof orders.$inferSelect | null> {
  const rows = await db
    .select()
    .from(orders)
    .where(and(eq(orders.business_id, businessId), isNull(orders.deleted_at), or(eq(orders.id, idOrNo), eq(orders.order_no, idOrNo))))
    .orderBy(sql`CASE WHEN ${orders.id} = ${idOrNo} THEN 0 ELSE 1 END`)
    .limit(1);
  return rows[0] ?? null;
}

/**
 * Voids a sale, or the return it is given. A missing or already cancelled
 * order is left alone; a sale with active returns fails with
 * "ORDER_HAS_RETURNS". Answers whether this call voided it.
 */
export async function voidOrder(idOrNo: string, reason?: string | null, userId?: string | null): Promise<boolean> {
  const { businessId } = await writeScope();
  const found = await findByIdOrNumber(businessId, idOrNo.trim());
  if (!found || isCancelledStatus(found.status)) return false;
  const why = filled(reason?.trim()) ?? null;
  const by = userId ?? null;
  if (found.type === 'return') return voidOrderReturn(found, why, by);

  const voided = await dbTransaction(async (tx) => {
    const order = await findOrder(tx, businessId, found.id);
    if (!order || isCancelledStatus(order.status)) return false;
    if ((await activeReturnIds(tx, businessId, order.id)).length) throw new Error('ORDER_HAS_RETURNS');
    const now = ledgerNow();
    await tx.update(orders).set({ status: 'voided', void_reason: why, voided_by: by }).where(eq(orders.id, order.id));
    await tx
      .update(payments)
      .set({ deleted_at: now })
      .where(and(eq(payments.order_id, order.id), eq(payments.business_id, businessId), isNull(payments.deleted_at)));

    const credit = await tx
      .select({ customer_id: customer_transactions.customer_id, amount_cents: customer_transactions.amount_cents })
      .from(customer_transactions)
      .where(
        and(
          eq(customer_transactions.business_id, businessId),
          eq(customer_transactions.order_id, order.id),
          inArray(customer_transactions.type, ['order', 'debit_adjustment']),
          isNull(customer_transactions.deleted_at),
        ),
      )
      .orderBy(sql`rowid`);
    await postPerCustomer(
      credit,
      (amount) => ({
        type: 'credit_adjustment',
        amount_cents: amount,
        order_id: order.id,
        reference: order.order_no,
        note: `Reversal (void) – ${order.order_no}`,
        user_id: by,
        no_account: true,
      }),
      tx,
      now,
    );

    const items = await itemRowsOf(tx, businessId, [order.id]);
    const tracked = await trackedVariants(tx, businessId, items.map((i) => i.variant_id));
    // What the sale's own movements took, so an alternate unit comes back whole.
    const taken = await movementTotals(tx, businessId, [order.id], 'order', 'sale');
    for (const [p, rows] of groupByPair(items.filter((i) => tracked.has(i.variant_id)))) {
      const first = rows[0];
      const recorded = taken.get(p);
      const q = pairBase(rows, recorded === undefined ? undefined : -recorded);
      if (!first || q <= 0) continue;
      await logStockMovement(
        { variant_id: first.variant_id, batch_no: first.batch_no || 'MAIN', type: 'refund', qty_delta: fromFixedQty(q), user_id: by, ref_id: order.id, ref_type: 'order' },
        tx,
      );
    }
    try {
      await restoreSerialUnitsForOrder(order.id, tx);
    } catch (err) {
      console.warn('[void] serial unit restore skipped:', err);
    }
    return true;
  });
  if (voided) {
    await logAudit({ user_id: by, action: 'void_order', entity: 'order', entity_id: found.order_no, payload: JSON.stringify({ reason: why }) });
  }
  return voided;
}
