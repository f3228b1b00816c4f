/**
 * The business's own settings: a few columns of its `businesses` row plus
 * the JSON document in `settings_json`. The row is synchronised, so every
 * device of the business sees the same settings.
 *
 * Saves are debounced (a burst of changes is one write 600 ms after the
 * last) and serialised (writes never overlap and run in order). A failed
 * write is reported to the listeners of `onBusinessSettingsSaveFailed`,
 * which put the stored value back on screen and show the error.
 */
import { eq } from 'drizzle-orm';
import { db } from '../data/database';
import { getBusinessId } from '../data/identity';
import { schema } from '../data/schema';
import { readKey, removeKey, writeKey } from '../workspace/storage';
import { nowDbTime, nowMs } from './clock';
import { assertBusinessChangedHere } from './errors';

export type CartDiscountMode = 'percentage' | 'amount';
export type BatchFulfillmentMode = 'fefo' | 'fifo' | 'lifo' | 'manual';
export type ReceiptWidth = '58mm' | '76mm' | '80mm' | '112mm' | 'A4';
export type PrintInk = 'normal' | 'dark' | 'bold';

export interface SpecialReportOrder {
  groups: Record<string, unknown[]>;
  variants: Record<string, unknown[]>;
}

export interface BusinessFeatures {
  gst: { enabled: boolean; mode: 'value' | 'indicator' | 'both'; valueType: 'percentage' | 'amount' };
  tradeDiscounts: { enabled: boolean; normalPct: number; gstPct: number };
  batchTracking: { enabled: boolean };
  batchQuickAccess: { enabled: boolean };
  quickCreateFields: {
    sku: boolean;
    barcode: boolean;
    wholesalePrice: boolean;
    costPrice: boolean;
    brand: boolean;
    category: boolean;
    unit: boolean;
  };
  expiryWarnings: { enabled: boolean; warnDays: number; criticalDays: number };
  quantityInput: { enabled: boolean; stepButtons: boolean };
  productPeek: { enabled: boolean };
  lastPrice: { enabled: boolean; purchases: boolean; days: number };
  notifications: {
    lowStock: boolean;
    expiry: boolean;
    receivables: boolean;
    salaryDue: boolean;
    unpaidDays: number;
    sound: boolean;
  };
  specialReports: {
    dstbid: string;
    codePrefix: string;
    distributor: string;
    locationName: string;
    ssrDiscountPct: number;
    order: SpecialReportOrder;
    firstDocumentNo: string;
    defaultBatchNo: string;
    defaultExpiryDate: string;
  };
  taxation: {
    enabled: boolean;
    taxNumberLabel: string;
    salesTaxNumberLabel: string;
    extraTaxEnabled: boolean;
    filerRateBps: number;
    nonFilerRateBps: number;
    extraTaxLabel: string;
  };
  serializedInventory: { enabled: boolean; defaultWarrantyMonths: number };
  controlledItems: { enabled: boolean };
  buyerDetails: { enabled: boolean; required: boolean; requireForSerialized: boolean; maskIdOnReceipt: boolean };
  invoiceColumns: { batchNo: boolean; expiry: boolean };
  /** Capability overrides: a key absent from the map means the business models decide. */
  capabilities: Record<string, boolean>;
  /** 0 switches a rule off. */
  auditTrail: { retentionDays: number; maxRows: number };
  cashCounter: { enabled: boolean };
}

export type FeatureGroup = keyof BusinessFeatures;

