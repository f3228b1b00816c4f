/**
 * What the item costs and how it is kept: its prices and tax, and the
 * switches for sale at the counter, stock counting, batches, expiry, serial
 * units, GST and the controlled-item tags.
 */
import type { BusinessFeatures } from '../../access/businessSettings';
import { useI18n } from '../../i18n';
import { parseDecimal } from '../../lib/digits';
import { formatMoney, toCents } from '../../lib/money';
import { Input } from '../../ui/form';
import { ITEM_TAGS } from '../tags';
import { FormField, SwitchRow } from './parts';
import type { EditorSectionProps } from './variantFormSetters';

export interface PriceFieldsProps extends EditorSectionProps {
  wholesale: boolean;
  tax: BusinessFeatures['gst'];
  gstShown: boolean;
  gstSwitch: boolean;
  priceCents: number;
}

export function VariantPriceFields({ form, setForm, set, shown, fieldId, bulk, wholesale, tax, gstShown, gstSwitch, priceCents }: PriceFieldsProps) {
  const { t } = useI18n();
  return (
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
  );
}

export interface SwitchesProps extends EditorSectionProps {
  batchesShown: boolean;
  serialFeature: boolean;
  gstSwitch: boolean;
  /** The tags' switches show while the feature is on or the item carries a tag. */
  tagsShown: boolean;
  setTrackQuantity: (on: boolean) => void;
  setTrackBatches: (on: boolean) => void;
  setTrackExpiry: (on: boolean) => void;
  setSerialized: (on: boolean) => void;
}

export function VariantSwitches({ form, set, bulk, batchesShown, serialFeature, gstSwitch, tagsShown, setTrackQuantity, setTrackBatches, setTrackExpiry, setSerialized }: SwitchesProps) {
  const { t } = useI18n();
  return (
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
      {tagsShown && !bulk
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
  );
}
