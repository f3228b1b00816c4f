/**
 * All four catalogues at once, for tests and tools that read every language.
 * The page itself never imports this module: it loads the languages it
 * needs through i18n/catalogues.ts.
 */
import { ar } from './ar';
import { en } from './en';
import type { LanguageCode } from './languages';
import type { MessageTree } from './types';
import { ur } from './ur';
import { urLatn } from './urLatn';

export const MESSAGE_CATALOGUES: Readonly<Record<LanguageCode, MessageTree>> = {
  en,
  ur,
  'ur-Latn': urLatn,
  ar,
};
