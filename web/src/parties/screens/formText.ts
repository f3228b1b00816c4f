/** What the party forms and lists share: typed amounts, and failures as texts. */
import type { Translator } from '../../i18n';
import { MONEY_PROBLEM_KEYS, readTypedMoney } from '../../lib/money';
import { PARTY_ERRORS } from '../../ledger/errors';
import type { PartyKind } from '../../ledger/partyLedger';
import type { MessageKey } from '../../messages';

export type AmountProblem = 'negative' | 'notAnAmount' | 'belowPaisa' | 'tooLarge';

export interface AmountField {
  cents: number | null;
  invalid: boolean;
  /** Why an invalid amount is refused. */
  problem?: AmountProblem;
}

const refused = (problem: AmountProblem): AmountField => ({ cents: null, invalid: true, problem });

/**
 * A typed decimal amount in minor units (rounded half up); empty is none.
 * Negative amounts, other text, amounts above zero that come to less than
 * one paisa and amounts above the largest anyone types are invalid, as the
 * one money rule says.
 */
export function readAmount(text: string): AmountField {
  const read = readTypedMoney(text);
  if (read.kind === 'blank') return { cents: null, invalid: false };
  if (read.kind === 'amount') return { cents: read.cents, invalid: false };
  return refused(read.problem === 'notANumber' ? 'notAnAmount' : read.problem);
}

/** What a form shows under an amount it refused: the one money rule's words. */
export function amountProblemText(field: AmountField, t: Translator): string {
  switch (field.problem) {
    case 'notAnAmount':
      return t(MONEY_PROBLEM_KEYS.notANumber);
    case 'tooLarge':
      return t(MONEY_PROBLEM_KEYS.tooLarge);
    case 'belowPaisa':
      return t(MONEY_PROBLEM_KEYS.belowPaisa);
    default:
      return t(MONEY_PROBLEM_KEYS.negative);
  }
}

/** A stored amount as the form shows it: "1500", "1500.5"; empty for none. */
export function amountText(cents: number | null | undefined): string {
  if (cents === null || cents === undefined) return '';
  return String(cents / 100);
}

type PartyErrorCode = (typeof PARTY_ERRORS)[keyof typeof PARTY_ERRORS];

// Every code the party services throw has an entry here, so no screen ever
// shows a bare code; the type makes a new code without one a build error.
// The entry codes come only from ledger entries, which these screens do not
// change, and the filer status from a picker offering valid values only:
// they have no text of their own and read as the general failure.
const PARTY_ERROR_TEXTS: Readonly<Record<PartyErrorCode, MessageKey | Readonly<Record<PartyKind, MessageKey>> | null>> = {
  [PARTY_ERRORS.duplicateName]: { customer: 'customers.duplicateName', supplier: 'suppliers.duplicateName' },
  [PARTY_ERRORS.nameRequired]: 'products.dialog.nameRequired',
  [PARTY_ERRORS.adjustmentReasonRequired]: { customer: 'customers.adjustmentReasonRequired', supplier: 'suppliers.adjustmentReasonRequired' },
  [PARTY_ERRORS.customerNotFound]: 'exchanges.errors.partyMissing',
  [PARTY_ERRORS.supplierNotFound]: 'exchanges.errors.partyMissing',
  [PARTY_ERRORS.creditLimitExceeded]: 'customers.creditLimitExceeded',
  [PARTY_ERRORS.transactionNotFound]: null,
  [PARTY_ERRORS.transactionNotEditable]: null,
  [PARTY_ERRORS.transactionAlreadyReversed]: 'productions.alreadyReversed',
  [PARTY_ERRORS.invalidAmount]: 'exchanges.form.priceInvalid',
  [PARTY_ERRORS.invalidMethod]: 'payments.methodRequired',
  [PARTY_ERRORS.invalidType]: null,
  [PARTY_ERRORS.invalidFilerStatus]: null,
};

const isPartyErrorCode = (message: string): message is PartyErrorCode => Object.hasOwn(PARTY_ERROR_TEXTS, message);

/**
 * The text a party screen (form or list) shows for a failed action: the
 * catalogue text of a party code, a general text for a failure without a
 * message, any other message as it is.
 */
export function partyErrorText(err: unknown, t: Translator, kind: PartyKind): string {
  const message = err instanceof Error ? err.message : '';
  if (!message) return t('common.somethingWentWrong');
  if (!isPartyErrorCode(message)) return message;
  const text = PARTY_ERROR_TEXTS[message];
  if (text === null) return t('common.somethingWentWrong');
  return t(typeof text === 'string' ? text : text[kind]);
}

const TYPE_LABELS: Readonly<Record<string, MessageKey>> = {
  payment: 'customers.typePayment',
  invoice: 'customers.typeInvoice',
  credit_note: 'customers.typeCreditNote',
  debit_adjustment: 'customers.typeDebitAdjustment',
  credit_adjustment: 'customers.typeCreditAdjustment',
  order: 'customers.typeOrder',
};

/** The label of a ledger row's type. */
export const typeLabelKey = (type: string): MessageKey => TYPE_LABELS[type] ?? 'customers.typeLabel';