const DEFAULTS: BusinessFeatures = {
  gst: { enabled: false, mode: 'value', valueType: 'percentage' },
  tradeDiscounts: { enabled: false, normalPct: 0, gstPct: 0 },
  batchTracking: { enabled: true },
  batchQuickAccess: { enabled: false },
  quickCreateFields: { sku: true, barcode: false, wholesalePrice: false, costPrice: false, brand: false, category: false, unit: false },
  expiryWarnings: { enabled: true, warnDays: 180, criticalDays: 30 },
  quantityInput: { enabled: true, stepButtons: true },
  productPeek: { enabled: false },
  lastPrice: { enabled: false, purchases: true, days: 30 },
  notifications: { lowStock: true, expiry: true, receivables: true, salaryDue: true, unpaidDays: 14, sound: true },
  specialReports: {
    dstbid: '',
    codePrefix: 'D',
    distributor: '',
    locationName: '',
    ssrDiscountPct: 18,
    order: { groups: {}, variants: {} },
    firstDocumentNo: '',
    defaultBatchNo: '',
    defaultExpiryDate: '',
  },
  taxation: {
    enabled: false,
    taxNumberLabel: 'NTN',
    salesTaxNumberLabel: 'STRN',
    extraTaxEnabled: true,
    filerRateBps: 50,
    nonFilerRateBps: 250,
    extraTaxLabel: 'Advance Tax',
  },
  serializedInventory: { enabled: false, defaultWarrantyMonths: 12 },
  controlledItems: { enabled: false },
  buyerDetails: { enabled: false, required: false, requireForSerialized: true, maskIdOnReceipt: false },
  invoiceColumns: { batchNo: true, expiry: true },
  capabilities: {},
  auditTrail: { retentionDays: 90, maxRows: 5000 },
  cashCounter: { enabled: false },
};

/** Every feature group with its defaults; copy before changing (`featuresWithDefaults(undefined)`). */
export const DEFAULT_FEATURES: Readonly<BusinessFeatures> = Object.freeze(DEFAULTS);

export const FEATURE_GROUPS = Object.keys(DEFAULT_FEATURES) as FeatureGroup[];

/** Groups a save replaces whole, so a removed member (a dropped override) really goes. */
const REPLACED_GROUPS: ReadonlySet<string> = new Set(['controlledItems', 'buyerDetails', 'capabilities']);

export const DEFAULT_INVOICE_TERMS_PK =
  'مال وصول کرتے وقت اچھی طرح تسلی کرے بعد میں ہم دمہ دار نہیں ہونگے۔ ایکسپائری سے 6 ماہ پہلے مال تبدیل کرنا ہوگا بعد میں ایکسپائری قابل قبول نہ ہوگی۔ اسکیم والے مال اور ماؤس کٹ واپس نہیں ہونگے۔ نیز امپورٹڈ اشیاء کی ایکسپائری یا واپسی قابل قبول نہیں ہے۔';
export const DEFAULT_INVOICE_TERMS_INTL =
  'Goods must be checked thoroughly upon receipt — we are not responsible for issues reported afterward. Items must be exchanged at least 6 months before expiry; returns will not be accepted after that. Promotional/scheme items are non-returnable. Imported goods are not eligible for expiry claims or returns.';

export function getDefaultInvoiceTerms(country: string | null | undefined): string {
  return country === 'PK' ? DEFAULT_INVOICE_TERMS_PK : DEFAULT_INVOICE_TERMS_INTL;
}

export function isPagePaper(receiptWidth: string | null | undefined): boolean {
  return receiptWidth === 'A4';
}

/** What printed documents show of the business; every member null when empty. */
export interface BusinessInfo {
  name: string | null;
  logo_url: string | null;
  phone: string | null;
  email: string | null;
  address: string | null;
  country: string | null;
  iban: string | null;
  license_no: string | null;
  narcotics_license_no: string | null;
  tax_number: string | null;
  sales_tax_number: string | null;
}

export interface BusinessSettings {
  /** A fraction: 0.17 is 17 %. */
  taxRate: number;
  currencySymbol: string;
  autoPrint: boolean;
  receiptFooter: string;
  invoiceTerms: string;
  iban: string;
  cartDiscountMode: CartDiscountMode;
  batchFulfillmentMode: BatchFulfillmentMode;
  cartPriceEditable: boolean;
  receiptWidth: ReceiptWidth;
  printInk: PrintInk;
  features: BusinessFeatures;
  businessName: string;
  logoUrl: string;
  classification: string;
  business: BusinessInfo | null;
}

/** What a save may carry. */
export interface BusinessSettingsPatch {
  taxRate?: number;
  currencySymbol?: string;
  autoPrint?: boolean;
  receiptFooter?: string;
  invoiceTerms?: string;
  iban?: string;
  cartDiscountMode?: CartDiscountMode;
  batchFulfillmentMode?: BatchFulfillmentMode;
  cartPriceEditable?: boolean;
  receiptWidth?: ReceiptWidth;
  printInk?: PrintInk;
  features?: Partial<{ [G in FeatureGroup]: Partial<BusinessFeatures[G]> }>;
}

