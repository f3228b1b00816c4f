/** What the expense screens share: service codes as texts, typed amounts, and the limits of the form. */
import type { Translator } from '../../../i18n';
import { parseDecimal } from '../../../lib/digits';
import { toCents } from '../../../lib/money';
import { errorMessage } from '../../errors';
import { EXPENSE_ERRORS } from '../errors';

/** The largest amount the form takes, in whole currency units. */
export const MAX_EXPENSE_AMOUNT = 999_999_999;
export const MAX_REFERENCE_LENGTH = 120;
export const MAX_NOTE_LENGTH = 500;

export type AmountReading = { cents: number } | { error: 'invalid' | 'tooLarge' };

/** A typed amount (Urdu and Arabic digits read as digits) in hundredths, rounded half up. */
export function readExpenseAmount(text: string): AmountReading {
  const value = parseDecimal(text);
  if (!Number.isFinite(value)) return { error: 'invalid' };
  const cents = toCents(value);
  if (cents <= 0) return { error: 'invalid' };
  if (value > MAX_EXPENSE_AMOUNT) return { error: 'tooLarge' };
  return { cents };
}

/** A failure of an expense or category write as text. */
export function expenseErrorText(err: unknown, t: Translator): string {
  const message = errorMessage(err);
  switch (message) {
    case EXPENSE_ERRORS.amountInvalid:
      return t('expenses.amountInvalid');
    case EXPENSE_ERRORS.nameRequired:
      return t('expenses.categoryNameRequired');
    case EXPENSE_ERRORS.duplicateName:
      return t('expenses.categoryDuplicate');
    default:
      return message || t('common.somethingWentWrong');
  }
}
