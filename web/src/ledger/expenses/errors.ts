/**
 * The codes the expense services throw as error messages; the screens map
 * them to catalogue texts. Name codes are the parties' own, so one mapping
 * serves every name field.
 */
import { PARTY_ERRORS } from '../errors';

export const EXPENSE_ERRORS = {
  /** An amount that is not a finite number above 0 (after rounding to whole hundredths). */
  amountInvalid: 'AMOUNT_INVALID',
  nameRequired: PARTY_ERRORS.nameRequired,
  duplicateName: PARTY_ERRORS.duplicateName,
} as const;
