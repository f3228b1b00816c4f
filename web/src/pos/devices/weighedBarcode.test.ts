import { describe, expect, it } from 'vitest';
import { ean13CheckDigit, parseWeighedBarcode } from './weighedBarcode';

describe('label-scale barcodes', () => {
  it.each([
    ['a valid code for 125 cents', '2123456001259', { itemCode: '2123456', amountCents: 125 }],
    ['the largest amount', '2000001999998', { itemCode: '2000001', amountCents: 99_999 }],
    ['a wrong check digit', '2123456001254', null],
    ['all five amount digits zero', '2123456000009', null],
    ['twelve digits', '212345600125', null],
    ['fourteen digits', '21234560012590', null],
    ['a letter inside', '21234A6001259', null],
    ['a valid EAN-13 of a shop item (not starting with 2)', '4006381333931', null],
    ['blanks around a valid code', ' 2123456001259 ', null],
  ])('%s', (_name, code, expected) => {
    expect(parseWeighedBarcode(code)).toEqual(expected);
  });

  it('computes the check digit of known product codes', () => {
    expect(ean13CheckDigit('400638133393')).toBe(1);
    expect(ean13CheckDigit('590123412345')).toBe(7);
  });
});
