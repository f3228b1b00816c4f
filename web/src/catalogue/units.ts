/**
 * Units of measure, alternate units and the weighing families. Pure
 * functions: missing or malformed input gives 0, "" or an empty list; only
 * `toBaseQty` raises, for a unit that the variant does not have.
 */
import { barcodeKey, filled } from './textKeys';
import { formatQtyNumber, roundQty3 } from './quantity';

export interface UnitOfMeasure {
  group: string;
  value: string;
  label: string;
  description: string;
}

const UNIT_GROUPS: readonly (readonly [string, readonly string[]])[] = [
  ['units.groupWeight', ['kg', 'gm', 'mg', 'lb', 'oz', 'ton']],
  ['units.groupVolume', ['ltr', 'ml', 'floz', 'cc', 'gal', 'qt', 'pt', 'cup', 'tbsp', 'tsp']],
  ['units.groupLength', ['mm', 'cm', 'mtr', 'km', 'ft', 'in', 'yd']],
  ['units.groupCounting', ['pcs', 'kit', 'dz', 'pair', 'set', 'lot']],
  [
    'units.groupPackaging',
    ['pack', 'sachet', 'box', 'bottle', 'can', 'jar', 'bag', 'tube', 'tray', 'roll', 'pod', 'jug', 'vial', 'bundle',
      'sheet', 'ream', 'spool', 'coil', 'keg', 'barrel', 'drum', 'crate', 'pallet'],
  ],
  ['units.groupFood', ['loaf', 'slice', 'head', 'stick', 'wrap', 'bar', 'plate', 'portion', 'scoop', 'shot']],
  ['units.groupHardware', ['rod', 'plank']],
  ['units.groupPharmacy', ['tab', 'cap', 'strip', 'syr', 'susp', 'soln', 'dose', 'drop', 'spray', 'patch', 'powder', 'loz', 'supp']],
  ['units.groupBeauty', ['cream', 'oint', 'gel', 'serum', 'tonic']],
  ['units.groupTextile', ['yd', 'bolt', 'skein']],
  ['units.groupJewelry', ['ct']],
  ['units.groupService', ['min', 'hr', 'day', 'week', 'month', 'yr', 'session']],
];

export const UNITS_OF_MEASURE: readonly UnitOfMeasure[] = UNIT_GROUPS.flatMap(([group, codes]) =>
  codes.map((value) => ({
    group,
    value,
    label: value === 'floz' ? 'FL OZ' : value.toUpperCase(),
    description: `units.${value}`,
  })),
);

// The first entry of a code wins ("yd" is found as a length).
const UNIT_BY_CODE = new Map<string, UnitOfMeasure>();
for (const unit of UNITS_OF_MEASURE) if (!UNIT_BY_CODE.has(unit.value)) UNIT_BY_CODE.set(unit.value, unit);

const UNIT_CODE_ALIASES: Readonly<Record<string, string>> = { g: 'gm', m: 'mtr', t: 'ton' };

export function normalizeUnit(code: unknown): string {
  if (typeof code !== 'string') return '';
  const text = code.trim().toLowerCase();
  return UNIT_CODE_ALIASES[text] ?? text;
}

export function findUnit(code: unknown): UnitOfMeasure | undefined {
  const value = normalizeUnit(code);
  return value ? UNIT_BY_CODE.get(value) : undefined;
}

export function unitLabel(code: unknown): string {
  if (typeof code !== 'string' || !code.trim()) return '';
  return findUnit(code)?.label ?? code.trim().toUpperCase();
}

/** "1,250.5 KG": the grouped number, a blank and the unit's label; the number alone without a unit. */
export function formatQtyWithUnit(q: unknown, unit?: string | null, maxDecimals = 4): string {
  if (typeof q !== 'number' || !Number.isFinite(q)) return '0';
  const number = formatQtyNumber(q, maxDecimals);
  const label = unitLabel(unit);
  return label ? `${number} ${label}` : number;
}

// ---- alternate units

export interface AltUnit {
  unit: string;
  factor: number;
  sku?: string;
  barcode?: string;
  price_cents?: number;
}

const nonEmptyText = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';

function cleanAltUnit(raw: unknown): AltUnit | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const r = raw as Record<string, unknown>;
  const factor = r.factor;
  if (!nonEmptyText(r.unit) || typeof factor !== 'number' || !Number.isFinite(factor) || factor <= 0) return null;
  const out: AltUnit = { unit: r.unit.trim(), factor };
  if (nonEmptyText(r.sku)) out.sku = r.sku.trim();
  if (nonEmptyText(r.barcode)) out.barcode = r.barcode.trim();
  const price = r.price_cents;
  if (typeof price === 'number' && Number.isFinite(price) && price >= 0) out.price_cents = price;
  return out;
}

