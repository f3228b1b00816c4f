/**
 * The front end's only road to its database: the keyed open of the active
 * workspace's file, one cached handle per page, the query drivers behind
 * the typed query builder, transactions as jobs of the write queue, and
 * raw read-only selects.
 */
import type { BatchItem } from 'drizzle-orm/batch';
import { errorTextWithCauses } from '../lib/errorTexts';
import { SQLiteAsyncDialect } from 'drizzle-orm/sqlite-core';
import { SQLiteRemoteSession, SqliteRemoteDatabase } from 'drizzle-orm/sqlite-proxy';
import { invoke } from '../host';
import { keyedLoad, reapOnce, runOpenPragmas, takeOpenedAhead } from './keyedOpen';
import { getActiveWorkspaceId, workspaceDbUrl } from '../workspace/workspaces';
import {
  beginCaptureScope,
  captureWrite,
  capturedStatementCount,
  endCaptureScope,
  flushCapturedWrites,
} from './capture';
import { ChangeSet, tellStoresOfChange } from './changes';
import { setIdentityDatabase } from './identity';
import type { Connection, ExecuteResult, Row } from './connection';
import { assertBusinessScopedInsert } from './guard';
import { logError } from '../diagnostics';
import { dbBootedInClientMode } from './mode';
import { writeJobQueue } from './queue';
import { whenSchemaReady } from './readiness';
import { schema } from './schema';
import { isJoinableRead, joinStatements, ReadGroup, splitJoinedRows } from './coalesce';
import { bareParameterCount, changedTable, extractWriteTable, WRITE_STATEMENT_PATTERN, writtenRows } from './statements';
import { selectOutputNames, withDistinctColumnNames } from './selectColumns';
import { remoteDriver, type RemoteTransaction } from './remote';

export { schema };

export const DB_URL = 'sqlite:quillmer.db';

export function activeDbUrl(): string {
  return workspaceDbUrl(getActiveWorkspaceId());
}

export { dbBootedInClientMode };

/** The text the bridge refuses a non-read-only raw select with. */
const NATIVE_READ_ONLY_REFUSAL = 'only one read-only statement may run here';
const READ_ONLY_ONLY = '[db] dbSelectRaw accepts read-only statements only';
const RAW_SELECT_NEEDS_COLUMNS = '[db] dbSelectRaw on a counter needs the column names of its statement';

/**
 * The names a counter keys a raw select's rows by: those given, else the
 * statement's own select list when every item has a plain name (an alias
 * or a column). A `*`, or a statement that is not a plain select, names
 * nothing it can be sure of.
 */
export function rawSelectColumns(sql: string, columns: readonly string[]): readonly string[] | undefined {
  if (columns.length > 0) return columns;
  const names = selectOutputNames(sql);
  if (!names?.length || names.some((n) => !/^[A-Za-z_][\w:]*$/.test(n))) return undefined;
  return names;
}

function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** A database handle outside any transaction: statements on the bridge's pool. */
export class PlainHandle implements Connection {
  readonly url: string;
  private readonly reads: ReadGroup;

  constructor(url: string) {
    this.url = url;
    this.reads = new ReadGroup((query, values) => invoke<Row[]>('plugin:sql|select', { db: url, query, values }));
  }

  select<T extends Row = Row>(sql: string, values: readonly unknown[] = []): Promise<T[]> {
    return this.reads.select(sql, values) as Promise<T[]>;
  }

  /** One statement the engine itself calls read-only, or a refusal. */
  selectReadOnly<T extends Row = Row>(sql: string, values: readonly unknown[] = []): Promise<T[]> {
    return invoke<T[]>('plugin:sql|select', { db: this.url, query: sql, values, readOnly: true });
  }

  async execute(sql: string, values: readonly unknown[] = []): Promise<ExecuteResult> {
    const [rowsAffected, lastInsertId] = await invoke<[number, number]>('plugin:sql|execute', {
      db: this.url,
      query: sql,
      values,
    });
    return { rowsAffected, lastInsertId };
  }
}

/**
 * One native transaction, begun by its first statement: a first read goes
 * with the BEGIN in one call, which saves every transaction that starts by
 * reading a round trip. A first read that fails leaves nothing begun.
 */
