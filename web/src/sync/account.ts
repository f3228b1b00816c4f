/**
 * The base address the sync server and the account service share, the
 * device credential that identifies this device to both, and `api`, the one
 * request function every account-service call goes through. The address is
 * a setting of the device (what the device was connected with), never built
 * into the program; the credential lives in the OS credential store, per
 * workspace.
 *
 * `api` keeps no state between calls: 4xx answers are final and carry the
 * service's own error text (screens show it unchanged); time-outs, network
 * failures and 5xx answers are retried after 1 s, 2 s, 4 s, …
 */
import { logWarn } from '../diagnostics';
import { invoke } from '../host';
import { translate } from '../i18n/lookup';
import { setPrimaryDevice } from '../settings/uiPrefs';
import { getActiveWorkspaceId } from '../workspace/workspaces';
import { readKey } from '../workspace/storage';
import { syncEnv } from './env';

export const CLOUD_URL_KEY = 'quillmer-cloud-url';

/** An address without its trailing slashes. */
export function trimBaseUrl(url: string): string {
  return url.trim().replace(/\/+$/, '');
}

/** The base address; empty when this device was never connected to a service. */
export function getServerUrl(): string {
  return trimBaseUrl(readKey(CLOUD_URL_KEY) ?? '');
}

/** The device credential of the active workspace; null when absent, empty or unreadable. */
export async function getStoredDeviceToken(): Promise<string | null> {
  try {
    const token = await invoke<unknown>('get_device_credential', { workspace: getActiveWorkspaceId() });
    return typeof token === 'string' && token !== '' ? token : null;
  } catch {
    return null;
  }
}

/** Stores the device credential of the active workspace; never throws. */
export async function storeDeviceToken(token: string): Promise<void> {
  try {
    await invoke('set_device_credential', { token, workspace: getActiveWorkspaceId() });
  } catch (err) {
    console.warn('[device-key] failed to store device token:', err);
    return;
  }
  // A credential just stored: the key goes to the escrow before this device uploads anything.
  if (token) void reconcileDeviceKeyEscrow();
}

// ---- the request function

export const DEFAULT_API_TIMEOUT_MS = 10_000;
export const API_RETRY_BASE_MS = 1_000;

/** An answer of the account service with a status outside 200–299. */
export class ApiError extends Error {
  override readonly name = 'ApiError';
  readonly status: number;
  /** The parsed body ({} when it was not JSON). */
  readonly details: unknown;
  constructor(message: string, status: number, details: unknown) {
    super(message);
    this.status = status;
    this.details = details;
  }
}

export interface ApiOptions {
  method?: string;
  /** A JSON object, or form data sent unchanged. */
  body?: Record<string, unknown> | FormData;
  headers?: Record<string, string>;
  retries?: number;
  timeoutMs?: number;
  /** Another base address than the stored one: the sign-in's check asks a service before it is stored. */
  base?: string;
}

export interface ApiAnswer<T = Record<string, unknown>> {
  ok: true;
  status: number;
  data: T;
}

async function readJson(res: Response): Promise<unknown> {
  try {
    const text = await res.text();
    return text === '' ? {} : (JSON.parse(text) as unknown);
  } catch {
    return {};
  }
}

function wait(ms: number): Promise<void> {
  return new Promise((done) => {
    syncEnv.setTimer(done, ms);
  });
}

async function attempt<T>(url: string, init: RequestInit, timeoutMs: number): Promise<ApiAnswer<T>> {
  const abort = new AbortController();
  const timer = syncEnv.setTimer(() => {
    abort.abort(new Error(`request timed out after ${String(timeoutMs)} ms`));
  }, timeoutMs);
  try {
    const res = await syncEnv.fetch(url, { ...init, signal: abort.signal });
    const parsed = await readJson(res);
    const data = (parsed !== null && typeof parsed === 'object' ? parsed : {}) as T & { error?: unknown };
    if (!res.ok) {
      const text = typeof data.error === 'string' && data.error !== '' ? data.error : `Request failed with status ${String(res.status)}`;
      throw new ApiError(text, res.status, data);
    }
    return { ok: true, status: res.status, data };
  } finally {
    syncEnv.clearTimer(timer);
  }
}

