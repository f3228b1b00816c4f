/**
 * The counter's product rules without the screen: the list filter with the
 * filters record, the stock a card has left, when a weighed amount goes in
 * straight away, what a scan rings up, and the taxes of a quick-added item.
 */
import { describe, expect, it } from 'vitest';
import type { CatalogVariant } from '../../catalogue/products';
import type { BatchRecord } from '../../catalogue/stock';
import type { CartLine } from '../sale/cart';
import {
  cardEntries,
  cardKey,
  cardList,
  cardStock,
  EMPTY_FILTERS,
  filterCount,
  filterVariants,
  filterVariantsScanningEvery,
  quickAddTaxes,
  recoverScan,
  resolveScan,
  usableBatches,
  weighedQty,
  type CounterFilters,
  type CounterView,
  type GstSettings,
} from './counterItems';
import { ean13CheckDigit } from '../devices/weighedBarcode';
import { searchKey, skuKey } from '../../catalogue/textKeys';
import { foldArabicScript } from '../../lib/arabicLetters';

let n = 0;
function item(extra: Partial<CatalogVariant> = {}): CatalogVariant {
  n += 1;
  const name = extra.product_name ?? `Item ${String(n)}`;
  const sku = extra.sku ?? `SKU-${String(n)}`;
  return {
    id: `p${String(n)}`, business_id: 'b', device_id: 'd', name, product_name: name, description: null, category_id: null, brand_id: null,
    active: true, created_at: '2026-01-01', deleted_at: null, variant_id: `v${String(n)}`, sku, barcode: null, barcodes: null, tags: null,
    unit: null, image: null, price_cents: 1_000, wholesale_price_cents: 0, cost_price_cents: null, tax_rate_bps: null, tax_amount_cents: null,
    is_sellable: true, search_name: name.toLowerCase(), search_sku: sku.toLowerCase(), search_barcode: null, search_barcodes: null,
    track_quantity: false, track_batches: false, track_expiry: false, is_serialized: false, base_unit: 'pcs', is_fractional: false,
    alt_units: null, variant_active: true, category_name: null, category_icon: null, brand_name: null, price: 10, wholesale_price: 0,
    is_manufactured: false, qty: 0, min_qty: 0, stock_cost_cents: 0, batch_count: 0, has_expired_batch: false, nearest_expiry: null, nearest_expiry_class: null,
    last_updated: null,
    ...extra,
  };
}

const line = (variant_id: string, qty: number, extra: Partial<CartLine> = {}): CartLine => ({
  variant_id, name: variant_id, price_cents: 100, qty, is_fractional: false, tax_rate_bps: null, tax_amount_cents: null, ...extra,
});

