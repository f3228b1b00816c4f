/** The four interface languages, in the order the language picker lists them. */
export interface LanguageInfo {
  /** Tag written into the document's `lang`. */
  lang: string;
  /** Tag for number and date formatting, where it differs from `lang`. */
  intl?: string;
  dir: 'ltr' | 'rtl';
  /** The language's name in English. */
  name: string;
  /** The language's name in itself. */
  nativeName: string;
}

export const LANGUAGES = {
  en: { lang: 'en', dir: 'ltr', name: 'English', nativeName: 'English' },
  ur: { lang: 'ur-PK', dir: 'rtl', name: 'Urdu', nativeName: 'اردو' },
  'ur-Latn': { lang: 'ur-Latn-PK', intl: 'en-PK', dir: 'ltr', name: 'Roman Urdu', nativeName: 'Roman Urdu' },
  ar: { lang: 'ar-SA', intl: 'ar-AE', dir: 'rtl', name: 'Arabic', nativeName: 'العربية' },
} as const satisfies Record<string, LanguageInfo>;

export type LanguageCode = keyof typeof LANGUAGES;

export const LANGUAGE_CODES = Object.keys(LANGUAGES) as LanguageCode[];

export function isLanguageCode(code: unknown): code is LanguageCode {
  return typeof code === 'string' && Object.hasOwn(LANGUAGES, code);
}

/** The registry entry, or undefined for a code the registry does not hold. */
export function languageInfo(code: string): LanguageInfo | undefined {
  return isLanguageCode(code) ? LANGUAGES[code] : undefined;
}

/** The registry's direction; "ltr" for a code it does not hold. */
export function textDirection(locale: string): 'ltr' | 'rtl' {
  return languageInfo(locale)?.dir ?? 'ltr';
}
