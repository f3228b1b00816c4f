/**
 * The options of the item search boxes (counter, invoices, purchases):
 * variants grouped under their product, optionally each alternate unit,
 * best match first. Pure: the boxes render what this answers.
 *
 * Each variant's search fields are prepared once per variant object (a new
 * catalogue list re-prepares only its new rows); every key then grades the
 * prepared fields, orders the products, and builds options only for what is
 * answered.
 */
import { parseAltUnits, formatQtyWithUnit, unitLabel, type AltUnit } from '../../catalogue/units';
import { roundQty3 } from '../../catalogue/quantity';
import { tagsOfVariant, type ItemTag } from '../../catalogue/tags';
import { translate } from '../../i18n';
import { roundHalfUp } from '../../lib/rounding';
import {
  MATCH_GRADES,
  matchableValue,
  prepareField,
  prepareQuery,
  scoreMatch,
  scorePreparedFields,
  type PreparedField,
  type PreparedQuery,
} from '../../ui/match/textMatch';

export const PICKER_MAX_RESULTS = 150;
/** A product name matching at least compact-exact lifts its header above its own variants. */
const HEADER_BONUS = 1.1;
const PRODUCT_ID_PREFIX = 'product:';
export const UNIT_ID_SEPARATOR = '::';

export interface ItemPickerVariant {
  /** The product's id. */
  id: string;
  variant_id: string;
  product_name: string;
  sku: string | null;
  search_name: string | null;
  tags: string | null;
  is_serialized: boolean;
  track_quantity: boolean;
  track_batches: boolean;
  base_unit: string;
  alt_units: string | null;
  price_cents: number;
  qty: number;
}

export type ItemPickerKind = 'product' | 'variant' | 'unit';

export interface ItemPickerOption<V extends ItemPickerVariant = ItemPickerVariant> {
  /** "product:" and the product id, the variant id, or the variant id, "::" and the unit. */
  id: string;
  kind: ItemPickerKind;
  name: string;
  note: string;
  productId: string;
  /** The variant of a variant or unit option; the header's first variant. */
  variant: V;
  /** The alternate unit of a unit option. */
  unit?: string;
  /** Cents, when asked for. */
  price?: number;
  /** The stock text, when asked for and the item keeps stock. */
  stock?: string;
  /** Stock in the option's unit, alongside `stock`. */
  stockQty?: number;
  tags: readonly ItemTag[];
  serialized: boolean;
  score: number;
}

export type BatchFulfillmentMode = 'auto' | 'manual';

export interface ItemPickerOptions {
  selectedVariantIds?: readonly string[];
  batchFulfillmentMode?: BatchFulfillmentMode;
  alwaysShowProduct?: boolean;
  maxResults?: number;
  includeAltUnits?: boolean;
  showStock?: boolean;
  showPrice?: boolean;
}

export const productOptionId = (productId: string): string => `${PRODUCT_ID_PREFIX}${productId}`;
export const unitOptionId = (variantId: string, unit: string): string => `${variantId}${UNIT_ID_SEPARATOR}${unit}`;

const keepsStock = (v: ItemPickerVariant): boolean => v.track_quantity || v.track_batches || v.is_serialized;

function stockText(qty: number, unit: string): string {
  return qty <= 0 ? translate('pos.filter.outOfStock') : formatQtyWithUnit(qty, unit);
}

interface PreparedVariant {
  fields: PreparedField[];
  /** The product name alone, for its header. */
  name: PreparedField | null;
  units: AltUnit[];
  unitFields: PreparedField[][];
  tags: readonly ItemTag[];
}

function fieldsOf(values: readonly { value: unknown; weight: number }[]): PreparedField[] {
  const fields: PreparedField[] = [];
  for (const { value, weight } of values) if (matchableValue(value)) fields.push(prepareField(value, weight));
  return fields;
}

// By variant object: the stores replace a variant's object when it changes.
const preparedVariants = new WeakMap<ItemPickerVariant, PreparedVariant>();

