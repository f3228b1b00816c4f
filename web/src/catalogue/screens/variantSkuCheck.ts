/** Whether a SKU typed in the item editor is already another item's of the same product. */
import { useEffect, useState } from 'react';
import { isSkuTakenInProduct } from '../products';

const SKU_CHECK_DELAY_MS = 400;

/** Whether the SKU is used by another item of the same product, asked 400 ms after the last change. */
export function useSkuTaken(sku: string, productId: string | null, excludeVariantId: string | null): { taken: boolean; checking: boolean } {
  const text = sku.trim();
  const [answer, setAnswer] = useState<{ key: string; taken: boolean } | null>(null);
  const key = `${productId ?? ''}\u0000${text}`;
  const asks = !!text && !!productId;
  useEffect(() => {
    if (!asks) return;
    let current = true;
    const timer = setTimeout(() => {
      isSkuTakenInProduct(text, productId, excludeVariantId)
        .then((taken) => { if (current) setAnswer({ key, taken }); })
        .catch(() => { if (current) setAnswer({ key, taken: false }); });
    }, SKU_CHECK_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [asks, text, productId, excludeVariantId, key]);
  if (!asks) return { taken: false, checking: false };
  const settled = answer?.key === key;
  return { taken: settled && answer.taken, checking: !settled };
}
