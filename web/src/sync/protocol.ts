/**
 * What this device exchanges with the sync server over HTTP: the requests,
 * their headers and time-outs, and the reading of the replies the engine
 * acts on. Every request carries the cloud credential as a bearer token;
 * the event routes and the seed's also carry the application's version.
 */
import { invoke } from '../host';
import type { PulledEvent } from '../data/replay';
import { syncEnv } from './env';

export const STATE_TIMEOUT_MS = 15_000;
export const PULL_TIMEOUT_MS = 15_000;
export const PUSH_TIMEOUT_MS = 60_000;
export const REPORT_TIMEOUT_MS = 10_000;
export const SEED_COMPLETE_TIMEOUT_MS = 15_000;
export const SNAPSHOT_TIMEOUT_MS = 15_000;
/** The snapshot's bytes may take long on a slow line. */
export const SNAPSHOT_UPLOAD_TIMEOUT_MS = 1_800_000;
/** A failure reason is sent cut to this many characters. */
export const REPORT_REASON_LIMIT = 500;

/** A pushed event, as one `event_log` row goes on the wire. */
export interface WireEvent {
  id: string;
  business_id: string;
  device_id: string;
  seq: number;
  schema_version: number;
  parent_event_id: string | null;
  entity_type: string;
  entity_id: string;
  op: string;
  payload: string;
  applied_at: string;
}

export interface SyncState {
  seeded: boolean;
  is_primary: boolean;
  rebaseline_required: boolean;
  latest_server_seq: number;
}

export interface SyncReply {
  status: number;
  ok: boolean;
  /** The body as text; empty when it could not be read. */
  text: string;
}

let versionRead: Promise<string | undefined> | undefined;

/** The application's version, read once; undefined when it cannot be read. */
function appVersion(): Promise<string | undefined> {
  versionRead ??= invoke<unknown>('plugin:app|version', {}).then(
    (v) => (typeof v === 'string' && v !== '' ? v : undefined),
    () => undefined,
  );
  return versionRead;
}

export interface RequestOptions {
  method?: string;
  /** A JSON body. */
  json?: unknown;
  timeoutMs: number;
  withVersion?: boolean;
}

/** One request under the base address; a time-out or a network failure throws. */
export async function syncRequest(base: string, token: string, path: string, options: RequestOptions): Promise<SyncReply> {
  const headers: Record<string, string> = {};
  if (options.withVersion) {
    const version = await appVersion();
    if (version) headers['x-app-version'] = version;
  }
  if (options.json !== undefined) headers['Content-Type'] = 'application/json';
  return sendRequest(`${base}${path}`, path, {
    method: options.method ?? 'GET',
    headers,
    body: options.json === undefined ? undefined : JSON.stringify(options.json),
    bearer: token,
    timeoutMs: options.timeoutMs,
  });
}

interface SendOptions {
  method: string;
  headers: Record<string, string>;
  body: BodyInit | undefined;
  /** The credential, sent as a bearer token; undefined sends none. */
  bearer: string | undefined;
  timeoutMs: number;
}

/**
 * Sends one request with a time-out. A request that carries the credential
 * never follows a redirect: a redirect could hand the credential to another
 * address, so it fails the request instead.
 */
async function sendRequest(address: string, label: string, options: SendOptions): Promise<SyncReply> {
  const headers = { ...options.headers };
  if (options.bearer !== undefined) headers.Authorization = `Bearer ${options.bearer}`;
  const abort = new AbortController();
  const timedOut = { value: false };
  const timer = syncEnv.setTimer(() => {
    timedOut.value = true;
    abort.abort();
  }, options.timeoutMs);
  try {
    const res = await syncEnv.fetch(address, {
      method: options.method,
      headers,
      body: options.body,
      signal: abort.signal,
      redirect: options.bearer === undefined ? 'follow' : 'error',
    });
    let text = '';
    try {
      text = await res.text();
    } catch {
      // an unreadable body counts as empty
    }
    return { status: res.status, ok: res.ok, text };
  } catch (err) {
    if (timedOut.value) throw new Error(`${options.method} ${label} timed out after ${String(options.timeoutMs)} ms`, { cause: err });
    throw err;
  } finally {
    syncEnv.clearTimer(timer);
  }
}

