import { describe, expect, it } from 'vitest';
import {
  buildBarcodeIndex,
  clampCodeLength,
  extraBarcodeColumns,
  gs1CheckDigit,
  hasValidGs1CheckDigit,
  internalCodeShape,
  isExtraBarcodeTaken,
  isValidForSymbology,
  lookupBarcode,
  makeBarcodeGenerator,
  needsGeneratedBarcode,
  parseExtraBarcodes,
  scannedForm,
  takenBarcodeKeys,
} from './barcodes';

const BUSINESS = '4071930a-77bc-4d00-9e11-5c2f00000001';

describe('symbology validity', () => {
  it.each([
    ['', 'CODE128', true],
    ['ABC-1', 'CODE128', false],
    ['890123456789', 'EAN13', false],
    ['8901234567890', 'EAN13', false], // a foreign 13-digit code is never replaced
    ['2407190000011', 'EAN13', true], // an internal code made for another length is
    ['24071900001', 'UPC', false],
    ['12345', 'UPC', false],
    ['2abc', 'UPC', true],
  ])('needsGeneratedBarcode(%j, %s) is %s', (code, symbology, needs) => {
    expect(needsGeneratedBarcode(code, symbology)).toBe(needs);
  });

  it('checks fixed digit counts and clamps free lengths', () => {
    expect(isValidForSymbology(' 123456789012 ', 'EAN13')).toBe(true);
    expect(isValidForSymbology('12345678901a', 'EAN13')).toBe(false);
    expect(isValidForSymbology('x', 'unknown')).toBe(true);
    expect([clampCodeLength(3), clampCodeLength(99), clampCodeLength('13.9'), clampCodeLength('x')]).toEqual([10, 14, 13, 12]);
  });

  it.each([
    // A stored EAN-13 with its check digit, as printed on a packet.
    ['8964000123454', 'EAN13', true],
    ['5901234123457', 'EAN13', true],
    ['8964000123457', 'EAN13', false],
    ['89640001234571', 'EAN13', false],
    ['036000291452', 'UPC', true],
    ['036000291453', 'UPC', false],
    ['03600029145', 'UPC', true],
  ])('isValidForSymbology(%j, %s) is %s', (code, symbology, valid) => {
    expect(isValidForSymbology(code, symbology)).toBe(valid);
  });

  it.each([
    ['CODE128', undefined, 5, 6],
    ['EAN13', undefined, 5, 6],
    ['UPC', undefined, 5, 5],
    ['CODE128', 14, 5, 8],
    ['CODE39', 10, 5, 4],
  ])('%s at %s has %s business and %s sequence digits', (symbology, length, business, sequence) => {
    const shape = internalCodeShape(BUSINESS, symbology, length);
    expect([shape.businessDigits, shape.sequenceDigits]).toEqual([business, sequence]);
    expect(shape.prefix).toBe(`2${'40719300779'.slice(0, business)}`);
  });
});

describe('internal code generation', () => {
  it('starts at 1 in the business range and continues after the largest code used there', () => {
    const next = makeBarcodeGenerator(BUSINESS, new Set(), 'CODE128');
    expect(next()).toBe('240719000001');
    const taken = new Set(['240719000041', '240719000007', '240719999', '999999000099']);
    const later = makeBarcodeGenerator(BUSINESS, taken, 'CODE128');
    expect([later(), later()]).toEqual(['240719000042', '240719000043']);
    expect(taken.has('240719000043')).toBe(true);
  });

  it('skips a code already taken and pads a business without digits with zeros', () => {
    const taken = new Set(['200000000001', '200000000000']);
    const next = makeBarcodeGenerator('local', taken, 'CODE128');
    expect(next()).toBe('200000000002');
  });

  it('raises the range error after the last number of a 10-digit code', () => {
    const taken = new Set(['2407199998']);
    const next = makeBarcodeGenerator(BUSINESS, taken, 'CODE128', 10);
    expect(next()).toBe('2407199999');
    expect(() => next()).toThrow('Ran out of barcode numbers for this type/length — increase the code length.');
  });
});

describe('check digits and scanning', () => {
  it.each([
    ['400638133393', 1],
    ['590123412345', 7],
    ['03600029145', 2], // UPC-A
  ])('the GS1 check digit of %s is %s', (data, digit) => {
    expect(gs1CheckDigit(data)).toBe(digit);
    expect(hasValidGs1CheckDigit(`${data}${digit}`)).toBe(true);
    expect(hasValidGs1CheckDigit(`${data}${(digit + 1) % 10}`)).toBe(false);
  });

  const variants = [
    { variant_id: 'a', barcode: '240719000001', search_barcode: '240719000001', barcodes: null, alt_units: null },
    { variant_id: 'b', barcode: 'X-1', search_barcode: 'x1', barcodes: JSON.stringify(['555']), alt_units: JSON.stringify([{ unit: 'BOX', factor: 12, barcode: '777' }]) },
    { variant_id: 'c', barcode: '555', search_barcode: '555', barcodes: null, alt_units: null },
  ];
  const index = buildBarcodeIndex(variants);

  it('finds main barcodes first, then extra, then alternate-unit codes with their unit', () => {
    expect(lookupBarcode(index, '555')?.variant.variant_id).toBe('c');
    expect(lookupBarcode(index, 'x1')?.variant.variant_id).toBe('b');
    expect(lookupBarcode(index, '777')).toMatchObject({ variant: { variant_id: 'b' }, altUnit: 'BOX' });
    expect(lookupBarcode(index, '000')).toBeNull();
  });

  it('finds an internal EAN-13 code by the printed code with its check digit', () => {
    const printed = scannedForm('240719000001', 'EAN13');
    expect(printed).toHaveLength(13);
    expect(lookupBarcode(index, printed)?.variant.variant_id).toBe('a');
    expect(lookupBarcode(index, '2407190000010')).toBeNull(); // a wrong check digit finds nothing
  });
});

describe('extra barcodes', () => {
  it('reads text and object elements, trims, drops empty keys and repeats', () => {
    const json = JSON.stringify(['123', { code: ' 123 ' }, { code: 'ABC', label: ' Blue ' }, { code: '--' }, 7, null]);
    expect(parseExtraBarcodes(json)).toEqual([{ code: '123' }, { code: 'ABC', label: 'Blue' }]);
    expect(parseExtraBarcodes('{')).toEqual([]);
    expect(extraBarcodeColumns(parseExtraBarcodes(json))).toEqual({
      barcodes: '[{"code":"123"},{"code":"ABC","label":"Blue"}]',
      search_barcodes: '|123|abc|',
    });
    expect(extraBarcodeColumns([])).toEqual({ barcodes: null, search_barcodes: null });
  });

  it('tells which loaded variants use a code', () => {
    const rows = [{ variant_id: 'v', barcode: '1', search_barcodes: '|123|abc|', alt_units: JSON.stringify([{ unit: 'BOX', factor: 2, barcode: 'B-9' }]) }];
    expect(isExtraBarcodeTaken('A-B-C', rows, 'other')).toBe(true);
    expect(isExtraBarcodeTaken('abc', rows, 'v')).toBe(false);
    expect(takenBarcodeKeys(rows)).toEqual(new Set(['1', 'b9']));
  });
});