/** The options kept in the document itself (tax rate and currency have columns). */
const DOCUMENT_OPTIONS = [
  'autoPrint', 'receiptFooter', 'invoiceTerms', 'iban', 'cartDiscountMode', 'batchFulfillmentMode', 'cartPriceEditable',
  'receiptWidth', 'printInk',
] as const;

type Doc = Record<string, unknown>;

const isPlainObject = (value: unknown): value is Doc => value !== null && typeof value === 'object' && !Array.isArray(value);

function clone<T>(value: T): T {
  return structuredClone(value);
}

/** A copy of the defaults with each stored group laid over its group, member by member. */
export function featuresWithDefaults(stored: unknown): BusinessFeatures {
  const source = isPlainObject(stored) ? stored : {};
  const out = clone(DEFAULT_FEATURES) as unknown as Record<string, Doc>;
  for (const group of FEATURE_GROUPS) {
    const value = source[group];
    if (isPlainObject(value)) out[group] = { ...out[group], ...clone(value) };
  }
  // The order record is read as two maps; a stored one missing either gets it back empty.
  const reports = out.specialReports ?? {};
  const order = isPlainObject(reports.order) ? reports.order : {};
  reports.order = {
    groups: isPlainObject(order.groups) ? order.groups : {},
    variants: isPlainObject(order.variants) ? order.variants : {},
  };
  return out as unknown as BusinessFeatures;
}

export class MalformedSettingsError extends Error {}

/**
 * The stored document: empty or missing is {}; text that is not a JSON
 * object throws, so the caller decides what to do with the damage.
 */
function parseDocument(text: string | null | undefined): Doc {
  if (!text?.trim()) return {};
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (err) {
    throw new MalformedSettingsError(`settings_json is not JSON: ${err instanceof Error ? err.message : String(err)}`);
  }
  if (parsed === null) return {};
  if (!isPlainObject(parsed)) throw new MalformedSettingsError('settings_json is not a JSON object');
  return parsed;
}

/** The document, or {} with a log line when it cannot be read: defaults stand in for it. */
function readDocumentOrDefaults(text: string | null | undefined, when: string): Doc {
  try {
    return parseDocument(text);
  } catch (err) {
    console.warn(`[business-settings.service] Stored settings unreadable on ${when}; using defaults:`, err);
    return {};
  }
}

function pick<T>(value: unknown, allowed: readonly T[], fallback: T): T {
  return allowed.includes(value as T) ? (value as T) : fallback;
}

const text = (value: unknown, fallback: string) => (typeof value === 'string' ? value : fallback);
const flag = (value: unknown, fallback: boolean) => (typeof value === 'boolean' ? value : fallback);
function orNull(value: string | null | undefined): string | null {
  if (!value) return null;
  return value;
}

// ---- the logo: resolved by the media service, which installs itself here

export type LogoResolver = (mediaId: string) => Promise<string>;

let resolveLogo: LogoResolver = () => Promise.resolve('');

export function setBusinessLogoResolver(resolver?: LogoResolver): void {
  resolveLogo = resolver ?? (() => Promise.resolve(''));
}

async function logoAddress(mediaId: string | null): Promise<string> {
  if (!mediaId) return '';
  try {
    return (await resolveLogo(mediaId)) || '';
  } catch {
    return '';
  }
}

type BusinessRow = typeof schema.businesses.$inferSelect;

async function readBusinessRow(): Promise<BusinessRow | null> {
  const id = await getBusinessId();
  if (!id) return null;
  const rows = await db.select().from(schema.businesses).where(eq(schema.businesses.id, id)).limit(1);
  return rows[0] ?? null;
}

