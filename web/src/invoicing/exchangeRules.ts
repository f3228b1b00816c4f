/**
 * The pure rules of recording and cancelling an exchange: line amounts, the
 * settled part of the difference, the batch tag of taken goods, the party
 * ledger rows and how amounts are shared over rows. Money in cents.
 */
import { partyNotes } from '../ledger/partyLedger';
import { roundHalfUp } from '../lib/rounding';
import { exchangeDifference, type ExchangePartyType } from './exchanges';

export const EXCHANGES_PAGE_SIZE = 200;

/**
 * A line's amount: its typed total when there is one, else the rate (price
 * or cost of one base unit) × the quantity in decimal base units; rounded,
 * never below 0. NaN when a figure is not a finite number, so the caller
 * can refuse it.
 */
export function exchangeLineAmount(qty: number, rate: unknown, total: unknown): number {
  if (total !== undefined && total !== null) return typeof total === 'number' && Number.isFinite(total) ? Math.max(0, roundHalfUp(total)) : Number.NaN;
  const r = rate ?? 0;
  if (typeof r !== 'number' || !Number.isFinite(r)) return Number.NaN;
  return Math.max(0, roundHalfUp(r * qty));
}

/** What is settled in money now: the asked amount, at most the difference; 0 for anything that is not a number. */
export function exchangeSettledAmount(settledCents: unknown, difference: number): number {
  if (typeof settledCents !== 'number' || !Number.isFinite(settledCents)) return 0;
  return Math.min(Math.max(0, roundHalfUp(settledCents)), Math.abs(difference));
}

/**
 * The batch taken goods without a batch number are stocked under: "EXC-",
 * a middle part, "-" and a running number become "X", the middle part and
 * the number, upper case (EXC-AB12CD-7 gives XAB12CD7); any other number
 * is used as it is.
 */
export function exchangeBatchTag(exchangeNo: string): string {
  const m = /^EXC-([^-]+)-(\d+)$/i.exec(exchangeNo);
  return m ? `X${m[1]}${m[2]}`.toUpperCase() : exchangeNo;
}

export interface ExchangeLedgerRow {
  type: 'debit_adjustment' | 'credit_adjustment' | 'payment';
  amount_cents: number;
  /** True for the row of the money settled: it goes through the settle account. */
  settles: boolean;
  note: string;
}

/**
 * The party-ledger rows of an exchange, in posting order: goods given,
 * goods received, then the money settled on the difference. Rows of 0 are
 * left out. A supplier's ledger runs the other way round from a customer's.
 */
export function exchangeLedgerRows(partyType: ExchangePartyType, give: number, get: number, settled: number, no: string): ExchangeLedgerRow[] {
  const customer = partyType === 'customer';
  const difference = exchangeDifference(give, get);
  const rows: ExchangeLedgerRow[] = [
    { type: customer ? 'debit_adjustment' : 'credit_adjustment', amount_cents: give, settles: false, note: partyNotes.goodsGiven(no) },
    { type: customer ? 'credit_adjustment' : 'debit_adjustment', amount_cents: get, settles: false, note: partyNotes.goodsReceived(no) },
  ];
  if (difference > 0) rows.push({ type: customer ? 'payment' : 'debit_adjustment', amount_cents: settled, settles: true, note: partyNotes.differenceReceived(no) });
  if (difference < 0) rows.push({ type: customer ? 'debit_adjustment' : 'payment', amount_cents: settled, settles: true, note: partyNotes.differencePaid(no) });
  return rows.filter((r) => r.amount_cents > 0);
}

/** The type that undoes a row of an exchange on cancelling. */
export const exchangeMirrorType = (type: string): 'debit_adjustment' | 'credit_adjustment' => (type === 'debit_adjustment' ? 'credit_adjustment' : 'debit_adjustment');

/**
 * An amount shared over rows by quantity, in order: each row gets
 * round(remaining amount × its quantity ÷ remaining quantity), and the row
 * that uses up the quantity gets the whole remainder.
 */
export function splitByQuantity(amount: number, quantities: readonly number[]): number[] {
  let leftAmount = amount;
  let leftQty = quantities.reduce((s, q) => s + q, 0);
  return quantities.map((q) => {
    const share = q >= leftQty ? leftAmount : leftQty > 0 ? roundHalfUp((leftAmount * q) / leftQty) : 0;
    leftAmount -= share;
    leftQty -= q;
    return share;
  });
}
