/**
 * `createPurchase` records a supplier's bill as a draft or received, and
 * `receivePurchase` receives a draft later. A received purchase writes, in
 * one transaction: the tracking switches its lines need, the purchase row
 * and its lines, the bill and payment on the supplier's ledger, the bilty
 * expense, the stock (by batch, weighted cost, expiry) or serial units, and
 * its attachment rows. A draft stores its row, lines and attachments only.
 *
 * As for a counter sale, the caller may fix the purchase id before the first
 * attempt: a retry with that id answers the stored purchase instead of
 * writing a second one. The "PUR" number, the supplier's advance and every
 * status check are read inside the transaction. The audit entry follows the
 * commit. Attachment files stored for a save that then fails are removed.
 */
import { eq } from 'drizzle-orm';
import { logAuditAction } from '../access/audit';
import { newId, writeScope } from '../catalogue/context';
import { prepareMediaRow, type NewMediaRow } from '../catalogue/media';
import { createSerialUnits } from '../catalogue/serials';
import { addStockLines, type StockIntake } from '../catalogue/stockIntake';
import { switchTracking } from '../catalogue/tracking';
import { dbTransaction, type Db } from '../data/database';
import { getActiveLocationId } from '../data/identity';
import { nextDocumentNumber } from '../data/numbers';
import { purchases } from '../data/schema';
import { foundStored, type WriteOnceAnswer } from '../data/writeOnce';
import { filled } from '../catalogue/textKeys';
import { trimmedOrNull } from '../ledger/scope';
import { PURCHASE_ERRORS, purchaseError } from './errors';
import { advanceAllowanceFor, paymentAccountOrCash, postPurchaseToSupplier, readPaymentAccount, syncFreightExpense } from './postings';
import {
  buildLineRows,
  checkPurchaseInput,
  clampAdvance,
  isAutoPurchaseBatchNo,
  storableBillTotal,
  type PurchaseFile,
  type PurchaseInput,
  type PurchaseLineRow,
} from './rules';
import { discardPreparedMedia, insertLineRows, insertMediaRows, purchaseNow, readLines, readPurchase, userOrNull, type RowScope } from './shared';

export interface PurchaseResult {
  purchaseId: string;
  purchaseNo: string;
}

/** Stores each file before the transaction; on a failure the files already stored are removed. */
export async function preparePurchaseMedia(files: readonly PurchaseFile[] | null | undefined, purchaseId: string, userId: string | null): Promise<NewMediaRow[]> {
  const rows: NewMediaRow[] = [];
  try {
    for (const file of files ?? []) {
      rows.push(await prepareMediaRow(file, { purpose: 'attachment', entityType: 'purchases', entityId: purchaseId, createdBy: userId }));
    }
  } catch (err) {
    await discardPreparedMedia(rows);
    throw err;
  }
  return rows;
}

/** Stock for received lines: serialized lines become units, the rest goes to its batch. */
export async function receiveLines(
  tx: Db,
  purchaseId: string,
  rows: readonly PurchaseLineRow[],
  scope: RowScope & { userId: string | null },
): Promise<void> {
  for (const row of rows) {
    if (row.serials.length) {
      await createSerialUnits(
        row.variant_id,
        row.serials.map((s) => ({ serial_no: s.serial_no, condition: s.condition ?? 'new', compliance_status: s.compliance_status ?? null, cost_cents: s.cost_cents ?? row.cost_cents })),
        { tx, purchaseId, purchaseItemId: row.id, ref: { id: purchaseId, type: 'purchase' }, userId: scope.userId },
      );
    }
  }
  await addStockLines(tx, rows.filter((r) => !r.serials.length).map(intakeOf), { ...scope, refId: purchaseId });
}

const intakeOf = (r: Pick<PurchaseLineRow, 'variant_id' | 'batch_no' | 'expiry_date' | 'expiry_status' | 'qty' | 'cost_cents'>): StockIntake => ({
  variantId: r.variant_id,
  batchNo: r.batch_no,
  expiryDate: r.expiry_date,
  expiryStatus: r.expiry_status,
  qty: r.qty,
  costCents: r.cost_cents,
});

