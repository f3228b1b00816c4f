/**
 * Re-weighing a by-measure cart line: its quantity button opens the weigh
 * dialog in edit mode, and the weighed quantity replaces the line's.
 */
import { useCallback, useState, type ReactNode } from 'react';
import { roundQty3 } from '../../catalogue/quantity';
import { parseCartLineName, type CartLine } from '../sale/cart';
import { usePosCartStore } from '../sale/cartStore';
import { WeighDialog, type WeighRequest } from '../devices/WeighDialog';

export interface CartWeigh {
  open: (line: CartLine, sku?: string | null) => void;
  dialog: ReactNode;
}

/** The edit-mode request for a line; the weighed quantity replaces the line's (the cart refuses more than its stock). */
export function weighRequestForLine(line: CartLine, sku?: string | null): WeighRequest {
  return {
    title: parseCartLineName(line.name).title,
    sku: sku ?? null,
    baseUnit: line.base_unit ?? '',
    priceCents: line.price_cents,
    maxQty: line.maxQty ?? null,
    inCartQty: line.qty,
    mode: 'edit',
    apply: (qty) => {
      usePosCartStore.getState().updateQty(line.variant_id, roundQty3(qty), line.batch_no, line.alt_unit);
    },
  };
}

export function useCartWeighDialog(): CartWeigh {
  const [request, setRequest] = useState<WeighRequest | null>(null);
  // The same function on every draw, so the cart's lines are not drawn again for it.
  const open = useCallback((line: CartLine, sku?: string | null) => {
    setRequest(weighRequestForLine(line, sku));
  }, []);
  return {
    open,
    dialog: (
      <WeighDialog
        request={request}
        onClose={() => {
          setRequest(null);
        }}
      />
    ),
  };
}
