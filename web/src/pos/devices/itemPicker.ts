/**
 * The options of the item search boxes (counter, invoices, purchases):
 * variants grouped under their product, optionally each alternate unit,
 * best match first. Pure: the boxes render what this answers.
 */
import { parseAltUnits, formatQtyWithUnit, unitLabel, type AltUnit } from '../../catalogue/units';
import { roundQty3 } from '../../catalogue/quantity';
import { tagsOfVariant, type ItemTag } from '../../catalogue/tags';
import { translate } from '../../i18n';
import { roundHalfUp } from '../../lib/rounding';
import { MATCH_GRADES, prepareQuery, scoreFields, scoreText, type PreparedQuery } from '../../ui/match/textMatch';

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

interface Group<V extends ItemPickerVariant> {
  header: ItemPickerOption<V>;
  options: ItemPickerOption<V>[];
}

function variantScore(v: ItemPickerVariant, query: PreparedQuery | null): number {
  if (!query) return 1;
  return scoreFields(
    [
      { value: v.product_name, weight: 1 },
      { value: v.sku, weight: 1.06 },
      { value: v.search_name, weight: 0.95 },
    ],
    query,
  );
}

function unitScore(v: ItemPickerVariant, unit: AltUnit, query: PreparedQuery | null): number {
  if (!query) return 1;
  return scoreFields(
    [
      { value: v.product_name, weight: 1 },
      { value: unit.sku ?? unit.unit, weight: 1.06 },
      { value: unit.unit, weight: 1 },
    ],
    query,
  );
}

function headerScore(name: string, query: PreparedQuery | null): number {
  if (!query) return 1;
  const tier = scoreText(name, query);
  return tier >= MATCH_GRADES.COMPACT_EXACT ? tier * HEADER_BONUS : tier;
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
  const prepared = query.trim() === '' ? null : prepareQuery(query);
  const selected = new Set(selectedVariantIds);
  const groups = new Map<string, Group<V>>();

  for (const v of variants) {
    const score = variantScore(v, prepared);
    const units = includeAltUnits ? parseAltUnits(v.alt_units) : [];
    const unitScores = units.map((u) => unitScore(v, u, prepared));
    const bestUnit = unitScores.reduce((a, b) => Math.max(a, b), 0);
    if (prepared && score <= 0 && bestUnit <= 0) continue;

    let group = groups.get(v.id);
    if (!group) {
      group = {
        header: {
          id: productOptionId(v.id),
          kind: 'product',
          name: v.product_name,
          note: '',
          productId: v.id,
          variant: v,
          tags: [],
          serialized: false,
          score: headerScore(v.product_name, prepared),
        },
        options: [],
      };
      groups.set(v.id, group);
    }
    // A batch picked by hand may be added again from another batch.
    const repeatable = v.track_batches && batchFulfillmentMode === 'manual';
    const tags = tagsOfVariant(v.tags);

    if (repeatable || !selected.has(v.variant_id)) {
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
      group.options.push(option);
    }

    units.forEach((u, i) => {
      const id = unitOptionId(v.variant_id, u.unit);
      const score = unitScores[i] ?? 0;
      if ((!repeatable && selected.has(id)) || (prepared && score <= 0)) return;
      const capital = unitLabel(u.unit);
      const option: ItemPickerOption<V> = {
        id,
        kind: 'unit',
        name: v.product_name,
        note: u.sku ?? (v.sku ? `${v.sku} — ${capital}` : capital),
        productId: v.id,
        variant: v,
        unit: u.unit,
        tags,
        serialized: false,
        score,
      };
      if (showPrice) option.price = u.price_cents ?? roundHalfUp(v.price_cents * u.factor);
      if (showStock && keepsStock(v)) {
        option.stockQty = roundQty3(v.qty / u.factor);
        option.stock = stockText(option.stockQty, u.unit);
      }
      group.options.push(option);
    });
  }

  const ranked: { best: number; list: ItemPickerOption<V>[] }[] = [];
  for (const { header, options: list } of groups.values()) {
    const showHeader = alwaysShowProduct || list.length > 0;
    if (!showHeader) continue;
    const all = [...list, header];
    // Stable: on equal scores the variants and units (listed first) stay ahead of the header.
    all.sort((a, b) => b.score - a.score);
    ranked.push({ best: all.reduce((m, o) => Math.max(m, o.score), 0), list: all });
  }
  ranked.sort((a, b) => b.best - a.best);

  const out: ItemPickerOption<V>[] = [];
  for (const { list } of ranked) {
    for (const option of list) {
      if (out.length >= maxResults) return out;
      out.push(option);
    }
  }
  return out;
}
