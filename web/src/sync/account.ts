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
import { setPrimaryDevice } from '../shell/uiPrefs';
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
  }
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
  const base = getServerUrl();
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
