/**
 * The full reset: the database dropped and migrated again, then the
 * device's key-value storage emptied (in a branch workspace the storage
 * wrapper limits this to that workspace's keys) and, on the own shop, every
 * cookie expired. The database goes first so that a reset that fails keeps
 * the device's settings. The caller restarts the page afterwards.
 */
import { clearDeviceCache } from '../../data/identity';
import { resetDatabase } from '../../data/migrate';
import { isOwnWorkspace } from '../../workspace/workspaces';

function expireAllCookies(): void {
  if (typeof document === 'undefined') return;
  for (const entry of document.cookie.split(';')) {
    const name = entry.split('=')[0]?.trim();
    if (name) document.cookie = `${name}=; expires=Thu, 01 Jan 1970 00:00:00 GMT; path=/`;
  }
}

/** Throws, the storage untouched, when the database cannot be rebuilt. */
export async function fullReset(): Promise<void> {
  // Read before the storage goes: which workspace is active is itself a stored key.
  const own = isOwnWorkspace();
  await resetDatabase();
  try {
    localStorage.clear();
  } catch {
    // A storage that refuses leaves nothing to clear.
  }
  if (own) expireAllCookies();
  clearDeviceCache();
}
