// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { ARABIC_FONT_FILES, COUNTRY_FLAG_FONT, LATIN_FONT_FILES } from './fontFiles';
import {
  applyFontCss,
  autoArabicFont,
  buildFontCss,
  buildFontFaces,
  FONT_STYLE_ELEMENT_ID,
  rootFontSize,
  UNICODE_RANGES,
} from './fonts';

const faces = (css: string) => css.split('\n').filter((l) => l.startsWith('@font-face'));

afterEach(() => {
  document.getElementById(FONT_STYLE_ELEMENT_ID)?.remove();
});

describe('the country flags\' font', () => {
  it.each(['en', 'ur', 'ar'])('is installed once, for the flag letters alone, whatever the language (%s)', (locale) => {
    const css = buildFontCss({ fontLatin: 'Inter', fontArabic: 'Cairo', fontMono: 'Geist Mono', locale });
    const flagFaces = faces(css).filter((f) => f.includes('"Twemoji Country Flags"'));
    expect(flagFaces).toHaveLength(1);
    expect(flagFaces[0]).toContain(`src: url("${COUNTRY_FLAG_FONT.file}") format("woff2")`);
    expect(flagFaces[0]).toContain(`unicode-range: ${UNICODE_RANGES.flags};`);
    // No latin or Arabic letter falls to it.
    expect(UNICODE_RANGES.flags).not.toMatch(/U\+0[0-9A-F]{3}\b/);
  });
});

describe('font faces of a composite family', () => {
  it.each([
    ['Geist Mono', 3, ['100 900']],
    ['Space Mono', 6, ['100 500', '600 900']],
  ])('%s gives %d faces', (latin, count, bands) => {
    const out = faces(buildFontFaces('QuillmerMono', latin, 'Noto Nastaliq Urdu'));
    expect(out).toHaveLength(count);
    expect([...new Set(out.map((f) => /font-weight: ([^;]+);/.exec(f)?.[1]))]).toEqual(bands);
    // Per band: the Arabic-script file first, then latin, then latin-ext.
    expect(out[0]).toContain(ARABIC_FONT_FILES['Noto Nastaliq Urdu']);
    expect(out[0]).toContain(`unicode-range: ${UNICODE_RANGES.arabic};`);
    expect(out[1]).toContain(`unicode-range: ${UNICODE_RANGES.latin};`);
    expect(out[2]).toContain(`unicode-range: ${UNICODE_RANGES.latinExt};`);
    for (const f of out) expect(f).toMatch(/font-family: "QuillmerMono"; .*font-style: normal; font-display: swap; src: url\(".+"\) format\("woff2"\)/);
  });

  it('falls back to Geist and Cairo for names it does not bundle', () => {
    const out = buildFontFaces('QuillmerSans', 'Comic Sans', 'Nope');
    expect(out).toContain(LATIN_FONT_FILES.Geist.latin);
    expect(out).toContain(ARABIC_FONT_FILES.Cairo);
  });

  it('bundles every font as a same-origin asset, never a remote address', () => {
    for (const file of [...Object.values(ARABIC_FONT_FILES), ...Object.values(LATIN_FONT_FILES).map((f) => f.latin)]) {
      expect(file).not.toMatch(/^(https?:)?\/\//);
      expect(file).toMatch(/\.woff2/);
    }
  });
});

describe('interface font rules', () => {
  it('lists the Arabic-script family first and loosens Nastaliq lines in Urdu', () => {
    const css = buildFontCss({ fontLatin: 'Inter', fontArabic: 'Noto Nastaliq Urdu', fontMono: 'Geist Mono', locale: 'ur' });
    expect(css).toContain('body, #root { font-family: "QuillmerSans", "Noto Nastaliq Urdu", "Inter", ui-sans-serif, system-ui, sans-serif !important; }');
    expect(css).toContain('.font-mono { font-family: "QuillmerMono", ui-monospace, monospace !important; }');
    expect(css).toContain('*, *::before, *::after { line-height: 2 !important; }');
  });

  it.each([
    ['en', 'Noto Nastaliq Urdu'],
    ['ar', 'Noto Sans Arabic'],
  ])('has no line-height rule for %s with %s', (locale, fontArabic) => {
    const css = buildFontCss({ fontLatin: 'Inter', fontArabic, fontMono: 'Geist Mono', locale });
    expect(css).not.toContain('line-height');
    expect(css.indexOf(`"${locale === 'en' ? 'Inter' : fontArabic}"`)).toBeLessThan(
      css.indexOf(`"${locale === 'en' ? fontArabic : 'Inter'}"`, css.indexOf('body, #root')),
    );
  });

  it('writes one style element and rewrites it', () => {
    applyFontCss('a {}');
    applyFontCss('b {}');
    const els = document.head.querySelectorAll(`#${FONT_STYLE_ELEMENT_ID}`);
    expect(els).toHaveLength(1);
    expect(els[0]?.textContent).toBe('b {}');
  });
});

describe('automatic Arabic-script font', () => {
  it.each([
    ['ur', 'SA', 'Noto Nastaliq Urdu'],
    ['ar', 'PK', 'Noto Sans Arabic'],
    ['en', 'PK', 'Noto Nastaliq Urdu'],
    ['en', 'SA', 'Noto Sans Arabic'],
    ['ur-Latn', undefined, 'Noto Sans Arabic'],
  ])('locale %s in %s gives %s', (locale, country, font) => {
    expect(autoArabicFont(locale, country)).toBe(font);
  });
});

it.each([
  ['sm', '14px'],
  ['md', '16px'],
  ['lg', '18px'],
  ['xl', '20px'],
  ['huge', '16px'],
])('root font size %s is %s', (size, px) => {
  expect(rootFontSize(size)).toBe(px);
});