class TxHandle implements Connection {
  private readonly url: string;
  private id: number | undefined;
  /** The call beginning the transaction, while it runs: other statements wait for it. */
  private beginning: Promise<unknown> | undefined;
  private readonly reads: ReadGroup;

  constructor(url: string) {
    this.url = url;
    this.reads = new ReadGroup((query, values) => this.send('select', query, values) as Promise<Row[]>);
  }

  select<T extends Row = Row>(sql: string, values: readonly unknown[] = []): Promise<T[]> {
    return this.reads.select(sql, values) as Promise<T[]>;
  }

  async execute(sql: string, values: readonly unknown[] = []): Promise<ExecuteResult> {
    const [rowsAffected, lastInsertId] = (await this.send('execute', sql, values)) as [number, number];
    return { rowsAffected, lastInsertId };
  }

  /**
   * A text of writes whose answer nobody reads (a batch): when it is the
   * transaction's first, it goes with the BEGIN in one call, as a first read
   * does.
   */
  async executeText(sql: string, values: readonly unknown[] = [], commit = false): Promise<void> {
    await this.send('text', sql, values, commit);
  }

  /**
   * A read (or a text ending in one) after which the bridge commits the
   * transaction in the same call: no text may carry the COMMIT itself.
   */
  selectAndCommit(sql: string, values: readonly unknown[] = []): Promise<Row[]> {
    return this.send('select', sql, values, true) as Promise<Row[]>;
  }

  private async send(kind: 'select' | 'execute' | 'text', query: string, values: readonly unknown[], commit = false): Promise<unknown> {
    // Sent only when asked, so every other call's arguments stay as they were.
    const ending = commit ? { commit: true } : {};
    for (;;) {
      if (this.beginning) {
        await this.beginning.catch(() => undefined);
        continue;
      }
      const txId = this.id;
      if (txId !== undefined) return invoke(kind === 'select' ? 'plugin:sql|tx_select' : 'plugin:sql|tx_execute', { txId, query, values, ...ending });
      // Checked and set with no wait between: one statement begins it.
      if (kind !== 'execute') {
        const begun = invoke<{ txId: number; rows: Row[] }>('plugin:sql|tx_begin', { db: this.url, query, values, ...ending });
        this.beginning = begun;
        try {
          const answer = await begun;
          this.id = answer.txId;
          return answer.rows;
        } finally {
          this.beginning = undefined;
        }
      }
      const begun = invoke<number>('plugin:sql|tx_begin', { db: this.url });
      this.beginning = begun;
      try {
        this.id = await begun;
      } finally {
        this.beginning = undefined;
      }
    }
  }

  /** True once a statement has begun the transaction (and no failed first text left it unbegun). */
  begun(): boolean {
    return this.id !== undefined;
  }

  /** The transaction's number once begun; none while nothing has run in it. */
  private async settled(): Promise<number | undefined> {
    while (this.beginning) await this.beginning.catch(() => undefined);
    return this.id;
  }

  async commit(): Promise<void> {
    const txId = await this.settled();
    if (txId !== undefined) await invoke('plugin:sql|tx_commit', { txId });
  }

  async rollback(): Promise<void> {
    const txId = await this.settled();
    if (txId !== undefined) await invoke('plugin:sql|tx_rollback', { txId });
  }
}

// ---- keyed open

let reaperRun: Promise<void> | undefined;

async function reapOrphanedTransactions(): Promise<void> {
  try {
    const reaped = await reapOnce();
    if (reaped > 0) logError('db', `rolled back ${reaped} transaction(s) orphaned by a reload`, { reaped });
  } catch {
    // a failed reaping only leaves what the next begin rolls back anyway
  }
}

export interface KeyedOpenOptions {
  /**
   * Every statement on one pooled connection, so per-connection pragmas
   * (foreign keys off around a table rebuild) hold for the statements
   * between them.
   */
  singleConnection?: boolean;
}