/** The server's state; the seed's check carries the application's version, the others do not. */
export function fetchSyncStateRaw(base: string, token: string, withVersion = false): Promise<SyncReply> {
  return syncRequest(base, token, '/api/sync/state', { timeoutMs: STATE_TIMEOUT_MS, withVersion });
}

/** The server's state; throws with `label` and the status on an error status or an unreadable answer. */
export async function fetchSyncState(base: string, token: string, label: string, withVersion = false): Promise<SyncState> {
  const reply = await fetchSyncStateRaw(base, token, withVersion);
  if (!reply.ok) throw new Error(`${label}: HTTP ${String(reply.status)}`);
  const body = parseObject(reply.text);
  if (!body) throw new Error(`${label}: the answer could not be read`);
  return {
    seeded: body.seeded === true,
    is_primary: body.is_primary === true,
    rebaseline_required: body.rebaseline_required === true,
    latest_server_seq: typeof body.latest_server_seq === 'number' ? body.latest_server_seq : 0,
  };
}

export function pushEventsRequest(base: string, token: string, events: readonly WireEvent[]): Promise<SyncReply> {
  return syncRequest(base, token, '/api/sync/events', { method: 'POST', json: { events }, timeoutMs: PUSH_TIMEOUT_MS, withVersion: true });
}

export function pullEventsRequest(base: string, token: string, after: number, limit: number): Promise<SyncReply> {
  const query = `after=${String(after)}&limit=${String(limit)}`;
  return syncRequest(base, token, `/api/sync/events?${query}`, { timeoutMs: PULL_TIMEOUT_MS, withVersion: true });
}

export function seedCompleteRequest(base: string, token: string): Promise<SyncReply> {
  return syncRequest(base, token, '/api/sync/seed-complete', { method: 'POST', timeoutMs: SEED_COMPLETE_TIMEOUT_MS, withVersion: true });
}

/** Fire and forget: a failure, or an error status, is logged and goes no further. */
export function reportOutcome(base: string, token: string, kind: 'report-failure' | 'report-recovered', id: string, reason?: string): void {
  const json = kind === 'report-failure' && reason ? { reason: reason.slice(0, REPORT_REASON_LIMIT) } : undefined;
  const path = `/api/sync/events/${encodeURIComponent(id)}/${kind}`;
  void syncRequest(base, token, path, { method: 'POST', json, timeoutMs: REPORT_TIMEOUT_MS, withVersion: true })
    .then((reply) => {
      if (!reply.ok) throw new Error(`HTTP ${String(reply.status)}: ${reply.text}`);
    })
    .catch((err: unknown) => {
      console.warn(`[cloud sync] ${kind} for ${id} failed (non-fatal):`, err);
    });
}

/** A JSON object's fields; undefined when the text is not an object. */
export function parseObject(text: string): Record<string, unknown> | undefined {
  try {
    const value = JSON.parse(text) as unknown;
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : undefined;
  } catch {
    return undefined;
  }
}

export interface AcceptedEvent {
  id: string;
  /** Absent for a bare id, or an entry without a number. */
  serverSeq: number | undefined;
}

export interface PushReply {
  accepted: AcceptedEvent[];
  /** The server's receive time as it gave it; undefined when absent. */
  serverAt: string | undefined;
}

/**
 * Reads a push's success reply. Only events the request carried count as
 * accepted: an id it did not carry is dropped, so no other row is marked
 * sent. An absent list accepts every event sent. A reply that is not an
 * object, or whose list is not a list, throws: nothing may be marked then.
 */
export function readPushReply(text: string, sentIds: readonly string[]): PushReply {
  const body = parseObject(text);
  if (!body) throw new Error('the push reply could not be read');
  const serverAt = typeof body.server_at === 'string' && body.server_at !== '' ? body.server_at : undefined;
  if (body.accepted === undefined || body.accepted === null) {
    return { accepted: sentIds.map((id) => ({ id, serverSeq: undefined })), serverAt };
  }
  if (!Array.isArray(body.accepted)) throw new Error('the push reply could not be read: accepted is not a list');
  const sent = new Set(sentIds);
  const seen = new Set<string>();
  const accepted: AcceptedEvent[] = [];
  for (const entry of body.accepted as unknown[]) {
    let id: string | undefined;
    let serverSeq: number | undefined;
    if (typeof entry === 'string') id = entry;
    else if (entry !== null && typeof entry === 'object') {
      const obj = entry as Record<string, unknown>;
      if (typeof obj.id === 'string') id = obj.id;
      if (typeof obj.server_seq === 'number' && Number.isInteger(obj.server_seq)) serverSeq = obj.server_seq;
    }
    if (id === undefined || !sent.has(id) || seen.has(id)) continue;
    seen.add(id);
    accepted.push({ id, serverSeq });
  }
  return { accepted, serverAt };
}

