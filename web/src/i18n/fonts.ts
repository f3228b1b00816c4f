/**
 * Composite interface fonts: "QuillmerSans" and "QuillmerMono" are built from
 * one Latin family and one Arabic-script family, split by unicode range, so
 * each script's glyphs come from the family the user chose for it.
 */
import { ARABIC_FONT_FILES, COUNTRY_FLAG_FONT, LATIN_FONT_FILES, type LatinFontFiles } from './fontFiles';
// Not through ./document: the page's first script builds these rules too, without the English texts.
import { textDirection } from '../messages/languages';

export type LatinFontName = keyof typeof LATIN_FONT_FILES;
export type ArabicFontName = keyof typeof ARABIC_FONT_FILES;

export const LATIN_FONTS = Object.keys(LATIN_FONT_FILES) as LatinFontName[];
export const ARABIC_FONTS = Object.keys(ARABIC_FONT_FILES) as ArabicFontName[];

export const DEFAULT_LATIN_FONT: LatinFontName = 'Geist';
export const DEFAULT_MONO_FONT: LatinFontName = 'Geist Mono';
/** Stands in, inside the generated faces, for an Arabic-script name that is not bundled. */
export const FALLBACK_ARABIC_FONT: ArabicFontName = 'Cairo';

/** The Arabic-script font each right-to-left language starts with. */
export const SCRIPT_DEFAULT_FONTS: Readonly<Partial<Record<string, ArabicFontName>>> = {
  ur: 'Noto Nastaliq Urdu',
  ar: 'Noto Sans Arabic',
};

/**
 * Nastaliq's tall ascenders and stacked dots need more room between lines: at 1.6 the dots of one line met the
 * descenders of the line above ("ذیلی کل" over "ٹیکس") and a madda touched the rule above it ("آئٹم").
 */
export const ARABIC_LINE_HEIGHTS: Readonly<Partial<Record<ArabicFontName, string>>> = {
  'Noto Nastaliq Urdu': '2',
};

export const ROOT_FONT_SIZES = { sm: '14px', md: '16px', lg: '18px', xl: '20px' } as const;
export type FontSize = keyof typeof ROOT_FONT_SIZES;

export const UNICODE_RANGES = {
  arabic:
    'U+0600-06FF,U+0750-077F,U+0870-088E,U+0890-0891,U+0897-08E1,U+08E3-08FF,U+200C-200E,U+2010-2011,U+204F,U+2E41,U+FB50-FDFF,U+FE70-FE74,U+FE76-FEFC,U+102E0-102FB,U+10E60-10E7E,U+10EC2-10EC4,U+10EFC-10EFF',
  latin:
    'U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD',
  latinExt:
    'U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF',
  // The regional-indicator letters a country's flag is written with, and the tag letters of a region's (England's, say).
  flags: 'U+1F1E6-1F1FF,U+1F3F4,U+E0062-E0063,U+E0065,U+E0067,U+E006C,U+E006E,U+E0073-E0074,U+E0077,U+E007F',
} as const;

export const FONT_STYLE_ELEMENT_ID = 'quillmer-font-override';

export function isLatinFont(name: unknown): name is LatinFontName {
  return typeof name === 'string' && Object.hasOwn(LATIN_FONT_FILES, name);
}

export function isArabicFont(name: unknown): name is ArabicFontName {
  return typeof name === 'string' && Object.hasOwn(ARABIC_FONT_FILES, name);
}

/** The locale's script font; else Nastaliq for Pakistan; else Noto Sans Arabic. */
export function autoArabicFont(locale: string, country?: string | null): ArabicFontName {
  const own = Object.hasOwn(SCRIPT_DEFAULT_FONTS, locale) ? SCRIPT_DEFAULT_FONTS[locale] : undefined;
  if (own) return own;
  return country === 'PK' ? 'Noto Nastaliq Urdu' : 'Noto Sans Arabic';
}

function face(family: string, weight: string, file: string, range: string): string {
  return `@font-face { font-family: "${family}"; font-weight: ${weight}; font-style: normal; font-display: swap; src: url("${file}") format("woff2"); unicode-range: ${range}; }`;
}

/** The font faces of one composite family. */
export function buildFontFaces(composite: string, latinName: string, arabicName: string): string {
  const latin: LatinFontFiles = isLatinFont(latinName) ? LATIN_FONT_FILES[latinName] : LATIN_FONT_FILES[DEFAULT_LATIN_FONT];
  const arabic = isArabicFont(arabicName) ? ARABIC_FONT_FILES[arabicName] : ARABIC_FONT_FILES[FALLBACK_ARABIC_FONT];
  const bands: { weight: string; files: { latin: string; latinExt?: string } }[] = latin.bold
    ? [
        { weight: '100 500', files: latin },
        { weight: '600 900', files: latin.bold },
      ]
    : [{ weight: '100 900', files: latin }];
  const faces: string[] = [];
  for (const band of bands) {
    faces.push(face(composite, band.weight, arabic, UNICODE_RANGES.arabic));
    faces.push(face(composite, band.weight, band.files.latin, UNICODE_RANGES.latin));
    if (band.files.latinExt) faces.push(face(composite, band.weight, band.files.latinExt, UNICODE_RANGES.latinExt));
  }
  return faces.join('\n');
}

export interface FontChoice {
  fontLatin: string;
  fontArabic: string;
  fontMono: string;
  locale: string;
}

/** The whole content of the font style element for a choice of fonts and language. */
export function buildFontCss({ fontLatin, fontArabic, fontMono, locale }: FontChoice): string {
  const rtl = textDirection(locale) === 'rtl';
  const families = rtl ? [fontArabic, fontLatin] : [fontLatin, fontArabic];
  const fallback = families.map((f) => `"${f}"`).join(', ');
  const lineHeight = rtl && isArabicFont(fontArabic) ? ARABIC_LINE_HEIGHTS[fontArabic] : undefined;
  const parts = [
    // Installed once with the rest; only a page that draws a flag downloads it.
    face(COUNTRY_FLAG_FONT.family, 'normal', COUNTRY_FLAG_FONT.file, UNICODE_RANGES.flags),
    buildFontFaces('QuillmerSans', fontLatin, fontArabic),
    buildFontFaces('QuillmerMono', fontMono, fontArabic),
    `body, #root { font-family: "QuillmerSans", ${fallback}, ui-sans-serif, system-ui, sans-serif !important; }`,
    `.font-mono { font-family: "QuillmerMono", ui-monospace, monospace !important; }`,
  ];
  if (lineHeight) parts.push(`*, *::before, *::after { line-height: ${lineHeight} !important; }`);
  return parts.join('\n');
}

/** Writes the font rules into the one style element in the head, creating it on first use. */
export function applyFontCss(css: string, doc: Document = document): void {
  let el = doc.getElementById(FONT_STYLE_ELEMENT_ID);
  if (!el) {
    el = doc.createElement('style');
    el.id = FONT_STYLE_ELEMENT_ID;
    doc.head.appendChild(el);
  }
  if (el.textContent !== css) el.textContent = css;
}

/** The html element's root size; "16px" for an unknown size. */
export function rootFontSize(size: string): string {
  return Object.hasOwn(ROOT_FONT_SIZES, size) ? ROOT_FONT_SIZES[size as FontSize] : '16px';
}
