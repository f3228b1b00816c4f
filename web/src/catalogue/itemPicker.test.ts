import { describe, expect, it } from 'vitest';
import { parseAltUnits } from './units';
import { prepareField, prepareQuery, scorePreparedFields } from '../ui/match/textMatch';
import { buildItemPickerOptions, type ItemPickerVariant } from './itemPicker';

let seq = 0;
function variant(productId: string, productName: string, patch: Partial<ItemPickerVariant> = {}): ItemPickerVariant {
  seq += 1;
  return {
    id: productId,
    variant_id: `v${seq}`,
    product_name: productName,
    sku: null,
    search_name: productName.toLowerCase(),
    tags: null,
    is_serialized: false,
    track_quantity: false,
    track_batches: false,
    base_unit: 'pcs',
    alt_units: null,
    price_cents: 0,
    qty: 0,
    ...patch,
  };
}

const ids = (list: { id: string }[]) => list.map((o) => o.id);

describe('buildItemPickerOptions ordering', () => {
  const next1 = variant('p-next', 'Cola Next', { variant_id: 'next-1', sku: 'CN-1' });
  const next2 = variant('p-next', 'Cola Next', { variant_id: 'next-2', sku: 'CN-2' });
  const cola = variant('p-cola', 'Cola', { variant_id: 'cola-1', sku: 'X1' });
  const tea = variant('p-tea', 'Tea', { variant_id: 'tea-1', sku: 'T1' });

  it.each([
    // Equal scores (the product name's prefix): the variants come before their header.
    ['cola', [next1, next2], ['next-1', 'next-2', 'product:p-next']],
    // A product name matched exactly lifts the header above its variants.
    ['cola', [cola], ['product:p-cola', 'cola-1']],
    // Groups by their best score: the exact "Cola" before the prefix match "Cola Next".
    ['cola', [next1, cola], ['product:p-cola', 'cola-1', 'next-1', 'product:p-next']],
    // A SKU outweighs the product name: the variant leads the header.
    ['cn-2', [next1, next2], ['next-2', 'product:p-next']],
    // An empty text lists everything, each variant ahead of its header.
    ['', [tea, next1], ['tea-1', 'product:p-tea', 'next-1', 'product:p-next']],
    // No match anywhere: nothing.
    ['zzz', [tea, cola], []],
  ])('%j over %#', (query, variants, expected) => {
    expect(ids(buildItemPickerOptions(query, variants))).toEqual(expected);
  });

  it('keeps a product\'s variants apart in the list under one header, led by its first matched variant', () => {
    const soap1 = variant('p-soap', 'Soap', { variant_id: 'soap-1', sku: 'AB-1' });
    const gel = variant('p-gel', 'Soap Gel', { variant_id: 'gel-1' });
    const soap2 = variant('p-soap', 'Soap', { variant_id: 'soap-2', sku: 'QQ-2' });
    const soap3 = variant('p-soap', 'Soap', { variant_id: 'soap-3', sku: 'QQ-3' });
    // "qq" misses the first soap and the gel: the soap group starts at its second variant.
    const options = buildItemPickerOptions('qq', [soap1, gel, soap2, soap3]);
    expect(ids(options)).toEqual(['soap-2', 'soap-3', 'product:p-soap']);
    expect(options.at(-1)?.variant.variant_id).toBe('soap-2');
    // Equal best scores: the product matched first in the list leads, each variant in list order.
    expect(ids(buildItemPickerOptions('soap', [soap1, gel, soap2]))).toEqual(['product:p-soap', 'soap-1', 'soap-2', 'gel-1', 'product:p-gel']);
  });

  it('never answers more than 150 options, nor more than asked', () => {
    const many = Array.from({ length: 120 }, (_, i) => variant(`p${i}`, `Cola ${i}`));
    expect(buildItemPickerOptions('cola', many)).toHaveLength(150);
    expect(buildItemPickerOptions('cola', many, { maxResults: 7 })).toHaveLength(7);
  });
});

