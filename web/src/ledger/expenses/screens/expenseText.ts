/** What the expense screens share: service codes as texts, typed amounts, and the limits of the form. */
import type { Translator } from '../../../i18n';
import { readTypedMoney } from '../../../lib/money';
import { errorMessage } from '../../errors';
import { EXPENSE_ERRORS } from '../errors';

export const MAX_REFERENCE_LENGTH = 120;
export const MAX_NOTE_LENGTH = 500;

export type AmountReading = { cents: number } | { error: 'invalid' | 'tooLarge' };

/** A typed amount under the one money rule, in hundredths; an expense is more than nothing. */
export function readExpenseAmount(text: string): AmountReading {
  const read = readTypedMoney(text);
  if (read.kind === 'refused' && read.problem === 'tooLarge') return { error: 'tooLarge' };
  if (read.kind !== 'amount' || read.cents <= 0) return { error: 'invalid' };
  return { cents: read.cents };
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