/** One account-service request: the answer, or the last failure after the retries. */
export async function api<T = Record<string, unknown>>(path: string, options: ApiOptions = {}): Promise<ApiAnswer<T>> {
  const method = options.method ?? 'GET';
  const retries = Math.max(0, options.retries ?? 2);
  const timeoutMs = options.timeoutMs ?? DEFAULT_API_TIMEOUT_MS;
  const headers: Record<string, string> = { ...options.headers };
  let body: BodyInit | undefined;
  if (options.body instanceof FormData) body = options.body;
  else if (options.body !== undefined) {
    headers['Content-Type'] = 'application/json';
    body = JSON.stringify(options.body);
  }
  const base = options.base === undefined ? getServerUrl() : trimBaseUrl(options.base);
  // Without an address the request would go to the page's own origin, credential and all.
  if (!base) throw new Error(translate('serviceErrors.deviceNotRegistered'));
  const url = `${base}${path}`;
  let last: unknown;
  let attempts = 0;
  for (let n = 0; n <= retries; n++) {
    attempts = n + 1;
    try {
      return await attempt<T>(url, { method, headers, body }, timeoutMs);
    } catch (err) {
      last = err;
      // The service refused the request itself: asking again gives the same answer.
      if (err instanceof ApiError && err.status >= 400 && err.status < 500) throw err;
      if (n < retries) await wait(API_RETRY_BASE_MS * 2 ** n);
    }
  }
  logWarn('api', `${method} ${path} failed after ${String(attempts)} attempts`, {
    ...(last instanceof ApiError ? { status: last.status } : {}),
    error: last instanceof Error ? last.message : String(last),
  });
  throw last instanceof Error ? last : new Error('Request failed after retries');
}

/** The bearer header of the device credential; without one, the "not registered" failure. */
export async function deviceAuthHeaders(): Promise<Record<string, string>> {
  const token = await getStoredDeviceToken();
  if (!token) throw new Error(translate('serviceErrors.deviceNotRegistered'));
  return { Authorization: `Bearer ${token}` };
}

// ---- the devices list

export interface DeviceMeta {
  deviceName?: string;
  manufacturer?: string;
  model?: string;
  platform?: string;
}

export interface AccountDevice {
  deviceId: string;
  deviceCode: string | number;
  meta?: DeviceMeta;
  isCurrent?: boolean;
  isPrimary?: boolean;
  pending?: boolean;
  lastSeenAt?: string | null;
}

/** The business's devices; also records whether this device is the main one. */
export async function listDevices(): Promise<{ devices: AccountDevice[] }> {
  const { data } = await api<{ devices?: unknown }>('/api/devices', { headers: await deviceAuthHeaders(), retries: 1 });
  const devices = Array.isArray(data.devices) ? (data.devices as AccountDevice[]) : [];
  const current = devices.find((d) => d.isCurrent);
  if (current) setPrimaryDevice(current.isPrimary === true);
  return { devices };
}

/** Approves a device waiting to join; not retried. */
export async function approveDevice(code: string | number): Promise<void> {
  await api(`/api/devices/${encodeURIComponent(String(code))}/approve`, { method: 'POST', headers: await deviceAuthHeaders(), retries: 0 });
}

/** Makes a device the business's main device; not retried. */
export async function makePrimaryDevice(code: string | number): Promise<void> {
  await api(`/api/devices/${encodeURIComponent(String(code))}/make-primary`, { method: 'POST', headers: await deviceAuthHeaders(), retries: 0 });
}

/** Removes (or denies) a device; not retried. */
export async function revokeDevice(code: string | number): Promise<void> {
  await api(`/api/devices/${encodeURIComponent(String(code))}/revoke`, { method: 'POST', headers: await deviceAuthHeaders(), retries: 0 });
}

