import { useCallback, useSyncExternalStore } from 'react';
import { MESSAGE_CATALOGUES, type KeyArg } from '../messages';
import { textDirection, type TextDirection } from './document';
import { getCurrentLocale, subscribeLocale } from './locale';
import { lookupIn } from './lookup';

export type Translator = <K extends string>(key: KeyArg<K>) => string;

export interface I18n {
  /** Lookup in the current language, without substitution. */
  t: Translator;
  locale: string;
  dir: TextDirection;
}

/** Lookup bound to the current language; re-renders when it changes, `t` stable meanwhile. */
export function useI18n(): I18n {
  const locale = useSyncExternalStore(subscribeLocale, getCurrentLocale, getCurrentLocale);
  const t = useCallback((key: string) => lookupIn(MESSAGE_CATALOGUES, key, locale), [locale]) as Translator;
  return { t, locale, dir: textDirection(locale) };
}
