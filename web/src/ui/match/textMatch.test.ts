import { describe, expect, it } from 'vitest';
import {
  MATCH_GRADES,
  matchesText,
  prepareField,
  prepareQuery,
  scoreFields,
  scoreMatch,
  scorePreparedFields,
  scoreText,
} from './textMatch';

describe('prepareQuery', () => {
  it('folds case, diacritics and blanks, and splits tokens, segments and parts', () => {
    const q = prepareQuery('  Café   AB12cd ');
    expect(q.text).toBe('cafe ab12cd');
    expect(q.compact).toBe('cafeab12cd');
    expect(q.tokens).toEqual(['cafe', 'ab12cd']);
    expect(q.segments).toEqual(['cafeab', '12', 'cd']);
    expect(q.alphaTokens).toEqual(['cafe', 'ab12cd']);
    expect(q.parts.map((p) => p.text)).toEqual(['cafe', 'ab12cd']);
    expect(q.parts[0]?.parts).toEqual([]);
  });

  it('keeps digit tokens apart, and leaves a text without letters or digits empty', () => {
    expect(prepareQuery('milk 500').digitTokens).toEqual(['500']);
    expect(prepareQuery('a-b').segments).toEqual([]);
    expect(prepareQuery(' - / ').empty).toBe(true);
  });

  // Urdu and Arabic are folded as Latin is: marks dropped, the letters written two ways as one.
  it.each([
    ['دودھ', 'دودھ'],
    ['  احمد   علی ', 'احمد علی'],
    ['علي', 'علی'],
    ['كتاب', 'کتاب'],
    ['مدرسه', 'مدرسہ'],
    ['مدرسة', 'مدرسہ'],
    ['مُحَمَّد', 'محمد'],
    ['أحمد', 'احمد'],
    ['آٹا', 'اٹا'],
    ['چائـــے', 'چایے'],
    ['چائے', 'چایے'],
    ['۱۲۳ ١٢', '123 12'],
  ])('%s folds to %s', (raw, folded) => {
    const q = prepareQuery(raw);
    expect(q.text).toBe(folded);
    expect(q.empty).toBe(false);
  });
});

describe('scoreMatch grades', () => {
  it.each([
    ['cafe', 'cafe', MATCH_GRADES.EXACT],
    ['احمد علی', 'احمد علي', MATCH_GRADES.EXACT],
    ['كريم', 'کریم', MATCH_GRADES.EXACT],
    ['احمدعلی', 'احمد علی', MATCH_GRADES.COMPACT_EXACT],
    ['ab12', 'AB-12', MATCH_GRADES.COMPACT_EXACT],
    ['coca cola', 'Coca-Cola', MATCH_GRADES.COMPACT_EXACT],
    ['Café', 'cafe', MATCH_GRADES.EXACT],
  ])('%s against %s grades %s', (query, value, expected) => {
    expect(scoreMatch(prepareField(value), prepareQuery(query))).toBeCloseTo(expected, 6);
  });

  it.each([
    // prefix: 0.84 + 0.035 × 3/10
    ['mil', 'milk powder', 0.8505],
    // word prefix: 0.68 + 0.035 × 3/10
    ['pow', 'milk powder', 0.6905],
    // contains at position 2 of 4: 0.56 + 0.035 × 2/4 − 0.035 × 2/24
    ['lk', 'milk', 0.56 + 0.0175 - 0.035 / 12],
    // segments ab, 12 found in order over a span of 5: 0.4 + 0.035 × 4/5
    ['ab12', 'ab-x12', 0.428],
    ['mp', 'milk powder', MATCH_GRADES.ACRONYM],
    // m, k, p at 0, 3 and 4: 0.2 + 0.035 × 3/5
    ['mkp', 'milk powder', 0.221],
    // "احمد" starts "احمد علی": 0.84 + 0.035 × 4/7
    ['احمد', 'احمد علی', 0.86],
    ['علی', 'احمد علی', 0.68 + 0.035 * (3 / 7)],
    ['ملک', 'دودھ ملک پیک', 0.68 + 0.035 * (3 / 10)],
  ])('%s against %s scores %s', (query, value, expected) => {
    expect(scoreMatch(prepareField(value), prepareQuery(query))).toBeCloseTo(expected, 6);
  });

  it('orders grades: prefix over word prefix over contains over subsequence', () => {
    const q = prepareQuery('pow');
    const prefix = scoreMatch(prepareField('powder'), q);
    const word = scoreMatch(prepareField('milk powder'), q);
    const contains = scoreMatch(prepareField('gunpowder'), q);
    const sub = scoreMatch(prepareField('pillow'), q);
    expect(prefix).toBeGreaterThan(word);
    expect(word).toBeGreaterThan(contains);
    expect(contains).toBeGreaterThan(sub);
  });

  it('answers 0 when the first character is missing or the query is empty', () => {
    expect(scoreMatch(prepareField('milk'), prepareQuery('xyz'))).toBe(0);
    expect(scoreText('milk', prepareQuery('   '))).toBe(0);
    expect(scoreText(null, prepareQuery('milk'))).toBe(0);
    expect(matchesText('milk', prepareQuery('zz'))).toBe(false);
  });
});

describe('several fields', () => {
  it('lets the words of a query match different fields, at 0.7 of their mean', () => {
    const q = prepareQuery('olpers 1500ml');
    const name = prepareField('Olpers Milk');
    const sku = prepareField('SKU-1500ML');
    const alone = Math.max(scoreMatch(name, q), scoreMatch(sku, q));
    const combined = scorePreparedFields([name, sku], q);
    expect(alone).toBeLessThan(MATCH_GRADES.WORD_PREFIX);
    const olpers = scoreMatch(name, prepareQuery('olpers'));
    const size = scoreMatch(sku, prepareQuery('1500ml'));
    expect(combined).toBeCloseTo(0.7 * ((olpers + size) / 2), 6);
  });

  it('weights each field and skips empty values', () => {
    const q = prepareQuery('tea');
    expect(scoreFields([{ value: 'tea', weight: 0.5 }, { value: '' }, { value: null }], q)).toBeCloseTo(0.5, 6);
    expect(scoreFields([{ value: 1500 }], prepareQuery('1500'))).toBe(MATCH_GRADES.EXACT);
  });
});
