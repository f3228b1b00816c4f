/**
 * Where the current language comes from. The settings store owns it; until
 * it is connected through `setLocaleSource`, a small in-memory source holds
 * the code (tests and early boot use it too).
 */

export interface LocaleSource {
  /** The current language code. */
  get(): string;
  /** Calls the listener after every change; answers the unsubscribe. */
  subscribe(listener: () => void): () => void;
}

export interface MemoryLocaleSource extends LocaleSource {
  set(code: string): void;
}

export function createMemoryLocaleSource(initial = 'en'): MemoryLocaleSource {
  let code = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => code,
    set(next) {
      if (next === code) return;
      code = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

const defaultSource = createMemoryLocaleSource();
let source: LocaleSource = defaultSource;
const sourceListeners = new Set<() => void>();

/** Connects lookup and `useI18n` to the store that keeps the language. */
export function setLocaleSource(next: LocaleSource): void {
  if (next === source) return;
  source = next;
  for (const listener of [...sourceListeners]) listener();
}

/** Goes back to the built-in in-memory source. */
export function resetLocaleSource(): void {
  setLocaleSource(defaultSource);
}

/** Sets the language of the built-in source (without a connected store). */
export function setMemoryLocale(code: string): void {
  defaultSource.set(code);
}

export function getCurrentLocale(): string {
  try {
    return source.get();
  } catch {
    return 'en';
  }
}

/** Subscribes to language changes, following a source swap as well. */
export function subscribeLocale(listener: () => void): () => void {
  let inner = source.subscribe(listener);
  const onSwap = () => {
    inner();
    inner = source.subscribe(listener);
    listener();
  };
  sourceListeners.add(onSwap);
  return () => {
    sourceListeners.delete(onSwap);
    inner();
  };
}
