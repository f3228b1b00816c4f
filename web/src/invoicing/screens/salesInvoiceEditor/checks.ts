/**
 * The invoice's checks before a save: every line named, counted, priced and
 * within its stock, serial units picked once, the discounts and the paid
 * amount within bounds, the customer's credit limit kept; and a refused
 * save's message.
 */
import type { CatalogVariant } from '../../../catalogue/products';
import { formatQty } from '../../../catalogue/quantity';
import type { Translator } from '../../../i18n';
import type { Customer } from '../../../parties/customers';
import { isServiceCode } from '../../../lib/errorTexts';
import { PRICE_PROBLEM_KEYS } from '../../../lib/money';
import type { MessageKey } from '../../../messages/types';
import { customerNameKey, rowFigures, typedDiscountProblem, typedMoneyProblem, type CreditPanel, type DiscountMode, type EditorRow, type EditorTotals, type PaymentFigures } from '../../editorLines';
import { INVOICE_ERRORS } from '../../errors';
import type { EditBase, EditorExtra, FieldErrors, InvoiceForm } from './form';

/** What a tracked, non-serial row may take: the batch's stock, else the variant's plus what this invoice holds. */
export function lineStockRoom(r: EditorRow, byId: ReadonlyMap<string, CatalogVariant>, manualBatches: boolean, editBase: EditBase | null): number | null {
  const v = r.variant_id ? byId.get(r.variant_id) : undefined;
  if (!v || v.is_serialized || !(v.track_quantity || v.track_batches)) return null;
  if (manualBatches && r.batch_no && r.batch_qty !== null) return Math.floor(r.batch_qty / (r.unit_factor || 1));
  const held = editBase?.held[v.variant_id] ?? 0;
  return Math.floor((v.qty + held) / (r.unit_factor || 1));
}

export interface CheckContext {
  t: Translator;
  customers: readonly Customer[];
  discountMode: DiscountMode;
  duplicates: ReadonlySet<number>;
  byId: ReadonlyMap<string, CatalogVariant>;
  stockRoom: (r: EditorRow) => number | null;
  pay: PaymentFigures;
  totals: EditorTotals;
  credit: CreditPanel | null;
}

/** The fields a save refuses, by box (`customer`, `3.qty`, …). */
export function validateInvoice(form: InvoiceForm, extra: EditorExtra, { t, customers, discountMode, duplicates, byId, stockRoom, pay, totals, credit }: CheckContext): FieldErrors {
  const e: FieldErrors = {};
  if (form.items.length === 0) e.items = t('sales.itemsRequired');
  if (!extra.selectedCustomer && !extra.customerInput.trim() && extra.paymentMode !== 'full') e.customer = t('sales.customerRequiredUnpaid');
  if (!extra.selectedCustomer && extra.customerInput.trim()) {
    const key = customerNameKey(extra.customerInput);
    if (customers.some((c) => !c.active && customerNameKey(c.name) === key)) e.customer = t('sales.customerDeactivatedExists');
  }
  const seenUnits = new Set<string>();
  form.items.forEach((r, i) => {
    const f = rowFigures(r, discountMode);
    if (!r.product_name.trim()) e[`${i}.product`] = t('sales.productRequired');
    // A catalogue item needs no SKU; only a new one is told apart by the SKU typed for it.
    if (!r.variant_id && !r.sku.trim()) e[`${i}.sku`] = t('sales.skuRequired');
    if (!(f.qty >= 1) || !Number.isInteger(f.qty)) e[`${i}.qty`] = t('sales.minQty');
    if (!r.price.trim()) e[`${i}.price`] = t('sales.priceRequired');
    const priceProblem = typedMoneyProblem(r.price, PRICE_PROBLEM_KEYS);
    if (priceProblem) e[`${i}.price`] = t(priceProblem);
    const discountProblem = r.discount_cents_override === null ? typedDiscountProblem(r.discount, discountMode) : null;
    if (discountProblem) e[`${i}.discount`] = t(discountProblem);
    if (duplicates.has(i)) e[`${i}.sku`] = t('sales.skuAlreadySelected');
    const v = r.variant_id ? byId.get(r.variant_id) : undefined;
    if (v?.is_serialized && r.serials.length === 0) e[`${i}.qty`] = t('sales.serialUnitRequired');
    for (const s of r.serials) {
      if (seenUnits.has(s.id)) e[`${i}.qty`] = t('sales.serialUnitDuplicate');
      seenUnits.add(s.id);
    }
    const room = stockRoom(r);
    if (room !== null && f.qty > room) e[`${i}.qty`] = `${t('sales.onlyInStockPrefix')}${formatQty(room)}${t('sales.inStockSuffix')}`;
  });
  const billDiscountProblem = typedDiscountProblem(form.discount, discountMode);
  if (billDiscountProblem) e.discount = t(billDiscountProblem);
  if (extra.paymentMode === 'partial') {
    if (pay.paid <= 0) e.paid = t('sales.paidPartialRequired');
    else if (pay.paid >= totals.total) e.paid = t('sales.paidExceedsTotal');
  }
  if (extra.paymentMode === 'advance' && pay.paid > totals.total - pay.appliedAdvance) e.paid = t('sales.restExceeds');
  if (credit?.exceeded) e.customer = t('sales.creditLimitExceeded');
  return e;
}

