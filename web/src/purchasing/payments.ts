/**
 * A payment to a supplier made from the purchasing screens. Unlike a row a
 * user posts on the supplier's ledger it needs no reason; it goes through
 * the shared ledger posting like every other supplier row.
 */
import { logAuditAction } from '../access/audit';
import { postSupplierRows } from '../ledger/partyLedger';
import type { SupplierPaymentInput } from '../parties/suppliers';
import { db, type Db } from '../data/database';

/** Writes the payment row and answers its id. Joins `conn` when it is a running transaction. */
export async function recordSupplierPayment(input: SupplierPaymentInput, conn?: Db): Promise<string> {
  const method = input.method ?? 'cash';
  const [posted] = await postSupplierRows(
    input.supplier_id,
    [
      {
        type: 'payment',
        amount_cents: input.amount_cents,
        method,
        account_id: input.account_id ?? null,
        reference: input.reference,
        note: input.note,
        user_id: input.user_id ?? null,
      },
    ],
    { conn },
  );
  if (!posted) throw new Error('the ledger row was not written');
  await logAuditAction('supplier_payment', 'supplier_transaction', {
    userId: input.user_id ?? undefined,
    entityId: input.supplier_id,
    payload: { amount_cents: input.amount_cents, method },
  }, conn ?? db);
  return posted.id;
}