/** The valid alternate units of an `alt_units` text; never raises. */
export function parseAltUnits(json: unknown): AltUnit[] {
  if (typeof json !== 'string' || !json.trim()) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(json);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.map(cleanAltUnit).filter((u): u is AltUnit => u !== null);
}

/** The `alt_units` text of a list, or null when nothing valid remains (which clears the column). */
export function serializeAltUnits(list: readonly Partial<AltUnit>[] | null | undefined): string | null {
  const kept = (list ?? []).map(cleanAltUnit).filter((u): u is AltUnit => u !== null);
  return kept.length ? JSON.stringify(kept) : null;
}

export interface UnitVariant {
  variant_id?: string;
  base_unit?: string | null;
  alt_units?: string | null;
  sku?: string | null;
  price_cents?: number | null;
  track_quantity?: boolean | null;
  is_fractional?: boolean | null;
  /** Decimal stock on hand, as the catalogue lists it. */
  qty?: number | null;
}

const baseUnitOf = (variant: UnitVariant) => normalizeUnit(variant.base_unit) || 'pcs';

function findAltUnit(variant: UnitVariant, unit: string): AltUnit | undefined {
  const list = parseAltUnits(variant.alt_units);
  return list.find((u) => u.unit === unit) ?? list.find((u) => u.unit.trim().toLowerCase() === unit.trim().toLowerCase());
}

/** A quantity in base units; raises for a unit the variant does not have. */
export function toBaseQty(qty: number, unit: string | null | undefined, variant: UnitVariant): number {
  if (!unit?.trim() || normalizeUnit(unit) === baseUnitOf(variant)) return qty;
  const alt = findAltUnit(variant, unit);
  if (!alt) throw new Error(`Unknown unit "${unit}" for variant with base_unit "${variant.base_unit ?? 'pcs'}"`);
  return qty * alt.factor;
}

export function variantUnits(variant: UnitVariant): string[] {
  return [filled(variant.base_unit) ?? 'pcs', ...parseAltUnits(variant.alt_units).map((u) => u.unit)];
}

/** "12 PCS": what one alternate unit holds. */
export function altUnitAmountLabel(variant: UnitVariant, factor: number): string {
  return `${roundQty3(factor)} ${unitLabel(baseUnitOf(variant))}`;
}

export function altUnitSku(unit: string, variantSku?: string | null, altSku?: string | null): string {
  return filled(altSku) ?? `${variantSku ?? ''}-${unit}`;
}

export interface AltUnitOption {
  unit: string;
  factor: number;
  price_cents: number;
  maxQty?: number;
  amountLabel: string;
  sku: string;
  barcode?: string;
}

export function getAltUnitOptions(variant: UnitVariant): AltUnitOption[] {
  return parseAltUnits(variant.alt_units).map((u) => {
    const option: AltUnitOption = {
      unit: u.unit,
      factor: u.factor,
      price_cents: u.price_cents ?? Math.round((variant.price_cents ?? 0) * u.factor),
      amountLabel: altUnitAmountLabel(variant, u.factor),
      sku: altUnitSku(u.unit, variant.sku, u.sku),
    };
    if (variant.track_quantity) option.maxQty = roundQty3((variant.qty ?? 0) / u.factor);
    if (u.barcode) option.barcode = u.barcode;
    return option;
  });
}

/** Whether an alternate unit of a listed variant (other than the one being edited) carries the barcode. */
export function isAltUnitBarcodeTaken(
  barcode: string,
  variants: readonly UnitVariant[],
  variantId?: string | null,
  unit?: string | null,
): boolean {
  const key = barcodeKey(barcode);
  if (!key) return false;
  return variants.some((v) =>
    parseAltUnits(v.alt_units).some(
      (u) => u.barcode !== undefined && !(v.variant_id === variantId && u.unit === unit) && barcodeKey(u.barcode) === key,
    ),
  );
}

// ---- families, weighing and suggestions

export type UnitFamily = 'weight' | 'volume' | 'length';

export const UNIT_FAMILIES: Readonly<Record<string, { family: UnitFamily; size: number }>> = {
  mg: { family: 'weight', size: 0.001 },
  gm: { family: 'weight', size: 1 },
  kg: { family: 'weight', size: 1000 },
  ton: { family: 'weight', size: 1_000_000 },
  oz: { family: 'weight', size: 28.349523125 },
  lb: { family: 'weight', size: 453.59237 },
  ml: { family: 'volume', size: 1 },
  ltr: { family: 'volume', size: 1000 },
  cc: { family: 'volume', size: 1 },
  floz: { family: 'volume', size: 29.5735295625 },
  pt: { family: 'volume', size: 473.176473 },
  qt: { family: 'volume', size: 946.352946 },
  gal: { family: 'volume', size: 3785.411784 },
  mm: { family: 'length', size: 1 },
  cm: { family: 'length', size: 10 },
  mtr: { family: 'length', size: 1000 },
  km: { family: 'length', size: 1_000_000 },
  in: { family: 'length', size: 25.4 },
  ft: { family: 'length', size: 304.8 },
  yd: { family: 'length', size: 914.4 },
};

