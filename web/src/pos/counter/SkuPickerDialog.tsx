/**
 * Which SKU of a product to sell, picked from a combobox of its variants;
 * a SKU the product does not have yet can be created on the spot.
 */
import { useState } from 'react';
import { normalizeProductName } from '../../catalogue/labels';
import type { CatalogVariant } from '../../catalogue/products';
import { useI18n } from '../../i18n';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '../../ui/dialog';
import { SearchSelect, type SuggestionItem } from '../../ui/search-select';

export interface SkuPickerDialogProps {
  open: boolean;
  productName: string;
  /** The product's active, sellable variants. */
  variants: readonly CatalogVariant[];
  onClose: () => void;
  onPick: (variant: CatalogVariant) => void;
  /** A new SKU, in the catalogue's SKU form. */
  onCreateSku: (sku: string) => void;
}

export function SkuPickerDialog({ open, productName, variants, onClose, onPick, onCreateSku }: SkuPickerDialogProps) {
  const { t } = useI18n();
  const [text, setText] = useState('');
  const items: SuggestionItem[] = variants.map((v) => ({ id: v.variant_id, name: v.sku ?? v.product_name }));

  return (
    <Dialog
      open={open}
      onOpenChange={(next) => {
        if (!next) {
          setText('');
          onClose();
        }
      }}
    >
      <DialogContent className="sm:max-w-lg">
        <DialogHeader>
          <DialogTitle>{t('pos.skuPicker.title')}</DialogTitle>
          <DialogDescription>{productName}</DialogDescription>
        </DialogHeader>
        <SearchSelect
          aria-label={t('pos.skuPicker.title')}
          autoFocus
          items={items}
          inputValue={text}
          onInputChange={setText}
          placeholder={t('pos.skuPicker.placeholder')}
          labelMono
          creatable
          createHint={t('pos.skuPicker.createHint')}
          onCreate={(typed) => {
            const sku = normalizeProductName(typed) || typed.trim();
            setText('');
            onCreateSku(sku);
            return Promise.resolve(null);
          }}
          onSelect={(item) => {
            const v = item ? variants.find((x) => x.variant_id === item.id) : undefined;
            if (!v) return;
            setText('');
            onPick(v);
          }}
          onAfterSelect={() => undefined}
        />
      </DialogContent>
    </Dialog>
  );
}
