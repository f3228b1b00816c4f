import { describe, expect, it } from 'vitest';
import { scannedForm } from '../../catalogue/barcodes';
import { findVariantByBarcode } from './barcodeIndex';

interface V {
  variant_id: string;
  barcode: string | null;
  search_barcode: string | null;
  barcodes: string | null;
  alt_units: string | null;
}

const v = (variant_id: string, barcode: string | null, extra: string[] = [], alt: { unit: string; barcode: string }[] = []): V => ({
  variant_id,
  barcode,
  search_barcode: barcode ? barcode.toLowerCase().replace(/[^a-z0-9]/g, '') : null,
  barcodes: extra.length ? JSON.stringify(extra) : null,
  alt_units: alt.length ? JSON.stringify(alt.map((a) => ({ ...a, factor: 12 }))) : null,
});

const list: V[] = [
  v('shirt', 'SH-01', ['555', '4242']),
  v('cola', '555', [], [{ unit: 'CTN', barcode: '4242' }, { unit: 'BOX', barcode: '9999' }]),
  v('water', '240719000001', ['555']),
  v('juice', null, ['9999']),
];

describe('findVariantByBarcode', () => {
  it.each([
    ['a main barcode', 'sh01', 'shirt', undefined],
    ['an extra barcode equal to another main barcode goes to the main one', '555', 'cola', undefined],
    ['an extra barcode wins over an alternate unit', '4242', 'shirt', undefined],
    ['an alternate-unit barcode answers with its unit', '9999', 'juice', undefined],
    ['an internal EAN-13 code scanned with its printed check digit', scannedForm('240719000001', 'EAN13'), 'water', undefined],
  ])('%s', (_case, code, variantId, altUnit) => {
    const hit = findVariantByBarcode(code, list);
    expect(hit?.variant.variant_id).toBe(variantId);
    expect(hit?.altUnit).toBe(altUnit);
  });

  it('answers the unit of an alternate-unit code that no other tier holds', () => {
    const hit = findVariantByBarcode('1234', [v('a', null), v('b', '77', [], [{ unit: 'CTN', barcode: '12-34' }])]);
    expect(hit).toMatchObject({ variant: { variant_id: 'b' }, altUnit: 'CTN' });
  });

  it.each([
    ['an empty code', '', list],
    ['an empty list', '555', []],
    ['an unknown code', '000', list],
  ])('answers null for %s', (_case, code, variants) => {
    expect(findVariantByBarcode(code, variants)).toBeNull();
  });

  it('keeps one index per list: a new list is indexed afresh, the same list is not rebuilt', () => {
    const first = [v('a', '111')];
    expect(findVariantByBarcode('111', first)?.variant.variant_id).toBe('a');
    // A change inside the same list object is not seen: the index was built for it once.
    first.push(v('b', '222'));
    expect(findVariantByBarcode('222', first)).toBeNull();
    expect(findVariantByBarcode('222', [...first])?.variant.variant_id).toBe('b');
  });
});