/** Opens the active workspace's database with its key. */
export async function loadKeyedDatabase(
  url: string = activeDbUrl(),
  options: KeyedOpenOptions = {},
): Promise<PlainHandle> {
  const workspace = getActiveWorkspaceId();
  const active = activeDbUrl();
  if (url !== active) throw new Error(`refusing to open ${url} while ${active} is the active workspace`);
  // The orphans of an earlier page are rolled back once, beside the opening:
  // no transaction of this page begins before the handle is answered.
  reaperRun ??= reapOrphanedTransactions();
  const target = options.singleConnection ? `${url}?max_connections=1` : url;
  // One keyed load: the bridge answers a load of an open database at once.
  await keyedLoad(workspace, target);
  await reaperRun;
  return new PlainHandle(target);
}

let cachedHandle: Promise<PlainHandle> | undefined;

/** The page's cached handle; concurrent first uses share one opening. */
function openDatabaseHandle(): Promise<PlainHandle> {
  cachedHandle ??= (async () => {
    // The page's entry may have opened it already, while the application's script was not yet needed.
    const ahead = takeOpenedAhead(getActiveWorkspaceId(), activeDbUrl());
    if (ahead && (await ahead)) {
      reaperRun ??= reapOrphanedTransactions();
      await reaperRun;
      return new PlainHandle(activeDbUrl());
    }
    const handle = await loadKeyedDatabase();
    await runOpenPragmas(handle.url);
    return handle;
  })().catch((err: unknown) => {
    cachedHandle = undefined; // the next use tries again
    throw err;
  });
  return cachedHandle;
}

/** The cached plain handle, for the few callers that bypass the drivers. */
export function getRawDbConnection(): Promise<PlainHandle> {
  return openDatabaseHandle();
}

/** Forgets the cached handle; the next use opens it and runs its pragmas again. */
export function resetDbConnection(): void {
  cachedHandle = undefined;
}

// ---- drivers

export type Db = SqliteRemoteDatabase;
type Method = 'run' | 'all' | 'values' | 'get';

interface TransactionState {
  tx: TxHandle | undefined;
  /** The tables its writes changed, with the rows they name. */
  changed: ChangeSet;
  suppressed: boolean;
  ended: boolean;
  driver?: Db;
  /** The batch running now is the transaction's last: its last group carries the commit. */
  closing?: boolean;
  /** That commit went through. */
  committedByBatch?: boolean;
}

/** What a driver instance is bound to. */
interface DriverContext {
  suppressed: boolean;
  transaction?: TransactionState | ClientTransactionState;
}

const contexts = new WeakMap<object, DriverContext>();
let running: TransactionState | ClientTransactionState | undefined;

function toDriverRows(rows: Row[], method: Method): unknown {
  const first = rows[0];
  const columns = first ? Object.keys(first) : [];
  const values = (row: Row) => columns.map((c) => row[c]);
  // The query builder reads one row for "get", a list of rows otherwise.
  if (method === 'get') return first ? values(first) : undefined;
  return rows.map(values);
}

const isReadMethod = (method: Method) => method === 'all' || method === 'get' || method === 'values';

/** Runs one statement on a connection and captures it when it writes. */
async function runOn(
  connection: Connection,
  sql: string,
  params: unknown[],
  method: Method,
  suppressed: boolean,
): Promise<{ rows: unknown }> {
  const writes = WRITE_STATEMENT_PATTERN.test(sql);
  if (isReadMethod(method)) {
    const rows = await connection.select(writes ? sql : withDistinctColumnNames(sql), params);
    // A write that answers rows (RETURNING) is still a write to record.
    if (writes) await captureWrite(connection, sql, params, suppressed);
    return { rows: toDriverRows(rows, method) };
  }
  const { lastInsertId } = await connection.execute(sql, params);
  await captureWrite(connection, sql, params, suppressed);
  return { rows: [[lastInsertId || 0]] };
}

function plainDriver(ctx: DriverContext) {
  return async (sql: string, params: unknown[], method: Method): Promise<{ rows: unknown }> => {
    assertBusinessScopedInsert(sql, params);
    await whenSchemaReady();
    if (WRITE_STATEMENT_PATTERN.test(sql)) {
      // Never joins a running transaction: work that did not ask for it
      // must not be rolled back with it. It waits for its own turn.
      return writeJobQueue.enqueue(async () => {
        const handle = await openDatabaseHandle();
        const answer = await runOn(handle, sql, params, method, ctx.suppressed);
        const table = extractWriteTable(sql);
        if (table) tellStoresOfChange(table, writtenRows(sql, params));
        return answer;
      }, 'normal');
    }
    const handle = await openDatabaseHandle();
    return runOn(handle, sql, params, method, ctx.suppressed);
  };
}

