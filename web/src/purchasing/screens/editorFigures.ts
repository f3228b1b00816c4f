/**
 * What a purchase being typed comes to: its lines, subtotal, discount and
 * bilty, the total, the advance it uses and what is paid now and left owing.
 */
import { billOwedCents, clampAdvance, totalWithBiltyCents } from '../rules';
import { lineTotal, maxPaidNow, typedCents } from './editorMoney';
import { rowMoney, type PurchaseForm } from './editorForm';

/**
 * `allowance` is the advance the supplier holds; `storedPaid` what a received
 * purchase being edited had paid; `returned` what its live returns sent back.
 */
export function purchaseFigures(form: PurchaseForm, allowance: number, storedPaid: number, returned = 0) {
  const lines = form.items.map((r) => rowMoney(r));
  const subtotal = lines.reduce((sum, m) => sum + (m ? lineTotal(m) : 0), 0);
  const discount = typedCents(form.discount || '0');
  const bilty = typedCents(form.bilty || '0');
  const attachmentOnly = form.recordType === 'attachment_only';
  const manualTotal = typedCents(form.manualTotal ?? '');
  const total = attachmentOnly ? (Number.isFinite(manualTotal) ? Math.max(0, manualTotal) : 0) : Math.max(0, subtotal - (Number.isFinite(discount) ? discount : 0));
  const advanceUsed = form.mode === 'advance' && form.supplierId ? clampAdvance(allowance, total, 0, allowance) : 0;
  const restMax = maxPaidNow(total, advanceUsed);
  const paidTyped = typedCents(form.paid || '0');
  const paidNow = form.mode === 'full' ? total : form.mode === 'unpaid' ? 0 : Number.isFinite(paidTyped) ? paidTyped : 0;
  const owed = billOwedCents({ total, returned, paid: paidNow, advance: advanceUsed });
  const paidFromAccount = paidNow - storedPaid;
  const withBilty = totalWithBiltyCents({ total, returned, bilty: Number.isFinite(bilty) ? bilty : 0 });
  return { lines, subtotal, discount, bilty, attachmentOnly, manualTotal, total, returned, advanceUsed, restMax, paidTyped, paidNow, owed, paidFromAccount, withBilty };
}

export type PurchaseFigures = ReturnType<typeof purchaseFigures>;
