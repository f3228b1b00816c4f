/**
 * The message catalogues the page holds. English is part of the first script
 * (it is the fallback of every text); Urdu, Roman Urdu and Arabic are loaded
 * the first time their language is chosen, each as a script of its own, so
 * a shop working in one language never parses the other three. Lookups made
 * before a language has arrived answer in English; `useI18n` draws again
 * once it has.
 */
import { en } from '../messages/en';
import type { LanguageCode } from '../messages/languages';
import type { MessageTree } from '../messages/types';
import { getCurrentLocale, subscribeLocale } from './locale';

const LOADERS: Readonly<Record<Exclude<LanguageCode, 'en'>, () => Promise<MessageTree>>> = {
  ur: () => import('../messages/ur').then((m) => m.ur),
  'ur-Latn': () => import('../messages/urLatn').then((m) => m.urLatn),
  ar: () => import('../messages/ar').then((m) => m.ar),
};

const loaded: Record<string, MessageTree> = { en };
const pending = new Map<string, Promise<void>>();
const listeners = new Set<() => void>();
let version = 0;

/** The catalogues loaded so far, by language code; English always. */
export function loadedCatalogues(): Readonly<Record<string, MessageTree | undefined>> {
  return loaded;
}

/** Bumped each time a catalogue arrives. */
export function catalogueVersion(): number {
  return version;
}

export function subscribeCatalogues(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/**
 * Takes a catalogue read elsewhere as loaded (the tests read each once for the
 * whole run instead of evaluating its modules in every file).
 */
export function primeCatalogue(code: string, tree: MessageTree): void {
  if (Object.hasOwn(loaded, code) || !Object.hasOwn(LOADERS, code)) return;
  loaded[code] = tree;
  version += 1;
  for (const listener of [...listeners]) listener();
}

/**
 * Loads the language's catalogue once; an unknown code or English resolves at
 * once. A failed load (a script that did not arrive) leaves the language in
 * English and is tried again on the next call.
 */
export function loadCatalogue(code: string): Promise<void> {
  if (Object.hasOwn(loaded, code) || !Object.hasOwn(LOADERS, code)) return Promise.resolve();
  const known = pending.get(code);
  if (known) return known;
  const load = LOADERS[code as keyof typeof LOADERS]()
    .then((tree) => {
      primeCatalogue(code, tree);
    })
    .catch((error: unknown) => {
      console.error(`The ${code} messages did not load`, error);
    })
    .finally(() => {
      pending.delete(code);
    });
  pending.set(code, load);
  return load;
}

// Whatever the current language becomes, its catalogue follows.
subscribeLocale(() => {
  void loadCatalogue(getCurrentLocale());
});