export function settingsFromRow(row: BusinessRow, logoUrl: string): BusinessSettings {
  const doc = readDocumentOrDefaults(row.settings_json, 'load');
  const features = featuresWithDefaults(doc.features);
  const iban = text(doc.iban, '');
  return {
    taxRate: (row.tax_rate ?? 0) / 10_000,
    currencySymbol: row.currency ?? '',
    autoPrint: flag(doc.autoPrint, false),
    receiptFooter: text(doc.receiptFooter, ''),
    invoiceTerms: text(doc.invoiceTerms, getDefaultInvoiceTerms(row.country)),
    iban,
    cartDiscountMode: pick(doc.cartDiscountMode, ['percentage', 'amount'], 'percentage'),
    batchFulfillmentMode: pick(doc.batchFulfillmentMode, ['fefo', 'fifo', 'lifo', 'manual'], 'fefo'),
    cartPriceEditable: flag(doc.cartPriceEditable, true),
    receiptWidth: pick(doc.receiptWidth, ['58mm', '76mm', '80mm', '112mm', 'A4'], '112mm'),
    printInk: pick(doc.printInk, ['normal', 'dark', 'bold'], 'normal'),
    features,
    businessName: row.name,
    logoUrl,
    classification: row.type ?? '',
    business: {
      name: orNull(row.name),
      logo_url: orNull(logoUrl),
      phone: orNull(row.phone),
      email: orNull(row.email),
      address: orNull(row.address),
      country: orNull(row.country),
      iban: orNull(iban),
      license_no: orNull(row.license_no),
      narcotics_license_no: orNull(row.narcotics_license_no),
      tax_number: orNull(row.tax_id),
      sales_tax_number: orNull(row.sales_tax_id),
    },
  };
}

/** The active business's settings; null without a business, without its row, or when the read fails. */
export async function loadBusinessSettings(): Promise<BusinessSettings | null> {
  try {
    const row = await readBusinessRow();
    if (!row) return null;
    return settingsFromRow(row, await logoAddress(row.logo_url));
  } catch (err) {
    console.warn('[business-settings.service] Failed to load:', err);
    return null;
  }
}

export async function getBusinessInfo(): Promise<BusinessInfo | null> {
  return (await loadBusinessSettings())?.business ?? null;
}

async function featureGroup<G extends FeatureGroup>(group: G, label: string): Promise<BusinessFeatures[G]> {
  try {
    const row = await readBusinessRow();
    if (!row) return clone(DEFAULT_FEATURES[group]);
    return featuresWithDefaults(readDocumentOrDefaults(row.settings_json, 'load').features)[group];
  } catch (err) {
    console.warn(`[business-settings.service] Failed to load ${label} config:`, err);
    return clone(DEFAULT_FEATURES[group]);
  }
}

export function getTaxationConfig(): Promise<BusinessFeatures['taxation']> {
  return featureGroup('taxation', 'taxation');
}

export function getSerializedInventoryConfig(): Promise<BusinessFeatures['serializedInventory']> {
  return featureGroup('serializedInventory', 'serialized-inventory');
}

// ---- saving

/** The stored document with the patch laid over it. */
export function mergeIntoDocument(stored: Doc, patch: BusinessSettingsPatch): Doc {
  const doc: Doc = { ...stored };
  for (const option of DOCUMENT_OPTIONS) if (patch[option] !== undefined) doc[option] = patch[option];
  if (patch.features) {
    const storedFeatures = isPlainObject(doc.features) ? doc.features : {};
    const merged: Doc = { ...storedFeatures };
    for (const [group, value] of Object.entries(patch.features) as [string, unknown][]) {
      if (value === undefined) continue;
      const before = storedFeatures[group];
      merged[group] = REPLACED_GROUPS.has(group) || !isPlainObject(before) ? clone(value) : { ...before, ...clone(value) };
    }
    doc.features = merged;
  }
  return doc;
}

export type SaveFailureListener = (error: unknown) => void;

const saveFailureListeners = new Set<SaveFailureListener>();

/** Told of every write that failed (its patch is not retried). */
export function onBusinessSettingsSaveFailed(listener: SaveFailureListener): () => void {
  saveFailureListeners.add(listener);
  return () => saveFailureListeners.delete(listener);
}

async function writePatch(patch: BusinessSettingsPatch): Promise<void> {
  try {
    assertBusinessChangedHere();
    const row = await readBusinessRow();
    if (!row) throw new Error('no active business to save the settings of');
    // A damaged document would refuse every later save: start it again from the defaults.
    const doc = mergeIntoDocument(readDocumentOrDefaults(row.settings_json, 'save'), patch);
    const columns: Partial<typeof schema.businesses.$inferInsert> = {
      settings_json: JSON.stringify(doc),
      updated_at: nowDbTime(),
    };
    if (patch.taxRate !== undefined) {
      if (!Number.isFinite(patch.taxRate)) throw new Error(`tax rate ${String(patch.taxRate)} is not a number`);
      columns.tax_rate = Math.round(patch.taxRate * 10_000);
    }
    if (patch.currencySymbol !== undefined) columns.currency = patch.currencySymbol;
    await db.update(schema.businesses).set(columns).where(eq(schema.businesses.id, row.id));
  } catch (err) {
    console.warn('[business-settings.service] Failed to save:', err);
    for (const listener of saveFailureListeners) {
      try {
        listener(err);
      } catch {
        // a failing listener does not stop the others
      }
    }
    return;
  }
  markBusinessProfileDirty();
  void flushBusinessProfile();
}

