import { describe, expect, it } from 'vitest';
import {
  coerceFixedQty,
  fixedQtyInBaseUnits,
  formatQty,
  fromFixedQty,
  roundHalfUp,
  roundQty,
  roundQty3,
  scaleFixedQty,
  toFixedQty,
} from './quantity';
import {
  UNITS_OF_MEASURE,
  altUnitAmountLabel,
  altUnitSku,
  formatQtyWithUnit,
  getAltUnitOptions,
  isAltUnitBarcodeTaken,
  normalizeUnit,
  parseAltUnits,
  quickQtyPresets,
  serializeAltUnits,
  suggestAltUnits,
  toBaseQty,
  unitConversionFactor,
  unitLabel,
  weighUnitChoices,
} from './units';

describe('fixed-point quantities', () => {
  it.each([
    [1.23456, 12346],
    [1.00005, 10001], // 10000.4999… in binary: the decimal half still rounds up
    [0.00005, 1],
    [-0.00005, 0],
    [-0.00015, -1],
    [2.5, 25000],
    [Infinity, 0],
    [Number.NaN, 0],
  ])('toFixedQty(%s) is %s', (q, stored) => {
    expect(toFixedQty(q)).toBe(stored);
    expect(Object.is(toFixedQty(q), -0)).toBe(false);
  });

  it('reads stored quantities back and rounds decimals to four places', () => {
    expect(fromFixedQty(12346)).toBe(1.2346);
    expect(roundQty(1.00005)).toBe(1.0001);
    expect(roundQty3(2.0005)).toBe(2.001);
    expect(roundQty3(1.0005)).toBe(1.001); // binary 1.0005 sits below the half; toFixed gave 1
    expect(roundQty3(-0.0005)).toBe(0); // halves go up, never away from zero
    expect(roundHalfUp(-2.5)).toBe(-2);
  });

  it.each([
    [30000, 120000, 360000], // 3 boxes of 12
    [30000, undefined, 30000],
    [15000, 5000, 7500],
    [3, 5000, 2], // 0.00015: a half rounds up
    [-3, 5000, -1], // −1.5 rounds up to −1, never away from zero
  ])('fixedQtyInBaseUnits(%s, %s) is %s', (qty, factor, base) => {
    expect(fixedQtyInBaseUnits(qty, factor)).toBe(base);
  });

  it('coerces any stored or typed value to an integer', () => {
    expect(coerceFixedQty('1,250.5')).toBe(1251);
    expect(coerceFixedQty(' abc ')).toBe(0);
    expect(coerceFixedQty(10n)).toBe(10);
    expect(coerceFixedQty(null)).toBe(0);
    expect(scaleFixedQty('2', 0.25)).toBe(1);
    expect(scaleFixedQty(4, Number.NaN)).toBe(0);
  });

  it.each([
    [2.5, '2.5'],
    [10, '10'],
    [0.00001, '0'],
    [Number.NaN, '0'],
  ])('formatQty(%s) shows %s', (q, text) => {
    expect(formatQty(q)).toBe(text);
  });

  it.each([
    [1234567.891, 'kg', 2, '1,234,567.89 KG'],
    [-1500, undefined, 0, '-1,500'],
    [1250.5, 'kg', 4, '1,250.5 KG'],
    [3, 'carton', 4, '3 CARTON'],
    [Infinity, 'kg', 4, '0'],
  ])('formatQtyWithUnit(%s, %s, %s) shows %s', (q, unit, decimals, text) => {
    expect(formatQtyWithUnit(q, unit, decimals)).toBe(text);
  });
});

