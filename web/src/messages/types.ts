import type { EnglishCatalogue } from './en';

/** A catalogue is a tree of plain objects whose leaves are texts. */
export interface MessageTree {
  [segment: string]: string | MessageTree;
}

/** Every dotted path from the root to a text. */
type LeafPaths<T, Prefix extends string> = {
  [K in keyof T & string]: T[K] extends string ? `${Prefix}${K}` : LeafPaths<T[K], `${Prefix}${K}.`>;
}[keyof T & string];

/** A key of the English catalogue, such as "sales.title". */
export type MessageKey = LeafPaths<EnglishCatalogue, ''>;

/**
 * A key argument: a literal must be a catalogue key; a key built at run time
 * (type `string` or a pattern such as `units.${string}`) is accepted and
 * resolved, or shown as itself, at run time.
 */
export type KeyArg<K extends string> = [K] extends [MessageKey] ? K : NoProperties extends Record<K, 1> ? K : MessageKey;

// A type without properties satisfies Record<K, 1> only when K has no fixed
// value (string, `units.${string}`): then the record is an index signature.
// eslint-disable-next-line @typescript-eslint/no-empty-object-type, @typescript-eslint/consistent-type-definitions
type NoProperties = {};

type DeepPartial<T> = { [K in keyof T]?: T[K] extends string ? string : DeepPartial<T[K]> };

/** A translation: the English shape, any part of it may be missing. */
export type TranslationCatalogue = DeepPartial<EnglishCatalogue>;
