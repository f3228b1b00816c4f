/**
 * Saving a purchase: the checks before it, what is sent, and a refused save's
 * message on the field it concerns.
 */
import { useVariantStore } from '../../catalogue/stores';
import { logError } from '../../diagnostics';
import type { Translator } from '../../i18n';
import { errorTextWithCauses, isQueryFailure, isServiceCode } from '../../lib/errorTexts';
import { typedMoneyProblemKey } from '../../lib/money';
import { roundHalfUp } from '../../lib/rounding';
import { LEDGER_ERRORS, PARTY_ERRORS } from '../../ledger/errors';
import type { MessageKey } from '../../messages/types';
import { useSupplierStore } from '../../parties/supplierStore';
import { findSupplierByName } from '../../parties/suppliers';
import { PURCHASE_ERRORS } from '../errors';
import type { PurchaseInput, PurchaseLineInput } from '../rules';
import { rowMoney, typedRowMoney, type FieldErrors, type PurchaseForm, type PurchaseRow } from './editorForm';
import type { PurchaseFigures } from './editorFigures';
import { isRefusal, type RepeatNote } from './editorLines';
import { lineMoney, typedCents } from './editorMoney';
import { readTypedExpiry } from '../../catalogue/screens/expiryText';
import { SUPPLIER_DEACTIVATED, type SaveDeps } from './editorSave';

/** The service's codes as texts; a translated refusal is shown as it came, any other code as a failed save. */
const ERROR_TEXT: Record<string, { key: MessageKey; field?: string }> = {
  [PURCHASE_ERRORS.invalidQuantity]: { key: 'purchases.qtyRequired' },
  [PURCHASE_ERRORS.invalidAmount]: { key: 'serviceErrors.amountRefused' },
  [PURCHASE_ERRORS.itemRequired]: { key: 'purchases.productRequired' },
  [PURCHASE_ERRORS.invalidSettlement]: { key: 'purchases.return.failed' },
  [PURCHASE_ERRORS.editRecordType]: { key: 'purchases.recordTypeLocked' },
  [PURCHASE_ERRORS.noItems]: { key: 'purchases.itemsRequired', field: 'items' },
  [PURCHASE_ERRORS.noSupplier]: { key: 'purchases.supplierRequired', field: 'supplier' },
  [PURCHASE_ERRORS.editSupplierHasReturns]: { key: 'purchases.edit.supplierHasReturns', field: 'supplier' },
  [PURCHASE_ERRORS.editBelowReturnedQty]: { key: 'purchases.edit.belowReturnedQty', field: 'items' },
  [PURCHASE_ERRORS.draftNoSerials]: { key: 'purchases.draft.serialsBlocked' },
  [PURCHASE_ERRORS.notFound]: { key: 'serviceErrors.purchaseNotFound' },
  [PURCHASE_ERRORS.cancelled]: { key: 'serviceErrors.purchaseCancelled' },
  [PURCHASE_ERRORS.isReturn]: { key: 'serviceErrors.purchaseReturnNoEdit' },
  [PURCHASE_ERRORS.notReceived]: { key: 'purchases.return.purchaseNotReceived' },
  [PURCHASE_ERRORS.exceedsReturnable]: { key: 'purchases.return.errorExceeds' },
  // The account was deactivated or removed while the picker was open.
  [LEDGER_ERRORS.accountInactive]: { key: 'purchases.payAccountUnavailable', field: 'account' },
  [LEDGER_ERRORS.accountNotFound]: { key: 'purchases.payAccountUnavailable', field: 'account' },
  [LEDGER_ERRORS.accountNotATender]: { key: 'purchases.payAccountUnavailable', field: 'account' },
};

/** The stores behind the steps before a save. */
export const saveDeps = (userId: string | null): SaveDeps => ({
  findSupplier: (name) => findSupplierByName(name),
  findOrCreateSupplier: (name) => useSupplierStore.getState().findOrCreate(name),
  addOpeningBalance: (supplierId, cents) => useSupplierStore.getState().addOpeningBalance(supplierId, cents, userId),
  addVariant: (input, productId) => useVariantStore.getState().addVariant(input, productId),
  editVariant: (variantId, patch) => useVariantStore.getState().editVariant(variantId, patch),
});

