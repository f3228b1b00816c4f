/**
 * The product side of the counter without the screen: which variants are
 * listed, the list filter of the search text and the filters record, the
 * cards and the stock they have left, the line an item adds, and what a
 * scanned code rings up.
 */
import type { CatalogVariant } from '../../catalogue/products';
import { UNIT_ID_SEPARATOR, unitOptionId } from '../../catalogue/itemPicker';
import { roundQty3 } from '../../catalogue/quantity';
import type { SerialUnit } from '../../catalogue/serials';
import { type BatchRecord } from '../../catalogue/stock';
import { businessExpiryLevel, isExpired } from '../../catalogue/stockLevels';
import { isMeasurableUnit, parseAltUnits, type AltUnit } from '../../catalogue/units';
import { parseDecimal } from '../../lib/digits';
import { roundHalfUp } from '../../lib/rounding';
import { cartLineName, type CartLine, type NewCartLine } from '../sale/cart';
import { findVariantByBarcode } from '../devices/barcodeIndex';
import { parseWeighedBarcode } from '../devices/weighedBarcode';
import { RowTexts } from '../../ui/match/rowTexts';
import { foldArabicScript } from '../../lib/arabicLetters';

export const isListed = (v: CatalogVariant): boolean => v.active && v.is_sellable && v.variant_active;

// ---- the filters record

export type StockCondition = 'expiring' | 'low' | 'out';

export interface CounterFilters {
  conditions: readonly StockCondition[];
  gstOnly: boolean;
  brandIds: readonly string[];
  baseUnits: readonly string[];
}

export const EMPTY_FILTERS: CounterFilters = Object.freeze({ conditions: [], gstOnly: false, brandIds: [], baseUnits: [] });

export const filterCount = (f: CounterFilters): number => f.conditions.length + (f.gstOnly ? 1 : 0) + f.brandIds.length + f.baseUnits.length;

/** The unit an item is filtered under: its base unit, "pcs" when it has none. */
export const filterUnitOf = (v: Pick<CatalogVariant, 'base_unit'>): string => v.base_unit || 'pcs';

export const isTaxedVariant = (v: Pick<CatalogVariant, 'tax_rate_bps' | 'tax_amount_cents'>): boolean =>
  v.tax_rate_bps != null || v.tax_amount_cents != null;

function meetsCondition(v: CatalogVariant, c: StockCondition, now?: Date): boolean {
  if (c === 'out') return v.track_quantity && v.qty <= 0;
  if (c === 'low') return v.track_quantity && v.qty > 0 && v.qty <= v.min_qty;
  if (!v.track_expiry) return false;
  if (v.has_expired_batch) return true;
  return v.nearest_expiry !== null && businessExpiryLevel(v.nearest_expiry, null, now).level !== 'ok';
}

function passesFilters(v: CatalogVariant, f: CounterFilters, now?: Date): boolean {
  if (f.conditions.length && !f.conditions.some((c) => meetsCondition(v, c, now))) return false;
  if (f.gstOnly && !isTaxedVariant(v)) return false;
  if (f.brandIds.length && !(v.brand_id && f.brandIds.includes(v.brand_id))) return false;
  if (f.baseUnits.length && !f.baseUnits.includes(filterUnitOf(v))) return false;
  return true;
}

/** The brands (by name) and base units (sorted) the filters popover offers for the listed items. */
export function filterChoices(list: readonly CatalogVariant[]): { brands: { id: string; name: string }[]; units: string[] } {
  const brands = new Map<string, string>();
  const units = new Set<string>();
  for (const v of list) {
    if (v.brand_id) brands.set(v.brand_id, v.brand_name ?? v.brand_id);
    units.add(filterUnitOf(v));
  }
  return {
    brands: [...brands].map(([id, name]) => ({ id, name })).sort((a, b) => a.name.localeCompare(b.name)),
    units: [...units].sort(),
  };
}

// ---- the list filter

/**
 * A typed text as the stored search keys hold it: lower case, without marks, and Arabic and Urdu letter variants and
 * Eastern digits in their one form ("۱۹" finds what "19" finds, as in the search box's options).
 */
const searchForm = (q: string) => foldArabicScript(q.toLowerCase().normalize('NFD').replace(/\p{M}/gu, ''));
const skuForm = (q: string) =>
  searchForm(q)
    .replace(/[^\p{L}\p{N}\-_ ]/gu, '')
    .replace(/ +/g, ' ');