function prepareVariant(v: ItemPickerVariant): PreparedVariant {
  let prepared = preparedVariants.get(v);
  if (prepared) return prepared;
  const units = parseAltUnits(v.alt_units);
  prepared = {
    fields: fieldsOf([
      { value: v.product_name, weight: 1 },
      { value: v.sku, weight: 1.06 },
      { value: v.search_name, weight: 0.95 },
    ]),
    name: matchableValue(v.product_name) ? prepareField(v.product_name) : null,
    units,
    unitFields: units.map((unit) =>
      fieldsOf([
        { value: v.product_name, weight: 1 },
        { value: unit.sku ?? unit.unit, weight: 1.06 },
        { value: unit.unit, weight: 1 },
      ]),
    ),
    tags: tagsOfVariant(v.tags),
  };
  preparedVariants.set(v, prepared);
  return prepared;
}

function headerScore(name: PreparedField | null, query: PreparedQuery | null): number {
  if (!query) return 1;
  const tier = name && !query.empty ? scoreMatch(name, query) : 0;
  return tier >= MATCH_GRADES.COMPACT_EXACT ? tier * HEADER_BONUS : tier;
}

/** A matched variant of a group: its score, its units' scores, and which of its options are offered. */
interface Entry<V extends ItemPickerVariant> {
  v: V;
  prepared: PreparedVariant;
  score: number;
  offerVariant: boolean;
  unitScores: readonly number[];
  offerUnits: readonly boolean[];
}

interface Group<V extends ItemPickerVariant> {
  first: V;
  headerScore: number;
  entries: Entry<V>[];
}

const NONE: readonly never[] = [];

// The last list prepared, by position: the counter asks again with the same list on every key.
let lastList: readonly ItemPickerVariant[] | undefined;
let lastPrepared: PreparedVariant[] = [];

function preparedList(variants: readonly ItemPickerVariant[]): PreparedVariant[] {
  if (variants !== lastList) {
    lastPrepared = variants.map(prepareVariant);
    lastList = variants;
  }
  return lastPrepared;
}

export function buildItemPickerOptions<V extends ItemPickerVariant>(
  query: string,
  variants: readonly V[],
  options: ItemPickerOptions = {},
): ItemPickerOption<V>[] {
  const {
    selectedVariantIds = [],
    batchFulfillmentMode = 'auto',
    alwaysShowProduct = true,
    maxResults = PICKER_MAX_RESULTS,
    includeAltUnits = false,
    showStock = false,
    showPrice = false,
  } = options;
  // An empty text scores 1 everywhere; any other text goes through the matcher.
  const typed = query.trim() === '' ? null : prepareQuery(query);
  const selected = new Set(selectedVariantIds);
  const score = (fields: readonly PreparedField[]) => (typed ? scorePreparedFields(fields, typed) : 1);
  const prepared = preparedList(variants);

  // First pass, with nothing built per variant: each product's best score and whether it offers anything.
  const groupOf = new Int32Array(variants.length).fill(-1);
  const variantScores = new Float64Array(variants.length);
  const unitScoresOf = new Map<number, number[]>();
  const groupIndex = new Map<string, number>();
  const firsts: number[] = [];
  const best: number[] = [];
  const offered: number[] = [];
  const headers: number[] = [];
  variants.forEach((v, i) => {
    const own = prepared[i];
    if (!own) return;
    const variantScore = score(own.fields);
    let bestUnit = 0;
    let unitScores: number[] | undefined;
    if (includeAltUnits && own.units.length > 0) {
      unitScores = own.unitFields.map(score);
      for (const s of unitScores) bestUnit = Math.max(bestUnit, s);
      unitScoresOf.set(i, unitScores);
    }
    if (typed && variantScore <= 0 && bestUnit <= 0) return;
    variantScores[i] = variantScore;
    let g = groupIndex.get(v.id);
    if (g === undefined) {
      g = firsts.length;
      groupIndex.set(v.id, g);
      firsts.push(i);
      const header = headerScore(own.name, typed);
      headers.push(header);
      best.push(Math.max(0, header));
      offered.push(0);
    }
    groupOf[i] = g;
    // A batch picked by hand may be added again from another batch.
    const repeatable = v.track_batches && batchFulfillmentMode === 'manual';
    if (repeatable || !selected.has(v.variant_id)) {
      offered[g] = (offered[g] ?? 0) + 1;
      best[g] = Math.max(best[g] ?? 0, variantScore);
    }
    unitScores?.forEach((s, u) => {
      const unit = own.units[u];
      if (!unit || (!repeatable && selected.size > 0 && selected.has(unitOptionId(v.variant_id, unit.unit))) || (typed && s <= 0)) return;
      offered[g] = (offered[g] ?? 0) + 1;
      best[g] = Math.max(best[g] ?? 0, s);
    });
  });

  const ranked = firsts.map((_, g) => g).filter((g) => alwaysShowProduct || (offered[g] ?? 0) > 0);
  ranked.sort((a, b) => (best[b] ?? 0) - (best[a] ?? 0));

  // Second pass, for the products answered only: their options, in the order of their variants.
  let room = maxResults;
  const chosen = new Map<number, Group<V>>();
  for (const g of ranked) {
    if (room <= 0) break;
    const first = variants[firsts[g] ?? -1];
    if (!first) continue;
    chosen.set(g, { first, headerScore: headers[g] ?? 0, entries: [] });
    room -= (offered[g] ?? 0) + 1;
  }
  variants.forEach((v, i) => {
    const group = chosen.get(groupOf[i] ?? -1);
    const own = prepared[i];
    if (!group || !own) return;
    const repeatable = v.track_batches && batchFulfillmentMode === 'manual';
    const unitScores = unitScoresOf.get(i) ?? NONE;
    group.entries.push({
      v,
      prepared: own,
      score: variantScores[i] ?? 0,
      offerVariant: repeatable || !selected.has(v.variant_id),
      unitScores,
      offerUnits: unitScores.map((s, u) => {
        const unit = own.units[u];
        return unit !== undefined && !((!repeatable && selected.size > 0 && selected.has(unitOptionId(v.variant_id, unit.unit))) || (typed !== null && s <= 0));
      }),
    });
  });

  const out: ItemPickerOption<V>[] = [];
  for (const group of chosen.values()) {
    // Stable: on equal scores the variants and units (listed first) stay ahead of the header.
    const all = [...groupOptions(group, includeAltUnits, showStock, showPrice), headerOption(group)];
    all.sort((a, b) => b.score - a.score);
    for (const option of all) {
      if (out.length >= maxResults) return out;
      out.push(option);
    }
  }
  return out;
}

