/**
 * The codes the invoice services throw as error messages. Screens map the
 * codes they know to catalogue texts and show any other message as it is;
 * the few failures thrown as translated texts are named here too.
 */
export const INVOICE_ERRORS = {
  invoiceNotFound: 'INVOICE_NOT_FOUND',
  invoiceCancelled: 'INVOICE_CANCELLED',
  customerNotFound: 'CUSTOMER_NOT_FOUND',
  creditLimitExceeded: 'CREDIT_LIMIT_EXCEEDED',
  serialUnitRequired: 'SERIAL_UNIT_REQUIRED',
  serialUnitQty: 'SERIAL_UNIT_QTY',
  /** A serial unit that is not for sale: sold elsewhere, deleted, or of another item. */
  serialUnitUnavailable: 'SERIAL_UNIT_UNAVAILABLE',
  editCustomerHasReturns: 'EDIT_CUSTOMER_HAS_RETURNS',
  editBelowReturnedQty: 'EDIT_BELOW_RETURNED_QTY',
  /** The invoice was saved by someone else (another tab or device) after this edit opened it. */
  editStale: 'EDIT_STALE',
  exceedsReturnableQty: 'EXCEEDS_RETURNABLE_QTY',
  /** A line's item is not in this business's catalogue (or was deleted). */
  itemNotFound: 'ITEM_NOT_FOUND',
  /** A quantity that is not a finite number above 0. */
  invalidQuantity: 'INVALID_QUANTITY',
  /** A money amount that is not a whole number of cents at or above 0. */
  invalidAmount: 'INVALID_AMOUNT',
  invalidMethod: 'INVALID_METHOD',
  invalidSettlement: 'INVALID_SETTLEMENT',
  /** No free invoice or credit-note number after several draws. */
  numberFailed: 'DOCUMENT_NUMBER_FAILED',
} as const;

/** Failures thrown as texts in the reader's language. */
export const INVOICE_TEXT_KEYS = {
  creditNoteNoEdit: 'serviceErrors.creditNoteNoEdit',
  creditNoteNoReturn: 'serviceErrors.creditNoteNoReturn',
  creditNoteNoCancel: 'serviceErrors.creditNoteNoCancel',
  invoiceNotFound: 'serviceErrors.invoiceNotFound',
  invoiceAlreadyCancelled: 'serviceErrors.invoiceAlreadyCancelled',
} as const;

export function invoiceError(code: string): Error {
  return new Error(code);
}

/** The codes the exchange services throw; the exchange screens map them to texts. */
export const EXCHANGE_ERRORS = {
  empty: 'EXCHANGE_EMPTY',
  needsBothSides: 'EXCHANGE_NEEDS_BOTH_SIDES',
  badQty: 'EXCHANGE_BAD_QTY',
  badAmount: 'EXCHANGE_BAD_AMOUNT',
  customerNotFound: 'CUSTOMER_NOT_FOUND',
  supplierNotFound: 'SUPPLIER_NOT_FOUND',
  variantNotFound: 'EXCHANGE_VARIANT_NOT_FOUND',
  serialNotSerialized: 'EXCHANGE_SERIAL_NOT_SERIALIZED',
  serialUnitsRequired: 'EXCHANGE_SERIAL_UNITS_REQUIRED',
  serialDuplicate: 'EXCHANGE_SERIAL_DUPLICATE',
  creditLimitExceeded: 'CREDIT_LIMIT_EXCEEDED',
  outOfStock: 'EXCHANGE_OUT_OF_STOCK',
  serialUnavailable: 'EXCHANGE_SERIAL_UNAVAILABLE',
  notFound: 'EXCHANGE_NOT_FOUND',
  alreadyCancelled: 'EXCHANGE_ALREADY_CANCELLED',
  cancelSerialMoved: 'EXCHANGE_CANCEL_SERIAL_MOVED',
  cancelStockShort: 'EXCHANGE_CANCEL_STOCK_SHORT',
} as const;