describe('units', () => {
  it('has 93 entries over 92 codes, labels in capitals', () => {
    expect(UNITS_OF_MEASURE).toHaveLength(93);
    expect(new Set(UNITS_OF_MEASURE.map((u) => u.value)).size).toBe(92);
    expect(unitLabel('floz')).toBe('FL OZ');
    expect(UNITS_OF_MEASURE.find((u) => u.value === 'yd')?.group).toBe('units.groupLength');
  });

  it.each([
    [' G ', 'gm'],
    ['M', 'mtr'],
    ['t', 'ton'],
    ['Carton', 'carton'],
    ['', ''],
  ])('normalizeUnit(%j) is %j', (code, normal) => {
    expect(normalizeUnit(code)).toBe(normal);
  });

  it('converts within a family only', () => {
    expect(unitConversionFactor('kg', 'gm')).toBe(1000);
    expect(unitConversionFactor('kg', 'ltr')).toBe(1);
    expect(unitConversionFactor('box', 'pcs')).toBe(1);
    expect(weighUnitChoices('ton')).toEqual(['ton', 'kg', 'gm', 'lb', 'oz']);
    expect(weighUnitChoices('box')).toEqual(['box']);
    expect(quickQtyPresets('kg')).toEqual([0.25, 0.5, 1, 2]);
    expect(quickQtyPresets('gm')).toEqual([100, 250, 500, 1000]);
  });

  it('suggests packs, conversions or counts, then packaging, without units already there', () => {
    const pcs = suggestAltUnits('pcs', ['BOX']).map((s) => s.unit);
    expect(pcs.slice(0, 7)).toEqual(['PACK', 'DZ', 'HALF DZ', 'PAIR', 'GROSS', 'SCORE', 'REAM']);
    expect(pcs).not.toContain('BOX');
    expect(pcs).toContain('CTN');
    const kg = suggestAltUnits('kg', []);
    expect(kg.slice(0, 6).map((s) => [s.unit, s.factor])).toEqual([
      ['PACK', undefined],
      ['GM', 0.001],
      ['MG', 0.000001],
      ['LB', 0.453592],
      ['OZ', 0.0283495],
      ['TON', 1000],
    ]);
    expect(kg.map((s) => s.unit)).not.toContain('DZ');
  });
});

describe('alternate units', () => {
  it('keeps only valid records and writes the optional keys that are present', () => {
    const json = JSON.stringify([{ unit: 'BOX', factor: 12 }, { unit: '', factor: 3 }, { unit: 'CTN', factor: 0 }, { unit: 'DZ', factor: 12, price_cents: 0, sku: '' }]);
    expect(parseAltUnits(json)).toEqual([{ unit: 'BOX', factor: 12 }, { unit: 'DZ', factor: 12, price_cents: 0 }]);
    expect(parseAltUnits('not json')).toEqual([]);
    expect(parseAltUnits('{"unit":"BOX"}')).toEqual([]);
    expect(serializeAltUnits([])).toBeNull();
    expect(serializeAltUnits([{ unit: 'BOX', factor: 12, price_cents: 0 }])).toBe('[{"unit":"BOX","factor":12,"price_cents":0}]');
  });

  const variant = {
    variant_id: 'v1',
    base_unit: 'pcs',
    sku: 'A100',
    price_cents: 150,
    track_quantity: true,
    qty: 30,
    alt_units: JSON.stringify([{ unit: 'BOX', factor: 12, barcode: '999' }, { unit: 'PACK', factor: 6, price_cents: 800, sku: 'P6' }]),
  };

  it('offers each alternate unit with its price, content and what the stock allows', () => {
    expect(getAltUnitOptions(variant)).toEqual([
      { unit: 'BOX', factor: 12, price_cents: 1800, maxQty: 2.5, amountLabel: '12 PCS', sku: 'A100-BOX', barcode: '999' },
      { unit: 'PACK', factor: 6, price_cents: 800, maxQty: 5, amountLabel: '6 PCS', sku: 'P6' },
    ]);
    expect(altUnitSku('BOX', null)).toBe('-BOX');
    expect(altUnitAmountLabel({ base_unit: 'kg' }, 0.5)).toBe('0.5 KG');
  });

  it('converts to base units and refuses a unit the variant does not have', () => {
    expect(toBaseQty(2, 'BOX', variant)).toBe(24);
    expect(toBaseQty(2, 'PCS', variant)).toBe(2);
    expect(() => toBaseQty(1, 'CRATE', variant)).toThrow('Unknown unit "CRATE" for variant with base_unit "pcs"');
  });

  it('finds an alternate-unit barcode except on the unit being edited', () => {
    expect(isAltUnitBarcodeTaken('9-9-9', [variant], 'other')).toBe(true);
    expect(isAltUnitBarcodeTaken('999', [variant], 'v1', 'BOX')).toBe(false);
    expect(isAltUnitBarcodeTaken('999', [variant], 'v1')).toBe(true);
    expect(isAltUnitBarcodeTaken('--', [variant], 'other')).toBe(false);
  });
});
