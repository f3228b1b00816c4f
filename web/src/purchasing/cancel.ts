/**
 * `cancelPurchase` files a purchase away with everything it wrote undone by
 * compensating rows: the bill and its payments reversed on the supplier's
 * ledger (payments over the accounts that paid them), every return voided
 * with the opposite of each of its rows, the stock still held from it taken
 * back, its serial units removed and its bilty soft-deleted. A draft is only
 * marked cancelled. Status, returns and sold units are read inside the
 * transaction, so nothing is cancelled twice.
 */
import { and, inArray, isNull } from 'drizzle-orm';
import { logAuditAction } from '../access/audit';
import { writeScope } from '../catalogue/context';
import { removeSerialUnitsIntake } from '../catalogue/serials';
import { dbTransaction } from '../data/database';
import { purchase_items, purchases, supplier_transactions } from '../data/schema';
import { trimmedOrNull } from '../ledger/scope';
import { legAccount, partyNotes, postSupplierRows, purchaseTrackedCash, splitReversalByAccount, type SupplierRowInput } from '../ledger/partyLedger';
import { PURCHASE_ERRORS, PURCHASE_TEXT_KEYS, purchaseError, purchaseTextError } from './errors';
import { liveReturnIds, syncFreightExpense } from './postings';
import { lowerStock, purchaseNow, readLines, readPurchase, readUnits, stockKey, sumByKey, userOrNull } from './shared';

export interface CancelPurchaseRequest {
  purchaseId: string;
  reason?: string | null;
  userId?: string | null;
}

/** The row that undoes a return's supplier row: a lowering becomes a raise and back. */
export function voidingType(type: string): 'debit_adjustment' | 'credit_adjustment' {
  return type === 'credit_note' || type === 'credit_adjustment' ? 'debit_adjustment' : 'credit_adjustment';
}

export async function cancelPurchase(request: CancelPurchaseRequest): Promise<void> {
  const { purchaseId } = request;
  const reason = trimmedOrNull(request.reason);
  const { businessId, deviceId } = await writeScope();
  const done = await dbTransaction(async (tx) => {
    const now = purchaseNow();
    const p = await readPurchase(tx, purchaseId, businessId);
    if (!p) throw purchaseTextError(PURCHASE_TEXT_KEYS.notFound);
    if (p.status === 'cancelled') throw purchaseTextError(PURCHASE_TEXT_KEYS.alreadyCancelled);
    if (p.deleted_at) throw purchaseTextError(PURCHASE_TEXT_KEYS.notFound);
    if (p.type === 'credit_note') throw purchaseError(PURCHASE_ERRORS.isReturn);
    const user = await userOrNull(tx, request.userId);
    const number = p.invoice_no ?? '';
    const returnIds = p.status === 'received' ? await liveReturnIds(tx, purchaseId) : [];
    const markCancelled = (ids: string[]) =>
      tx.update(purchases).set({ status: 'cancelled', deleted_at: now, updated_at: now }).where(inArray(purchases.id, ids));
    if (p.status !== 'received') {
      await markCancelled([purchaseId]);
      return { p, items: 0, returns: 0 };
    }
    const [lines, units, returnLines, returnRows, tracked] = await Promise.all([
      readLines(tx, purchaseId),
      readUnits(tx, purchaseId),
      returnIds.length ? tx.select().from(purchase_items).where(inArray(purchase_items.purchase_id, returnIds)) : [],
      returnIds.length
        ? tx
            .select()
            .from(supplier_transactions)
            .where(and(inArray(supplier_transactions.purchase_id, returnIds), isNull(supplier_transactions.deleted_at)))
            .orderBy(supplier_transactions.created_at, supplier_transactions.id)
        : [],
      purchaseTrackedCash(purchaseId, tx),
    ]);
    const gone = units.filter((u) => u.status !== 'in_stock');
    if (gone.length) throw purchaseTextError(PURCHASE_TEXT_KEYS.cancelSerialsSold, { n: gone.length });

    await markCancelled([purchaseId, ...returnIds]);

    if (p.supplier_id) {
      const rows: SupplierRowInput[] = [];
      const common = { purchase_id: purchaseId, reference: number, user_id: user };
      if (p.total_cents > 0) rows.push({ ...common, type: 'credit_note', amount_cents: p.total_cents, note: partyNotes.cancelled(number, reason) });
      for (const leg of splitReversalByAccount(p.paid_cents, tracked)) {
        rows.push({ ...common, type: 'debit_adjustment', amount_cents: leg.amount_cents, note: partyNotes.paymentReversal(number), ...legAccount(leg) });
      }
      for (const r of returnRows) {
        const ref = trimmedOrNull(r.reference) ?? number;
        rows.push({
          type: voidingType(r.type),
          amount_cents: r.amount_cents,
          purchase_id: r.purchase_id,
          reference: ref,
          note: partyNotes.returnVoided(ref),
          user_id: user,
          ...(r.account_id ? { account_id: r.account_id } : { no_account: true }),
        });
      }
      if (rows.length) await postSupplierRows(p.supplier_id, rows, { conn: tx, now });
    }

    const serialVariants = new Set(units.map((u) => u.variant_id));
    const returned = sumByKey(returnLines);
    const scope = { businessId, deviceId, now, userId: user, refId: purchaseId, refType: 'purchase_cancellation' as const, reason };
    for (const line of lines) {
      if (serialVariants.has(line.variant_id)) continue;
      const key = stockKey(line.variant_id, line.batch_no);
      const already = Math.min(returned.get(key) ?? 0, line.qty);
      returned.set(key, (returned.get(key) ?? 0) - already);
      const remaining = line.qty - already;
      if (remaining > 0) await lowerStock(tx, line.variant_id, line.batch_no, remaining, scope);
    }
    await removeSerialUnitsIntake(
      units.map((u) => ({ id: u.id, variant_id: u.variant_id })),
      { tx, refId: purchaseId, refType: 'purchase_cancellation', reason, userId: user },
    );
    await syncFreightExpense(tx, { purchaseId, purchaseNo: number, freightCents: 0, paidDate: p.purchase_date, userId: user, businessId, deviceId, now });
    return { p, items: lines.length, returns: returnIds.length };
  });
  await logAuditAction('cancel_purchase', 'purchase', {
    userId: request.userId ?? null,
    entityId: purchaseId,
    payload: {
      invoice_no: done.p.invoice_no,
      status_was: done.p.status,
      total_cents: done.p.total_cents,
      paid_cents: done.p.paid_cents,
      supplier_id: done.p.supplier_id,
      items_count: done.items,
      returns_voided: done.returns,
      reason,
    },
  });
}