export interface PullReply {
  events: PulledEvent[];
  /** Undefined when the server gave none. */
  latest: number | undefined;
}

/**
 * Reads a pull's success reply. The events themselves are checked by the
 * native replay, which refuses a page with a malformed event whole; here
 * only the reply's shape is read.
 */
export function readPullReply(text: string): PullReply {
  const body = parseObject(text);
  if (!body) throw new Error('the pull reply could not be read');
  const events = body.events ?? [];
  if (!Array.isArray(events)) throw new Error('the pull reply could not be read: events is not a list');
  const latest = typeof body.latest_server_seq === 'number' && Number.isFinite(body.latest_server_seq) ? body.latest_server_seq : undefined;
  return { events: events as PulledEvent[], latest };
}


// ---- snapshots and re-baselining

export function snapshotInitRequest(base: string, token: string): Promise<SyncReply> {
  return syncRequest(base, token, '/api/sync/snapshot/init', { method: 'POST', timeoutMs: SNAPSHOT_TIMEOUT_MS });
}

/** The completing request of an upload, on the seed's or the re-baseline's route. */
export function snapshotCompleteRequest(base: string, token: string, route: string, snapshotId: string, upToSeq: number): Promise<SyncReply> {
  return syncRequest(base, token, route, { method: 'POST', json: { snapshot_id: snapshotId, up_to_seq: upToSeq }, timeoutMs: SNAPSHOT_TIMEOUT_MS });
}

export function snapshotLatestRequest(base: string, token: string): Promise<SyncReply> {
  return syncRequest(base, token, '/api/sync/snapshot/latest', { timeoutMs: SNAPSHOT_TIMEOUT_MS });
}

export function rebaselineRequest(base: string, token: string): Promise<SyncReply> {
  return syncRequest(base, token, '/api/sync/rebaseline-request', { method: 'POST', timeoutMs: SNAPSHOT_TIMEOUT_MS });
}

/**
 * Where an upload goes, and whether the credential goes with it. A path
 * under the base address, or an address on the base address's own origin,
 * carries the credential. An address on any other origin (a storage
 * service's signed address) gets no credential, and only over https, since
 * the snapshot is a plaintext copy of the business.
 */
export function uploadTarget(base: string, uploadPath: string): { address: string; withCredential: boolean } {
  if (uploadPath.startsWith('/')) return { address: `${base}${uploadPath}`, withCredential: true };
  if (!uploadPath.startsWith('http')) throw new Error(`snapshot upload refused: the upload address "${uploadPath}" is neither a path nor an address`);
  let target: URL;
  let own: URL;
  try {
    target = new URL(uploadPath);
    own = new URL(base);
  } catch {
    throw new Error(`snapshot upload refused: the upload address "${uploadPath}" could not be read`);
  }
  if (target.origin === own.origin) return { address: uploadPath, withCredential: true };
  if (target.protocol !== 'https:') throw new Error(`snapshot upload refused: ${target.origin} is another server and not https`);
  return { address: uploadPath, withCredential: false };
}

/** PUTs a snapshot's bytes at the address the server gave. */
export function putSnapshotBytes(base: string, token: string, uploadPath: string, bytes: Uint8Array<ArrayBuffer>): Promise<SyncReply> {
  const { address, withCredential } = uploadTarget(base, uploadPath);
  return sendRequest(address, 'snapshot upload', {
    method: 'PUT',
    headers: { 'Content-Type': 'application/octet-stream' },
    body: bytes,
    bearer: withCredential ? token : undefined,
    timeoutMs: SNAPSHOT_UPLOAD_TIMEOUT_MS,
  });
}
