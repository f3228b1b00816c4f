/**
 * Business models, business types and the capabilities they switch on.
 * Capabilities are a business-wide gate in front of the permissions: they
 * show or hide whole areas of the application and never delete data.
 */

export interface BusinessModelDef {
  value: string;
  label: string;
  description: string;
}

const model = (value: string): BusinessModelDef => ({
  value,
  label: `businessModels.${value}`,
  description: `businessModels.${value}Desc`,
});

export const BUSINESS_MODELS: readonly BusinessModelDef[] = Object.freeze(
  ['retail', 'wholesale', 'distribution', 'manufacturing', 'services'].map(model),
);

const MODEL_VALUES: ReadonlySet<string> = new Set(BUSINESS_MODELS.map((m) => m.value));

export interface BusinessTypeDef {
  value: string;
  label: string;
}

export interface BusinessTypeGroup {
  value: string;
  label: string;
  types: readonly BusinessTypeDef[];
}

const camel = (value: string) => value.replace(/_([a-z])/g, (_m, c: string) => c.toUpperCase());
const pascal = (value: string) =>
  value
    .split('_')
    .map((w) => w.charAt(0).toUpperCase() + w.slice(1))
    .join('');

/** The one type whose label key does not follow the rule. */
const TYPE_LABEL_EXCEPTIONS: Readonly<Record<string, string>> = { electronics: 'businessTypes.electronicsAppliances' };

function typeGroup(value: string, types: readonly string[]): BusinessTypeGroup {
  return Object.freeze({
    value,
    label: `businessTypes.group${pascal(value)}`,
    types: Object.freeze(types.map((t) => ({ value: t, label: TYPE_LABEL_EXCEPTIONS[t] ?? `businessTypes.${camel(t)}` }))),
  });
}

export const BUSINESS_TYPE_GROUPS: readonly BusinessTypeGroup[] = Object.freeze([
  typeGroup('grocery', ['general_store', 'supermarket', 'mini_mart', 'wholesale_grocery']),
  typeGroup('food_drink', ['restaurant', 'cafe', 'fast_food', 'bakery', 'sweets', 'juice_icecream', 'food_truck']),
  typeGroup('health_beauty', ['pharmacy', 'clinic', 'cosmetics', 'salon', 'optical']),
  typeGroup('electronics', ['mobile_shop', 'mobile_accessories', 'electronics', 'computer_it']),
  typeGroup('fashion', ['clothing', 'footwear', 'jewelry', 'watches', 'bags_accessories', 'tailor']),
  typeGroup('home_hardware', ['hardware', 'paint', 'sanitary', 'electrical', 'furniture', 'building_materials']),
  typeGroup('automotive', ['auto_parts', 'auto_service', 'tyres_batteries', 'motorcycle']),
  typeGroup('distribution_trade', ['fmcg_distribution', 'wholesale_trader', 'cash_and_carry', 'import_export', 'manufacturer']),
  typeGroup('specialty', ['stationery', 'gifts', 'pet', 'sports', 'agriculture', 'nursery', 'education', 'other']),
]);

export interface CapabilityDef {
  key: string;
  label: string;
  description: string;
}

export interface CapabilityGroup {
  key: string;
  label: string;
  capabilities: readonly CapabilityDef[];
}

const capability = (key: string, label: string): CapabilityDef => ({
  key,
  label: `capabilities.${label}`,
  description: `capabilities.${label}Desc`,
});

export const CAPABILITY_GROUPS: readonly CapabilityGroup[] = Object.freeze([
  {
    key: 'selling',
    label: 'capabilities.groupSelling',
    capabilities: [capability('pos', 'pos'), capability('sales_invoices', 'salesInvoices'), capability('exchanges', 'exchanges')],
  },
  { key: 'production', label: 'capabilities.groupProduction', capabilities: [capability('manufacturing', 'manufacturing')] },
  { key: 'inventory', label: 'capabilities.groupInventory', capabilities: [capability('batches_expiry', 'batchesExpiry')] },
  { key: 'finance', label: 'capabilities.groupFinance', capabilities: [capability('accounts', 'accounts')] },
  {
    key: 'reporting',
    label: 'capabilities.groupReporting',
    capabilities: [capability('distributor_exports', 'distributorExports')],
  },
]);

export const ALL_CAPABILITIES: readonly string[] = Object.freeze(
  CAPABILITY_GROUPS.flatMap((g) => g.capabilities.map((c) => c.key)),
);

