/**
 * A 20-line counter sale completed through the local-network driver (target:
 * within 4× the same sale on the server device and under 100 ms, medians on
 * loopback), beside the same sale completed on the server device itself, as
 * sale.bench.ts runs it: createOrder on the server's own data layer through
 * its bridge. Both sell from the one shop
 * database the server's LAN server serves, in turns, so a machine slowing
 * down weighs on both alike.
 *
 * The counter is a second `quillmer --serve` (its credential store and
 * device commands) with a fresh copy of the front-end modules loaded in
 * client mode and paired by the server's PIN, as web/test/lan-pair.ts sets
 * one up; its statements reach the server's LAN port with the page's own
 * fetch, as a counter page sends them. Each side's native commands go
 * through the plain kept-alive client, as in sale.bench.ts.
 *
 * Each round ends with a cashier's pause (see CASHIER_PAUSE_MS). Beside the
 * medians: one read's round trip on each path, and, from a second, traced
 * series of counter sales, the requests one sale makes and how much of its
 * time each kind of request and the page's own work take; then the same
 * sales rung up back to back.
 *
 * At the end every sale is checked to have been a real one: its order with
 * all its lines, and stock drawn by exactly what the lines sold, none
 * running out.
 *
 * Then a shop's busy hour against the server: 20 clients, each paired as a
 * device of its own, each sending 50 requests a second for 60 s
 * (LAN_MIX_SECONDS shortens it) in a mix of plain reads, client
 * transactions (begin, a read, a write, commit) and plain writes; the 99th
 * percentile of each kind, of the begins on their own, and every error
 * (a refusal, a begin given no transaction, a request not answered) are
 * reported. Target: no error, and begins under 250 ms at the 99th
 * percentile.
 *
 * Run: cd web && npx vitest bench --run --silent=false --dir .. ../bench/lanSale.bench.ts
 * (QUILLMER_BIN picks the native binary, as for the front-end tests).
 */
import { sql } from 'drizzle-orm';
import { bench, describe, vi } from 'vitest';
import { installMemoryStorage } from '../web/test/database';
import { loopbackClient } from '../web/test/loopback-client';
import { startNativeServer, type NativeServer } from '../web/test/native-server';
import { freePort } from '../web/test/ports';
import { configureHost, invoke } from '../web/src/host';
import { CAPTURED_TABLES } from '../web/src/data/capture';
import { db } from '../web/src/data/database';
import { getBusinessId, getDeviceId } from '../web/src/data/identity';
import { parseWriteTarget } from '../web/src/data/statements';
import { TEST_DEVICE_ID, freshCatalogueDatabase } from '../web/src/catalogue/testing';
import { createOrder } from '../web/src/pos/sale/orders';
import { LINES, QTY_SCALE, UNITS_PER_BATCH, saleRequest, seedSaleCatalogue } from './saleFixture';
import { mediansInTurns } from './turns';

const RUNS = 100;
const TRACED_RUNS = 30;
/**
 * Idle time after each round, as a counter has between two customers. Once
 * client transactions have followed one another, each within 110 ms of the
 * last, for half a second, the LAN server makes the next begin wait for its
 * own writers; sales rung up back to back are traced on their own below.
 */
const CASHIER_PAUSE_MS = 150;
/** Rounds before the measured ones: the counter's copy of the modules warms up on its own. */
const WARM_UP_ROUNDS = 20;
const TARGET_MS = 100;
const TARGET_RATIO = 4;
const MIX_CLIENTS = 20;
const MIX_PER_SECOND = 50;
const MIX_SECONDS = Number(process.env.LAN_MIX_SECONDS ?? 60);
const BEGIN_P99_TARGET_MS = 250;
const COUNTER_DEVICE_ID = 'HW-L-benchcounter00000000001';

const request = saleRequest;
const UNITS_PER_SALE = request().items.reduce((sum, l) => sum + l.qty, 0);

async function seed(): Promise<void> {
  // The LAN server always serves the own shop's database.
  await freshCatalogueDatabase(() => {
    localStorage.removeItem('quillmer-active-workspace');
    return 'own';
  });
  await seedSaleCatalogue();
}

// ---- the counter's requests, traced