const compact = (s: string) => s.replace(/[-_ ]/g, '');
/** Lower-case letters and digits: the form every code is compared in. */
export const codeForm = (q: string): string => q.toLowerCase().replace(/[^\p{L}\p{N}]/gu, '');
const nameForm = (q: string) => searchForm(q).replace(/[^\p{L}\p{N} ]/gu, ' ');

/** Every character of `text` as one of 32 bits: a text holding another holds all its bits. */
function charBits(text: string): number {
  let mask = 0;
  for (let i = 0; i < text.length; i += 1) mask |= 1 << (text.charCodeAt(i) & 31);
  return mask;
}

/** What the list filter reads of a variant, built once per variant object. */
interface SearchForms {
  sku: string;
  skuCompact: string;
  codes: string;
  hay: string;
  /** `charBits` of every text above. */
  mask: number;
  /** Every text above in one, which the list's search texts are made of. */
  all: string;
}

// By variant object: the catalogue store replaces a variant's object when it changes.
const searchForms = new WeakMap<CatalogVariant, SearchForms>();

function formsOf(v: CatalogVariant): SearchForms {
  let forms = searchForms.get(v);
  if (forms) return forms;
  const sku = v.search_sku ?? '';
  const skuCompact = compact(sku);
  const codes = `${v.search_barcode ?? ''}${v.search_barcodes ?? ''}`;
  const hay = `${v.search_name ?? ''} ${sku} ${skuCompact} ${v.search_barcodes ?? ''}`;
  // The codes after the rest: every text a variant is matched in is part of its one text.
  forms = { sku, skuCompact, codes, hay, mask: charBits(hay) | charBits(codes), all: [hay, codes].join('\u0001') };
  searchForms.set(v, forms);
  return forms;
}

// The forms of the last list filtered, by position, and all their texts in one: the counter filters the same list on every key.
let lastList: readonly CatalogVariant[] | undefined;
let lastForms: SearchForms[] = [];
let lastTexts: RowTexts | undefined;

function formsOfList(list: readonly CatalogVariant[]): { forms: SearchForms[]; texts: RowTexts } {
  if (list !== lastList || !lastTexts) {
    lastForms = list.map(formsOf);
    lastTexts = RowTexts.of(
      lastForms.map((f) => f.all),
      lastTexts,
    );
    lastList = list;
  }
  return { forms: lastForms, texts: lastTexts };
}

/** What a search text is looked for as, each way of matching. */
interface Needles {
  sku: string;
  skuCompact: string;
  code: string;
  words: string[];
  skuBits: number;
  skuCompactBits: number;
  codeBits: number;
  wordBits: number;
}

function needlesOf(q: string): Needles {
  const sku = skuForm(q);
  const skuCompact = compact(foldArabicScript(q.toLowerCase()));
  const code = codeForm(foldArabicScript(q));
  const words = nameForm(q).split(/\s+/).filter(Boolean);
  return { sku, skuCompact, code, words, skuBits: charBits(sku), skuCompactBits: charBits(skuCompact), codeBits: charBits(code), wordBits: charBits(words.join('')) };
}

function found(f: SearchForms, n: Needles): boolean {
  const m = f.mask;
  // A variant lacking a character one way of matching needs is not searched that way. The words first: most
  // variants found are found by them.
  return (
    (n.words.length > 0 && (m & n.wordBits) === n.wordBits && n.words.every((w) => f.hay.includes(w))) ||
    (n.sku !== '' && (m & n.skuBits) === n.skuBits && f.sku.includes(n.sku)) ||
    (n.skuCompact !== '' && (m & n.skuCompactBits) === n.skuCompactBits && f.skuCompact.includes(n.skuCompact)) ||
    (n.code !== '' && (m & n.codeBits) === n.codeBits && f.codes.includes(n.code))
  );
}

/** The rows in both lists, in row order (each list in row order). */
function bothOf(a: Int32Array, b: Int32Array): Int32Array {
  const out = new Int32Array(Math.min(a.length, b.length));
  let count = 0;
  for (let i = 0, j = 0; i < a.length && j < b.length; ) {
    const x = a[i] ?? 0;
    const y = b[j] ?? 0;
    if (x === y) {
      out[count++] = x;
      i += 1;
      j += 1;
    } else if (x < y) i += 1;
    else j += 1;
  }
  return out.slice(0, count);
}

