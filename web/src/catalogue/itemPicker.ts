/**
 * The options of the item search boxes (counter, invoices, purchases):
 * variants grouped under their product, optionally each alternate unit,
 * best match first. Pure: the boxes render what this answers.
 *
 * Each variant's search fields are prepared once per variant object (a new
 * catalogue list re-prepares only its new rows), with one text of all of them
 * per list. A key first finds the variants whose text holds what the typed
 * text needs and grades only their products; the other variants are graded
 * only when the options answered could reach down to what they might score.
 * Options are built only for what is answered.
 */
import { parseAltUnits, formatQtyWithUnit, unitLabel, type AltUnit } from './units';
import { roundQty3 } from './quantity';
import { tagsOfVariant, type ItemTag } from './tags';
import { translate } from '../i18n';
import { roundHalfUp } from '../lib/rounding';
import { RowTexts } from '../ui/match/rowTexts';
import {
  fieldInitials,
  fieldWords,
  MATCH_GRADES,
  MATCH_STEP,
  matchableValue,
  prepareField,
  prepareQuery,
  scoreMatch,
  scoreOutsideHolders,
  scoreOutsideStarts,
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
const SKU_WEIGHT = 1.06;
const SEARCH_NAME_WEIGHT = 0.95;
const UNIT_WEIGHT = 1;
const MAX_WEIGHT = Math.max(1, SKU_WEIGHT, SEARCH_NAME_WEIGHT, UNIT_WEIGHT);
/** Before each field's compact form, and before each word, in the variants' texts. */
const START = '\u0001';
/** Before each field's initials. */
const INITIALS = '\u0002';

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
  /** Each product's own line after its items, whatever the scores: where picking it starts a new item. */
  headerAfterItems?: boolean;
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
  /** The compact form and the initials of each of those fields, each after a mark: what a row must hold to match but weakly. */
  text: string;
  /** Each word of those fields after a mark: what a row must start a word with to match but by containing. */
  words: string;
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
      { value: v.sku, weight: SKU_WEIGHT },
      { value: v.search_name, weight: SEARCH_NAME_WEIGHT },
    ],
    name,
  );
  const unitFields = units.map((unit) =>
    fieldsOf(
      [
        { value: unit.sku ?? unit.unit, weight: SKU_WEIGHT },
        { value: unit.unit, weight: UNIT_WEIGHT },
      ],
      name,
    ),
  );
  let mask = 0;
  const text: string[] = [];
  const words: string[] = [];
  for (const field of new Set([...fields, ...unitFields.flat()])) {
    mask |= field.mask;
    text.push(START, field.c, INITIALS, fieldInitials(field));
    for (const word of fieldWords(field)) words.push(START, word);
  }
  prepared = { fields, name, units, unitFields, tags: tagsOfVariant(v.tags), mask, text: text.join(''), words: words.join('') };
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
  texts: RowTexts;
  words: RowTexts;
  /**
   * Every variant's distinct fields and its units' in flat arrays: variant i's are `fieldStart[i]` up to
   * `fieldStart[i + 1]`, with their compact forms and weights; `names` holds each variant's product name's compact
   * form ('' for none). What a key's bound of each variant reads, thousands of them per key.
   */
  fieldStart: Int32Array;
  fieldCompact: string[];
  fieldWeight: Float64Array;
  masks: Int32Array;
  names: string[];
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
  const texts = RowTexts.of(
    prepared.map((p) => p.text),
    lastPrepared?.texts,
  );
  const words = RowTexts.of(
    prepared.map((p) => p.words),
    lastPrepared?.words,
  );
  const fieldStart = new Int32Array(n + 1);
  const fieldCompact: string[] = [];
  const weights: number[] = [];
  const masks = new Int32Array(n);
  const nameForms: string[] = [];
  for (let i = 0; i < n; i += 1) {
    const own = prepared[i];
    if (own) {
      // Of fields with one compact form only the heaviest can reach the most (a search name the product's name).
      const heaviest = new Map<string, number>();
      for (const field of [...own.fields, ...own.unitFields.flat()]) heaviest.set(field.c, Math.max(field.weight, heaviest.get(field.c) ?? 0));
      for (const [compact, weight] of heaviest) {
        fieldCompact.push(compact);
        weights.push(weight);
      }
      masks[i] = own.mask;
    }
    nameForms.push(own?.name?.c ?? '');
    fieldStart[i + 1] = fieldCompact.length;
  }
  lastPrepared = {
    variants: prepared,
    groupOf,
    groups: sizes.length,
    memberStart,
    members,
    unitStart,
    texts,
    words,
    fieldStart,
    fieldCompact,
    fieldWeight: Float64Array.from(weights),
    masks,
    names: nameForms,
  };
  return lastPrepared;
}

