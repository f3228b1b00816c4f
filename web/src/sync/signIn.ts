/**
 * Signing this device in to the cloud service with the service's address and
 * the device credential it issued, and signing it out again.
 *
 * Three steps, each with its own rule:
 * - the address is read first and refused before anything is sent unless it
 *   is an http(s) address with a host, no user name or password, no query
 *   and no fragment (paths are appended to it). Plain http carries the
 *   credential in the clear, so it is taken only to this machine's loopback
 *   addresses, the same hosts the snapshot download accepts plain http for;
 * - the check asks the account service about this device with the
 *   credential ("/api/devices/me", no retry): only an answer about this very
 *   device proves the pair works. The credential's business is then read
 *   from the first event the service holds for it: a device whose database
 *   holds its own business takes only a credential of that business (its
 *   sales would otherwise go to another business, and that one's come
 *   here); a device holding no business joins the credential's business.
 *   A check stores nothing;
 * - saving takes only a pair that passed the check (`CheckedSignIn` is made
 *   here alone), stores the address as the device's base address and the
 *   credential through `storeDeviceToken` into the OS credential store, and
 *   brings cloud sync in line: a device whose mode was "offline" starts in
 *   realtime mode, the mode a business with a cloud copy has by default.
 *
 * The credential is never logged, never written to the key-value storage and
 * never answered back: faults carry a code (and at most the service's own
 * error text), never what was typed.
 */
import { adoptRestoredBusinessId, getDeviceId, heldBusiness } from '../data/identity';
import { readKey, removeKey, writeKey } from '../workspace/storage';
import { api, ApiError, CLOUD_URL_KEY, getStoredDeviceToken, storeDeviceToken, trimBaseUrl } from './account';
import { disableCloudSync, reconcileCloudSyncEnablement } from './enablement';
import { clearCloudToken, getSyncMode, writeSyncMode } from './settings';

/** Why a sign-in or sign-out did not go through; the screen gives each its own text. */
export type SignInFault =
  | 'invalidAddress'
  | 'plainHttp'
  | 'credentialInvalid'
  | 'unreachable'
  | 'notService'
  | 'refused'
  | 'otherDevice'
  | 'otherBusiness'
  | 'serviceError'
  | 'storeFailed';

export type SignInResult<T> = { ok: true; value: T } | { ok: false; fault: SignInFault; detail?: string };

/** The longest credential taken: a bearer token, not a document. */
export const MAX_CREDENTIAL_LENGTH = 4096;
/** The check waits this long for the service before calling it unreachable. */
export const CHECK_TIMEOUT_MS = 10_000;

const HTTP_ADDRESS = /^https?:\/\//i;

/** localhost, [::1] and 127.0.0.0/8: the hosts plain http may go to. */
export function isLoopbackHost(hostname: string): boolean {
  const host = hostname.toLowerCase();
  if (host === 'localhost' || host === '[::1]') return true;
  const parts = host.split('.');
  return parts.length === 4 && parts[0] === '127' && parts.every((p) => /^\d{1,3}$/.test(p) && Number(p) <= 255);
}

/** The base address as typed, trimmed and without trailing slashes, or the reason it is refused. */
export function readServiceAddress(typed: string): SignInResult<string> {
  const text = typed.trim();
  if (!HTTP_ADDRESS.test(text)) return { ok: false, fault: 'invalidAddress' };
  let address: URL;
  try {
    address = new URL(text);
  } catch {
    return { ok: false, fault: 'invalidAddress' };
  }
  if (address.hostname === '' || address.username !== '' || address.password !== '') return { ok: false, fault: 'invalidAddress' };
  if (address.search !== '' || address.hash !== '' || text.includes('?') || text.includes('#')) return { ok: false, fault: 'invalidAddress' };
  if (address.protocol === 'http:' && !isLoopbackHost(address.hostname)) return { ok: false, fault: 'plainHttp' };
  return { ok: true, value: trimBaseUrl(`${address.origin}${address.pathname}`) };
}

const proof: unique symbol = Symbol('checked sign-in');

/** An address and credential the service accepted for this device; only `checkCloudSignIn` makes one. */
export interface CheckedSignIn {
  readonly url: string;
  readonly token: string;
  /** The short number the service shows this device by, when it gave one. */
  readonly deviceCode: string | undefined;
  /** The service still waits for the business's main device to approve this one. */
  readonly pending: boolean;
  /** The credential's business as the service's events name it, for a device that holds none yet to join. */
  readonly joinsBusiness: string | undefined;
  readonly [proof]: true;
}