export interface CheckContext {
  editing: boolean;
  showWholesale: boolean;
  figures: PurchaseFigures;
  notes: readonly (RepeatNote | null)[];
  noteText: (n: RepeatNote) => string;
  t: Translator;
}

/** The fields a save in `status` refuses, by box (`supplier`, `3.qty`, …). */
export function validatePurchase(form: PurchaseForm, status: 'draft' | 'received', { editing, showWholesale, figures, notes, noteText, t }: CheckContext): FieldErrors {
  const { attachmentOnly, manualTotal, discount, bilty, paidTyped, restMax } = figures;
  const e: FieldErrors = {};
  if (!form.supplierId && !form.supplierInput.trim() && (editing || status === 'received')) e.supplier = t('purchases.supplierRequired');
  const opening = typedCents((form.openingBalance ?? '') || '0');
  if (!form.supplierId && (!Number.isFinite(opening) || opening < 0)) e.opening = t('suppliers.initialBalanceRequired');
  const used = (r: PurchaseRow) => r.variant_id !== null || [r.product_name, r.sku, r.qty, r.cost, r.total].some((x) => x.trim() !== '');
  if (attachmentOnly) {
    if (!Number.isFinite(manualTotal) || manualTotal <= 0) e.manualTotal = t('purchases.manualTotalRequired');
  } else if (!form.items.some(used)) e.items = t('purchases.itemsRequired');
  form.items.forEach((r, i) => {
    if (attachmentOnly || !used(r)) return;
    if (!r.product_name.trim()) e[`${i}.product`] = t('purchases.productRequired');
    else if (!r.variant_id && !r.sku.trim()) e[`${i}.sku`] = t('purchases.skuRequired');
    const price = typedCents(r.price);
    if (!r.price.trim() ? !r.variant_id : !Number.isFinite(price) || price < 0) e[`${i}.price`] = t('purchases.priceRequired');
    // The wholesale and one-unit prices may be left blank; typed, they must read as an amount.
    const badPrice = (text: string | undefined) => Boolean(text?.trim()) && !(typedCents(text ?? '') >= 0);
    if (!r.unit && showWholesale && badPrice(r.wholesale)) e[`${i}.wholesale`] = t('purchases.priceInvalid');
    if (r.unit && badPrice(r.basePrice)) e[`${i}.basePrice`] = t('purchases.priceInvalid');
    if (r.serials) {
      if (!r.serials.length) e[`${i}.qty`] = t('purchases.serialDialog.serialRequired');
      else if (!typedRowMoney(r)) e[`${i}.cost`] = t('purchases.costRequired');
    } else {
      const qty = lineMoney({ qty: r.qty, cost: '0' })?.qty ?? NaN;
      if (!(qty > 0)) e[`${i}.qty`] = t('purchases.qtyRequired');
      else if (!typedRowMoney(r)) e[r.total.trim() ? `${i}.total` : `${i}.cost`] = t('purchases.costRequired');
    }
    if (readTypedExpiry(r.expiry) === undefined) e[`${i}.expiry`] = t('stocks.expiryInvalid');
    const note = notes[i] ?? null;
    if (note && isRefusal(note)) e[`${i}.batch`] = noteText(note);
  });
  // The bill's money boxes follow the one money rule and say its words.
  const moneyProblem = (text: string) => {
    const key = typedMoneyProblemKey(text);
    return key ? t(key) : undefined;
  };
  const discountProblem = attachmentOnly ? undefined : moneyProblem(form.discount);
  if (discountProblem) e.discount = discountProblem;
  else if (!attachmentOnly && (!Number.isFinite(discount) || discount < 0)) e.discount = t('purchases.costRequired');
  const biltyProblem = moneyProblem(form.bilty);
  if (biltyProblem) e.bilty = biltyProblem;
  else if (!Number.isFinite(bilty) || bilty < 0) e.bilty = t('purchases.costRequired');
  if (form.mode === 'partial' || form.mode === 'advance') {
    const paidProblem = moneyProblem(form.paid);
    if (paidProblem) e.paid = paidProblem;
    else if (!Number.isFinite(paidTyped) || paidTyped < 0 || (form.mode === 'partial' && paidTyped <= 0)) e.paid = t('purchases.paidPartialRequired');
    else if (paidTyped > restMax) e.paid = form.mode === 'advance' ? t('purchases.restExceeds') : t('purchases.paidExceedsTotal');
  }
  return e;
}

