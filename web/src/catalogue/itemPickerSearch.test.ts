/**
 * The item picker's search grades first the variants holding what the typed
 * text needs and the others only when they could take a place: its answer
 * must be the one grading every variant gives, option for option and in the
 * same order, over a varied list (Latin, Urdu and Arabic names written with
 * either keyboard's letters, SKUs, barcodes, alternate units) and texts from
 * one letter to several words.
 */
import { describe, expect, it } from 'vitest';
import { searchKey, skuKey } from './textKeys';
import { buildItemPickerOptions, buildItemPickerOptionsGradingEvery, type ItemPickerOptions, type ItemPickerVariant } from './itemPicker';

/** A fixed sequence, so every run lists the same items. */
function sequence(seed: number): () => number {
  let state = seed;
  return () => {
    state = (state * 1_103_515_245 + 12_345) % 2_147_483_648;
    return state / 2_147_483_648;
  };
}

const WORDS = [
  'Surf', 'Excel', 'Super', 'Soap', 'Café', 'Gold', 'Milk', 'Tea', 'Rice', 'Lemon', 'Shan', 'Masala', 'Biryani', 'Olpers',
  'چائے', 'چاے', 'علی', 'علي', 'مکہ', 'مكة', 'دودھ', 'چینی', 'آٹا', 'شاي', 'صابن', 'سرف', 'گھی', 'کیک', 'كيك', '۱ کلو',
];
const SIZES = ['250g', '500g', '1kg', '1.5L', '۲ لیٹر', 'Family Pack', ''];
const UNITS = [
  null,
  JSON.stringify([{ unit: 'BOX', factor: 12 }]),
  JSON.stringify([{ unit: 'CTN', factor: 24, sku: 'SUR-CTN' }, { unit: 'dozen', factor: 12, price_cents: 900 }]),
];

function fixture(): ItemPickerVariant[] {
  const next = sequence(69);
  const pick = <X,>(list: readonly X[]): X => list[Math.floor(next() * list.length)] as X;
  const out: ItemPickerVariant[] = [];
  for (let p = 0; p < 360; p += 1) {
    const words = Array.from({ length: 1 + Math.floor(next() * 3) }, () => pick(WORDS));
    const name = `${words.join(' ')}${next() < 0.3 ? ` ${String(p)}` : ''}`;
    const count = 1 + Math.floor(next() * 4);
    for (let v = 0; v < count; v += 1) {
      const size = pick(SIZES);
      const sku = next() < 0.15 ? null : `${(words[0] ?? 'X').slice(0, 3).toUpperCase()}-${String(p)}${next() < 0.5 ? `_${String(v)}` : `-${String(v)}`}`;
      out.push({
        id: `p${String(p)}`,
        variant_id: `v${String(p)}-${String(v)}`,
        product_name: name,
        sku: sku ?? (next() < 0.5 ? `896${String(1_000_000 + p * 7 + v)}` : null),
        search_name: searchKey(`${name} ${size}`) || null,
        tags: null,
        is_serialized: next() < 0.05,
        track_quantity: next() < 0.8,
        track_batches: next() < 0.2,
        base_unit: pick(['pcs', 'kg', 'ltr']),
        alt_units: pick(UNITS),
        price_cents: 100 + p,
        qty: Math.floor(next() * 30),
      });
    }
  }
  return out;
}

const VARIANTS = fixture();
const TYPED = [
  's', 'e', 'o', 'x', '1', 'su', 'sur', 'surf', 'surf e', 'sup soap', 'excel surf', 'cafe', 'café', 'caf', 'CAFE', 'gm', 'smt', 'slt',
  'gold milk 1kg', 'milk gold', 'tea 2', 'ab12', 'sur1', 'sur-1', 'sur-12', 'sur_1', 'surctn', 'box', 'ctn', 'dozen', '8961000', '896',
  'چ', 'ی', 'ي', 'ک', 'ك', 'چائے', 'چاے', 'چايے', 'علي', 'علی', 'على', 'مکہ', 'مكه', 'مكة', 'كيك', 'کیک', 'دودھ چینی', 'سرف ۱',
  '۱', '۲ لیٹر', 'آٹا', 'اٹا', 'صابن surf', '-', '  ', 'zzz', 'q w e r',
];
const OPTION_SETS: [string, ItemPickerOptions][] = [
  ['as the invoices ask', {}],
  ['as the counter asks', { includeAltUnits: true, showStock: true, showPrice: true, alwaysShowProduct: false }],
  ['a short answer', { includeAltUnits: true, maxResults: 6 }],
  ['a middling answer, by hand batches', { includeAltUnits: true, maxResults: 25, batchFulfillmentMode: 'manual' }],
  [
    'with variants and units already chosen',
    { includeAltUnits: true, alwaysShowProduct: false, maxResults: 12, selectedVariantIds: VARIANTS.filter((_, i) => i % 3 === 0).flatMap((v) => [v.variant_id, `${v.variant_id}::BOX`]) },
  ],
];