function transactionDriver(state: TransactionState) {
  return async (sql: string, params: unknown[], method: Method): Promise<{ rows: unknown }> => {
    assertBusinessScopedInsert(sql, params);
    if (state.ended || !state.tx) throw new Error('this transaction has already ended');
    const answer = await runOn(state.tx, sql, params, method, state.suppressed);
    if (WRITE_STATEMENT_PATTERN.test(sql)) {
      const table = changedTable(sql);
      if (table) state.changed.add(table, writtenRows(sql, params));
    }
    return answer;
  };
}

const BATCH_SAVEPOINT = 'quillmer_batch';

interface BatchQuery {
  sql: string;
  params: unknown[];
  method: Method;
}

/**
 * Writes, and at most one read after them, as one text of the bridge; each
 * write checked, captured and counted as itself. With `commit` the bridge
 * commits the transaction in the same call once the text has run: its
 * writes are captured and the capture written first, as a commit needs
 * them.
 */
async function runJoined(
  state: TransactionState,
  writes: readonly BatchQuery[],
  read: BatchQuery | undefined,
  commit: boolean,
): Promise<{ rows: unknown }[]> {
  for (const q of writes) assertBusinessScopedInsert(q.sql, q.params);
  const tx = state.tx;
  if (state.ended || !tx) throw new Error('this transaction has already ended');
  const note = async () => {
    for (const q of writes) {
      await captureWrite(tx, q.sql, q.params, state.suppressed);
      const table = changedTable(q.sql);
      if (table) state.changed.add(table, writtenRows(q.sql, q.params));
    }
  };
  if (commit) {
    await note();
    await flushCapturedWrites(tx);
  }
  const all = read ? [...writes, { ...read, sql: WRITE_STATEMENT_PATTERN.test(read.sql) ? read.sql : withDistinctColumnNames(read.sql) }] : writes;
  const values = all.flatMap((q) => q.params);
  // A savepoint makes the text all or nothing, also for work that catches
  // its failure and goes on in the transaction.
  const ending = `\n;\nRELEASE ${BATCH_SAVEPOINT}`;
  let readRows: Row[] = [];
  try {
    if (read) {
      const text = `SAVEPOINT ${BATCH_SAVEPOINT};\n${joinStatements(all.map((q) => q.sql))}${ending}`;
      const rows = commit ? await tx.selectAndCommit(text, values) : await tx.select(text, values);
      readRows = splitJoinedRows(rows, all.length)[writes.length] ?? [];
    } else {
      // A new line before each separator ends a trailing line comment.
      await tx.executeText(`SAVEPOINT ${BATCH_SAVEPOINT};\n${writes.map((q) => q.sql).join('\n;\n')}${ending}`, values, commit);
    }
  } catch (err) {
    // Gone with the transaction when the failure ended it, or when the text was to begin it.
    if (tx.begun()) await tx.execute(`ROLLBACK TO ${BATCH_SAVEPOINT}; RELEASE ${BATCH_SAVEPOINT}`).catch(() => undefined);
    throw err;
  }
  if (commit) state.committedByBatch = true;
  else await note();
  // The bridge answers one last insert id for the whole text.
  const answers: { rows: unknown }[] = writes.map(() => ({ rows: [] }));
  if (read) answers.push({ rows: toDriverRows(readRows, read.method) });
  return answers;
}

type BatchGroup = { writes: BatchQuery[]; read?: BatchQuery } | { alone: BatchQuery };

