/**
 * 10,000 pulled sale events (order, two items, stock MAX(0, qty + ?),
 * movement, payment, ledger row) through the apply driver and the loopback
 * bridge, beside the same batches of 50 handed straight to the native
 * command through the bridge, as a ratio measured in the same run (a fresh
 * database for every run of either); and, without the database, the
 * driver's planning of the 10,000 events beside a bare sort of them.
 *
 * Run: cd web && npx vitest bench --run --dir .. ../bench/syncApply.bench.ts
 * (QUILLMER_BIN picks the native binary, as for the front-end tests).
 */
import { bench, describe } from 'vitest';
import { installMemoryStorage, switchToFreshDatabase } from '../web/test/database';
import { loopbackClient } from '../web/test/loopback-client';
import { startNativeServer } from '../web/test/native-server';
import { configureHost, invoke } from '../web/src/host';
import { getRawDbConnection, resetDbConnection } from '../web/src/data/database';
import { clearDeviceCache } from '../web/src/data/identity';
import { applyRemoteEvents, planApply, type PulledEvent } from '../web/src/data/replay';
import { mediansInTurns } from './turns';

const EVENTS = 10_000;
const RUNS = 3;
const DEVICE = 'bench-device';

const SCHEMA = [
  'CREATE TABLE _migrations (version INTEGER PRIMARY KEY)',
  'INSERT INTO _migrations VALUES (20)',
  'CREATE TABLE meta (device_id TEXT PRIMARY KEY, cloud_pull_cursor INTEGER NOT NULL DEFAULT 0)',
  `INSERT INTO meta VALUES ('${DEVICE}', 0)`,
  'CREATE TABLE event_log (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, device_id TEXT NOT NULL, seq INTEGER NOT NULL, entity_type TEXT NOT NULL, entity_id TEXT NOT NULL, op TEXT NOT NULL, payload TEXT NOT NULL, applied_at TEXT NOT NULL, pushed_at TEXT, pulled_from TEXT, parent_event_id TEXT, compacted INTEGER NOT NULL DEFAULT 0, server_seq INTEGER, server_at TEXT, schema_version INTEGER NOT NULL DEFAULT 0, apply_failed INTEGER NOT NULL DEFAULT 0, capture_seq INTEGER)',
  'CREATE TABLE pull_apply_attempts (event_id TEXT PRIMARY KEY, attempts INTEGER NOT NULL DEFAULT 0, last_attempt_at TEXT, last_error TEXT)',
  'CREATE TABLE orders (id TEXT PRIMARY KEY, business_id TEXT, order_no TEXT, total_cents INTEGER)',
  'CREATE TABLE order_items (id TEXT PRIMARY KEY, order_id TEXT, variant_id TEXT, qty INTEGER, price_cents INTEGER)',
  'CREATE TABLE stocks (id TEXT PRIMARY KEY, variant_id TEXT, qty INTEGER NOT NULL DEFAULT 0)',
  'CREATE TABLE stock_movements (id TEXT PRIMARY KEY, variant_id TEXT, qty INTEGER, type TEXT, ref_id TEXT)',
  'CREATE TABLE payments (id TEXT PRIMARY KEY, order_id TEXT, amount_cents INTEGER, method TEXT)',
  'CREATE TABLE customer_transactions (id TEXT PRIMARY KEY, customer_id TEXT, amount_cents INTEGER, ref_id TEXT)',
  "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199) INSERT INTO stocks SELECT 'stock-' || i, 'variant-' || i, 100000000 FROM n",
];

function saleEvent(i: number): PulledEvent {
  const o = `order-${i}`;
  const v = `variant-${i % 200}`;
  const statements = [
    { sql: 'insert into "orders" ("id", "business_id", "order_no", "total_cents") values (?, ?, ?, ?)', params: [o, 'biz', `REC-${i}`, 1500] },
    { sql: 'insert into "order_items" ("id", "order_id", "variant_id", "qty", "price_cents") values (?, ?, ?, ?, ?)', params: [`${o}-1`, o, v, 10000, 1000] },
    { sql: 'insert into "order_items" ("id", "order_id", "variant_id", "qty", "price_cents") values (?, ?, ?, ?, ?)', params: [`${o}-2`, o, v, 10000, 500] },
    { sql: 'update "stocks" set "qty" = MAX(0, "qty" + ?) where "stocks"."id" = ?', params: [-20000, `stock-${i % 200}`] },
    { sql: 'insert into "stock_movements" ("id", "variant_id", "qty", "type", "ref_id") values (?, ?, ?, ?, ?)', params: [`${o}-m`, v, -20000, 'sale', o] },
    { sql: 'insert into "payments" ("id", "order_id", "amount_cents", "method") values (?, ?, ?, ?)', params: [`${o}-p`, o, 1500, 'cash'] },
    { sql: 'insert into "customer_transactions" ("id", "customer_id", "amount_cents", "ref_id") values (?, ?, ?, ?)', params: [`${o}-c`, 'cust-1', 1500, o] },
  ];
  return {
    id: `ev-${i}`, business_id: 'biz', device_id: 'other', seq: i + 1, server_seq: i + 1, schema_version: 20, entity_type: 'orders',
    entity_id: o, op: 'INSERT', payload: JSON.stringify({ statements }), applied_at: '2026-12-01 10:00:00', server_at: null,
  };
}
const events = Array.from({ length: EVENTS }, (_, i) => saleEvent(i));

async function freshDatabase(): Promise<string> {
  const workspace = switchToFreshDatabase();
  resetDbConnection();
  clearDeviceCache();
  localStorage.setItem('device_id', DEVICE);
  const raw = await getRawDbConnection();
  for (const statement of SCHEMA) await raw.execute(statement, []);
  return workspace;
}

async function throughDriver(): Promise<void> {
  await freshDatabase();
  const out = await applyRemoteEvents(events);
  if (out.applied !== EVENTS) throw new Error(`the driver applied ${out.applied}: ${out.first_error ?? ''}`);
}

async function straightToTheCommand(): Promise<void> {
  const workspace = await freshDatabase();
  for (let i = 0; i < EVENTS; i += 50) {
    const reply = await invoke<{ applied: number }>('apply_sync_events', { events: events.slice(i, i + 50), myDeviceId: DEVICE, workspace });
    if (reply.applied !== 50) throw new Error('a batch was not applied');
  }
}

// Benchmark mode runs no hooks: the figures are measured here, once.
{
  installMemoryStorage();
  const server = await startNativeServer();
  try {
    configureHost({ baseUrl: server.baseUrl, token: server.token, window: 'main', fetch: loopbackClient(server.baseUrl) });
    const [commandMs = 0, driverMs = 0] = await mediansInTurns(RUNS, [straightToTheCommand, throughDriver]);
    process.stdout.write(
      `\nsync apply: ${driverMs.toFixed(0)} ms median for ${EVENTS} sale events through applyRemoteEvents and the loopback bridge` +
        ` = ${(driverMs / commandMs).toFixed(2)}× the same batches of 50 sent straight to apply_sync_events (${commandMs.toFixed(0)} ms)\n`,
    );
  } finally {
    await server.stop();
  }
}

const noAttempts = new Map();
describe('sync apply planning', () => {
  bench(`ordering, flagging and batching ${EVENTS} events`, () => {
    planApply(events, noAttempts, 50, 5);
  });
  bench(`a bare sort of ${EVENTS} events by server_seq (baseline)`, () => {
    [...events].sort((a, b) => (a.server_seq ?? 0) - (b.server_seq ?? 0));
  });
});
