/**
 * Key-value storage as the data layer uses it: every read and write
 * survives a missing or failing storage (private mode, a full quota, a
 * test process without a window), since none of them may stop the page.
 *
 * The storages are looked up on every call, so in a branch workspace these
 * helpers go through the prefixing wrapper installed at page load.
 */

type StorageKind = 'localStorage' | 'sessionStorage';

function storageOf(kind: StorageKind): Storage | undefined {
  try {
    const s = (globalThis as Partial<Record<StorageKind, Storage>>)[kind];
    return s ?? undefined;
  } catch {
    return undefined;
  }
}

function read(kind: StorageKind, key: string): string | null {
  try {
    return storageOf(kind)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(kind: StorageKind, key: string, value: string): boolean {
  try {
    const s = storageOf(kind);
    if (!s) return false;
    s.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

function remove(kind: StorageKind, key: string): boolean {
  try {
    const s = storageOf(kind);
    if (!s) return false;
    s.removeItem(key);
    return true;
  } catch {
    return false;
  }
}

/** The stored text, or null when absent or when the storage fails. */
export function readKey(key: string): string | null {
  return read('localStorage', key);
}

/** Writes the text; answers false when the storage refused it. */
export function writeKey(key: string, value: string): boolean {
  return write('localStorage', key, value);
}

export function removeKey(key: string): boolean {
  return remove('localStorage', key);
}

/** The key-value storage as a persisted store reads and writes it; a failing storage loses the write, never the page. */
export const workspaceStateStorage = {
  getItem: (name: string): string | null => readKey(name),
  setItem: (name: string, value: string): void => {
    writeKey(name, value);
  },
  removeItem: (name: string): void => {
    removeKey(name);
  },
};

/** Whether the entry exists at all (an empty text counts as existing). */
export function hasKey(key: string): boolean {
  return readKey(key) !== null;
}

/** The same three for the window session's storage. */
export function readSessionKey(key: string): string | null {
  return read('sessionStorage', key);
}

export function writeSessionKey(key: string, value: string): boolean {
  return write('sessionStorage', key, value);
}

export function removeSessionKey(key: string): boolean {
  return remove('sessionStorage', key);
}
