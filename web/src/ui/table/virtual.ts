/**
 * A small virtual list: only the rows in view (and a few beyond) are drawn;
 * rows not yet drawn count at an estimated height, drawn ones at their
 * measured height. Drawn rows are measured by a ResizeObserver, after the
 * browser's own layout, so drawing a list never forces a layout of its own.
 */
import { useCallback, useEffect, useLayoutEffect, useState, type RefObject } from 'react';

export interface VirtualItem {
  index: number;
  start: number;
  /** Space between the row drawn before this one and this row: not 0 only beside a kept row away from the view. */
  gap: number;
}

export interface VirtualRows {
  items: VirtualItem[];
  /** Space above the first drawn row and below the last. */
  before: number;
  after: number;
  /** Ref callback for a drawn row, so its real height is used. */
  measure: (index: number) => (el: Element | null) => void;
}

export function useVirtualRows(
  count: number,
  /** A row's height until it is drawn: one for all, or per row (a list of headers and items, say). */
  estimate: number | ((index: number) => number),
  overscan: number,
  scrollRef: RefObject<HTMLElement | null>,
  /**
   * A row drawn wherever the view is, as the one holding the focus: taken out
   * of the page, its focus would fall to the document and the keyboard would
   * start over from the top.
   */
  keep?: number | null,
  /**
   * The view's height until the browser has measured it, for a list that
   * opens often (a dropdown): it is then not read at once, which would make
   * the browser lay the page out before its own time.
   */
  openingHeight?: number,
): VirtualRows {
  const [viewport, setViewport] = useState({ top: 0, height: openingHeight ?? 0 });
  // Measured heights by row index; changes are announced through `measured`.
  const [sizes] = useState(() => new Map<number, number>());
  // Bumped when a drawn row's height differs from what was known: draw again.
  const [, setMeasured] = useState(0);

  useLayoutEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const read = () => {
      setViewport((v) => (v.top === el.scrollTop && v.height === el.clientHeight ? v : { top: el.scrollTop, height: el.clientHeight }));
    };
    // The observer answers once the browser has laid the list out anyway.
    if (openingHeight === undefined) read();
    el.addEventListener('scroll', read, { passive: true });
    const observer = typeof ResizeObserver === 'undefined' ? undefined : new ResizeObserver(read);
    observer?.observe(el);
    return () => {
      el.removeEventListener('scroll', read);
      observer?.disconnect();
    };
  }, [scrollRef, openingHeight]);

  const offsets = new Array<number>(count + 1);
  offsets[0] = 0;
  const estimated = typeof estimate === 'number' ? () => estimate : estimate;
  for (let i = 0; i < count; i += 1) offsets[i + 1] = (offsets[i] ?? 0) + (sizes.get(i) ?? estimated(i));

  const total = offsets[count] ?? 0;
  // First row whose bottom is below the top of the view.
  let lo = 0;
  let hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if ((offsets[mid + 1] ?? 0) <= viewport.top) lo = mid + 1;
    else hi = mid;
  }
  const first = lo;
  let last = first;
  while (last < count && (offsets[last] ?? 0) < viewport.top + viewport.height) last += 1;
  const start = Math.max(0, first - overscan);
  const end = Math.min(count, last + overscan);

  const drawn: number[] = [];
  const kept = keep != null && keep >= 0 && keep < count && (keep < start || keep >= end) ? keep : null;
  if (kept !== null && kept < start) drawn.push(kept);
  for (let i = start; i < end; i += 1) drawn.push(i);
  if (kept !== null && kept >= end) drawn.push(kept);
  const items: VirtualItem[] = [];
  let reached = drawn.length ? (offsets[drawn[0] ?? 0] ?? 0) : 0;
  for (const i of drawn) {
    const at = offsets[i] ?? 0;
    items.push({ index: i, start: at, gap: at - reached });
    reached = offsets[i + 1] ?? at;
  }

  // One ref callback per row index, kept across renders: React calls it only when the row's element changes.
  const [rowRefs] = useState(() => new Map<number, (el: Element | null) => void>());
  const [observed] = useState(() => new WeakMap<Element, number>());
  const [observer] = useState(() =>
    typeof ResizeObserver === 'undefined'
      ? undefined
      : new ResizeObserver((entries) => {
          let changed = false;
          for (const entry of entries) {
            const index = observed.get(entry.target);
            if (index === undefined) continue;
            const height = entry.borderBoxSize[0]?.blockSize ?? entry.target.getBoundingClientRect().height;
            if (height > 0 && sizes.get(index) !== height) {
              sizes.set(index, height);
              changed = true;
            }
          }
          if (changed) setMeasured((m) => m + 1);
        }),
  );
  useEffect(
    () => () => {
      observer?.disconnect();
    },
    [observer],
  );

  const measure = useCallback(
    (index: number) => {
      let ref = rowRefs.get(index);
      if (ref) return ref;
      let current: Element | null = null;
      ref = (el: Element | null) => {
        if (current && observer) observer.unobserve(current);
        current = el;
        if (!el) return;
        observed.set(el, index);
        if (observer) {
          observer.observe(el);
          return;
        }
        // Without a ResizeObserver (test environments): measure once, here.
        const height = el.getBoundingClientRect().height;
        if (height > 0 && sizes.get(index) !== height) {
          sizes.set(index, height);
          setMeasured((m) => m + 1);
        }
      };
      rowRefs.set(index, ref);
      return ref;
    },
    [rowRefs, observed, observer, sizes],
  );

  const head = items[0];
  const tail = items[items.length - 1];
  return {
    items,
    before: head ? head.start : (offsets[start] ?? 0),
    after: Math.max(0, total - (tail ? (offsets[tail.index + 1] ?? 0) : (offsets[end] ?? 0))),
    measure,
  };
}
