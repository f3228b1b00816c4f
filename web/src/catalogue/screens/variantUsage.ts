/**
 * Whether a variant is still used elsewhere (sales, purchases, stock moves,
 * production, recipes): such an item needs its name typed before it is
 * deleted. The recycle bin's count decides, so every delete dialog agrees
 * with what the bin will later allow to be purged; the administration
 * screens install it at start-up. Until then, and when a count fails, the
 * variant counts as in use, so the guarded path is taken.
 */

export type VariantUsageCounter = (variantId: string) => Promise<number>;

let counter: VariantUsageCounter | null = null;

/** Installs the recycle bin's count; no argument takes it away again. */
export function setVariantUsageCounter(next?: VariantUsageCounter): void {
  counter = next ?? null;
}

/** Records that refer to the variant; with no count installed, or a failed one, 1. */
export async function variantUsageCount(variantId: string): Promise<number> {
  if (!counter) return 1;
  try {
    return await counter(variantId);
  } catch (err) {
    console.warn('[catalog] usage count failed:', err);
    return 1;
  }
}
