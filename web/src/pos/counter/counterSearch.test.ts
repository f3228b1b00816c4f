/**
 * The counter's two answers to one typed text, its cards and its search box's
 * options, over a catalogue listed as the store lists it (the newest first):
 * each the answer a pass over every variant gives, whatever digits the text is
 * typed in, for a text finding nearly everything, one finding nothing, and
 * after an item changed once the list's search texts were made.
 */
import { describe, expect, it } from 'vitest';
import type { CatalogVariant } from '../../catalogue/products';
import { buildItemPickerOptions, buildItemPickerOptionsGradingEvery, type ItemPickerOptions } from '../../catalogue/itemPicker';
import { searchKey, skuKey } from '../../catalogue/textKeys';
import { cardList, filterVariants, filterVariantsScanningEvery } from './counterItems';

function item(i: number, name: string): CatalogVariant {
  const sku = `SKU-${String(i)}`;
  return {
    id: `p-${String(i)}`, business_id: 'b', device_id: 'd', name, product_name: name, description: null, category_id: null, brand_id: null,
    active: true, created_at: '2026-01-01', deleted_at: null, variant_id: `v-${String(i)}`, sku, barcode: null, barcodes: null, tags: null,
    unit: null, image: null, price_cents: 1_000 + i, wholesale_price_cents: 0, cost_price_cents: null, tax_rate_bps: null, tax_amount_cents: null,
    is_sellable: true, search_name: searchKey(name), search_sku: skuKey(sku), search_barcode: `8964${String(100_000 + i)}`, search_barcodes: null,
    track_quantity: false, track_batches: false, track_expiry: false, is_serialized: false, base_unit: 'pcs', is_fractional: false,
    alt_units: i % 5 === 0 ? JSON.stringify([{ unit: 'BOX', factor: 12 }]) : null, variant_active: true, category_name: null, category_icon: null,
    brand_name: null, price: 10 + i / 100, wholesale_price: 0, is_manufactured: false, qty: 0, min_qty: 0, stock_cost_cents: 0, batch_count: 0,
    has_expired_batch: false, nearest_expiry: null, nearest_expiry_class: null, last_updated: null,
  };
}

const NAMES = ['Item', 'چائے', 'Item Tea', 'علی Soap'];
// The newest first, as the catalogue store lists them.
const LIST = Array.from({ length: 600 }, (_, i) => item(i, `${NAMES[i % NAMES.length] ?? ''} ${String(i).padStart(4, '0')}`)).reverse();
const COUNTER: ItemPickerOptions = { includeAltUnits: true, showStock: true, showPrice: true, alwaysShowProduct: false };

const answers = (list: readonly CatalogVariant[], typed: string) => {
  const cards = filterVariants(list, typed, null);
  expect(cards.map((v) => v.variant_id), typed).toEqual(filterVariantsScanningEvery(list, typed, null).map((v) => v.variant_id));
  const options = buildItemPickerOptions(typed, list, COUNTER);
  expect(options, typed).toEqual(buildItemPickerOptionsGradingEvery(typed, list, COUNTER));
  return { cards: cards.map((v) => v.variant_id), options: options.map((o) => o.id) };
};

describe('the counter\'s cards and options for one text', () => {
  it.each<[string, string[], (found: { cards: string[]; options: string[] }) => void]>([
    ['digits in Latin, Urdu and Arabic-Indic figures', ['19', '۱۹', '١٩'], ({ cards, options }) => {
      expect(cards).toContain('v-19');
      expect(options).toContain('v-19');
    }],
    ['a name and a number', ['item 01', 'item ۰۱', 'ITEM ٠١'], ({ cards, options }) => {
      expect(cards.length).toBeGreaterThan(0);
      expect(options.length).toBeGreaterThan(0);
    }],
    ['Urdu and Arabic letters, from either keyboard', ['چائے', 'چايے'], ({ cards, options }) => {
      expect(cards).toHaveLength(150);
      expect(options.length).toBeGreaterThan(0);
    }],
    ['a key finding nearly everything', ['0', '۰', '٠'], ({ cards, options }) => {
      expect(cards.length).toBeGreaterThan(LIST.length * 0.9);
      expect(cardList(LIST.filter((v) => cards.includes(v.variant_id)), 'grid').length).toBe(cards.length + cards.filter((id) => Number(id.slice(2)) % 5 === 0).length);
      expect(options).toHaveLength(150);
    }],
    ['a key finding nothing', ['zqx', 'zqx ۹'], ({ cards, options }) => {
      expect(cards).toEqual([]);
      expect(options).toEqual([]);
    }],
  ])('%s: the same answers, each as a pass over every variant gives', (_label, typed, check) => {
    const found = typed.map((text) => answers(LIST, text));
    for (const other of found.slice(1)) expect(other).toEqual(found[0]);
    if (found[0]) check(found[0]);
  });

  it('after an item changed once the list\'s search texts were made', () => {
    answers(LIST, 'item 0');
    answers(LIST, 'item 00');
    const changed = LIST.map((v) => (v.variant_id === 'v-8' ? { ...v, product_name: 'Zarda 8', name: 'Zarda 8', search_name: searchKey('Zarda 8') } : v));
    const before = answers(LIST, 'zarda');
    expect(before).toEqual({ cards: [], options: [] });
    const after = answers(changed, 'zarda');
    expect(after.cards).toEqual(['v-8']);
    expect(after.options).toContain('v-8');
    expect(answers(changed, 'item 0008').cards).toEqual([]);
    expect(answers(LIST, 'item 0008').cards).toEqual(['v-8']);
  });
});