/**
 * The positions of the variants that may match, in list order: those whose
 * one text holds the needle of a way of matching (of the words, every one);
 * null for every variant. Each needle's rows come from the list's texts,
 * which look for a needle among the rows of one it holds looked for before:
 * the next key, which mostly narrows the text, costs what its hits cost.
 */
function rowsHolding(texts: RowTexts, n: Needles): Int32Array | null {
  const ways: Int32Array[] = [];
  for (const needle of new Set([n.sku, n.skuCompact, n.code])) if (needle !== '') ways.push(texts.rowsHolding(needle));
  if (n.words.length) {
    const byWord = [...new Set(n.words)].map((w) => texts.rowsHolding(w)).sort((a, b) => a.length - b.length);
    ways.push(byWord.reduce(bothOf));
  }
  if (ways.length === 0) return null;
  if (ways.length === 1) return ways[0] ?? null;
  const taken = new Uint8Array(texts.size);
  for (const rows of ways) for (const r of rows) taken[r] = 1;
  const out = new Int32Array(texts.size);
  let count = 0;
  for (let r = 0; r < taken.length; r += 1) if (taken[r]) out[count++] = r;
  return out.slice(0, count);
}

/** The positions of the variants a search text finds, in list order, before the category and the filters. */
function textHits(prepared: { forms: SearchForms[]; texts: RowTexts }, needles: Needles, scanEvery: boolean): Int32Array {
  const { forms } = prepared;
  const rows = scanEvery ? null : rowsHolding(prepared.texts, needles);
  // One word that is also the text's code and SKU forms: a variant's one text holds it in its words' text or in its
  // codes, each a way it matches, so every row holding it is a hit.
  const [word, ...more] = needles.words;
  if (rows && word !== undefined && more.length === 0 && needles.sku === word && needles.skuCompact === word && needles.code === word) return rows;
  const count = rows ? rows.length : forms.length;
  const hits = new Int32Array(count);
  let matched = 0;
  for (let k = 0; k < count; k += 1) {
    const i = rows ? (rows[k] ?? 0) : k;
    const f = forms[i];
    if (f && found(f, needles)) hits[matched++] = i;
  }
  return hits.slice(0, matched);
}

/** The last list filtered with what it was filtered by and its answer: a key finding the same variants answers the same list. */
let lastFiltered:
  | { list: readonly CatalogVariant[]; hits: Int32Array | null; categoryId: string | null; filters: CounterFilters; now: number | undefined; out: CatalogVariant[] }
  | undefined;

function sameHits(a: Int32Array | null, b: Int32Array | null): boolean {
  if (a === null || b === null) return a === b;
  return a === b || (a.length === b.length && a.every((x, i) => x === b[i]));
}

function filterList(
  list: readonly CatalogVariant[],
  text: string,
  categoryId: string | null,
  filters: CounterFilters,
  now: Date | undefined,
  scanEvery: boolean,
): CatalogVariant[] {
  const q = text.trim();
  const filtered = filterCount(filters) > 0;
  if (!q && !categoryId && !filtered) return [...list];
  const hits = q ? textHits(formsOfList(list), needlesOf(q), scanEvery) : null;
  const last = lastFiltered;
  if (
    !scanEvery &&
    last?.list === list &&
    last.categoryId === categoryId &&
    last.filters === filters &&
    last.now === now?.getTime() &&
    // A stock condition read against today's date may change from one key to the next.
    (now !== undefined || !filters.conditions.includes('expiring')) &&
    sameHits(hits, last.hits)
  )
    return last.out;
  const count = hits ? hits.length : list.length;
  const out: CatalogVariant[] = [];
  for (let k = 0; k < count; k += 1) {
    const v = list[hits ? (hits[k] ?? 0) : k];
    if (!v || (categoryId && v.category_id !== categoryId)) continue;
    if (!filtered || passesFilters(v, filters, now)) out.push(v);
  }
  if (!scanEvery) lastFiltered = { list, hits, categoryId, filters, now: now?.getTime(), out };
  return out;
}

/** Makes a list's search texts ahead of its first key, as `prepareItemPickerList` does for the picker. */
export function prepareCounterSearch(list: readonly CatalogVariant[]): void {
  formsOfList(list);
}