describe('the list filter', () => {
  const out = item({ product_name: 'Out Tea', track_quantity: true, qty: 0 });
  const low = item({ product_name: 'Low Sugar', track_quantity: true, qty: 2, min_qty: 5, tax_rate_bps: 1_700, brand_id: 'br1', brand_name: 'Brand One' });
  const plenty = item({ product_name: 'Plenty Rice', track_quantity: true, qty: 50, min_qty: 5, tax_amount_cents: 20, base_unit: 'kg' });
  const untracked = item({ product_name: 'Loose Bag', qty: 0 });
  const outTaxed = item({ product_name: 'Out Oil', track_quantity: true, qty: -1, tax_rate_bps: 0, brand_id: 'br2', brand_name: 'Brand Two', base_unit: '' });
  const expiring = item({ product_name: 'Milk', track_quantity: true, track_expiry: true, qty: 9, nearest_expiry: '2026-01-10' });
  const expiredBatch = item({ product_name: 'Yogurt', track_quantity: true, track_expiry: true, qty: 9, has_expired_batch: true });
  const fresh = item({ product_name: 'Cheese', track_quantity: true, track_expiry: true, qty: 9, nearest_expiry: '2028-01-01' });
  const list = [out, low, plenty, untracked, outTaxed, expiring, expiredBatch, fresh];
  const now = new Date('2026-01-01T09:00:00Z');

  it.each<[string, Partial<CounterFilters>, CatalogVariant[]]>([
    ['nothing set lists everything', {}, list],
    ['low and out are alternatives', { conditions: ['low', 'out'] }, [out, low, outTaxed]],
    ['"With GST" keeps only the taxed among them (a 0 rate is taxed)', { conditions: ['low', 'out'], gstOnly: true }, [low, outTaxed]],
    ['an untracked item is never out', { conditions: ['out'] }, [out, outTaxed]],
    ['expiring: an expired batch or a near date, not a far one', { conditions: ['expiring'] }, [expiring, expiredBatch]],
    ['brands', { brandIds: ['br2', 'br1'] }, [low, outTaxed]],
    ['units: an item without a unit counts as pcs', { baseUnits: ['pcs'], conditions: ['out'] }, [out, outTaxed]],
    ['units and GST together', { baseUnits: ['kg'], gstOnly: true }, [plenty]],
  ])('%s', (_, partial, expected) => {
    const filters = { ...EMPTY_FILTERS, ...partial };
    expect(filterVariants(list, '', null, filters, now).map((v) => v.product_name)).toEqual(expected.map((v) => v.product_name));
  });

  it('counts each condition, the GST flag, each brand and each unit', () => {
    expect(filterCount({ conditions: ['low', 'out'], gstOnly: true, brandIds: ['a'], baseUnits: ['kg', 'pcs'] })).toBe(6);
    expect(filterCount(EMPTY_FILTERS)).toBe(0);
  });

  const cola = item({ product_name: 'Cola Zero', sku: 'COLA-ZR_1', search_name: 'cola zero cola zr 1', search_sku: 'cola-zr_1', search_barcode: '4006381333931', search_barcodes: '|555|' });
  const chai = item({ product_name: 'Chaï Masala', sku: 'CH 250', search_name: 'chai masala ch 250', search_sku: 'ch 250', category_id: 'c1' });
  it.each<[string, string, string | null, CatalogVariant[]]>([
    ['a SKU piece', 'zr_1', null, [cola]],
    ['a SKU without its separators', 'colazr1', null, [cola]],
    ['a part of the barcode', '63813', null, [cola]],
    ['an extra barcode', '555', null, [cola]],
    ['every word, accents folded', 'masala chaï', null, [chai]],
    ['words in any field', 'zero 1', null, [cola]],
    ['the category alone', '', 'c1', [chai]],
    ['text and category together', 'cola', 'c1', []],
  ])('finds by %s', (_, text, category, expected) => {
    expect(filterVariants([cola, chai], text, category)).toEqual(expected);
  });
});

/** The list filter as a plain pass over every variant, without kept texts: the guard that the kept forms find the same. */
function filterVariantsBefore(list: readonly CatalogVariant[], text: string, categoryId: string | null): CatalogVariant[] {
  const q = text.trim();
  if (!q && !categoryId) return [...list];
  // Typed as the stored keys are made: Arabic and Urdu letter variants and Eastern digits in their one form.
  const fold = (t: string) => foldArabicScript(t.toLowerCase().normalize('NFD').replace(/\p{M}/gu, ''));
  const sku = fold(q).replace(/[^\p{L}\p{N}\-_ ]/gu, '').replace(/ +/g, ' ');
  const compact = (t: string) => t.replace(/[-_ ]/g, '');
  const skuCompact = compact(foldArabicScript(q.toLowerCase()));
  const code = foldArabicScript(q).toLowerCase().replace(/[^\p{L}\p{N}]/gu, '');
  const words = fold(q).replace(/[^\p{L}\p{N} ]/gu, ' ').split(/\s+/).filter(Boolean);
  const matches = (v: CatalogVariant) => {
    const searchSku = v.search_sku ?? '';
    if (sku && searchSku.includes(sku)) return true;
    if (skuCompact && compact(searchSku).includes(skuCompact)) return true;
    if (code && `${v.search_barcode ?? ''}${v.search_barcodes ?? ''}`.includes(code)) return true;
    const hay = `${v.search_name ?? ''} ${searchSku} ${compact(searchSku)} ${v.search_barcodes ?? ''}`;
    return words.length > 0 && words.every((w) => hay.includes(w));
  };
  return list.filter((v) => (!categoryId || v.category_id === categoryId) && (!q || matches(v)));
}

