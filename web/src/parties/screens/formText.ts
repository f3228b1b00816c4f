/** What the party forms and lists share: typed amounts, and failures as texts. */
import type { Translator } from '../../i18n';
import { parseDecimal } from '../../lib/digits';
import { toCents } from '../../lib/money';
import { PARTY_ERRORS } from '../../ledger/errors';

export type AmountProblem = 'negative' | 'notAnAmount' | 'tooLarge';

export interface AmountField {
  cents: number | null;
  invalid: boolean;
  /** Why an invalid amount is refused. */
  problem?: AmountProblem;
}

const refused = (problem: AmountProblem): AmountField => ({ cents: null, invalid: true, problem });

/**
 * A typed decimal amount in minor units (rounded half up); empty is none.
 * Negative amounts, other text and amounts too large to keep exactly are
 * invalid.
 */
export function readAmount(text: string): AmountField {
  const trimmed = text.trim();
  if (!trimmed) return { cents: null, invalid: false };
  const negative = trimmed.startsWith('-');
  const digits = negative ? trimmed.slice(1).trim() : trimmed;
  const value = digits.startsWith('-') ? NaN : parseDecimal(digits);
  if (Number.isNaN(value)) return refused('notAnAmount');
  const cents = toCents(value);
  if (negative && cents > 0) return refused('negative');
  if (!Number.isSafeInteger(cents)) return refused('tooLarge');
  return { cents: Math.abs(cents), invalid: false };
}

/** What a form shows under an amount it refused. */
export function amountProblemText(field: AmountField, t: Translator): string {
  switch (field.problem) {
    case 'notAnAmount':
      return t('exchanges.form.priceInvalid');
    case 'tooLarge':
      return t('expenses.amountTooLarge');
    default:
      return t('common.gteZero');
  }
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
