/**
 * A stand-in for the sync server on 127.0.0.1: the event routes, the seed,
 * snapshot and re-baseline routes, and the realtime socket (socket.io, path
 * "/ws", websocket only, auth {token}) that nudges a business's devices when
 * a push brought something new. The account service's usage reports
 * ("/api/reports", "/api/reports/pending", see reports.ts) share the address.
 *
 * It keeps what a client relies on: a pull lists every event after the
 * cursor, the caller's own included, in server order; a push is idempotent
 * by event id (a repeat is accepted again with its first server_seq and
 * stored once); the first snapshot of a business wins.
 *
 * Tests drive it directly (the returned handle) or over HTTP through the
 * "/__test__/" routes: mint a business and a device token, seed, inject
 * events, mark events known_bad, set fault switches, read the request log,
 * reset. Fault switches are per route and may be limited to a number of
 * requests or to every n-th one, so a convergence run can drop, repeat and
 * reorder deterministically.
 *
 * Snapshot switches (on the handle): the form of the upload address that
 * "snapshot/init" gives (a path, or an absolute address on this server), the
 * size key the latest record carries ("size_bytes", "size", "bytes", none,
 * or 0), a `db_key` on a business's latest record, and how a download is
 * sent (exact Content-Length, chunked without one, a Content-Length of 0 with
 * no body, trickled in slow chunks, a failing HEAD). A 401 of the download
 * is the route switch's `status`. An upload to a snapshot's address is
 * taken without a bearer token too, as a storage service takes its signed
 * addresses; the request log shows what was sent.
 *
 * socket.io is taken from the test project that starts the fake (web/ or
 * e2e/, both list it), so the fake has no packages of its own.
 */
import { randomUUID } from 'node:crypto';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { createRequire } from 'node:module';
import type { Socket } from 'node:net';
import { join } from 'node:path';
import { ACCOUNT_ROUTES, accountRouteOf, createFakeAccountService, type AccountRoute, type FakeAccountService } from './account';
import { createFakeReportService, REPORT_ROUTES, reportRouteOf, type FakeReportService, type ReportRoute } from './reports';

/** The routes a switch can be set on. */
export type SyncRoute =
  | AccountRoute
  | ReportRoute
  | 'state'
  | 'pull'
  | 'push'
  | 'report-failure'
  | 'report-recovered'
  | 'seed-complete'
  | 'snapshot-init'
  | 'snapshot-upload'
  | 'snapshot-complete'
  | 'snapshot-latest'
  | 'snapshot-download'
  | 'rebaseline-request'
  | 'rebaseline-complete';

export interface RouteSwitch {
  /**
   * "reset": the connection is destroyed before anything is stored;
   * "reset-after": the request is carried out, then the connection is
   * destroyed (the client never sees the answer); "omit": a push stores
   * every event but leaves every second id out of `accepted`.
   */
  drop?: 'reset' | 'reset-after' | 'omit';
  /** A pull lists every event twice; a push lists each accepted entry twice. */
  duplicate?: boolean;
  /** A pull lists its events in reverse server order. */
  reorder?: boolean;
  /** Answer this status instead (401, 409, 400, 500, …) with `body`, or the route's usual body for it. */
  status?: number;
  body?: string;
  /** Wait this long before answering. */
  slowMs?: number;
  /** Answer 307 with this Location instead (nothing is carried out). */
  redirectTo?: string;
  /** Answer 200 with a body that is not JSON. */
  nonJson?: boolean;
  /** Leave out the reply's main fields (push: `accepted` and `server_at`; pull: `latest_server_seq`; state: everything). */
  missingFields?: boolean;
  /** Apply to this many matching requests, then clear itself. */
  times?: number;
  /** Apply only to every n-th request of the route (the n-th, 2n-th, …). */
  every?: number;
}

export interface StoredEvent {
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
  server_seq: number;
  server_at: string;
  known_bad?: boolean;
}

export interface LoggedRequest {
  method: string;
  path: string;
  query: Record<string, string>;
  route: SyncRoute | 'test' | 'other';
  status: number;
  /** The parsed JSON body, when there was one. */
  body: unknown;
  /** Length of the raw body in characters. */
  bodyLength: number;
  authorization: string | undefined;
  appVersion: string | undefined;
  contentType: string | undefined;
  at: number;
}

interface Snapshot {
  id: string;
  bytes: Buffer | undefined;
  up_to_seq: number;
  completed: boolean;
}