/** The arrays one search of a list fills, flat and with nothing built per variant. */
interface Scratch {
  variantScores: Float64Array;
  unitScores: Float64Array;
  matched: Uint8Array;
  graded: Uint8Array;
  firstMatched: Int32Array;
  best: Float64Array;
  offered: Int32Array;
  headers: Float64Array;
  order: Int32Array;
}

const scratches = new WeakMap<PreparedList, Scratch>();

/**
 * The list's arrays, cleared for a new search: made once per list, since a
 * key making them again for 20,000 variants spent much of its time
 * collecting the last key's. A search reads only what it wrote itself of the
 * scores; the marks and counts are cleared.
 */
function scratchOf(list: PreparedList): Scratch {
  const n = list.variants.length;
  let scratch = scratches.get(list);
  if (!scratch) {
    scratch = {
      variantScores: new Float64Array(n),
      unitScores: new Float64Array(list.unitStart[n] ?? 0),
      matched: new Uint8Array(n),
      graded: new Uint8Array(list.groups),
      firstMatched: new Int32Array(list.groups),
      best: new Float64Array(list.groups),
      offered: new Int32Array(list.groups),
      headers: new Float64Array(list.groups),
      order: new Int32Array(n),
    };
    scratches.set(list, scratch);
  }
  scratch.matched.fill(0);
  scratch.graded.fill(0);
  scratch.firstMatched.fill(-1);
  scratch.offered.fill(0);
  return scratch;
}

/**
 * The variants whose text holds what a typed text needs to match more than
 * weakly: its compact form, or for several words each word's. Each once, in
 * no particular order.
 */
function holdingRows(texts: RowTexts, typed: PreparedQuery): number[] {
  const rows: number[] = [];
  if (typed.parts.length < 2) {
    texts.forEachHolding(typed.compact, (r) => rows.push(r));
    return rows;
  }
  const whole = new Uint8Array(texts.size);
  texts.forEachHolding(typed.compact, (r) => {
    whole[r] = 1;
    rows.push(r);
  });
  // The rows holding every word: found by the longest, which fewest rows hold, and checked for the others.
  const [longest, ...others] = [...typed.parts].sort((a, b) => b.compact.length - a.compact.length);
  if (!longest) return rows;
  texts.forEachHolding(longest.compact, (r) => {
    if (whole[r]) return;
    const text = texts.text(r);
    if (others.every((part) => text.includes(part.compact))) rows.push(r);
  });
  return rows;
}

/**
 * The options for a typed text. With `gradeEvery` each variant is graded,
 * as the pruned search does when it cannot prove its answer; tests compare the
 * two.
 */