describe('the list filter over a varied catalogue', () => {
  const names = ['Surf Excel 1kg', 'Shan Biryani Masala', 'Chaï Masala', 'دودھ پیک 1.5L', 'چائے کی پتی', 'احمد علی', 'Olper’s Milk', 'Tapal Danedar', 'زیت زیتون', 'A-1 Soap_Bar'];
  const skus = ['SRF-1KG', 'shn_bm 50', 'CH 250', 'دودھ-15', '', 'AA_1', 'OLP/1500', 'TP-DN-95', 'زیت_1', 'A1-SB'];
  const catalogue: CatalogVariant[] = [];
  for (let i = 0; i < 240; i += 1) {
    const name = `${names[i % names.length] ?? ''}${i % 3 === 0 ? ` ${String(i)}` : ''}`;
    const sku = `${skus[(i * 7) % skus.length] ?? ''}${i % 4 === 0 ? `-${String(i)}` : ''}`;
    catalogue.push(
      item({
        product_name: name,
        sku,
        search_name: searchKey(name) || null,
        search_sku: skuKey(sku) || null,
        search_barcode: i % 5 === 0 ? `40063${String(10_000 + i)}` : null,
        search_barcodes: i % 6 === 0 ? `|555${String(i)}|8964|` : null,
        category_id: i % 2 === 0 ? 'c1' : 'c2',
      }),
    );
  }
  const queries = ['', 's', 'S', 'su', 'surf', 'surf e', 'masala chaï', 'chai', '1', '15', '1.5', '1kg', 'srf1', 'srf-1', 'shn_bm', 'bm 50', '555', '8964', '|555', '4006310', 'دودھ', 'دو', 'چائے', 'احمد', 'علی احمد', 'زیت_', 'olper’s', "olper's", '/1500', 'a-1', 'a1', '_', '-', '  ', '!!', 'zzz', 'ی'];
  it.each(queries.flatMap((q) => [null, 'c1'].map((c) => [q, c] as const)))('%j in category %j finds what it found before, in the same order', (q, c) => {
    expect(filterVariants(catalogue, q, c).map((v) => v.variant_id)).toEqual(filterVariantsBefore(catalogue, q, c).map((v) => v.variant_id));
  });
  it.each(queries)('%j: the variants whose texts hold a needle are those that match, with the filters too', (q) => {
    const filters: CounterFilters = { ...EMPTY_FILTERS, baseUnits: ['pcs'] };
    expect(filterVariants(catalogue, q, null)).toEqual(filterVariantsScanningEvery(catalogue, q, null));
    expect(filterVariants(catalogue, q, 'c2', filters)).toEqual(filterVariantsScanningEvery(catalogue, q, 'c2', filters));
  });

  // Each key is searched among what the key before found when it only narrows the text: every step must find what a
  // fresh search finds.
  const renamed = catalogue.map((v, i) => (i % 9 === 0 ? { ...v, search_name: `surf ${v.search_name ?? ''}`, search_sku: `srf-${String(i)}` } : v)).filter((_, i) => i % 11 !== 5);
  const units: CounterFilters = { ...EMPTY_FILTERS, baseUnits: ['pcs'] };
  type Key = string | { text: string; list?: readonly CatalogVariant[]; category?: string; filters?: CounterFilters };
  const KEYS: [string, Key[]][] = [
    ['a word typed letter by letter', ['s', 'su', 'sur', 'surf', 'surf ', 'surf e', 'surf ex']],
    ['letters deleted back, and typed again', ['surf ex', 'surf e', 'surf', 'sur', 's', '', 's', 'sh']],
    ['a text pasted over another', ['surf', 'masala chaï', 'srf-1', 'علی احمد']],
    ['a word added before the words typed', ['masala', 'chaï masala', 'masala']],
    ['a SKU typed with its marks, then without', ['srf', 'srf-', 'srf-1', 'srf1', 'srf-1kg']],
    ['marks alone, then letters', ['-', '-1', '_', 'a_1', '!!', '!!a']],
    ['Urdu and Arabic letters', ['د', 'دو', 'دودھ', 'دودھ پ', 'چ', 'چائے', 'چاي', 'علی', 'علي']],
    ['digits typed as Urdu and Arabic-Indic digits', ['۱', '۱۵', '1', '15', '١', '١٥', 'دودھ ۱']],
    [
      'the catalogue changing between two keys',
      ['s', 'su', { text: 'sur', list: renamed }, { text: 'surf', list: renamed }, { text: 'surf' }, { text: 'surf ', list: renamed }],
    ],
    [
      'the category and the filters changing between two keys',
      ['s', { text: 'su', category: 'c1' }, { text: 'sur', category: 'c1', filters: units }, { text: 'sur' }, { text: 'surf', filters: units }, 'surf'],
    ],
  ];
  it.each(KEYS)('%s: each key finds what a fresh search finds', (_label, keys) => {
    for (const key of keys) {
      const { text, list = catalogue, category = null, filters = EMPTY_FILTERS } = typeof key === 'string' ? { text: key } : key;
      const label = JSON.stringify({ text, category, renamed: list === renamed });
      expect(filterVariants(list, text, category, filters).map((v) => v.variant_id), label).toEqual(filterVariantsScanningEvery(list, text, category, filters).map((v) => v.variant_id));
      if (filters === EMPTY_FILTERS) expect(filterVariants(list, text, category).map((v) => v.variant_id), label).toEqual(filterVariantsBefore(list, text, category).map((v) => v.variant_id));
    }
  });
});

