/**
 * A payment to a supplier made from the purchasing screens. Unlike a row a
 * user posts on the supplier's ledger it needs no reason; it goes through
 * the shared ledger posting like every other supplier row.
 */
import { logAuditAction } from '../access/audit';
import { postSupplierRows, type PartyMethod } from '../ledger/partyLedger';
import { db, type Db } from '../data/database';

export interface PurchasePaymentInput {
  supplier_id: string;
  amount_cents: number;
  /** Cash when none is given. */
  method?: PartyMethod | null;
  /** The account paid from; the default account of the method when absent. */
  account_id?: string | null;
  reference?: string | null;
  note?: string | null;
  user_id?: string | null;
}

/** Writes the payment row and answers its id. Joins `conn` when it is a running transaction. */
export async function recordSupplierPayment(input: PurchasePaymentInput, conn?: Db): Promise<string> {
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
