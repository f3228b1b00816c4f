/**
 * The clock of the ledger and party services. Ledger times decide the order
 * of a party's rows, so tests pin it.
 */
import { getCurrentDate, getCurrentDateTime } from '../lib/dates';

let clock: () => number = () => Date.now();

/** Replaces the clock (milliseconds since the epoch); no argument puts the real one back. */
export function setLedgerClock(source?: () => number): void {
  clock = source ?? (() => Date.now());
}

export function ledgerNowMs(): number {
  return clock();
}

/** Now as database time text (UTC "YYYY-MM-DD HH:MM:SS"). */
export function ledgerNow(): string {
  return getCurrentDateTime(clock());
}

/** Today's local date, "YYYY-MM-DD". */
export function ledgerToday(): string {
  return getCurrentDate(clock());
}
