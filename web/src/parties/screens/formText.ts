/** What the party forms and lists share: typed amounts, and failures as texts. */
import type { Translator } from '../../i18n';
import { toCents } from '../../lib/money';
import { PARTY_ERRORS } from '../../ledger/errors';

export interface AmountField {
  cents: number | null;
  invalid: boolean;
}

/**
 * A typed decimal amount in minor units (rounded half up); empty is none.
 * Negative amounts and other text are invalid.
 */
export function readAmount(text: string): AmountField {
  const trimmed = text.trim().replace(/,/g, '');
  if (!trimmed) return { cents: null, invalid: false };
  const value = Number(trimmed);
  if (!Number.isFinite(value) || value < 0) return { cents: null, invalid: true };
  return { cents: toCents(value), invalid: false };
}

/** A stored amount as the form shows it: "1500", "1500.5"; empty for none. */
export function amountText(cents: number | null | undefined): string {
  if (cents === null || cents === undefined) return '';
  return String(cents / 100);
}

/** The text a form shows for a failed save. */
export function saveErrorText(err: unknown, t: Translator, kind: 'customer' | 'supplier'): string {
  const message = err instanceof Error ? err.message : '';
  switch (message) {
    case PARTY_ERRORS.duplicateName:
      return t(kind === 'customer' ? 'customers.duplicateName' : 'suppliers.duplicateName');
    case PARTY_ERRORS.creditLimitExceeded:
      return t('customers.creditLimitExceeded');
    case '':
      return t('common.somethingWentWrong');
    default:
      return message;
  }
}
