/**
 * The small dialog of the recipe editor that adds the item a recipe makes
 * when the catalogue does not have it yet: a name, an optional SKU and the
 * unit it is counted in.
 */
import { useId, useState } from 'react';
import { useI18n } from '../../../i18n';
import { Button } from '../../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../ui/dialog';
import { Input } from '../../../ui/form';
import type { CatalogVariant } from '../../products';
import { BaseUnitSelect, FormField, failureText } from '../parts';
import { productNameError } from '../variantForm';
import { createRecipeOutput, outputSku } from './newOutput';

export interface CreateOutputDialogProps {
  /** The name typed in the output search, or null while closed. */
  name: string | null;
  onCancel: () => void;
  onCreated: (variant: CatalogVariant) => void;
}

export function CreateOutputDialog({ name, onCancel, onCreated }: CreateOutputDialogProps) {
  return (
    <Dialog open={name !== null} onOpenChange={(open) => { if (!open) onCancel(); }}>
      <DialogContent className="sm:max-w-md" data-create-output-dialog>
        {name !== null ? <CreateOutputForm key={name} name={name} onCancel={onCancel} onCreated={onCreated} /> : null}
      </DialogContent>
    </Dialog>
  );
}

function CreateOutputForm({ name: typed, onCancel, onCreated }: { name: string; onCancel: () => void; onCreated: (variant: CatalogVariant) => void }) {
  const { t } = useI18n();
  const id = useId();
  const [name, setName] = useState(typed.trim());
  const [sku, setSku] = useState('');
  const [baseUnit, setBaseUnit] = useState('pcs');
  const [tried, setTried] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const nameError = productNameError(name);
  const normaliseSku = () => { setSku((s) => outputSku(s)); };

  const save = async () => {
    setTried(true);
    setFailure(null);
    if (nameError || busy) return;
    setBusy(true);
    try {
      const variant = await createRecipeOutput({ name, sku, baseUnit });
      if (!variant) throw new Error(t('common.somethingWentWrong'));
      onCreated(variant);
    } catch (err) {
      setFailure(failureText(err, t('common.somethingWentWrong')));
      setBusy(false);
    }
  };

  return (
    <form
      className="grid gap-3"
      onSubmit={(e) => {
        // The recipe form around this dialog's portal must not submit too.
        e.preventDefault();
        e.stopPropagation();
        void save();
      }}
    >
      <DialogHeader>
        <DialogTitle>{t('recipes.createOutputTitle')}</DialogTitle>
        <DialogDescription>{t('recipes.createOutputDesc')}</DialogDescription>
      </DialogHeader>
      <FormField label={t('products.variant.productName')} htmlFor={`${id}-name`} error={tried && nameError ? t(nameError) : null}>
        <Input id={`${id}-name`} name="output_name" value={name} autoFocus aria-invalid={(tried && !!nameError) || undefined} onChange={(e) => { setName(e.target.value); }} />
      </FormField>
      <div className="grid gap-3 sm:grid-cols-2">
        <FormField label={t('recipes.createOutputSku')} htmlFor={`${id}-sku`}>
          <Input
            id={`${id}-sku`}
            name="output_sku"
            dir="ltr"
            value={sku}
            onChange={(e) => { setSku(e.target.value); }}
            onBlur={normaliseSku}
            onKeyDown={(e) => { if (e.key === 'Enter' || e.key === 'Tab') normaliseSku(); }}
          />
        </FormField>
        <FormField label={t('recipes.createOutputBaseUnit')} htmlFor={`${id}-unit`}>
          <BaseUnitSelect id={`${id}-unit`} value={baseUnit} onChange={setBaseUnit} />
        </FormField>
      </div>
      {failure ? <p role="alert" className="text-sm text-destructive" data-failure>{failure}</p> : null}
      <DialogFooter>
        <Button type="button" variant="outline" onClick={onCancel} disabled={busy}>{t('common.cancel')}</Button>
        <Button type="submit" disabled={busy} data-create-output>{t('recipes.createOutputConfirm')}</Button>
      </DialogFooter>
    </form>
  );
}
