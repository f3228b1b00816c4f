/**
 * The count-up of a card's figure: from the value shown before to the new
 * one over 1,400 ms, fast at first and slowing down (1 − (1 − t)²), each
 * step snapped to a round amount of its kind (whole rupees, tenths of a
 * percent, whole counts) so the digits do not flicker. With reduced motion,
 * or a figure that is not a number, the new value is shown at once. The
 * frames come from a clock that tests replace.
 */
import { useEffect, useRef, useState } from 'react';
import type { ValueKind } from '../reports/figures';

export const COUNT_UP_MS = 1400;

export const countUpEase = (t: number) => 1 - (1 - t) ** 2;

/** The amount a counting figure moves by: 100 cents, 0.1 percent, or 1. */
export function countUpStep(kind: ValueKind): number {
  if (kind === 'money') return 100;
  if (kind === 'percent') return 0.1;
  return 1;
}

/** The figure shown `elapsed` ms into a count from `from` to `to`; `to` itself once the time is up. */
export function countUpValue(from: number, to: number, elapsed: number, step: number): number {
  if (elapsed >= COUNT_UP_MS || from === to) return to;
  const raw = from + (to - from) * countUpEase(Math.max(0, elapsed) / COUNT_UP_MS);
  // Tenths are snapped through their reciprocal: 0.1 × 3 is not 0.3 in floating point.
  const snapped = step < 1 ? Math.round(raw * Math.round(1 / step)) / Math.round(1 / step) : Math.round(raw / step) * step;
  // Snapping never carries the figure past either end.
  return Math.min(Math.max(from, to), Math.max(Math.min(from, to), snapped));
}

export interface FrameClock {
  now(): number;
  request(frame: () => void): number;
  cancel(handle: number): void;
}

export const animationFrames: FrameClock = {
  now: () => performance.now(),
  request: (frame) => requestAnimationFrame(() => {
    frame();
  }),
  cancel: (handle) => {
    cancelAnimationFrame(handle);
  },
};

/**
 * The figure to show for `target`: counting towards it frame by frame from
 * what was shown last (0 on the first showing), or `target` itself at once
 * when `instant` (reduced motion) or when it is not a finite number.
 */
export function useCountUp(target: number, step: number, instant: boolean, frames: FrameClock = animationFrames): number {
  const [shown, setShown] = useState(0);
  const last = useRef(0);
  const settled = instant || !Number.isFinite(target);
  useEffect(() => {
    if (settled) {
      last.current = target;
      return;
    }
    const from = Number.isFinite(last.current) ? last.current : 0;
    const start = frames.now();
    let handle = 0;
    const frame = () => {
      const value = countUpValue(from, target, frames.now() - start, step);
      last.current = value;
      setShown(value);
      if (value !== target) handle = frames.request(frame);
    };
    handle = frames.request(frame);
    return () => {
      frames.cancel(handle);
    };
  }, [target, step, settled, frames]);
  return settled ? target : shown;
}