describe('stock left on a card', () => {
  const boxes = JSON.stringify([{ unit: 'BOX', factor: 12 }]);
  const tea = item({ track_quantity: true, qty: 30, alt_units: boxes });
  const expired = item({ track_quantity: true, qty: 2, has_expired_batch: true });
  const serial = item({ track_quantity: true, qty: 1, is_serialized: true });
  const batched = item({ track_quantity: true, track_batches: true, qty: 3 });
  const loose = item();
  const [teaCard, boxCard] = cardEntries([tea], 'grid');
  it('grid view follows a product with a card per alternate unit; list view keeps one', () => {
    expect(cardEntries([tea, loose], 'grid').map((c) => c.alt?.unit ?? c.variant.variant_id)).toEqual([tea.variant_id, 'BOX', loose.variant_id]);
    expect(cardEntries([tea, loose], 'list')).toHaveLength(2);
  });

  // The grid reads its cards one at a time: each card in its place, and each card found by its key.
  const crate = item({ alt_units: JSON.stringify([{ unit: 'CTN', factor: 24 }, { unit: 'dozen', factor: 12 }]) });
  it.each<[string, CatalogVariant[], CounterView, string[]]>([
    ['no alternate units', [loose, expired, serial], 'grid', [loose.variant_id, expired.variant_id, serial.variant_id]],
    ['alternate units between plain items', [loose, tea, expired, crate, serial], 'grid', [loose.variant_id, tea.variant_id, `${tea.variant_id}::BOX`, expired.variant_id, crate.variant_id, `${crate.variant_id}::CTN`, `${crate.variant_id}::dozen`, serial.variant_id]],
    ['alternate units first and last', [crate, loose, tea], 'grid', [crate.variant_id, `${crate.variant_id}::CTN`, `${crate.variant_id}::dozen`, loose.variant_id, tea.variant_id, `${tea.variant_id}::BOX`]],
    ['list view: one card a product', [crate, loose, tea], 'list', [crate.variant_id, loose.variant_id, tea.variant_id]],
    ['nothing', [], 'grid', []],
  ])('the card list with %s', (_label, variants, view, keys) => {
    const cards = cardList(variants, view);
    expect(cards.length).toBe(keys.length);
    expect(Array.from({ length: cards.length }, (_, i) => cards.at(i)).map((c) => (c ? cardKey(c) : null))).toEqual(keys);
    expect(keys.map((key) => cards.indexOf(key))).toEqual(keys.map((_, i) => i));
    expect([cards.at(-1), cards.at(keys.length), cards.indexOf('v-none'), cards.indexOf(`${loose.variant_id}::BOX`)]).toEqual([undefined, undefined, -1, -1]);
    expect(cardEntries(variants, view).map(cardKey)).toEqual(keys);
  });

  it.each<[string, () => ReturnType<typeof cardStock>, Partial<ReturnType<typeof cardStock>>]>([
    ['base card: bound minus the base lines', () => cardStock(teaCard ?? { variant: tea }, [line(tea.variant_id, 5), line(tea.variant_id, 1, { alt_unit: 'BOX', alt_factor: 12 })], 'grid', 'fefo'), { bound: 30, inCart: 5, left: 25, badge: 25, disabled: false }],
    ['list view counts the boxes in base units', () => cardStock({ variant: tea }, [line(tea.variant_id, 5), line(tea.variant_id, 1, { alt_unit: 'BOX', alt_factor: 12 })], 'list', 'fefo'), { inCart: 17, left: 13 }],
    ['an alternate card: whole boxes left', () => cardStock(boxCard ?? { variant: tea }, [line(tea.variant_id, 1, { alt_unit: 'BOX', alt_factor: 12 })], 'grid', 'fefo'), { bound: 2.5, inCart: 1, left: 1, disabled: false }],
    ['at its bound a card is disabled', () => cardStock({ variant: tea }, [line(tea.variant_id, 30)], 'grid', 'fefo'), { left: 0, badge: 'out', disabled: true }],
    ['nothing left with an expired batch reads EXP', () => cardStock({ variant: expired }, [line(expired.variant_id, 2)], 'grid', 'fefo'), { badge: 'exp', disabled: true }],
    ['a serialized item at its bound still opens its picker', () => cardStock({ variant: serial }, [line(serial.variant_id, 1, { batch_no: 'u1' })], 'grid', 'fefo'), { left: 0, disabled: false }],
    ['batches picked by hand at the bound still open the picker', () => cardStock({ variant: batched }, [line(batched.variant_id, 3, { batch_no: 'B1' })], 'grid', 'manual'), { disabled: false }],
    ['…but not when batches are picked for the cashier', () => cardStock({ variant: batched }, [line(batched.variant_id, 3)], 'grid', 'fefo'), { disabled: true }],
    ['no stock at all is disabled for every kind', () => cardStock({ variant: { ...serial, qty: 0 } }, [], 'grid', 'fefo'), { disabled: true }],
    ['untracked: no bound, no badge', () => cardStock({ variant: loose }, [line(loose.variant_id, 99)], 'grid', 'fefo'), { bound: null, left: null, badge: null, disabled: false }],
  ])('%s', (_, run, expected) => {
    expect(run()).toMatchObject(expected);
  });
});

