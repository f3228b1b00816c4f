import { useCallback, useSyncExternalStore } from 'react';
import type { KeyArg } from '../messages/types';
import { catalogueVersion, loadedCatalogues, subscribeCatalogues } from './catalogues';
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

/**
 * Lookup bound to the current language; re-renders when it changes or its
 * catalogue arrives, `t` stable meanwhile.
 */
export function useI18n(): I18n {
  const locale = useSyncExternalStore(subscribeLocale, getCurrentLocale, getCurrentLocale);
  const loads = useSyncExternalStore(subscribeCatalogues, catalogueVersion, catalogueVersion);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const t = useCallback((key: string) => lookupIn(loadedCatalogues(), key, locale), [locale, loads]) as Translator;
  return { t, locale, dir: textDirection(locale) };
}
