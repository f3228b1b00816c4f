/** The catalogue's items as choices of the recipe editor: variants only, the excluded ones left out. */
import { buildItemPickerOptions } from '../../itemPicker';
import type { SuggestionItem } from '../../../ui/search-select';
import type { CatalogVariant } from '../../products';

/** Up to the picker's limit of variant choices matching `text`; product headers are no choice here. */
export function variantChoices(text: string, variants: readonly CatalogVariant[], exclude: ReadonlySet<string>): SuggestionItem[] {
  const listed = variants.filter((v) => v.variant_active && !exclude.has(v.variant_id));
  return buildItemPickerOptions(text, listed, { alwaysShowProduct: false })
    .filter((o) => o.kind === 'variant')
    .map((o) => ({ id: o.variant.variant_id, name: o.variant.name, meta: o.variant.sku ?? undefined }));
}

export function variantChoice(v: CatalogVariant): SuggestionItem {
  return { id: v.variant_id, name: v.name, meta: v.sku ?? undefined };
}

/** The output's name as the catalogue shows it; the stored search name while the catalogue is not loaded. */
export function outputName(row: { variant_id: string; output_variant_name: string | null }, byId: ReadonlyMap<string, CatalogVariant>): string {
  return byId.get(row.variant_id)?.name ?? row.output_variant_name ?? '';
}