/**
 * Variants matching the search text, the chosen category and the filters.
 * The same search of the same list answers the same array, which callers
 * only read.
 */
export function filterVariants(
  list: readonly CatalogVariant[],
  text: string,
  categoryId: string | null,
  filters: CounterFilters = EMPTY_FILTERS,
  now?: Date,
): CatalogVariant[] {
  return filterList(list, text, categoryId, filters, now, false);
}

/** As `filterVariants`, trying every variant: the answer the filter must give, for tests. */
export function filterVariantsScanningEvery(...[list, text, categoryId, filters = EMPTY_FILTERS, now]: Parameters<typeof filterVariants>): CatalogVariant[] {
  return filterList(list, text, categoryId, filters, now, true);
}

// ---- cards

export type CounterView = 'grid' | 'list';

export interface CardEntry {
  variant: CatalogVariant;
  /** Set on an alternate card (grid view only). */
  alt?: AltUnit;
}

// Each variant's grid cards, made once per variant row: a keystroke lists thousands of them again.
const gridCardsOf = new WeakMap<CatalogVariant, CardEntry[]>();

/** A variant's grid cards: its own, then one per alternate unit. Its first is its card in list view too. */
function ownCards(variant: CatalogVariant): CardEntry[] {
  let own = gridCardsOf.get(variant);
  if (!own) {
    own = [{ variant }, ...parseAltUnits(variant.alt_units).map((alt) => ({ variant, alt }))];
    gridCardsOf.set(variant, own);
  }
  return own;
}

/** The cards of a list, read one at a time: a key finding most variants draws only the cards in view. */
export interface CardList {
  readonly length: number;
  at(index: number): CardEntry | undefined;
  /** Where the card of `cardKey` is, -1 when none. */
  indexOf(key: string): number;
}

/**
 * Grid view: each product's card followed by one card per alternate unit; list view: one card per product. Only
 * the variants with alternate units are read ahead, for where each variant's cards start.
 */
export function cardList(list: readonly CatalogVariant[], view: CounterView): CardList {
  let starts: Int32Array | null = null;
  if (view === 'grid' && list.some((v) => v.alt_units)) {
    starts = new Int32Array(list.length + 1);
    for (let j = 0; j < list.length; j += 1) {
      const v = list[j];
      starts[j + 1] = (starts[j] ?? 0) + (v?.alt_units ? ownCards(v).length : 1);
    }
  }
  const length = starts ? (starts[list.length] ?? 0) : list.length;
  /** The variant whose cards hold card `index`, and where its cards start. */
  const variantAt = (index: number): number => {
    if (!starts) return index;
    let low = 0;
    let high = list.length - 1;
    while (low < high) {
      const mid = (low + high + 1) >> 1;
      if ((starts[mid] ?? 0) <= index) low = mid;
      else high = mid - 1;
    }
    return low;
  };
  return {
    length,
    at(index) {
      if (index < 0 || index >= length) return undefined;
      const j = variantAt(index);
      const v = list[j];
      return v ? ownCards(v)[index - (starts ? (starts[j] ?? 0) : j)] : undefined;
    },
    indexOf(key) {
      const cut = key.indexOf(UNIT_ID_SEPARATOR);
      const variantId = cut < 0 ? key : key.slice(0, cut);
      const unit = cut < 0 ? undefined : key.slice(cut + UNIT_ID_SEPARATOR.length);
      const j = list.findIndex((v) => v.variant_id === variantId);
      if (j < 0) return -1;
      const v = list[j];
      const from = starts ? (starts[j] ?? 0) : j;
      if (unit === undefined) return from;
      const k = view === 'grid' && v ? ownCards(v).findIndex((c) => c.alt?.unit === unit) : -1;
      return k < 0 ? -1 : from + k;
    },
  };
}

/** Every card of a list (`cardList`'s, in its order). */
export function cardEntries(list: readonly CatalogVariant[], view: CounterView): CardEntry[] {
  const cards = cardList(list, view);
  const out: CardEntry[] = [];
  for (let i = 0; i < cards.length; i += 1) {
    const card = cards.at(i);
    if (card) out.push(card);
  }
  return out;
}

/** A card's key: its variant's id, an alternate card's as its unit's option in the search box. */
export const cardKey = (c: CardEntry): string => (c.alt ? unitOptionId(c.variant.variant_id, c.alt.unit) : c.variant.variant_id);