interface TracedRequest {
  kind: string;
  /** The statement's first words, for a request that carries one. */
  statement: string;
  start: number;
  end: number;
}

let tracing: TracedRequest[] | undefined;
/** The largest statement body one traced sale sent, for the driver's own cost below. */
let largestRunBody = '';

/** Names a request by its path, and a statement inside the transaction by what it does; with its statement's first words. */
function requestKind(path: string, body: unknown): { kind: string; statement: string } {
  const statement = typeof body === 'string' ? ((JSON.parse(body) as { sql?: string }).sql ?? '') : '';
  if (path !== '/api/tx/run' || typeof body !== 'string') return { kind: path, statement: statement.slice(0, 60) };
  if (body.length > largestRunBody.length && parseWriteTarget(statement)) largestRunBody = body;
  const kind = /^\s*(?:SELECT|WITH)\b/i.test(statement) ? '/api/tx/run (read)' : '/api/tx/run (write)';
  return { kind, statement: statement.slice(0, 60) };
}

/** Records, while a trace is open, each request to the LAN host: what it was and when it was in flight. */
function traceLanRequests(lanHost: string): () => void {
  const realFetch = globalThis.fetch;
  globalThis.fetch = async (input: string | URL | Request, init?: RequestInit) => {
    const trace = tracing;
    if (!trace) return realFetch(input, init);
    const url = new URL(typeof input === 'string' ? input : input instanceof URL ? input.href : input.url);
    if (url.host !== lanHost) return realFetch(input, init);
    const { kind, statement } = requestKind(url.pathname, init?.body);
    const start = performance.now();
    const res = await realFetch(input, init);
    // The driver reads the whole answer; the copy's read is what ends the request here.
    const text = await res.text();
    trace.push({ kind, statement, start, end: performance.now() });
    return new Response(text, { status: res.status, headers: res.headers });
  };
  return () => {
    globalThis.fetch = realFetch;
  };
}

/** Milliseconds covered by at least one of the intervals. */
function coveredMs(intervals: readonly { start: number; end: number }[]): number {
  const sorted = [...intervals].sort((a, b) => a.start - b.start);
  let total = 0;
  let until = -Infinity;
  for (const { start, end } of sorted) {
    if (end <= until) continue;
    total += end - Math.max(start, until);
    until = end;
  }
  return total;
}

const median = (xs: readonly number[]): number => [...xs].sort((a, b) => a - b)[xs.length >> 1] ?? 0;

interface TracedSale {
  ms: number;
  requests: TracedRequest[];
}

/** Sales whose begin waited: longer than any begin of a transaction the server hands on at once. */
const beginsThatWaited = (sales: readonly TracedSale[]) => sales.filter((s) => s.requests.some((r) => r.kind === '/api/tx/begin' && r.end - r.start > 50)).length;

