/**
 * The diagnostics store: one object database per device (entries carry
 * their workspace), indexed by time. Every operation answers an empty or
 * zero result instead of failing, since the log must never break a screen.
 */
import type { LogEntry, LogLevel } from './types';

export const LOG_DB_NAME = 'quillmer-diagnostics';
const LOG_DB_VERSION = 1;
const LOG_STORE = 'logs';
const TS_INDEX = 'ts';

export interface ReadOptions {
  sinceTs?: number;
  limit?: number;
  match?: (entry: LogEntry) => boolean;
}

export interface LogWindowSummary {
  counts: Record<LogLevel, number>;
  scopes: string[];
  total: number;
}

export interface LogStoreStats {
  count: number;
  oldestTs: number | null;
  newestTs: number | null;
  bytes: number;
}

function done(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => {
      resolve();
    };
    tx.onerror = () => {
      reject(tx.error ?? new Error('transaction failed'));
    };
    tx.onabort = () => {
      reject(tx.error ?? new Error('transaction aborted'));
    };
  });
}

function result<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => {
      resolve(request.result);
    };
    request.onerror = () => {
      reject(request.error ?? new Error('request failed'));
    };
  });
}

/** Walks a cursor; the visitor answers false to stop. */
function walk(
  request: IDBRequest<IDBCursorWithValue | null>,
  visit: (cursor: IDBCursorWithValue) => boolean,
): Promise<void> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => {
      const cursor = request.result;
      if (!cursor || !visit(cursor)) {
        resolve();
        return;
      }
      cursor.continue();
    };
    request.onerror = () => {
      reject(request.error ?? new Error('cursor failed'));
    };
  });
}

export class LogStore {
  private db: Promise<IDBDatabase | null> | null = null;
  private failed = false;

  private readonly factory: IDBFactory | null | undefined;

  constructor(factory: IDBFactory | null | undefined) {
    this.factory = factory;
    if (!factory) this.failed = true;
  }

  /** False once opening has failed or when there is no object database at all. */
  get available(): boolean {
    return !this.failed;
  }

  private open(): Promise<IDBDatabase | null> {
    const factory = this.factory;
    if (this.failed || !factory) return Promise.resolve(null);
    this.db ??= new Promise<IDBDatabase | null>((resolve) => {
      let request: IDBOpenDBRequest;
      try {
        request = factory.open(LOG_DB_NAME, LOG_DB_VERSION);
      } catch {
        this.failed = true;
        resolve(null);
        return;
      }
      request.onupgradeneeded = () => {
        const db = request.result;
        if (!db.objectStoreNames.contains(LOG_STORE)) {
          const store = db.createObjectStore(LOG_STORE, { keyPath: 'id', autoIncrement: true });
          store.createIndex(TS_INDEX, 'ts', { unique: false });
        }
      };
      request.onsuccess = () => {
        const db = request.result;
        // Another page wants a newer version: step aside and reopen on next use.
        db.onversionchange = () => {
          db.close();
          this.db = null;
        };
        resolve(db);
      };
      request.onerror = () => {
        this.failed = true;
        resolve(null);
      };
      request.onblocked = () => {
        this.failed = true;
        resolve(null);
      };
    });
    return this.db;
  }

  /** Writes a batch in one transaction; answers whether it was stored. */
  async add(batch: readonly LogEntry[]): Promise<boolean> {
    try {
      const db = await this.open();
      if (!db) return false;
      const tx = db.transaction(LOG_STORE, 'readwrite');
      const store = tx.objectStore(LOG_STORE);
      for (const entry of batch) store.add(entry);
      await done(tx);
      return true;
    } catch {
      return false;
    }
  }