type InvoiceErrorCode = (typeof INVOICE_ERRORS)[keyof typeof INVOICE_ERRORS];

/** Every code an invoice save can be refused with, in words; typed whole, so a new code cannot reach the screen without its text. */
const SAVE_ERROR_KEYS: Readonly<Record<InvoiceErrorCode, MessageKey>> = {
  [INVOICE_ERRORS.invoiceNotFound]: 'serviceErrors.invoiceNotFound',
  [INVOICE_ERRORS.invoiceCancelled]: 'sales.return.invoiceCancelled',
  [INVOICE_ERRORS.customerNotFound]: 'serviceErrors.customerGone',
  [INVOICE_ERRORS.creditLimitExceeded]: 'sales.creditLimitExceeded',
  [INVOICE_ERRORS.serialUnitRequired]: 'sales.serialUnitRequired',
  [INVOICE_ERRORS.serialUnitQty]: 'sales.serialUnitRequired',
  [INVOICE_ERRORS.serialUnitUnavailable]: 'serviceErrors.serialUnitUnavailable',
  [INVOICE_ERRORS.editCustomerHasReturns]: 'sales.edit.customerHasReturns',
  [INVOICE_ERRORS.editBelowReturnedQty]: 'sales.edit.belowReturnedQty',
  [INVOICE_ERRORS.editStale]: 'sales.edit.changedElsewhere',
  [INVOICE_ERRORS.exceedsReturnableQty]: 'sales.return.errorExceeds',
  [INVOICE_ERRORS.itemNotFound]: 'serviceErrors.productNotFound',
  [INVOICE_ERRORS.invalidQuantity]: 'serviceErrors.quantityRefused',
  [INVOICE_ERRORS.invalidAmount]: 'serviceErrors.amountRefused',
  // Only a caller other than the editor sends these wrong: the save simply failed.
  [INVOICE_ERRORS.invalidMethod]: 'sales.editor.saveFailed',
  [INVOICE_ERRORS.invalidSettlement]: 'sales.editor.saveFailed',
  [INVOICE_ERRORS.numberFailed]: 'sales.editor.saveFailed',
};

const isInvoiceErrorCode = (code: string): code is InvoiceErrorCode => Object.hasOwn(SAVE_ERROR_KEYS, code);

/** A refused save's message: on the customer, or for the whole form; a translated refusal as it came, never a bare code. */
export function saveFailure(err: unknown, t: Translator): { fields: FieldErrors } | { text: string } {
  const code = err instanceof Error ? err.message : '';
  if (code === INVOICE_ERRORS.creditLimitExceeded) return { fields: { customer: t('sales.creditLimitExceeded') } };
  if (isInvoiceErrorCode(code)) return { text: t(SAVE_ERROR_KEYS[code]) };
  return { text: code && !isServiceCode(code) ? code : t('sales.editor.saveFailed') };
}
