/**
 * Whether a variant is still used elsewhere (sales, purchases, stock moves,
 * production, recipes): such an item needs its name typed before it is
 * deleted. The recycle bin's count decides, so every delete dialog agrees
 * with what the bin will later allow to be purged.
 */
import { useRecycleBinStore } from '../../admin/recycleBinStore';

/** Records that refer to the variant; a failed count counts as in use, so the guarded path is taken. */
export function variantUsageCount(variantId: string): Promise<number> {
  return useRecycleBinStore.getState().countUsage('variant', variantId);
}
