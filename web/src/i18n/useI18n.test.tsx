// @vitest-environment jsdom
import { act, cleanup, render, renderHook } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { createMemoryLocaleSource, resetLocaleSource, setLocaleSource } from './locale';
import { FONT_STYLE_ELEMENT_ID } from './fonts';
import { useAppearanceEffects, type AppearanceSettings } from './useAppearanceEffects';
import { useI18n } from './useI18n';

afterEach(() => {
  cleanup();
  resetLocaleSource();
  document.getElementById(FONT_STYLE_ELEMENT_ID)?.remove();
});

it('re-renders on a language change and keeps t while the language stays', () => {
  const store = createMemoryLocaleSource('en');
  setLocaleSource(store);
  const { result, rerender } = renderHook(() => useI18n());
  const first = result.current.t;
  expect(result.current).toMatchObject({ locale: 'en', dir: 'ltr' });
  expect(first('common.save')).toBe('Save');
  rerender();
  expect(result.current.t).toBe(first);

  act(() => {
    store.set('ur');
  });
  expect(result.current).toMatchObject({ locale: 'ur', dir: 'rtl' });
  expect(result.current.t('common.save')).toBe('محفوظ کریں');
  expect(result.current.t).not.toBe(first);
});

it('gives an unknown code the left-to-right direction and English texts', () => {
  setLocaleSource(createMemoryLocaleSource('xx'));
  const { result } = renderHook(() => useI18n());
  expect(result.current.dir).toBe('ltr');
  expect(result.current.t('common.save')).toBe('Save');
});

function Root(props: AppearanceSettings) {
  useAppearanceEffects(props);
  return null;
}

it('applies size, language, direction and fonts, and drops the Nastaliq line height back in English', () => {
  const base = { fontSize: 'lg', fontLatin: 'Geist', fontArabic: 'Noto Nastaliq Urdu', fontMono: 'Geist Mono' };
  const { rerender } = render(<Root {...base} locale="ur" />);
  const style = () => document.getElementById(FONT_STYLE_ELEMENT_ID)?.textContent ?? '';
  expect(document.documentElement.style.fontSize).toBe('18px');
  expect(document.documentElement.dir).toBe('rtl');
  expect(document.documentElement.lang).toBe('ur-PK');
  expect(style()).toContain('line-height: 2 ');

  rerender(<Root {...base} locale="en" />);
  expect(document.documentElement.dir).toBe('ltr');
  expect(style()).not.toContain('line-height');
});