interface Business {
  id: string;
  events: StoredEvent[];
  byId: Map<string, StoredEvent>;
  latestSeq: number;
  seeded: boolean;
  primaryDevice: string | undefined;
  rebaselineRequired: boolean;
  snapshots: Map<string, Snapshot>;
  latestSnapshot: string | undefined;
  dbKey: string | undefined;
  failureReports: { id: string; reason: string | undefined }[];
  recoveredReports: string[];
}

/** The size key of the latest snapshot record: which key carries the size, or none, or a size of 0. */
export type SnapshotSizeKey = 'size_bytes' | 'size' | 'bytes' | 'none' | 'zero';

/** How a snapshot download is sent. */
export interface DownloadForm {
  /** "exact" (default): Content-Length of the bytes; "chunked": none; "zero": Content-Length 0 and no body. */
  length?: 'exact' | 'chunked' | 'zero';
  /** A HEAD of the download answers this status (else it answers the headers of a GET). */
  headStatus?: number;
  /** Send the bytes in chunks of this size, one every `trickleMs`. */
  trickleBytes?: number;
  trickleMs?: number;
}

export interface FakeSyncServer {
  /** The account service's organisations, logins and devices on the same address. */
  account: FakeAccountService;
  /** The usage reports ("/api/reports", "/api/reports/pending") on the same address. */
  reports: FakeReportService;
  /** The base address (no trailing slash), what "quillmer-cloud-url" holds. */
  url: string;
  port: number;
  /** A new business; answers its id. */
  addBusiness(id?: string): string;
  /** A bearer token for a device of the business (the business is made when missing). */
  mintToken(businessId: string, deviceId: string): string;
  setSeeded(businessId: string, seeded: boolean): void;
  setPrimary(businessId: string, deviceId: string | undefined): void;
  setRebaselineRequired(businessId: string, required: boolean): void;
  /** "snapshot/init" gives a path under this server (default) or the absolute address of it. */
  setUploadPathForm(form: 'relative' | 'absolute'): void;
  setSnapshotSizeKey(key: SnapshotSizeKey): void;
  /** The `db_key` of the business's latest record; undefined leaves it out (default). */
  setSnapshotDbKey(businessId: string, key: string | undefined): void;
  setDownloadForm(form: DownloadForm): void;
  /** The business's latest completed snapshot, if any: its id, bytes and `up_to_seq`. */
  latestSnapshot(businessId: string): { id: string; bytes: Buffer; up_to_seq: number } | undefined;
  /** Stores events as if pushed by their devices, nudging the business's sockets; answers their server_seq. */
  inject(businessId: string, events: Omit<StoredEvent, 'server_seq' | 'server_at'>[]): number[];
  setKnownBad(businessId: string, ids: readonly string[], knownBad?: boolean): void;
  events(businessId: string): StoredEvent[];
  failureReports(businessId: string): { id: string; reason: string | undefined }[];
  recoveredReports(businessId: string): string[];
  /** Sets (or with undefined, clears) the switch of a route. */
  setSwitch(route: SyncRoute, value: RouteSwitch | undefined): void;
  clearSwitches(): void;
  /** Every request so far, oldest first (the `/__test__/` routes and CORS checks included). */
  log: LoggedRequest[];
  clearLog(): void;
  /** Turns every socket handshake away (as a server whose socket is down), or lets them in again. */
  refuseSockets(refused: boolean): void;
  /** Sockets connected now, per business. */
  socketCount(businessId: string): number;
  /** Sends "sync:nudge" to the business's sockets (without a payload when `bare`). */
  nudge(businessId: string, bare?: boolean): void;
  /** Forgets every business, token, switch and log entry. */
  reset(): void;
  stop(): Promise<void>;
}

export interface FakeSyncServerOptions {
  /** The clock of server_at and the log; Date.now when not given. */
  now?: () => number;
  /** Where socket.io is resolved from; the working directory when not given. */
  resolveFrom?: string;
}

const ALLOWED_HEADERS = 'Authorization, Content-Type, x-app-version';
const MAX_BODY = 64 * 1024 * 1024;

