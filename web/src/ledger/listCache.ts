/**
 * The load rule the party stores share: a list younger than its freshness
 * is reused unless a load is forced; one load runs at a time; loading shows
 * only while the list is empty; a failed load is logged and keeps the
 * previous list. A forced load asked for while one runs waits for it and
 * then runs again, since the running one may predate a write.
 */
import { ledgerNowMs } from './clock';

export interface ListCacheState<T> {
  items: T[];
  lastFetchedAt: number;
}

export interface ListCache {
  fetch(force?: boolean): Promise<void>;
  /** The next fetch loads again. */
  invalidate(): void;
}

export function listCache<T>(options: {
  freshMs: number;
  read: () => ListCacheState<T>;
  load: () => Promise<T[]>;
  setLoading: (loading: boolean) => void;
  store: (items: T[], at: number) => void;
  forget: () => void;
  failure: string;
}): ListCache {
  let running: Promise<void> | null = null;
  // Read through a function: a load may start or end while a caller awaits.
  const current = () => running;
  const run = (): Promise<void> => {
    if (!options.read().items.length) options.setLoading(true);
    running = options
      .load()
      .then((items) => { options.store(items, ledgerNowMs()); })
      .catch((err: unknown) => {
        console.error(options.failure, err);
      })
      .finally(() => {
        options.setLoading(false);
        running = null;
      });
    return running;
  };
  return {
    async fetch(force = false) {
      if (running) {
        if (!force) return running;
        await running;
        return current() ?? run();
      }
      const { items, lastFetchedAt } = options.read();
      if (!force && items.length && ledgerNowMs() - lastFetchedAt < options.freshMs) return;
      return run();
    },
    invalidate() {
      options.forget();
    },
  };
}
