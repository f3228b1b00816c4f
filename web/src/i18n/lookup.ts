/**
 * Text lookup: walk the nested catalogue one segment at a time; the current
 * language first, then English, then the key itself. Never throws, so a
 * missing text shows as its key instead of breaking a screen.
 */
import type { KeyArg } from '../messages/types';
import type { MessageTree } from '../messages/types';
import { loadedCatalogues } from './catalogues';
import { getCurrentLocale } from './locale';

/** Parameters for "{name}" placeholders. */
export type MessageParams = Readonly<Record<string, unknown>>;

function walk(tree: MessageTree | undefined, parts: readonly string[]): string | undefined {
  let node: unknown = tree;
  for (const part of parts) {
    if (typeof node !== 'object' || node === null || !Object.hasOwn(node, part)) return undefined;
    node = (node as Record<string, unknown>)[part];
  }
  return typeof node === 'string' ? node : undefined;
}

/** Lookup against given catalogues; the rules of `lookupMessage`. */
export function lookupIn(
  catalogues: Readonly<Record<string, MessageTree | undefined>>,
  key: string,
  locale: string,
): string {
  const parts = key.split('.');
  if (locale !== 'en' && Object.hasOwn(catalogues, locale)) {
    const own = walk(catalogues[locale], parts);
    if (own) return own;
  }
  // An empty English text is answered as it is; only a failed walk shows the key.
  return walk(catalogues.en, parts) ?? key;
}

export function lookupMessage<K extends string>(key: KeyArg<K>, locale = 'en'): string {
  return lookupIn(loadedCatalogues(), key, locale);
}

/** Replaces every occurrence of each "{name}"; unknown placeholders stay as written. */
export function substitute(text: string, params?: MessageParams): string {
  if (!params) return text;
  let out = text;
  for (const [name, value] of Object.entries(params)) {
    out = out.split(`{${name}}`).join(String(value));
  }
  return out;
}

/** Lookup in the current language plus substitution; for code outside components. */
export function translate<K extends string>(key: KeyArg<K>, params?: MessageParams): string {
  return substitute(lookupIn(loadedCatalogues(), key, getCurrentLocale()), params);
}

/**
 * Of two sibling keys, the singular one for a count of exactly 1 and the
 * plural one otherwise (zero included).
 */
export function pluralKey<S extends string, P extends string>(count: number, singular: S, plural: P): S | P {
  return count === 1 ? singular : plural;
}
