/** What the ledger screens share: typed amounts that may be negative, and service codes as texts. */
import type { Translator } from '../../i18n';
import { readTypedMoney } from '../../lib/money';
import { LEDGER_ERRORS, errorMessage } from '../errors';

/**
 * A typed amount in minor units, negative allowed (an overdrawn account is
 * counted below zero), under the one money rule otherwise; Urdu and Arabic
 * digits are read as digits, and a typographic minus as a minus. Null for
 * anything the rule refuses.
 */
export function readSignedAmount(text: string): number | null {
  const trimmed = text.trim();
  const negative = trimmed.startsWith('-') || trimmed.startsWith('−');
  const read = readTypedMoney(negative ? trimmed.slice(1).trim() : trimmed);
  if (read.kind !== 'amount') return null;
  return negative ? -read.cents : read.cents;
}

/** A voucher failure as text; unknown codes get the generic text. */
export function voucherErrorText(err: unknown, t: Translator): string {
  switch (errorMessage(err)) {
    case LEDGER_ERRORS.voucherNotBalanced:
      return t('accounts.voucher.notBalanced');
    case LEDGER_ERRORS.accountNotFound:
      return t('accounts.voucher.accountMissing');
    case LEDGER_ERRORS.voucherSameAccount:
      return t('accounts.voucher.sameAccount');
    default:
      return t('accounts.voucher.saveFailed');
  }
}

/** An account-change failure as text. */
export function accountErrorText(err: unknown, t: Translator, action: 'delete' | 'toggle' | 'default'): string {
  const code = errorMessage(err);
  if (code === LEDGER_ERRORS.accountIsDefault) return t('accounts.blockedDefault');
  if (action === 'delete') {
    if (code === LEDGER_ERRORS.accountHasBalance) return t('accounts.deleteBlockedBalance');
    if (code === LEDGER_ERRORS.accountIsSystem) return t('accounts.deleteBlockedSystem');
    return t('accounts.deleteFailed');
  }
  if (action === 'default') return code === LEDGER_ERRORS.accountInactive ? t('accounts.defaultMustBeActive') : t('accounts.defaultFailed');
  return t('accounts.toggleFailed');
}
