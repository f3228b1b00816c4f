/**
 * Money is stored as integer hundredths ("cents"); these helpers are the
 * only place where a typed decimal amount meets a stored one. The currency
 * symbol is read at the moment of formatting, so a change shows at once.
 */
import type { MessageKey } from '../messages';
import { asciiDigits, parseDecimal } from './digits';
import { roundHalfUp } from './rounding';

let currencySymbolOf: () => string | null | undefined = () => '';

/** Connects the formatters to the business settings' `currencySymbol`. */
export function setCurrencySymbolSource(source: () => string | null | undefined): void {
  currencySymbolOf = source;
}

/** The symbol trimmed; an empty text when none is set (or reading it fails). */
export function currencySymbol(): string {
  try {
    return (currencySymbolOf() ?? '').trim();
  } catch {
    return '';
  }
}

/** A decimal amount to integer hundredths, halves upwards. */
export function toCents(amount: number): number {
  return Number.isFinite(amount) ? roundHalfUp(amount * 100) : 0;
}

/**
 * The largest amount anyone types or imports. Far below where integer
 * cents stop being exact, so every total of such amounts still adds up.
 */
export const MAX_MONEY_AMOUNT = 999_999_999.99;

/** The same largest amount in hundredths, as it is stored. */
export const MAX_MONEY_CENTS = toCents(MAX_MONEY_AMOUNT);

export type MoneyAmountProblem = 'notANumber' | 'negative' | 'belowPaisa' | 'tooLarge';

/**
 * What is wrong with a typed or imported amount, or null: not a number, a
 * negative amount (unless allowed), a non-zero amount below one paisa that
 * would be stored as nothing, or more than `MAX_MONEY_AMOUNT`.
 */
export function moneyAmountProblem(n: number, allowNegative = false): MoneyAmountProblem | null {
  if (!Number.isFinite(n)) return 'notANumber';
  if (n < 0 && !allowNegative) return 'negative';
  const size = Math.abs(n);
  if (size > MAX_MONEY_AMOUNT) return 'tooLarge';
  if (size > 0 && toCents(size) === 0) return 'belowPaisa';
  return null;
}

export type StoredCentsProblem = 'notANumber' | 'negative' | 'tooLarge';

/**
 * What is wrong with an amount in hundredths that is to be stored, by the
 * rule typed amounts keep: not a whole number of hundredths, negative
 * (unless allowed), or more than `MAX_MONEY_CENTS`; null when it may be
 * stored. Services check what callers hand them with it, whatever screen
 * (or none) the amount came through.
 */
export function storedCentsProblem(cents: unknown, allowNegative = false): StoredCentsProblem | null {
  if (typeof cents !== 'number' || !Number.isSafeInteger(cents)) return 'notANumber';
  if (cents < 0 && !allowNegative) return 'negative';
  return Math.abs(cents) > MAX_MONEY_CENTS ? 'tooLarge' : null;
}

/** The one message of each problem, wherever money is typed. */
export const MONEY_PROBLEM_KEYS: Readonly<Record<MoneyAmountProblem, MessageKey>> = {
  notANumber: 'products.variant.notANumber',
  negative: 'products.variant.cannotBeNegative',
  belowPaisa: 'products.variant.belowPaisa',
  tooLarge: 'products.variant.tooLarge',
};

/** A price box's own words for the same problems, as the item editor says them ("Price too large"). */
export const PRICE_PROBLEM_KEYS: Readonly<Record<MoneyAmountProblem, MessageKey>> = {
  ...MONEY_PROBLEM_KEYS,
  negative: 'products.variant.priceNegative',
  tooLarge: 'products.variant.priceTooLarge',
};

export type TypedMoney = { kind: 'blank' } | { kind: 'amount'; cents: number } | { kind: 'refused'; problem: MoneyAmountProblem };

/**
 * The one money rule for every box that takes money: digits with one
 * decimal mark and grouping commas (any keyboard's digits), not negative
 * unless allowed, at least one paisa when not zero, at most
 * `MAX_MONEY_AMOUNT`. Anything else ("Rs. 20,000/-", "1e12", "abc") is
 * refused with its problem, never read as some nearer amount.
 */
export function readTypedMoney(text: string, allowNegative = false): TypedMoney {
  const trimmed = text.trim();
  if (!trimmed) return { kind: 'blank' };
  // "- 5" is a negative amount (refused as one), "--5" no amount at all.
  const negative = trimmed.startsWith('-');
  const body = negative ? trimmed.slice(1).trim() : trimmed;
  const size = body.startsWith('-') ? Number.NaN : parseDecimal(body);
  const n = negative ? -size : size;
  const why = moneyAmountProblem(n, allowNegative);
  // Adding 0 makes "-0" plain zero.
  return why ? { kind: 'refused', problem: why } : { kind: 'amount', cents: toCents(n) + 0 };
}

