/** Work done while the page stands idle, a step at a time: with the browser's idle callbacks and without. */
import { afterEach, describe, expect, it, vi } from 'vitest';
import { whenIdleInSteps } from './timers';

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

/** A step that does `total` units, one unit per millisecond it is given, and records each budget. */
function countingStep(total: number) {
  const seen: number[] = [];
  let done = 0;
  const step = (left: () => number) => {
    const budget = left();
    seen.push(budget);
    done = Math.min(total, done + Math.max(1, Math.floor(budget)));
    return done >= total;
  };
  return { step, seen, done: () => done };
}

describe('whenIdleInSteps', () => {
  it('runs steps with a few milliseconds each until the work is done, where there are no idle callbacks', () => {
    vi.useFakeTimers();
    vi.stubGlobal('requestIdleCallback', undefined);
    const work = countingStep(20);
    whenIdleInSteps(work.step);
    expect(work.seen).toEqual([]);
    vi.runAllTimers();
    expect(work.done()).toBe(20);
    expect(work.seen.length).toBeGreaterThan(1);
    for (const budget of work.seen) expect(budget).toBeGreaterThan(0);
  });

  it('hands each step the idle period it runs in, and a few milliseconds once the wait ran out', () => {
    const queued: IdleRequestCallback[] = [];
    vi.stubGlobal('requestIdleCallback', (run: IdleRequestCallback) => queued.push(run));
    vi.stubGlobal('cancelIdleCallback', () => undefined);
    const work = countingStep(10);
    whenIdleInSteps(work.step);
    queued.shift()?.({ didTimeout: false, timeRemaining: () => 3 });
    expect(work.seen).toEqual([3]);
    queued.shift()?.({ didTimeout: true, timeRemaining: () => 0 });
    expect(work.seen[1]).toBeGreaterThan(0);
    expect(work.done()).toBe(10);
    expect(queued).toEqual([]);
  });

  it('runs no step once cancelled', () => {
    vi.useFakeTimers();
    vi.stubGlobal('requestIdleCallback', undefined);
    const work = countingStep(1000);
    const cancel = whenIdleInSteps(work.step);
    vi.advanceTimersByTime(50);
    const steps = work.seen.length;
    expect(steps).toBe(1);
    cancel();
    vi.runAllTimers();
    expect(work.seen.length).toBe(steps);
  });
});