/** Where one counter sale's time goes, as medians over the traced sales. */
function describeTraces(sales: readonly TracedSale[]): string {
  const kinds = [...new Set(sales.flatMap((s) => s.requests.map((r) => r.kind)))];
  const rows = kinds.map((kind) => {
    const perSale = sales.map((s) => s.requests.filter((r) => r.kind === kind));
    const count = median(perSale.map((list) => list.length));
    const each = median(perSale.flat().map((r) => r.end - r.start));
    const slowest = Math.max(...perSale.flat().map((r) => r.end - r.start));
    const covered = median(perSale.map((list) => coveredMs(list)));
    return `  ${kind.padEnd(22)} ${String(count).padStart(3)} a sale, ${each.toFixed(2)} ms each (slowest ${slowest.toFixed(2)}), ${covered.toFixed(2)} ms of the sale in flight`;
  });
  const total = median(sales.map((s) => s.ms));
  const inFlight = median(sales.map((s) => coveredMs(s.requests)));
  const pageOnly = median(sales.map((s) => s.ms - coveredMs(s.requests)));
  // Requests one after another: a request that starts while none is in flight
  // waited for the one before it.
  const rounds = median(
    sales.map((s) => {
      let n = 0;
      let until = -Infinity;
      for (const r of [...s.requests].sort((a, b) => a.start - b.start)) {
        if (r.start >= until) n += 1;
        until = Math.max(until, r.end);
      }
      return n;
    }),
  );
  const requests = median(sales.map((s) => s.requests.length));
  // The sale nearest the median, request by request, times from its start.
  const typical = [...sales].sort((a, b) => Math.abs(a.ms - total) - Math.abs(b.ms - total))[0];
  const t0 = typical ? typical.requests.reduce((m, r) => Math.min(m, r.start), Infinity) : 0;
  const oneSale = (typical?.requests ?? [])
    .toSorted((a, b) => a.start - b.start)
    .map((r) => `    ${(r.start - t0).toFixed(1).padStart(5)} to ${(r.end - t0).toFixed(1).padStart(5)} ms  ${r.kind.padEnd(20)} ${r.statement}`);
  return [
    `traced counter sales (${sales.length}): ${total.toFixed(2)} ms median, ${requests} requests a sale in ${rounds} rounds one after another;`,
    `  with a request in flight ${inFlight.toFixed(2)} ms, the page's own work between requests ${pageOnly.toFixed(2)} ms;` +
      ` ${beginsThatWaited(sales)} of the ${sales.length} begins took over 50 ms`,
    ...rows,
    `  one of them (${typical?.ms.toFixed(2) ?? '?'} ms), request by request:`,
    ...oneSale,
  ].join('\n');
}

// ---- the run

interface Counter {
  database: typeof import('../web/src/data/database');
  orders: typeof import('../web/src/pos/sale/orders');
}

/**
 * The counter's page: its own device, in client mode, every module loaded
 * afresh and paired by the PIN. Both pages share the one key-value storage,
 * so the server page's identity is read into its own cache first: it must
 * not take the counter's device or mode from the keys set here.
 */
async function openCounter(counterHost: NativeServer, lanHost: string, pin: string): Promise<Counter & { token: string }> {
  await Promise.all([getDeviceId(), getBusinessId()]);
  localStorage.setItem('device_id', COUNTER_DEVICE_ID);
  localStorage.setItem('quillmer-lan-mode', 'client');
  localStorage.setItem('quillmer-server-host', lanHost);
  vi.resetModules();
  const host = await import('../web/src/host');
  host.configureHost({ baseUrl: counterHost.baseUrl, token: counterHost.token, window: 'main', fetch: loopbackClient(counterHost.baseUrl) });
  const catalogues = await import('../web/src/i18n/catalogues');
  await catalogues.loadCatalogue('en');
  // The driver registers itself with the data layer when it loads, as on a counter page.
  await import('../web/src/lan/driver');
  const client = await import('../web/src/lan/client');
  const settings = await import('../web/src/settings/store');
  const counter: Counter = { database: await import('../web/src/data/database'), orders: await import('../web/src/pos/sale/orders') };
  const { token } = await client.connectToServer(lanHost, pin, COUNTER_DEVICE_ID, null);
  settings.useSettingsStore.getState().setSessionToken(token);
  await settings.flushSessionTokenWrites();
  return { ...counter, token };
}

// ---- the busy hour: many clients at once

type MixKind = 'read' | 'transaction' | 'begin' | 'write';

interface MixClient {
  send(path: string, body: unknown): Promise<{ status: number; body: unknown }>;
}

/** A client of its own: its sockets, its device id, its session. */
async function mixClient(lanHost: string, pin: string, n: number): Promise<MixClient> {
  const fetcher = loopbackClient(`http://${lanHost}`);
  let token = '';
  const send = async (path: string, body: unknown) => {
    const res = await fetcher(`http://${lanHost}${path}`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    const text = await res.text();
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      parsed = text;
    }
    return { status: res.status, body: parsed };
  };
  const paired = await send('/api/auth', { server_pin: pin, device_id: `HW-L-mix${String(n).padStart(20, '0')}`, device_meta: null });
  token = (paired.body as { token?: string }).token ?? '';
  if (!token) throw new Error(`a mix client could not pair: ${paired.status} ${JSON.stringify(paired.body)}`);
  return { send };
}

const percentile = (xs: readonly number[], p: number): number => {
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] ?? 0;
};

