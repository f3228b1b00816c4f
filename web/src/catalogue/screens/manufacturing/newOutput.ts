/**
 * The item a new recipe makes, created from the recipe editor when the
 * catalogue does not have it yet. It costs nothing and is not sold or kept
 * in stock until its first production run, which prices it, makes it
 * sellable and starts tracking its stock.
 */
import { normalizeProductName } from '../../labels';
import type { CatalogVariant, ProductInput } from '../../products';
import { useVariantStore } from '../../stores';
import { isMeasurableUnit } from '../../units';

export interface NewOutput {
  name: string;
  /** Optional; kept in its normal form. */
  sku: string;
  baseUnit: string;
}

/** The SKU as stored: the normal form of what was typed, else the typed text trimmed. */
export const outputSku = (text: string): string => (normalizeProductName(text) || text).trim();

export function newOutputInput(output: NewOutput): ProductInput {
  const sku = outputSku(output.sku);
  return {
    name: output.name.trim(),
    sku: sku || null,
    base_unit: output.baseUnit,
    is_fractional: isMeasurableUnit(output.baseUnit),
    price_cents: 0,
    is_sellable: false,
    track_quantity: false,
    track_batches: false,
    track_expiry: false,
    is_serialized: false,
    initial_qty: 0,
    min_qty: 0,
  };
}

/**
 * Creates the output through the variant store and answers it as the
 * catalogue lists it; null when it was written but could not be read back.
 */
export async function createRecipeOutput(output: NewOutput): Promise<CatalogVariant | null> {
  const ids = await useVariantStore.getState().addVariant(newOutputInput(output));
  return useVariantStore.getState().getVariant(ids.variantId) ?? (await useVariantStore.getState().ensureVariantLoaded(ids.variantId));
}
