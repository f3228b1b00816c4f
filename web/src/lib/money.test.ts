import { afterEach, describe, expect, it } from 'vitest';
import {
  effectivePaymentType,
  formatMoney,
  formatMoneyPlain,
  fromCents,
  parseCents,
  paymentMethodLabelKey,
  readTypedPercent,
  setCurrencySymbolSource,
  splitMoney,
  toCents,
} from './money';

afterEach(() => {
  setCurrencySymbolSource(() => '');
});

describe('formatting stored amounts', () => {
  it.each([
    [123456, '1,234.56'],
    [123400, '1,234'],
    [5, '0.05'],
    [0, '0'],
    [-123400, '-1,234'],
    [123456789012, '1,234,567,890.12'],
    ['1,234', '12.34'],
    [12n, '0.12'],
  ])('%s hundredths without a symbol read %s', (value, text) => {
    expect(formatMoney(value)).toBe(text);
  });

  it('puts the sign before the symbol, trims the symbol and ignores a blank one', () => {
    setCurrencySymbolSource(() => 'Rs');
    expect(formatMoney(-123400)).toBe('-Rs1,234');
    expect(formatMoney(-123400, false)).toBe('-1,234');
    setCurrencySymbolSource(() => '  Rs ');
    expect(formatMoney(500)).toBe('Rs5');
    setCurrencySymbolSource(() => '   ');
    expect(formatMoney(500)).toBe('5');
    setCurrencySymbolSource(() => null);
    expect(formatMoney(500)).toBe('5');
  });

  it('reads the symbol at every call', () => {
    let symbol = 'Rs';
    setCurrencySymbolSource(() => symbol);
    expect(formatMoney(100)).toBe('Rs1');
    symbol = 'AED';
    expect(formatMoney(100)).toBe('AED1');
  });

  it.each([
    [123400, '1234.00'],
    [-5, '-0.05'],
    [0, '0.00'],
    [99, '0.99'],
  ])('plain form of %d is %s', (value, text) => {
    expect(formatMoneyPlain(value)).toBe(text);
  });

  it('splits sign and amount', () => {
    expect(splitMoney(-123456)).toEqual({ sign: '-', num: '1,234.56' });
    expect(splitMoney(-0)).toEqual({ sign: '', num: '0' });
  });
});

describe('converting amounts', () => {
  it.each([
    ['the text 1,234', '1,234', 1234],
    ['a text that is no number', 'abc', 0],
    ['a missing value', undefined, 0],
    ['null', null, 0],
    ['an infinite number', Infinity, 0],
    ['a half', 12.5, 13],
    ['a negative half', -12.5, -12],
    ['a text with blanks', ' 42 ', 42],
    ['a big integer', 9007199254740991n, 9007199254740991],
    ['an object', { cents: 5 }, 0],
  ])('parseCents of %s', (_case, value, cents) => {
    expect(parseCents(value)).toBe(cents);
  });

  it.each([
    [19.99, 1999],
    [0.1 + 0.2, 30],
    [1.005, 101],
    [0.145, 15],
    [-0.145, -14],
    [12, 1200],
    [NaN, 0],
  ])('toCents(%d) is %d', (amount, cents) => {
    expect(toCents(amount)).toBe(cents);
  });

  it('fromCents divides without rounding', () => {
    expect(fromCents(1999)).toBe(19.99);
    expect(fromCents(5)).toBe(0.05);
  });
});

describe('payments', () => {
  it.each([
    ['nothing paid of a positive total', 'cash', 0, 5000, 'credit'],
    ['part paid', 'cash', 2000, 5000, 'partial'],
    ['paid in full', 'cash', 5000, 5000, 'cash'],
    ['the paid amount unknown', 'cash', null, 5000, 'cash'],
    ['a zero total', 'card', 0, 0, 'card'],
    ['a refund that paid back too much', 'cash', -100, 5000, 'credit'],
  ])('%s', (_case, type, paid, total, expected) => {
    expect(effectivePaymentType(type, paid, total)).toBe(expected);
  });

  it.each([
    [' Cash ', 'common.payment.cash'],
    ['E-WALLET', 'common.payment.ewallet'],
    ['ewallet', 'common.payment.ewallet'],
    ['bank_transfer', 'common.payment.bank'],
    ['cheque', undefined],
    [null, undefined],
  ])('the label key of %s', (method, key) => {
    expect(paymentMethodLabelKey(method)).toBe(key);
  });
});

describe('typed percentages', () => {
  it.each([
    ['', { kind: 'blank' }],
    ['  ', { kind: 'blank' }],
    ['0', { kind: 'percent', value: 0 }],
    ['-0', { kind: 'percent', value: 0 }],
    ['12.5', { kind: 'percent', value: 12.5 }],
    ['۱۰', { kind: 'percent', value: 10 }],
    ['100', { kind: 'percent', value: 100 }],
    ['abc', { kind: 'refused', problem: 'notANumber' }],
    ['5x', { kind: 'refused', problem: 'notANumber' }],
    ['5%', { kind: 'refused', problem: 'notANumber' }],
    ['1e2', { kind: 'refused', problem: 'notANumber' }],
    ['-5', { kind: 'refused', problem: 'negative' }],
    ['100.01', { kind: 'refused', problem: 'overHundred' }],
  ] as const)('reads %j as %j', (text, expected) => {
    expect(readTypedPercent(text)).toEqual(expected);
  });
});