/** The mix for MIX_SECONDS; its report. */
async function busyHour(lanHost: string, pin: string): Promise<string> {
  const clients = await Promise.all(Array.from({ length: MIX_CLIENTS }, (_, n) => mixClient(lanHost, pin, n)));
  const times: Record<MixKind, number[]> = { read: [], transaction: [], begin: [], write: [] };
  const errors: Record<MixKind, number> = { read: 0, transaction: 0, begin: 0, write: 0 };
  const firstErrors: string[] = [];
  const fail = (kind: MixKind, what: string) => {
    errors[kind] += 1;
    if (firstErrors.length < 5) firstErrors.push(`${kind}: ${what}`);
  };
  const ok = (r: { status: number; body: unknown }) => r.status === 200;
  const read = (c: MixClient, i: number) => c.send('/api/query', { sql: 'SELECT qty FROM stocks WHERE variant_id = ?', params: [`v${i % LINES}`], method: 'all', defer_capture: false });
  const write = (c: MixClient, n: number) =>
    c.send('/api/query', { sql: "UPDATE customers SET name = ? WHERE id = 'bench-customer'", params: [`Bench ${n}`], method: 'run', defer_capture: false });
  const one = async (c: MixClient, n: number, i: number): Promise<void> => {
    const start = performance.now();
    // Six reads to two transactions and two plain writes in every ten requests.
    const slot = i % 10;
    if (slot === 3 || slot === 8) {
      const begun = await c.send('/api/tx/begin', {});
      times.begin.push(performance.now() - start);
      const txId = (begun.body as { tx_id?: number | null }).tx_id;
      if (!ok(begun) || typeof txId !== 'number') return fail('begin', `${begun.status} ${JSON.stringify(begun.body)}`);
      const steps = [
        await c.send('/api/tx/run', { tx_id: txId, sql: 'SELECT qty FROM stocks WHERE variant_id = ?', params: [`v${i % LINES}`], method: 'all' }),
        await c.send('/api/tx/run', { tx_id: txId, sql: "UPDATE customers SET name = ? WHERE id = 'bench-customer'", params: [`Tx ${n}`], method: 'run' }),
        await c.send('/api/tx/commit', { tx_id: txId, statements: [], tables: [] }),
      ];
      const bad = steps.find((r) => !ok(r));
      if (bad) return fail('transaction', `${bad.status} ${JSON.stringify(bad.body)}`);
      times.transaction.push(performance.now() - start);
      return;
    }
    const kind: MixKind = slot === 5 || slot === 0 ? 'write' : 'read';
    const answer = kind === 'write' ? await write(c, n) : await read(c, i);
    if (!ok(answer)) return fail(kind, `${answer.status} ${JSON.stringify(answer.body)}`);
    times[kind].push(performance.now() - start);
  };
  const until = performance.now() + MIX_SECONDS * 1_000;
  const every = 1_000 / MIX_PER_SECOND;
  await Promise.all(
    clients.map(async (c, n) => {
      // Spread over the first interval, so the clients do not all send at the same instant.
      let next = performance.now() + (every * n) / MIX_CLIENTS;
      for (let i = n; performance.now() < until; i += 1) {
        const wait = next - performance.now();
        if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
        next += every;
        await one(c, n, i).catch((err: unknown) => {
          fail(i % 10 === 3 || i % 10 === 8 ? 'transaction' : 'read', err instanceof Error ? err.message : String(err));
        });
      }
    }),
  );
  const sent = Object.values(times).reduce((a, b) => a + b.length, 0) - times.begin.length + Object.values(errors).reduce((a, b) => a + b, 0);
  const p99Begin = percentile(times.begin, 0.99);
  const total = Object.values(errors).reduce((a, b) => a + b, 0);
  const kinds = (['read', 'begin', 'transaction', 'write'] as const).map(
    (k) => `  ${k.padEnd(12)} ${String(times[k].length).padStart(6)} done, ${String(errors[k]).padStart(4)} errors, median ${percentile(times[k], 0.5).toFixed(2)} ms, p99 ${percentile(times[k], 0.99).toFixed(2)} ms`,
  );
  return [
    `busy hour: ${MIX_CLIENTS} clients × ${MIX_PER_SECOND} requests a second for ${MIX_SECONDS} s, ${sent} operations;` +
      ` ${total} errors (target 0: ${total === 0 ? 'met' : 'missed'}); begins p99 ${p99Begin.toFixed(2)} ms (target under ${BEGIN_P99_TARGET_MS} ms: ${p99Begin < BEGIN_P99_TARGET_MS ? 'met' : 'missed'})`,
    ...kinds,
    ...firstErrors.map((e) => `  first errors: ${e}`),
  ].join('\n');
}