export const GRID_CARD_WIDTH = 170;
export const GRID_GAP = 8;

export const gridColumns = (width: number): number => Math.min(4, Math.max(2, Math.floor((width + GRID_GAP) / (GRID_CARD_WIDTH + GRID_GAP))));

/** Quantity in the cart of a variant in one unit (none: the base unit), over every batch. */
export function inCartQty(lines: readonly CartLine[], variantId: string, altUnit?: string | null): number {
  let qty = 0;
  for (const l of lines) if (l.variant_id === variantId && (l.alt_unit ?? null) === (altUnit ?? null)) qty += l.qty;
  return roundQty3(qty);
}

/** Whether the variant's batches are picked by hand at the counter. */
export const picksBatchesByHand = (v: Pick<CatalogVariant, 'track_batches' | 'is_serialized'>, batchMode: string): boolean =>
  !v.is_serialized && v.track_batches && batchMode === 'manual';

export interface CardStock {
  bound: number | null;
  inCart: number;
  left: number | null;
  /** "EXP", "OUT" or the quantity left. */
  badge: 'exp' | 'out' | number | null;
  disabled: boolean;
}

export function cardStock(card: CardEntry, lines: readonly CartLine[], view: CounterView, batchMode: string): CardStock {
  const v = card.variant;
  const alt = card.alt;
  const bound = !v.track_quantity ? null : alt ? roundQty3(v.qty / alt.factor) : v.qty;
  let inCart = inCartQty(lines, v.variant_id, alt?.unit);
  if (!alt && view === 'list') {
    for (const u of parseAltUnits(v.alt_units)) inCart += inCartQty(lines, v.variant_id, u.unit) * u.factor;
    inCart = roundQty3(inCart);
  }
  let left: number | null = null;
  if (bound !== null) left = alt ? Math.floor(Math.max(0, bound - inCart)) : roundQty3(Math.max(0, bound - inCart));
  const badge = left === null ? null : left === 0 ? (v.has_expired_batch ? 'exp' : 'out') : left;
  const byHand = v.is_serialized || picksBatchesByHand(v, batchMode);
  const disabled = bound !== null && (bound <= 0 || (!byHand && inCart >= bound));
  return { bound, inCart, left, badge, disabled };
}

// ---- lines

/** The cart line an item adds in its base unit or in one of its alternate units. */
export function lineForVariant(v: CatalogVariant, altUnit?: string | null): NewCartLine {
  const alt = altUnit ? parseAltUnits(v.alt_units).find((u) => u.unit === altUnit) : undefined;
  const line: NewCartLine = {
    variant_id: v.variant_id,
    name: cartLineName(v, alt?.unit, alt?.factor),
    price_cents: alt ? (alt.price_cents ?? roundHalfUp(v.price_cents * alt.factor)) : v.price_cents,
    is_fractional: alt ? false : v.is_fractional,
    tax_rate_bps: v.tax_rate_bps,
    tax_amount_cents: v.tax_amount_cents,
  };
  if (v.track_quantity) line.maxQty = alt ? roundQty3(v.qty / alt.factor) : v.qty;
  if (alt) {
    line.alt_unit = alt.unit;
    line.alt_factor = alt.factor;
  } else if (soldByMeasure(v)) {
    line.base_unit = v.base_unit;
  }
  return line;
}

export const soldByMeasure = (v: Pick<CatalogVariant, 'is_fractional' | 'base_unit'>): boolean => v.is_fractional && isMeasurableUnit(v.base_unit);

/** A line of one chosen batch. */
export function batchLine(v: CatalogVariant, batch: Pick<BatchRecord, 'batch_no' | 'qty'>, qty = 1): NewCartLine {
  return {
    variant_id: v.variant_id,
    batch_no: batch.batch_no,
    name: cartLineName(v, null, null, batch.batch_no),
    price_cents: v.price_cents,
    qty,
    maxQty: batch.qty,
    is_fractional: v.is_fractional,
    tax_rate_bps: v.tax_rate_bps,
    tax_amount_cents: v.tax_amount_cents,
  };
}