describe('buildItemPickerOptions selection and units', () => {
  const box = JSON.stringify([
    { unit: 'BOX', factor: 12, price_cents: 1100 },
    { unit: 'CTN', factor: 24, sku: 'SOAP-CTN' },
  ]);
  const soap = variant('p-soap', 'Soap', {
    variant_id: 'soap',
    sku: 'SOAP-1',
    alt_units: box,
    price_cents: 100,
    qty: 30,
    track_quantity: true,
  });

  it('lists alternate units with their own note, price and stock when asked', () => {
    const options = buildItemPickerOptions('', [soap], { includeAltUnits: true, showPrice: true, showStock: true });
    expect(options.map((o) => [o.id, o.kind, o.note, o.price, o.stock])).toEqual([
      ['soap', 'variant', 'SOAP-1', 100, '30 PCS'],
      ['soap::BOX', 'unit', 'SOAP-1 — BOX', 1100, '2.5 BOX'],
      ['soap::CTN', 'unit', 'SOAP-CTN', 2400, '1.25 CTN'],
      ['product:p-soap', 'product', '', undefined, undefined],
    ]);
  });

  it('names a unit by its capitals alone when neither it nor the variant has a SKU', () => {
    const plain = variant('p-rice', 'Rice', { alt_units: JSON.stringify([{ unit: 'bag', factor: 5 }]) });
    const unit = buildItemPickerOptions('', [plain], { includeAltUnits: true }).find((o) => o.kind === 'unit');
    expect(unit?.note).toBe('BAG');
  });

  it.each([
    ['tracked stock at 0', { track_quantity: true, qty: 0 }, 'Out of stock'],
    ['serial units below 0', { is_serialized: true, qty: -1 }, 'Out of stock'],
    ['batches in gm', { track_batches: true, qty: 1250.5, base_unit: 'gm' }, '1,250.5 GM'],
    ['untracked stock', { qty: 5 }, undefined],
  ])('stock text for %s', (_case, patch, expected) => {
    const [first] = buildItemPickerOptions('', [variant('p', 'Item', patch)], { showStock: true });
    expect(first?.stock).toBe(expected);
  });

  it('scores units on their own: a query for one unit leads with it and drops the units that miss', () => {
    // The variant is kept (its unit matched) but scores nothing, so it trails.
    expect(ids(buildItemPickerOptions('soap-ctn', [soap], { includeAltUnits: true }))).toEqual(['soap::CTN', 'soap', 'product:p-soap']);
  });

  it.each([
    ['a chosen variant and unit are left out', 'auto', false, true, ['soap::CTN', 'product:p-soap']],
    ['a batch-tracked item picked by hand stays', 'manual', true, true, ['soap', 'soap::BOX', 'soap::CTN', 'product:p-soap']],
    ['batches picked automatically are left out too', 'auto', true, true, ['soap::CTN', 'product:p-soap']],
    ['without alwaysShowProduct the header still leads what remains', 'auto', false, false, ['soap::CTN', 'product:p-soap']],
  ] as const)('%s', (_case, mode, batches, always, expected) => {
    const options = buildItemPickerOptions('', [{ ...soap, track_batches: batches }], {
      includeAltUnits: true,
      selectedVariantIds: ['soap', 'soap::BOX'],
      batchFulfillmentMode: mode,
      alwaysShowProduct: always,
    });
    expect(ids(options)).toEqual(expected);
  });

  it.each([
    [true, ['product:p-tea']],
    [false, []],
  ])('a product whose only variant is chosen shows its header alone: alwaysShowProduct %s', (always, expected) => {
    const tea = variant('p-tea', 'Tea', { variant_id: 'tea' });
    expect(ids(buildItemPickerOptions('', [tea], { selectedVariantIds: ['tea'], alwaysShowProduct: always }))).toEqual(expected);
  });

  it('marks tags and serial tracking on variant options only', () => {
    const phone = variant('p-ph', 'Phone', {
      is_serialized: true,
      tags: '|narcotic|',
      alt_units: JSON.stringify([{ unit: 'BOX', factor: 2 }]),
    });
    const options = buildItemPickerOptions('', [phone], { includeAltUnits: true });
    expect(options.map((o) => [o.kind, o.serialized, o.tags.map((t) => t.key)])).toEqual([
      ['variant', true, ['narcotic']],
      ['unit', false, ['narcotic']],
      ['product', false, []],
    ]);
  });
});

describe('buildItemPickerOptions over a varied catalogue', () => {
  const names = ['Surf Excel', 'Shan Biryani Masala', 'Chaï Masala', 'دودھ پیک', 'چائے کی پتی', 'احمد علی', 'Olpers Milk', 'كتاب مدرسة'];
  const skus = ['SRF-1KG', 'SHN_BM 50', null, 'دودھ-15', 'CH 250', 'TP-DN-95'];
  const list: ItemPickerVariant[] = [];
  for (let i = 0; i < 160; i += 1) {
    const name = `${names[i % names.length] ?? ''}${i % 3 === 0 ? ` ${String(i)}` : ''}`;
    list.push(
      variant(`p${String(i >> 1)}`, name, {
        variant_id: `pv${String(i)}`,
        sku: skus[(i * 5) % skus.length] ?? null,
        alt_units: i % 4 === 0 ? JSON.stringify([{ unit: 'BOX', factor: 12, sku: i % 8 === 0 ? `BX-${String(i)}` : undefined }]) : null,
      }),
    );
  }
  // The hits by grading every field of every variant and unit, nothing passed over.
  const graded = (text: string) => {
    const query = prepareQuery(text);
    const out = new Set<string>();
    for (const v of list) {
      const name = prepareField(v.product_name);
      const own = [name, ...(v.sku ? [prepareField(v.sku, 1.06)] : []), ...(v.search_name ? [prepareField(v.search_name, 0.95)] : [])];
      let hit = scorePreparedFields(own, query) > 0;
      for (const unit of parseAltUnits(v.alt_units)) {
        const fields = [name, prepareField(unit.sku ?? unit.unit, 1.06), prepareField(unit.unit, 1)];
        if (scorePreparedFields(fields, query) <= 0) continue;
        out.add(`${v.variant_id}::${unit.unit}`);
        hit = true;
      }
      // A variant one of whose units matched is offered beside it.
      if (hit) out.add(v.variant_id);
    }
    return out;
  };
  it.each(['s', 'su', 'surf', 'surf e', 'masala', 'chai', 'box', 'bx 8', '50', 'srf1', 'دودھ', 'احمد', 'علي', 'کتاب', 'zz', 'ی'])(
    '%j offers every variant and unit that grades above 0, and no other',
    (text) => {
      const options = buildItemPickerOptions(text, list, { includeAltUnits: true, alwaysShowProduct: false, maxResults: 10_000 });
      const offered = new Set(options.filter((o) => o.kind !== 'product').map((o) => o.id));
      expect([...offered].sort()).toEqual([...graded(text)].sort());
    },
  );
});