/** Fails the run unless every sale made was a real one, read on the server's own database. */
async function checkEverySaleReal(sales: ReadonlyMap<string, number>): Promise<void> {
  const orders = await db.all<[string, number, number]>(
    sql`SELECT o.device_id, count(DISTINCT o.id), count(i.id) FROM orders o LEFT JOIN order_items i ON i.order_id = o.id GROUP BY o.device_id ORDER BY o.device_id`,
  );
  const expected = [...sales].sort(([a], [b]) => a.localeCompare(b)).map(([device, n]) => [device, n, n * LINES]);
  if (JSON.stringify(orders) !== JSON.stringify(expected)) {
    throw new Error(`the sales stored are not the sales made: [device, orders, lines] ${JSON.stringify(orders)}, expected ${JSON.stringify(expected)}`);
  }
  const total = [...sales.values()].reduce((a, b) => a + b, 0);
  const [drawn = 0, lowest = 0, sold = 0] =
    (await db.get<[number, number, number]>(
      sql`SELECT ${2 * LINES * UNITS_PER_BATCH * QTY_SCALE} - sum(qty), min(qty), (SELECT sum(qty) FROM order_items) FROM stocks`,
    )) ?? [];
  if (drawn !== sold || sold !== total * UNITS_PER_SALE * QTY_SCALE || lowest <= 0) {
    throw new Error(`stock does not match the sales: drawn ${drawn}, sold ${sold}, expected ${total * UNITS_PER_SALE * QTY_SCALE}, lowest batch ${lowest}`);
  }
}