describe('the picker answers as grading every variant would', () => {
  it.each(OPTION_SETS)('%s', (_label, options) => {
    // As the catalogue lists them (the newest first) and the other way round.
    for (const list of [VARIANTS, [...VARIANTS].reverse()]) {
      for (const typed of TYPED) {
        const expected = buildItemPickerOptionsGradingEvery(typed, list, options);
        expect(buildItemPickerOptions(typed, list, options), typed).toEqual(expected);
      }
    }
  });

  // The needles of each key are looked for among the rows of the key before when they hold its needles.
  const changed = VARIANTS.map((v, i) => (i % 7 === 0 ? { ...v, product_name: `Surf ${v.product_name}`, search_name: `surf ${v.search_name ?? ''}` } : v)).filter((_, i) => i % 13 !== 4);
  const KEYS: [string, (string | { text: string; list: readonly ItemPickerVariant[] })[]][] = [
    ['a word typed letter by letter, then a second word', ['s', 'su', 'sur', 'surf', 'surf ', 'surf e', 'surf ex']],
    ['letters deleted back, and typed again', ['surf ex', 'surf', 'sur', 's', 'so', 'soa']],
    ['a text pasted over another', ['surf', 'gold milk 1kg', 'sur-12', 'صابن surf']],
    ['Urdu and Arabic letters', ['چ', 'چا', 'چائے', 'چاي', 'ع', 'عل', 'علی', 'علي']],
    ['digits typed as Urdu, Arabic-Indic and Latin digits', ['۱', '۱ ک', '١', '1', '1k', 'سرف ۱', 'سرف ١']],
    ['the catalogue changing between two keys', ['s', 'su', { text: 'sur', list: changed }, { text: 'surf', list: changed }, 'surf', { text: 'surf e', list: changed }]],
  ];
  it.each(KEYS)('%s: each key answers as a fresh search', (_label, keys) => {
    const options: ItemPickerOptions = { includeAltUnits: true, showStock: true, showPrice: true, alwaysShowProduct: false };
    for (const key of keys) {
      const { text, list } = typeof key === 'string' ? { text: key, list: VARIANTS } : key;
      expect(buildItemPickerOptions(text, list, options), text).toEqual(buildItemPickerOptionsGradingEvery(text, list, options));
    }
  });

  // Products starting with the text are graded a share at a time in list order: a product left after a share
  // must still take its place when it scores more, or as much and was matched earlier in the list.
  it('takes the products graded later that outrank those of the first share', () => {
    const row = (product: string, name: string, variant: string, sku: string | null): ItemPickerVariant => ({
      id: product, variant_id: variant, product_name: name, sku, search_name: searchKey(name), tags: null, is_serialized: false,
      track_quantity: false, track_batches: false, base_unit: 'pcs', alt_units: null, price_cents: 100, qty: 0,
    });
    const list = [
      // A product whose first item does not match and whose later one ties with a product after the first share.
      row('zed', 'Zed', 'zed-1', 'ZZ-1'),
      row('s1', 'Surf', 's1', null),
      row('s2', 'Surf', 's2', null),
      ...Array.from({ length: 6 }, (_, i) => row(`b${String(i)}`, `Surfing boards extra long ${String(i)}`, `b${String(i)}`, null)),
      row('yak', 'Yak', 'yak-1', 'SURF-B'),
      // Short names, scoring more than every long one of the first share.
      row('short', 'Surfa', 'short', null),
      ...Array.from({ length: 6 }, (_, i) => row(`c${String(i)}`, `Surfing boards extra long ${String(10 + i)}`, `c${String(i)}`, null)),
      row('zed', 'Zed', 'zed-2', 'SURF-A'),
    ];
    // The catalogue lists the newest first: the same products with the best last.
    for (const [order, rows] of [['oldest first', list], ['newest first', [...list].reverse()]] as const) {
      for (const maxResults of [4, 6, 8]) {
        for (const typed of ['surf', 'SURF', 'sur', 's', 'surfing boards', 'surfing b 1', 'surf 1']) {
          const options = { maxResults, alwaysShowProduct: false };
          expect(buildItemPickerOptions(typed, rows, options), `${order} ${typed} ${String(maxResults)}`).toEqual(buildItemPickerOptionsGradingEvery(typed, rows, options));
        }
      }
    }
  });

  it('over a list of one product of many variants and over an empty list', () => {
    const one = VARIANTS.slice(0, 40).map((v) => ({ ...v, id: 'p-one', product_name: 'Surf Excel' }));
    for (const typed of ['s', 'surf', 'sur-1', 'box']) {
      expect(buildItemPickerOptions(typed, one, { maxResults: 5 }), typed).toEqual(buildItemPickerOptionsGradingEvery(typed, one, { maxResults: 5 }));
    }
    expect(buildItemPickerOptions('surf', [])).toEqual([]);
  });

  it('finds what the fixture means it to: an Urdu name typed with the Arabic letters, and a SKU', () => {
    const names = buildItemPickerOptions('علي', VARIANTS).map((o) => o.name);
    expect(names.length).toBeGreaterThan(0);
    expect(names.every((name) => /عل[یي]/.test(name))).toBe(true);
    const sku = VARIANTS.find((v) => v.sku?.startsWith('SUR-') && v.sku.endsWith('-1'))?.sku ?? 'none';
    const first = buildItemPickerOptions(skuKey(sku), VARIANTS)[0];
    expect(first?.kind === 'product' ? first.variant.sku : first?.note).toBe(sku);
  });
});
