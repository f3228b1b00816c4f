// @vitest-environment jsdom
/**
 * The count-up of a card's figure: the value at each moment of the count
 * (eased, snapped to its step, never past either end), and the hook driven
 * by a hand-wound frame clock, so nothing here waits on real time.
 */
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { COUNT_UP_MS, countUpStep, countUpValue, useCountUp, type FrameClock } from './countUp';

afterEach(cleanup);

describe('countUpValue', () => {
  it.each([
    ['money at the start', 0, 50_000, 0, 'money', 0],
    ['money half-way in time, three quarters of the way', 0, 50_000, 700, 'money', 37_500],
    ['money snapped to whole rupees', 0, 50_050, 700, 'money', 37_500],
    ['money at the end: the exact figure, paisa included', 0, 50_050, COUNT_UP_MS, 'money', 50_050],
    ['money long after the end', 0, 50_050, 10_000, 'money', 50_050],
    ['money snapped up but not past the end', 0, 50_080, 1372, 'money', 50_080],
    ['money counting down', 50_000, 10_000, 700, 'money', 20_000],
    ['a percentage snapped to tenths', 0, 12.34, 350, 'percent', 5.4],
    ['a count snapped to whole bills', 0, 7, 700, 'count', 5],
    ['a negative figure', 0, -4_000, 700, 'money', -3_000],
  ] as const)('%s', (_name, from, to, elapsed, kind, expected) => {
    expect(countUpValue(from, to, elapsed, countUpStep(kind))).toBe(expected);
  });
});

/** A frame clock that moves only when told to, running the frames asked for by then. */
function handWound() {
  let now = 0;
  let next = 1;
  const pending = new Map<number, () => void>();
  const clock: FrameClock = {
    now: () => now,
    request(frame) {
      pending.set(next, frame);
      return next++;
    },
    cancel(handle) {
      pending.delete(handle);
    },
  };
  return {
    clock,
    advance(ms: number) {
      now += ms;
      const frames = [...pending.values()];
      pending.clear();
      act(() => {
        for (const frame of frames) frame();
      });
    },
    get waiting() {
      return pending.size;
    },
  };
}

describe('useCountUp', () => {
  const mount = (frames: ReturnType<typeof handWound>, target: number, instant = false) =>
    renderHook(({ value, reduced }) => useCountUp(value, 100, reduced, frames.clock), { initialProps: { value: target, reduced: instant } });

  it('counts a first figure up from 0 and stops asking for frames once there', () => {
    const frames = handWound();
    const { result } = mount(frames, 50_000);
    expect(result.current).toBe(0);
    frames.advance(700);
    expect(result.current).toBe(37_500);
    frames.advance(700);
    expect(result.current).toBe(50_000);
    expect(frames.waiting).toBe(0);
  });

  it('a new figure mid-count counts on from the figure shown, not from the start', () => {
    const frames = handWound();
    const { result, rerender } = mount(frames, 50_000);
    frames.advance(700);
    rerender({ value: 10_000, reduced: false });
    expect(result.current).toBe(37_500);
    frames.advance(700);
    // 37,500 + (10,000 − 37,500) × 0.75, snapped to whole rupees.
    expect(result.current).toBe(16_900);
    frames.advance(COUNT_UP_MS);
    expect(result.current).toBe(10_000);
  });

  it('a figure that did not change shows at once', () => {
    const frames = handWound();
    const { result, rerender } = mount(frames, 50_000);
    frames.advance(COUNT_UP_MS);
    rerender({ value: 50_000, reduced: false });
    expect(result.current).toBe(50_000);
    expect(frames.waiting).toBe(0);
  });

  it.each([
    ['reduced motion', 50_000, true],
    ['a figure that is not a number', Number.NaN, false],
  ])('with %s the figure is there at once, without a frame', (_name, target, reduced) => {
    const frames = handWound();
    const { result, rerender } = mount(frames, target, reduced);
    expect(result.current).toBe(target);
    expect(frames.waiting).toBe(0);
    if (reduced) {
      rerender({ value: 70_000, reduced: true });
      expect(result.current).toBe(70_000);
      expect(frames.waiting).toBe(0);
    }
  });
});
