/**
 * Creating an item the catalogue does not have yet, right at the counter:
 * only the fields the business asks for, then straight into the cart.
 */
import { XIcon } from 'lucide-react';
import { useRef, useState } from 'react';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { useBrandStore, useCategoryStore } from '../../catalogue/brandStores';
import { normalizeProductName, parseSizeText } from '../../catalogue/labels';
import type { CatalogVariant, CreatedProduct, ProductInput } from '../../catalogue/products';
import { BaseUnitSelect, FormField, SwitchRow, failureText } from '../../catalogue/screens/parts';
import { useVariantStore } from '../../catalogue/stores';
import { ITEM_TAGS } from '../../catalogue/tags';
import { isMeasurableUnit, unitLabel } from '../../catalogue/units';
import { useBarcodeDuplicateCheck } from '../../catalogue/useBarcodeDuplicateCheck';
import { useI18n } from '../../i18n';
import { parseDecimal } from '../../lib/digits';
import { formatMoney } from '../../lib/money';
import { roundHalfUp } from '../../lib/rounding';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { Checkbox, Input } from '../../ui/form';
import { SearchSelect, type SuggestionItem } from '../../ui/search-select';
import { priceWithTaxes, quickAddTaxes, soldByMeasure } from './counterItems';

export interface QuickAddRequest {
  /** The typed name (the product's name, a dash and the SKU from the SKU picker). */
  name: string;
  /** A SKU chosen already: not asked again. */
  lockedSku?: string;
  /** Creates the item under this product. */
  productId?: string;
}

export interface QuickAddDialogProps {
  request: QuickAddRequest | null;
  onCancel: () => void;
  /** The created item, and whether it must go through the add rule (a choice or a weight is needed). */
  onCreated: (variant: CatalogVariant, throughRule: boolean) => void;
}

interface Device {
  serial_no: string;
  cost: string;
}

const money = (text: string): number | null => {
  if (text.trim() === '') return null;
  const n = parseDecimal(text);
  return Number.isFinite(n) && n >= 0 ? roundHalfUp(n * 100) : NaN;
};

export function QuickAddDialog({ request, onCancel, onCreated }: QuickAddDialogProps) {
  const open = request !== null;
  return (
    <Dialog open={open} onOpenChange={(next) => { if (!next) onCancel(); }}>
      <DialogContent className="sm:max-w-lg">{request ? <QuickAddForm key={request.name} request={request} onCreated={onCreated} onCancel={onCancel} /> : null}</DialogContent>
    </Dialog>
  );
}