function faultOf(err: unknown): { fault: SignInFault; detail?: string } {
  if (!(err instanceof ApiError)) return { fault: 'unreachable' };
  if (err.status === 401 || err.status === 403) return { fault: 'refused' };
  if (err.status === 404 || err.status === 405) return { fault: 'notService' };
  return { fault: 'serviceError', detail: err.message };
}

/**
 * The business the credential acts for, as the first event the service holds
 * for it names it; undefined when the service holds no event yet (nothing of
 * another business can arrive then, and the replay takes no event of another
 * business either).
 */
async function credentialBusiness(base: string, token: string): Promise<SignInResult<string | undefined>> {
  let data: Record<string, unknown>;
  try {
    ({ data } = await api('/api/sync/events?after=0&limit=1', { base, headers: { Authorization: `Bearer ${token}` }, retries: 0, timeoutMs: CHECK_TIMEOUT_MS }));
  } catch (err) {
    return { ok: false, ...faultOf(err) };
  }
  const first: unknown = Array.isArray(data.events) ? data.events[0] : undefined;
  const id = first && typeof first === 'object' ? (first as Record<string, unknown>).business_id : undefined;
  return { ok: true, value: typeof id === 'string' && id !== '' ? id : undefined };
}

/** Asks the service about this device with the credential; stores nothing. */
export async function checkCloudSignIn(typedAddress: string, typedCredential: string): Promise<SignInResult<CheckedSignIn>> {
  const address = readServiceAddress(typedAddress);
  if (!address.ok) return address;
  const token = typedCredential.trim();
  if (token === '' || token.length > MAX_CREDENTIAL_LENGTH || /\s/.test(token)) return { ok: false, fault: 'credentialInvalid' };
  let data: Record<string, unknown>;
  try {
    ({ data } = await api('/api/devices/me', { base: address.value, headers: { Authorization: `Bearer ${token}` }, retries: 0, timeoutMs: CHECK_TIMEOUT_MS }));
  } catch (err) {
    return { ok: false, ...faultOf(err) };
  }
  // Anything else that answers 200 (a web site, a proxy's page) says nothing about this device.
  if (typeof data.deviceId !== 'string' || data.deviceId === '') return { ok: false, fault: 'notService' };
  // Another device's credential would have this device send and receive as that one.
  if (data.deviceId !== (await getDeviceId())) return { ok: false, fault: 'otherDevice' };
  const business = await credentialBusiness(address.value, token);
  if (!business.ok) return business;
  const held = await heldBusiness();
  if (held && business.value !== undefined && business.value !== held.id) return { ok: false, fault: 'otherBusiness' };
  const code = data.deviceCode;
  return {
    ok: true,
    value: {
      url: address.value,
      token,
      deviceCode: typeof code === 'string' || typeof code === 'number' ? String(code) : undefined,
      pending: data.pending === true,
      joinsBusiness: held ? undefined : business.value,
      [proof]: true,
    },
  };
}

/**
 * Stores a checked pair and switches cloud sync on. The address goes first,
 * so that the key escrow the stored credential sets off finds it; a
 * credential store that does not give the credential back leaves nothing:
 * the address it replaced is put back.
 */
export async function saveCloudSignIn(checked: CheckedSignIn): Promise<SignInResult<null>> {
  const previous = readKey(CLOUD_URL_KEY);
  writeKey(CLOUD_URL_KEY, checked.url);
  await storeDeviceToken(checked.token);
  if ((await getStoredDeviceToken()) !== checked.token) {
    if (previous === null) removeKey(CLOUD_URL_KEY);
    else writeKey(CLOUD_URL_KEY, previous);
    return { ok: false, fault: 'storeFailed' };
  }
  // A device without a business of its own becomes a device of the credential's business, as a joining one is.
  if (checked.joinsBusiness !== undefined && !(await heldBusiness())) adoptRestoredBusinessId(checked.joinsBusiness);
  if (getSyncMode() === 'offline') writeSyncMode('realtime');
  await reconcileCloudSyncEnablement();
  return { ok: true, value: null };
}

/**
 * Signs the device out of the service: sync stops and both stored
 * credentials are forgotten. The address stays, so that signing in again
 * only needs a new credential; the business's cloud copy is not touched.
 */
export async function signOutOfCloud(): Promise<SignInResult<null>> {
  disableCloudSync();
  await storeDeviceToken('');
  await clearCloudToken();
  if ((await getStoredDeviceToken()) !== null) return { ok: false, fault: 'storeFailed' };
  return { ok: true, value: null };
}
