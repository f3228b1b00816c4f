/**
 * The staff-tools lock: a passphrase opens the data tools for the rest of
 * the application's run. The flag lives in memory only (false at every
 * start, never stored) and the window event "quillmer:staff-unlock" fires
 * each time it changes.
 *
 * The salt and the stored digest are a setting of the installation, the file
 * that scripts/staff-lock writes into the application data folder, read here
 * through the native side; neither is in the program. The derivation runs in
 * the page's WebCrypto. A missing or malformed file keeps the lock shut.
 */
import { invoke } from '../host';

export const STAFF_UNLOCK_EVENT = 'quillmer:staff-unlock';
const ITERATIONS = 200_000;
/** Taps further apart than this start the count again. */
export const TAP_PAUSE_MS = 3_000;
export const TAPS_TO_OPEN = 7;

interface StaffLockSetting {
  salt: string;
  digest: string;
}

let unlocked = false;

function setUnlocked(next: boolean): void {
  if (unlocked === next) return;
  unlocked = next;
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(STAFF_UNLOCK_EVENT));
}

export function isStaffUnlocked(): boolean {
  return unlocked;
}

export function lockStaffTools(): void {
  setUnlocked(false);
}

/** Listens for changes of the flag; answers the function that stops listening. */
export function subscribeStaffUnlock(listener: () => void): () => void {
  if (typeof window === 'undefined') return () => undefined;
  window.addEventListener(STAFF_UNLOCK_EVENT, listener);
  return () => {
    window.removeEventListener(STAFF_UNLOCK_EVENT, listener);
  };
}

async function derive(passphrase: string, salt: string): Promise<string> {
  const encoder = new TextEncoder();
  const material = await crypto.subtle.importKey('raw', encoder.encode(passphrase), 'PBKDF2', false, ['deriveBits']);
  const bits = await crypto.subtle.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt: encoder.encode(salt), iterations: ITERATIONS }, material, 256);
  return [...new Uint8Array(bits)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

/**
 * True when the trimmed text is the staff passphrase of this installation;
 * the flag is then set. An empty text, no setting, or a failed derivation
 * gives false.
 */
export async function verifyStaffPassphrase(text: string): Promise<boolean> {
  const passphrase = text.trim();
  if (!passphrase) return false;
  let setting: StaffLockSetting | null;
  try {
    setting = await invoke<StaffLockSetting | null>('read_staff_lock', {});
  } catch (error) {
    console.warn('[staff-unlock] setting unreadable:', error);
    return false;
  }
  if (!setting) return false;
  let digest: string;
  try {
    digest = await derive(passphrase, setting.salt);
  } catch (error) {
    console.warn('[staff-unlock] derive failed:', error);
    return false;
  }
  if (digest !== setting.digest) return false;
  setUnlocked(true);
  return true;
}

// ---- tap counting

export interface TapCount {
  count: number;
  last: number;
}

export const NO_TAPS: TapCount = { count: 0, last: Number.NEGATIVE_INFINITY };

/**
 * One tap at time `at`: the count starts again after a pause longer than
 * 3 s; on the seventh it goes back to 0 and `act` is true.
 */
export function countTap(state: TapCount, at: number): { next: TapCount; count: number; act: boolean } {
  const count = at - state.last > TAP_PAUSE_MS ? 1 : state.count + 1;
  if (count >= TAPS_TO_OPEN) return { next: { count: 0, last: at }, count, act: true };
  return { next: { count, last: at }, count, act: false };
}
