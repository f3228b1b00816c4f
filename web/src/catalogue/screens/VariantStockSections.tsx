/**
 * The item's stock in the editor: the opening quantity, low-stock alert and
 * cost with the stock dialogs of a stored item, the serial units typed or
 * scanned one by one, and the opening batches with their expiry.
 */
import { PlusIcon, Trash2Icon } from 'lucide-react';
import { flushSync } from 'react-dom';
import { pluralKey, useI18n } from '../../i18n';
import { Button } from '../../ui/Button';
import { Input, Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../ui/form';
import type { CatalogVariant } from '../products';
import { isOneSerial, SERIAL_CONDITIONS } from '../serials';
import { useInventoryStore } from '../stores';
import { readTypedExpiry } from './expiryText';
import { FormField } from './parts';
import { ExpiryDateInput } from './StockDialogs';
import { emptyBatchRow, emptySerialRow, needsOpeningQty, typedDeviceCount, typesBatchRows, type BatchRow, type SerialRow } from './variantForm';
import type { EditorSectionProps, SetterContext } from './variantFormSetters';

export interface StockFieldsProps extends EditorSectionProps {
  ctx: SetterContext;
  stored: CatalogVariant | null;
  setStockDialog: (dialog: 'adjust' | 'batches') => void;
}

export function VariantStockFields({ form, set, shown, fieldId, bulk, ctx, stored, setStockDialog }: StockFieldsProps) {
  const { t } = useI18n();
  const { mode, hasMainRow, hasBatchRows } = ctx;
  if (!form.track_quantity) return null;
  return (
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
  );
}

export interface SerialUnitRowsProps extends EditorSectionProps {
  mode: 'add' | 'edit';
  unitsInStock: number;
  setUnitRow: (index: number, patch: Partial<SerialRow>) => void;
}

export function VariantSerialUnits({ form, setForm, shown, bulk, mode, unitsInStock, setUnitRow }: SerialUnitRowsProps) {
  const { t } = useI18n();
  if (!form.is_serialized || bulk) return null;
  const devices = typedDeviceCount(form);
  return (
    <section className="grid gap-2" data-section="devices">
      <p className="text-sm font-medium">
        {t('products.variant.devices')}
        {mode === 'edit' ? <span className="ms-2 text-muted-foreground">{t('products.variant.inStock')}: {unitsInStock}</span> : null}
      </p>
      <p className="text-xs text-muted-foreground">{t('products.variant.devicesDialogDesc')}</p>
      {form.units.map((row, i) => (
        <div key={row.key} className="grid items-start gap-2 rounded-md border p-2 sm:grid-cols-[1fr_9rem_7rem_auto]" data-unit-row={i}>
          <FormField label={t('products.variant.serialNo')} error={shown(`units.${i}.serial_no`) ?? (isOneSerial(row.serial_no) ? null : t('serial.errors.imeiTooLong'))} field={`units.${i}.serial_no`}>
            <Input
              value={row.serial_no}
              dir="ltr"
              data-serial-input={i}
              onChange={(e) => { setUnitRow(i, { serial_no: e.target.value }); }}
              onKeyDown={(e) => {
                // A scanner ends every IMEI with Enter: it moves on to the next device's box, never saves the item.
                if (e.key !== 'Enter' || e.ctrlKey || e.metaKey || e.nativeEvent.isComposing) return;
                e.preventDefault();
                if (!e.currentTarget.value.trim()) return;
                // Each Enter ends one code: the next box is drawn and takes the focus before this key's
                // handler returns, so the next scan's first digit can never land in this box.
                const last = i === form.units.length - 1;
                flushSync(() => { if (last) setForm((f) => ({ ...f, units: [...f.units, emptySerialRow()] })); });
                e.currentTarget.closest('[data-section="devices"]')?.querySelector<HTMLInputElement>(`[data-serial-input="${i + 1}"]`)?.focus();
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
        <PlusIcon /> {devices ? t(pluralKey(devices, 'products.variant.deviceCaptured', 'products.variant.devicesCaptured')).split('{n}').join(String(devices)) : t('products.variant.addDevice')}
      </Button>
    </section>
  );
}

export interface BatchRowsProps extends EditorSectionProps {
  ctx: SetterContext;
  setBatchRow: (index: number, patch: Partial<BatchRow>) => void;
}

export function VariantBatchRows({ form, setForm, shown, ctx, setBatchRow }: BatchRowsProps) {
  const { t } = useI18n();
  if (!typesBatchRows(form, ctx)) return null;
  return (
    <section className="grid gap-2" data-section="batches">
      <p className="text-xs text-muted-foreground">{t('products.variant.batchesHint')}</p>
      {form.batches.map((row, i) => (
        // The fields wrap onto a second line where the dialog is too narrow for one: nothing runs past its edge.
        <div key={row.key} className="flex flex-wrap items-start gap-2 rounded-md border p-2 [&>*]:min-w-0" data-batch-row={i}>
          <FormField className="flex-[2_1_9rem]" label={t('products.variant.batchNumber')} error={shown(`batches.${i}.batch_no`)} field={`batches.${i}.batch_no`}>
            <Input value={row.batch_no} onChange={(e) => { setBatchRow(i, { batch_no: e.target.value.replace(/\s+/g, '').toUpperCase() }); }} aria-label={t('products.variant.batchNumber')} />
          </FormField>
          <FormField className="flex-[1_1_5rem]" label={t('products.variant.qty')} error={shown(`batches.${i}.qty`)} field={`batches.${i}.qty`}>
            <Input inputMode="numeric" value={row.qty} onChange={(e) => { setBatchRow(i, { qty: e.target.value }); }} aria-label={t('products.variant.qty')} />
          </FormField>
          <FormField className="flex-[1_1_6rem]" label={t('products.variant.unitCost')} error={shown(`batches.${i}.cost`)} field={`batches.${i}.cost`}>
            <Input inputMode="decimal" value={row.cost} onChange={(e) => { setBatchRow(i, { cost: e.target.value }); }} aria-label={t('products.variant.unitCost')} />
          </FormField>
          {form.track_expiry ? (
            <FormField className="flex-[3_1_14rem]" label={t('products.variant.expiryDate')} hint={t('stocks.expiryTypeHint')} error={shown(`batches.${i}.expiry`) ?? (readTypedExpiry(row.expiry) === undefined ? t('stocks.expiryInvalid') : null)} field={`batches.${i}.expiry`}>
              <div className="flex flex-wrap gap-1 [&>*]:min-w-0 [&>*]:flex-[1_1_8rem]">
                <ExpiryDateInput text={row.expiry} onText={(text) => { setBatchRow(i, { expiry: text, ...(readTypedExpiry(text) ? { expiry_status: '' as const } : {}) }); }} label={t('products.variant.expiryDate')} ownError={false} />
                {!readTypedExpiry(row.expiry) ? (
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
          ) : null}
          <Button type="button" variant="ghost" size="icon-sm" className="mt-6 ms-auto shrink-0" aria-label={t('common.remove')} onClick={() => { setForm((f) => ({ ...f, batches: f.batches.filter((_, j) => j !== i) })); }}>
            <Trash2Icon />
          </Button>
        </div>
      ))}
      {shown('batches') ? <p role="alert" className="text-xs text-destructive" data-error-for="batches">{shown('batches')}</p> : null}
      <Button type="button" variant="outline" size="sm" className="justify-self-start" onClick={() => { setForm((f) => ({ ...f, batches: [...f.batches, emptyBatchRow()] })); }}>
        <PlusIcon /> {t('products.variant.addBatch')}
      </Button>
    </section>
  );
}
