/** The product itself: its name, category and brand, shared by all its items. */
import { useEffect, useId, useMemo, useState } from 'react';
import { useI18n } from '../../i18n';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { Input } from '../../ui/form';
import { SearchSelect } from '../../ui/search-select';
import { useBrandStore, useCategoryStore } from '../brandStores';
import { useVariantStore } from '../stores';
import { FormField, failureText } from './parts';
import { byName, createsNamed } from './VariantIdentityFields';

export function ProductEditDialog({ productId, onClose }: { productId: string; onClose: () => void }) {
  const { t } = useI18n();
  const id = useId();
  const sample = useVariantStore((s) => s.variants.find((v) => v.id === productId));
  const categories = useCategoryStore((s) => s.categories);
  const brands = useBrandStore((s) => s.brands);
  const [name, setName] = useState(sample?.name ?? '');
  const [categoryText, setCategoryText] = useState(sample?.category_name ?? '');
  const [brandText, setBrandText] = useState(sample?.brand_name ?? '');
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [seeded, setSeeded] = useState(!!sample);
  if (sample && !seeded) {
    setSeeded(true);
    setName(sample.name);
    setCategoryText(sample.category_name ?? '');
    setBrandText(sample.brand_name ?? '');
  }
  useEffect(() => {
    void useVariantStore.getState().fetchVariants();
    void useCategoryStore.getState().fetchCategories();
    void useBrandStore.getState().fetchBrands();
  }, []);
  const categoryItems = useMemo(() => categories.map((c) => ({ id: c.id, name: c.name })), [categories]);
  const brandItems = useMemo(() => brands.map((b) => ({ id: b.id, name: b.name })), [brands]);
  const trimmed = name.trim();
  const nameError = !trimmed ? t('products.dialog.nameRequired') : trimmed.length > 100 ? t('products.dialog.nameTooLong') : null;

  const save = async () => {
    if (nameError || busy) return;
    setBusy(true);
    setFailure(null);
    try {
      const category = categoryText.trim() ? (byName(categories, categoryText)?.id ?? (await useCategoryStore.getState().createCategory(categoryText.trim()))) : null;
      const brand = brandText.trim() ? (byName(brands, brandText)?.id ?? (await useBrandStore.getState().createBrand({ name: brandText.trim() }))) : null;
      await useVariantStore.getState().updateProductInfo(productId, { name: trimmed, category_id: category, brand_id: brand });
      setBusy(false);
      onClose();
    } catch (err) {
      console.error('Failed to update product:', err);
      setFailure(failureText(err, t('common.somethingWentWrong')));
      setBusy(false);
    }
  };

  return (
    <Dialog open onOpenChange={(open) => { if (!open && !busy) onClose(); }}>
      <DialogContent className="sm:max-w-md" data-product-editor>
        <DialogHeader>
          <DialogTitle>{t('products.dialog.editTitle')}</DialogTitle>
          <DialogDescription>
            {t('products.dialog.editDesc')} {t('products.dialog.appliesToAllHint')}
          </DialogDescription>
        </DialogHeader>
        <form className="grid gap-3" onSubmit={(e) => { e.preventDefault(); void save(); }}>
          <FormField label={t('products.variant.productName')} htmlFor={`${id}-name`} error={nameError}>
            <Input id={`${id}-name`} value={name} autoFocus placeholder={t('products.dialog.namePlaceholder')} onChange={(e) => { setName(e.target.value); }} />
          </FormField>
          <FormField label={t('products.variant.category')} hint={createsNamed(null, categories, categoryText) ? t('products.variant.newCategoryHint') : null}>
            <SearchSelect
              items={categoryItems}
              value={byName(categoryItems, categoryText) ?? null}
              inputValue={categoryText}
              onInputChange={setCategoryText}
              onSelect={(item) => { setCategoryText(item?.name ?? ''); }}
              openOnEmpty
              placeholder={t('products.dialog.categoryPlaceholder')}
              emptyText={t('products.dialog.noCategoriesFound')}
              aria-label={t('products.variant.category')}
            />
          </FormField>
          <FormField label={t('products.variant.brand')} hint={createsNamed(null, brands, brandText) ? t('products.variant.newBrandHint') : null}>
            <SearchSelect
              items={brandItems}
              value={byName(brandItems, brandText) ?? null}
              inputValue={brandText}
              onInputChange={setBrandText}
              onSelect={(item) => { setBrandText(item?.name ?? ''); }}
              openOnEmpty
              placeholder={t('products.variant.brandPlaceholder')}
              aria-label={t('products.variant.brand')}
            />
          </FormField>
          {failure ? <p role="alert" className="text-sm text-destructive">{failure}</p> : null}
          <DialogFooter>
            <Button type="button" variant="outline" onClick={onClose} disabled={busy}>{t('common.cancel')}</Button>
            <Button type="submit" disabled={!!nameError || busy}>{busy ? t('common.saving') : t('common.save')}</Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