/** What the account service says about this device (approved, pending, removed: a 401). */
export async function getMyApprovalStatus(): Promise<Record<string, unknown>> {
  const { data } = await api('/api/devices/me', { headers: await deviceAuthHeaders(), retries: 1 });
  return data;
}

// ---- key escrow

/** A database key as the native side writes it: 64 hexadecimal characters. */
export function isDbKeyText(value: unknown): value is string {
  return typeof value === 'string' && /^[0-9a-fA-F]{64}$/.test(value);
}

type DeviceRemovedHandler = (source: 'escrow') => Promise<void> | void;
let onEscrowRemoved: DeviceRemovedHandler | undefined;

/** Device eviction registers itself here, so the escrow can hand a 401 over without a cycle of imports. */
export function setEscrowRemovedHandler(handler: DeviceRemovedHandler | undefined): void {
  onEscrowRemoved = handler;
}

function escrowKeyOf(data: Record<string, unknown>): string | null {
  return isDbKeyText(data.encryptionKey) ? data.encryptionKey : null;
}

let reconciling: Promise<void> | undefined;
let reconcileAgain = false;
// Read through a call: a call made meanwhile sets it while this one awaits.
const askedAgain = () => reconcileAgain;

/**
 * Deposits this device's database key with the account service when the
 * escrowed one differs or is missing, so that snapshots this device uploads
 * can be opened by the business's other devices. Single-flight: a call while
 * one runs shares it and has it run once more after, since the credential
 * may have changed meanwhile (a new one must not wait for the next start).
 * Nothing while the web view reports no network or without a credential.
 */
export function reconcileDeviceKeyEscrow(): Promise<void> {
  if (!syncEnv.online()) return Promise.resolve();
  if (reconciling) {
    reconcileAgain = true;
    return reconciling;
  }
  reconciling = (async () => {
    try {
      do {
        reconcileAgain = false;
        await reconcileOnce();
      } while (askedAgain());
    } finally {
      reconciling = undefined;
    }
  })();
  return reconciling;
}

/** Settles once no escrow check is running (for tests, so one test's check cannot reach into the next). */
export function escrowCheckSettled(): Promise<void> {
  return reconciling ?? Promise.resolve();
}

async function reconcileOnce(): Promise<void> {
  try {
    const token = await getStoredDeviceToken();
    if (!token) return;
    const headers = { Authorization: `Bearer ${token}` };
    const local = await invoke<string>('get_or_create_db_key', {});
    const put = () => api('/api/devices/key', { method: 'PUT', headers, body: { encryptionKey: local }, retries: 1 });
    try {
      const { data } = await api('/api/devices/key', { headers, retries: 1 });
      if (data.encryptionKey !== local) await put();
    } catch (err) {
      if (err instanceof ApiError && err.status === 404) await put();
      else throw err;
    }
  } catch (err) {
    if (err instanceof ApiError && err.status === 401) await onEscrowRemoved?.('escrow');
    else console.warn('[device-key] escrow reconciliation skipped:', err);
  }
}

/** The escrowed key of this device, or null (no credential, none escrowed, not a key, a failure). */
export async function fetchEscrowKey(): Promise<string | null> {
  const token = await getStoredDeviceToken();
  if (!token) return null;
  try {
    const { data } = await api('/api/devices/key', { headers: { Authorization: `Bearer ${token}` }, retries: 1 });
    return escrowKeyOf(data);
  } catch (err) {
    console.warn('[device-key] escrow key fetch failed:', err);
    return null;
  }
}

/** Adopts the escrowed key as this device's database key; true when one was adopted. */
export async function recoverDbKeyFromEscrow(force: boolean): Promise<boolean> {
  const token = await getStoredDeviceToken();
  if (!token) return false;
  try {
    const { data } = await api('/api/devices/key', { headers: { Authorization: `Bearer ${token}` }, retries: 1 });
    const key = escrowKeyOf(data);
    if (!key) return false;
    await invoke('adopt_db_key', { key, force });
    return true;
  } catch (err) {
    console.warn('[device-key] escrow recovery failed:', err);
    return false;
  }
}