/** The message of a typed amount the rule refuses, in the given words; null when it is blank or fine. */
export function typedMoneyProblemKey(text: string, keys: Readonly<Record<MoneyAmountProblem, MessageKey>> = MONEY_PROBLEM_KEYS): MessageKey | null {
  const read = readTypedMoney(text);
  return read.kind === 'refused' ? keys[read.problem] : null;
}

export type PercentProblem = 'notANumber' | 'negative' | 'overHundred';

export type TypedPercent = { kind: 'blank' } | { kind: 'percent'; value: number } | { kind: 'refused'; problem: PercentProblem };

/** A percentage box's words for its problems: the money boxes' for what is no number or negative. */
export const PERCENT_PROBLEM_KEYS: Readonly<Record<PercentProblem, MessageKey>> = {
  notANumber: MONEY_PROBLEM_KEYS.notANumber,
  negative: MONEY_PROBLEM_KEYS.negative,
  overHundred: 'sales.discountOverHundred',
};

/**
 * The one rule for a typed percentage (a discount on a line or a bill):
 * digits with one decimal mark (any keyboard's digits), from 0 to 100.
 * Anything else ("abc", "5x", "-5", "150") is refused with its problem,
 * never read as 0 or held to the nearest bound.
 */
export function readTypedPercent(text: string): TypedPercent {
  const trimmed = text.trim();
  if (!trimmed) return { kind: 'blank' };
  const n = parseDecimal(trimmed);
  if (!Number.isFinite(n)) return { kind: 'refused', problem: 'notANumber' };
  if (n < 0) return { kind: 'refused', problem: 'negative' };
  if (n > 100) return { kind: 'refused', problem: 'overHundred' };
  // Adding 0 makes "-0" plain zero.
  return { kind: 'percent', value: n + 0 };
}

/** Integer hundredths to a decimal amount (no rounding). */
export function fromCents(cents: number): number {
  return cents / 100;
}

/** Any stored money value (number, big integer, text with grouping commas) to an integer; 0 when it is none. */
export function parseCents(value: unknown): number {
  if (typeof value === 'number') return Number.isFinite(value) ? roundHalfUp(value) : 0;
  if (typeof value === 'bigint') return Number(value);
  if (typeof value === 'string') {
    const text = asciiDigits(value).replace(/,/g, '').trim();
    if (!text) return 0;
    const n = Number(text);
    return Number.isFinite(n) ? roundHalfUp(n) : 0;
  }
  return 0;
}

function groupThousands(digits: string): string {
  return digits.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

/** The sign ("-" or empty) and the grouped amount, with hundredths only when they are not zero. */
export function splitMoney(value: unknown): { sign: string; num: string } {
  const cents = parseCents(value);
  const abs = Math.abs(cents);
  const whole = groupThousands(Math.floor(abs / 100).toString());
  const hundredths = abs % 100;
  return {
    sign: cents < 0 ? '-' : '',
    num: hundredths === 0 ? whole : `${whole}.${hundredths.toString().padStart(2, '0')}`,
  };
}

/** Sign, symbol and amount with no space between: "-Rs1,234". */
export function formatMoney(value: unknown, withSymbol = true): string {
  const { sign, num } = splitMoney(value);
  return `${sign}${withSymbol ? currencySymbol() : ''}${num}`;
}

/** Always two decimals, no grouping, no symbol: for exports, inputs and CSV cells. */
export function formatMoneyPlain(value: unknown): string {
  const cents = parseCents(value);
  const abs = Math.abs(cents);
  return `${cents < 0 ? '-' : ''}${Math.floor(abs / 100)}.${(abs % 100).toString().padStart(2, '0')}`;
}

/** The type receipts show: "credit" when nothing of a positive total was paid, "partial" when part was. */
export function effectivePaymentType(
  paymentType: string,
  paidCents: number | null | undefined,
  totalCents: number | null | undefined,
): string {
  if (paidCents === null || paidCents === undefined || totalCents === null || totalCents === undefined) {
    return paymentType;
  }
  if (totalCents > 0 && paidCents < totalCents) return paidCents <= 0 ? 'credit' : 'partial';
  return paymentType;
}

export const PAYMENT_METHOD_LABEL_KEYS: Readonly<Record<string, MessageKey>> = {
  cash: 'common.payment.cash',
  card: 'common.payment.card',
  'e-wallet': 'common.payment.ewallet',
  ewallet: 'common.payment.ewallet',
  bank_transfer: 'common.payment.bank',
  mixed: 'common.payment.mixed',
  credit: 'common.payment.credit',
  partial: 'common.payment.partial',
};

/** The message key of a payment method's name; undefined for an unknown method (show it as stored). */
export function paymentMethodLabelKey(method: string | null | undefined): MessageKey | undefined {
  const code = (method ?? '').trim().toLowerCase();
  return Object.hasOwn(PAYMENT_METHOD_LABEL_KEYS, code) ? PAYMENT_METHOD_LABEL_KEYS[code] : undefined;
}
