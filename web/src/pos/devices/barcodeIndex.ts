/**
 * The scan lookup every editor shares: one barcode index per variant list,
 * built on first use and kept for as long as that list lives.
 */
import { buildBarcodeIndex, lookupBarcode, type BarcodeIndex, type BarcodeVariant, type ScanHit } from '../../catalogue/barcodes';

export type BarcodeEntry<V> = ScanHit<V>;

// Keyed by the list itself: a store that replaces its list gets a new index,
// and an old list's index goes with it.
const indexes = new WeakMap<readonly BarcodeVariant[], BarcodeIndex<BarcodeVariant>>();

function indexOf<V extends BarcodeVariant>(variants: readonly V[]): BarcodeIndex<V> {
  let index = indexes.get(variants) as BarcodeIndex<V> | undefined;
  if (!index) {
    index = buildBarcodeIndex(variants);
    indexes.set(variants, index);
  }
  return index;
}

/**
 * The variant (and alternate unit) a code rings up: main barcodes win over
 * extra barcodes, which win over alternate-unit barcodes; within a tier the
 * first variant of the list wins.
 */
export function findVariantByBarcode<V extends BarcodeVariant>(code: string, variants: readonly V[]): BarcodeEntry<V> | null {
  if (!code || variants.length === 0) return null;
  return lookupBarcode(indexOf(variants), code);
}
