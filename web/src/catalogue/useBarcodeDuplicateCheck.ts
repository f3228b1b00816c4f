/**
 * Whether a barcode typed into a field is used elsewhere: at once against
 * the loaded catalogue (alternate-unit and extra barcodes), then, 400 ms
 * after the last change, against the database.
 */
import { useEffect, useMemo, useState } from 'react';
import { isExtraBarcodeTaken } from './barcodes';
import { isBarcodeTaken } from './products';
import { useVariantStore } from './stores';
import { barcodeKey } from './textKeys';
import { isAltUnitBarcodeTaken } from './units';

export const BARCODE_CHECK_DELAY_MS = 400;

export function useBarcodeDuplicateCheck(
  barcode: string | null | undefined,
  variantId?: string | null,
  unit?: string | null,
): { duplicate: boolean; checking: boolean } {
  const variants = useVariantStore((s) => s.variants);
  const code = (barcode ?? '').trim();
  const local = useMemo(
    () => !!code && (isAltUnitBarcodeTaken(code, variants, variantId, unit) || isExtraBarcodeTaken(code, variants, variantId)),
    [code, variants, variantId, unit],
  );
  const [answer, setAnswer] = useState<{ code: string; duplicate: boolean } | null>(null);
  const needsQuery = !!code && !local && !!barcodeKey(code);
  useEffect(() => {
    if (!needsQuery) return;
    let current = true;
    const timer = setTimeout(() => {
      isBarcodeTaken(code, variantId)
        .then((duplicate) => {
          if (current) setAnswer({ code, duplicate });
        })
        .catch(() => {
          if (current) setAnswer({ code, duplicate: false });
        });
    }, BARCODE_CHECK_DELAY_MS);
    return () => {
      // A newer value cancels the pending answer.
      current = false;
      clearTimeout(timer);
    };
  }, [code, variantId, needsQuery]);
  if (!code) return { duplicate: false, checking: false };
  if (local) return { duplicate: true, checking: false };
  if (!needsQuery) return { duplicate: false, checking: false };
  const settled = answer?.code === code;
  return { duplicate: settled && answer.duplicate, checking: !settled };
}
