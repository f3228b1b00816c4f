/**
 * The item's units: the base unit and whether it is sold in fractions, and
 * the alternate units (a carton of 12) with their own SKU, barcode and price.
 */
import { PlusIcon, Trash2Icon } from 'lucide-react';
import { useI18n } from '../../i18n';
import { parseDecimal } from '../../lib/digits';
import { formatMoney, toCents } from '../../lib/money';
import { Button } from '../../ui/Button';
import { Input } from '../../ui/form';
import { SearchSelect, type SuggestionItem } from '../../ui/search-select';
import { isMeasurableUnit, suggestAltUnits, unitLabel } from '../units';
import { useBarcodeDuplicateCheck } from '../useBarcodeDuplicateCheck';
import { BaseUnitSelect, FormField, SwitchRow } from './parts';
import { emptyAltUnitRow, type AltUnitRow, type VariantForm } from './variantForm';
import type { EditorSectionProps } from './variantFormSetters';

export interface UnitsSectionProps extends EditorSectionProps {
  variantId: string | null;
  clashes: { sku: ReadonlySet<number>; barcode: ReadonlySet<number> };
  setBaseUnit: (unit: string) => void;
  setAltRow: (index: number, patch: Partial<AltUnitRow>) => void;
}

export function VariantUnitsSection({ form, setForm, set, shown, fieldId, bulk, variantId, clashes, setBaseUnit, setAltRow }: UnitsSectionProps) {
  const { t } = useI18n();
  return (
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
          variantId={variantId}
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
  );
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