export interface InputContext {
  userId: string | null;
  files: File[];
  figures: PurchaseFigures;
}

/** What the store is sent for the form's `rows` (the lines as the steps before the save left them). */
export function purchaseInput(form: PurchaseForm, status: 'draft' | 'received', supplierId: string | null, rows: readonly PurchaseRow[], { userId, files, figures }: InputContext): PurchaseInput {
  const { attachmentOnly, discount, total, bilty, paidNow, advanceUsed } = figures;
  const items: PurchaseLineInput[] = [];
  if (!attachmentOnly) rows.forEach((r) => {
    const m = rowMoney(r);
    if (!r.variant_id || !m) return;
    if (r.serials) {
      items.push({
        variant_id: r.variant_id,
        qty: r.serials.length,
        cost_cents: m.cost_cents,
        unit: r.unit,
        unit_factor: r.unit ? r.factor : null,
        serials: r.serials.map((s) => ({
          serial_no: s.serial_no.trim(),
          condition: s.condition,
          compliance_status: s.compliance_status?.trim() ? s.compliance_status.trim() : null,
          cost_cents: s.cost === null || s.cost === undefined ? null : roundHalfUp(s.cost * 100),
        })),
      });
      return;
    }
    const expiry = readTypedExpiry(r.expiry) ?? null;
    items.push({
      variant_id: r.variant_id,
      qty: m.qty,
      cost_cents: m.cost_cents,
      unit_cost_cents: m.total_cents === null ? (m.unit_cost_cents ?? null) : null,
      total_cents: m.total_cents,
      unit: r.unit,
      unit_factor: r.unit ? r.factor : null,
      batch_no: r.batch.trim() || null,
      expiry_date: expiry,
    });
  });
  return {
    supplier_id: supplierId,
    purchase_no: form.purchaseNo.trim() || null,
    purchase_date: form.date || null,
    record_type: attachmentOnly ? 'attachment_only' : 'full',
    status,
    items: attachmentOnly ? null : items,
    discount_cents: attachmentOnly ? 0 : discount || 0,
    total_cents_override: attachmentOnly ? total : null,
    freight_cents: bilty || 0,
    paid_cents: paidNow,
    account_id: paidNow > 0 ? (form.accountId ?? null) : null,
    advance_cents: advanceUsed,
    note: form.note.trim() || null,
    user_id: userId,
    files: files.length ? files : null,
  };
}

/** A refused save's message: on the field it concerns, or for the whole form. */
export function saveFailure(err: unknown, t: Translator): { fields: FieldErrors } | { text: string } {
  const message = err instanceof Error ? err.message : String(err);
  const known = ERROR_TEXT[message];
  // The database's refusal reads as a statement with its values: the log keeps it, the screen says it plainly.
  const raw = !known && (isQueryFailure(err) || !message || isServiceCode(message));
  if (raw) logError('purchases', `purchase save failed: ${errorTextWithCauses(err)}`);
  const text = known ? t(known.key) : raw ? t('common.somethingWentWrong') : message;
  if (known?.field) return { fields: { [known.field]: text } };
  if (message === SUPPLIER_DEACTIVATED || message === t('purchases.supplierRequired') || message === t('serviceErrors.supplierRequired')) {
    return { fields: { supplier: message === SUPPLIER_DEACTIVATED ? t('purchases.supplierDeactivatedExists') : text } };
  }
  if (message === PARTY_ERRORS.nameRequired) return { fields: { supplier: t('purchases.supplierRequired') } };
  return { text };
}
