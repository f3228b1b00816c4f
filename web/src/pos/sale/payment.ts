/**
 * The arithmetic of the payment dialog: typed tender rows become the
 * tenders of the sale, never more than the bill; what is left goes on the
 * customer's account, within the customer's credit limit.
 */
import type { Translator } from '../../i18n';
import { AnswerLost, failureOfKind } from '../../lib/errorTexts';
import { partySearchName } from '../../parties/names';
import { amountText, readAmount } from '../../parties/screens/formText';
import type { Tender, TenderMethod } from './orders';

export const TENDER_METHODS: readonly TenderMethod[] = ['cash', 'e-wallet', 'card'];

/** One row of the dialog: the amount as typed, in major units. */
export interface TenderRow {
  method: TenderMethod;
  amount: string;
  accountId?: string | null;
}

export const newTenderRow = (): TenderRow => ({ method: 'cash', amount: '' });

/** The row's amount in cents when it is a positive number, else 0. */
export function rowCents(row: Pick<TenderRow, 'amount'>): number {
  const { cents } = readAmount(row.amount);
  return cents !== null && cents > 0 ? cents : 0;
}

export interface EffectiveTenders {
  tenders: Tender[];
  tenderedCents: number;
  creditCents: number;
}

/** Rows in order take from what remains of the total; rows that take nothing give no tender. */
export function effectiveTenders(rows: readonly TenderRow[], totalCents: number): EffectiveTenders {
  let remaining = totalCents;
  const tenders: Tender[] = [];
  for (const row of rows) {
    if (remaining <= 0) break;
    const taken = Math.min(rowCents(row), remaining);
    if (taken > 0) {
      tenders.push({ method: row.method, amount_cents: taken, account_id: row.accountId ?? null });
      remaining -= taken;
    }
  }
  const tenderedCents = totalCents - Math.max(remaining, 0);
  return { tenders, tenderedCents, creditCents: Math.max(0, totalCents - tenderedCents) };
}

const othersCents = (rows: readonly TenderRow[], index: number): number =>
  rows.reduce((sum, row, i) => (i === index ? sum : sum + rowCents(row)), 0);

/** What a row may still hold: the total less the other rows. */
export function rowCap(rows: readonly TenderRow[], index: number, totalCents: number): number {
  return Math.max(0, totalCents - othersCents(rows, index));
}

/** The text a row keeps when the cashier types: an amount above what remains becomes what remains. */
export function typedAmount(rows: readonly TenderRow[], index: number, text: string, totalCents: number): string {
  if (text === '') return '';
  const { cents, invalid } = readAmount(text);
  if (invalid || cents === null) return text;
  const cap = rowCap(rows, index, totalCents);
  return cents > cap ? amountText(cap) : text;
}

/** "Exact amount": the rest of the bill, empty when nothing is left. */
export function exactAmount(rows: readonly TenderRow[], index: number, totalCents: number): string {
  const cap = rowCap(rows, index, totalCents);
  return cap > 0 ? amountText(cap) : '';
}

// ---- the customer who carries the credit

export interface PaymentCustomer {
  id: string;
  name: string;
  active?: boolean | null;
  balance_cents: number;
  credit_limit_cents: number | null;
}

/** The chosen customer, else an active customer of exactly the typed name (after normalisation). */
export function matchedCustomer<C extends PaymentCustomer>(chosen: C | null, typedName: string, customers: readonly C[]): C | null {
  if (chosen) return chosen;
  const key = partySearchName(typedName);
  if (!key) {
    const raw = typedName.trim();
    return raw ? (customers.find((c) => c.active !== false && !partySearchName(c.name) && c.name.trim() === raw) ?? null) : null;
  }
  return customers.find((c) => c.active !== false && partySearchName(c.name) === key) ?? null;
}

export interface CreditPreview {
  /** The customer's balance before the sale: theirs, else the typed opening balance. */
  balanceCents: number;
  newBalanceCents: number;
  limitCents: number | null;
  overLimit: boolean;
}

export function creditPreview(matched: PaymentCustomer | null, openingCents: number | null, creditCents: number): CreditPreview {
  const balanceCents = matched ? matched.balance_cents : (openingCents ?? 0);
  const newBalanceCents = balanceCents + creditCents;
  const limitCents = matched?.credit_limit_cents ?? null;
  return { balanceCents, newBalanceCents, limitCents, overLimit: creditCents > 0 && limitCents !== null && newBalanceCents > limitCents };
}

/** A failed sale as the dialog shows it. */
export function paymentErrorText(err: unknown, t: Translator): string {
  // A commit sent and not answered: the sale may stand, and paying again shows it rather than making a second.
  if (failureOfKind(err, AnswerLost)) return t('pos.checkoutAnswerLost');
  const message = err instanceof Error ? err.message : typeof err === 'string' ? err : '';
  switch (message) {
    case 'CREDIT_LIMIT_EXCEEDED':
      return t('pos.payment.creditLimitError');
    case 'CUSTOMER_REQUIRED_FOR_CREDIT':
      return t('pos.payment.customerRequiredError');
    case 'BUYER_REQUIRED':
      return t('buyer.payment.requiredError');
    case '':
      return t('pos.checkoutUnexpectedError');
    default:
      return message;
  }
}
