/**
 * The "lan" driver: how a counter's data layer runs its statements on the
 * server's database. Registered with the data layer when this module
 * loads; the data layer decides what is a write and queues it, this module
 * only carries statements.
 *
 * - Every request goes to the settings store's server host with its session
 *   token. A 401 costs one silent re-pairing with the PIN remembered for the
 *   host, and one retry; a re-pairing the server refuses forgets that PIN.
 * - The reads of one turn of the event loop share one "/api/query-batch"
 *   request (64 at most each; a statement that is not a plain SELECT, such
 *   as one beginning WITH, goes alone, as the batch endpoint refuses it).
 *   A server without the endpoint is asked singly for the rest of the page.
 * - A write goes alone to "/api/query" and is captured by the server.
 * - A sign-in as a server user is asked of "/api/auth/user": the server
 *   answers yes or no and never hands out a PIN hash.
 * - A transaction is the server's one client transaction: begun before its
 *   work runs (asked twice; a server that gives none fails the work with a
 *   translated message before any statement goes out), every statement sent
 *   into it, one request each (reads issued together go out together;
 *   writes one at a time, in order), committed or rolled back by id. This client sends no event
 *   batches: nothing it writes runs uncaptured.
 * - A refusal keeps the server's own text after the status ("LAN query
 *   failed: 500 UNIQUE constraint failed: ..."), so callers can still tell
 *   a constraint from a lost server. A server that cannot be reached at
 *   all fails with `LanUnreachable`, whose text is for the cashier.
 */
import { CAPTURED_TABLES } from '../data/capture';
import { getDeviceId, getDeviceMeta, type ClientMeta } from '../data/identity';
import { registerRemoteDriver, type RemoteDriver, type RemoteMethod, type RemoteSignIn, type RemoteTransaction } from '../data/remote';
import { parseWriteTarget } from '../data/statements';
import { translate } from '../i18n/lookup';
import { AnswerLost, ServerUnreachable, ShownError } from '../lib/errorTexts';
import { useSettingsStore } from '../settings/store';
import { connectToServer, PairingRefused } from './client';
import { failureText, lanRequest, replyError, type LanReply } from './http';
import { forgetServerPin, rememberedPin } from './knownServers';

const SINGLE_TIMEOUT_MS = 10_000;
const BATCH_TIMEOUT_MS = 20_000;
/** The most reads the server takes in one batch. */
export const MAX_BATCH_READS = 64;

// ---- requests

/** No answer from the server at all (a network failure, or none in time): nothing reached it or its answer was lost. */
export class LanUnreachable extends ServerUnreachable {
  constructor(cause: unknown) {
    super(translate('layout.serverUnreachable'), { cause });
    this.name = 'LanUnreachable';
  }
}

/** One request; a network failure or a time-out becomes `LanUnreachable`. */
async function reach(host: string, path: string, request: Parameters<typeof lanRequest>[2]): Promise<LanReply> {
  try {
    return await lanRequest(host, path, request);
  } catch (err) {
    throw new LanUnreachable(err);
  }
}

let reauthenticating: Promise<string | null> | undefined;

async function reauthenticate(): Promise<string | null> {
  const host = useSettingsStore.getState().serverHost;
  if (!host) return null;
  const pin = await rememberedPin(host).catch(() => null);
  if (!pin) return null;
  const deviceId = await getDeviceId().catch(() => '');
  const meta: ClientMeta | null = await getDeviceMeta().catch(() => null);
  try {
    // The token the server gave last, even one it no longer takes, shows it this device paired before.
    const { token } = await connectToServer(host, pin, deviceId, meta, useSettingsStore.getState().sessionToken);
    useSettingsStore.getState().setSessionToken(token);
    return token;
  } catch (err) {
    // A PIN the server calls wrong is forgotten: the next attempt asks the
    // user instead of spending another of the few tries before the pause.
    if (err instanceof PairingRefused && err.status === 401) await forgetServerPin(host).catch(() => undefined);
    return null;
  }
}

/** Pairs again with the remembered PIN; callers at the same time share one attempt. */
export function reauthenticateWithKnownPin(): Promise<string | null> {
  reauthenticating ??= reauthenticate().finally(() => {
    reauthenticating = undefined;
  });
  return reauthenticating;
}

/** POSTs to the server with the bearer token; after a 401, re-pairs once and sends once more. */
export async function lanPost(path: string, body: unknown, timeoutMs: number = SINGLE_TIMEOUT_MS): Promise<LanReply> {
  const { serverHost, sessionToken } = useSettingsStore.getState();
  const text = JSON.stringify(body);
  const first = await reach(serverHost, path, { method: 'POST', body: text, token: sessionToken, timeoutMs });
  if (first.status !== 401) return first;
  const token = await reauthenticateWithKnownPin();
  if (!token) return first;
  return reach(serverHost, path, { method: 'POST', body: text, token, timeoutMs });
}

