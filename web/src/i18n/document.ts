/** The document's language and direction, and the locale for number and date formats. */
import { languageInfo } from '../messages';

export type TextDirection = 'ltr' | 'rtl';

export { textDirection } from '../messages/languages';

/** The tag for `Intl` formatting: the registry's `intl`, else its `lang`, else "en". */
export function intlLocale(locale: string): string {
  const info = languageInfo(locale);
  return info?.intl ?? info?.lang ?? 'en';
}

/** Sets `lang` and `dir` on the html element; an unknown code changes nothing. */
export function applyDocumentLanguage(locale: string, doc: Document = document): void {
  const info = languageInfo(locale);
  if (!info) return;
  doc.documentElement.lang = info.lang;
  doc.documentElement.dir = info.dir;
}

/** A number in the language's formatting locale. */
export function formatNumber(value: number, locale: string, options?: Intl.NumberFormatOptions): string {
  try {
    return new Intl.NumberFormat(intlLocale(locale), options).format(value);
  } catch {
    return String(value);
  }
}
