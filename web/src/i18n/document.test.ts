// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { applyDocumentLanguage, formatNumber, intlLocale, textDirection } from './document';

afterEach(() => {
  document.documentElement.lang = 'en';
  document.documentElement.dir = 'ltr';
});

describe('direction and formatting locale per language', () => {
  it.each([
    ['en', 'en', 'ltr', 'en', '1,234,567.5'],
    ['ur', 'ur-PK', 'rtl', 'ur-PK', '1,234,567.5'],
    ['ur-Latn', 'ur-Latn-PK', 'ltr', 'en-PK', '1,234,567.5'],
    ['ar', 'ar-SA', 'rtl', 'ar-AE', '1,234,567.5'],
  ])('%s', (code, lang, dir, intl, number) => {
    applyDocumentLanguage(code);
    expect(document.documentElement.lang).toBe(lang);
    expect(document.documentElement.dir).toBe(dir);
    expect(textDirection(code)).toBe(dir);
    expect(intlLocale(code)).toBe(intl);
    expect(formatNumber(1234567.5, code)).toBe(new Intl.NumberFormat(intl).format(1234567.5));
    // No language shows Arabic-Indic digits.
    expect(formatNumber(1234567.5, code)).toBe(number);
  });

  it('leaves the document alone for an unknown code and formats it as English', () => {
    applyDocumentLanguage('ar');
    applyDocumentLanguage('xx');
    expect(document.documentElement.lang).toBe('ar-SA');
    expect(document.documentElement.dir).toBe('rtl');
    expect(textDirection('xx')).toBe('ltr');
    expect(intlLocale('xx')).toBe('en');
  });
});
