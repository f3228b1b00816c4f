/**
 * Re-weighing a by-measure cart line: its quantity button opens the weigh
 * dialog in edit mode, and the weighed quantity replaces the line's.
 */
import { useState, type ReactNode } from 'react';
import { roundQty3 } from '../catalogue/quantity';
import type { CartLine } from './cart';
import { usePosCartStore } from './cartStore';

export interface CartWeigh {
  open: (line: CartLine) => void;
  dialog: ReactNode;
}

/** The line's new quantity from a weighing; the cart refuses what is above its stock. */
export function applyWeighedQty(line: CartLine, qty: number): void {
  usePosCartStore.getState().updateQty(line.variant_id, roundQty3(qty), line.batch_no, line.alt_unit);
}

export function useCartWeighDialog(): CartWeigh {
  const [line, setLine] = useState<CartLine | null>(null);
  // SEAM: the weigh dialog (devices/WeighDialog.tsx) is not on this branch yet; until it is, the
  // line's button only records which line asked.
  return { open: setLine, dialog: line ? null : null };
}