function rowsOf(reply: LanReply): unknown[][] {
  const rows = (reply.body as { rows?: unknown } | undefined)?.rows;
  return Array.isArray(rows) ? (rows as unknown[][]) : [];
}

/** One statement on "/api/query"; the answer's rows. */
export async function lanQuery(sql: string, params: readonly unknown[], method: RemoteMethod): Promise<unknown[][]> {
  const reply = await lanPost('/api/query', { sql, params, method, defer_capture: false });
  if (!reply.ok) throw new Error(failureText('LAN query failed: ', reply));
  return rowsOf(reply);
}

// ---- batched reads

interface QueuedRead {
  sql: string;
  params: readonly unknown[];
  method: RemoteMethod;
  resolve(rows: unknown[][]): void;
  reject(err: unknown): void;
}

let queue: QueuedRead[] = [];
let flushScheduled = false;
let batchEndpointMissing = false;

const batchable = (sql: string) => /^\s*SELECT\b/i.test(sql);

function sendSingly(reads: readonly QueuedRead[]): void {
  for (const r of reads) {
    lanQuery(r.sql, r.params, r.method).then(
      (rows) => {
        r.resolve(rows);
      },
      (err: unknown) => {
        r.reject(err);
      },
    );
  }
}

async function sendBatch(reads: readonly QueuedRead[]): Promise<void> {
  try {
    const reply = await lanPost('/api/query-batch', { queries: reads.map((r) => ({ sql: r.sql, params: r.params })) }, BATCH_TIMEOUT_MS);
    if (reply.status === 404) {
      batchEndpointMissing = true;
      sendSingly(reads);
      return;
    }
    if (!reply.ok) throw new Error(failureText('LAN query-batch failed: ', reply));
    const results = (reply.body as { results?: unknown } | undefined)?.results;
    if (!Array.isArray(results) || results.length !== reads.length) throw new Error('LAN query-batch returned a mismatched result count');
    reads.forEach((r, i) => {
      const result = results[i] as { rows?: unknown; error?: unknown } | undefined;
      if (typeof result?.error === 'string') r.reject(new Error(`LAN query failed: ${result.error}`));
      else r.resolve(Array.isArray(result?.rows) ? (result.rows as unknown[][]) : []);
    });
  } catch (err) {
    console.warn('[db lan] query-batch failed, falling back to individual sends:', err);
    sendSingly(reads);
  }
}

/** Sends the reads taken from the queue: one alone, or together in batches the server accepts. */
export function flushLanReadBatch(reads: readonly QueuedRead[]): void {
  const alone = reads.filter((r) => !batchable(r.sql));
  const together = reads.filter((r) => batchable(r.sql));
  if (batchEndpointMissing || together.length < 2) {
    sendSingly(reads);
    return;
  }
  sendSingly(alone);
  for (let i = 0; i < together.length; i += MAX_BATCH_READS) void sendBatch(together.slice(i, i + MAX_BATCH_READS));
}

/** Queues a read for the end of this turn; settles when its batch is answered. */
export function queueLanRead(sql: string, params: readonly unknown[], method: RemoteMethod): Promise<unknown[][]> {
  return new Promise((resolve, reject) => {
    queue.push({ sql, params, method, resolve, reject });
    if (flushScheduled) return;
    flushScheduled = true;
    queueMicrotask(() => {
      flushScheduled = false;
      const taken = queue;
      queue = [];
      flushLanReadBatch(taken);
    });
  });
}

// ---- transactions

/** The server's transaction id, or none: it was busy for its whole wait, or refused. Fails with `LanUnreachable` when no answer came. */
export async function lanTxBegin(): Promise<number | null> {
  const reply = await lanPost('/api/tx/begin', {});
  const id = (reply.body as { tx_id?: unknown } | undefined)?.tx_id;
  return reply.ok && typeof id === 'number' ? id : null;
}

export async function lanTxRun(txId: number, sql: string, params: readonly unknown[], method: RemoteMethod): Promise<unknown[][]> {
  const reply = await lanPost('/api/tx/run', { tx_id: txId, sql, params, method });
  if (!reply.ok) throw new Error(`LAN tx query failed: ${replyError(reply) ?? reply.status}`);
  return rowsOf(reply);
}

interface CapturedStatement {
  sql: string;
  params: readonly unknown[];
}

/**
 * Whether the server's reply to a commit tells what became of it: its own
 * success, or its own refusal of a transaction it still held (its capture
 * or COMMIT failed and it rolled back). A transaction it no longer holds may
 * have been committed by an earlier copy of this very request, sent again
 * by the browser after its answer was lost; anything that is not the
 * server's answer says nothing.
 */
function commitOutcomeKnown(reply: LanReply, txId: number): boolean {
  if (reply.ok) return (reply.body as { ok?: unknown } | undefined)?.ok === true;
  const error = replyError(reply);
  return error !== undefined && error !== `transaction ${txId} is not open`;
}

