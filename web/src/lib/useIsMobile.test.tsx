// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { MOBILE_QUERY, useIsMobile } from './useIsMobile';

afterEach(cleanup);

/** A viewport of the given width that answers the max-width query like a browser. */
function viewport(initial: number) {
  let width = initial;
  const listeners = new Set<() => void>();
  vi.stubGlobal('matchMedia', (query: string) => {
    const max = Number(/max-width: (\d+)px/.exec(query)?.[1]);
    return {
      get matches() {
        return width <= max;
      },
      media: query,
      addEventListener: (_: string, l: () => void) => listeners.add(l),
      removeEventListener: (_: string, l: () => void) => listeners.delete(l),
    };
  });
  return (next: number) => {
    width = next;
    for (const l of listeners) l();
  };
}

it.each([
  [767, true],
  [768, false],
])('is %s wide → %s on the first render', (width, mobile) => {
  viewport(width);
  expect(MOBILE_QUERY).toBe('(max-width: 767px)');
  const { result } = renderHook(() => useIsMobile());
  expect(result.current).toBe(mobile);
});

it('follows changes of the viewport', () => {
  const resize = viewport(1024);
  const { result } = renderHook(() => useIsMobile());
  act(() => {
    resize(500);
  });
  expect(result.current).toBe(true);
});
