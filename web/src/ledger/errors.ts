/**
 * The codes the ledger and party services throw as error messages. Screens
 * map the codes they know to catalogue texts and show any other message as
 * it is.
 */
export const LEDGER_ERRORS = {
  accountNameRequired: 'ACCOUNT_NAME_REQUIRED',
  accountNotFound: 'ACCOUNT_NOT_FOUND',
  accountNotATender: 'ACCOUNT_NOT_A_TENDER',
  accountInactive: 'ACCOUNT_INACTIVE',
  accountIsDefault: 'ACCOUNT_IS_DEFAULT',
  accountIsSystem: 'ACCOUNT_IS_SYSTEM',
  accountHasBalance: 'ACCOUNT_HAS_BALANCE',
  /** A nature or payment kind outside the value sets. */
  accountInvalid: 'ACCOUNT_INVALID',
  voucherNeedsTwoSides: 'VOUCHER_NEEDS_TWO_SIDES',
  voucherNotBalanced: 'VOUCHER_NOT_BALANCED',
  /** Every line names the same account: nothing would move. */
  voucherSameAccount: 'VOUCHER_SAME_ACCOUNT',
  voucherNotFound: 'VOUCHER_NOT_FOUND',
  /** A voucher is reversed once; a second reversal would undo it twice. */
  voucherAlreadyReversed: 'VOUCHER_ALREADY_REVERSED',
  /** A reversal is itself never reversed: the original would be posted again. */
  voucherIsReversal: 'VOUCHER_IS_REVERSAL',
  openingEquityMissing: 'OPENING_EQUITY_MISSING',
  /** The Cash Shortage or Cash Surplus account a count of money posts against is gone. */
  cashDifferenceAccountMissing: 'CASH_DIFFERENCE_ACCOUNT_MISSING',
} as const;

export const PARTY_ERRORS = {
  duplicateName: 'DUPLICATE_NAME',
  nameRequired: 'NAME_REQUIRED',
  adjustmentReasonRequired: 'ADJUSTMENT_REASON_REQUIRED',
  customerNotFound: 'CUSTOMER_NOT_FOUND',
  supplierNotFound: 'SUPPLIER_NOT_FOUND',
  creditLimitExceeded: 'CREDIT_LIMIT_EXCEEDED',
  transactionNotFound: 'TRANSACTION_NOT_FOUND',
  transactionNotEditable: 'TRANSACTION_NOT_EDITABLE',
  transactionAlreadyReversed: 'TRANSACTION_ALREADY_REVERSED',
  invalidAmount: 'INVALID_AMOUNT',
  /** A tender method other than "cash", "card" and "e-wallet". */
  invalidMethod: 'INVALID_METHOD',
  /** A transaction type the party's ledger does not have. */
  invalidType: 'INVALID_TYPE',
  /** A filer status other than "filer", "non_filer" or none. */
  invalidFilerStatus: 'INVALID_FILER_STATUS',
} as const;

export function codeError(code: string): Error {
  return new Error(code);
}

/** The message of a caught failure. */
export function errorMessage(err: unknown): string {
  if (err instanceof Error) return err.message;
  return typeof err === 'string' ? err : String(err);
}
