/**
 * Whether a counter's server still answers, as the LAN badge watches it: a
 * ping every 10 s (never two at once), each given 8 s; the third failure in
 * a row counts the server as down, one answer as back. The rules are pure;
 * the badge runs the timer.
 */

export interface WatchTiming {
  everyMs: number;
  timeoutMs: number;
}

const REAL_TIMING: WatchTiming = { everyMs: 10_000, timeoutMs: 8_000 };
let timing = REAL_TIMING;

export function watchTiming(): WatchTiming {
  return timing;
}

/** For tests: a faster watch; no argument puts the real one back. */
export function setWatchTiming(next?: WatchTiming): void {
  timing = next ?? REAL_TIMING;
}

/** Failures in a row that count the server as down. */
export const DOWN_AFTER_FAILURES = 3;

export interface WatchState {
  failures: number;
  down: boolean;
}

export const WATCH_START: WatchState = { failures: 0, down: false };

/** The state after one ping: an answer clears it, a failure counts. */
export function afterPing(state: WatchState, answered: boolean): WatchState {
  if (answered) return WATCH_START;
  const failures = state.failures + 1;
  return { failures, down: state.down || failures >= DOWN_AFTER_FAILURES };
}