  async read({ sinceTs = 0, limit = 500, match }: ReadOptions = {}): Promise<LogEntry[]> {
    try {
      const db = await this.open();
      if (!db || limit <= 0) return [];
      const tx = db.transaction(LOG_STORE, 'readonly');
      const out: LogEntry[] = [];
      await walk(tx.objectStore(LOG_STORE).index(TS_INDEX).openCursor(IDBKeyRange.lowerBound(sinceTs), 'prev'), (c) => {
        const entry = c.value as LogEntry;
        if (!match || match(entry)) out.push(entry);
        return out.length < limit;
      });
      return out;
    } catch {
      return [];
    }
  }

  async readAll(): Promise<LogEntry[]> {
    try {
      const db = await this.open();
      if (!db) return [];
      return (await result(db.transaction(LOG_STORE, 'readonly').objectStore(LOG_STORE).getAll())) as LogEntry[];
    } catch {
      return [];
    }
  }

  async summarize(startTs: number): Promise<LogWindowSummary> {
    const counts: Record<LogLevel, number> = { debug: 0, info: 0, warn: 0, error: 0 };
    const scopes = new Set<string>();
    let total = 0;
    try {
      const db = await this.open();
      if (db) {
        const tx = db.transaction(LOG_STORE, 'readonly');
        await walk(tx.objectStore(LOG_STORE).index(TS_INDEX).openCursor(IDBKeyRange.lowerBound(startTs)), (c) => {
          const entry = c.value as LogEntry;
          if (Object.hasOwn(counts, entry.lvl)) counts[entry.lvl] += 1;
          scopes.add(entry.scope);
          total += 1;
          return true;
        });
      }
    } catch {
      return { counts: { debug: 0, info: 0, warn: 0, error: 0 }, scopes: [], total: 0 };
    }
    return { counts, scopes: [...scopes].sort(), total };
  }

  async stats(): Promise<LogStoreStats> {
    const empty: LogStoreStats = { count: 0, oldestTs: null, newestTs: null, bytes: 0 };
    try {
      const db = await this.open();
      if (!db) return empty;
      const tx = db.transaction(LOG_STORE, 'readonly');
      const store = tx.objectStore(LOG_STORE);
      const index = store.index(TS_INDEX);
      const count = await result(store.count());
      if (count === 0) return empty;
      let oldestTs: number | null = null;
      const newest: LogEntry[] = [];
      await walk(index.openCursor(), (c) => {
        oldestTs = (c.value as LogEntry).ts;
        return false;
      });
      await walk(index.openCursor(null, 'prev'), (c) => {
        newest.push(c.value as LogEntry);
        return newest.length < 40;
      });
      const sample = newest.reduce((sum, e) => sum + JSON.stringify(e).length + 1, 0) / newest.length;
      return { count, oldestTs, newestTs: newest[0]?.ts ?? null, bytes: Math.round(sample * count) };
    } catch {
      return empty;
    }
  }

  async clear(): Promise<boolean> {
    try {
      const db = await this.open();
      if (!db) return false;
      const tx = db.transaction(LOG_STORE, 'readwrite');
      tx.objectStore(LOG_STORE).clear();
      await done(tx);
      return true;
    } catch {
      return false;
    }
  }

  /** Removes entries older than `beforeTs`, then the oldest beyond `cap`; answers how many went. */
  async prune(beforeTs: number, cap: number): Promise<number> {
    try {
      const db = await this.open();
      if (!db) return 0;
      const tx = db.transaction(LOG_STORE, 'readwrite');
      const store = tx.objectStore(LOG_STORE);
      const index = store.index(TS_INDEX);
      let removed = 0;
      await walk(index.openCursor(IDBKeyRange.upperBound(beforeTs, true)), (c) => {
        c.delete();
        removed += 1;
        return true;
      });
      let excess = (await result(store.count())) - cap;
      if (excess > 0) {
        await walk(index.openCursor(), (c) => {
          c.delete();
          removed += 1;
          excess -= 1;
          return excess > 0;
        });
      }
      await done(tx);
      return removed;
    } catch {
      return 0;
    }
  }
}