const KNOWN_CAPABILITIES: ReadonlySet<string> = new Set(ALL_CAPABILITIES);

export function isKnownCapability(key: unknown): key is string {
  return typeof key === 'string' && KNOWN_CAPABILITIES.has(key);
}

/** Always on once a business model is chosen. */
const ALWAYS_ON_WHEN_CLASSIFIED: readonly string[] = ['batches_expiry'];

export const MODEL_CAPABILITIES: Readonly<Record<string, readonly string[]>> = Object.freeze({
  retail: ['pos'],
  wholesale: ['sales_invoices'],
  distribution: ['sales_invoices', 'distributor_exports'],
  manufacturing: ['manufacturing'],
  services: ['pos'],
});

export interface TypeRule {
  add?: readonly string[];
  remove?: readonly string[];
}

/** Per business type; empty, but applied, so rows can be added here alone. */
export const TYPE_CAPABILITY_RULES: Readonly<Record<string, TypeRule>> = Object.freeze({});

const SELLING: readonly string[] = ['pos', 'sales_invoices'];
const OFF_WHILE_UNCLASSIFIED: ReadonlySet<string> = new Set(['accounts', 'exchanges']);

export type CapabilityOverrides = Readonly<Record<string, boolean>>;

// ---- classification

export interface Classification {
  models: string[];
  types: string[];
}

function cleanList(values: readonly unknown[]): string[] {
  const out: string[] = [];
  for (const value of values) {
    if (typeof value !== 'string') continue;
    const trimmed = value.trim();
    if (trimmed && !out.includes(trimmed)) out.push(trimmed);
  }
  return out;
}

export function encodeClassification({ models, types }: Classification): string {
  const m = cleanList(models);
  const t = cleanList(types);
  if (m.length === 0 && t.length === 0) return '';
  return JSON.stringify({ models: m, types: t });
}

export function parseClassification(text: string | null | undefined): Classification {
  const trimmed = (text ?? '').trim();
  if (!trimmed) return { models: [], types: [] };
  if (trimmed.startsWith('{')) {
    try {
      const parsed = JSON.parse(trimmed) as unknown;
      if (parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)) {
        const record = parsed as Record<string, unknown>;
        return {
          models: Array.isArray(record.models) ? cleanList(record.models) : [],
          types: Array.isArray(record.types) ? cleanList(record.types) : [],
        };
      }
    } catch {
      // older rows store a plain list; read it that way below
    }
  }
  const pieces = cleanList(trimmed.split(/[|,]/));
  return { models: pieces.filter((p) => MODEL_VALUES.has(p)), types: pieces.filter((p) => !MODEL_VALUES.has(p)) };
}

/** A readable label for a value outside the tables: cash_and_carry reads Cash And Carry. */
export function humaniseValue(value: string): string {
  return value
    .replace(/[_-]+/g, ' ')
    .replace(/(^|\s)(\S)/g, (_m, space: string, c: string) => space + c.toUpperCase())
    .trim();
}

const MODEL_LABELS: ReadonlyMap<string, string> = new Map(BUSINESS_MODELS.map((m) => [m.value, m.label]));
const TYPE_LABELS: ReadonlyMap<string, string> = new Map(
  BUSINESS_TYPE_GROUPS.flatMap((g) => g.types.map((t) => [t.value, t.label] as const)),
);

export function classificationLabels(
  text: string | null | undefined,
  translate: (key: string) => string,
): { modelLabels: string[]; typeLabels: string[] } {
  const { models, types } = parseClassification(text);
  const label = (labels: ReadonlyMap<string, string>, value: string) => {
    const key = labels.get(value);
    return key ? translate(key) : humaniseValue(value);
  };
  return { modelLabels: models.map((m) => label(MODEL_LABELS, m)), typeLabels: types.map((t) => label(TYPE_LABELS, t)) };
}

// ---- computation

function knownOverrides(overrides: CapabilityOverrides | null | undefined): [string, boolean][] {
  if (!overrides || typeof overrides !== 'object') return [];
  return Object.entries(overrides).filter(
    (entry): entry is [string, boolean] => isKnownCapability(entry[0]) && typeof entry[1] === 'boolean',
  );
}

