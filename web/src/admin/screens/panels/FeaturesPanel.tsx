/**
 * Features: how the counter sells, the switchable features of the business
 * and how long the audit trail is kept. Every control writes the business
 * settings at once; number boxes commit when they are left.
 */
import { History, PackagePlus, ShieldCheck, ShoppingCart, Sparkles } from 'lucide-react';
import { useState } from 'react';
import { useBusinessSettingsStore, useCapability, useCapabilityOr, type BatchFulfillmentMode, type BusinessFeatures, type CartDiscountMode } from '../../../access';

type GstSettings = BusinessFeatures['gst'];
import { useI18n } from '../../../i18n';
import type { MessageKey } from '../../../messages/types';
import { Input, Select, SelectContent, SelectItem, SelectTrigger, SelectValue, SegmentedControl, SettingsRow, SettingsSection, Switch } from '../../../ui/form';
import { taxRateFromPercent } from '../../featureNumbers';
import { CommitNumberInput } from './CommitNumberInput';

const clampPercent = (v: number) => Math.min(100, Math.max(0, v));
const wholeDays = (v: number) => Math.max(0, Math.round(v));

const RETENTION_DAYS: readonly [number, MessageKey][] = [
  [7, 'settings.features.auditTrail.week1'],
  [14, 'settings.features.auditTrail.weeks2'],
  [30, 'settings.features.auditTrail.month1'],
  [60, 'settings.features.auditTrail.months2'],
  [90, 'settings.features.auditTrail.months3'],
  [180, 'settings.features.auditTrail.months6'],
  [365, 'settings.features.auditTrail.year1'],
];
const MAX_EVENTS = [5000, 10000, 20000, 30000, 50000, 0] as const;

/** How far back a last price or cost is looked for. */
const LAST_PRICE_DAYS = [15, 30, 60, 90] as const;

type QuickField = keyof BusinessFeatures['quickCreateFields'];
/** The boxes the counter's quick add may ask for, in the order it shows them. */
const QUICK_FIELDS: readonly { field: QuickField; label: MessageKey; desc: MessageKey }[] = [
  { field: 'sku', label: 'settings.features.quickFieldSku', desc: 'settings.features.quickFieldSkuDesc' },
  { field: 'barcode', label: 'settings.features.quickFieldBarcode', desc: 'settings.features.quickFieldBarcodeDesc' },
  { field: 'wholesalePrice', label: 'settings.features.quickFieldWholesalePrice', desc: 'settings.features.quickFieldWholesalePriceDesc' },
  { field: 'costPrice', label: 'settings.features.quickFieldCostPrice', desc: 'settings.features.quickFieldCostPriceDesc' },
  { field: 'brand', label: 'settings.features.quickFieldBrand', desc: 'settings.features.quickFieldBrandDesc' },
  { field: 'category', label: 'settings.features.quickFieldCategory', desc: 'settings.features.quickFieldCategoryDesc' },
  { field: 'unit', label: 'settings.features.quickFieldUnit', desc: 'settings.features.quickFieldUnitDesc' },
];

