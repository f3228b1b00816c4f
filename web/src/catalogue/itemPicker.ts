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
import { parseAltUnits, formatQtyWithUnit, unitLabel, type AltUnit } from './units';
import { roundQty3 } from './quantity';
import { tagsOfVariant, type ItemTag } from './tags';
import { translate } from '../i18n';
import { roundHalfUp } from '../lib/rounding';
import {
  MATCH_GRADES,
  matchableValue,
  prepareField,
  prepareQuery,
  scoreMatch,
  scorePreparedFields,
  type PreparedField,
  type PreparedQuery,
} from '../ui/match/textMatch';

export const PICKER_MAX_RESULTS = 150;
/** A product name matching at least compact-exact lifts its header above its own variants. */
const HEADER_BONUS = 1.1;
const PRODUCT_ID_PREFIX = 'product:';
const NONE: readonly never[] = [];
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
  /** Every character mask of its fields and its units' fields: a query needing a character outside it matches none of them. */
  mask: number;
}

function fieldsOf(values: readonly { value: unknown; weight: number }[], name: PreparedField | null): PreparedField[] {
  const fields: PreparedField[] = [];
  for (const { value, weight } of values) if (matchableValue(value)) fields.push(prepareField(value, weight));
  if (name) fields.unshift(name);
  return fields;
}

// By variant object: the stores replace a variant's object when it changes.
const preparedVariants = new WeakMap<ItemPickerVariant, PreparedVariant>();

/**
 * A variant's fields. Its product name is one prepared field, shared by the
 * variant, its header and its units (and by the product's other variants
 * prepared with it), so a key grades each product name once.
 */
