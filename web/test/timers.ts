/**
 * Timers on a clock the test moves by hand: `advance` runs every timer that
 * falls due on the way, in time order (those of equal time in the order they
 * were set), including timers set by the ones it runs.
 */
import type { Timers } from '../src/lib/timers';

export function manualTimers(): { timers: Timers; advance: (ms: number) => void; pending: () => number } {
  let now = 0;
  let next = 1;
  const due = new Map<number, { at: number; fn: () => void }>();
  const timers: Timers = {
    setTimeout: (fn, ms) => {
      const id = next++;
      due.set(id, { at: now + ms, fn });
      return id;
    },
    clearTimeout: (id) => {
      due.delete(id as number);
    },
  };
  const advance = (ms: number) => {
    const end = now + ms;
    for (;;) {
      const first = [...due].sort(([a, x], [b, y]) => x.at - y.at || a - b)[0];
      if (!first || first[1].at > end) break;
      due.delete(first[0]);
      now = first[1].at;
      first[1].fn();
    }
    now = end;
  };
  return { timers, advance, pending: () => due.size };
}
