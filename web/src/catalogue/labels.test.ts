import { describe, expect, it } from 'vitest';
import {
  canonicalUnitWord,
  findNameDuplicates,
  findSkuDuplicates,
  normalizeProductName,
  parseSizeText,
  prepareLabelText,
  suggestNormalizedName,
  tidySku,
} from './labels';
import { barcodeKey, searchKey, skuKey, slugify } from './textKeys';

describe('text keys', () => {
  it.each([
    ['Crème  Brûlée!', 'creme brulee', 'creme brulee', 'creme-brulee', 'crmebrle'],
    ['Red-Bar_2', 'redbar2', 'red-bar_2', 'red-bar-2', 'redbar2'],
    ['  ', '', '', '', ''],
    ['چینی  1kg', 'چینی 1kg', 'چینی 1kg', '1kg', '1kg'],
    ['آٹا 1kg', 'اٹا 1kg', 'اٹا 1kg', '1kg', '1kg'],
    ['عصـــير مانجو', 'عصیر مانجو', 'عصیر مانجو', '', ''],
    // The typed search folds these letters so: the keys must hold the same form.
    ['چائے', 'چایے', 'چایے', '', ''],
    ['مكة ١٢', 'مکہ 12', 'مکہ 12', '', ''],
  ])('%j', (text, search, sku, slug, barcode) => {
    expect(searchKey(text)).toBe(search);
    expect(skuKey(text)).toBe(sku);
    expect(slugify(text)).toBe(slug);
    expect(barcodeKey(text)).toBe(barcode);
  });
});

describe('canonical labels', () => {
  it.each([
    ['500ml', '500 ML'],
    ['500 Ml.', '500 ML'],
    ['half kg', '0.5 KG'],
    ['6 x 250 ml', '6×250ML'],
    ['2x6x330ml', '2×6×330ML'],
    ['500ml 1l', '500 ML / 1 LTR'],
    ['Large Red', 'LG RED'],
    ['extra large navy', 'XL NAVY'],
    ['dark blue m', 'MTR DARK BLUE'],
    ['2 kilogrms', '2 KG'],
    ['Pepsi', 'PEPSI'],
    ['coca-cola', 'COCA-COLA'],
    ['250/500ml', '250/500 ML'],
    ['1,5 l', '1.5 LTR'],
    ['3 xl black', 'XXXL BLACK'],
    ['cream', 'CREAM'],
    ['', ''],
  ])('%j becomes %j', (typed, canonical) => {
    expect(normalizeProductName(typed)).toBe(canonical);
  });

  it('suggests the canonical form only when it differs', () => {
    expect(suggestNormalizedName('500ml')).toBe('500 ML');
    expect(suggestNormalizedName('500 ML')).toBeNull();
  });

  it.each([
    ['500ml  pouch', '500 ML POUCH'],
    ['2x250ml', '2X250 ML'],
    [' large   red ', 'LARGE RED'],
  ])('tidySku(%j) is %j', (typed, tidy) => {
    expect(tidySku(typed)).toBe(tidy);
  });

  it('prepares, parses sizes and matches unit spellings with a typo', () => {
    expect(prepareLabelText('A_B--c/d 1/2 1.5 x.y')).toBe('a b c d 1/2 1.5 x y');
    expect(parseSizeText('250/500 ml pouch')).toEqual({ qty: 250, qtyLabel: '250/500', unit: 'ml', unitSuffix: 'pouch', raw: '250/500 ml pouch' });
    expect(parseSizeText('kg')).toEqual({ unit: 'kg', raw: 'kg' });
    expect(parseSizeText('pepsi')).toBeNull();
    expect(canonicalUnitWord('mililiter')).toBe('ml');
    expect(canonicalUnitWord('kgz')).toBe('kgz'); // three letters get no fuzzy match
  });
});

describe('duplicate groups', () => {
  const row = (id: string, variant_id: string, name: string, sku: string | null) => ({ id, variant_id, name, product_name: name, sku });

  it('groups products by name key across at least two products, newest first', () => {
    const groups = findNameDuplicates([row('p2', 'v3', 'MILK ', '1L'), row('p1', 'v1', 'Milk', '1 ltr'), row('p1', 'v2', 'Milk', '2L'), row('p3', 'v4', 'Tea', null)]);
    expect(groups).toHaveLength(1);
    expect(groups[0]).toMatchObject({ normalizedName: 'milk', displayName: 'MILK ', productIds: ['p2', 'p1'] });
  });

  it('groups variants of one product by canonical SKU', () => {
    const groups = findSkuDuplicates([row('p1', 'v1', 'Milk', '1 ltr'), row('p1', 'v2', 'Milk', '1L'), row('p2', 'v3', 'Juice', '1L'), row('p1', 'v4', 'Milk', null)]);
    expect(groups.map((g) => [g.productId, g.normalizedSku, g.variants.map((v) => v.variant_id)])).toEqual([['p1', '1 LTR', ['v1', 'v2']]]);
  });
});
