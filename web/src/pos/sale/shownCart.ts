/**
 * What the counter draws of the cart. A sale empties the cart at once: a scan
 * after it goes into the new cart, and the emptied cart is what is stored. The
 * screen draws it emptied only after the frame that paints the sale's receipt
 * over it: drawn in that frame too, the receipt would wait for the cart's lines
 * to be taken down and the page behind the receipt laid out again. Any change
 * of the cart's lines in between is drawn at once.
 */
import { create } from 'zustand';
import { afterNextPaint } from '../../lib/timers';
import { usePosCartStore, type PosCartState } from './cartStore';

interface Held {
  /** The cart as it was sold. */
  sold: PosCartState;
  /** The emptied cart's lines: the hold lasts while the cart still has these. */
  emptied: PosCartState['items'];
}

const useHeldCart = create<{ held: Held | null }>(() => ({ held: null }));

/**
 * Keeps drawing `sold` (the cart just sold, before it was emptied) until the
 * next frame has painted. Called in the pass that empties the cart and draws
 * the receipt.
 */
export function holdSoldCartUntilPainted(sold: PosCartState): void {
  const held: Held = { sold, emptied: usePosCartStore.getState().items };
  useHeldCart.setState({ held });
  afterNextPaint(() => {
    if (useHeldCart.getState().held === held) useHeldCart.setState({ held: null });
  });
}

/** A part of the cart as the counter draws it (see above); the stored cart is `usePosCartStore`'s. */
export function useShownCart<T>(select: (cart: PosCartState) => T): T {
  const live = usePosCartStore(select);
  const items = usePosCartStore((s) => s.items);
  // The sold cart while the cart still has the lines its emptying left.
  const sold = useHeldCart((h) => (h.held?.emptied === items ? h.held.sold : null));
  return sold ? select(sold) : live;
}