/** Runs of joinable writes, each with the joinable read after it; anything else alone. */
function groupBatch(queries: readonly BatchQuery[]): BatchGroup[] {
  const joinableWrite = (q: BatchQuery) => q.method === 'run' && WRITE_STATEMENT_PATTERN.test(q.sql) && bareParameterCount(q.sql) === q.params.length;
  const joinableRead = (q: BatchQuery) => isReadMethod(q.method) && isJoinableRead(q.sql, q.params);
  const groups: BatchGroup[] = [];
  let writes: BatchQuery[] = [];
  for (const q of queries) {
    if (joinableWrite(q)) {
      writes.push(q);
      continue;
    }
    if (joinableRead(q)) {
      groups.push({ writes, read: q });
    } else {
      if (writes.length) groups.push({ writes });
      groups.push({ alone: q });
    }
    writes = [];
  }
  if (writes.length) groups.push({ writes });
  return groups;
}

/**
 * A transaction's batch: each run of consecutive writes, with the read
 * that follows it, goes to the bridge as one text, the values running on
 * from statement to statement, so it costs one call instead of one per
 * statement. Each write is still checked, captured and counted as its own
 * statement; other reads, and statements whose placeholders are not all
 * bare, run alone. A failing write fails the batch, and with it the
 * transaction.
 */
function transactionBatch(state: TransactionState) {
  const single = transactionDriver(state);
  return async (queries: BatchQuery[]): Promise<{ rows: unknown }[]> => {
    const answers: { rows: unknown }[] = [];
    const groups = groupBatch(queries);
    for (const [i, group] of groups.entries()) {
      const commit = state.closing === true && i === groups.length - 1;
      if ('alone' in group) {
        answers.push(await single(group.alone.sql, group.alone.params, group.alone.method));
        continue;
      }
      const [write] = group.writes;
      if (write && !group.read && group.writes.length === 1 && !commit) answers.push(await single(write.sql, write.params, write.method));
      else answers.push(...(await runJoined(state, group.writes, group.read, commit)));
    }
    return answers;
  };
}

/** Outside a transaction a batch has nothing to make it atomic. */
function refusedBatch(): Promise<never> {
  return Promise.reject(new Error('[db] a batch runs only inside dbTransaction'));
}

/** The server's rows as the query builder reads them: one row for "get". */
function fromServerRows(rows: unknown[][], method: Method): unknown {
  return method === 'get' ? rows[0] : rows;
}

/**
 * A counter's statements outside transactions. Writes are recognised by
 * the statement, as on the device's own database (one with RETURNING is a
 * write whatever its method), and wait in the page's write queue, so they
 * never slip in between the statements of a running transaction.
 */
function clientDriver() {
  return async (sql: string, params: unknown[], method: Method): Promise<{ rows: unknown }> => {
    assertBusinessScopedInsert(sql, params);
    await whenSchemaReady();
    const remote = remoteDriver();
    if (WRITE_STATEMENT_PATTERN.test(sql)) {
      return writeJobQueue.enqueue(async () => ({ rows: fromServerRows(await remote.statement(sql, params, method, true), method) }), 'normal');
    }
    return { rows: fromServerRows(await remote.statement(sql, params, method, false), method) };
  };
}

interface ClientTransactionState {
  remote: RemoteTransaction;
  changed: Set<string>;
  ended: boolean;
  driver?: Db;
}

/** The statements issued through a counter's transaction handle: all inside the server's transaction. */
function clientTransactionDriver(state: ClientTransactionState) {
  return async (sql: string, params: unknown[], method: Method): Promise<{ rows: unknown }> => {
    assertBusinessScopedInsert(sql, params);
    if (state.ended) throw new Error('this transaction has already ended');
    const write = WRITE_STATEMENT_PATTERN.test(sql);
    const rows = await state.remote.statement(sql, params, method, write);
    if (write) {
      const table = changedTable(sql);
      if (table) state.changed.add(table);
    }
    return { rows: fromServerRows(rows, method) };
  };
}

/** The server runs one statement a request: a counter's batch goes statement by statement, in order. */
function clientTransactionBatch(state: ClientTransactionState): Batcher {
  const single = clientTransactionDriver(state);
  return async (queries) => {
    const answers: { rows: unknown }[] = [];
    for (const q of queries) answers.push(await single(q.sql, q.params, q.method));
    return answers;
  };
}

type Batcher = (queries: BatchQuery[]) => Promise<{ rows: unknown }[]>;

// Made once for every handle: each transaction gets its own, and building the
// dialect's column-name cache anew for each cost a sale more than its own
// planning. The handles carry no relational schema: every statement is built
// from the tables themselves, and working the relations out of every table
// cost the page's start a few milliseconds for a query style nothing uses.
const sharedDialect = new SQLiteAsyncDialect();

