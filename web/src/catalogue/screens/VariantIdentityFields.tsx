/**
 * Which item it is: its product, category, brand and unit, then its SKU
 * (checked against the product's other items, with a tidier spelling
 * offered, never put in its place: a typed SKU is kept as typed) and its
 * barcodes.
 */
import type { Dispatch, RefObject, SetStateAction } from 'react';
import { useI18n } from '../../i18n';
import { Button } from '../../ui/Button';
import { Input } from '../../ui/form';
import { SearchSelect, type SuggestionItem } from '../../ui/search-select';
import { BarcodeInput } from '../BarcodeInput';
import type { CatalogVariant } from '../products';
import { searchProductsByName } from '../products';
import { isBarcodeUsedElsewhere } from '../useBarcodeDuplicateCheck';
import { FormField } from './parts';
import type { EditorSectionProps } from './variantFormSetters';

export const byName = (list: readonly { id: string; name: string }[], text: string) => {
  const key = text.trim().toLowerCase();
  return key ? list.find((x) => x.name.trim().toLowerCase() === key) : undefined;
};

/**
 * The save makes a new category or brand from the typed name exactly when
 * none was picked and none of that name exists; the hint says so by the
 * same rule, so it never promises a new one over an existing pick.
 */
export const createsNamed = (pickedId: string | null, list: readonly { id: string; name: string }[], text: string): boolean =>
  !pickedId && !!text.trim() && !byName(list, text);

export interface NameFieldsProps extends EditorSectionProps {
  productItem: SuggestionItem | null;
  setProductItem: Dispatch<SetStateAction<SuggestionItem | null>>;
  chooseProduct: (item: SuggestionItem | null) => void;
  productBlur: () => void;
  categories: readonly { id: string; name: string }[];
  brands: readonly { id: string; name: string }[];
  categoryItems: SuggestionItem[];
  brandItems: SuggestionItem[];
  categoryItem: SuggestionItem | null;
  brandItem: SuggestionItem | null;
  categoryText: string;
  setCategoryText: (text: string) => void;
  brandText: string;
  setBrandText: (text: string) => void;
}

export function VariantNameFields({ form, setForm, set, shown, fieldId, productItem, setProductItem, chooseProduct, productBlur, categories, brands, categoryItems, brandItems, categoryItem, brandItem, categoryText, setCategoryText, brandText, setBrandText }: NameFieldsProps) {
  const { t } = useI18n();
  return (
    <section className="grid gap-3 sm:grid-cols-3">
      <FormField
        className="sm:col-span-3"
        label={t('products.variant.productName')}
        htmlFor={fieldId('product')}
        error={shown('product_name')}
        field="product_name"
        hint={!form.product_id && form.product_name.trim() ? t('products.variant.newProductHint') : null}
      >
        <SearchSelect
          id={fieldId('product')}
          value={productItem}
          onSelect={chooseProduct}
          inputValue={form.product_name}
          onInputChange={(text) => {
            // A pick writes the chosen name into the box right after choosing: that keeps the product.
            setProductItem((p) => (p?.name === text ? p : null));
            setForm((f) => (f.product_id && f.product_name === text ? f : { ...f, product_name: text, product_id: null }));
          }}
          searchFn={(text) => searchProductsByName(text, 10)}
          debounceMs={200}
          placeholder={t('products.variant.productSearchPlaceholder')}
          onBlur={productBlur}
          error={!!shown('product_name')}
          aria-label={t('products.variant.productName')}
        />
      </FormField>
      <FormField label={t('products.variant.category')} htmlFor={fieldId('category')} hint={createsNamed(form.category_id, categories, categoryText) ? t('products.variant.newCategoryHint') : null}>
        <SearchSelect
          id={fieldId('category')}
          value={categoryItem}
          onSelect={(item) => { set('category_id', item?.id ?? null); if (item) setCategoryText(item.name); }}
          inputValue={categoryText}
          onInputChange={(text) => {
            // A pick writes the chosen name into the box right after choosing: that keeps the pick.
            setCategoryText(text);
            if (categoryItem?.name !== text) set('category_id', null);
          }}
          items={categoryItems}
          openOnEmpty
          placeholder={t('products.variant.categorySearchPlaceholder')}
          onBlur={() => { const hit = byName(categories, categoryText); if (hit && !form.category_id) set('category_id', hit.id); }}
          aria-label={t('products.variant.category')}
        />
      </FormField>
      <FormField label={t('products.variant.brand')} htmlFor={fieldId('brand')} hint={createsNamed(form.brand_id, brands, brandText) ? t('products.variant.newBrandHint') : null}>
        <SearchSelect
          id={fieldId('brand')}
          value={brandItem}
          onSelect={(item) => { set('brand_id', item?.id ?? null); if (item) setBrandText(item.name); }}
          inputValue={brandText}
          onInputChange={(text) => {
            setBrandText(text);
            if (brandItem?.name !== text) set('brand_id', null);
          }}
          items={brandItems}
          openOnEmpty
          placeholder={t('products.variant.brandPlaceholder')}
          onBlur={() => { const hit = byName(brands, brandText); if (hit && !form.brand_id) set('brand_id', hit.id); }}
          aria-label={t('products.variant.brand')}
        />
      </FormField>
      <FormField label={t('products.variant.unit')} htmlFor={fieldId('unit')}>
        <Input id={fieldId('unit')} value={form.unit} onChange={(e) => { set('unit', e.target.value); }} />
      </FormField>
    </section>
  );
}

