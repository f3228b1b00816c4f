// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { useVirtualRows } from './virtual';

afterEach(cleanup);

/** A scrolled area of the given height, standing at `top`: what the hook reads of its element. */
function area(height: number, top = 0) {
  const listeners = new Set<() => void>();
  const el = {
    clientHeight: height,
    scrollTop: top,
    addEventListener: (_: string, fn: () => void) => listeners.add(fn),
    removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
  };
  return {
    ref: { current: el as unknown as HTMLElement },
    scrollTo(next: number) {
      el.scrollTop = next;
      act(() => {
        for (const fn of listeners) fn();
      });
    },
  };
}

const ROW = 100;
const drawn = (items: { index: number }[]) => items.map((i) => i.index);

describe('virtual rows', () => {
  it('draws the rows in view and the overscan, whatever the count, with the space of the rest around them', () => {
    for (const count of [50, 5_000, 200_000]) {
      const a = area(450, 10 * ROW);
      const { result } = renderHook(() => useVirtualRows(count, ROW, 2, a.ref));
      expect(drawn(result.current.items)).toEqual([8, 9, 10, 11, 12, 13, 14, 15, 16]);
      expect(result.current.before).toBe(8 * ROW);
      expect(result.current.after).toBe((count - 17) * ROW);
      expect(result.current.items.every((i) => i.gap === 0)).toBe(true);
    }
  });

  it('reaches the last row when scrolled to the end', () => {
    const a = area(450);
    const { result } = renderHook(() => useVirtualRows(20_000, ROW, 2, a.ref));
    a.scrollTo(20_000 * ROW - 450);
    const items = drawn(result.current.items);
    expect(items.at(-1)).toBe(19_999);
    expect(items.length).toBeLessThan(10);
    expect(result.current.after).toBe(0);
  });

  it('keeps a row drawn away from the view, the space between them kept as a gap, the total height the same', () => {
    const count = 1_000;
    const cases: { top: number; keep: number; expected: number[]; gapAt: number; gap: number }[] = [
      // The kept row above the view (the cashier scrolled down past the focused card).
      { top: 500 * ROW, keep: 3, expected: [3, 498, 499, 500, 501, 502, 503, 504, 505, 506], gapAt: 498, gap: (498 - 4) * ROW },
      // Below it (scrolled back up).
      { top: 0, keep: 900, expected: [0, 1, 2, 3, 4, 5, 6, 900], gapAt: 900, gap: (900 - 7) * ROW },
    ];
    for (const c of cases) {
      const a = area(450, c.top);
      const { result } = renderHook(() => useVirtualRows(count, ROW, 2, a.ref, c.keep));
      const { items, before, after } = result.current;
      expect(drawn(items)).toEqual(c.expected);
      expect(items.find((i) => i.index === c.gapAt)?.gap).toBe(c.gap);
      expect(items.filter((i) => i.gap > 0)).toHaveLength(1);
      const height = before + items.reduce((sum, i) => sum + i.gap + ROW, 0) + after;
      expect(height).toBe(count * ROW);
    }
  });

  it('draws a kept row inside the view once, and ignores one past the end', () => {
    const a = area(450);
    const inside = renderHook(() => useVirtualRows(100, ROW, 2, a.ref, 2));
    expect(drawn(inside.result.current.items)).toEqual([0, 1, 2, 3, 4, 5, 6]);
    const gone = renderHook(() => useVirtualRows(100, ROW, 2, a.ref, 400));
    expect(drawn(gone.result.current.items)).toEqual([0, 1, 2, 3, 4, 5, 6]);
  });
});