function makeDb(
  driver: (sql: string, params: unknown[], method: Method) => Promise<{ rows: unknown }>,
  ctx: DriverContext,
  batcher: Batcher = refusedBatch,
): Db {
  const session = new SQLiteRemoteSession(
    driver as ConstructorParameters<typeof SQLiteRemoteSession>[0],
    sharedDialect,
    undefined,
    batcher as ConstructorParameters<typeof SQLiteRemoteSession>[3],
  );
  const instance = new SqliteRemoteDatabase('async', sharedDialect, session, undefined) as Db;
  contexts.set(instance, ctx);
  return instance;
}

const plainContext: DriverContext = { suppressed: false };

/** The driver every service uses outside transactions. */
export const db: Db = dbBootedInClientMode
  ? makeDb(clientDriver(), plainContext)
  : makeDb(plainDriver(plainContext), plainContext);
setIdentityDatabase(db);

/** True while a transaction job of this page runs. */
export function isInWriteTransaction(): boolean {
  return running !== undefined;
}


type Ending = readonly BatchItem<'sqlite'>[];

async function transactionJob<T>(fn: (tx: Db) => T | Promise<T>, suppressed: boolean, ending?: (result: T, tx: Db) => Promise<T>): Promise<T> {
  const state: TransactionState = { tx: undefined, changed: new ChangeSet(), suppressed, ended: false };
  const driver = makeDb(transactionDriver(state), { suppressed, transaction: state }, transactionBatch(state));
  state.driver = driver;
  running = state;
  beginCaptureScope(suppressed);
  let committed = false;
  try {
    await openDatabaseHandle();
    // Begun by its first statement; a BEGIN that fails fails that statement,
    // so the work never runs unprotected.
    state.tx = new TxHandle(activeDbUrl());
    let result = await fn(driver);
    if (ending) {
      state.closing = true;
      result = await ending(result, driver);
      state.closing = false;
    }
    if (!state.committedByBatch) {
      await flushCapturedWrites(state.tx);
      await state.tx.commit();
    }
    committed = true;
    return result;
  } catch (err) {
    if (state.tx && !committed) {
      try {
        await state.tx.rollback();
      } catch (rollbackError) {
        logError('db', 'transaction rollback failed', { error: errorText(rollbackError) });
      }
      logError('db', `transaction rolled back: ${errorTextWithCauses(err)}`, {
        rolledBack: true,
        tables: state.changed.names(),
        statements: capturedStatementCount(),
        error: errorTextWithCauses(err),
      });
    }
    throw err;
  } finally {
    state.ended = true;
    running = undefined;
    endCaptureScope();
    if (committed) for (const [table, rows] of state.changed.entries()) tellStoresOfChange(table, rows);
  }
}

/**
 * A counter's transaction: the server's client transaction, opened before
 * the work runs (a server that gives none fails the work before any of its
 * statements goes out), committed when the work completes and rolled back
 * when it throws. It waits its turn in the write queue as a local one does.
 */
async function clientTransactionJob<T>(fn: (tx: Db) => T | Promise<T>, ending?: (result: T, tx: Db) => Promise<T>): Promise<T> {
  const remote = await remoteDriver().begin();
  const state: ClientTransactionState = { remote, changed: new Set(), ended: false };
  const driver = makeDb(clientTransactionDriver(state), { suppressed: false, transaction: state }, clientTransactionBatch(state));
  state.driver = driver;
  running = state;
  try {
    let result = await fn(driver);
    if (ending) result = await ending(result, driver);
    await remote.commit([...state.changed]);
    return result;
  } catch (err) {
    try {
      await remote.rollback();
    } catch (rollbackError) {
      logError('db', 'LAN transaction rollback failed', { error: errorText(rollbackError) });
    }
    logError('db', `LAN transaction rolled back: ${errorTextWithCauses(err)}`, {
      rolledBack: true,
      tables: [...state.changed],
      error: errorTextWithCauses(err),
    });
    throw err;
  } finally {
    state.ended = true;
    running = undefined;
  }
}

