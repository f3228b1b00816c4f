/**
 * The business settings every screen reads. Setters change the state at
 * once and queue a save; `refresh` flushes pending saves first, so a reload
 * never puts an older stored value over a newer local change. When a save
 * fails, `saveError` says why and the state goes back to what is stored.
 */
import { create } from 'zustand';
import { setDefaultPhoneCountry } from '../phone';
import { useSettingsStore } from '../settings/store';
import { pruneAuditLogs } from './audit';
import {
  DEFAULT_FEATURES,
  flushBusinessSettings,
  flushBusinessSettingsOnHide,
  loadBusinessSettings,
  onBusinessSettingsSaveFailed,
  saveBusinessSettings,
  type BatchFulfillmentMode,
  type BusinessFeatures,
  type BusinessSettings,
  type CartDiscountMode,
  type FeatureGroup,
  type PrintInk,
  type ReceiptWidth,
  type SpecialReportOrder,
} from './businessSettings';
import { setActiveCapabilities } from './capabilities';

type GroupPatch<G extends FeatureGroup> = Partial<BusinessFeatures[G]>;

export interface BusinessSettingsActions {
  setTaxRate(value: number): void;
  setBatchFulfillmentMode(value: BatchFulfillmentMode): void;
  setCurrencySymbol(value: string): void;
  setAutoPrint(value: boolean): void;
  setReceiptFooter(value: string): void;
  setInvoiceTerms(value: string): void;
  setIban(value: string): void;
  setCartDiscountMode(value: CartDiscountMode): void;
  setCartPriceEditable(value: boolean): void;
  setReceiptWidth(value: ReceiptWidth): void;
  setPrintInk(value: PrintInk): void;
  setGst(partial: GroupPatch<'gst'>): void;
  setTradeDiscounts(partial: GroupPatch<'tradeDiscounts'>): void;
  setBatchTracking(partial: GroupPatch<'batchTracking'>): void;
  setBatchQuickAccess(partial: GroupPatch<'batchQuickAccess'>): void;
  setQuickCreateFields(partial: GroupPatch<'quickCreateFields'>): void;
  setExpiryWarnings(partial: GroupPatch<'expiryWarnings'>): void;
  setQuantityInput(partial: GroupPatch<'quantityInput'>): void;
  setProductPeek(partial: GroupPatch<'productPeek'>): void;
  setLastPrice(partial: GroupPatch<'lastPrice'>): void;
  setNotifications(partial: GroupPatch<'notifications'>): void;
  setSpecialReports(partial: GroupPatch<'specialReports'>): void;
  setTaxation(partial: GroupPatch<'taxation'>): void;
  setSerializedInventory(partial: GroupPatch<'serializedInventory'>): void;
  setControlledItems(partial: GroupPatch<'controlledItems'>): void;
  setBuyerDetails(partial: GroupPatch<'buyerDetails'>): void;
  setInvoiceColumns(partial: GroupPatch<'invoiceColumns'>): void;
  setAuditTrail(partial: GroupPatch<'auditTrail'>): void;
  setCashCounter(partial: GroupPatch<'cashCounter'>): void;
  setSpecialReportOrder(brandId: string, order: { groups: unknown[]; variants: unknown[] }): void;
  setCapabilityOverride(capability: string, value: boolean | null): void;
  saveProfileSettings(patch: { iban?: string; taxation?: GroupPatch<'taxation'> }): Promise<void>;
  /**
   * Reads the row again and applies it. The automatic Arabic font is chosen
   * only once `deviceSettingsFirst` (the device settings' load, when it runs
   * side by side) has settled, so it never lands before the stored choice.
   */
  refresh(deviceSettingsFirst?: Promise<unknown>): Promise<void>;
  clearSaveError(): void;
}

export type BusinessSettingsState = BusinessSettings & {
  /** The last failed save's error text, until cleared. */
  saveError: string | null;
} & BusinessSettingsActions;

export function initialBusinessSettings(): BusinessSettings {
  return {
    taxRate: 0,
    currencySymbol: '',
    autoPrint: false,
    receiptFooter: '',
    invoiceTerms: '',
    iban: '',
    cartDiscountMode: 'percentage',
    batchFulfillmentMode: 'fefo',
    cartPriceEditable: true,
    receiptWidth: '112mm',
    printInk: 'normal',
    features: structuredClone(DEFAULT_FEATURES),
    businessName: '',
    logoUrl: '',
    classification: '',
    business: null,
  };
}

