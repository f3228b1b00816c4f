/**
 * The page's local storage, kept by the program in the data folder rather
 * than by the browser: one data folder is one device, whatever opens it (the
 * window, another browser, a private window, cleared site data). Loaded whole
 * before any other module reads a key, then every change is written through.
 *
 * Reads and writes stay synchronous for the page, as the browser's storage
 * is: the copy in memory answers at once, and the writes follow in order.
 * A write carries this page's increasing number, so the program keeps the
 * newest value of each key even when requests arrive out of order. Before a
 * reload the page waits for its writes; a page that unloads otherwise sends
 * what is not yet confirmed once more, kept alive past the page.
 *
 * Another page on the same data folder (a second tab) writes to the folder,
 * not to this page's copy: a screen that must show what the next start will
 * read (the sign-in screen's last user) reads those keys afresh first.
 *
 * The first page on a data folder without the file brings over what the
 * browser held (an older version kept it there), so an existing shop keeps
 * its device and business. When the program cannot be asked at all the
 * browser's own storage stays in place: the boot then fails visibly.
 */
import { invoke, invokeBeforeSocketOpens, invokeWhileUnloading } from '../host';
import { storedKeyName } from './prefixedStorage';

interface Loaded {
  entries: Record<string, string>;
  found: boolean;
  /** The data folder's own lasting id; absent or empty when it has none. */
  folder?: string;
}

let folderId = '';

/**
 * The id of the data folder this page's storage is kept in, "" before the
 * storage was loaded from it. A copy the page keeps outside the folder
 * (cookies, which every instance on one host shares) carries it, so that a
 * page never takes another data folder's copy.
 */
export function dataFolderId(): string {
  return folderId;
}

type Entries = Map<string, string | null>;

const pageId = typeof crypto !== 'undefined' && 'randomUUID' in crypto ? crypto.randomUUID() : String(Math.random());
let seq = 0;
let queued: Entries = new Map();
let scheduled = false;
/** Sent but not yet confirmed, with the number of the write that last carried each key. */
const unconfirmed = new Map<string, { value: string | null; seq: number }>();
const inFlight = new Set<Promise<void>>();
let warned = false;

function send(entries: Entries): Promise<void> {
  const mine = ++seq;
  for (const [key, value] of entries) unconfirmed.set(key, { value, seq: mine });
  const call = invoke<null>('write_page_storage', { page: pageId, seq: mine, entries: Object.fromEntries(entries) })
    .then(() => {
      for (const [key, entry] of unconfirmed) if (entry.seq <= mine) unconfirmed.delete(key);
    })
    .catch((err: unknown) => {
      // The value stays in memory and is sent again with the next write or at unload.
      if (!warned) console.error('[storage] could not keep a setting in the data folder:', err);
      warned = true;
    })
    .finally(() => inFlight.delete(call));
  inFlight.add(call);
  return call;
}

function queue(key: string, value: string | null): void {
  queued.set(key, value);
  if (scheduled) return;
  scheduled = true;
  // Writes of one task go as one request.
  queueMicrotask(() => {
    scheduled = false;
    const batch = queued;
    queued = new Map();
    // What failed before goes again with this write.
    for (const [key, entry] of unconfirmed) if (!batch.has(key)) batch.set(key, entry.value);
    void send(batch);
  });
}

/** What the page's copy holds of a key, as another page left it in the data folder; set without writing through. */
let adoptEntry: ((key: string, value: string | null) => void) | undefined;

/** A Storage over the loaded entries that writes every change through. */
export function createPageStorage(initial: Record<string, string>, write: (key: string, value: string | null) => void): Storage {
  const map = new Map(Object.entries(initial));
  adoptEntry = (key, value) => {
    if (value === null) map.delete(key);
    else map.set(key, value);
  };
  const storage = {
    getItem: (key: string): string | null => map.get(key) ?? null,
    setItem: (key: string, value: string): void => {
      if (map.get(key) === value) return;
      map.set(key, value);
      write(key, value);
    },
    removeItem: (key: string): void => {
      if (!map.delete(key)) return;
      write(key, null);
    },
    clear: (): void => {
      for (const k of [...map.keys()]) storage.removeItem(k);
    },
    key: (index: number): string | null => [...map.keys()][index] ?? null,
    get length(): number {
      return map.size;
    },
  };
  return storage;
}

