import { afterEach, describe, expect, it } from 'vitest';
import type { MessageTree } from '../messages';
import { createMemoryLocaleSource, resetLocaleSource, setLocaleSource, setMemoryLocale } from './locale';
import { lookupIn, lookupMessage, pluralKey, substitute, translate } from './lookup';

afterEach(() => {
  resetLocaleSource();
  setMemoryLocale('en');
});

const catalogues: Record<string, MessageTree> = {
  en: { nav: { pos: 'POS', sales: 'Sales' }, common: { save: 'Save', blank: '' } },
  ur: { nav: { pos: 'پوائنٹ آف سیل', sales: '' }, common: { save: 'محفوظ کریں' } },
};

describe('lookup and fallback', () => {
  it.each([
    ['a key the language holds', 'nav.pos', 'ur', 'پوائنٹ آف سیل'],
    ['a key missing in the language', 'common.blank', 'ur', ''],
    ['an empty text in the language', 'nav.sales', 'ur', 'Sales'],
    ['a key missing everywhere', 'nav.nope', 'ur', 'nav.nope'],
    ['a group instead of a text', 'nav', 'ur', 'nav'],
    ['a walk past a text', 'nav.pos.more', 'en', 'nav.pos.more'],
    ['a language without a catalogue', 'common.save', 'ar', 'Save'],
    ['a code the registry does not hold', 'common.save', 'xx', 'Save'],
    ['an inherited property name', 'nav.constructor', 'en', 'nav.constructor'],
  ])('%s', (_case, key, locale, expected) => {
    expect(lookupIn(catalogues, key, locale)).toBe(expected);
  });

  it('answers an empty English text as it is rather than the key', () => {
    expect(lookupIn(catalogues, 'common.blank', 'en')).toBe('');
  });

  it('serves the real catalogues, each key in the language asked for', () => {
    expect(lookupMessage('payments.reverse', 'ur')).toBe('منسوخی اندراج');
    expect(lookupMessage('payments.reverse', 'en')).toBe('Reverse');
    expect(lookupMessage('common.save', 'ur')).toBe('محفوظ کریں');
    expect(lookupMessage('common.save', 'ur-Latn')).toBe('Mehfooz karein');
    expect(lookupMessage('common.save')).toBe('Save');
  });

  it('shows a group key as itself', () => {
    // A key built at run time is accepted by the type and falls back to itself.
    const group = ['common', 'payment'].join('.');
    expect(lookupMessage(group, 'en')).toBe('common.payment');
  });
});

describe('substitution', () => {
  it.each([
    ['every occurrence', '{unit} and {unit}', { unit: 'kg' }, 'kg and kg'],
    ['numbers as text', '{count} items', { count: 3 }, '3 items'],
    ['null as its text', 'x {v}', { v: null }, 'x null'],
    ['placeholders without a parameter stay', '{a} {b}', { a: 1 }, '1 {b}'],
    ['parameters without a placeholder are ignored', 'plain', { a: 1 }, 'plain'],
    ['no parameters at all', '{a}', undefined, '{a}'],
  ])('replaces %s', (_case, textIn, params, expected) => {
    expect(substitute(textIn, params)).toBe(expected);
  });

  it('translates in the current language and substitutes', () => {
    expect(translate('products.variant.fractionalHintMeasure', { unit: 'kg' })).toBe(
      lookupMessage('products.variant.fractionalHintMeasure').replaceAll('{unit}', 'kg'),
    );
    expect(translate('products.variant.fractionalHintMeasure', { unit: 'kg' })).not.toContain('{unit}');
    setMemoryLocale('ur');
    expect(translate('common.save')).toBe('محفوظ کریں');
  });

  it('follows a connected language source', () => {
    const store = createMemoryLocaleSource('ur-Latn');
    setLocaleSource(store);
    expect(translate('common.save')).toBe('Mehfooz karein');
    store.set('en');
    expect(translate('common.save')).toBe('Save');
  });
});

describe('plural choice', () => {
  it.each([
    [0, 'common.itemCountPlural'],
    [1, 'common.itemCount'],
    [2, 'common.itemCountPlural'],
    [1.5, 'common.itemCountPlural'],
  ])('a count of %d picks %s', (count, key) => {
    expect(pluralKey(count, 'common.itemCount', 'common.itemCountPlural')).toBe(key);
  });
});

describe('key types', () => {
  it('rejects literal keys that do not exist', () => {
    // @ts-expect-error: not a key of the catalogue
    expect(lookupMessage('sales.nope')).toBe('sales.nope');
    // @ts-expect-error: a group, not a text
    expect(translate('common.payment')).toBe('common.payment');
    expect(lookupMessage('sales.title')).toBe('Sales invoices');
  });
});