export async function createPurchase(input: PurchaseInput): Promise<WriteOnceAnswer<PurchaseResult>> {
  const checked = checkPurchaseInput(input);
  // Refused before any attachment is prepared, so a refused bill leaves nothing behind.
  const total = storableBillTotal(checked);
  const purchaseId = input.id ?? newId();
  const { businessId, deviceId } = await writeScope();
  const media = await preparePurchaseMedia(input.files, purchaseId, input.user_id ?? null);
  const received = checked.status === 'received';
  const full = checked.recordType === 'full';
  // Set inside the transaction when this id was already stored (a retry).
  const retry: { stored: PurchaseResult | null } = { stored: null };
  try {
    const result = await dbTransaction(async (tx) => {
      const now = purchaseNow();
      const scope = { businessId, deviceId, now };
      const stored = await tx.select({ invoice_no: purchases.invoice_no }).from(purchases).where(eq(purchases.id, purchaseId)).limit(1);
      if (stored[0]) {
        retry.stored = { purchaseId, purchaseNo: stored[0].invoice_no ?? '' };
        return retry.stored;
      }
      const [purchaseNo, userId] = await Promise.all([
        checked.purchaseNo || nextDocumentNumber('purchase', businessId, deviceId, tx),
        userOrNull(tx, input.user_id),
      ]);
      const rows = buildLineRows(checked.lines, purchaseNo, newId);
      if (full && received) await switchTracking(tx, rows, (row, i) => rows[i]?.typedBatch === true && !!row.batch_no, scope);
      const allowance = received && checked.supplierId && checked.advanceAsked > 0 ? await advanceAllowanceFor(checked.supplierId, null, tx) : 0;
      const advance = clampAdvance(checked.advanceAsked, total, checked.paid, allowance);
      // A draft keeps the account chosen (none: the default cash account when it is received); a
      // received bill the account its payment was posted to.
      const chosen = checked.paid > 0 ? await readPaymentAccount(tx, input.account_id) : null;
      const payment = received && checked.supplierId && checked.paid > 0 ? (chosen ?? (await paymentAccountOrCash(tx, null))) : null;
      await tx.insert(purchases).values({
        id: purchaseId,
        business_id: businessId,
        device_id: deviceId,
        supplier_id: checked.supplierId,
        invoice_no: purchaseNo,
        purchase_date: filled(input.purchase_date) ?? null,
        record_type: checked.recordType,
        type: 'invoice',
        status: checked.status,
        total_cents: total,
        discount_cents: checked.discount,
        tax_cents: checked.tax,
        freight_cents: checked.freight,
        paid_cents: checked.paid,
        advance_cents: advance,
        account_id: payment?.account_id ?? chosen?.account_id ?? null,
        location_id: getActiveLocationId(),
        user_id: userId,
        received_at: received ? now : null,
        note: trimmedOrNull(input.note),
        created_at: now,
      });
      if (full) await insertLineRows(tx, purchaseId, rows, scope);
      if (received) {
        if (checked.supplierId) {
          await postPurchaseToSupplier(tx, checked.supplierId, { purchaseId, purchaseNo, totalCents: total, paidCents: checked.paid, advanceCents: advance, payment, userId, now });
        }
        await syncFreightExpense(tx, { purchaseId, purchaseNo, freightCents: checked.freight, paidDate: filled(input.purchase_date) ?? null, userId, businessId, deviceId, now });
        if (full) await receiveLines(tx, purchaseId, rows, { ...scope, userId });
      }
      await insertMediaRows(tx, media);
      return { purchaseId, purchaseNo };
    });
    if (retry.stored) {
      await discardPreparedMedia(media);
      return foundStored(result);
    }
    await logAuditAction('create_purchase', 'purchase', {
      userId: input.user_id ?? null,
      entityId: purchaseId,
      payload: { purchase_no: result.purchaseNo, total_cents: total, record_type: checked.recordType, status: checked.status },
    });
    return result;
  } catch (err) {
    await discardPreparedMedia(media);
    throw err;
  }
}

/**
 * Receives a draft: its stock, supplier rows and bilty are written as
 * `createPurchase` writes them for a received purchase. The status is read
 * inside the transaction, so two receives of one draft cannot both pass.
 * The amount paid leaves from the account the draft was saved with (the
 * default cash account when none); one deactivated or removed since
 * refuses the receive with the ledger's code, and nothing is written.
 */
export async function receivePurchase(purchaseId: string, userId?: string | null): Promise<void> {
  const { businessId, deviceId } = await writeScope();
  const done = await dbTransaction(async (tx) => {
    const now = purchaseNow();
    const scope = { businessId, deviceId, now };
    const p = await readPurchase(tx, purchaseId, businessId);
    if (!p || (p.deleted_at && p.status !== 'cancelled')) throw purchaseError(PURCHASE_ERRORS.notFound);
    if (p.status === 'cancelled') throw purchaseError(PURCHASE_ERRORS.cancelled);
    if (p.status === 'received') throw purchaseError(PURCHASE_ERRORS.alreadyReceived);
    if (p.type !== 'invoice') throw purchaseError(PURCHASE_ERRORS.isReturn);
    const [lines, user] = await Promise.all([readLines(tx, purchaseId), userOrNull(tx, userId)]);
    const number = p.invoice_no ?? '';
    const full = p.record_type === 'full';
    if (full) await switchTracking(tx, lines, (row) => !isAutoPurchaseBatchNo(row.batch_no, number), scope);
    const allowance = p.advance_cents > 0 && p.supplier_id ? await advanceAllowanceFor(p.supplier_id, null, tx) : 0;
    const advance = p.supplier_id ? clampAdvance(p.advance_cents, p.total_cents, p.paid_cents, allowance) : 0;
    // The account the draft was saved with, checked again: it may have been deactivated since.
    const payment = p.supplier_id && p.paid_cents > 0 ? await paymentAccountOrCash(tx, p.account_id) : null;
    await tx
      .update(purchases)
      .set({ status: 'received', received_at: now, advance_cents: advance, account_id: payment?.account_id ?? p.account_id, updated_at: now })
      .where(eq(purchases.id, purchaseId));
    if (p.supplier_id) {
      await postPurchaseToSupplier(tx, p.supplier_id, { purchaseId, purchaseNo: number, totalCents: p.total_cents, paidCents: p.paid_cents, advanceCents: advance, payment, userId: user, now });
    }
    await syncFreightExpense(tx, { purchaseId, purchaseNo: number, freightCents: p.freight_cents, paidDate: p.purchase_date, userId: user, businessId, deviceId, now });
    if (full) await addStockLines(tx, lines.map(intakeOf), { businessId, deviceId, refId: purchaseId, userId: user, now });
    return { p, items: lines.length };
  });
  await logAuditAction('receive_purchase', 'purchase', {
    userId: userId ?? null,
    entityId: purchaseId,
    payload: { invoice_no: done.p.invoice_no, supplier_id: done.p.supplier_id, total_cents: done.p.total_cents, paid_cents: done.p.paid_cents, items_count: done.items },
  });
}