interface SocketServer {
  on(event: 'connection', fn: (socket: IoSocket) => void): void;
  use(fn: (socket: IoSocket, next: (err?: Error) => void) => void): void;
  to(room: string): { emit(name: string, ...args: unknown[]): void };
  in(room: string): { fetchSockets(): Promise<unknown[]> };
  close(fn?: () => void): void;
  disconnectSockets(close?: boolean): void;
}
interface IoSocket {
  handshake: { auth: Record<string, unknown> };
  data: Record<string, unknown>;
  join(room: string): void;
  on(event: 'disconnect', fn: () => void): void;
}
type SocketServerClass = new (server: Server, options: Record<string, unknown>) => SocketServer;

function loadSocketIo(from: string): SocketServerClass {
  const require = createRequire(join(from, 'package.json'));
  return (require('socket.io') as { Server: SocketServerClass }).Server;
}

function utcText(ms: number): string {
  return new Date(ms).toISOString().slice(0, 19).replace('T', ' ');
}

function routeOf(method: string, path: string): { route: SyncRoute | 'test' | 'other'; id?: string } {
  const account = accountRouteOf(method, path);
  if (account) return { route: account.route, id: account.id };
  const usageReport = reportRouteOf(method, path);
  if (usageReport) return { route: usageReport };
  if (path.startsWith('/__test__/')) return { route: 'test' };
  if (path === '/api/sync/state' && method === 'GET') return { route: 'state' };
  if (path === '/api/sync/events' && method === 'GET') return { route: 'pull' };
  if (path === '/api/sync/events' && method === 'POST') return { route: 'push' };
  const report = /^\/api\/sync\/events\/([^/]+)\/(report-failure|report-recovered)$/.exec(path);
  if (report && method === 'POST') {
    return { route: report[2] as 'report-failure' | 'report-recovered', id: decodeURIComponent(report[1] ?? '') };
  }
  if (path === '/api/sync/seed-complete' && method === 'POST') return { route: 'seed-complete' };
  if (path === '/api/sync/snapshot/init' && method === 'POST') return { route: 'snapshot-init' };
  if (path === '/api/sync/snapshot/complete' && method === 'POST') return { route: 'snapshot-complete' };
  if (path === '/api/sync/snapshot/latest' && method === 'GET') return { route: 'snapshot-latest' };
  const snap = /^\/api\/sync\/snapshot\/([^/]+)\/data$/.exec(path);
  if (snap && method === 'PUT') return { route: 'snapshot-upload', id: decodeURIComponent(snap[1] ?? '') };
  if (snap && (method === 'GET' || method === 'HEAD')) return { route: 'snapshot-download', id: decodeURIComponent(snap[1] ?? '') };
  if (path === '/api/sync/rebaseline-request' && method === 'POST') return { route: 'rebaseline-request' };
  if (path === '/api/sync/rebaseline-complete' && method === 'POST') return { route: 'rebaseline-complete' };
  return { route: 'other' };
}

/** The body a route answers for a forced status when the switch gives none. */
function defaultErrorBody(route: SyncRoute, status: number, firstEventId: string | undefined): string {
  if (status === 409 && route === 'push') return JSON.stringify({ error: 'rebaseline_required' });
  if (status === 409 && route === 'pull') return JSON.stringify({ error: 'cursor_behind_baseline' });
  if (status === 400 && route === 'push') {
    return JSON.stringify({ error: `Event ${firstEventId ?? 'unknown'}: payload is not valid JSON` });
  }
  if (status === 401) return JSON.stringify({ error: 'device not registered' });
  return JSON.stringify({ error: `fault ${String(status)}` });
}

function readBody(req: IncomingMessage): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const parts: Buffer[] = [];
    let size = 0;
    req.on('data', (chunk: Buffer) => {
      size += chunk.length;
      if (size > MAX_BODY) {
        reject(new Error('body too large'));
        req.destroy();
        return;
      }
      parts.push(chunk);
    });
    req.on('end', () => {
      resolve(Buffer.concat(parts));
    });
    req.on('error', reject);
  });
}

const text = (v: unknown, fallback = ''): string => (typeof v === 'string' ? v : fallback);
const int = (v: unknown, fallback = 0): number => (typeof v === 'number' && Number.isFinite(v) ? Math.trunc(v) : fallback);

