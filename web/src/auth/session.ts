/**
 * The life of a sign-in beyond the screen: a session restored with the page
 * is checked against the users table, and a counter's server session is
 * dropped in one place.
 */
import { getUserById } from '../access/users';
import { useSettingsStore } from '../settings/store';
import { removeKey } from '../workspace/storage';
import { useAuthStore } from './store';

/**
 * Signs out a restored user who no longer exists (removed on another device,
 * or a session carried over a restore). A failed read keeps the session:
 * the permission checks still hold, and the next page load tries again.
 */
export async function revalidateSession(): Promise<void> {
  const user = useAuthStore.getState().currentUser;
  if (!user) return;
  let row;
  try {
    row = await getUserById(user.id);
  } catch (err) {
    console.warn('[auth] could not re-check the signed-in user:', err);
    return;
  }
  // Only if the same user is still signed in: a sign-in meanwhile stays.
  if (useAuthStore.getState().currentUser?.id !== user.id) return;
  if (!row?.active || !row.can_login) useAuthStore.getState().logout();
  else useAuthStore.getState().updateCurrentUser(row);
}

/**
 * Forgets the counter's session with its server; the shell then shows the
 * server sign-in. Only a flag of it is ever kept in key-value storage.
 */
export function clearLanSession(): void {
  useSettingsStore.getState().setSessionToken(null);
}

/**
 * Stops working as a counter of another device: the next page load opens
 * this device's own data. Touches nothing but the settings and storage, so
 * it works while the rest of the start-up still waits for a lost server.
 */
export function leaveCounterMode(): void {
  const settings = useSettingsStore.getState();
  settings.setLanMode('standalone');
  settings.setServerHost('');
  removeKey('quillmer-server-host');
  clearLanSession();
}