/**
 * Runs fn as one atomic unit and answers its result. Work joins a running
 * transaction only when it asks to, by passing that transaction's handle as
 * `within` (inside a callback: `dbTransaction(work, tx)`); any other call
 * waits for its own turn in the write queue.
 */
export async function dbTransaction<T>(fn: (tx: Db) => T | Promise<T>, within?: Db): Promise<T> {
  const ctx = within ? contexts.get(within) : undefined;
  if (ctx?.transaction) {
    if (ctx.transaction.ended || ctx.transaction !== running) {
      throw new Error('this transaction has already ended');
    }
    const joined = ctx.transaction.driver;
    if (!joined) throw new Error('this transaction has already ended');
    return fn(joined);
  }
  await whenSchemaReady();
  if (dbBootedInClientMode) return writeJobQueue.enqueue(() => clientTransactionJob(fn), 'high');
  return writeJobQueue.enqueue(() => transactionJob(fn, ctx?.suppressed ?? false), 'high');
}

/** Runs the statements as one batch; none, nothing. */
async function runEnding(statements: Ending, tx: Db): Promise<unknown[]> {
  const [first, ...rest] = statements;
  return first ? tx.batch([first, ...rest]) : [];
}

/**
 * A transaction whose last statements go to the bridge with its commit, in
 * one call. fn does the transaction's work and answers those statements
 * (writes, and at most one read after them; see `Db.batch`); the
 * transaction then answers their results, in order, once committed. Within
 * a running transaction (`within`) they simply run as a batch there.
 */
export async function dbTransactionEndingWith(fn: (tx: Db) => Promise<Ending>, within?: Db): Promise<unknown[]> {
  const ctx = within ? contexts.get(within) : undefined;
  if (ctx?.transaction) return dbTransaction(async (tx) => runEnding(await fn(tx), tx), within);
  await whenSchemaReady();
  if (dbBootedInClientMode) {
    return writeJobQueue.enqueue(() => clientTransactionJob<unknown>(fn, (statements, tx) => runEnding(statements as Ending, tx)) as Promise<unknown[]>, 'high');
  }
  return writeJobQueue.enqueue(
    () => transactionJob<unknown>(fn, ctx?.suppressed ?? false, (statements, tx) => runEnding(statements as Ending, tx)) as Promise<unknown[]>,
    'high',
  );
}

/**
 * Runs fn with a driver whose writes are not captured for sync. Only the
 * writes fn makes through that driver (and transactions begun with it as
 * `within`) are left out; everything else on the page is captured as usual.
 */
export async function withCaptureSuppressed<T>(fn: (db: Db) => T | Promise<T>): Promise<T> {
  const ctx: DriverContext = { suppressed: true };
  // A counter's writes are captured by its server, which knows nothing of the suppression.
  const suppressedDb = dbBootedInClientMode ? makeDb(clientDriver(), ctx) : makeDb(plainDriver(ctx), ctx);
  return fn(suppressedDb);
}

/**
 * Rows of one read-only statement, keyed by column name. On a counter the
 * server answers bare value lists, keyed here by `columns` in order, or by
 * the statement's own select list when none are given; a counter's call
 * whose names cannot be known fails rather than answer nameless rows.
 */
export async function dbSelectRaw<T extends Row = Row>(
  sql: string,
  params: readonly unknown[] = [],
  columns: readonly string[] = [],
): Promise<T[]> {
  if (!/^\s*(?:SELECT|WITH)\b/i.test(sql)) throw new Error(READ_ONLY_ONLY);
  await whenSchemaReady();
  if (dbBootedInClientMode) {
    const names = rawSelectColumns(sql, columns);
    if (!names) throw new Error(RAW_SELECT_NEEDS_COLUMNS);
    const rows = await remoteDriver().select(sql, params);
    return rows.map((values) => Object.fromEntries(names.map((c, i) => [c, values[i]])) as T);
  }
  const handle = await openDatabaseHandle();
  try {
    return await handle.selectReadOnly<T>(sql, params);
  } catch (err) {
    if (errorText(err).includes(NATIVE_READ_ONLY_REFUSAL)) throw new Error(READ_ONLY_ONLY, { cause: err });
    throw err;
  }
}