/** The last price a customer paid on invoices, the last cost on purchases, and how far back both look. */
function LastPriceCard() {
  const { t } = useI18n();
  const s = useBusinessSettingsStore();
  const lastPrice = s.features.lastPrice;
  // The invoices' switch stays in view while it is on, so it can be switched off again.
  const salesShown = useCapabilityOr('sales_invoices', lastPrice.enabled);
  return (
    <SettingsSection title={t('settings.features.lastPrice')} icon={<History />} description={t('settings.features.lastPriceDesc')} flush>
      <div data-card="last-price" className="contents">
        {salesShown ? (
          <SettingsRow
            label={t('settings.features.lastPriceSales')}
            description={t('settings.features.lastPriceSalesDesc')}
            control={<Switch aria-label={t('settings.features.lastPriceSales')} checked={lastPrice.enabled} onCheckedChange={(enabled) => { s.setLastPrice({ enabled }); }} />}
          />
        ) : null}
        <SettingsRow
          label={t('settings.features.lastPricePurchases')}
          description={t('settings.features.lastPricePurchasesDesc')}
          control={<Switch aria-label={t('settings.features.lastPricePurchases')} checked={lastPrice.purchases} onCheckedChange={(purchases) => { s.setLastPrice({ purchases }); }} />}
        />
        {(salesShown && lastPrice.enabled) || lastPrice.purchases ? (
          <SettingsRow
            label={t('settings.features.lastPriceDays')}
            description={t('settings.features.lastPriceDaysDesc')}
            stack
            control={
              <SegmentedControl
                options={LAST_PRICE_DAYS.map((days) => ({ value: String(days), label: t('settings.features.lastPriceDaysOption').replace('{n}', String(days)) }))}
                value={String(lastPrice.days)}
                onChange={(v) => { s.setLastPrice({ days: Number(v) }); }}
              />
            }
          />
        ) : null}
      </div>
    </SettingsSection>
  );
}

/** Which boxes the counter's quick add asks for besides the name and price. */
function QuickCreateFieldsCard() {
  const { t } = useI18n();
  const s = useBusinessSettingsStore();
  const fields = s.features.quickCreateFields;
  return (
    <SettingsSection title={t('settings.features.quickCreateFields')} icon={<PackagePlus />} description={t('settings.features.quickCreateFieldsDesc')} flush>
      <div data-card="quick-create-fields" className="contents">
        {QUICK_FIELDS.map(({ field, label, desc }) => (
          <SettingsRow
            key={field}
            label={t(label)}
            description={t(desc)}
            control={<Switch aria-label={t(label)} checked={fields[field]} onCheckedChange={(on) => { s.setQuickCreateFields({ [field]: on }); }} />}
          />
        ))}
      </div>
    </SettingsSection>
  );
}

function CurrencyBox() {
  const { t } = useI18n();
  const value = useBusinessSettingsStore((s) => s.currencySymbol);
  const set = (value: string) => {
    useBusinessSettingsStore.getState().setCurrencySymbol(value);
  };
  const [text, setText] = useState<string | null>(null);
  return (
    <Input
      aria-label={t('settings.posBehaviour.currency')}
      className="w-24"
      maxLength={3}
      placeholder="Rs"
      value={text ?? value}
      onChange={(e) => { setText(e.target.value); }}
      onBlur={() => {
        if (text !== null && text.trim() !== value) set(text.trim());
        setText(null);
      }}
    />
  );
}

const GST_MODES: readonly { value: GstSettings['mode']; label: MessageKey }[] = [
  { value: 'value', label: 'settings.features.gstModeValue' },
  { value: 'indicator', label: 'settings.features.gstModeIndicator' },
  { value: 'both', label: 'settings.features.gstModeBoth' },
];

const GST_VALUE_TYPES: readonly { value: GstSettings['valueType']; label: MessageKey }[] = [
  { value: 'amount', label: 'settings.features.gstValueAmount' },
  { value: 'percentage', label: 'settings.features.gstValuePercentage' },
];

/** How GST shows (its amount, a mark, or both) and how an item's GST is entered, while GST is on. */
function GstDetails() {
  const { t } = useI18n();
  const s = useBusinessSettingsStore();
  const gst = s.features.gst;
  const setGst = (patch: Partial<GstSettings>) => { s.setGst(patch); };
  return (
    <div data-gst-details={gst.mode}>
      <SettingsRow
        label={t('settings.features.gstMode')}
        description={
          <>
            {t('settings.features.gstModeDesc')}
            {gst.mode === 'value' ? null : <span className="block" data-gst-mark-desc>{t('settings.features.gstIndicatorChipDesc')}</span>}
          </>
        }
        stack
        control={<SegmentedControl options={GST_MODES.map((m) => ({ value: m.value, label: t(m.label) }))} value={gst.mode} onChange={(mode) => { setGst({ mode }); }} />}
      />
      {gst.mode === 'indicator' ? null : (
        <SettingsRow
          label={t('settings.features.gstValueType')}
          description={t('settings.features.gstValueTypeDesc')}
          stack
          control={<SegmentedControl options={GST_VALUE_TYPES.map((m) => ({ value: m.value, label: t(m.label) }))} value={gst.valueType} onChange={(valueType) => { setGst({ valueType }); }} />}
        />
      )}
    </div>
  );
}