function prepareVariant(v: ItemPickerVariant, names: Map<string, PreparedField>): PreparedVariant {
  let prepared = preparedVariants.get(v);
  if (prepared) return prepared;
  const units = parseAltUnits(v.alt_units);
  let name: PreparedField | null = null;
  if (matchableValue(v.product_name)) {
    name = names.get(v.product_name) ?? prepareField(v.product_name);
    names.set(v.product_name, name);
  }
  const fields = fieldsOf(
    [
      { value: v.sku, weight: 1.06 },
      { value: v.search_name, weight: 0.95 },
    ],
    name,
  );
  const unitFields = units.map((unit) =>
    fieldsOf(
      [
        { value: unit.sku ?? unit.unit, weight: 1.06 },
        { value: unit.unit, weight: 1 },
      ],
      name,
    ),
  );
  let mask = 0;
  for (const field of [...fields, ...unitFields.flat()]) mask |= field.mask;
  prepared = { fields, name, units, unitFields, tags: tagsOfVariant(v.tags), mask };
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

/**
 * What a list needs on every key and changes only with the list: each
 * variant's prepared fields, its product's group (numbered in the order the
 * products first appear), each group's variants in list order, and where
 * each variant's unit scores sit in one flat array.
 */
interface PreparedList {
  variants: PreparedVariant[];
  groupOf: Int32Array;
  groups: number;
  /** The variants of group g are `members[memberStart[g]]` up to `members[memberStart[g + 1]]`. */
  memberStart: Int32Array;
  members: Int32Array;
  unitStart: Int32Array;
}

// The last list prepared: the counter asks again with the same list on every key.
let lastList: readonly ItemPickerVariant[] | undefined;
let lastPrepared: PreparedList | undefined;

function preparedList(variants: readonly ItemPickerVariant[]): PreparedList {
  if (variants === lastList && lastPrepared) return lastPrepared;
  const names = new Map<string, PreparedField>();
  const prepared = variants.map((v) => prepareVariant(v, names));
  const n = variants.length;
  const groupOf = new Int32Array(n);
  const groupIndex = new Map<string, number>();
  const sizes: number[] = [];
  const unitStart = new Int32Array(n + 1);
  for (let i = 0; i < n; i += 1) {
    const id = variants[i]?.id ?? '';
    let g = groupIndex.get(id);
    if (g === undefined) {
      g = sizes.length;
      groupIndex.set(id, g);
      sizes.push(0);
    }
    groupOf[i] = g;
    sizes[g] = (sizes[g] ?? 0) + 1;
    unitStart[i + 1] = (unitStart[i] ?? 0) + (prepared[i]?.units.length ?? 0);
  }
  const memberStart = new Int32Array(sizes.length + 1);
  for (let g = 0; g < sizes.length; g += 1) memberStart[g + 1] = (memberStart[g] ?? 0) + (sizes[g] ?? 0);
  const fill = memberStart.slice(0, sizes.length);
  const members = new Int32Array(n);
  for (let i = 0; i < n; i += 1) {
    const g = groupOf[i] ?? 0;
    members[fill[g] ?? 0] = i;
    fill[g] = (fill[g] ?? 0) + 1;
  }
  lastList = variants;
  lastPrepared = { variants: prepared, groupOf, groups: sizes.length, memberStart, members, unitStart };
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
  const list = preparedList(variants);
  const { groupOf, unitStart } = list;
  const n = variants.length;

  // First pass, in flat arrays and with nothing built per variant: every score, and per product
  // its best score, how many options it offers and its first matched variant.
  const variantScores = new Float64Array(n);
  const unitScores = new Float64Array(unitStart[n] ?? 0);
  const matched = new Uint8Array(n);
  const firstMatched = new Int32Array(list.groups).fill(-1);
  const best = new Float64Array(list.groups);
  const offered = new Int32Array(list.groups);
  const headers = new Float64Array(list.groups);
  const touched: number[] = [];
  for (let i = 0; i < n; i += 1) {
    const own = list.variants[i];
    const v = variants[i];
    if (!own || !v) continue;
    // Every grade needs each of the query's characters in the field graded: a variant whose
    // fields together lack one scores 0 everywhere, its words split across fields included.
    if (typed && (own.mask & typed.mask) !== typed.mask) continue;
    const variantScore = score(own.fields);
    const units = includeAltUnits ? own.units.length : 0;
    const at = unitStart[i] ?? 0;
    let bestUnit = 0;
    for (let u = 0; u < units; u += 1) {
      const s = score(own.unitFields[u] ?? NONE);
      unitScores[at + u] = s;
      if (s > bestUnit) bestUnit = s;
    }
    if (typed && variantScore <= 0 && bestUnit <= 0) continue;
    matched[i] = 1;
    variantScores[i] = variantScore;
    const g = groupOf[i] ?? 0;
    if ((firstMatched[g] ?? 0) < 0) {
      firstMatched[g] = i;
      touched.push(g);
      const header = headerScore(own.name, typed);
      headers[g] = header;
      best[g] = Math.max(0, header);
    }
    // A batch picked by hand may be added again from another batch.
    const repeatable = v.track_batches && batchFulfillmentMode === 'manual';
    if (repeatable || !selected.has(v.variant_id)) {
      offered[g] = (offered[g] ?? 0) + 1;
      if (variantScore > (best[g] ?? 0)) best[g] = variantScore;
    }
    for (let u = 0; u < units; u += 1) {
      const s = unitScores[at + u] ?? 0;
      const unit = own.units[u];
      if (!unit || (!repeatable && selected.size > 0 && selected.has(unitOptionId(v.variant_id, unit.unit))) || (typed && s <= 0)) continue;
      offered[g] = (offered[g] ?? 0) + 1;
      if (s > (best[g] ?? 0)) best[g] = s;
    }
  }

  // Products by their best score; on equal scores, the one matched first in the list leads.
  const ranked = touched.filter((g) => alwaysShowProduct || (offered[g] ?? 0) > 0);
  ranked.sort((a, b) => (best[b] ?? 0) - (best[a] ?? 0) || (firstMatched[a] ?? 0) - (firstMatched[b] ?? 0));

  // Second pass, for the products answered only: their matched variants, in list order.
  let room = maxResults;
  const chosen: Group<V>[] = [];
  for (const g of ranked) {
    if (room <= 0) break;
    const first = variants[firstMatched[g] ?? -1];
    if (!first) continue;
    const group: Group<V> = { first, headerScore: headers[g] ?? 0, entries: [] };
    for (let m = list.memberStart[g] ?? 0; m < (list.memberStart[g + 1] ?? 0); m += 1) {
      const i = list.members[m] ?? 0;
      if (!matched[i]) continue;
      const v = variants[i];
      const own = list.variants[i];
      if (!v || !own) continue;
      const repeatable = v.track_batches && batchFulfillmentMode === 'manual';
      const at = unitStart[i] ?? 0;
      const scores = includeAltUnits ? Array.from(unitScores.subarray(at, at + own.units.length)) : NONE;
      group.entries.push({
        v,
        prepared: own,
        score: variantScores[i] ?? 0,
        offerVariant: repeatable || !selected.has(v.variant_id),
        unitScores: scores,
        offerUnits: scores.map((s, u) => {
          const unit = own.units[u];
          return unit !== undefined && !((!repeatable && selected.size > 0 && selected.has(unitOptionId(v.variant_id, unit.unit))) || (typed !== null && s <= 0));
        }),
      });
    }
    chosen.push(group);
    room -= (offered[g] ?? 0) + 1;
  }

  const out: ItemPickerOption<V>[] = [];
  for (const group of chosen) {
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
