/** The catalogue's items as choices of the recipe editor: variants only, the excluded ones left out. */
import { buildItemPickerOptions } from '../../../pos/devices/itemPicker';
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