/** Percent in the box, basis points in the settings. */
const bpsFromPercent = (percent: number) => Math.round(clampPercent(percent) * 100);

/** The extra tax on invoices by the customer's filer status, while taxation is on. */
function TaxationDetails() {
  const { t } = useI18n();
  const s = useBusinessSettingsStore();
  const taxation = s.features.taxation;
  const setTaxation = (patch: Partial<BusinessFeatures['taxation']>) => { s.setTaxation(patch); };
  const [label, setLabel] = useState<string | null>(null);
  return (
    <div data-taxation-details>
      <SettingsRow
        label={t('settings.features.taxationExtraTax')}
        description={t('settings.features.taxationExtraTaxDesc')}
        control={<Switch aria-label={t('settings.features.taxationExtraTax')} checked={taxation.extraTaxEnabled} onCheckedChange={(extraTaxEnabled) => { setTaxation({ extraTaxEnabled }); }} />}
      />
      {taxation.extraTaxEnabled ? (
        <>
          <SettingsRow
            label={t('settings.features.taxationFilerRate')}
            description={t('settings.features.taxationFilerRateDesc')}
            control={<CommitNumberInput label={t('settings.features.taxationFilerRate')} step={0.5} min={0} max={100} value={taxation.filerRateBps / 100} commit={clampPercent} onCommit={(percent) => { setTaxation({ filerRateBps: bpsFromPercent(percent) }); }} />}
          />
          <SettingsRow
            label={t('settings.features.taxationNonFilerRate')}
            description={t('settings.features.taxationNonFilerRateDesc')}
            control={<CommitNumberInput label={t('settings.features.taxationNonFilerRate')} step={0.5} min={0} max={100} value={taxation.nonFilerRateBps / 100} commit={clampPercent} onCommit={(percent) => { setTaxation({ nonFilerRateBps: bpsFromPercent(percent) }); }} />}
          />
          <SettingsRow
            label={t('settings.features.taxationExtraTaxLabel')}
            description={t('settings.features.taxationExtraTaxLabelDesc')}
            control={
              <Input
                aria-label={t('settings.features.taxationExtraTaxLabel')}
                className="w-44"
                placeholder={t('settings.features.taxationExtraTaxLabelPlaceholder')}
                value={label ?? taxation.extraTaxLabel}
                onChange={(e) => { setLabel(e.target.value); }}
                onBlur={() => {
                  // An emptied box keeps the name the invoices already print.
                  const next = label?.trim();
                  setLabel(null);
                  if (next && next !== taxation.extraTaxLabel) setTaxation({ extraTaxLabel: next });
                }}
              />
            }
          />
        </>
      ) : null}
    </div>
  );
}