export async function startFakeSyncServer(options: FakeSyncServerOptions = {}): Promise<FakeSyncServer> {
  const now = options.now ?? Date.now;
  const businesses = new Map<string, Business>();
  const tokens = new Map<string, { businessId: string; deviceId: string }>();
  const switches = new Map<SyncRoute, RouteSwitch>();
  const counts = new Map<SyncRoute, number>();
  const log: LoggedRequest[] = [];
  const connections = new Set<Socket>();
  let uploadPathForm: 'relative' | 'absolute' = 'relative';
  let sizeKey: SnapshotSizeKey = 'size_bytes';
  let downloadForm: DownloadForm = {};

  function business(id: string): Business {
    let found = businesses.get(id);
    if (!found) {
      found = {
        id,
        events: [],
        byId: new Map(),
        latestSeq: 0,
        seeded: false,
        primaryDevice: undefined,
        rebaselineRequired: false,
        snapshots: new Map(),
        latestSnapshot: undefined,
        dbKey: undefined,
        failureReports: [],
        recoveredReports: [],
      };
      businesses.set(id, found);
    }
    return found;
  }

  const reports = createFakeReportService({ now });
  const account = createFakeAccountService({
    now,
    device: (token) => tokens.get(token),
    devicesOf: (businessId) => [...tokens].filter(([, t]) => t.businessId === businessId).map(([token, t]) => ({ token, deviceId: t.deviceId })),
    primaryDevice: (businessId) => businesses.get(businessId)?.primaryDevice,
    setPrimaryDevice: (businessId, deviceId) => {
      handleApi.setPrimary(businessId, deviceId);
    },
    forgetToken: (token) => tokens.delete(token),
  });

  /** The switch that applies to this request of the route, counting it. */
  function takeSwitch(route: SyncRoute): RouteSwitch | undefined {
    const n = (counts.get(route) ?? 0) + 1;
    counts.set(route, n);
    const found = switches.get(route);
    if (!found) return undefined;
    if (found.every !== undefined && found.every > 1 && n % found.every !== 0) return undefined;
    if (found.times !== undefined) {
      if (found.times <= 1) switches.delete(route);
      else switches.set(route, { ...found, times: found.times - 1 });
    }
    return found;
  }

  let io: SocketServer | undefined;
  function nudge(businessId: string, bare = false): void {
    const room = io?.to(`business:${businessId}`);
    if (!room) return;
    if (bare) room.emit('sync:nudge');
    else room.emit('sync:nudge', { latest_server_seq: business(businessId).latestSeq });
  }

  /** Stores an event once by id; an injected event keeps its fields as given, malformed ones included. */
  function store(biz: Business, raw: Record<string, unknown>, deviceId: string, asGiven = false): { entry: StoredEvent; added: boolean } {
    const id = text(raw.id);
    const existing = biz.byId.get(id);
    if (existing) return { entry: existing, added: false };
    biz.latestSeq += 1;
    const entry: StoredEvent = {
      id,
      business_id: biz.id,
      device_id: text(raw.device_id, deviceId),
      seq: int(raw.seq),
      schema_version: int(raw.schema_version),
      parent_event_id: typeof raw.parent_event_id === 'string' ? raw.parent_event_id : null,
      entity_type: text(raw.entity_type),
      entity_id: text(raw.entity_id),
      op: text(raw.op),
      payload: text(raw.payload),
      applied_at: text(raw.applied_at),
      server_seq: biz.latestSeq,
      server_at: utcText(now()),
    };
    if (asGiven) Object.assign(entry, raw, { server_seq: entry.server_seq, server_at: entry.server_at });
    biz.events.push(entry);
    biz.byId.set(id, entry);
    return { entry, added: true };
  }

  /** An upload without a token names its snapshot in its address, as a signed address does. */
  function signedUploadCaller(route: SyncRoute | 'test' | 'other', snapshotId: string | undefined): { businessId: string; deviceId: string } | undefined {
    if (route !== 'snapshot-upload' || !snapshotId) return undefined;
    for (const biz of businesses.values()) if (biz.snapshots.has(snapshotId)) return { businessId: biz.id, deviceId: '' };
    return undefined;
  }

  /** A snapshot's bytes as the download form says. */
  function sendDownload(req: IncomingMessage, res: ServerResponse, cors: Record<string, string>, bytes: Buffer): number {
    const headers: Record<string, string> = { ...cors, 'Content-Type': 'application/octet-stream' };
    const length = downloadForm.length ?? 'exact';
    if (length === 'exact') headers['Content-Length'] = String(bytes.length);
    if (length === 'zero') headers['Content-Length'] = '0';
    if (req.method === 'HEAD') {
      const status = downloadForm.headStatus ?? 200;
      res.writeHead(status, headers).end();
      return status;
    }
    res.writeHead(200, headers);
    if (length === 'zero') {
      res.end();
      return 200;
    }
    const step = downloadForm.trickleBytes ?? 0;
    if (step <= 0) {
      res.end(bytes);
      return 200;
    }
    let at = 0;
    const next = () => {
      if (res.destroyed) return;
      res.write(bytes.subarray(at, at + step));
      at += step;
      if (at >= bytes.length) res.end();
      else setTimeout(next, downloadForm.trickleMs ?? 0);
    };
    next();
    return 200;
  }

  const httpServer = createServer((req, res) => {
    void handle(req, res);
  });

  async function handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const method = req.method ?? 'GET';
    const path = url.pathname;
    const { route, id: pathId } = routeOf(method, path);
    const origin = req.headers.origin;
    const cors: Record<string, string> = {
      'Access-Control-Allow-Origin': origin ?? '*',
      'Access-Control-Allow-Headers': ALLOWED_HEADERS,
      'Access-Control-Allow-Methods': 'GET, POST, PUT, DELETE, OPTIONS',
      'Access-Control-Max-Age': '600',
      Vary: 'Origin',
    };
    const entry: LoggedRequest = {
      method,
      path,
      query: Object.fromEntries(url.searchParams.entries()),
      route,
      status: 0,
      body: undefined,
      bodyLength: 0,
      authorization: req.headers.authorization,
      appVersion: typeof req.headers['x-app-version'] === 'string' ? req.headers['x-app-version'] : undefined,
      contentType: req.headers['content-type'],
      at: now(),
    };
    log.push(entry);

    const send = (status: number, body: string | Buffer, type = 'application/json') => {
      entry.status = status;
      if (res.destroyed) return;
      res.writeHead(status, { ...cors, 'Content-Type': type });
      res.end(body);
    };
    const json = (status: number, value: unknown) => {
      send(status, JSON.stringify(value));
    };
    /** The reply, or in its place the page that is not JSON when the switch asks for one. */
    const answerWith = (sw: RouteSwitch | undefined, status: number, value: unknown) => {
      if (sw?.nonJson) send(200, '<html><body>OK</body></html>', 'text/html');
      else json(status, value);
    };
    /** The route's switch once its delay and its reset have acted; undefined when they ended the request. */
    const applySwitch = async (switched: SyncRoute): Promise<{ sw: RouteSwitch | undefined } | undefined> => {
      const sw = takeSwitch(switched);
      if (sw?.slowMs) await new Promise((done) => setTimeout(done, sw.slowMs));
      if (res.destroyed) return undefined;
      if (sw?.drop === 'reset') {
        entry.status = -1;
        req.socket.destroy();
        return undefined;
      }
      if (sw?.redirectTo !== undefined) {
        entry.status = 307;
        res.writeHead(307, { ...cors, Location: sw.redirectTo }).end();
        return undefined;
      }
      return { sw };
    };

    if (method === 'OPTIONS') {
      entry.status = 204;
      res.writeHead(204, cors).end();
      return;
    }

    let raw: Buffer;
    try {
      raw = await readBody(req);
    } catch {
      send(413, JSON.stringify({ error: 'body too large' }));
      return;
    }
    entry.bodyLength = raw.length;
    let body: unknown;
    const isJson = (req.headers['content-type'] ?? '').includes('application/json');
    if (isJson && raw.length > 0) {
      try {
        body = JSON.parse(raw.toString('utf8')) as unknown;
      } catch {
        json(400, { error: 'body is not valid JSON' });
        return;
      }
      entry.body = body;
    }
    const obj = (body && typeof body === 'object' ? body : {}) as Record<string, unknown>;

    if (route === 'test') {
      testRoute(path, obj, json);
      return;
    }
    if (route === 'other') {
      json(404, { error: 'not found' });
      return;
    }
    if (REPORT_ROUTES.has(route)) {
      const applied = await applySwitch(route as SyncRoute);
      if (!applied) return;
      const { sw } = applied;
      const bearer = /^Bearer (.+)$/.exec(req.headers.authorization ?? '')?.[1];
      const caller = bearer ? tokens.get(bearer) : undefined;
      if (!caller || sw?.status !== undefined) {
        const status = caller ? (sw?.status ?? 401) : 401;
        send(status, sw?.body ?? defaultErrorBody(route as SyncRoute, status, undefined));
        return;
      }
      const answer = reports.handle({ route: route as ReportRoute, caller, body });
      answerWith(sw, answer.status, answer.value);
      return;
    }
    if (ACCOUNT_ROUTES.has(route)) {
      const applied = await applySwitch(route);
      if (!applied) return;
      const { sw } = applied;
      if (sw?.status !== undefined) {
        send(sw.status, sw.body ?? defaultErrorBody(route, sw.status, undefined));
        return;
      }
      const found = accountRouteOf(method, path);
      const answer = account.handle({ route: route as AccountRoute, id: found?.id, sub: found?.sub, body: obj, authorization: req.headers.authorization });
      answerWith(sw, answer.status, answer.value);
      return;
    }

    const applied = await applySwitch(route);
    if (!applied) return;
    const { sw } = applied;

    const auth = /^Bearer (.+)$/.exec(req.headers.authorization ?? '');
    const caller = (auth?.[1] ? tokens.get(auth[1]) : undefined) ?? (auth ? undefined : signedUploadCaller(route, pathId));
    if (!caller || sw?.status === 401) {
      send(401, sw?.status === 401 && sw.body !== undefined ? sw.body : defaultErrorBody(route, 401, undefined));
      return;
    }
    const biz = business(caller.businessId);

    const pushed = Array.isArray(obj.events) ? (obj.events as unknown[]) : [];
    if (sw?.status !== undefined) {
      const first = pushed[0] as Record<string, unknown> | undefined;
      send(sw.status, sw.body ?? defaultErrorBody(route, sw.status, first ? text(first.id) : undefined));
      return;
    }

    let reply: unknown;
    switch (route) {
      case 'state':
        reply = sw?.missingFields
          ? {}
          : {
              seeded: biz.seeded,
              is_primary: biz.primaryDevice === caller.deviceId,
              rebaseline_required: biz.rebaselineRequired,
              latest_server_seq: biz.latestSeq,
            };
        break;
      case 'pull': {
        const after = Number(url.searchParams.get('after') ?? '0') || 0;
        const limit = Math.max(1, Math.min(1000, Number(url.searchParams.get('limit') ?? '500') || 500));
        let events = biz.events.filter((e) => e.server_seq > after).slice(0, limit);
        if (sw?.reorder) events = [...events].reverse();
        if (sw?.duplicate) events = events.flatMap((e) => [e, e]);
        reply = sw?.missingFields ? { events } : { events, latest_server_seq: biz.latestSeq };
        break;
      }
      case 'push': {
        if (!Array.isArray(obj.events)) {
          json(400, { error: 'events must be a list' });
          return;
        }
        const accepted: { id: string; server_seq: number }[] = [];
        let added = false;
        for (const [i, one] of pushed.entries()) {
          const item = (one && typeof one === 'object' ? one : {}) as Record<string, unknown>;
          if (typeof item.id !== 'string' || item.id === '' || typeof item.payload !== 'string') {
            json(400, { error: `Event ${text(item.id, String(i))}: malformed event` });
            return;
          }
          try {
            JSON.parse(item.payload);
          } catch {
            json(400, { error: `Event ${item.id}: payload is not valid JSON` });
            return;
          }
        }
        for (const [i, one] of pushed.entries()) {
          const result = store(biz, one as Record<string, unknown>, caller.deviceId);
          added ||= result.added;
          if (sw?.drop === 'omit' && i % 2 === 1) continue;
          accepted.push({ id: result.entry.id, server_seq: result.entry.server_seq });
        }
        if (added) nudge(biz.id);
        const list = sw?.duplicate ? accepted.flatMap((a) => [a, a]) : accepted;
        reply = sw?.missingFields ? {} : { accepted: list, server_at: utcText(now()) };
        break;
      }
      case 'report-failure': {
        biz.failureReports.push({ id: pathId ?? '', reason: typeof obj.reason === 'string' ? obj.reason : undefined });
        const found = biz.byId.get(pathId ?? '');
        if (found) found.known_bad = true;
        reply = { ok: true };
        break;
      }
      case 'report-recovered':
        biz.recoveredReports.push(pathId ?? '');
        reply = { ok: true };
        break;
      case 'seed-complete':
        biz.seeded = true;
        reply = { ok: true };
        break;
      case 'snapshot-init': {
        const snapshotId = randomUUID();
        biz.snapshots.set(snapshotId, { id: snapshotId, bytes: undefined, up_to_seq: 0, completed: false });
        const uploadPath = `/api/sync/snapshot/${snapshotId}/data`;
        reply = { snapshot_id: snapshotId, upload_path: uploadPathForm === 'absolute' ? `${handleApi.url}${uploadPath}` : uploadPath };
        break;
      }
      case 'snapshot-upload': {
        const snap = biz.snapshots.get(pathId ?? '');
        if (!snap) {
          json(404, { error: 'unknown snapshot' });
          return;
        }
        snap.bytes = raw;
        reply = { ok: true };
        break;
      }
      case 'snapshot-complete':
      case 'rebaseline-complete': {
        const snap = biz.snapshots.get(text(obj.snapshot_id));
        if (!snap?.bytes) {
          json(400, { error: 'snapshot not uploaded' });
          return;
        }
        // The first snapshot of a business wins; a re-baseline replaces it.
        const accepted = route === 'rebaseline-complete' || biz.latestSnapshot === undefined;
        if (accepted) {
          snap.completed = true;
          snap.up_to_seq = int(obj.up_to_seq);
          biz.latestSnapshot = snap.id;
          biz.seeded = true;
          if (route === 'rebaseline-complete') biz.rebaselineRequired = false;
        }
        reply = { accepted };
        break;
      }
      case 'snapshot-latest': {
        const snap = biz.latestSnapshot ? biz.snapshots.get(biz.latestSnapshot) : undefined;
        let record: Record<string, unknown> | null = null;
        if (snap) {
          record = { id: snap.id, up_to_seq: snap.up_to_seq, download_path: `/api/sync/snapshot/${snap.id}/data` };
          if (sizeKey === 'zero') record.size_bytes = 0;
          else if (sizeKey !== 'none') record[sizeKey] = snap.bytes?.length ?? 0;
          if (biz.dbKey !== undefined) record.db_key = biz.dbKey;
        }
        reply = { snapshot: record };
        break;
      }
      case 'snapshot-download': {
        const snap = biz.snapshots.get(pathId ?? '');
        if (!snap?.bytes) {
          json(404, { error: 'unknown snapshot' });
          return;
        }
        entry.status = sendDownload(req, res, cors, snap.bytes);
        return;
      }
      case 'rebaseline-request':
        biz.rebaselineRequired = true;
        reply = { accepted: true, latest_server_seq: biz.latestSeq };
        break;
    }

    if (sw?.drop === 'reset-after') {
      entry.status = -1;
      req.socket.destroy();
      return;
    }
    answerWith(sw, 200, reply);
  }

  function testRoute(path: string, body: Record<string, unknown>, json: (status: number, value: unknown) => void): void {
    const businessId = text(body.businessId);
    switch (path) {
      case '/__test__/business':
        json(200, { businessId: handleApi.addBusiness(businessId || undefined) });
        return;
      case '/__test__/device':
        json(200, { token: handleApi.mintToken(businessId, text(body.deviceId)) });
        return;
      case '/__test__/seed':
        handleApi.setSeeded(businessId, body.seeded !== false);
        json(200, { ok: true });
        return;
      case '/__test__/events':
        json(200, {
          server_seq: handleApi.inject(businessId, (Array.isArray(body.events) ? body.events : []) as Omit<StoredEvent, 'server_seq' | 'server_at'>[]),
        });
        return;
      case '/__test__/known-bad':
        handleApi.setKnownBad(businessId, (Array.isArray(body.ids) ? body.ids : []) as string[], body.knownBad !== false);
        json(200, { ok: true });
        return;
      case '/__test__/switch':
        handleApi.setSwitch(text(body.route) as SyncRoute, (body.value ?? undefined) as RouteSwitch | undefined);
        json(200, { ok: true });
        return;
      case '/__test__/log':
        json(200, { log });
        return;
      case '/__test__/org-branch':
        account.addBranch(text(body.organizationId) || (account.organizations().at(-1)?.id ?? ''), businessId, text(body.name), typeof body.lastSeenAt === 'string' ? body.lastSeenAt : null);
        json(200, { ok: true });
        return;
      case '/__test__/census':
        reports.requestCensus(businessId);
        json(200, { ok: true });
        return;
      case '/__test__/reports':
        json(200, { reports: reports.reports(businessId || undefined) });
        return;
      case '/__test__/reset':
        handleApi.reset();
        json(200, { ok: true });
        return;
      default:
        json(404, { error: 'unknown test route' });
    }
  }

  httpServer.on('connection', (s: Socket) => {
    connections.add(s);
    s.on('close', () => connections.delete(s));
  });

  const SocketIo = loadSocketIo(options.resolveFrom ?? process.cwd());
  io = new SocketIo(httpServer, { path: '/ws', transports: ['websocket'], cors: { origin: true, credentials: false } });
  let socketsRefused = false;
  io.use((socket, next) => {
    if (socketsRefused) {
      next(new Error('sockets refused'));
      return;
    }
    const token = socket.handshake.auth.token;
    const caller = typeof token === 'string' ? tokens.get(token) : undefined;
    if (!caller) {
      next(new Error('unauthorized'));
      return;
    }
    socket.data.businessId = caller.businessId;
    next();
  });
  io.on('connection', (socket) => {
    socket.join(`business:${String(socket.data.businessId)}`);
  });

  await new Promise<void>((done) => httpServer.listen(0, '127.0.0.1', done));
  const port = (httpServer.address() as { port: number }).port;
  const openSockets = new Map<string, number>();

  const handleApi: FakeSyncServer = {
    account,
    reports,
    url: `http://127.0.0.1:${String(port)}`,
    port,
    addBusiness(id) {
      return business(id ?? randomUUID()).id;
    },
    mintToken(businessId, deviceId) {
      business(businessId);
      const token = `tok-${randomUUID()}`;
      tokens.set(token, { businessId, deviceId });
      return token;
    },
    setSeeded(businessId, seeded) {
      business(businessId).seeded = seeded;
    },
    setPrimary(businessId, deviceId) {
      business(businessId).primaryDevice = deviceId;
    },
    setRebaselineRequired(businessId, required) {
      business(businessId).rebaselineRequired = required;
    },
    setUploadPathForm(form) {
      uploadPathForm = form;
    },
    setSnapshotSizeKey(key) {
      sizeKey = key;
    },
    setSnapshotDbKey(businessId, key) {
      business(businessId).dbKey = key;
    },
    setDownloadForm(form) {
      downloadForm = { ...form };
    },
    latestSnapshot(businessId) {
      const biz = business(businessId);
      const snap = biz.latestSnapshot ? biz.snapshots.get(biz.latestSnapshot) : undefined;
      return snap?.bytes ? { id: snap.id, bytes: snap.bytes, up_to_seq: snap.up_to_seq } : undefined;
    },
    inject(businessId, events) {
      const biz = business(businessId);
      const seqs = events.map((e) => store(biz, e as unknown as Record<string, unknown>, text(e.device_id), true).entry.server_seq);
      nudge(businessId);
      return seqs;
    },
    setKnownBad(businessId, ids, knownBad = true) {
      const biz = business(businessId);
      for (const id of ids) {
        const found = biz.byId.get(id);
        if (found) found.known_bad = knownBad;
      }
    },
    events(businessId) {
      return [...business(businessId).events];
    },
    failureReports(businessId) {
      return [...business(businessId).failureReports];
    },
    recoveredReports(businessId) {
      return [...business(businessId).recoveredReports];
    },
    setSwitch(route, value) {
      if (value) switches.set(route, value);
      else switches.delete(route);
      counts.delete(route);
    },
    clearSwitches() {
      switches.clear();
      counts.clear();
    },
    log,
    clearLog() {
      log.length = 0;
    },
    refuseSockets(refused) {
      socketsRefused = refused;
      if (refused) io?.disconnectSockets(true);
    },
    socketCount(businessId) {
      return openSockets.get(businessId) ?? 0;
    },
    nudge,
    reset() {
      account.reset();
      reports.reset();
      businesses.clear();
      tokens.clear();
      switches.clear();
      counts.clear();
      log.length = 0;
      socketsRefused = false;
      uploadPathForm = 'relative';
      sizeKey = 'size_bytes';
      downloadForm = {};
      io?.disconnectSockets(true);
    },
    async stop() {
      io?.disconnectSockets(true);
      for (const s of connections) s.destroy();
      await new Promise<void>((done) => {
        if (io) io.close(() => done());
        else httpServer.close(() => done());
      });
    },
  };

  io.on('connection', (socket) => {
    const id = String(socket.data.businessId);
    openSockets.set(id, (openSockets.get(id) ?? 0) + 1);
    socket.on('disconnect', () => {
      openSockets.set(id, Math.max(0, (openSockets.get(id) ?? 1) - 1));
    });
  });

  return handleApi;
}