/** The underlying reason: the query builder wraps it in a text holding the whole statement and document. */
function errorText(err: unknown): string {
  let reason = err;
  while (reason instanceof Error && reason.cause !== undefined) reason = reason.cause;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

export const useBusinessSettingsStore = create<BusinessSettingsState>()((set, get) => {
  /** Stores one top-level option and saves it. */
  const option =
    <K extends 'taxRate' | 'currencySymbol' | 'autoPrint' | 'receiptFooter' | 'invoiceTerms' | 'iban' | 'cartDiscountMode' | 'batchFulfillmentMode' | 'cartPriceEditable' | 'receiptWidth' | 'printInk'>(
      key: K,
    ) =>
    (value: BusinessSettings[K]) => {
      set({ [key]: value } as Partial<BusinessSettingsState>);
      void saveBusinessSettings({ [key]: value });
    };

  const saveFeatures = (features: BusinessFeatures) => {
    set({ features });
    void saveBusinessSettings({ features });
  };

  /** Lays a partial over one group, stores the whole features object and saves it. */
  const group =
    <G extends FeatureGroup>(name: G) =>
    (partial: GroupPatch<G>) => {
      const features = get().features;
      saveFeatures({ ...features, [name]: { ...features[name], ...partial } });
    };

  return {
    ...initialBusinessSettings(),
    saveError: null,
    setTaxRate: option('taxRate'),
    setBatchFulfillmentMode: option('batchFulfillmentMode'),
    setCurrencySymbol: option('currencySymbol'),
    setAutoPrint: option('autoPrint'),
    setReceiptFooter: option('receiptFooter'),
    setInvoiceTerms: option('invoiceTerms'),
    setIban: option('iban'),
    setCartDiscountMode: option('cartDiscountMode'),
    setCartPriceEditable: option('cartPriceEditable'),
    setReceiptWidth: option('receiptWidth'),
    setPrintInk: option('printInk'),
    setGst: group('gst'),
    setTradeDiscounts: group('tradeDiscounts'),
    setBatchTracking: group('batchTracking'),
    setBatchQuickAccess: group('batchQuickAccess'),
    setQuickCreateFields: group('quickCreateFields'),
    setExpiryWarnings: group('expiryWarnings'),
    setQuantityInput: group('quantityInput'),
    setProductPeek: group('productPeek'),
    setLastPrice: group('lastPrice'),
    setNotifications: group('notifications'),
    setSpecialReports: group('specialReports'),
    setTaxation: group('taxation'),
    setControlledItems: group('controlledItems'),
    setBuyerDetails: group('buyerDetails'),
    setInvoiceColumns: group('invoiceColumns'),
    setAuditTrail: group('auditTrail'),
    setCashCounter: group('cashCounter'),
    setSerializedInventory: (partial) => {
      const features = get().features;
      const next: BusinessFeatures = {
        ...features,
        serializedInventory: { ...features.serializedInventory, ...partial },
      };
      // Serial units are sold to named buyers: switching them on asks for buyer details too.
      if (partial.enabled === true && !features.serializedInventory.enabled && !features.buyerDetails.requireForSerialized) {
        next.buyerDetails = { ...features.buyerDetails, requireForSerialized: true };
      }
      saveFeatures(next);
    },
    setSpecialReportOrder: (brandId, { groups, variants }) => {
      const order: SpecialReportOrder = get().features.specialReports.order;
      get().setSpecialReports({
        order: { groups: { ...order.groups, [brandId]: groups }, variants: { ...order.variants, [brandId]: variants } },
      });
    },
    setCapabilityOverride: (capability, value) => {
      const features = get().features;
      const { [capability]: _old, ...others } = features.capabilities;
      const capabilities = value === null ? others : { ...others, [capability]: value };
      const next = { ...features, capabilities };
      set({ features: next });
      // The screens follow at once; the save comes after.
      setActiveCapabilities(get().classification, capabilities);
      void saveBusinessSettings({ features: next });
    },
    saveProfileSettings: async ({ iban, taxation }) => {
      const features = get().features;
      const nextFeatures = taxation ? { ...features, taxation: { ...features.taxation, ...taxation } } : features;
      set({ features: nextFeatures, ...(iban !== undefined ? { iban } : {}) });
      await saveBusinessSettings({ ...(iban !== undefined ? { iban } : {}), ...(taxation ? { features: nextFeatures } : {}) });
      await flushBusinessSettings();
    },
    refresh: async (deviceSettingsFirst) => {
      try {
        await flushBusinessSettings();
      } catch (err) {
        console.warn('[business-settings] flush before refresh failed:', err);
      }
      const loaded = await loadBusinessSettings();
      if (!loaded) return;
      set({ ...loaded });
      setActiveCapabilities(loaded.classification, loaded.features.capabilities);
      const country = loaded.business?.country ?? null;
      setDefaultPhoneCountry(country);
      await deviceSettingsFirst?.catch(() => undefined);
      useSettingsStore.getState().applyAutoArabicFont(country);
    },
    clearSaveError: () => {
      set({ saveError: null });
    },
  };
});

// A failed save: say why, and show what is really stored again.
onBusinessSettingsSaveFailed((err) => {
  useBusinessSettingsStore.setState({ saveError: errorText(err) });
  void useBusinessSettingsStore.getState().refresh();
});

// The window may close inside the debounce: a change made then is still written.
if (typeof window !== 'undefined' && typeof window.addEventListener === 'function') flushBusinessSettingsOnHide();

export interface BusinessSettingsStart {
  /** The first load has run (whether or not it found a business). */
  loaded: Promise<void>;
  /** The start-up clean-ups that follow it have run. */
  cleaned: Promise<void>;
}

export interface BusinessSettingsStartOptions {
  /** The device settings' load running beside this one (see `refresh`). */
  deviceSettingsFirst?: Promise<unknown>;
  /** The clean-ups wait for this too (the sign-in screen showing). */
  cleanupsAfter?: Promise<unknown>;
}

/**
 * The start of a page: the first load, then in the background the audit
 * prune with the loaded retention and the given clean-ups (the stock
 * movement prunes), in order. Their failures are ignored.
 */
export function startBusinessSettings(
  cleanups: readonly (() => Promise<unknown>)[] = [],
  options: BusinessSettingsStartOptions = {},
): BusinessSettingsStart {
  const loaded = useBusinessSettingsStore.getState().refresh(options.deviceSettingsFirst);
  const cleaned = loaded.then(async () => {
    await options.cleanupsAfter;
    await pruneAuditLogs(useBusinessSettingsStore.getState().features.auditTrail);
    for (const cleanup of cleanups) {
      try {
        await cleanup();
      } catch {
        // a clean-up is never worth a failed start
      }
    }
  });
  return { loaded, cleaned: cleaned.catch(() => undefined) };
}
