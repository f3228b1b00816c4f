/**
 * 20,000 sale events pulled from the fake sync server by the sync engine's
 * own pull path (pages of 500, each applied in batches of 50 through the
 * apply driver, the loopback bridge and the native replay), in events per
 * second, beside two baselines from the same run:
 * - the same batches of 50 handed straight to the native command
 *   "apply_sync_events" through the bridge (no HTTP, no engine);
 * - the same statements run directly as prepared statements, one
 *   transaction per 50 events, on the same kind of SQLCipher file
 *   (BM_DirectPrepared of build/quillmer_sync_apply_bench, whose events
 *   carry these very statement texts; it replays 10,000 of them, so its
 *   figure is read as a rate too), and with each event's own log row
 *   (BM_DirectPreparedWithLog), which a replay writes as well.
 * A fresh database for every run of either; the runs taken in turns.
 *
 * The engine runs on timers of this file's own: a zero delay (the next page
 * at once) runs as soon as the cycle before it ends, any other delay (the
 * next cycle's schedule, request time-outs) never comes, so one trigger
 * drains the backlog and the clock stops when the last page is applied.
 *
 * Run: cd web && npx vitest bench --run --silent=false --dir .. ../bench/syncPull.bench.ts
 * (QUILLMER_BIN picks the native binary; the direct runner is taken from
 * beside it).
 */
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { bench, describe } from 'vitest';
import { startFakeSyncServer, type StoredEvent } from '../tests/fakes/sync-server';
import { installMemoryStorage, switchToFreshDatabase } from '../web/test/database';
import { loopbackClient } from '../web/test/loopback-client';
import { nativeBinaryPath, startNativeServer } from '../web/test/native-server';
import { useAuthStore } from '../web/src/auth/store';
import { configureHost, invoke } from '../web/src/host';
import { getRawDbConnection, resetDbConnection } from '../web/src/data/database';
import { clearDeviceCache } from '../web/src/data/identity';
import { configureSyncEnv } from '../web/src/sync/env';
import { resetSyncEngine, startCloudSyncWorkers, stopCloudSyncWorkers, triggerPullNow } from '../web/src/sync/engine';
import { readPullReply } from '../web/src/sync/protocol';
import { resetCloudTokenCache, setCloudToken } from '../web/src/sync/settings';
import { INITIAL_SYNC_FIELDS, useSyncStore } from '../web/src/sync/status';

const EVENTS = 20_000;
const BATCH = 50;
const RUNS = 3;
const DEVICE = 'bench-device';
const OTHER = 'other-device';
const BUSINESS = 'bench-business';

// The schema and statements of bench/sync_apply_bench.cpp, so its direct figure is of the very same statements.
const SCHEMA = [
  'CREATE TABLE _migrations (version INTEGER PRIMARY KEY)',
  'INSERT INTO _migrations VALUES (20)',
  'CREATE TABLE meta (device_id TEXT PRIMARY KEY, cloud_pull_cursor INTEGER NOT NULL DEFAULT 0)',
  `INSERT INTO meta VALUES ('${DEVICE}', 0)`,
  'CREATE TABLE event_log (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, device_id TEXT NOT NULL, seq INTEGER NOT NULL, entity_type TEXT NOT NULL, entity_id TEXT NOT NULL, op TEXT NOT NULL, payload TEXT NOT NULL, applied_at TEXT NOT NULL, pushed_at TEXT, pulled_from TEXT, parent_event_id TEXT, compacted INTEGER NOT NULL DEFAULT 0, server_seq INTEGER, server_at TEXT, schema_version INTEGER NOT NULL DEFAULT 0, apply_failed INTEGER NOT NULL DEFAULT 0, capture_seq INTEGER)',
  'CREATE INDEX idx_evlog_server_seq ON event_log(business_id, server_seq)',
  'CREATE TABLE pull_apply_attempts (event_id TEXT PRIMARY KEY, attempts INTEGER NOT NULL DEFAULT 0, last_attempt_at TEXT, last_error TEXT)',
  'CREATE TABLE orders (id TEXT PRIMARY KEY, business_id TEXT, device_id TEXT, order_no TEXT, total_cents INTEGER, created_at TEXT)',
  'CREATE TABLE order_items (id TEXT PRIMARY KEY, business_id TEXT, order_id TEXT, variant_id TEXT, qty INTEGER, price_cents INTEGER)',
  'CREATE TABLE stocks (id TEXT PRIMARY KEY, business_id TEXT, variant_id TEXT, qty INTEGER NOT NULL DEFAULT 0)',
  'CREATE TABLE stock_movements (id TEXT PRIMARY KEY, business_id TEXT, variant_id TEXT, qty INTEGER, type TEXT, ref_id TEXT, ref_type TEXT)',
  'CREATE TABLE payments (id TEXT PRIMARY KEY, business_id TEXT, order_id TEXT, amount_cents INTEGER, method TEXT)',
  'CREATE TABLE customer_transactions (id TEXT PRIMARY KEY, business_id TEXT, customer_id TEXT, amount_cents INTEGER, ref_id TEXT)',
  "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199) INSERT INTO stocks SELECT 'stock-variant-' || i, 'biz', 'variant-' || i, 100000000 FROM n",
];

