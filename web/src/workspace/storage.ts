/**
 * Key-value storage as the data layer uses it: every read and write
 * survives a missing or failing storage (private mode, a full quota, a
 * test process without a window), since none of them may stop the page.
 */

function local(): Storage | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

/** The stored text, or null when absent or when the storage fails. */
export function readKey(key: string): string | null {
  try {
    return local()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Writes the text; answers false when the storage refused it. */
export function writeKey(key: string, value: string): boolean {
  try {
    const s = local();
    if (!s) return false;
    s.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeKey(key: string): boolean {
  try {
    const s = local();
    if (!s) return false;
    s.removeItem(key);
    return true;
  } catch {
    return false;
  }
}

/** Whether the entry exists at all (an empty text counts as existing). */
export function hasKey(key: string): boolean {
  return readKey(key) !== null;
}
