// @vitest-environment jsdom
/**
 * The keys of a scan that landed in a cart's box are taken back from the
 * first key the scanner counts in its code, stalls and all.
 */
import { cleanup, fireEvent, render, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { useScanTypingUndo } from './scanTyping';

let now = 0;

/** A cart box holding "150", and the undo the counter calls when a scan ends. */
function Box() {
  return (
    <div data-cart-panel>
      <input aria-label="price" defaultValue="150" />
    </div>
  );
}

function open(): { box: HTMLInputElement; undo: () => void } {
  const { result } = renderHook(() => useScanTypingUndo(() => now));
  const { getByLabelText } = render(<Box />);
  return { box: getByLabelText('price') as HTMLInputElement, undo: () => { result.current(); } };
}

/** Types `keys` into the box as the browser would, `gaps[i]` ms before key i. */
function type(box: HTMLInputElement, keys: string, gaps: number[]) {
  keys.split('').forEach((key, i) => {
    now += gaps[i] ?? 0;
    fireEvent.keyDown(box, { key });
    fireEvent.change(box, { target: { value: box.value + key } });
  });
}

afterEach(() => {
  cleanup();
  now = 0;
});

describe('a scan typed into a cart box', () => {
  it.each([
    ['as fast as a scanner', [0, 5, 5, 5, 5, 5, 5, 5]],
    ['with the machine stalled once in the middle', [0, 5, 5, 400, 5, 5, 5, 5]],
    ['with a slow first gap', [0, 300, 5, 5, 5, 5, 5, 5]],
  ])('gives the box its text back %s', (_, gaps) => {
    const { box, undo } = open();
    now = 10_000;
    type(box, '89010000', gaps);
    now += 5;
    fireEvent.keyDown(box, { key: 'Enter' });
    undo();
    expect(box.value).toBe('150');
  });

  it.each([
    ['keeps keys typed a while before the scan, as the scanner does not count them', () => { now += 2_000; }],
    ['starts a new run after an Enter, as the scanner ends its code there', (box: HTMLInputElement) => { now += 5; fireEvent.keyDown(box, { key: 'Enter' }); }],
  ])('%s', (_, between: (box: HTMLInputElement) => void) => {
    const { box, undo } = open();
    now = 10_000;
    type(box, '5', [0]);
    between(box);
    type(box, '89010000', [5, 5, 5, 5, 5, 5, 5, 5]);
    now += 5;
    fireEvent.keyDown(box, { key: 'Enter' });
    undo();
    expect(box.value).toBe('1505');
  });
});