export const SAVE_DEBOUNCE_MS = 600;

let pending: BusinessSettingsPatch | null = null;
let timer: ReturnType<typeof setTimeout> | undefined;
let chain: Promise<void> = Promise.resolve();

function takePending(): void {
  if (timer !== undefined) clearTimeout(timer);
  timer = undefined;
  if (!pending) return;
  const patch = pending;
  pending = null;
  chain = chain.then(() => writePatch(patch));
}

/** Queues the patch; the write happens 600 ms after the last save, or at a flush. */
export function saveBusinessSettings(patch: BusinessSettingsPatch): Promise<void> {
  pending = { ...pending, ...patch };
  if (timer !== undefined) clearTimeout(timer);
  timer = setTimeout(takePending, SAVE_DEBOUNCE_MS);
  return Promise.resolve();
}

/** Writes what is pending now; settles when every write queued so far has finished. */
export function flushBusinessSettings(): Promise<void> {
  takePending();
  return chain;
}

export function hasPendingBusinessSettings(): boolean {
  return pending !== null;
}

/**
 * Flushes when the page goes away or is hidden, so a change made in the
 * last 600 ms before the window closes is written. Answers the remover.
 */
export function flushBusinessSettingsOnHide(win: Pick<Window, 'addEventListener' | 'removeEventListener'> = window, doc?: Pick<Document, 'visibilityState'>): () => void {
  const flush = () => void flushBusinessSettings();
  const onVisibility = () => {
    if ((doc ?? document).visibilityState === 'hidden') flush();
  };
  win.addEventListener('pagehide', flush);
  win.addEventListener('beforeunload', flush);
  win.addEventListener('visibilitychange', onVisibility);
  return () => {
    win.removeEventListener('pagehide', flush);
    win.removeEventListener('beforeunload', flush);
    win.removeEventListener('visibilitychange', onVisibility);
  };
}

// ---- the business profile: the account server learns of profile changes

export const BUSINESS_PROFILE_DIRTY_KEY = 'quillmer-business-profile-dirty';
const PUSH_SPACING_MS = 300_000;
const FLUSH_INTERVAL_MS = 60_000;

/** Sends the profile to the account server; true when it was taken. Installed by sync. */
export type BusinessProfilePusher = () => Promise<boolean>;

let pushProfile: BusinessProfilePusher | undefined;
let lastAttemptAt = 0;
let pushRunning = false;

export function setBusinessProfilePusher(pusher?: BusinessProfilePusher): void {
  pushProfile = pusher;
}

export function markBusinessProfileDirty(): void {
  writeKey(BUSINESS_PROFILE_DIRTY_KEY, '1');
  lastAttemptAt = 0;
}

function isOffline(): boolean {
  return (globalThis as { navigator?: Navigator }).navigator?.onLine === false;
}

export async function flushBusinessProfile(): Promise<void> {
  if (pushRunning || !pushProfile) return;
  if (readKey(BUSINESS_PROFILE_DIRTY_KEY) !== '1') return;
  if (isOffline()) return;
  const now = nowMs();
  if (lastAttemptAt && now - lastAttemptAt < PUSH_SPACING_MS) return;
  pushRunning = true;
  lastAttemptAt = now;
  try {
    if (await pushProfile()) removeKey(BUSINESS_PROFILE_DIRTY_KEY);
  } catch (err) {
    console.warn('[business profile] flush failed, will retry:', err);
  } finally {
    pushRunning = false;
  }
}

export function startBusinessProfileFlusher(win: Pick<Window, 'addEventListener' | 'removeEventListener'> = window): () => void {
  const flush = () => void flushBusinessProfile();
  flush();
  win.addEventListener('online', flush);
  win.addEventListener('focus', flush);
  const interval = setInterval(flush, FLUSH_INTERVAL_MS);
  return () => {
    win.removeEventListener('online', flush);
    win.removeEventListener('focus', flush);
    clearInterval(interval);
  };
}