function modelGrants(models: readonly string[]): Set<string> {
  const set = new Set<string>(ALWAYS_ON_WHEN_CLASSIFIED);
  for (const m of models) for (const c of MODEL_CAPABILITIES[m] ?? []) set.add(c);
  return set;
}

function applyTypeRules(set: Set<string>, types: readonly string[]): void {
  for (const t of types) for (const c of TYPE_CAPABILITY_RULES[t]?.add ?? []) set.add(c);
  for (const t of types) for (const c of TYPE_CAPABILITY_RULES[t]?.remove ?? []) set.delete(c);
}

/** Whether the point-of-sale fallback adds `pos` to a classified set already overridden. */
function posFallbackApplies(set: ReadonlySet<string>, overrides: [string, boolean][]): boolean {
  const sellingSwitchedOff = overrides.some(([k, v]) => SELLING.includes(k) && !v);
  return !sellingSwitchedOff && !SELLING.some((c) => set.has(c));
}

export function computeCapabilities(classification: string | null | undefined, overrides?: CapabilityOverrides | null): Set<string> {
  const { models, types } = parseClassification(classification);
  const list = knownOverrides(overrides);
  if (models.length === 0) {
    const set = new Set(ALL_CAPABILITIES.filter((c) => !OFF_WHILE_UNCLASSIFIED.has(c)));
    // Hiding needs a model: a false override waits until one is chosen.
    for (const [key, on] of list) if (on) set.add(key);
    return set;
  }
  const set = modelGrants(models);
  applyTypeRules(set, types);
  for (const [key, on] of list) {
    if (on) set.add(key);
    else set.delete(key);
  }
  // A business can always sell unless the owner switched selling off.
  if (posFallbackApplies(set, list)) set.add('pos');
  return set;
}

export type CapabilitySource = 'override' | 'model' | 'fallback' | 'unclassified' | 'none';

export interface CapabilityExplanation {
  enabled: boolean;
  source: CapabilitySource;
  grantedBy: string[];
}

export function explainCapability(
  cap: string,
  classification: string | null | undefined,
  overrides?: CapabilityOverrides | null,
): CapabilityExplanation {
  const { models, types } = parseClassification(classification);
  const list = knownOverrides(overrides);
  const grantedBy = models.filter((m) => (MODEL_CAPABILITIES[m] ?? []).includes(cap));
  const override = list.find(([k]) => k === cap);
  if (models.length === 0) {
    if (override?.[1] === true) return { enabled: true, source: 'override', grantedBy };
    return { enabled: !OFF_WHILE_UNCLASSIFIED.has(cap), source: 'unclassified', grantedBy };
  }
  if (override) return { enabled: override[1], source: 'override', grantedBy };
  const granted = modelGrants(models);
  applyTypeRules(granted, types);
  if (granted.has(cap)) return { enabled: true, source: 'model', grantedBy };
  if (cap === 'pos') {
    const withOverrides = new Set(granted);
    for (const [key, on] of list) {
      if (on) withOverrides.add(key);
      else withOverrides.delete(key);
    }
    if (posFallbackApplies(withOverrides, list)) return { enabled: true, source: 'fallback', grantedBy };
  }
  return { enabled: false, source: 'none', grantedBy };
}

/**
 * The override a switch of the business-model screen stores: none when the
 * wanted value is what the models give anyway.
 */
export function overrideForSwitch(cap: string, wanted: boolean, classification: string | null | undefined): boolean | null {
  return explainCapability(cap, classification, {}).enabled === wanted ? null : wanted;
}

// ---- the active set

let active: ReadonlySet<string> | null = null;
let activeVersion = 0;
const activeListeners = new Set<() => void>();

export function setActiveCapabilities(classification: string | null | undefined, overrides?: CapabilityOverrides | null): void {
  active = computeCapabilities(classification, overrides);
  activeVersion++;
  for (const listener of activeListeners) listener();
}

/** Back to "not set" (a new page, and tests). */
export function resetActiveCapabilities(): void {
  active = null;
  activeVersion++;
  for (const listener of activeListeners) listener();
}

export function isCapabilityEnabled(cap: string): boolean {
  if (active === null) return !OFF_WHILE_UNCLASSIFIED.has(cap);
  return active.has(cap);
}

export function activeCapabilitiesVersion(): number {
  return activeVersion;
}

export function subscribeActiveCapabilities(listener: () => void): () => void {
  activeListeners.add(listener);
  return () => activeListeners.delete(listener);
}
