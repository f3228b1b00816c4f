/**
 * The codes the purchase services throw as error messages. Screens map the
 * codes they know to catalogue texts and show any other message as it is.
 * The few failures the screens show as they come are thrown as texts in the
 * reader's language, from the keys in `PURCHASE_TEXT_KEYS`.
 */
import { serviceError } from '../catalogue/context';
import type { MessageParams } from '../i18n';

export const PURCHASE_ERRORS = {
  draftNoSerials: 'DRAFT_NO_SERIALS',
  notFound: 'PURCHASE_NOT_FOUND',
  isReturn: 'PURCHASE_IS_RETURN',
  cancelled: 'PURCHASE_CANCELLED',
  notReceived: 'PURCHASE_NOT_RECEIVED',
  alreadyReceived: 'PURCHASE_ALREADY_RECEIVED',
  noSupplier: 'PURCHASE_NO_SUPPLIER',
  exceedsReturnable: 'EXCEEDS_RETURNABLE_QTY',
  noItems: 'NO_ITEMS',
  editSupplierHasReturns: 'EDIT_SUPPLIER_HAS_RETURNS',
  editBelowReturnedQty: 'EDIT_BELOW_RETURNED_QTY',
  /** An edit that would turn a full purchase into an attachment-only one, or back. */
  editRecordType: 'EDIT_RECORD_TYPE_CHANGE',
  /** A quantity that is not a finite number above 0 (a return's may be 0). */
  invalidQuantity: 'INVALID_QUANTITY',
  /** A money amount that is not a whole number of cents at or above 0. */
  invalidAmount: 'INVALID_AMOUNT',
  invalidSettlement: 'INVALID_SETTLEMENT',
  /** A line without an item. */
  itemRequired: 'ITEM_REQUIRED',
} as const;

export const PURCHASE_TEXT_KEYS = {
  notFound: 'serviceErrors.purchaseNotFound',
  alreadyCancelled: 'serviceErrors.purchaseAlreadyCancelled',
  cancelled: 'serviceErrors.purchaseCancelled',
  returnNoEdit: 'serviceErrors.purchaseReturnNoEdit',
  supplierRequired: 'serviceErrors.supplierRequired',
  serialCountMismatch: 'serviceErrors.serialCountMismatch',
  /** {n}: the units already sold or moved. */
  cancelSerialsSold: 'serviceErrors.cancelSerialsSold',
  removeSerialsSold: 'serviceErrors.removeSerialsSold',
} as const;

export function purchaseError(code: string): Error {
  return new Error(code);
}

export function purchaseTextError(key: string, params?: MessageParams): Error {
  return serviceError(key, params);
}