export async function lanTxEnd(kind: 'commit' | 'rollback', txId: number, statements: readonly CapturedStatement[], tables: readonly string[]): Promise<void> {
  const body = kind === 'commit' ? { tx_id: txId, statements, tables } : { tx_id: txId, statements: [], tables: [] };
  const reply = await lanPost(`/api/tx/${kind}`, body, BATCH_TIMEOUT_MS).catch((err: unknown) => {
    // A commit sent and not answered may have been made on the server.
    throw kind === 'commit' && err instanceof LanUnreachable ? new AnswerLost(translate('layout.answerLost'), { cause: err }) : err;
  });
  if (kind === 'commit' && !commitOutcomeKnown(reply, txId))
    throw new AnswerLost(translate('layout.answerLost'), { cause: new Error(failureText('LAN tx commit failed: ', reply)) });
  if (!reply.ok) throw new Error(failureText(`LAN tx ${kind} failed: `, reply));
}

class LanTransaction implements RemoteTransaction {
  private readonly captured: CapturedStatement[] = [];
  private readonly id: number;
  /** Everything sent so far, once settled: what a write, the commit or the rollback goes after. */
  private allSent: Promise<unknown> = Promise.resolve();
  /** The last write (or end) sent, once settled: what a read goes after. */
  private lastWrite: Promise<unknown> = Promise.resolve();
  constructor(id: number) {
    this.id = id;
  }

  /**
   * Reads issued together (a step's reads under Promise.all) go out
   * together, each its own request: none of them changes what the others
   * see, so the server may run them in any order, and their round trips
   * overlap instead of adding up. A read still goes only after the writes
   * issued before it are answered, so it sees them. While any of them is
   * on its way the server counts the transaction busy. (A page opens a few
   * connections to one server; reads beyond them wait in the page.)
   */
  private read<T>(send: () => Promise<T>): Promise<T> {
    const answer = this.lastWrite.then(send, send);
    const settled = answer.catch(() => undefined);
    this.allSent = Promise.all([this.allSent, settled]);
    return answer;
  }

  /** A write, the commit and the rollback go alone, once everything issued before them is answered, in the order issued. */
  private inTurn<T>(send: () => Promise<T>): Promise<T> {
    const answer = this.allSent.then(send, send);
    this.allSent = this.lastWrite = answer.catch(() => undefined);
    return answer;
  }

  statement(sql: string, params: unknown[], method: RemoteMethod, write: boolean): Promise<unknown[][]> {
    if (write) {
      const target = parseWriteTarget(sql);
      if (target && CAPTURED_TABLES.has(target.table)) this.captured.push({ sql, params });
    }
    // A read that finds the transaction gone fails too: the work it belongs
    // to can no longer commit, and must not go on as if it could.
    // Only a plain SELECT goes beside others: a statement beginning WITH may write.
    const send = () => lanTxRun(this.id, sql, params, method);
    return write || !batchable(sql) ? this.inTurn(send) : this.read(send);
  }

  commit(tables: readonly string[]): Promise<void> {
    return this.inTurn(() => lanTxEnd('commit', this.id, this.captured, tables));
  }

  rollback(): Promise<void> {
    return this.inTurn(() => lanTxEnd('rollback', this.id, [], []));
  }
}

async function beginTransaction(): Promise<RemoteTransaction> {
  // The server waits up to 3 s for its one slot; a second ask covers a
  // slot freed just after the first gave up, or a first ask lost on the way.
  const first = await lanTxBegin().catch((err: unknown) => {
    if (err instanceof LanUnreachable) return undefined;
    throw err;
  });
  // No answer twice: the server cannot be reached, and the second failure says so.
  const id = first ?? (await lanTxBegin());
  // Busy for both waits: the server is not taking this work now.
  if (id === null) throw new ShownError(translate('layout.serverLostNotResponding'));
  return new LanTransaction(id);
}

/** The server's check of a user's PIN on "/api/auth/user". */
export async function lanSignIn(userId: string, pin: string): Promise<RemoteSignIn> {
  const reply = await lanPost('/api/auth/user', { user_id: userId, pin });
  if (!reply.ok) throw new Error(failureText('LAN sign-in failed: ', reply));
  const { ok, locked_ms: lockedMs } = (reply.body ?? {}) as { ok?: unknown; locked_ms?: unknown };
  return { ok: ok === true, lockedMs: typeof lockedMs === 'number' && lockedMs > 0 ? lockedMs : 0 };
}

export const lanDriver: RemoteDriver = {
  statement: (sql, params, method, write) => (write ? lanQuery(sql, params, method) : queueLanRead(sql, params, method)),
  select: (sql, params) => lanQuery(sql, params, 'all'),
  begin: beginTransaction,
  signIn: lanSignIn,
};

registerRemoteDriver(lanDriver);

/** Forgets the page-long knowledge of the server (tests only: a real page reloads). */
export function resetLanDriverForTests(): void {
  batchEndpointMissing = false;
}
