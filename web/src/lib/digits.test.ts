import { describe, expect, it } from 'vitest';
import { coerceFixedQty } from '../catalogue/quantity';
import { numberOf } from '../catalogue/screens/variantForm';
import { asciiDigits, parseDecimal } from './digits';
import { parseCents } from './money';

describe('typed figures from any keyboard', () => {
  it.each([
    ['1234.5', 1234.5],
    ['١٢٣٤٫٥', 1234.5],
    ['۱۲۳۴٫۵', 1234.5],
    ['١٬٢٣٤٫٥٠', 1234.5],
    ['۱٬۲۳۴', 1234],
    ['1,234.50', 1234.5],
    ['  ٧  ', 7],
    ['-۵', -5],
    ['٫٥', 0.5],
    ['۵٫', 5],
    ['٠', 0],
    // A figure typed partly on each keyboard still reads digit by digit.
    ['1٢۳', 123],
  ])('%j reads %d', (typed, value) => {
    expect(parseDecimal(typed)).toBe(value);
  });

  it.each([
    [''],
    ['   '],
    ['0x10'],
    ['۰x۱۰'],
    ['1e5'],
    ['١e٥'],
    ['Infinity'],
    ['12abc'],
    ['١٢abc'],
    ['1.2.3'],
    ['١٫٢٫٣'],
    ['--5'],
    ['1 000'],
    ['٥٪'],
  ])('%j is no number', (typed) => {
    expect(parseDecimal(typed)).toBeNaN();
  });

  it('reads an ASCII comma as the decimal mark only when asked, and never the Arabic thousands separator', () => {
    expect(parseDecimal('1,5', { decimalComma: true })).toBe(1.5);
    expect(parseDecimal('١,٥', { decimalComma: true })).toBe(1.5);
    expect(parseDecimal('١٬٠٠٠', { decimalComma: true })).toBe(1000);
    expect(parseDecimal('1,5')).toBe(15);
  });

  it('changes figures only, so letters and codes stay as typed', () => {
    expect(asciiDigits('SKU-۱۲ ab٣')).toBe('SKU-12 ab3');
    expect(asciiDigits('چائے 500g')).toBe('چائے 500g');
    expect(asciiDigits('٪')).toBe('٪');
  });

  it.each([
    ['stored cents', () => parseCents('١٬٢٣٤'), 1234],
    ['stored fixed quantity', () => coerceFixedQty('۲۵۰۰۰'), 25000],
    ['item form number', () => numberOf('۱۲٫۵'), 12.5],
    ['item form empty field', () => numberOf('  '), null],
  ])('the %s parser reads Arabic figures', (_parser, read, expected) => {
    expect(read()).toBe(expected);
  });

  it('the item form refuses an exponent', () => {
    expect(numberOf('1e5')).toBeNaN();
  });
});