function browserEntries(storage: Storage | undefined): Record<string, string> {
  const out: Record<string, string> = {};
  if (!storage) return out;
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    const value = key === null ? null : storage.getItem(key);
    if (key !== null && value !== null) out[key] = value;
  }
  return out;
}

/** Puts the data folder's storage in place of the browser's; resolves once it is. */
export async function loadPageStorage(): Promise<void> {
  if (typeof window === 'undefined') return;
  let loaded: Loaded;
  try {
    // The page's first call: it need not wait for the socket to open.
    loaded = await invokeBeforeSocketOpens<Loaded>('read_page_storage', {});
  } catch (err) {
    console.error('[storage] the data folder’s storage could not be read; using the browser’s:', err);
    return;
  }
  let entries = loaded.entries;
  folderId = typeof loaded.folder === 'string' && /^[0-9a-f]{8,64}$/.test(loaded.folder) ? loaded.folder : '';
  if (!loaded.found) {
    try {
      entries = browserEntries(window.localStorage);
    } catch {
      entries = {};
    }
    void send(new Map(Object.entries(entries)));
  }
  // The browser keeps a copy of every entry: the inline script of the page
  // paints the splash in the remembered theme before any module can ask the
  // program, and reads it there.
  let copy: Storage | undefined;
  try {
    copy = window.localStorage;
    for (const [key, value] of Object.entries(entries)) if (copy.getItem(key) !== value) copy.setItem(key, value);
  } catch {
    copy = undefined;
  }
  const storage = createPageStorage(entries, (key, value) => {
    try {
      if (value === null) copy?.removeItem(key);
      else copy?.setItem(key, value);
    } catch {
      // only a copy: a full or refused browser storage changes nothing here
    }
    queue(key, value);
  });
  Object.defineProperty(window, 'localStorage', { value: storage, writable: false, configurable: true, enumerable: true });
  // Whatever drives the page from outside (a browser test about to reload) can wait for the writes, as our own reloads do.
  (window as unknown as { __quillmerFlushStorage?: () => Promise<void> }).__quillmerFlushStorage = flushPageStorage;
  window.addEventListener('pagehide', () => {
    const rest: Entries = new Map(queued);
    for (const [key, entry] of unconfirmed) if (!rest.has(key)) rest.set(key, entry.value);
    if (rest.size === 0) return;
    void invokeWhileUnloading('write_page_storage', { page: pageId, seq: ++seq, entries: Object.fromEntries(rest) }).catch(() => undefined);
  });
}

/** Resolves once every change made so far is kept in the data folder (or failed to be). */
export async function flushPageStorage(): Promise<void> {
  if (scheduled) await Promise.resolve();
  while (inFlight.size > 0) await Promise.all([...inFlight]);
}

/**
 * Takes the data folder's values of these keys into the page's copy, for
 * keys another page may have written since this one loaded. A key this page
 * wrote and the folder has not yet confirmed keeps this page's value (it is
 * the newer). When the folder cannot be read the copy stays as it was.
 */
export async function refreshPageStorageKeys(keys: readonly string[]): Promise<void> {
  if (!adoptEntry || keys.length === 0) return;
  let loaded: Loaded;
  try {
    loaded = await invoke<Loaded>('read_page_storage', {});
  } catch {
    return;
  }
  // The keys as the page names them; behind a branch's wrapper they are kept under its prefix.
  const names = keys.map((key) => storedKeyName(window.localStorage, key));
  for (const name of names) {
    if (queued.has(name) || unconfirmed.has(name)) continue;
    adoptEntry(name, Object.hasOwn(loaded.entries, name) ? (loaded.entries[name] ?? null) : null);
  }
}
