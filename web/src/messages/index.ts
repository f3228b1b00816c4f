/**
 * The message catalogues: compiled into the front end, never fetched from
 * elsewhere. English is complete and is the fallback of the other three; the
 * page loads the other three only when their language is chosen
 * (i18n/catalogues.ts), and `MESSAGE_CATALOGUES` (all four at once, for
 * tests and tools) lives in ./all so that importing this module never pulls
 * them into the first script.
 */

export { en } from './en';
export type { EnglishCatalogue } from './en';
export { ENGLISH_ONLY_KEYS } from './englishOnly';
export { LANGUAGES, LANGUAGE_CODES, isLanguageCode, languageInfo } from './languages';
export type { LanguageCode, LanguageInfo } from './languages';
export type { KeyArg, MessageKey, MessageTree, TranslationCatalogue } from './types';