/** A line of one serial unit: the unit's id is its batch. */
export function serialLine(v: CatalogVariant, unit: Pick<SerialUnit, 'id' | 'serial_no'>): NewCartLine {
  const line: NewCartLine = {
    variant_id: v.variant_id,
    batch_no: unit.id,
    name: cartLineName(v, null, null, unit.serial_no ?? unit.id),
    price_cents: v.price_cents,
    qty: 1,
    maxQty: 1,
    is_fractional: false,
    tax_rate_bps: v.tax_rate_bps,
    tax_amount_cents: v.tax_amount_cents,
  };
  if (unit.serial_no) line.serial_no = unit.serial_no;
  return line;
}

/** Batches that can be sold today: stock left and not expired. */
export const usableBatches = (batches: readonly BatchRecord[], today?: string): BatchRecord[] =>
  batches.filter((b) => b.qty > 0 && !isExpired(b.expiry_date, today));

/** Room left under a bound, to the gram: none without a bound. */
export const roomUnder = (bound: number | null | undefined, inCart: number): number | null =>
  bound == null ? null : Math.max(0, Math.floor((bound - inCart) * 1_000) / 1_000);

/**
 * The quantity a weighed amount adds straight away, or null when the weigh
 * dialog must decide (no amount, no price, or not enough room).
 */
export function weighedQty(amountCents: number | undefined, priceCents: number, bound: number | null | undefined, inCart: number): number | null {
  if (!amountCents || amountCents <= 0 || priceCents <= 0) return null;
  const qty = roundQty3(amountCents / priceCents);
  const room = roomUnder(bound, inCart);
  return qty > 0 && (room === null || qty <= room) ? qty : null;
}

// ---- scans

export interface ScanResolution {
  variant: CatalogVariant;
  altUnit?: string;
  amountCents?: number;
}

/** What a code rings up: a barcode, else a weighed barcode's item with its amount. */
export function resolveScan(text: string, list: readonly CatalogVariant[]): ScanResolution | null {
  const code = codeForm(text);
  if (!code) return null;
  const hit = findVariantByBarcode(code, list);
  if (hit) return hit.altUnit ? { variant: hit.variant, altUnit: hit.altUnit } : { variant: hit.variant };
  const weighed = parseWeighedBarcode(code);
  if (!weighed) return null;
  const item = findVariantByBarcode(codeForm(weighed.itemCode), list);
  return item ? { variant: item.variant, amountCents: weighed.amountCents } : null;
}

/**
 * The text to look up for a scan: the whole search box when the scan's
 * first keys landed in it (the box ends with the code, the code alone finds
 * nothing and the whole text does), else the code.
 */
export function recoverScan(code: string, boxText: string, resolves: (text: string) => boolean): string {
  const whole = codeForm(boxText);
  const tail = codeForm(code);
  if (whole.length > tail.length && whole.endsWith(tail) && !resolves(code) && resolves(whole)) return whole;
  return code;
}

/** Letters and digits a typed text needs before it is tried as a serial number. */
export const SERIAL_MIN_CHARS = 8;

// ---- quick add

export interface GstSettings {
  enabled: boolean;
  mode: 'value' | 'indicator' | 'both';
  valueType: 'percentage' | 'amount';
}

export interface ItemTaxes {
  tax_rate_bps: number | null;
  tax_amount_cents: number | null;
}

const NO_TAXES: ItemTaxes = { tax_rate_bps: null, tax_amount_cents: null };

/** The taxes a quick-added item gets from the GST switch and the typed value, under the business's GST settings. */
export function quickAddTaxes(gst: GstSettings, switchOn: boolean, typed: string): ItemTaxes {
  if (!gst.enabled) return NO_TAXES;
  if (gst.mode === 'indicator') return switchOn ? { tax_rate_bps: 0, tax_amount_cents: null } : NO_TAXES;
  const n = parseDecimal(typed);
  const valid = Number.isFinite(n) && n >= 0;
  const value = (v: number): ItemTaxes =>
    gst.valueType === 'amount' ? { tax_rate_bps: null, tax_amount_cents: roundHalfUp(v * 100) } : { tax_rate_bps: roundHalfUp(v * 100), tax_amount_cents: null };
  if (gst.mode === 'both') return switchOn ? value(valid ? n : 0) : NO_TAXES;
  return valid ? value(n) : NO_TAXES;
}

/** A price with its taxes on top. */
export const priceWithTaxes = (priceCents: number, taxes: ItemTaxes): number =>
  priceCents + (taxes.tax_rate_bps ? roundHalfUp((priceCents * taxes.tax_rate_bps) / 10_000) : 0) + (taxes.tax_amount_cents ?? 0);