function pickerOptions<V extends ItemPickerVariant>(
  query: string,
  variants: readonly V[],
  options: ItemPickerOptions,
  gradeEvery: boolean,
): ItemPickerOption<V>[] {
  const {
    selectedVariantIds = [],
    batchFulfillmentMode = 'auto',
    alwaysShowProduct = true,
    maxResults = PICKER_MAX_RESULTS,
    includeAltUnits = false,
    showStock = false,
    showPrice = false,
    headerAfterItems = false,
  } = options;
  // An empty text scores 1 everywhere; any other text goes through the matcher.
  const typed = query.trim() === '' ? null : prepareQuery(query);
  // A text of no letter or digit matches nothing.
  if (typed?.empty) return [];
  const selected = new Set(selectedVariantIds);
  const list = preparedList(variants);
  const { groupOf, unitStart, memberStart, members } = list;
  const n = variants.length;

  // Every score, and per product its best score, how many options it offers and its first matched
  // variant, in flat arrays and with nothing built per variant. A product's variants are graded
  // together, in list order, so a product graded is graded as a pass over every variant grades it.
  const { variantScores, unitScores, matched, graded, firstMatched, best, offered, headers, order } = scratchOf(list);
  const touched: number[] = [];
  /** Grades `count` rows of `rows` in their order; every row, in list order, when `rows` is null. */
  const gradeRows = (rows: Int32Array | null, count: number) => {
    for (let k = 0; k < count; k += 1) {
      const i = rows ? (rows[k] ?? 0) : k;
      const own = list.variants[i];
      const v = variants[i];
      if (!own || !v) continue;
      // Every grade needs each of the query's characters in the field graded: a variant whose
      // fields together lack one scores 0 everywhere, its words split across fields included.
      if (typed && (own.mask & typed.mask) !== typed.mask) continue;
      const variantScore = typed ? scorePreparedFields(own.fields, typed) : 1;
      const units = includeAltUnits ? own.units.length : 0;
      const at = unitStart[i] ?? 0;
      let bestUnit = 0;
      for (let u = 0; u < units; u += 1) {
        const s = typed ? scorePreparedFields(own.unitFields[u] ?? NONE, typed) : 1;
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
  };
  // Products graded whole: their variants go to `order`, product by product, each in list order.
  let ordered = 0;
  const takeGroup = (g: number) => {
    if (graded[g]) return;
    graded[g] = 1;
    for (let m = memberStart[g] ?? 0; m < (memberStart[g + 1] ?? 0); m += 1) order[ordered++] = members[m] ?? 0;
  };
  const takeRow = (i: number) => {
    takeGroup(groupOf[i] ?? 0);
  };
  const gradeTaken = () => {
    const from = ordered;
    return () => {
      gradeRows(order.subarray(from, ordered), ordered - from);
    };
  };

  // Products by their best score; on equal scores, the one matched first in the list leads.
  const rank = () => {
    const ranked = touched.filter((g) => alwaysShowProduct || (offered[g] ?? 0) > 0);
    ranked.sort((a, b) => (best[b] ?? 0) - (best[a] ?? 0) || (firstMatched[a] ?? 0) - (firstMatched[b] ?? 0));
    return ranked;
  };
  let ranked: number[] = [];
  if (!typed || gradeEvery) {
    gradeRows(null, n);
    ranked = rank();
  } else {
    // Products are graded in steps, each taking the products of more variants, until those
    // answered all score more than any variant left could: first the variants starting a field
    // with the text, then also a word, then holding it at all, then all. The first two steps take
    // their products in list order, a share at a time, while a product left could still score
    // enough to take a place.
    const start = `${START}${typed.compact}`;
    const steps: [rows: () => Iterable<number>, outside: number | null, inOrder: boolean][] = [
      [() => list.texts.rowsHolding(start), scoreOutsideStarts(typed, MAX_WEIGHT, false), true],
      [() => list.words.rowsHolding(start), scoreOutsideStarts(typed, MAX_WEIGHT, true), true],
      [() => holdingRows(list.texts, typed), scoreOutsideHolders(typed, MAX_WEIGHT), false],
    ];
    /**
     * Grades the products of a step's rows in the order of their first
     * variants, a share at a time; answers whether the answer was settled
     * before the last share (else every product of the step is graded).
     */
    const settlesInOrder = (rows: Iterable<number>, outside: number): boolean => {
      const inStep = new Uint8Array(list.groups);
      for (const r of rows) {
        const g = groupOf[r] ?? 0;
        if (!graded[g]) inStep[g] = 1;
      }
      const inList: number[] = [];
      for (let g = 0; g < list.groups; g += 1) if (inStep[g]) inList.push(g);
      // The most each product can score; they are graded the likeliest first, in list order among equals, so a list
      // whose best products come last (the newest first) settles as soon as one whose best come first.
      const bounds = new Float64Array(inList.length);
      for (let j = 0; j < inList.length; j += 1) {
        const g = inList[j] ?? 0;
        let top = -1;
        for (let m = memberStart[g] ?? 0; m < (memberStart[g + 1] ?? 0); m += 1) {
          const row = mostOfRow(list, members[m] ?? 0, typed);
          if (row > top) top = row;
        }
        bounds[j] = top;
      }
      const groups = byBoundThenPlace(inList, bounds);
      // The most a product from the j-th on can score (none: -1): the j-th's own bound.
      const most = new Float64Array(groups.length + 1);
      most[groups.length] = -1;
      for (let j = 0; j < groups.length; j += 1) most[j] = bounds[groups.indices[j] ?? 0] ?? -1;
      let at = 0;
      let share = maxResults;
      while (at < groups.length) {
        const grade = gradeTaken();
        const end = Math.min(groups.length, at + share);
        for (; at < end; at += 1) takeGroup(groups.groups[at] ?? 0);
        grade();
        if (at >= groups.length) return false;
        ranked = rank();
        // Of the products left scoring the most, the j-th comes first in the list.
        const from = members[memberStart[groups.groups[at] ?? 0] ?? 0] ?? 0;
        if (answerOutranks(ranked, best, offered, firstMatched, maxResults, outside, most[at] ?? 0, from)) return true;
        share *= 2;
      }
      return false;
    };
    let settled = false;
    for (const [rowsOf, outside, inOrder] of steps) {
      if (outside === null) continue;
      const rows = rowsOf();
      if (inOrder) {
        if (settlesInOrder(rows, outside)) {
          settled = true;
          break;
        }
      } else {
        const grade = gradeTaken();
        for (const r of rows) takeRow(r);
        grade();
      }
      ranked = rank();
      if (outside === 0 || answeredAbove(ranked, best, offered, maxResults, outside)) {
        settled = true;
        break;
      }
    }
    if (!settled) {
      const grade = gradeTaken();
      for (let g = 0; g < list.groups; g += 1) takeGroup(g);
      grade();
      ranked = rank();
    }
  }

  // Second pass, for the products answered only: their matched variants, in list order.
  let room = maxResults;
  const chosen: Group<V>[] = [];
  for (const g of ranked) {
    if (room <= 0) break;
    const first = variants[firstMatched[g] ?? -1];
    if (!first) continue;
    const group: Group<V> = { first, headerScore: headers[g] ?? 0, entries: [] };
    for (let m = memberStart[g] ?? 0; m < (memberStart[g + 1] ?? 0); m += 1) {
      const i = members[m] ?? 0;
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
    const items = groupOptions(group, includeAltUnits, showStock, showPrice);
    items.sort((a, b) => b.score - a.score);
    const header = headerOption(group);
    const all = headerAfterItems ? [...items, header] : [...items, header].sort((a, b) => b.score - a.score);
    for (const option of all) {
      if (out.length >= maxResults) return out;
      out.push(option);
    }
  }
  return out;
}

/**
 * Products (given in list order) by their bounds, highest first, and in list
 * order among equal bounds; with where each one's bound is in `bounds`. The
 * bounds take few values (they go by the fields' lengths): the products are
 * counted into one bucket per value.
 */
function byBoundThenPlace(inList: readonly number[], bounds: Float64Array): { groups: Int32Array; indices: Int32Array; length: number } {
  const n = inList.length;
  const values: number[] = [];
  const bucket = new Int32Array(n);
  let last = Number.NaN;
  let lastBucket = 0;
  for (let j = 0; j < n; j += 1) {
    const bound = bounds[j] ?? 0;
    if (bound !== last) {
      lastBucket = values.indexOf(bound);
      if (lastBucket < 0) lastBucket = values.push(bound) - 1;
      last = bound;
    }
    bucket[j] = lastBucket;
  }
  // Each value's place among the values, highest first, then where its products start.
  const byValue = values.map((_, k) => k).sort((a, b) => (values[b] ?? 0) - (values[a] ?? 0));
  const starts = new Int32Array(values.length);
  const counts = new Int32Array(values.length);
  for (let j = 0; j < n; j += 1) {
    const k = bucket[j] ?? 0;
    counts[k] = (counts[k] ?? 0) + 1;
  }
  let at = 0;
  for (const k of byValue) {
    starts[k] = at;
    at += counts[k] ?? 0;
  }
  const groups = new Int32Array(n);
  const indices = new Int32Array(n);
  for (let j = 0; j < n; j += 1) {
    const k = bucket[j] ?? 0;
    const to = starts[k] ?? 0;
    starts[k] = to + 1;
    groups[to] = inList[j] ?? 0;
    indices[to] = j;
  }
  return { groups, indices, length: n };
}

/**
 * Whether the products answered, taken as the answer takes them, fill it
 * before reaching one scoring `outside` or less: then no product left
 * ungraded, which scores no more, could take a place in it.
 */
function answeredAbove(ranked: readonly number[], best: Float64Array, offered: Int32Array, maxResults: number, outside: number): boolean {
  let room = maxResults;
  for (const g of ranked) {
    if (room <= 0) return true;
    if ((best[g] ?? 0) <= outside) return false;
    room -= (offered[g] ?? 0) + 1;
  }
  return room <= 0;
}

/**
 * Whether the products answered, taken as the answer takes them, each
 * outrank every product left: those outside the step, which score `outside`
 * or less, and those of the step not graded yet, which score `most` or less
 * and whose first variants come at `from` or later in the list (on an equal
 * score, the product matched first leads).
 */
function answerOutranks(
  ranked: readonly number[],
  best: Float64Array,
  offered: Int32Array,
  firstMatched: Int32Array,
  maxResults: number,
  outside: number,
  most: number,
  from: number,
): boolean {
  let room = maxResults;
  for (const g of ranked) {
    if (room <= 0) return true;
    const score = best[g] ?? 0;
    if (score <= outside || score < most || (score === most && (firstMatched[g] ?? 0) >= from)) return false;
    room -= (offered[g] ?? 0) + 1;
  }
  return room <= 0;
}

/**
 * The most a field can grade against a text (`scoreMatch`), by its compact
 * form, in the same arithmetic, so that a field reaching it gives this very
 * number: starting with the text, exact or a prefix by its length; else at
 * most a word's prefix by its length (every lower grade is below it). A text
 * of several words matched word by word scores less than a field starting
 * with it: this bounds the rows that have one.
 */
function mostOfField(c: string, n: string): number {
  if (c === '') return 0;
  const b = MATCH_STEP * (n.length >= c.length ? 1 : n.length / c.length);
  if (startsWith(c, n)) return c.length === n.length ? MATCH_GRADES.EXACT : MATCH_GRADES.PREFIX + b;
  return MATCH_GRADES.WORD_PREFIX + b;
}

/** `c.startsWith(n)` by character codes: the call itself cost more than a short typed text's comparison. */
function startsWith(c: string, n: string): boolean {
  if (c.length < n.length) return false;
  for (let i = 0; i < n.length; i += 1) if (c.charCodeAt(i) !== n.charCodeAt(i)) return false;
  return true;
}

/**
 * The most a variant with a field starting with the text can score against it: its fields and its units' weighed,
 * and its product's header. Read from the list's flat arrays: a first letter reads every variant's.
 */
function mostOfRow(list: PreparedList, i: number, typed: PreparedQuery): number {
  const mask = list.masks[i] ?? 0;
  if ((mask & typed.mask) !== typed.mask) return 0;
  const n = typed.compact;
  const { fieldCompact, fieldWeight } = list;
  let top = 0;
  for (let k = list.fieldStart[i] ?? 0, end = list.fieldStart[i + 1] ?? 0; k < end; k += 1) {
    const score = mostOfField(fieldCompact[k] ?? '', n) * (fieldWeight[k] ?? 0);
    if (score > top) top = score;
  }
  // The header scores as its name's field (weight 1, among the fields above) unless exact, which lifts it.
  if (list.names[i] === n) {
    const score = MATCH_GRADES.EXACT * HEADER_BONUS;
    if (score > top) top = score;
  }
  return top;
}

/**
 * Prepares a list's fields ahead of its first key (the counter does it while
 * the page stands idle), so that key grades at once instead of preparing
 * every variant first.
 */
export function prepareItemPickerList(variants: readonly ItemPickerVariant[]): void {
  preparedList(variants);
}

export function buildItemPickerOptions<V extends ItemPickerVariant>(
  query: string,
  variants: readonly V[],
  options: ItemPickerOptions = {},
): ItemPickerOption<V>[] {
  return pickerOptions(query, variants, options, false);
}

/** As `buildItemPickerOptions`, grading every variant: the answer the search must give, for tests. */
export function buildItemPickerOptionsGradingEvery<V extends ItemPickerVariant>(query: string, variants: readonly V[], options: ItemPickerOptions = {}): ItemPickerOption<V>[] {
  return pickerOptions(query, variants, options, true);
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
