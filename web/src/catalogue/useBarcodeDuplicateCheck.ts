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
import { isAltUnitBarcodeTaken, type UnitVariant } from './units';
import type { BarcodeVariant } from './barcodes';

export const BARCODE_CHECK_DELAY_MS = 400;

/**
 * Whether the loaded catalogue already rings the code up as an alternate
 * unit (any but the given unit of the given variant; without a unit, the
 * variant's own units count too) or as another variant's extra barcode.
 */
export function isBarcodeTakenInCatalogue(
  code: string,
  variants: readonly (BarcodeVariant & UnitVariant)[],
  variantId?: string | null,
  unit?: string | null,
): boolean {
  return isAltUnitBarcodeTaken(code, variants, variantId, unit) || isExtraBarcodeTaken(code, variants, variantId);
}

/** The loaded catalogue first, then the database: whether a code is used by anything but this variant's own main and extra codes. */
export async function isBarcodeUsedElsewhere(code: string, variantId?: string | null): Promise<boolean> {
  if (isBarcodeTakenInCatalogue(code, useVariantStore.getState().variants, variantId)) return true;
  return isBarcodeTaken(code, variantId);
}

export function useBarcodeDuplicateCheck(
  barcode: string | null | undefined,
  variantId?: string | null,
  unit?: string | null,
): { duplicate: boolean; checking: boolean } {
  const variants = useVariantStore((s) => s.variants);
  const code = (barcode ?? '').trim();
  const local = useMemo(
    () => !!code && isBarcodeTakenInCatalogue(code, variants, variantId, unit),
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