/** One sale as the other device pushed it. */
function saleEvent(i: number): Omit<StoredEvent, 'server_seq' | 'server_at'> {
  const o = `order-${String(i)}`;
  const v = `variant-${String(i % 200)}`;
  const statements = [
    {
      sql: 'insert into "orders" ("id", "business_id", "device_id", "order_no", "total_cents", "created_at") values (?, ?, ?, ?, ?, ?)',
      params: [o, 'biz', 'dev', `REC-${String(i)}`, 1500, '2026-12-01 10:00:00'],
    },
    { sql: 'insert into "order_items" ("id", "business_id", "order_id", "variant_id", "qty", "price_cents") values (?, ?, ?, ?, ?, ?)', params: [`${o}-1`, 'biz', o, v, 10000, 1000] },
    { sql: 'insert into "order_items" ("id", "business_id", "order_id", "variant_id", "qty", "price_cents") values (?, ?, ?, ?, ?, ?)', params: [`${o}-2`, 'biz', o, v, 10000, 500] },
    { sql: 'update "stocks" set "qty" = MAX(0, "qty" + ?) where "stocks"."id" = ?', params: [-20000, `stock-${v}`] },
    {
      sql: 'insert into "stock_movements" ("id", "business_id", "variant_id", "qty", "type", "ref_id", "ref_type") values (?, ?, ?, ?, ?, ?, ?)',
      params: [`${o}-m`, 'biz', v, -20000, 'sale', o, 'order'],
    },
    { sql: 'insert into "payments" ("id", "business_id", "order_id", "amount_cents", "method") values (?, ?, ?, ?, ?)', params: [`${o}-p`, 'biz', o, 1500, 'cash'] },
    { sql: 'insert into "customer_transactions" ("id", "business_id", "customer_id", "amount_cents", "ref_id") values (?, ?, ?, ?, ?)', params: [`${o}-c`, 'biz', 'cust-1', 1500, o] },
  ];
  return {
    id: `ev-${String(i)}`,
    business_id: BUSINESS,
    device_id: OTHER,
    seq: i + 1,
    schema_version: 20,
    parent_event_id: null,
    entity_type: 'orders',
    entity_id: o,
    op: 'INSERT',
    payload: JSON.stringify({ statements }),
    applied_at: '2026-12-01 10:00:00',
  };
}

/**
 * Timers for the engine: a zero delay is queued and run by `drain`, every
 * other delay is dropped (its timer never fires).
 */
