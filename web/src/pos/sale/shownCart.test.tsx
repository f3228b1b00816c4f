// @vitest-environment jsdom
/**
 * The cart as the counter draws it around a sale: emptied in the store at
 * once, drawn emptied after the receipt's frame, and any new line drawn at once.
 */
import { Profiler } from 'react';
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { usePosCartStore } from './cartStore';
import { emptySoldCart, useShownCart } from './shownCart';

function Lines() {
  const names = useShownCart((s) => s.items.map((l) => l.name).join(', '));
  return <p data-testid="lines">{names || 'empty'}</p>;
}

const line = (id: string) => ({ variant_id: id, name: id, price_cents: 100, qty: 1, is_fractional: false });
let frames: FrameRequestCallback[] = [];

beforeEach(() => {
  vi.useFakeTimers();
  frames = [];
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb));
  usePosCartStore.getState().clear();
  usePosCartStore.getState().addItem(line('Tea'));
  usePosCartStore.getState().addItem(line('Salt'));
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

/** The sale's pass: the cart emptied and held as sold. */
function sell() {
  const sold = usePosCartStore.getState();
  act(() => {
    emptySoldCart(sold);
  });
}

const shown = () => screen.getByTestId('lines').textContent;

it.each([
  ['the frame that paints the receipt', () => { for (const cb of frames.splice(0)) cb(0); vi.advanceTimersByTime(0); }],
  ['a while, when no frame paints (a hidden page)', () => { vi.advanceTimersByTime(250); }],
])('draws the sold cart until %s has passed, the store emptied all along', (_when, pass) => {
  render(<Lines />);
  expect(shown()).toBe('Salt, Tea');
  sell();
  expect(usePosCartStore.getState().items).toEqual([]);
  expect(shown()).toBe('Salt, Tea');
  act(pass);
  expect(shown()).toBe('empty');
});

it('draws a line scanned for the next customer at once, without the sold ones', () => {
  render(<Lines />);
  sell();
  act(() => { usePosCartStore.getState().addItem(line('Milk')); });
  expect(shown()).toBe('Milk');
  // The end of the hold changes nothing.
  act(() => { for (const cb of frames.splice(0)) cb(0); vi.advanceTimersByTime(250); });
  expect(shown()).toBe('Milk');
});

it('redraws nothing the sale leaves as it was drawn, until the hold ends', () => {
  let draws = 0;
  render(
    <Profiler id="lines" onRender={() => { draws += 1; }}>
      <Lines />
    </Profiler>,
  );
  const before = draws;
  sell();
  // The sold cart is drawn as it stood: the pass that paints the receipt draws none of it again.
  expect(shown()).toBe('Salt, Tea');
  expect(draws).toBe(before);
  act(() => { for (const cb of frames.splice(0)) cb(0); vi.advanceTimersByTime(0); });
  expect(shown()).toBe('empty');
  expect(draws).toBe(before + 1);
});