export interface CodeFieldsProps extends EditorSectionProps {
  stored: CatalogVariant | null;
  skuRef: RefObject<HTMLInputElement | null>;
  skuTaken: boolean;
  skuSuggestion: string | null;
  barcodeDuplicate: boolean;
}

export function VariantCodeFields({ form, set, shown, fieldId, bulk, stored, skuRef, skuTaken, skuSuggestion, barcodeDuplicate }: CodeFieldsProps) {
  const { t } = useI18n();
  return (
    <>
      {bulk ? <p className="text-sm font-medium">{t('products.variant.bulk.sharedTitle')}</p> : null}
      <section className="grid gap-3 sm:grid-cols-2" hidden={bulk}>
        <FormField
          label={t('products.variant.skuLabel')}
          htmlFor={fieldId('sku')}
          field="sku"
          error={skuTaken ? t('products.variant.skuDuplicate') : shown('sku')}
        >
          <Input
            ref={skuRef}
            id={fieldId('sku')}
            name="sku"
            value={form.sku}
            placeholder={t('products.variant.skuPlaceholder')}
            aria-invalid={skuTaken || !!shown('sku') || undefined}
            onChange={(e) => { set('sku', e.target.value); }}
            onKeyDown={(e) => {
              if (e.key !== 'Enter') return;
              e.preventDefault();
              document.getElementById(fieldId('price'))?.focus();
            }}
          />
          {skuSuggestion ? (
            <Button type="button" variant="link" size="sm" className="justify-start px-0" onMouseDown={(e) => { e.preventDefault(); set('sku', skuSuggestion); }}>
              {t('products.variant.normalizeTo')} "{skuSuggestion}"
            </Button>
          ) : null}
        </FormField>
        <FormField
          label={t('products.barcode')}
          htmlFor={fieldId('barcode')}
          field="barcode"
          error={barcodeDuplicate ? t('products.variant.barcodeDuplicateGlobal') : shown('barcode')}
        >
          <BarcodeInput
            id={fieldId('barcode')}
            name="barcode"
            value={form.barcode}
            onValueChange={(value) => { set('barcode', value); }}
            extras={form.barcodes}
            onExtrasChange={(list) => { set('barcodes', list); }}
            checkDuplicate={(code) => isBarcodeUsedElsewhere(code, stored?.variant_id ?? null)}
            duplicate={barcodeDuplicate}
            invalid={!!shown('barcode')}
          />
        </FormField>
      </section>
    </>
  );
}
