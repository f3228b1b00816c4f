/**
 * The message catalogues: compiled into the front end, never loaded at run
 * time. English is complete and is the fallback of the other three.
 */
import { ar } from './ar';
import { en } from './en';
import type { LanguageCode } from './languages';
import type { MessageTree } from './types';
import { ur } from './ur';
import { urLatn } from './urLatn';

export { en } from './en';
export type { EnglishCatalogue } from './en';
export { ENGLISH_ONLY_KEYS } from './englishOnly';
export { LANGUAGES, LANGUAGE_CODES, isLanguageCode, languageInfo } from './languages';
export type { LanguageCode, LanguageInfo } from './languages';
export type { KeyArg, MessageKey, MessageTree, TranslationCatalogue } from './types';

export const MESSAGE_CATALOGUES: Readonly<Record<LanguageCode, MessageTree>> = {
  en,
  ur,
  'ur-Latn': urLatn,
  ar,
};
