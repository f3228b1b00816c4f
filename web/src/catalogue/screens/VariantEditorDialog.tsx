/**
 * The one place items are created and edited: product, category and brand,
 * codes, prices and tax, tracking switches, opening stock (plain or by
 * batch), base unit and alternate units. Saves through the variant store.
 */
import { useEffect, useId, useMemo, useRef, useState } from 'react';
import { useCapability, useBusinessSettingsStore } from '../../access';
import { useAuthStore } from '../../auth/store';
import { useI18n } from '../../i18n';
import { parseDecimal } from '../../lib/digits';
import { toCents } from '../../lib/money';
import { Button } from '../../ui/Button';
import { ConfirmDialog, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { useBrandStore, useCategoryStore } from '../brandStores';
import { suggestNormalizedName } from '../labels';
import type { CatalogVariant } from '../products';
import { countSerialUnitsByStatus, createSerialUnits } from '../serials';
import { DEFAULT_BATCH_NO } from '../stock';
import { useBatchTrackingEnabled } from '../stockLevels';
import { useInventoryStore, useVariantStore } from '../stores';
import { useBarcodeDuplicateCheck } from '../useBarcodeDuplicateCheck';
import { failureText } from './parts';
import { ManageBatchesDialog, StockAdjustDialog } from './StockDialogs';
import { BulkRowsEditor } from './BulkRowsEditor';
import { readBulkDraft, type BulkDraft } from './bulkRows';
import { currentBusinessId } from '../context';
import { SegmentedControl } from '../../ui/form';
import {
  altUnitClashes,
  emptyAltUnitRow,
  serialEntriesOf,
  emptyVariantForm,
  formFromVariant,
  openingBatch,
  productInputOf,
  validateVariantForm,
  variantPatchOf,
  type VariantForm,
} from './variantForm';
import { VariantEditorHelp } from './VariantEditorHelp';
import { formSetters } from './variantFormSetters';
import { byName, VariantCodeFields, VariantNameFields } from './VariantIdentityFields';
import { useVariantPickers } from './variantPickers';
import { VariantPriceFields, VariantSwitches } from './VariantPriceFields';
import { useSkuTaken } from './variantSkuCheck';
import { VariantBatchRows, VariantSerialUnits, VariantStockFields } from './VariantStockSections';
import { VariantUnitsSection } from './VariantUnitsSection';

export interface VariantEditorDialogProps {
  mode: 'add' | 'edit';
  variantId?: string | null;
  onSave?: (variantId: string) => void;
  onClose: () => void;
}

export function VariantEditorDialog({ mode, variantId, onSave, onClose }: VariantEditorDialogProps) {
  const { t } = useI18n();
  const [stored, setStored] = useState<CatalogVariant | null | undefined>(mode === 'add' ? null : undefined);
  useEffect(() => {
    void useCategoryStore.getState().fetchCategories();
    void useBrandStore.getState().fetchBrands();
    if (mode !== 'edit' || !variantId) return;
    let live = true;
    void useVariantStore
      .getState()
      .ensureVariantLoaded(variantId)
      .then((row) => {
        if (!live) return;
        if (!row) onClose();
        else setStored(row);
      });
    return () => {
      live = false;
    };
  }, [mode, variantId, onClose]);
  if (stored === undefined) {
    return (
      <Dialog open onOpenChange={(open) => { if (!open) onClose(); }}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{t('products.variant.editTitle')}</DialogTitle>
            <DialogDescription>{t('common.loading')}</DialogDescription>
          </DialogHeader>
        </DialogContent>
      </Dialog>
    );
  }
  return <EditorForm key={stored?.variant_id ?? 'new'} mode={mode} stored={stored} onSave={onSave} onClose={onClose} />;
}

interface EditorFormProps {
  mode: 'add' | 'edit';
  stored: CatalogVariant | null;
  onSave?: (variantId: string) => void;
  onClose: () => void;
}

function EditorForm({ mode, stored, onSave, onClose }: EditorFormProps) {
  const { t } = useI18n();
  const id = useId();
  const tax = useBusinessSettingsStore((s) => s.features.gst);
  const serialFeature = useBusinessSettingsStore((s) => s.features.serializedInventory.enabled);
  const tagsFeature = useBusinessSettingsStore((s) => s.features.controlledItems.enabled);
  const wholesale = useCapability('sales_invoices');
  const batchFeature = useBatchTrackingEnabled();
  const categories = useCategoryStore((s) => s.categories);
  const brands = useBrandStore((s) => s.brands);
  const variants = useVariantStore((s) => s.variants);
  const batchEntry = useInventoryStore((s) => (stored ? s.batches[stored.variant_id] : undefined));
  const userId = useAuthStore((s) => s.currentUser?.id ?? null);

  const initial = useMemo(() => (stored ? formFromVariant(stored, tax) : emptyVariantForm()), [stored, tax]);
  const [form, setForm] = useState<VariantForm>(initial);
  const [categoryText, setCategoryText] = useState(stored?.category_name ?? '');
  const [brandText, setBrandText] = useState(stored?.brand_name ?? '');
  const [touched, setTouched] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [askLeave, setAskLeave] = useState(false);
  const [stockDialog, setStockDialog] = useState<'adjust' | 'batches' | null>(null);
  const [bulk, setBulk] = useState(false);
  const [draftCount, setDraftCount] = useState(0);
  const skuRef = useRef<HTMLInputElement>(null);
  const nameRef = useRef<HTMLInputElement>(null);

  const [unitsInStock, setUnitsInStock] = useState(0);
  useEffect(() => {
    if (stored) void useInventoryStore.getState().fetchBatches(stored.variant_id);
    if (!stored?.is_serialized) return;
    let live = true;
    void countSerialUnitsByStatus(stored.variant_id).then((c) => { if (live) setUnitsInStock(c.byStatus.in_stock ?? 0); });
    return () => {
      live = false;
    };
  }, [stored]);
  useEffect(() => {
    (mode === 'edit' ? skuRef : nameRef).current?.focus();
  }, [mode]);
  // Pressing and releasing Alt alone opens the alternate units, or goes to the row still without a unit.
  const altAlone = useRef(false);
  const onKeys = {
    onKeyDown: (e: { key: string }) => { altAlone.current = e.key === 'Alt'; },
    onKeyUp: (e: { key: string }) => {
      if (e.key !== 'Alt' || !altAlone.current || bulk || form.is_serialized) return;
      altAlone.current = false;
      const empty = form.alt_units.findIndex((r) => !r.unit.trim());
      if (empty < 0) setForm((f) => ({ ...f, alt_units: [...f.alt_units, emptyAltUnitRow()] }));
      const index = empty < 0 ? form.alt_units.length : empty;
      requestAnimationFrame(() => {
        document.querySelector<HTMLInputElement>(`[data-alt-unit-row="${index}"] input`)?.focus();
      });
    },
  };
  useEffect(() => {
    if (mode !== 'add') return;
    let live = true;
    void currentBusinessId().then((id) => { if (live) setDraftCount(readBulkDraft(id)?.rows.length ?? 0); });
    return () => {
      live = false;
    };
  }, [mode, bulk]);

  const batches = batchEntry?.data ?? [];
  const hasMainRow = batches.some((b) => b.batch_no === DEFAULT_BATCH_NO);
  const hasBatchRows = batches.some((b) => b.batch_no !== DEFAULT_BATCH_NO);
  const ctx = { mode, hasMainRow, hasBatchRows };

  const { set, setUnitRow, setTrackQuantity, setTrackBatches, setTrackExpiry, setSerialized, setBaseUnit, setAltRow, setBatchRow } = formSetters(setForm, ctx);

  const errors = validateVariantForm(form, ctx);
  const clashes = altUnitClashes(form);
  const sku = useSkuTaken(form.sku, form.product_id, stored?.variant_id ?? null);
  const barcode = useBarcodeDuplicateCheck(form.barcode, stored?.variant_id ?? null);
  const skuSuggestion = suggestNormalizedName(form.sku);

  const dirty =
    JSON.stringify(form) !== JSON.stringify(initial) || categoryText !== (stored?.category_name ?? '') || brandText !== (stored?.brand_name ?? '');
  const blocked =
    busy || sku.taken || sku.checking || barcode.duplicate || barcode.checking || clashes.sku.size > 0 || clashes.barcode.size > 0 || (mode === 'edit' && !dirty);
  const shown = (field: string): string | null => {
    const key = errors[field];
    return touched && key ? t(key) : null;
  };

  // ---- pickers

  const { productItem, setProductItem, chooseProduct, productBlur, categoryItems, brandItems, categoryItem, brandItem } = useVariantPickers({ stored, form, setForm, variants, categories, brands, setCategoryText, setBrandText });

  // ---- save

  const close = () => {
    if (mode === 'add' ? dirty : dirty && !busy) setAskLeave(true);
    else onClose();
  };

  /** The chosen category and brand, else the typed names found or created; kept chosen in the form. */
  const resolveNames = async () => {
    const categoryId = form.category_id ?? (categoryText.trim() ? (byName(categories, categoryText)?.id ?? (await useCategoryStore.getState().createCategory(categoryText.trim()))) : null);
    const brandId = form.brand_id ?? (brandText.trim() ? (byName(brands, brandText)?.id ?? (await useBrandStore.getState().createBrand({ name: brandText.trim() }))) : null);
    setForm((f) => ({ ...f, category_id: categoryId, brand_id: brandId }));
    return { categoryId, brandId };
  };

  const enterBulk = (on: boolean) => {
    setBulk(on);
    if (on) setForm((f) => ({ ...f, track_batches: false, track_expiry: false, is_serialized: false, batches: [], alt_units: [] }));
  };
  const restoreHeader = (draft: BulkDraft) => {
    setForm((f) => ({ ...f, ...draft.shared, product_name: draft.productName, product_id: draft.productId, category_id: draft.categoryId, brand_id: draft.brandId }));
    setProductItem(draft.productId ? { id: draft.productId, name: draft.productName } : null);
    setCategoryText(draft.categoryName);
    setBrandText(draft.brandName);
  };

  // Save with errors brings the first one into view and its field into focus: an error scrolled out of sight looks like a Save that did nothing.
  const formRef = useRef<HTMLFormElement>(null);
  const [errorSeek, setErrorSeek] = useState(0);
  useEffect(() => {
    if (!errorSeek) return;
    const line = formRef.current?.querySelector<HTMLElement>('[data-error-for], [role="alert"]');
    if (!line) return;
    line.scrollIntoView({ block: 'center' });
    line.parentElement?.querySelector<HTMLElement>('input, textarea, button[role="combobox"], select')?.focus({ preventScroll: true });
  }, [errorSeek]);

  const save = async () => {
    if (bulk) return;
    setTouched(true);
    if (Object.keys(errors).length > 0 || blocked) {
      setErrorSeek((n) => n + 1);
      return;
    }
    setBusy(true);
    setFailure(null);
    try {
      const saveCtx = { tax, tagsEnabled: tagsFeature, ...(await resolveNames()) };
      const store = useVariantStore.getState();
      let savedId: string;
      if (mode === 'edit' && stored) {
        const productId = form.product_id ?? (form.product_name.trim() && form.product_name.trim() !== stored.name ? await store.createProductShell(form.product_name.trim()) : stored.id);
        await store.editVariant(stored.variant_id, variantPatchOf(form, { ...saveCtx, stored, hasMainRow, productId }));
        savedId = stored.variant_id;
        if (form.track_batches && !stored.track_batches && !hasBatchRows) {
          for (const row of form.batches) {
            await useInventoryStore.getState().addBatch({ variant_id: savedId, ...openingBatch(row, form.track_expiry), qty: parseDecimal(row.qty) }, userId);
          }
        }
      } else {
        const created = await store.addVariant(productInputOf(form, saveCtx), form.product_id);
        savedId = created.variantId;
      }
      const entries = serialEntriesOf(form);
      if (entries.length) await createSerialUnits(savedId, entries, { userId });
      setBusy(false);
      onSave?.(savedId);
      onClose();
    } catch (err) {
      console.error('Failed to save variant:', err);
      setFailure(failureText(err, t('common.somethingWentWrong')));
      setBusy(false);
    }
  };

  const gstShown = tax.enabled && (tax.mode === 'value' || tax.mode === 'both');
  const gstSwitch = tax.enabled && (tax.mode === 'indicator' || tax.mode === 'both');
  const batchesShown = (batchFeature || !!stored?.track_batches || !!stored?.track_expiry) && true;
  const priceCents = toCents(parseDecimal(form.price) || 0);
  const fieldId = (name: string) => `${id}-${name}`;

  const common = { form, setForm, set, shown, fieldId, bulk };

  return (
    <Dialog open onOpenChange={(open) => { if (!open) close(); }}>
      <DialogContent className="sm:max-w-3xl" data-variant-editor={mode} {...onKeys}>
        <DialogHeader>
          <DialogTitle className="flex items-center gap-1">
            {t(mode === 'add' ? 'products.variant.addTitle' : 'products.variant.editTitle')}
            <VariantEditorHelp bulk={bulk} />
          </DialogTitle>
          <DialogDescription>{t(mode === 'add' ? (bulk ? 'products.variant.bulk.hint' : 'products.variant.addDesc') : 'products.variant.editDesc')}</DialogDescription>
        </DialogHeader>
        {mode === 'add' ? (
          <SegmentedControl
            value={bulk ? 'bulk' : 'single'}
            onChange={(v) => { enterBulk(v === 'bulk'); }}
            options={[
              { value: 'single', label: t('products.variant.bulk.tabSingle') },
              { value: 'bulk', label: draftCount > 0 ? `${t('products.variant.bulk.tabBulk')} (${draftCount})` : t('products.variant.bulk.tabBulk') },
            ]}
          />
        ) : null}
        <form
          ref={formRef}
          className="grid content-start gap-5 overflow-y-auto px-1 pb-1 sm:max-h-[70vh]"
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <VariantNameFields
            {...common}
            productItem={productItem}
            setProductItem={setProductItem}
            chooseProduct={chooseProduct}
            productBlur={productBlur}
            categories={categories}
            brands={brands}
            categoryItems={categoryItems}
            brandItems={brandItems}
            categoryItem={categoryItem}
            brandItem={brandItem}
            categoryText={categoryText}
            setCategoryText={setCategoryText}
            brandText={brandText}
            setBrandText={setBrandText}
          />

          <VariantCodeFields {...common} stored={stored} skuRef={skuRef} skuTaken={sku.taken} skuSuggestion={skuSuggestion} barcodeDuplicate={barcode.duplicate} />

          <VariantPriceFields {...common} wholesale={wholesale} tax={tax} gstShown={gstShown} gstSwitch={gstSwitch} priceCents={priceCents} />

          <VariantSwitches
            {...common}
            batchesShown={batchesShown}
            serialFeature={serialFeature}
            gstSwitch={gstSwitch}
            tagsShown={tagsFeature || initial.tags.length > 0}
            setTrackQuantity={setTrackQuantity}
            setTrackBatches={setTrackBatches}
            setTrackExpiry={setTrackExpiry}
            setSerialized={setSerialized}
          />

          <VariantStockFields {...common} ctx={ctx} stored={stored} setStockDialog={setStockDialog} />

          <VariantSerialUnits {...common} mode={mode} unitsInStock={unitsInStock} setUnitRow={setUnitRow} />

          <VariantBatchRows {...common} ctx={ctx} setBatchRow={setBatchRow} />

          <VariantUnitsSection {...common} variantId={stored?.variant_id ?? null} clashes={clashes} setBaseUnit={setBaseUnit} setAltRow={setAltRow} />

          {bulk ? (
            <BulkRowsEditor
              form={form}
              onRestoreHeader={restoreHeader}
              categoryText={categoryText}
              brandText={brandText}
              resolveNames={resolveNames}
              tax={tax}
              onProductChosen={(pid, name) => { chooseProduct({ id: pid, name }); }}
              onClose={onClose}
              headerError={errors.product_name ?? null}
            />
          ) : null}
          {failure ? <p role="alert" className="text-sm text-destructive" data-save-failure>{failure}</p> : null}
          {!bulk ? (
            // Kept in view at the foot of the scrolling form: the editor is taller than a laptop's or a phone's screen.
            <DialogFooter className="bg-background sticky -bottom-1 z-10 border-t pt-3 pb-1">
              <Button type="button" variant="outline" onClick={close} disabled={busy}>
                {t('common.cancel')}
              </Button>
              <Button type="submit" disabled={blocked} data-save>
                {busy ? t('common.saving') : t(mode === 'add' ? 'products.variant.addTitle' : 'products.variant.saveChanges')}
              </Button>
            </DialogFooter>
          ) : null}
        </form>
        <ConfirmDialog
          open={askLeave}
          onOpenChange={setAskLeave}
          title={t('common.unsaved.title')}
          description={t('common.unsaved.description')}
          cancelText={t('common.unsaved.stay')}
          confirmText={t('common.unsaved.discard')}
          onConfirm={onClose}
        />
        {stored && stockDialog === 'adjust' ? (
          <StockAdjustDialog variantId={stored.variant_id} onClose={() => { setStockDialog(null); }} />
        ) : null}
        {stored && stockDialog === 'batches' ? (
          <ManageBatchesDialog variantId={stored.variant_id} onClose={() => { setStockDialog(null); }} />
        ) : null}
      </DialogContent>
    </Dialog>
  );
}
