/**
 * The product list of an invoice line: the catalogue's items, units and
 * batches matching what is typed, with their stock and price.
 */
import { useRef } from 'react';
import { buildItemPickerOptions, type ItemPickerOption, type ItemPickerVariant } from '../../../catalogue/itemPicker';
import type { CatalogVariant } from '../../../catalogue/products';
import type { SuggestionItem } from '../../../ui/search-select';
import type { InvoiceForm } from './form';

/**
 * The options for a typed text. A product's own line starts a new item of it,
 * so it comes after the items it already has: the existing item is offered
 * first, SKU or none.
 */
export function invoiceProductOptions<V extends ItemPickerVariant>(text: string, variants: readonly V[], otherVariantIds: readonly string[], manualBatches: boolean): ItemPickerOption<V>[] {
  return buildItemPickerOptions(text, variants, {
    selectedVariantIds: manualBatches ? [] : otherVariantIds,
    batchFulfillmentMode: manualBatches ? 'manual' : 'auto',
    includeAltUnits: true,
    showStock: true,
    showPrice: true,
    headerAfterItems: true,
  });
}

export function useProductOptions(form: InvoiceForm, variants: readonly CatalogVariant[], manualBatches: boolean) {
  const otherVariantIds = (index: number) => form.items.filter((_, i) => i !== index).map((r) => r.variant_id).filter((v): v is string => Boolean(v));
  const productSearch = (index: number) => (text: string): Promise<SuggestionItem[]> => {
    const options = invoiceProductOptions(text, variants, otherVariantIds(index), manualBatches);
    optionsById.current = new Map(options.map((o) => [o.id, o]));
    return Promise.resolve(options.map((o) => ({ id: o.id, name: o.name, meta: o.note, trailing: o.stock })));
  };
  const optionsById = useRef(new Map<string, ItemPickerOption<CatalogVariant>>());
  const optionOf = (id: string) => optionsById.current.get(id);
  return { productSearch, optionOf };
}