describe('a weighed amount', () => {
  it.each<[string, number | undefined, number, number | null, number, number | null]>([
    ['250 cents of a 1,000 per kg item', 250, 1_000, 5, 0, 0.25],
    ['fits exactly into the room left', 250, 1_000, 1.25, 1, 0.25],
    ['with only 0.2 kg left goes to the weigh dialog', 250, 1_000, 0.2, 0, null],
    ['the room is counted to the gram, below the bound', 250, 1_000, 1.2499, 1, null],
    ['an untracked item has room for anything', 99_999, 1_000, null, 40, 99.999],
    ['a price of 0 needs the dialog', 250, 0, null, 0, null],
    ['no amount needs the dialog', undefined, 1_000, null, 0, null],
    ['an amount under half a gram rounds to nothing', 1, 10_000, null, 0, null],
  ])('%s', (_, amount, price, bound, inCart, expected) => {
    expect(weighedQty(amount, price, bound, inCart)).toBe(expected);
  });
});

describe('what a scan rings up', () => {
  const weighedCode = (itemCode: string, cents: number) => {
    const first12 = `${itemCode}${String(cents).padStart(5, '0')}`;
    return `${first12}${String(ean13CheckDigit(first12))}`;
  };
  const rice = item({ barcode: '2000123', search_barcode: '2000123', is_fractional: true, base_unit: 'kg' });
  const tea = item({ barcode: '4006381333931', search_barcode: '4006381333931', alt_units: JSON.stringify([{ unit: 'BOX', factor: 12, barcode: 'BX-77' }]) });
  const list = [rice, tea];

  it.each<[string, string, { variant?: CatalogVariant; altUnit?: string; amountCents?: number } | null]>([
    ['a main barcode, written any way', ' 4006-3813-33931 ', { variant: tea }],
    ['an alternate unit barcode sells that unit', 'bx77', { variant: tea, altUnit: 'BOX' }],
    ['a weighed barcode gives its item and amount', weighedCode('2000123', 250), { variant: rice, amountCents: 250 }],
    ['a weighed barcode with a wrong check digit is unknown', `${weighedCode('2000123', 250).slice(0, 12)}0`, null],
    ['a weighed barcode of an unknown item is unknown', weighedCode('2999999', 250), null],
    ['nothing', '---', null],
  ])('%s', (_, code, expected) => {
    const hit = resolveScan(code, list);
    if (expected === null) expect(hit).toBeNull();
    else expect(hit).toEqual(expected);
  });

  const resolves = (text: string) => resolveScan(text, list) !== null;
  it.each([
    ['the box holds the whole barcode and the tail finds nothing', '33931', '4006381333931', '4006381333931'],
    ['the box is read as letters and digits', '33931', '4006-3813-33931', '4006381333931'],
    ['the tail alone resolves: it stays', 'bx77', 'zzbx77', 'bx77'],
    ['the whole text finds nothing either', '33931', '9933931', '33931'],
    ['the box does not end with the code', '33931', '4006381', '33931'],
  ])('tail recovery: %s', (_, code, box, expected) => {
    expect(recoverScan(code, box, resolves)).toBe(expected);
  });
});