// Benchmark mode runs no hooks: the figures are measured here, once.
{
  installMemoryStorage();
  const [server, counterHost] = await Promise.all([startNativeServer(), startNativeServer()]);
  let untrace: () => void = () => undefined;
  try {
    configureHost({ baseUrl: server.baseUrl, token: server.token, window: 'main', fetch: loopbackClient(server.baseUrl) });
    await seed();
    const port = await freePort();
    const pin = await invoke<string>('start_lan_server', { port });
    const lanHost = `127.0.0.1:${port}`;
    untrace = traceLanRequests(lanHost);
    const counter = await openCounter(counterHost, lanHost, pin);

    const sales = new Map([
      [COUNTER_DEVICE_ID, 0],
      [TEST_DEVICE_ID, 0],
    ]);
    // Each counter sale's time, for the spread beside the median.
    let counterTimes: number[] | undefined;
    const counterSale = async () => {
      const start = performance.now();
      await counter.orders.createOrder(request());
      counterTimes?.push(performance.now() - start);
      sales.set(COUNTER_DEVICE_ID, (sales.get(COUNTER_DEVICE_ID) ?? 0) + 1);
    };
    const serverSale = async () => {
      await createOrder(request());
      sales.set(TEST_DEVICE_ID, (sales.get(TEST_DEVICE_ID) ?? 0) + 1);
    };
    const counterRead = () => counter.database.db.get(sql`SELECT 1`);
    const serverRead = () => db.get(sql`SELECT 1`);
    // The same read to the LAN server without the page's fetch: what the server and the socket cost alone.
    const bareClient = loopbackClient(`http://${lanHost}`);
    const bareBody = JSON.stringify({ sql: 'SELECT 1', params: [], method: 'get', defer_capture: false });
    const bareRead = async () => {
      const res = await bareClient(`http://${lanHost}/api/query`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${counter.token}`, 'Content-Type': 'application/json' },
        body: bareBody,
      });
      if (res.status !== 200) throw new Error(`the LAN server refused a read: ${res.status} ${await res.text()}`);
    };

    // Warm every path (statement caches, the first numbers, the counter's identity and connections).
    for (let i = 0; i < WARM_UP_ROUNDS; i += 1) {
      await counterSale();
      await serverSale();
    }
    counterTimes = [];
    const pause = () => new Promise((resolve) => setTimeout(resolve, CASHIER_PAUSE_MS));
    const [counterMs = 0, serverMs = 0, counterReadMs = 0, serverReadMs = 0, bareReadMs = 0] = await mediansInTurns(RUNS, [
      counterSale,
      serverSale,
      counterRead,
      serverRead,
      bareRead,
      pause,
    ]);
    const spread = counterTimes.toSorted((a, b) => a - b);
    counterTimes = undefined;

    /** Counter sales traced one by one, each followed by a sale on the server, then the pause if any. */
    const traceSales = async (pauseMs: number): Promise<TracedSale[]> => {
      const traced: TracedSale[] = [];
      for (let i = 0; i < TRACED_RUNS; i += 1) {
        const requests: TracedRequest[] = [];
        tracing = requests;
        const start = performance.now();
        await counterSale();
        const ms = performance.now() - start;
        tracing = undefined;
        traced.push({ ms, requests });
        await serverSale();
        if (pauseMs) await new Promise((resolve) => setTimeout(resolve, pauseMs));
      }
      return traced;
    };
    const traced = await traceSales(CASHIER_PAUSE_MS);
    const backToBack = await traceSales(0);

    await checkEverySaleReal(sales);
    const ratio = counterMs / serverMs;
    console.log(
      `\nlan sale: ${counterMs.toFixed(2)} ms median for a ${LINES}-line sale completed on a counter through the LAN driver` +
        ` = ${(counterMs / TARGET_MS).toFixed(2)} of the ${TARGET_MS} ms target on loopback (${counterMs < TARGET_MS ? 'met' : 'missed'});` +
        ` the same sale on the server device itself: ${serverMs.toFixed(2)} ms; counter / server = ${ratio.toFixed(2)}×` +
        ` against the ${TARGET_RATIO}× target (${ratio <= TARGET_RATIO ? 'met' : 'missed'});` +
        ` counter sales' 90th percentile ${(spread[Math.floor(spread.length * 0.9)] ?? 0).toFixed(2)} ms, slowest ${(spread.at(-1) ?? 0).toFixed(2)} ms;` +
        ` one read's round trip: counter to the LAN server ${counterReadMs.toFixed(2)} ms` +
        ` (${bareReadMs.toFixed(2)} ms of it without the page's fetch, from a bare kept-alive client), server page to its bridge ${serverReadMs.toFixed(2)} ms` +
        ` (${[...sales.values()].reduce((a, b) => a + b, 0)} sales, every one stored with its ${LINES} lines and stock drawn)\n` +
        describeTraces(traced) +
        `\nthe same ${TRACED_RUNS} sales rung up back to back, each after the server's own sale had committed:` +
        ` ${median(backToBack.map((s) => s.ms)).toFixed(2)} ms median, ${beginsThatWaited(backToBack)} of the ${TRACED_RUNS} begins took over 50 ms\n`,
    );
    console.log(await busyHour(lanHost, pin));
  } finally {
    untrace();
    await Promise.all([server.stop(), counterHost.stop()]);
  }
}

// The driver's own work for one statement of the transaction, without the
// network: reading the write's table for the capture list and writing the
// request body, for the largest statement a sale sends (its lines), beside
// writing the same body alone.
const largest = JSON.parse(largestRunBody || '{"sql":"SELECT 1","params":[]}') as { tx_id: number; sql: string; params: unknown[]; method: string };

describe('the LAN driver on one statement', () => {
  bench('capture check and request body of the largest write of a sale', () => {
    const target = parseWriteTarget(largest.sql);
    if (target && !CAPTURED_TABLES.has(target.table)) throw new Error('unreachable');
    JSON.stringify({ tx_id: largest.tx_id, sql: largest.sql, params: largest.params, method: largest.method });
  });

  bench('the request body alone (baseline)', () => {
    JSON.stringify({ tx_id: largest.tx_id, sql: largest.sql, params: largest.params, method: largest.method });
  });
});
