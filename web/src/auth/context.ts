/**
 * Where a sign-in happens: on this device's own data ("standalone", also
 * when it serves the local network) or at a counter of a server. Each place
 * keeps its own last user and its own on-screen lockouts, so one user id
 * at two servers never shares either.
 */
import { useSettingsStore, type LanMode } from '../settings/store';
import { refreshPageStorageKeys } from '../workspace/pageStorage';
import { readKey, writeKey } from '../workspace/storage';

const LAST_USER_PREFIX = 'quillmer-last-user:';

export function signInContext(lanMode: LanMode = useSettingsStore.getState().lanMode, serverHost: string = useSettingsStore.getState().serverHost): string {
  return lanMode === 'client' ? `client:${serverHost}` : 'standalone';
}

export function lastUserKey(lanMode: LanMode = useSettingsStore.getState().lanMode, serverHost: string = useSettingsStore.getState().serverHost): string {
  return LAST_USER_PREFIX + (lanMode === 'client' ? serverHost : 'standalone');
}

export function readLastUserId(lanMode?: LanMode, serverHost?: string): string | null {
  const id = readKey(lastUserKey(lanMode, serverHost));
  if (!id) return null;
  return id;
}

/**
 * Reads this place's last user afresh from the device's storage: another
 * page on the same device (a second tab) may have signed someone in since
 * this page loaded, and the next start will choose that user.
 */
export function refreshLastUserId(lanMode?: LanMode, serverHost?: string): Promise<void> {
  return refreshPageStorageKeys([lastUserKey(lanMode, serverHost)]);
}

export function rememberLastUserId(userId: string, lanMode?: LanMode, serverHost?: string): void {
  writeKey(lastUserKey(lanMode, serverHost), userId);
}

/** The user to preselect: the last one of this mode when still listed, else the first (newest). */
export function preselectUserId(listedIds: readonly string[], lastId: string | null): string | null {
  if (lastId && listedIds.includes(lastId)) return lastId;
  return listedIds[0] ?? null;
}