function QuickAddForm({ request, onCreated, onCancel }: { request: QuickAddRequest; onCreated: QuickAddDialogProps['onCreated']; onCancel: () => void }) {
  const { t } = useI18n();
  const features = useBusinessSettingsStore((s) => s.features);
  const fields = features.quickCreateFields;
  const gst = features.gst;
  const brands = useBrandStore((s) => s.brands);
  const categories = useCategoryStore((s) => s.categories);

  const [sku, setSku] = useState(request.lockedSku ?? '');
  const [barcode, setBarcode] = useState('');
  const [price, setPrice] = useState('');
  const [wholesale, setWholesale] = useState('');
  const [cost, setCost] = useState('');
  const [gstOn, setGstOn] = useState(false);
  const [gstText, setGstText] = useState('');
  const [baseUnit, setBaseUnit] = useState('pcs');
  const [fractional, setFractional] = useState(false);
  const [serialized, setSerialized] = useState(false);
  const [devices, setDevices] = useState<Device[]>([]);
  const [deviceText, setDeviceText] = useState('');
  const [tags, setTags] = useState<string[]>([]);
  const [brand, setBrand] = useState<SuggestionItem | null>(null);
  const [brandText, setBrandText] = useState('');
  const [category, setCategory] = useState<SuggestionItem | null>(null);
  const [categoryText, setCategoryText] = useState('');
  const [priceError, setPriceError] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // The item once written: a retry after a later step failed (reading it
  // back from a lost server) goes on with it instead of writing a second.
  const created = useRef<CreatedProduct | null>(null);
  const duplicate = useBarcodeDuplicateCheck(fields.barcode ? barcode : '');

  const taxes = quickAddTaxes(gst, gstOn, gstText);
  const priceCents = money(price);
  const hasSwitch = gst.enabled && gst.mode !== 'value';
  const hasValue = gst.enabled && gst.mode !== 'indicator';

  const save = async () => {
    if (priceCents === null || Number.isNaN(priceCents)) {
      setPriceError(true);
      return;
    }
    if (duplicate.duplicate || duplicate.checking) return;
    setBusy(true);
    setError(null);
    const skuText = (normalizeProductName(sku) || sku).trim();
    const costCents = money(cost);
    const input: ProductInput = {
      name: request.name.trim(),
      sku: skuText || null,
      barcode: barcode.trim() || null,
      unit: skuText && parseSizeText(skuText) ? skuText : null,
      price_cents: priceCents,
      wholesale_price_cents: money(wholesale) ?? null,
      cost_price_cents: costCents ?? null,
      brand_id: brand?.id ?? null,
      category_id: category?.id ?? null,
      ...taxes,
      base_unit: serialized ? 'pcs' : baseUnit,
      is_fractional: serialized ? false : fractional,
      tags,
      is_serialized: serialized,
      track_quantity: serialized,
      track_batches: false,
      track_expiry: false,
      is_sellable: true,
      initial_qty: 0,
      min_qty: 0,
    };
    if (serialized && devices.length) {
      input.serials = devices.map((d) => ({ serial_no: d.serial_no, condition: 'new', cost_cents: money(d.cost) ?? costCents ?? 0 }));
    }
    try {
      const ids = created.current ?? (await useVariantStore.getState().addVariant(input, request.productId ?? null));
      created.current = ids;
      const v = useVariantStore.getState().getVariant(ids.variantId) ?? (await useVariantStore.getState().ensureVariantLoaded(ids.variantId));
      if (!v) throw new Error(t('pos.checkoutUnexpectedError'));
      onCreated(v, v.is_serialized || soldByMeasure(v));
    } catch (err) {
      setError(failureText(err, t('pos.checkoutUnexpectedError')));
      setBusy(false);
    }
  };

  const addDevice = () => {
    const serial = deviceText.trim().toUpperCase().replace(/\s+/g, '');
    if (!serial || devices.some((d) => d.serial_no === serial)) return;
    setDevices([...devices, { serial_no: serial, cost: '' }]);
    setDeviceText('');
  };

  return (
    <form
      className="grid gap-3"
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <DialogHeader>
        <DialogTitle>{t('pos.quickAdd.title')}</DialogTitle>
        <DialogDescription>{request.name}</DialogDescription>
      </DialogHeader>
      {fields.sku && request.lockedSku === undefined ? (
        <FormField label={t('products.sku')} htmlFor="qa-sku">
          <Input
            id="qa-sku"
            dir="ltr"
            value={sku}
            placeholder={t('pos.quickAdd.skuPlaceholder')}
            onChange={(e) => { setSku(e.target.value); }}
            onBlur={() => { setSku((s) => normalizeProductName(s) || s); }}
          />
        </FormField>
      ) : null}
      {fields.barcode ? (
        <FormField label={t('products.barcode')} htmlFor="qa-barcode" error={duplicate.duplicate ? t('products.variant.barcodeDuplicateGlobal') : undefined}>
          <Input id="qa-barcode" dir="ltr" inputMode="numeric" className="font-mono" value={barcode} aria-invalid={duplicate.duplicate || undefined} onChange={(e) => { setBarcode(e.target.value); }} />
        </FormField>
      ) : null}
      <div className="grid gap-3 sm:grid-cols-3">
        <FormField label={t('products.price')} htmlFor="qa-price" error={priceError ? t('pos.quickAdd.priceRequired') : undefined}>
          <Input
            id="qa-price"
            inputMode="decimal"
            dir="ltr"
            autoFocus
            aria-required
            value={price}
            aria-invalid={priceError || undefined}
            onChange={(e) => {
              setPrice(e.target.value);
              setPriceError(false);
            }}
          />
        </FormField>
        {fields.wholesalePrice ? (
          <FormField label={t('products.variant.wholesalePrice')} htmlFor="qa-ws">
            <Input id="qa-ws" inputMode="decimal" dir="ltr" value={wholesale} onChange={(e) => { setWholesale(e.target.value); }} />
          </FormField>
        ) : null}
        {fields.costPrice ? (
          <FormField label={t('products.variant.costPrice')} htmlFor="qa-cost">
            <Input id="qa-cost" inputMode="decimal" dir="ltr" value={cost} onChange={(e) => { setCost(e.target.value); }} />
          </FormField>
        ) : null}
      </div>
      {gst.enabled ? (
        <div className="grid gap-2">
          {hasSwitch ? <SwitchRow name="gst" label={t('pos.gst')} checked={gstOn} onChange={setGstOn} /> : null}
          {hasValue ? (
            <FormField label={gst.valueType === 'amount' ? t('products.variant.gstAmount') : t('products.variant.gstPct')} htmlFor="qa-gst">
              <Input
                id="qa-gst"
                inputMode="decimal"
                dir="ltr"
                value={gstText}
                onChange={(e) => {
                  setGstText(e.target.value);
                  if (hasSwitch && parseDecimal(e.target.value) > 0) setGstOn(true);
                }}
              />
            </FormField>
          ) : null}
          {priceCents !== null && !Number.isNaN(priceCents) && (taxes.tax_rate_bps || taxes.tax_amount_cents) ? (
            <p className="text-xs text-muted-foreground">
              {t('pos.total')}: {formatMoney(priceWithTaxes(priceCents, taxes))}
            </p>
          ) : null}
        </div>
      ) : null}
      {fields.unit && !serialized ? (
        <div className="grid gap-3 sm:grid-cols-2">
          <FormField label={t('products.variant.baseUnit')} htmlFor="qa-unit">
            <BaseUnitSelect
              id="qa-unit"
              value={baseUnit}
              onChange={(u) => {
                setBaseUnit(u);
                setFractional(isMeasurableUnit(u));
              }}
            />
          </FormField>
          <SwitchRow
            name="fractional"
            label={t('products.variant.fractionalQty')}
            description={isMeasurableUnit(baseUnit) ? t('pos.quickAdd.fractionalHint').split('{unit}').join(unitLabel(baseUnit)) : t('pos.quickAdd.fractionalNeedsUnit')}
            checked={fractional}
            onChange={setFractional}
          />
        </div>
      ) : null}
      {features.serializedInventory.enabled ? (
        <div className="grid gap-2">
          <SwitchRow name="serialized" label={t('featureIcons.serialized')} description={t('products.variant.serializedDesc')} checked={serialized} onChange={setSerialized} />
          {serialized ? (
            <div className="grid gap-2 rounded-md border p-2">
              <p className="text-xs text-muted-foreground">{t('products.variant.devicesDialogDesc')}</p>
              <div className="flex gap-2">
                <Input
                  aria-label={t('products.variant.serialNo')}
                  dir="ltr"
                  className="font-mono"
                  value={deviceText}
                  placeholder={t('products.variant.serialNo')}
                  onChange={(e) => { setDeviceText(e.target.value); }}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter') {
                      e.preventDefault();
                      addDevice();
                    }
                  }}
                />
                <Button variant="outline" onClick={addDevice}>
                  {t('products.variant.addDevice')}
                </Button>
              </div>
              {devices.map((d, i) => (
                <div key={d.serial_no} className="flex items-center gap-2 text-sm">
                  <span className="flex-1 font-mono" dir="ltr">{d.serial_no}</span>
                  <Input
                    aria-label={`${t('products.variant.unitCost')} ${d.serial_no}`}
                    className="h-8 w-28"
                    inputMode="decimal"
                    dir="ltr"
                    value={d.cost}
                    placeholder={t('products.variant.unitCost')}
                    onChange={(e) => { setDevices(devices.map((x, j) => (j === i ? { ...x, cost: e.target.value } : x))); }}
                  />
                  <Button size="icon-xs" variant="ghost" aria-label={t('common.remove')} onClick={() => { setDevices(devices.filter((_, j) => j !== i)); }}>
                    <XIcon />
                  </Button>
                </div>
              ))}
              {devices.length ? <p className="text-xs">{t('products.variant.devicesCaptured').replace('{n}', String(devices.length))}</p> : null}
            </div>
          ) : null}
        </div>
      ) : null}
      {features.controlledItems.enabled ? (
        <div className="flex flex-wrap gap-3">
          {ITEM_TAGS.map((tag) => (
            <label key={tag.key} className="flex items-center gap-2 text-sm">
              <Checkbox
                checked={tags.includes(tag.key)}
                onCheckedChange={(on) => { setTags(on === true ? [...tags, tag.key] : tags.filter((k) => k !== tag.key)); }}
              />
              {t(tag.label)}
            </label>
          ))}
        </div>
      ) : null}
      {fields.brand || fields.category ? (
        <div className="grid gap-3 sm:grid-cols-2">
          {fields.brand ? (
            <FormField label={t('products.variant.brand')} htmlFor="qa-brand">
              <SearchSelect
                id="qa-brand"
                aria-label={t('products.variant.brand')}
                items={brands.map((b) => ({ id: b.id, name: b.name }))}
                value={brand}
                onSelect={setBrand}
                inputValue={brandText}
                onInputChange={setBrandText}
                placeholder={t('products.variant.brandPlaceholder')}
                creatable
                createHint={t('products.variant.newBrandHint')}
                onCreate={async (name) => ({ id: await useBrandStore.getState().createBrand({ name }), name })}
                onAfterSelect={() => undefined}
              />
            </FormField>
          ) : null}
          {fields.category ? (
            <FormField label={t('products.variant.category')} htmlFor="qa-category">
              <SearchSelect
                id="qa-category"
                aria-label={t('products.variant.category')}
                items={categories.map((c) => ({ id: c.id, name: c.name }))}
                value={category}
                onSelect={setCategory}
                inputValue={categoryText}
                onInputChange={setCategoryText}
                placeholder={t('products.variant.categorySearchPlaceholder')}
                creatable
                createHint={t('products.variant.newCategoryHint')}
                onCreate={async (name) => ({ id: await useCategoryStore.getState().createCategory(name), name })}
                onAfterSelect={() => undefined}
              />
            </FormField>
          ) : null}
        </div>
      ) : null}
      {error ? (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      ) : null}
      <DialogFooter>
        <Button variant="outline" onClick={onCancel}>
          {t('common.cancel')}
        </Button>
        <Button type="submit" disabled={busy || duplicate.duplicate}>
          {t('pos.quickAdd.addToCart')}
        </Button>
      </DialogFooter>
    </form>
  );
}
