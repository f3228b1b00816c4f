/**
 * A scan while the cursor sits in one of the cart's boxes (a line's
 * quantity, price or discount, the cash received): the scanner's keys land
 * in the box before its Enter tells them apart from typing, and the box
 * acts on them as they come. This keeps what the box and the cart held
 * before the first key of each run of keys that could be a scan, so that
 * once the run turns out to be a scan the box gets its text back and the
 * cart its lines, and the scanned item goes in as any other scan. Typing
 * that ends without a scan's Enter is left as it was typed.
 */
import { useCallback, useEffect, useRef } from 'react';
import { BURST_GAP_MS, isCharKey, startsCode } from '../devices/scanner';
import { usePosCartStore } from '../sale/cartStore';
import type { CartLine } from '../sale/cart';
import { SEARCH_ID, TOTAL_ID } from './counterFocus';

interface Before {
  box: HTMLInputElement;
  text: string;
  items: CartLine[];
}

/** A box of the cart whose keys are undone after a scan; the search box and the typed total keep their own handling. */
function cartBox(target: EventTarget | null): HTMLInputElement | null {
  if (!(target instanceof HTMLInputElement)) return null;
  if (target.id === SEARCH_ID || target.id === TOTAL_ID) return null;
  return target.closest('[data-cart-panel]') ? target : null;
}

/** Sets a box's text as typing would, so its own change handler sees it. */
function retype(box: HTMLInputElement, text: string): void {
  // React keeps its own copy of an input's value; the prototype's setter is the one it watches.
  const descriptor = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');
  descriptor?.set?.call(box, text);
  box.dispatchEvent(new Event('input', { bubbles: true }));
}

/**
 * Watches the keys typed into the cart's boxes; the answer undoes the run
 * of keys a scan just ended, and is called before the scanned item is added.
 */
export function useScanTypingUndo(clock: () => number = () => performance.now()): () => void {
  const before = useRef<Before | null>(null);
  const lastKey = useRef(0);
  // An Enter ends the scanner's code: the next key starts a run of its own.
  const ended = useRef(false);
  const clockRef = useRef(clock);
  useEffect(() => {
    clockRef.current = clock;
  });
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Enter') {
        ended.current = true;
        return;
      }
      if (!isCharKey(e)) return;
      const now = clockRef.current();
      const box = cartBox(e.target);
      // A run starts where the scanner's code starts, so a scan gives back every key it took, even when the machine
      // stalled between two of them.
      if (!box) before.current = null;
      else if (before.current?.box !== box || startsCode(!ended.current, now - lastKey.current)) {
        before.current = { box, text: box.value, items: usePosCartStore.getState().items };
      }
      ended.current = false;
      lastKey.current = now;
    };
    const forget = () => {
      before.current = null;
    };
    // Capture, so the box's own handlers run after the text before the key is kept.
    document.addEventListener('keydown', onKey, true);
    document.addEventListener('pointerdown', forget, true);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      document.removeEventListener('pointerdown', forget, true);
    };
  }, []);
  return useCallback(() => {
    const kept = before.current;
    before.current = null;
    if (!kept || !kept.box.isConnected || clockRef.current() - lastKey.current > BURST_GAP_MS) return;
    retype(kept.box, kept.text);
    kept.box.blur();
    usePosCartStore.setState({ items: kept.items });
  }, []);
}
