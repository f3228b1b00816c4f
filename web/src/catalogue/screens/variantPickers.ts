/**
 * The item editor's product, category and brand pickers: choosing a product
 * takes its category and brand along; a typed product name that matches one
 * picks it when the box is left.
 */
import { useMemo, useState, type Dispatch, type SetStateAction } from 'react';
import type { SuggestionItem } from '../../ui/search-select';
import { searchProductsByName, type CatalogVariant } from '../products';
import type { VariantForm } from './variantForm';

export interface PickerDeps {
  stored: CatalogVariant | null;
  form: VariantForm;
  setForm: Dispatch<SetStateAction<VariantForm>>;
  variants: readonly CatalogVariant[];
  categories: readonly { id: string; name: string }[];
  brands: readonly { id: string; name: string }[];
  setCategoryText: (text: string) => void;
  setBrandText: (text: string) => void;
}

export function useVariantPickers({ stored, form, setForm, variants, categories, brands, setCategoryText, setBrandText }: PickerDeps) {
  const [productItem, setProductItem] = useState<SuggestionItem | null>(stored ? { id: stored.id, name: stored.name } : null);
  const chooseProduct = (item: SuggestionItem | null) => {
    setProductItem(item);
    if (!item) {
      setForm((f) => ({ ...f, product_id: null }));
      return;
    }
    const sample = variants.find((v) => v.id === item.id);
    setForm((f) => ({ ...f, product_id: item.id, product_name: item.name, category_id: sample?.category_id ?? null, brand_id: sample?.brand_id ?? null }));
    setCategoryText(sample?.category_name ?? '');
    setBrandText(sample?.brand_name ?? '');
  };
  const productBlur = () => {
    if (form.product_id || !form.product_name.trim()) return;
    const typed = form.product_name.trim().toLowerCase();
    void searchProductsByName(form.product_name.trim(), 20).then((hits) => {
      const hit = hits.find((h) => h.name.trim().toLowerCase() === typed);
      if (hit) chooseProduct({ id: hit.id, name: hit.name });
    });
  };
  const categoryItems = useMemo(() => categories.map((c) => ({ id: c.id, name: c.name })), [categories]);
  const brandItems = useMemo(() => brands.map((b) => ({ id: b.id, name: b.name })), [brands]);
  const categoryItem = categoryItems.find((c) => c.id === form.category_id) ?? null;
  const brandItem = brandItems.find((b) => b.id === form.brand_id) ?? null;
  return { productItem, setProductItem, chooseProduct, productBlur, categoryItems, brandItems, categoryItem, brandItem };
}