class ZeroDelayTimers {
  private queue: { id: number; fn: () => unknown }[] = [];
  private nextId = 1;
  setTimer = (fn: () => unknown, ms: number): unknown => {
    const id = this.nextId++;
    if (ms === 0) this.queue.push({ id, fn });
    return id;
  };
  clearTimer = (handle: unknown): void => {
    this.queue = this.queue.filter((t) => t.id !== handle);
  };
  /** Runs queued timers, and those they queue, until none is left; each callback's work is waited for. */
  async drain(): Promise<void> {
    for (let next = this.queue.shift(); next; next = this.queue.shift()) await next.fn();
  }
}

async function freshDatabase(): Promise<string> {
  const workspace = switchToFreshDatabase();
  resetDbConnection();
  clearDeviceCache();
  localStorage.setItem('device_id', DEVICE);
  const raw = await getRawDbConnection();
  for (const statement of SCHEMA) await raw.execute(statement, []);
  return workspace;
}

async function appliedCount(): Promise<number> {
  const raw = await getRawDbConnection();
  const rows = await raw.select<{ n: number }>('SELECT COUNT(*) AS n FROM orders', []);
  return rows[0]?.n ?? 0;
}

interface DirectFigures {
  events: number;
  plainMs: number;
  withLogMs: number;
}

/** The direct prepared-statement times of the native bench, run now. */
function directPrepared(folder: string): DirectFigures {
  const runner = join(dirname(nativeBinaryPath()), 'quillmer_sync_apply_bench');
  if (!existsSync(runner)) throw new Error(`the direct runner ${runner} is missing: build it (make build)`);
  const out = join(folder, 'direct.json');
  execFileSync(runner, ['--benchmark_filter=^BM_DirectPrepared', `--benchmark_out=${out}`, '--benchmark_out_format=json'], { stdio: 'ignore' });
  const report = JSON.parse(readFileSync(out, 'utf8')) as { benchmarks: { name: string; real_time: number; time_unit: string }[] };
  const ms = (prefix: string) => {
    const found = report.benchmarks.find((b) => b.name.startsWith(`${prefix}/`));
    if (!found || found.time_unit !== 'ms') throw new Error(`no ${prefix} figure in milliseconds from ${runner}`);
    return found.real_time;
  };
  // The native bench's own event count, fixed there.
  return { events: 10_000, plainMs: ms('BM_DirectPrepared'), withLogMs: ms('BM_DirectPreparedWithLog') };
}

