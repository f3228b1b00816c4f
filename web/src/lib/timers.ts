/**
 * The timers a piece of logic waits with, handed in so that tests can move a
 * clock by hand (web/test/timers.ts) instead of waiting.
 */
export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const REAL_TIMERS: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => {
    globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>);
  },
};

/**
 * Runs `run` once the page stands idle (at the latest after `timeoutMs`),
 * or after a short delay where the browser has no idle callbacks; answers
 * the function that cancels it.
 */
export function whenIdle(run: () => void, timeoutMs = 2000): () => void {
  if (typeof window !== 'undefined' && typeof window.requestIdleCallback === 'function') {
    const id = window.requestIdleCallback(run, { timeout: timeoutMs });
    return () => {
      window.cancelIdleCallback(id);
    };
  }
  const timer = setTimeout(run, 200);
  return () => {
    clearTimeout(timer);
  };
}

/** What one step of `whenIdleInSteps` may take where the browser has no idle callbacks, or once the wait ran out. */
const IDLE_STEP_MS = 8;

/**
 * Runs `step` in the page's idle periods until it answers true (its work is
 * done), each time handing it how many milliseconds it may still take now;
 * a step keeps to that, so a key pressed meanwhile waits one step at most.
 * Where the browser has no idle callbacks, or an idle period has not come
 * within `timeoutMs`, a step gets a few milliseconds. Answers the function
 * that cancels the steps still to come.
 */
export function whenIdleInSteps(step: (left: () => number) => boolean, timeoutMs = 2000): () => void {
  let cancel: (() => void) | undefined;
  const budget = () => {
    const end = performance.now() + IDLE_STEP_MS;
    return () => end - performance.now();
  };
  const next = () => {
    if (typeof globalThis.requestIdleCallback === 'function') {
      const id = globalThis.requestIdleCallback(
        (deadline) => {
          if (!step(deadline.didTimeout ? budget() : () => deadline.timeRemaining())) next();
        },
        { timeout: timeoutMs },
      );
      cancel = () => {
        globalThis.cancelIdleCallback(id);
      };
    } else {
      const timer = setTimeout(() => {
        if (!step(budget())) next();
      }, 50);
      cancel = () => {
        clearTimeout(timer);
      };
    }
  };
  next();
  return () => {
    cancel?.();
  };
}

/** A hidden page paints no frame: `afterNextPaint` runs its work after this long at the latest. */
export const PAINT_LONGEST_MS = 250;

/**
 * Runs `run` once the next frame has painted (a task queued from that
 * frame's callback runs after its paint), or after `longestMs` where no
 * frame comes; once either way.
 */
export function afterNextPaint(run: () => void, longestMs = PAINT_LONGEST_MS): void {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    run();
  };
  if (typeof requestAnimationFrame === 'function') {
    requestAnimationFrame(() => {
      setTimeout(once, 0);
    });
  }
  setTimeout(once, longestMs);
}
