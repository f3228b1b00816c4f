/**
 * The one place items are created and edited: product, category and brand,
 * codes, prices and tax, tracking switches, opening stock (plain or by
 * batch), base unit and alternate units. Saves through the variant store.
 */
import { CircleHelpIcon, PlusIcon, Trash2Icon } from 'lucide-react';
import { Popover, PopoverContent, PopoverTrigger } from '../../ui/Popover';
import { ITEM_TAGS } from '../tags';
import { countSerialUnitsByStatus, createSerialUnits, SERIAL_CONDITIONS } from '../serials';
import { useEffect, useId, useMemo, useRef, useState } from 'react';
import { useCapability, useBusinessSettingsStore } from '../../access';
import { useAuthStore } from '../../auth/store';
import { useI18n } from '../../i18n';
import { parseDecimal } from '../../lib/digits';
import { formatMoney, toCents } from '../../lib/money';
import { Button } from '../../ui/Button';
import { DateField } from '../../ui/DateField';
import { ConfirmDialog, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { Input, Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../ui/form';
import { SearchSelect, type SuggestionItem } from '../../ui/search-select';
import { useBrandStore, useCategoryStore } from '../brandStores';
import { suggestNormalizedName } from '../labels';
import { isSkuTakenInProduct, searchProductsByName, type CatalogVariant } from '../products';
import { DEFAULT_BATCH_NO } from '../stock';
import { useBatchTrackingEnabled } from '../stockLevels';
import { useInventoryStore, useVariantStore } from '../stores';
import { isMeasurableUnit, suggestAltUnits, unitLabel } from '../units';
import { isBarcodeUsedElsewhere, useBarcodeDuplicateCheck } from '../useBarcodeDuplicateCheck';
import { BarcodeInput } from '../BarcodeInput';
import { BaseUnitSelect, FormField, SwitchRow, failureText } from './parts';
import { ManageBatchesDialog, StockAdjustDialog } from './StockDialogs';
import { BulkRowsEditor } from './BulkRowsEditor';
import { readBulkDraft, type BulkDraft } from './bulkRows';
import { currentBusinessId } from '../context';
import { SegmentedControl } from '../../ui/form';
import {
  altUnitClashes,
  emptyAltUnitRow,
  emptyBatchRow,
  emptySerialRow,
  serialEntriesOf,
  emptyVariantForm,
  formFromVariant,
  needsOpeningQty,
  openingBatch,
  productInputOf,
  typesBatchRows,
  validateVariantForm,
  variantPatchOf,
  type AltUnitRow,
  type BatchRow,
  type SerialRow,
  type VariantForm,
} from './variantForm';

export interface VariantEditorDialogProps {
  mode: 'add' | 'edit';
  variantId?: string | null;
  onSave?: (variantId: string) => void;
  onClose: () => void;
}

const SKU_CHECK_DELAY_MS = 400;

/** Whether the SKU is used by another item of the same product, asked 400 ms after the last change. */
function useSkuTaken(sku: string, productId: string | null, excludeVariantId: string | null): { taken: boolean; checking: boolean } {
  const text = sku.trim();
  const [answer, setAnswer] = useState<{ key: string; taken: boolean } | null>(null);
  const key = `${productId ?? ''}\u0000${text}`;
  const asks = !!text && !!productId;
  useEffect(() => {
    if (!asks) return;
    let current = true;
    const timer = setTimeout(() => {
      isSkuTakenInProduct(text, productId, excludeVariantId)
        .then((taken) => { if (current) setAnswer({ key, taken }); })
        .catch(() => { if (current) setAnswer({ key, taken: false }); });
    }, SKU_CHECK_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [asks, text, productId, excludeVariantId, key]);
  if (!asks) return { taken: false, checking: false };
  const settled = answer?.key === key;
  return { taken: settled && answer.taken, checking: !settled };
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

const byName = (list: readonly { id: string; name: string }[], text: string) => {
  const key = text.trim().toLowerCase();
  return key ? list.find((x) => x.name.trim().toLowerCase() === key) : undefined;
};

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
  const setUnitRow = (index: number, patch: Partial<SerialRow>) => {
    setForm((f) => ({ ...f, units: f.units.map((row, i) => (i === index ? { ...row, ...patch } : row)) }));
  };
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

  const set = <K extends keyof VariantForm>(key: K, value: VariantForm[K]) => {
    setForm((f) => ({ ...f, [key]: value }));
  };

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

  // ---- switches and their couplings

  const setTrackQuantity = (on: boolean) => {
    setForm((f) =>
      on
        ? { ...f, track_quantity: true, stock_cost: f.cost_price.trim() ? f.cost_price : f.stock_cost, initial_qty: mode === 'edit' && hasMainRow ? '0' : f.initial_qty }
        : { ...f, track_quantity: false, track_batches: false, track_expiry: false, initial_qty: '', batches: [] },
    );
  };
  const withBatchRow = (f: VariantForm): BatchRow[] => (!hasBatchRows && f.batches.length === 0 ? [emptyBatchRow()] : f.batches);
  const setTrackBatches = (on: boolean) => {
    setForm((f) =>
      on
        ? { ...f, track_batches: true, track_quantity: true, initial_qty: mode === 'edit' && hasMainRow ? '0' : f.initial_qty, batches: withBatchRow(f) }
        : { ...f, track_batches: false, track_expiry: false, batches: [] },
    );
  };
  const setTrackExpiry = (on: boolean) => {
    setForm((f) =>
      on
        ? { ...f, track_expiry: true, track_batches: true, track_quantity: true, initial_qty: mode === 'edit' && hasMainRow ? '0' : f.initial_qty, batches: withBatchRow(f) }
        : { ...f, track_expiry: false },
    );
  };
  const setSerialized = (on: boolean) => {
    setForm((f) =>
      on
        ? { ...f, is_serialized: true, track_quantity: true, track_batches: false, track_expiry: false, is_fractional: false, base_unit: 'pcs', initial_qty: '0', batches: [], alt_units: [] }
        : { ...f, is_serialized: false, units: [] },
    );
  };
  const setBaseUnit = (unit: string) => {
    setForm((f) => (unit === f.base_unit ? f : { ...f, base_unit: unit, is_fractional: isMeasurableUnit(unit) }));
  };
  const setAltRow = (index: number, patch: Partial<AltUnitRow>) => {
    setForm((f) => ({ ...f, alt_units: f.alt_units.map((row, i) => (i === index ? { ...row, ...patch } : row)) }));
  };
  const setBatchRow = (index: number, patch: Partial<BatchRow>) => {
    setForm((f) => ({ ...f, batches: f.batches.map((row, i) => (i === index ? { ...row, ...patch } : row)) }));
  };

  // ---- pickers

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

  return (
    <Dialog open onOpenChange={(open) => { if (!open) close(); }}>
      <DialogContent className="sm:max-w-3xl" data-variant-editor={mode} {...onKeys}>
        <DialogHeader>
          <DialogTitle className="flex items-center gap-1">
            {t(mode === 'add' ? 'products.variant.addTitle' : 'products.variant.editTitle')}
            <Popover>
              <PopoverTrigger asChild>
                <Button type="button" variant="ghost" size="icon-sm" aria-label={t('products.variant.help.title')} title={t('products.variant.help.title')}>
                  <CircleHelpIcon />
                </Button>
              </PopoverTrigger>
              <PopoverContent className="grid w-80 gap-3 text-sm font-normal">
                <div>
                  <p className="font-medium">{t('products.variant.help.altUnits')}</p>
                  <p className="text-muted-foreground">{t('products.variant.help.altUnitsNote')} (Alt) {t('products.variant.help.openAltUnits')}</p>
                </div>
                <div>
                  <p className="font-medium">{t('products.variant.help.codes')}</p>
                  <p className="text-muted-foreground">{t('products.variant.help.duplicateNote')} {t('products.variant.help.extraBarcodesNote')} {t('products.variant.help.cameraNote')}</p>
                </div>
                {bulk ? (
                  <div>
                    <p className="font-medium">{t('products.variant.help.bulkRows')}</p>
                    <p className="text-muted-foreground">
                      {t('products.variant.help.nextCell')} Ctrl+Enter: {t('products.variant.bulk.saveContinue')}. {t('products.variant.help.bulkDraftNote')} {t('products.variant.help.bulkDuplicateNote')}
                    </p>
                  </div>
                ) : null}
              </PopoverContent>
            </Popover>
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
            <FormField label={t('products.variant.category')} htmlFor={fieldId('category')} hint={!form.category_id && categoryText.trim() ? t('products.variant.newCategoryHint') : null}>
              <SearchSelect
                id={fieldId('category')}
                value={categoryItem}
                onSelect={(item) => { set('category_id', item?.id ?? null); if (item) setCategoryText(item.name); }}
                inputValue={categoryText}
                onInputChange={(text) => { setCategoryText(text); set('category_id', null); }}
                items={categoryItems}
                openOnEmpty
                placeholder={t('products.variant.categorySearchPlaceholder')}
                onBlur={() => { const hit = byName(categories, categoryText); if (hit && !form.category_id) set('category_id', hit.id); }}
                aria-label={t('products.variant.category')}
              />
            </FormField>
            <FormField label={t('products.variant.brand')} htmlFor={fieldId('brand')} hint={!form.brand_id && brandText.trim() ? t('products.variant.newBrandHint') : null}>
              <SearchSelect
                id={fieldId('brand')}
                value={brandItem}
                onSelect={(item) => { set('brand_id', item?.id ?? null); if (item) setBrandText(item.name); }}
                inputValue={brandText}
                onInputChange={(text) => { setBrandText(text); set('brand_id', null); }}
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

          {bulk ? <p className="text-sm font-medium">{t('products.variant.bulk.sharedTitle')}</p> : null}
          <section className="grid gap-3 sm:grid-cols-2" hidden={bulk}>
            <FormField
              label={t('products.variant.skuLabel')}
              htmlFor={fieldId('sku')}
              field="sku"
              error={sku.taken ? t('products.variant.skuDuplicate') : shown('sku')}
            >
              <Input
                ref={skuRef}
                id={fieldId('sku')}
                name="sku"
                value={form.sku}
                placeholder={t('products.variant.skuPlaceholder')}
                aria-invalid={sku.taken || !!shown('sku') || undefined}
                onChange={(e) => { set('sku', e.target.value); }}
                onBlur={() => { if (skuSuggestion) set('sku', skuSuggestion); }}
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
              error={barcode.duplicate ? t('products.variant.barcodeDuplicateGlobal') : shown('barcode')}
            >
              <BarcodeInput
                id={fieldId('barcode')}
                name="barcode"
                value={form.barcode}
                onValueChange={(value) => { set('barcode', value); }}
                extras={form.barcodes}
                onExtrasChange={(list) => { set('barcodes', list); }}
                checkDuplicate={(code) => isBarcodeUsedElsewhere(code, stored?.variant_id ?? null)}
                duplicate={barcode.duplicate}
                invalid={!!shown('barcode')}
              />
            </FormField>
          </section>

          <section className="grid gap-3 sm:grid-cols-4">
            <FormField label={t(bulk ? 'products.variant.bulk.defaultPrice' : 'products.price')} htmlFor={fieldId('price')} error={bulk ? null : shown('price')} field="price">
              <Input id={fieldId('price')} name="price" inputMode="decimal" value={form.price} onChange={(e) => { set('price', e.target.value); }} aria-invalid={!!shown('price') || undefined} />
            </FormField>
            {wholesale ? (
              <FormField label={t('products.variant.wholesalePrice')} htmlFor={fieldId('wholesale')} error={shown('wholesale_price')} field="wholesale_price">
                <Input id={fieldId('wholesale')} inputMode="decimal" value={form.wholesale_price} onChange={(e) => { set('wholesale_price', e.target.value); }} />
              </FormField>
            ) : null}
            {!form.track_quantity ? (
              <FormField label={t('products.variant.costPrice')} htmlFor={fieldId('cost')} error={shown('cost_price')} field="cost_price">
                <Input id={fieldId('cost')} inputMode="decimal" value={form.cost_price} onChange={(e) => { set('cost_price', e.target.value); }} />
              </FormField>
            ) : null}
            {gstShown ? (
              <FormField
                label={t(tax.valueType === 'amount' ? 'products.variant.gstAmount' : 'products.variant.gstPct')}
                htmlFor={fieldId('gst')}
                error={shown('gst_value')}
                field="gst_value"
                hint={form.gst_value.trim() && parseDecimal(form.gst_value) > 0 ? `${t('products.variant.gstInclusiveHint')} ${formatMoney(tax.valueType === 'amount' ? priceCents + toCents(parseDecimal(form.gst_value)) : Math.round(priceCents * (1 + parseDecimal(form.gst_value) / 100)))}` : null}
              >
                <Input
                  id={fieldId('gst')}
                  inputMode="decimal"
                  value={form.gst_value}
                  onChange={(e) => {
                    const text = e.target.value;
                    setForm((f) => ({ ...f, gst_value: text, gst_on: gstSwitch && parseDecimal(text) > 0 ? true : f.gst_on }));
                  }}
                />
              </FormField>
            ) : null}
          </section>

          <section className="grid gap-2 sm:grid-cols-2" aria-label={t('products.variant.trackingOptions')}>
            <SwitchRow name="sellable" label={t('products.variant.sellableOnPOS')} description={t('products.variant.sellableDesc')} checked={form.is_sellable} onChange={(on) => { set('is_sellable', on); }} />
            <SwitchRow
              name="track-quantity"
              label={t('products.variant.trackStockQty')}
              description={t('products.variant.trackStockQtyDesc')}
              checked={form.track_quantity}
              disabled={form.track_batches || form.track_expiry || form.is_serialized}
              onChange={setTrackQuantity}
            />
            {batchesShown && !bulk ? (
              <>
                <SwitchRow name="track-batches" label={t('products.variant.trackBatches')} description={t('products.variant.trackBatchesDesc')} checked={form.track_batches} disabled={form.track_expiry || form.is_serialized} onChange={setTrackBatches} />
                <SwitchRow name="track-expiry" label={t('products.variant.trackExpiry')} description={t('products.variant.trackExpiryDesc')} checked={form.track_expiry} disabled={form.is_serialized} onChange={setTrackExpiry} />
              </>
            ) : null}
            {serialFeature && !bulk ? (
              <SwitchRow name="serialized" label={t('featureIcons.serialized')} description={t('products.variant.serializedDesc')} checked={form.is_serialized} disabled={form.track_batches || form.track_expiry} onChange={setSerialized} />
            ) : null}
            {gstSwitch ? <SwitchRow name="gst-on" label={t('featureIcons.gst')} checked={form.gst_on} onChange={(on) => { set('gst_on', on); }} /> : null}
            {(tagsFeature || initial.tags.length > 0) && !bulk
              ? ITEM_TAGS.map((tag) => (
                  <SwitchRow
                    key={tag.key}
                    name={`tag-${tag.key}`}
                    label={t(tag.labelLong)}
                    description={tag.requiresBuyer ? `${t(tag.description)} ${t('itemTags.requiresBuyerHint')}` : t(tag.description)}
                    checked={form.tags.includes(tag.key)}
                    onChange={(on) => { set('tags', on ? [...form.tags.filter((k) => k !== tag.key), tag.key] : form.tags.filter((k) => k !== tag.key)); }}
                  />
                ))
              : null}
          </section>

          {form.track_quantity ? (
            <section className="grid gap-3 sm:grid-cols-3" data-section="stock">
              {needsOpeningQty(form, ctx) && !bulk ? (
                <FormField label={t('products.variant.initialStock')} htmlFor={fieldId('initial')} error={shown('initial_qty')} field="initial_qty">
                  <Input id={fieldId('initial')} name="initial_qty" inputMode="decimal" value={form.initial_qty} onChange={(e) => { set('initial_qty', e.target.value); }} />
                </FormField>
              ) : null}
              {!hasBatchRows ? (
                <FormField label={t('products.variant.lowAlertAt')} htmlFor={fieldId('min')} error={shown('min_qty')} field="min_qty">
                  <Input id={fieldId('min')} inputMode="decimal" value={form.min_qty} onChange={(e) => { set('min_qty', e.target.value); }} />
                </FormField>
              ) : null}
              {!form.track_batches && !hasMainRow ? (
                <FormField label={t('products.variant.costPrice')} htmlFor={fieldId('stock-cost')} error={shown('stock_cost')} field="stock_cost">
                  <Input id={fieldId('stock-cost')} inputMode="decimal" value={form.stock_cost} onChange={(e) => { set('stock_cost', e.target.value); }} />
                </FormField>
              ) : null}
              {mode === 'edit' && stored && hasMainRow && !form.is_serialized ? (
                <div className="flex items-end">
                  <Button type="button" variant="outline" onClick={() => { void useInventoryStore.getState().patchItem(stored.variant_id).then(() => { setStockDialog('adjust'); }); }}>
                    {t('stocks.adjust.title')}
                  </Button>
                </div>
              ) : null}
              {mode === 'edit' && stored && hasBatchRows ? (
                <div className="flex items-end">
                  <Button type="button" variant="outline" onClick={() => { setStockDialog('batches'); }}>
                    {t('stocks.batches')}
                  </Button>
                </div>
              ) : null}
            </section>
          ) : null}

          {form.is_serialized && !bulk ? (
            <section className="grid gap-2" data-section="devices">
              <p className="text-sm font-medium">
                {t('products.variant.devices')}
                {mode === 'edit' ? <span className="ms-2 text-muted-foreground">{t('products.variant.inStock')}: {unitsInStock}</span> : null}
              </p>
              <p className="text-xs text-muted-foreground">{t('products.variant.devicesDialogDesc')}</p>
              {form.units.map((row, i) => (
                <div key={row.key} className="grid items-start gap-2 rounded-md border p-2 sm:grid-cols-[1fr_9rem_7rem_auto]" data-unit-row={i}>
                  <FormField label={t('products.variant.serialNo')} error={shown(`units.${i}.serial_no`)} field={`units.${i}.serial_no`}>
                    <Input
                      value={row.serial_no}
                      dir="ltr"
                      data-serial-input={i}
                      onChange={(e) => { setUnitRow(i, { serial_no: e.target.value }); }}
                      onKeyDown={(e) => {
                        // A scanner ends every IMEI with Enter: it moves on to the next device's box, never saves the item.
                        if (e.key !== 'Enter' || e.ctrlKey || e.metaKey) return;
                        e.preventDefault();
                        if (!row.serial_no.trim()) return;
                        if (i === form.units.length - 1) setForm((f) => ({ ...f, units: [...f.units, emptySerialRow()] }));
                        setTimeout(() => { document.querySelector<HTMLInputElement>(`[data-serial-input="${i + 1}"]`)?.focus(); }, 0);
                      }}
                      aria-label={t('products.variant.serialNo')}
                    />
                  </FormField>
                  <FormField label={t('serial.colCondition')}>
                    <Select value={row.condition} onValueChange={(v) => { setUnitRow(i, { condition: v as SerialRow['condition'] }); }}>
                      <SelectTrigger aria-label={t('serial.colCondition')}><SelectValue /></SelectTrigger>
                      <SelectContent>
                        {SERIAL_CONDITIONS.map((c) => <SelectItem key={c} value={c}>{t(`serial.condition.${c}`)}</SelectItem>)}
                      </SelectContent>
                    </Select>
                  </FormField>
                  <FormField label={t('products.variant.unitCost')} error={shown(`units.${i}.cost`)} field={`units.${i}.cost`}>
                    <Input inputMode="decimal" value={row.cost} onChange={(e) => { setUnitRow(i, { cost: e.target.value }); }} aria-label={t('products.variant.unitCost')} />
                  </FormField>
                  <Button type="button" variant="ghost" size="icon-sm" className="mt-6" aria-label={t('common.remove')} onClick={() => { setForm((f) => ({ ...f, units: f.units.filter((_, j) => j !== i) })); }}>
                    <Trash2Icon />
                  </Button>
                </div>
              ))}
              <Button type="button" variant="outline" size="sm" className="justify-self-start" onClick={() => { setForm((f) => ({ ...f, units: [...f.units, emptySerialRow()] })); }}>
                <PlusIcon /> {form.units.length ? t('products.variant.devicesCaptured').split('{n}').join(String(form.units.length)) : t('products.variant.addDevice')}
              </Button>
            </section>
          ) : null}

          {typesBatchRows(form, ctx) ? (
            <section className="grid gap-2" data-section="batches">
              <p className="text-xs text-muted-foreground">{t('products.variant.batchesHint')}</p>
              {form.batches.map((row, i) => (
                <div key={row.key} className="grid items-start gap-2 rounded-md border p-2 sm:grid-cols-[1fr_6rem_7rem_1fr_auto]" data-batch-row={i}>
                  <FormField label={t('products.variant.batchNumber')} error={shown(`batches.${i}.batch_no`)} field={`batches.${i}.batch_no`}>
                    <Input value={row.batch_no} onChange={(e) => { setBatchRow(i, { batch_no: e.target.value.replace(/\s+/g, '').toUpperCase() }); }} aria-label={t('products.variant.batchNumber')} />
                  </FormField>
                  <FormField label={t('products.variant.qty')} error={shown(`batches.${i}.qty`)} field={`batches.${i}.qty`}>
                    <Input inputMode="numeric" value={row.qty} onChange={(e) => { setBatchRow(i, { qty: e.target.value }); }} aria-label={t('products.variant.qty')} />
                  </FormField>
                  <FormField label={t('products.variant.unitCost')} error={shown(`batches.${i}.cost`)} field={`batches.${i}.cost`}>
                    <Input inputMode="decimal" value={row.cost} onChange={(e) => { setBatchRow(i, { cost: e.target.value }); }} aria-label={t('products.variant.unitCost')} />
                  </FormField>
                  {form.track_expiry ? (
                    <FormField label={t('products.variant.expiryDate')}>
                      <div className="flex gap-1">
                        <DateField clearable min={todayIso()} value={row.expiry_date} onChange={(v) => { setBatchRow(i, { expiry_date: v }); }} aria-label={t('products.variant.expiryDate')} />
                        {!row.expiry_date ? (
                          <Select value={row.expiry_status || undefined} onValueChange={(v) => { setBatchRow(i, { expiry_status: v as BatchRow['expiry_status'] }); }}>
                            <SelectTrigger aria-label={t('stocks.expiryStatus')}>
                              <SelectValue placeholder={t('stocks.expiryStatus')} />
                            </SelectTrigger>
                            <SelectContent>
                              <SelectItem value="short">{t('products.variant.shortExpiry')}</SelectItem>
                              <SelectItem value="long">{t('products.variant.longExpiry')}</SelectItem>
                            </SelectContent>
                          </Select>
                        ) : null}
                      </div>
                    </FormField>
                  ) : (
                    <span />
                  )}
                  <Button type="button" variant="ghost" size="icon-sm" className="mt-6" aria-label={t('common.remove')} onClick={() => { setForm((f) => ({ ...f, batches: f.batches.filter((_, j) => j !== i) })); }}>
                    <Trash2Icon />
                  </Button>
                </div>
              ))}
              {shown('batches') ? <p role="alert" className="text-xs text-destructive" data-error-for="batches">{shown('batches')}</p> : null}
              <Button type="button" variant="outline" size="sm" className="justify-self-start" onClick={() => { setForm((f) => ({ ...f, batches: [...f.batches, emptyBatchRow()] })); }}>
                <PlusIcon /> {t('products.variant.addBatch')}
              </Button>
            </section>
          ) : null}

          <section className="grid gap-3" aria-label={t('products.variant.unitsOptions')} data-section="units">
            <div className="grid gap-3 sm:grid-cols-2">
              <FormField label={t('products.variant.baseUnit')} htmlFor={fieldId('base-unit')}>
                <BaseUnitSelect id={fieldId('base-unit')} value={form.base_unit} onChange={setBaseUnit} disabled={form.is_serialized} />
              </FormField>
              <SwitchRow
                name="fractional"
                label={t('products.variant.fractionalQty')}
                description={form.is_serialized
                  ? t('products.variant.unitsLockedSerialized')
                  : isMeasurableUnit(form.base_unit)
                    ? t('products.variant.fractionalHintMeasure').split('{unit}').join(unitLabel(form.base_unit))
                    : t('products.variant.fractionalHintPieces')}
                checked={form.is_fractional}
                disabled={form.is_serialized}
                onChange={(on) => { set('is_fractional', on); }}
              />
            </div>
            {!bulk ? (
            <SwitchRow
              name="alt-units"
              label={t('products.variant.altUnitsLabel')}
              description={t('products.variant.altUnitsDesc')}
              checked={form.alt_units.length > 0}
              disabled={form.is_serialized}
              onChange={(on) => { set('alt_units', on ? [emptyAltUnitRow()] : []); }}
            />
            ) : null}
            {form.alt_units.length > 0 ? <p className="text-xs text-muted-foreground" data-alt-units-hint>{t('products.variant.altUnitsHint')}</p> : null}
            {form.alt_units.map((row, i) => (
              <AltUnitEditor
                key={row.key}
                index={i}
                row={row}
                form={form}
                variantId={stored?.variant_id ?? null}
                skuClash={clashes.sku.has(i)}
                barcodeClash={clashes.barcode.has(i)}
                error={shown}
                onChange={(patch) => { setAltRow(i, patch); }}
                onRemove={() => { setForm((f) => ({ ...f, alt_units: f.alt_units.filter((_, j) => j !== i) })); }}
              />
            ))}
            {form.alt_units.length > 0 ? (
              <Button type="button" variant="outline" size="sm" className="justify-self-start" onClick={() => { setForm((f) => ({ ...f, alt_units: [...f.alt_units, emptyAltUnitRow()] })); }}>
                <PlusIcon /> {t('products.variant.addAltUnit')}
              </Button>
            ) : null}
          </section>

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

function todayIso(): string {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

function AltUnitEditor({
  index,
  row,
  form,
  variantId,
  skuClash,
  barcodeClash,
  error,
  onChange,
  onRemove,
}: {
  index: number;
  row: AltUnitRow;
  form: VariantForm;
  variantId: string | null;
  skuClash: boolean;
  barcodeClash: boolean;
  error: (field: string) => string | null;
  onChange: (patch: Partial<AltUnitRow>) => void;
  onRemove: () => void;
}) {
  const { t } = useI18n();
  const others = form.alt_units.filter((r) => r.key !== row.key).map((r) => r.unit);
  const suggestions = suggestAltUnits(form.base_unit, others);
  const items: SuggestionItem[] = suggestions.map((s) => ({
    id: s.unit,
    name: s.unit,
    meta: s.factor ? `${t(s.description)} · ${s.factor} ${unitLabel(form.base_unit)}` : t(s.description),
  }));
  const taken = useBarcodeDuplicateCheck(row.barcode, variantId, row.unit);
  const priceHint = Math.round(toCents(parseDecimal(form.price) || 0) * (parseDecimal(row.factor) || 0));
  const skuPlaceholder = form.sku.trim() && row.unit.trim() ? `${form.sku.trim()}-${row.unit.trim()}`.toUpperCase() : t('products.variant.altUnitSkuPlaceholder');
  return (
    <div className="grid gap-2 rounded-md border p-2" data-alt-unit-row={index}>
      <div className="grid items-start gap-2 sm:grid-cols-[1fr_7rem_auto_auto]">
        <FormField label={t('products.variant.altUnitName')} error={error(`alt_units.${index}.unit`)} field={`alt_units.${index}.unit`}>
          <SearchSelect
            items={items}
            value={row.unit ? { id: row.unit, name: row.unit } : null}
            inputValue={row.unit}
            onInputChange={(text) => { onChange({ unit: text.toUpperCase().replace(/\s+/g, ' ') }); }}
            onSelect={(item) => {
              if (!item) return;
              const s = suggestions.find((x) => x.unit === item.id);
              const factorUnset = !row.factor.trim() || parseDecimal(row.factor) === 1;
              onChange({ unit: item.id, ...(s?.factor && factorUnset ? { factor: String(s.factor) } : {}) });
            }}
            openOnEmpty
            aria-label={t('products.variant.altUnitName')}
          />
        </FormField>
        <FormField label={`× ${unitLabel(form.base_unit)}`} error={error(`alt_units.${index}.factor`)} field={`alt_units.${index}.factor`}>
          <Input inputMode="decimal" value={row.factor} onChange={(e) => { onChange({ factor: e.target.value }); }} aria-label={`${t('products.variant.altUnitName')} × ${unitLabel(form.base_unit)}`} />
        </FormField>
        <span />
        <Button type="button" variant="ghost" size="icon-sm" className="mt-6" aria-label={t('common.remove')} onClick={onRemove}>
          <Trash2Icon />
        </Button>
      </div>
      <div className="grid items-start gap-2 sm:grid-cols-3">
        <FormField label={t('products.variant.altUnitSku')} error={skuClash ? t('products.variant.altUnitSkuDuplicate') : error(`alt_units.${index}.sku`)} field={`alt_units.${index}.sku`}>
          <Input value={row.sku} placeholder={skuPlaceholder} onChange={(e) => { onChange({ sku: e.target.value.toUpperCase() }); }} aria-label={t('products.variant.altUnitSku')} />
        </FormField>
        <FormField label={t('products.variant.altUnitBarcode')} error={barcodeClash || taken.duplicate ? t('products.variant.altUnitBarcodeDuplicate') : error(`alt_units.${index}.barcode`)} field={`alt_units.${index}.barcode`}>
          <Input value={row.barcode} inputMode="numeric" placeholder={t('products.variant.altUnitBarcodePlaceholder')} onChange={(e) => { onChange({ barcode: e.target.value }); }} aria-label={t('products.variant.altUnitBarcode')} />
        </FormField>
        <FormField label={t('products.variant.altUnitPrice')} error={error(`alt_units.${index}.price`)} field={`alt_units.${index}.price`}>
          <Input inputMode="decimal" value={row.price} placeholder={formatMoney(priceHint)} onChange={(e) => { onChange({ price: e.target.value }); }} aria-label={t('products.variant.altUnitPrice')} />
        </FormField>
      </div>
    </div>
  );
}
