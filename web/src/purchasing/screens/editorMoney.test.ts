import { describe, expect, it } from 'vitest';
import { clampAdvance } from '../rules';
import { expiryForBox, lineMoney, lineTotal, maxPaidNow, serialLineMoney, typedCents } from './editorMoney';
import { readTypedExpiry } from '../../catalogue/screens/expiryText';

describe('purchase editor money rules', () => {
  it.each([
    ['1,000.00 typed as the total over 3', { qty: '3', cost: '', total: '1,000.00' }, { qty: 3, cost_cents: 33333, total_cents: 100000 }],
    ['2 cartons of 12 at 1,200.00', { qty: '2', cost: '1,200.00', factor: 12 }, { qty: 24, cost_cents: 10000, total_cents: null, unit_cost_cents: 120000, factor: 12 }],
    ['Urdu digits', { qty: '۳', cost: '۱۲۵٫۵۰' }, { qty: 3, cost_cents: 12550, total_cents: null, unit_cost_cents: 12550, factor: 1 }],
    ['Arabic digits in a carton', { qty: '٢', cost: '٦٠', factor: 6 }, { qty: 12, cost_cents: 1000, total_cents: null, unit_cost_cents: 6000, factor: 6 }],
    ['a half unit', { qty: '0.5', cost: '80' }, { qty: 0.5, cost_cents: 8000, total_cents: null, unit_cost_cents: 8000, factor: 1 }],
  ])('%s', (_name, typed, sent) => {
    expect(lineMoney(typed)).toEqual(sent);
  });

  it('keeps a typed total as the line total', () => {
    const m = lineMoney({ qty: '3', cost: '', total: '1000' });
    expect(m && lineTotal(m)).toBe(100000);
    const c = lineMoney({ qty: '2', cost: '1200', factor: 12 });
    expect(c && lineTotal(c)).toBe(240000);
  });

  it.each([
    ['5 boxes of 12 at 5,500', { qty: '5', cost: '5500', factor: 12 }, 2_750_000],
    ['6 boxes of 12 at 5,500', { qty: '6', cost: '5500', factor: 12 }, 3_300_000],
    ['1.5 boxes of 12 at 5,500', { qty: '1.5', cost: '5500', factor: 12 }, 825_000],
    ['3 packs of 7 at 100', { qty: '3', cost: '100', factor: 7 }, 30_000],
  ])('a line in a unit of many pieces totals its quantity times the price typed: %s', (_name, typed, total) => {
    const m = lineMoney(typed);
    expect(m && lineTotal(m)).toBe(total);
  });

  it.each([
    ['no quantity', { qty: '', cost: '10' }],
    ['zero quantity', { qty: '0', cost: '10' }],
    ['negative cost', { qty: '1', cost: '-5' }],
    ['words for a cost', { qty: '1', cost: 'abc' }],
    ['hex for a quantity', { qty: '0x10', cost: '1' }],
  ])('refuses %s', (_name, typed) => {
    expect(lineMoney(typed)).toBeNull();
  });

  it.each([
    // An advance of 500 on a bill of 800 leaves at most 300 to pay now.
    [80000, 50000, 30000],
    [80000, 0, 80000],
    [80000, 90000, 0],
  ])('a bill of %i with advance %i may take %i now', (total, advance, now) => {
    expect(maxPaidNow(total, advance)).toBe(now);
  });

  it('uses no more advance than the bill leaves', () => {
    const advance = clampAdvance(50000, 80000, 0, 100000);
    expect(advance).toBe(50000);
    expect(maxPaidNow(80000, advance)).toBe(30000);
  });

  it.each([
    ['2027-03-09', '2027-03-09'],
    ['۲۰۲۷-۰۳-۰۹', '2027-03-09'],
    ['03/27', '2027-03-31'],
    ['02/2028', '2028-02-29'],
    ['09/03/2027', '2027-03-09'],
    ['9-3-2027', '2027-03-09'],
    ['09.03.27', '2027-03-09'],
    ['۰۹/۰۳/۲۰۲۷', '2027-03-09'],
    ['29/02/2027', undefined],
    ['09/03-2027', undefined],
    ['', null],
    ['2027-02-30', undefined],
    ['13/27', undefined],
    ['soon', undefined],
  ])('expiry %s reads as %s', (text, iso) => {
    expect(readTypedExpiry(text)).toBe(iso);
  });

  it('shows a stored expiry in the box as the day is written everywhere, and reads it back', () => {
    expect(expiryForBox('2027-03-09')).toBe('09/03/2027');
    expect(readTypedExpiry(expiryForBox('2027-03-09'))).toBe('2027-03-09');
    expect([expiryForBox(null), expiryForBox('03/27'), expiryForBox('2027-02-30')]).toEqual(['', '03/27', '2027-02-30']);
  });

  it('reads amounts with grouping and foreign digits', () => {
    expect(typedCents('1,000.00')).toBe(100000);
    expect(typedCents('١٬٢٠٠')).toBe(120000);
    expect(typedCents('x')).toBeNaN();
  });

  it.each([
    ['three units at the line cost', { cost: '500', costs: [null, null, null] }, { qty: 3, cost_cents: 50000, total_cents: 150000 }],
    ['a unit with its own cost', { cost: '500', costs: [null, 450.5] }, { qty: 2, cost_cents: 50000, total_cents: 95050 }],
    ['no line cost when every unit has one', { cost: '', costs: [100, 200] }, { qty: 2, cost_cents: 0, total_cents: 30000 }],
  ])('a serialized line: %s', (_name, line, sent) => {
    expect(serialLineMoney(line)).toEqual(sent);
  });

  it.each([
    ['no units', { cost: '500', costs: [] }],
    ['no line cost for a unit without its own', { cost: '', costs: [100, null] }],
    ['an unreadable line cost', { cost: 'x', costs: [null] }],
  ])('refuses a serialized line with %s', (_name, line) => {
    expect(serialLineMoney(line)).toBeNull();
  });
});
