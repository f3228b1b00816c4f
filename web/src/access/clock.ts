/**
 * The clock of the administration services: lockouts, audit stamps and
 * prune cut-offs read it, so tests can pin it.
 */
import { getCurrentDateTime } from '../lib/dates';

let clock: () => number = () => Date.now();

/** Replaces the clock (milliseconds since the epoch); no argument puts the real one back. */
export function setAccessClock(source?: () => number): void {
  clock = source ?? (() => Date.now());
}

export function nowMs(): number {
  return clock();
}

/** Now as database time text (UTC "YYYY-MM-DD HH:MM:SS"). */
export function nowDbTime(): string {
  return getCurrentDateTime(clock());
}
