/**
 * What the counter draws of the cart. A sale empties the cart at once: a scan
 * after it goes into the new cart, and the emptied cart is what is stored. The
 * screen draws it emptied only after the frame that paints the sale's receipt
 * over it: drawn in that frame too, the receipt would wait for the cart's lines
 * to be taken down and the page behind the receipt laid out again. Any change
 * of the cart's lines in between is drawn at once.
 */
import { useSyncExternalStore } from 'react';
import { create } from 'zustand';
import { afterNextPaint } from '../../lib/timers';
import { usePosCartStore, type PosCartState } from './cartStore';

interface Held {
  /** The cart as it was sold. */
  sold: PosCartState;
  /** The emptied cart's lines: the hold lasts while the cart still has these (none yet while it is being emptied). */
  emptied: PosCartState['items'] | null;
}

const useHeldCart = create<{ held: Held | null }>(() => ({ held: null }));

/**
 * Empties the cart just sold (`sold`, the cart before it was emptied) and
 * keeps drawing it as sold until the next frame has painted. Called in the
 * pass that draws the receipt.
 */
export function emptySoldCart(sold: PosCartState): void {
  // Held before the emptying, so that no part drawn from the cart sees it empty in between.
  useHeldCart.setState({ held: { sold, emptied: null } });
  try {
    usePosCartStore.getState().clear();
  } finally {
    const held: Held = { sold, emptied: usePosCartStore.getState().items };
    useHeldCart.setState({ held });
    afterNextPaint(() => {
      if (useHeldCart.getState().held === held) useHeldCart.setState({ held: null });
    });
  }
}

/** The cart drawn: the sold one while the cart still has the lines its emptying left, else the stored one. */
function shownCart(): PosCartState {
  const live = usePosCartStore.getState();
  const { held } = useHeldCart.getState();
  return held && (held.emptied === null || held.emptied === live.items) ? held.sold : live;
}

function onEitherChange(onChange: () => void): () => void {
  const stopLive = usePosCartStore.subscribe(onChange);
  const stopHeld = useHeldCart.subscribe(onChange);
  return () => {
    stopLive();
    stopHeld();
  };
}

/**
 * A part of the cart as the counter draws it (see above); the stored cart is
 * `usePosCartStore`'s. Read from the cart drawn alone, so that a part redraws
 * only when what it shows changes: the sale's pass, which empties the stored
 * cart and holds the sold one, redraws none of it.
 */
export function useShownCart<T>(select: (cart: PosCartState) => T): T {
  return useSyncExternalStore(onEitherChange, () => select(shownCart()));
}