// Benchmark mode runs no hooks: the figures are measured here, once.
{
  installMemoryStorage();
  const server = await startNativeServer();
  const fake = await startFakeSyncServer();
  const folder = mkdtempSync(join(tmpdir(), 'quillmer-sync-pull-bench-'));
  const timers = new ZeroDelayTimers();
  const log = console.log;
  const warn = console.warn;
  try {
    configureHost({ baseUrl: server.baseUrl, token: server.token, window: 'main', fetch: loopbackClient(server.baseUrl) });
    configureSyncEnv({ setTimer: timers.setTimer, clearTimer: timers.clearTimer });
    const events = Array.from({ length: EVENTS }, (_, i) => saleEvent(i));
    fake.addBusiness(BUSINESS);
    fake.setSeeded(BUSINESS, true);
    // No socket here: batched mode opens none.
    fake.refuseSockets(true);
    fake.inject(BUSINESS, events);
    const token = fake.mintToken(BUSINESS, DEVICE);
    const pulled = fake.events(BUSINESS);

    const throughThePullPath = async () => {
      await freshDatabase();
      stopCloudSyncWorkers();
      resetSyncEngine();
      resetCloudTokenCache();
      useSyncStore.setState({ ...INITIAL_SYNC_FIELDS });
      useAuthStore.setState({ isAuthenticated: true });
      localStorage.setItem('quillmer-local-business-id', BUSINESS);
      localStorage.setItem('quillmer-cloud-sync', 'true');
      localStorage.setItem('quillmer-cloud-url', fake.url);
      localStorage.setItem('quillmer-sync-realtime', 'false');
      localStorage.setItem(`quillmer-cloud-seed-done:${BUSINESS}`, 'true');
      localStorage.setItem(`quillmer-cloud-seed-acked:${BUSINESS}`, 'true');
      // The run before stored the end of its sync: this one would then take one forced page and wait 8 hours for the next.
      localStorage.removeItem(`quillmer-cloud-last-sync:pull:${BUSINESS}`);
      await setCloudToken(token);
      // The engine's lines (one per page) would bury the figures.
      console.log = () => undefined;
      console.warn = () => undefined;
      try {
        startCloudSyncWorkers();
        const start = performance.now();
        triggerPullNow();
        await timers.drain();
        const ms = performance.now() - start;
        stopCloudSyncWorkers();
        const applied = await appliedCount();
        if (applied !== EVENTS) throw new Error(`the pull path applied ${String(applied)} of ${String(EVENTS)}: ${useSyncStore.getState().lastError ?? ''}`);
        return ms;
      } finally {
        console.log = log;
        console.warn = warn;
      }
    };

    const straightToTheCommand = async () => {
      const workspace = await freshDatabase();
      const start = performance.now();
      for (let i = 0; i < EVENTS; i += BATCH) {
        const reply = await invoke<{ applied: number }>('apply_sync_events', { events: pulled.slice(i, i + BATCH), myDeviceId: DEVICE, workspace });
        if (reply.applied !== BATCH) throw new Error('a batch was not applied');
      }
      return performance.now() - start;
    };

    // Each work times only itself (the fresh database and settings before it are not counted).
    const timed = { pull: [] as number[], command: [] as number[] };
    // In turns, so a machine slowing down during the run weighs on both alike.
    for (let run = 0; run < RUNS; run += 1) {
      timed.pull.push(await throughThePullPath());
      timed.command.push(await straightToTheCommand());
    }
    const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] ?? Number.NaN;
    const pullMs = median(timed.pull);
    const commandMs = median(timed.command);
    const direct = directPrepared(folder);
    const rate = (events: number, ms: number) => (events * 1000) / ms;
    const pullRate = rate(EVENTS, pullMs);
    const commandRate = rate(EVENTS, commandMs);
    const directRate = rate(direct.events, direct.plainMs);
    const directLogRate = rate(direct.events, direct.withLogMs);
    const n = (x: number) => Math.round(x).toLocaleString('en-US');
    process.stdout.write(
      `\nsync pull: ${n(pullRate)} events/s (${pullMs.toFixed(0)} ms median for ${n(EVENTS)} sale events, pages of 500, batches of ${String(BATCH)}, through the engine's pull path)` +
        `\n  direct prepared statements: ${n(directRate)} events/s; the pull path takes ${(directRate / pullRate).toFixed(2)}× their time per event` +
        `\n  direct prepared statements with each event's log row: ${n(directLogRate)} events/s; the pull path takes ${(directLogRate / pullRate).toFixed(2)}× their time per event` +
        `\n  the same batches straight to apply_sync_events through the bridge: ${n(commandRate)} events/s; the pull path takes ${(commandRate / pullRate).toFixed(2)}× their time\n`,
    );
  } finally {
    console.log = log;
    console.warn = warn;
    stopCloudSyncWorkers();
    configureSyncEnv();
    rmSync(folder, { recursive: true, force: true });
    await fake.stop();
    await server.stop();
  }
}

// Without the database: the engine's reading of one pulled page, beside a bare JSON.parse of the same text.
const pageText = JSON.stringify({ events: Array.from({ length: 500 }, (_, i) => ({ ...saleEvent(i), server_seq: i + 1 })), latest_server_seq: EVENTS });
describe('sync pull page reading', () => {
  bench('readPullReply of a page of 500 events', () => {
    if (readPullReply(pageText).events.length !== 500) throw new Error('a page of 500 expected');
  });
  bench('JSON.parse of the same page (baseline)', () => {
    if ((JSON.parse(pageText) as { events: unknown[] }).events.length !== 500) throw new Error('a page of 500 expected');
  });
});