export const FAMILY_DISPLAY_UNITS: Readonly<Record<UnitFamily, readonly string[]>> = {
  weight: ['kg', 'gm', 'lb', 'oz'],
  volume: ['ltr', 'ml'],
  length: ['mtr', 'cm', 'ft', 'in'],
};

const familyEntry = (code: unknown) => (Object.hasOwn(UNIT_FAMILIES, normalizeUnit(code)) ? UNIT_FAMILIES[normalizeUnit(code)] : undefined);

export function unitFamily(code: unknown): UnitFamily | undefined {
  return familyEntry(code)?.family;
}

export function isMeasurableUnit(code: unknown): boolean {
  return familyEntry(code) !== undefined;
}

export function isWeighable(variant: UnitVariant): boolean {
  return variant.is_fractional === true && isMeasurableUnit(variant.base_unit);
}

/** True when the counter must ask for a weight instead of adding one unit. */
export function needsWeighing(variant: UnitVariant, altUnit?: string | null): boolean {
  return !altUnit && isWeighable(variant);
}

export function unitConversionFactor(from: unknown, to: unknown): number {
  const a = familyEntry(from);
  const b = familyEntry(to);
  return a && a.family === b?.family ? a.size / b.size : 1;
}

export function weighUnitChoices(code: unknown): string[] {
  const value = normalizeUnit(code);
  const family = unitFamily(value);
  if (!family) return [value];
  const shown = FAMILY_DISPLAY_UNITS[family];
  return shown.includes(value) ? [...shown] : [value, ...shown];
}

export function quickQtyPresets(code: unknown): number[] {
  const size = familyEntry(code)?.size ?? 1;
  if (size >= 1000) return [0.25, 0.5, 1, 2];
  if (size >= 100) return [1, 2, 5, 10];
  if (size >= 10) return [10, 25, 50, 100];
  return [100, 250, 500, 1000];
}

export interface AltUnitSuggestion {
  unit: string;
  factor?: number;
  description: string;
}

export const PACK_SUGGESTION: AltUnitSuggestion = { unit: 'PACK', description: 'units.pack' };

export const COUNT_PRESETS: readonly AltUnitSuggestion[] = [
  { unit: 'DZ', factor: 12, description: 'units.dz' },
  { unit: 'HALF DZ', factor: 6, description: 'units.halfDz' },
  { unit: 'PAIR', factor: 2, description: 'units.pair' },
  { unit: 'GROSS', factor: 144, description: 'units.gross' },
  { unit: 'SCORE', factor: 20, description: 'units.score' },
  { unit: 'REAM', factor: 500, description: 'units.ream' },
];

export const PACKAGING_PRESETS: readonly AltUnitSuggestion[] = [
  'CTN', 'BOX', 'CASE', 'BAG', 'BORI', 'BUNDLE', 'SET', 'STRIP', 'TRAY', 'CRATE', 'ROLL', 'TIN', 'JAR', 'BOTTLE',
  'SACHET', 'KIT', 'SHEET', 'BALE', 'PALLET',
].map((unit) => ({ unit, description: `units.${unit.toLowerCase()}` }));

/** The suggestions offered when an alternate unit is added, without the units the variant already has. */
export function suggestAltUnits(baseUnit: string | null | undefined, existingUnits: readonly string[] = []): AltUnitSuggestion[] {
  const base = normalizeUnit(baseUnit) || 'pcs';
  const baseEntry = familyEntry(base);
  const conversions: AltUnitSuggestion[] = [];
  if (baseEntry) {
    const seen = new Set<string>();
    for (const unit of UNITS_OF_MEASURE) {
      const entry = UNIT_FAMILIES[unit.value];
      if (entry?.family !== baseEntry.family || unit.value === base || seen.has(unit.value)) continue;
      seen.add(unit.value);
      conversions.push({
        unit: unit.label,
        factor: Number((entry.size / baseEntry.size).toPrecision(6)),
        description: unit.description,
      });
    }
  }
  const all = [PACK_SUGGESTION, ...conversions, ...(conversions.length ? [] : COUNT_PRESETS), ...PACKAGING_PRESETS];
  const taken = new Set([...existingUnits, unitLabel(base)].map((u) => u.trim().toLowerCase()));
  return all.filter((s) => !taken.has(s.unit.trim().toLowerCase()));
}