export function FeaturesPanel() {
  const { t } = useI18n();
  const s = useBusinessSettingsStore();
  const pos = useCapability('pos');
  const batchesCap = useCapability('batches_expiry');
  const f = s.features;
  const batchesInUse = f.batchTracking.enabled && batchesCap;
  const fulfilment: { value: BatchFulfillmentMode; label: MessageKey; preview: MessageKey }[] = [
    { value: 'fefo', label: 'settings.posBehaviour.batchFefo', preview: 'settings.posBehaviour.batchFefoPreview' },
    { value: 'fifo', label: 'settings.posBehaviour.batchFifo', preview: 'settings.posBehaviour.batchFifoPreview' },
    { value: 'lifo', label: 'settings.posBehaviour.batchLifo', preview: 'settings.posBehaviour.batchLifoPreview' },
    { value: 'manual', label: 'settings.posBehaviour.batchManual', preview: 'settings.posBehaviour.batchManualPreview' },
  ];
  const discountModes: { value: CartDiscountMode; label: MessageKey }[] = [
    { value: 'amount', label: 'settings.posBehaviour.cartDiscountAmount' },
    { value: 'percentage', label: 'settings.posBehaviour.cartDiscountPercentage' },
  ];
  const simple: { on: boolean; shown: boolean; label: MessageKey; desc: MessageKey; set: (on: boolean) => void }[] = [
    { on: f.gst.enabled, shown: true, label: 'settings.features.gst', desc: 'settings.features.gstDesc', set: (enabled) => { s.setGst({ enabled }); } },
    { on: f.taxation.enabled, shown: true, label: 'settings.features.taxation', desc: 'settings.features.taxationDesc', set: (enabled) => { s.setTaxation({ enabled }); } },
    {
      on: f.serializedInventory.enabled,
      shown: true,
      label: 'settings.features.serializedInventory',
      desc: 'settings.features.serializedInventoryDesc',
      set: (enabled) => { s.setSerializedInventory({ enabled }); },
    },
    { on: f.controlledItems.enabled, shown: true, label: 'settings.features.controlledItems', desc: 'settings.features.controlledItemsDesc', set: (enabled) => { s.setControlledItems({ enabled }); } },
    {
      on: f.buyerDetails.enabled,
      shown: pos || f.buyerDetails.enabled,
      label: 'settings.features.buyerDetails',
      desc: 'settings.features.buyerDetailsDesc',
      set: (enabled) => { s.setBuyerDetails({ enabled }); },
    },
    { on: f.tradeDiscounts.enabled, shown: true, label: 'settings.features.tradeDiscounts', desc: 'settings.features.tradeDiscountsDesc', set: (enabled) => { s.setTradeDiscounts({ enabled }); } },
    { on: f.productPeek.enabled, shown: true, label: 'settings.features.productPeek', desc: 'settings.features.productPeekDesc', set: (enabled) => { s.setProductPeek({ enabled }); } },
    {
      on: f.cashCounter.enabled,
      shown: s.business?.country === 'PK',
      label: 'settings.features.cashCounter',
      desc: 'settings.features.cashCounterDesc',
      set: (enabled) => { s.setCashCounter({ enabled }); },
    },
    { on: f.batchTracking.enabled, shown: batchesCap, label: 'settings.features.batchTracking', desc: 'settings.features.batchTrackingDesc', set: (enabled) => { s.setBatchTracking({ enabled }); } },
    {
      on: f.batchQuickAccess.enabled,
      shown: batchesInUse,
      label: 'settings.features.batchQuickAccess',
      desc: 'settings.features.batchQuickAccessDesc',
      set: (enabled) => { s.setBatchQuickAccess({ enabled }); },
    },
    { on: f.expiryWarnings.enabled, shown: batchesInUse, label: 'settings.features.expiryWarnings', desc: 'settings.features.expiryWarningsDesc', set: (enabled) => { s.setExpiryWarnings({ enabled }); } },
    { on: f.quantityInput.enabled, shown: true, label: 'settings.features.quantityInput', desc: 'settings.features.quantityInputDesc', set: (enabled) => { s.setQuantityInput({ enabled }); } },
  ];
  return (
    <div className="grid gap-4" data-panel="features">
      <SettingsSection title={t('settings.posBehaviour.title')} icon={<ShoppingCart />} flush>
        <SettingsRow
          label={t('settings.posBehaviour.autoPrint')}
          description={t('settings.posBehaviour.autoPrintDesc')}
          control={<Switch aria-label={t('settings.posBehaviour.autoPrint')} checked={s.autoPrint} onCheckedChange={(v) => {
                s.setAutoPrint(v);
              }} />}
        />
        {pos ? (
          <SettingsRow
            label={t('settings.posBehaviour.taxRate')}
            description={t('settings.posBehaviour.taxRateDesc')}
            control={
              <CommitNumberInput
                label={t('settings.posBehaviour.taxRate')}
                value={Math.round(s.taxRate * 100000) / 1000}
                step={0.1}
                min={0}
                max={33}
                commit={(v) => Math.min(33, Math.max(0, v))}
                onCommit={(percent) => { s.setTaxRate(taxRateFromPercent(percent)); }}
              />
            }
          />
        ) : null}
        <SettingsRow label={t('settings.posBehaviour.currency')} description={t('settings.posBehaviour.currencyDesc')} control={<CurrencyBox />} />
        {batchesInUse ? (
          <SettingsRow
            label={t('settings.posBehaviour.batchFulfillment')}
            description={t(fulfilment.find((m) => m.value === s.batchFulfillmentMode)?.preview ?? 'settings.posBehaviour.batchFulfillmentDesc')}
            control={
              <Select value={s.batchFulfillmentMode} onValueChange={(v) => { s.setBatchFulfillmentMode(v as BatchFulfillmentMode); }}>
                <SelectTrigger className="w-44" aria-label={t('settings.posBehaviour.batchFulfillment')}>
                  <SelectValue />
                </SelectTrigger>
                <SelectContent>
                  {fulfilment.map((m) => (
                    <SelectItem key={m.value} value={m.value}>
                      {t(m.label)}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
            }
          />
        ) : null}
        <SettingsRow
          label={t('settings.posBehaviour.cartPriceEditable')}
          description={t('settings.posBehaviour.cartPriceEditableDesc')}
          control={<Switch aria-label={t('settings.posBehaviour.cartPriceEditable')} checked={s.cartPriceEditable} onCheckedChange={(v) => {
                s.setCartPriceEditable(v);
              }} />}
        />
        <SettingsRow
          label={t('settings.posBehaviour.cartDiscountMode')}
          description={t('settings.posBehaviour.cartDiscountModeDesc')}
          control={<SegmentedControl options={discountModes.map((m) => ({ value: m.value, label: t(m.label) }))} value={s.cartDiscountMode} onChange={(v) => {
                s.setCartDiscountMode(v);
              }} />}
        />
      </SettingsSection>

      <SettingsSection title={t('settings.tabs.features')} icon={<Sparkles />} flush>
        {simple
          .filter((card) => card.shown)
          .map((card) => (
            <SettingsRow key={card.label} label={t(card.label)} description={t(card.desc)} control={<Switch aria-label={t(card.label)} checked={card.on} onCheckedChange={card.set} />} />
          ))}
        {f.gst.enabled ? <GstDetails /> : null}
        {f.taxation.enabled ? <TaxationDetails /> : null}
        {f.serializedInventory.enabled ? (
          <>
            <SettingsRow
              label={t('settings.features.serializedWarrantyMonths')}
              description={t('settings.features.serializedWarrantyMonthsDesc')}
              control={
                <CommitNumberInput
                  label={t('settings.features.serializedWarrantyMonths')}
                  value={f.serializedInventory.defaultWarrantyMonths}
                  commit={wholeDays}
                  onCommit={(defaultWarrantyMonths) => { s.setSerializedInventory({ defaultWarrantyMonths }); }}
                />
              }
            />
            <SettingsRow
              label={t('settings.features.buyerRequireForSerialized')}
              description={t('settings.features.buyerRequireForSerializedDesc')}
              control={<Switch aria-label={t('settings.features.buyerRequireForSerialized')} checked={f.buyerDetails.requireForSerialized} onCheckedChange={(requireForSerialized) => { s.setBuyerDetails({ requireForSerialized }); }} />}
            />
          </>
        ) : null}
        {f.buyerDetails.enabled ? (
          <>
            <SettingsRow
              label={t('settings.features.buyerRequired')}
              description={t('settings.features.buyerRequiredDesc')}
              control={<Switch aria-label={t('settings.features.buyerRequired')} checked={f.buyerDetails.required} onCheckedChange={(required) => { s.setBuyerDetails({ required }); }} />}
            />
            <SettingsRow
              label={t('settings.features.buyerMaskId')}
              description={t('settings.features.buyerMaskIdDesc')}
              control={<Switch aria-label={t('settings.features.buyerMaskId')} checked={f.buyerDetails.maskIdOnReceipt} onCheckedChange={(maskIdOnReceipt) => { s.setBuyerDetails({ maskIdOnReceipt }); }} />}
            />
          </>
        ) : null}
        {f.tradeDiscounts.enabled ? (
          <>
            <SettingsRow
              label={t('settings.features.tradeNormalPct')}
              description={t('settings.features.tradeNormalPctDesc')}
              control={<CommitNumberInput label={t('settings.features.tradeNormalPct')} step={0.5} value={f.tradeDiscounts.normalPct} commit={clampPercent} onCommit={(normalPct) => { s.setTradeDiscounts({ normalPct }); }} />}
            />
            <SettingsRow
              label={t('settings.features.tradeGstPct')}
              description={t('settings.features.tradeGstPctDesc')}
              control={<CommitNumberInput label={t('settings.features.tradeGstPct')} step={0.5} value={f.tradeDiscounts.gstPct} commit={clampPercent} onCommit={(gstPct) => { s.setTradeDiscounts({ gstPct }); }} />}
            />
          </>
        ) : null}
        {batchesInUse && f.expiryWarnings.enabled ? (
          <>
            <SettingsRow
              label={t('settings.features.expiryWarnDays')}
              description={t('settings.features.expiryWarnDaysDesc')}
              control={<CommitNumberInput label={t('settings.features.expiryWarnDays')} value={f.expiryWarnings.warnDays} commit={wholeDays} onCommit={(warnDays) => { s.setExpiryWarnings({ warnDays }); }} />}
            />
            <SettingsRow
              label={t('settings.features.expiryCriticalDays')}
              description={t('settings.features.expiryCriticalDaysDesc')}
              control={<CommitNumberInput label={t('settings.features.expiryCriticalDays')} value={f.expiryWarnings.criticalDays} commit={wholeDays} onCommit={(criticalDays) => { s.setExpiryWarnings({ criticalDays }); }} />}
            />
          </>
        ) : null}
        {f.quantityInput.enabled ? (
          <SettingsRow
            label={t('settings.features.quantityStepButtons')}
            description={t('settings.features.quantityStepButtonsDesc')}
            control={<Switch aria-label={t('settings.features.quantityStepButtons')} checked={f.quantityInput.stepButtons} onCheckedChange={(stepButtons) => { s.setQuantityInput({ stepButtons }); }} />}
          />
        ) : null}
      </SettingsSection>

      <LastPriceCard />
      <QuickCreateFieldsCard />

      <SettingsSection title={t('settings.features.auditTrail.title')} icon={<ShieldCheck />} description={t('settings.features.auditTrail.desc')} flush>
        <SettingsRow
          label={t('settings.features.auditTrail.retention')}
          description={t('settings.features.auditTrail.retentionDesc')}
          control={
            <Select value={String(f.auditTrail.retentionDays)} onValueChange={(v) => { s.setAuditTrail({ retentionDays: Number(v) }); }}>
              <SelectTrigger className="w-36" aria-label={t('settings.features.auditTrail.retention')}>
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                {RETENTION_DAYS.map(([days, label]) => (
                  <SelectItem key={days} value={String(days)}>
                    {t(label)}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          }
        />
        <SettingsRow
          label={t('settings.features.auditTrail.maxEvents')}
          description={t('settings.features.auditTrail.maxEventsDesc')}
          control={
            <Select value={String(f.auditTrail.maxRows)} onValueChange={(v) => { s.setAuditTrail({ maxRows: Number(v) }); }}>
              <SelectTrigger className="w-36" aria-label={t('settings.features.auditTrail.maxEvents')}>
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                {MAX_EVENTS.map((n) => (
                  <SelectItem key={n} value={String(n)}>
                    {n === 0 ? t('settings.features.auditTrail.capUnlimited') : `${n.toLocaleString('en')} ${t('settings.features.auditTrail.eventsWord')}`}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          }
        />
      </SettingsSection>
    </div>
  );
}