describe('batches that can be sold', () => {
  const batch = (batch_no: string, qty: number, expiry_date: string | null): BatchRecord => ({
    id: batch_no, variant_id: 'v', location_id: 'l', batch_no, expiry_date, expiry_status: null, mfg_date: null, cost_cents: 0, notes: null, qty, last_updated: null, created_at: '2026-01-01',
  });
  it('keeps stocked batches that do not expire today or earlier', () => {
    const rows = [batch('A', 5, null), batch('B', 0, null), batch('C', 3, '2026-03-01'), batch('D', 3, '2026-03-02'), batch('E', 2, '2026-02-28')];
    expect(usableBatches(rows, '2026-03-01').map((b) => b.batch_no)).toEqual(['A', 'D']);
  });
});

describe('taxes of a quick-added item', () => {
  const gst = (mode: GstSettings['mode'], valueType: GstSettings['valueType'] = 'percentage', enabled = true): GstSettings => ({ enabled, mode, valueType });
  it.each<[string, GstSettings, boolean, string, [number | null, number | null]]>([
    ['GST off gives none whatever is typed', gst('value', 'percentage', false), true, '17', [null, null]],
    ['indicator, switch on: rate 0', gst('indicator'), true, '', [0, null]],
    ['indicator, switch off: none', gst('indicator'), false, '17', [null, null]],
    ['both, on, percent: basis points', gst('both'), true, '17.5', [1_750, null]],
    ['both, on, amount: cents', gst('both', 'amount'), true, '2.5', [null, 250]],
    ['both, on, nothing typed: 0', gst('both'), true, '', [0, null]],
    ['both, on, invalid: 0', gst('both'), true, 'abc', [0, null]],
    ['both, off: none', gst('both'), false, '17', [null, null]],
    ['value, percent', gst('value'), false, '5', [500, null]],
    ['value, amount', gst('value', 'amount'), false, '1.25', [null, 125]],
    ['value, empty: none', gst('value'), true, ' ', [null, null]],
    ['value, negative: none', gst('value'), true, '-3', [null, null]],
  ])('%s', (_, settings, on, typed, [bps, cents]) => {
    expect(quickAddTaxes(settings, on, typed)).toEqual({ tax_rate_bps: bps, tax_amount_cents: cents });
  });
});