function headerOption<V extends ItemPickerVariant>(group: Group<V>): ItemPickerOption<V> {
  const v = group.first;
  return {
    id: productOptionId(v.id),
    kind: 'product',
    name: v.product_name,
    note: '',
    productId: v.id,
    variant: v,
    tags: [],
    serialized: false,
    score: group.headerScore,
  };
}

/** The variant and unit options of a group, in the order of its variants. */
function groupOptions<V extends ItemPickerVariant>(
  group: Group<V>,
  includeAltUnits: boolean,
  showStock: boolean,
  showPrice: boolean,
): ItemPickerOption<V>[] {
  const list: ItemPickerOption<V>[] = [];
  for (const { v, prepared, score, offerVariant, unitScores, offerUnits } of group.entries) {
    const tags = prepared.tags;
    if (offerVariant) {
      const option: ItemPickerOption<V> = {
        id: v.variant_id,
        kind: 'variant',
        name: v.product_name,
        note: v.sku ?? '',
        productId: v.id,
        variant: v,
        tags,
        serialized: v.is_serialized,
        score,
      };
      if (showPrice) option.price = v.price_cents;
      if (showStock && keepsStock(v)) {
        option.stockQty = v.qty;
        option.stock = stockText(v.qty, v.base_unit);
      }
      list.push(option);
    }
    const units = includeAltUnits ? prepared.units : [];
    units.forEach((u, i) => {
      if (!offerUnits[i]) return;
      const capital = unitLabel(u.unit);
      const option: ItemPickerOption<V> = {
        id: unitOptionId(v.variant_id, u.unit),
        kind: 'unit',
        name: v.product_name,
        note: u.sku ?? (v.sku ? `${v.sku} — ${capital}` : capital),
        productId: v.id,
        variant: v,
        unit: u.unit,
        tags,
        serialized: false,
        score: unitScores[i] ?? 0,
      };
      if (showPrice) option.price = u.price_cents ?? roundHalfUp(v.price_cents * u.factor);
      if (showStock && keepsStock(v)) {
        option.stockQty = roundQty3(v.qty / u.factor);
        option.stock = stockText(option.stockQty, u.unit);
      }
      list.push(option);
    });
  }
  return list;
}
