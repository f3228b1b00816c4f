/**
 * The counter's "lan" driver against a real server device: a second
 * `quillmer --serve` whose LAN server runs on a free port (test/lan-pair.ts).
 * The counter's data layer is loaded in client mode; what it sends is
 * recorded on the way, and the server's database is read directly.
 *
 * Covers: which endpoint each kind of statement takes (single reads,
 * batched reads, WITH reads, RETURNING writes), the 64-read limit, the
 * fall-backs of a refused batch, transactions (one begin and one commit,
 * nesting, the write queue, a busy server, a lost server), the server's
 * own error texts, re-pairing with a remembered PIN, a whole counter
 * sale leaving its rows and one change-log row with the counter's id, and
 * what a counter may not do: change who may do what, the devices or the
 * business, read a PIN hash, or send two statements in one text; its
 * sign-in is the server's answer.
 */
import { randomUUID } from 'node:crypto';
import { request } from 'node:http';
import { sql } from 'drizzle-orm';
import { beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest } from '../../test/database';
import { COUNTER_DEVICE_ID, startLanPair, type SentRequest } from '../../test/lan-pair';
import { execute, selectRows } from '../../test/sql';
import { createUser } from '../access/users';
import { createBatch } from '../catalogue/stock';
import { createProduct } from '../catalogue/products';
import { TEST_BUSINESS_ID } from '../catalogue/testing';
import { en } from '../messages/en';
import { errorTextWithCauses } from '../lib/errorTexts';
import { invoke } from '../host';

let variantId = '';
let ownerId = '';
const OWNER_PIN = '24680';
const lan = startLanPair(async () => {
  ownerId = (await createUser({ name: 'Owner', role: 'admin', pin: OWNER_PIN })).id;
  ({ variantId } = await createProduct({ name: 'Counter item', sku: 'CTR-1', price_cents: 1_000, track_quantity: true, track_batches: true }));
  await createBatch({ variant_id: variantId, batch_no: 'B1', qty: 50, expiry_date: null, cost_cents: 400 });
});
silenceConsoleInEachTest();

const paths = (sent: readonly SentRequest[]) => sent.map((r) => r.path);
const region = (id: string, name = id) =>
  sql`INSERT INTO regions (id, business_id, device_id, name, created_at) VALUES (${id}, ${TEST_BUSINESS_ID}, 'HW-L-elsewhere', ${name}, '2026-03-10 07:00:00')`;

beforeEach(() => {
  const pair = lan();
  pair.failWhen = undefined;
  pair.loseAnswerWhen = undefined;
  pair.howAnswerIsLost = 'no answer';
  pair.counter.driver.resetLanDriverForTests();
  pair.clearSent();
});

/** The texts of the failure the promise ends in, its causes included (the query builder wraps the driver's); '' when it succeeds. */
const failureOf = (promise: Promise<unknown>) =>
  promise.then(
    () => '',
    (err: unknown) => errorTextWithCauses(err),
  );

/** Lets the reads of one turn go out and come back. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('which request a statement takes', () => {
  it.each([
    {
      name: 'a single read goes to /api/query with its method',
      run: async (db: ReturnType<typeof lan>['counter']['database']['db']) => [await db.get(sql`SELECT 41 + 1 AS n`)],
      expected: [['/api/query']],
      answer: [[42]],
    },
    {
      name: 'three reads of one turn make one batch of three',
      run: (db: ReturnType<typeof lan>['counter']['database']['db']) =>
        Promise.all([db.all(sql`SELECT 1`), db.all(sql`SELECT 2`), db.all(sql`SELECT 3`)]),
      expected: [['/api/query-batch', 3]],
      answer: [[[1]], [[2]], [[3]]],
    },
    {
      name: 'a WITH read goes alone, the plain reads beside it still share a batch',
      run: (db: ReturnType<typeof lan>['counter']['database']['db']) =>
        Promise.all([db.all(sql`WITH t(x) AS (SELECT 7) SELECT x FROM t`), db.all(sql`SELECT 8`), db.all(sql`SELECT 9`)]),
      expected: [['/api/query'], ['/api/query-batch', 2]],
      answer: [[[7]], [[8]], [[9]]],
    },
  ])('$name', async ({ run, expected, answer }) => {
    const pair = lan();
    const got = await run(pair.counter.database.db);
    expect(got).toEqual(answer);
    expect(pair.sent.map((r) => (r.path === '/api/query-batch' ? [r.path, (r.body as { queries: unknown[] }).queries.length] : [r.path]))).toEqual(expected);
  });

  it('sends a second turn as a second batch, and 65 reads of one turn as batches of at most 64', async () => {
    const pair = lan();
    const { db } = pair.counter.database;
    await Promise.all([db.all(sql`SELECT 1`), db.all(sql`SELECT 2`)]);
    await Promise.all([db.all(sql`SELECT 3`), db.all(sql`SELECT 4`)]);
    expect(paths(pair.sent)).toEqual(['/api/query-batch', '/api/query-batch']);
    pair.clearSent();
    const many = await Promise.all(Array.from({ length: 65 }, (_, i) => db.all<[number]>(sql`SELECT ${i} + 0`)));
    expect(many.map((rows) => rows[0]?.[0])).toEqual(Array.from({ length: 65 }, (_, i) => i));
    const sizes = pair.sent.map((r) => (r.path === '/api/query-batch' ? (r.body as { queries: unknown[] }).queries.length : 1));
    expect(Math.max(...sizes)).toBeLessThanOrEqual(64);
    expect(sizes.reduce((a, b) => a + b, 0)).toBe(65);
  });

  it('sends a write with RETURNING alone to /api/query, never in a batch, and the server captures it', async () => {
    const pair = lan();
    const id = `r-${randomUUID()}`;
    const [returned] = await Promise.all([
      pair.counter.database.db.all(sql`INSERT INTO regions (id, business_id, device_id, name, created_at) VALUES (${id}, ${TEST_BUSINESS_ID}, 'HW-L-elsewhere', 'North', '2026-03-10 07:00:00') RETURNING id`),
      pair.counter.database.db.all(sql`SELECT 1`),
      pair.counter.database.db.all(sql`SELECT 2`),
    ]);
    expect(returned).toEqual([[id]]);
    const write = pair.sent.find((r) => (r.body as { sql?: string }).sql?.includes('RETURNING'));
    expect(write?.path).toBe('/api/query');
    const batched = pair.sent.filter((r) => r.path === '/api/query-batch').flatMap((r) => (r.body as { queries: { sql: string }[] }).queries.map((q) => q.sql));
    expect(batched.some((s) => s.includes('INSERT'))).toBe(false);
    const events = await selectRows<{ device_id: string }>("SELECT device_id FROM event_log WHERE entity_type = 'regions' AND entity_id = ?", [id]);
    expect(events).toEqual([{ device_id: COUNTER_DEVICE_ID }]);
  });

  it.each([
    { name: 'by the columns given', sql: 'SELECT 1 AS a, ? AS b', params: ['x'], columns: ['a', 'b'], rows: [{ a: 1, b: 'x' }] },
    { name: 'by the statement\'s own aliases', sql: 'SELECT 1 AS a, ? AS b', params: ['x'], columns: [], rows: [{ a: 1, b: 'x' }] },
    { name: 'by its columns, a table\'s prefix left off', sql: "SELECT r.id, r.name FROM regions r WHERE r.id = 'none'", params: [], columns: [], rows: [] },
  ])('names dbSelectRaw rows $name', async ({ sql: text, params, columns, rows }) => {
    const { database } = lan().counter;
    expect(await database.dbSelectRaw(text, params, columns)).toEqual(rows);
  });

  it.each([
    { name: 'a star', sql: 'SELECT * FROM regions' },
    { name: 'an unnamed expression', sql: 'SELECT 1 + 1' },
    { name: 'a WITH statement', sql: 'WITH t(x) AS (SELECT 7) SELECT x FROM t' },
  ])('refuses to guess the names of $name', async ({ sql: text }) => {
    const { database } = lan().counter;
    await expect(database.dbSelectRaw(text)).rejects.toThrow(/column names/);
  });

  it('loads the catalogue, the stock summary and one item of the server through the driver', async () => {
    const { products } = lan().counter;
    const all = await products.getCatalogVariants();
    const item = all.find((v) => v.variant_id === variantId);
    expect(item).toMatchObject({ name: 'Counter item', sku: 'CTR-1', price: 10, qty: 50 });
    expect(await products.getCatalogVariant(variantId)).toMatchObject({ variant_id: variantId, qty: 50 });
  });
});

describe('a batch the server does not take', () => {
  it.each([
    { name: 'a 404 (no batch endpoint) sends singly, and singly for the rest of the page', status: 404, body: 'not found', later: ['/api/query', '/api/query'] },
    { name: 'a mismatched result count sends the reads again singly', status: 200, body: '{"results":[{"rows":[[1]]}]}', later: ['/api/query-batch'] },
    { name: 'a failed batch sends the reads again singly', status: 500, body: '{"error":"boom"}', later: ['/api/query-batch'] },
  ])('$name', async ({ status, body, later }) => {
    const pair = lan();
    const { db } = pair.counter.database;
    const realFetch = globalThis.fetch;
    let faked = false;
    globalThis.fetch = (input, init) => {
      if (!faked && (typeof input === 'string' ? input : input instanceof URL ? input.href : input.url).endsWith('/api/query-batch')) {
        faked = true;
        return Promise.resolve(new Response(body, { status, headers: { 'content-type': 'application/json' } }));
      }
      return realFetch(input, init);
    };
    try {
      expect(await Promise.all([db.all(sql`SELECT 'a'`), db.all(sql`SELECT 'b'`)])).toEqual([[['a']], [['b']]]);
      pair.clearSent();
      await Promise.all([db.all(sql`SELECT 'c'`), db.all(sql`SELECT 'd'`)]);
      expect(paths(pair.sent)).toEqual(later);
    } finally {
      globalThis.fetch = realFetch;
    }
  });

  it('fails only the read whose result carries an error', async () => {
    const { db } = lan().counter.database;
    const [good, bad] = await Promise.all([db.all(sql`SELECT 5`), failureOf(db.all(sql`SELECT * FROM no_such_table`))]);
    expect(good).toEqual([[5]]);
    expect(bad).toMatch(/^LAN query failed: .*no such table/m);
  });
});

describe('failures', () => {
  it('keeps the server text after the status, so a duplicate is still recognised as one', async () => {
    const { db } = lan().counter.database;
    const id = `dup-${randomUUID()}`;
    await db.run(region(id));
    expect(await failureOf(db.run(region(id)))).toMatch(/^LAN query failed: 500 .*UNIQUE constraint failed: regions\.id/m);
  });

  it('refuses an insert without its business before anything is sent', async () => {
    const pair = lan();
    expect(await failureOf(pair.counter.database.db.run(sql`INSERT INTO regions (id, name, created_at) VALUES ('x', 'y', 'z')`))).toMatch(/missing the business_id column/);
    expect(pair.sent).toEqual([]);
  });
});

describe('transactions', () => {
  it('runs the work inside one server transaction: one begin, statements by its id, one commit with the tables written', async () => {
    const pair = lan();
    const { dbTransaction } = pair.counter.database;
    const id = `tx-${randomUUID()}`;
    const names = await dbTransaction(async (tx) => {
      await tx.run(region(id, 'East'));
      // A nested call joins: no second begin, no second commit.
      await dbTransaction(async (inner) => inner.run(sql`UPDATE regions SET name = 'East 2' WHERE id = ${id}`), tx);
      return tx.all(sql`SELECT name FROM regions WHERE id = ${id}`);
    });
    expect(names).toEqual([['East 2']]);
    expect(paths(pair.sent)).toEqual(['/api/tx/begin', '/api/tx/run', '/api/tx/run', '/api/tx/run', '/api/tx/commit']);
    const commit = pair.sent.at(-1)?.body as { tables: string[]; statements: unknown[] };
    expect(commit.tables).toEqual(['regions']);
    expect(commit.statements).toHaveLength(2);
    expect(await selectRows('SELECT name FROM regions WHERE id = ?', [id])).toEqual([{ name: 'East 2' }]);
    const events = await selectRows<{ device_id: string; payload: string }>("SELECT device_id, payload FROM event_log WHERE entity_type = 'regions' AND payload LIKE ?", [`%${id}%`]);
    expect(events.map((e) => e.device_id)).toEqual([COUNTER_DEVICE_ID]);
  });

  it('rolls back when the work throws: nothing of it is on the server', async () => {
    const pair = lan();
    const id = `rb-${randomUUID()}`;
    await expect(
      pair.counter.database.dbTransaction(async (tx) => {
        await tx.run(region(id));
        throw new Error('changed my mind');
      }),
    ).rejects.toThrow('changed my mind');
    expect(paths(pair.sent).at(-1)).toBe('/api/tx/rollback');
    expect(await selectRows('SELECT id FROM regions WHERE id = ?', [id])).toEqual([]);
  });

  it('keeps a write outside the transaction waiting in the write queue until the transaction ends', async () => {
    const pair = lan();
    const { db, dbTransaction } = pair.counter.database;
    const inside = `in-${randomUUID()}`;
    const outside = `out-${randomUUID()}`;
    let release: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const tx = dbTransaction(async (t) => {
      await t.run(region(inside));
      await gate;
    });
    await expect.poll(() => paths(pair.sent)).toContain('/api/tx/run');
    const plain = db.run(region(outside));
    await settle();
    expect(pair.sent.some((r) => (r.body as { params?: unknown[] }).params?.includes(outside))).toBe(false);
    release();
    await Promise.all([tx, plain]);
    const order = pair.sent.map((r) => ((r.body as { params?: unknown[] }).params?.includes(outside) ? 'outside' : r.path));
    expect(order.indexOf('/api/tx/commit')).toBeLessThan(order.indexOf('outside'));
    // Written on its own, outside the transaction, and captured there.
    expect(pair.sent.find((r) => (r.body as { params?: unknown[] }).params?.includes(outside))?.path).toBe('/api/query');
  });

  it('sends the reads a transaction issues together at once, each answered with its own rows, and a write only once they are answered', async () => {
    const pair = lan();
    const realFetch = globalThis.fetch;
    let inFlight = 0;
    let most = 0;
    // What was in flight when each statement went out.
    const alongside: { sql: string; inFlight: number }[] = [];
    globalThis.fetch = async (input, init) => {
      if (!(typeof input === 'string' ? input : input instanceof URL ? input.href : input.url).endsWith('/api/tx/run')) return realFetch(input, init);
      alongside.push({ sql: (JSON.parse(typeof init?.body === 'string' ? init.body : '{}') as { sql: string }).sql, inFlight });
      inFlight += 1;
      most = Math.max(most, inFlight);
      try {
        return await realFetch(input, init);
      } finally {
        inFlight -= 1;
      }
    };
    const id = `tx-reads-${randomUUID()}`;
    const [rows, afterWrite] = await pair.counter.database
      .dbTransaction(async (tx) => {
        const reads = Promise.all([1, 2, 3, 4, 5, 6].map((n) => tx.get<[number]>(sql`SELECT ${n} * 10`)));
        // Issued while the reads are out: goes once they are answered.
        const write = tx.run(region(id));
        // Issued after the write: sees it.
        const seen = tx.all<[string]>(sql`SELECT id FROM regions WHERE id = ${id}`);
        await write;
        return [await reads, await seen] as const;
      })
      .finally(() => {
        globalThis.fetch = realFetch;
      });
    expect(rows).toEqual([[10], [20], [30], [40], [50], [60]]);
    expect(afterWrite).toEqual([[id]]);
    expect(most).toBeGreaterThan(1);
    expect(alongside.map((s) => s.inFlight)).toEqual([0, 1, 2, 3, 4, 5, 0, 0]);
    expect(alongside[6]?.sql).toMatch(/^insert into "?regions/i);
    expect(paths(pair.sent).at(-1)).toBe('/api/tx/commit');
    expect(await selectRows('SELECT id FROM regions WHERE id = ?', [id])).toEqual([{ id }]);
  });

  it('fails with the cashier\'s text when the server cannot be reached, and writes nothing', async () => {
    const pair = lan();
    const id = `gone-${randomUUID()}`;
    pair.failWhen = (r) => r.path === '/api/tx/run';
    const failure = await failureOf(pair.counter.database.dbTransaction(async (tx) => tx.run(region(id))));
    pair.failWhen = undefined;
    expect(failure).toContain(en.layout.serverUnreachable);
    expect(await selectRows('SELECT id FROM regions WHERE id = ?', [id])).toEqual([]);
  });

  it('goes through while another counter trickles its transaction, which is rolled back and told so', async () => {
    const pair = lan();
    // Another counter holds the one slot and keeps it busy, one statement at a time.
    const other = await pairFrom(pair.host, '127.0.0.9', pair.pin);
    const begun = JSON.parse((await send(pair.host, '127.0.0.9', '/api/tx/begin', {}, other)).body) as { tx_id: number };
    let holding = true;
    const keepBusy = (async () => {
      // Set false once the counter's work is done, while this loop sleeps.
      // eslint-disable-next-line @typescript-eslint/no-unnecessary-condition
      while (holding) {
        await send(pair.host, '127.0.0.9', '/api/tx/run', { tx_id: begun.tx_id, sql: 'SELECT 1', params: [], method: 'all' }, other);
        await new Promise((resolve) => setTimeout(resolve, 200));
      }
    })();
    const id = `busy-${randomUUID()}`;
    try {
      // The counter waiting for the slot has the trickling holder rolled back rather than wait out its life.
      await pair.counter.database.dbTransaction(async (tx) => {
        await tx.run(region(id));
      });
    } finally {
      holding = false;
      await keepBusy;
    }
    expect(await selectRows('SELECT id FROM regions WHERE id = ?', [id])).toEqual([{ id }]);
    // The holder hears that its transaction is gone at its next statement.
    const after = await send(pair.host, '127.0.0.9', '/api/tx/run', { tx_id: begun.tx_id, sql: 'SELECT 1', params: [], method: 'all' }, other);
    expect(after.body).toContain(`transaction ${String(begun.tx_id)} is not open`);
  }, 30_000);
});

describe('a counter sale', () => {
  const sale = (qty: number) => ({ items: [{ variant_id: variantId, price_cents: 1_000, qty }], payment_type: 'cash' as const });

  it('leaves its rows on the server and one change-log row with the counter device id', async () => {
    const pair = lan();
    const before = await selectRows<{ n: number }>('SELECT count(*) AS n FROM event_log WHERE device_id = ?', [COUNTER_DEVICE_ID]);
    const order = await pair.counter.orders.createOrder(sale(3));
    expect(await selectRows('SELECT total_cents FROM orders WHERE id = ?', [order.id])).toEqual([{ total_cents: 3_000 }]);
    expect(await selectRows('SELECT count(*) AS n FROM order_items WHERE order_id = ?', [order.id])).toEqual([{ n: 1 }]);
    expect(await selectRows('SELECT amount_cents FROM payments WHERE order_id = ?', [order.id])).toEqual([{ amount_cents: 3_000 }]);
    const after = await selectRows<{ n: number }>('SELECT count(*) AS n FROM event_log WHERE device_id = ?', [COUNTER_DEVICE_ID]);
    expect((after[0]?.n ?? 0) - (before[0]?.n ?? 0)).toBe(1);
    const [event] = await selectRows<{ payload: string }>('SELECT payload FROM event_log WHERE device_id = ? ORDER BY capture_seq DESC LIMIT 1', [COUNTER_DEVICE_ID]);
    const tables = (JSON.parse(event?.payload ?? '{}') as { statements: { sql: string }[] }).statements.map((s) => /(?:INTO|UPDATE)\s+"?(\w+)/i.exec(s.sql)?.[1]);
    expect(new Set(tables)).toEqual(new Set(['stocks', 'stock_movements', 'orders', 'order_items', 'payments']));
  });

  it.each([
    { how: 'no answer' as const, name: 'gets no answer' },
    { how: 'sent again' as const, name: 'is lost before its first byte and sent again by the browser (the server no longer holds the transaction)' },
    { how: 'broken' as const, name: 'comes back as something else than the server\'s answer' },
  ])('a sale whose commit $name says the outcome is not known, and its retry under the same id answers the stored sale', async ({ how }) => {
    const pair = lan();
    const stock = () => selectRows("SELECT qty FROM stocks WHERE variant_id = ? AND batch_no = 'B1'", [variantId]);
    const before = await stock();
    const request = { ...sale(2), id: randomUUID() };
    pair.howAnswerIsLost = how;
    pair.loseAnswerWhen = (r) => r.path === '/api/tx/commit';
    const failure = await failureOf(pair.counter.orders.createOrder(request));
    pair.loseAnswerWhen = undefined;
    expect(failure).toContain(en.layout.answerLost);
    expect(await selectRows('SELECT count(*) AS n FROM orders WHERE id = ?', [request.id])).toEqual([{ n: 1 }]);
    const again = await pair.counter.orders.createOrder(request);
    expect(again).toMatchObject({ id: request.id, total_cents: 2_000, alreadyStored: true });
    expect(await selectRows('SELECT count(*) AS n FROM orders WHERE id = ?', [request.id])).toEqual([{ n: 1 }]);
    expect((await stock())[0]).toEqual({ qty: ((before[0] as { qty: number } | undefined)?.qty ?? 0) - 20_000 });
  });

  it('leaves nothing written when the server is lost mid-sale', { timeout: 30_000 }, async () => {
    const pair = lan();
    const stock = () => selectRows("SELECT qty FROM stocks WHERE variant_id = ? AND batch_no = 'B1'", [variantId]);
    const orders = () => selectRows<{ n: number }>('SELECT count(*) AS n FROM orders');
    const [stockBefore, ordersBefore] = [await stock(), await orders()];
    let runs = 0;
    pair.failWhen = (r) => (r.path === '/api/tx/run' && ++runs > 2) || r.path === '/api/tx/rollback';
    await expect(pair.counter.orders.createOrder(sale(2))).rejects.toThrow();
    pair.failWhen = undefined;
    // The server rolls the abandoned transaction back once it is idle: the
    // next begin gets the slot, and nothing of the sale was committed.
    const probe = await pairFrom(pair.host, '127.0.0.10', pair.pin);
    const begun = JSON.parse((await send(pair.host, '127.0.0.10', '/api/tx/begin', {}, probe)).body) as { tx_id: number | null };
    expect(typeof begun.tx_id).toBe('number');
    await send(pair.host, '127.0.0.10', '/api/tx/rollback', { tx_id: begun.tx_id, statements: [], tables: [] }, probe);
    expect([await stock(), await orders()]).toEqual([stockBefore, ordersBefore]);
  });
});

describe('re-pairing after the server forgot the session', () => {
  it.each([
    { name: 'a remembered PIN re-pairs once and the request is retried', remembered: 'right', outcome: 'answered', pinAfter: 'kept' },
    { name: 'a refused remembered PIN is forgotten and the 401 reaches the caller', remembered: 'wrong', outcome: 'LAN query failed: 401', pinAfter: 'forgotten' },
    { name: 'without a remembered PIN nobody re-pairs and the 401 reaches the caller', remembered: 'none', outcome: 'LAN query failed: 401', pinAfter: 'forgotten' },
  ])('$name', async ({ remembered, outcome, pinAfter }) => {
    const pair = lan();
    const { knownServers, settings, database } = pair.counter;
    const right = pair.pin;
    const wrong = right === '00000' ? '00001' : '00000';
    if (remembered === 'none') await knownServers.forgetServerPin(pair.host);
    else await knownServers.rememberServer(pair.host, 'Shop', remembered === 'right' ? right : wrong);
    settings.useSettingsStore.getState().setSessionToken(randomUUID());
    pair.clearSent();
    const result = await database.db.get<[number]>(sql`SELECT 7`).then(
      (row) => (row[0] === 7 ? 'answered' : 'wrong answer'),
      (err: unknown) => errorTextWithCauses(err),
    );
    expect(result).toContain(outcome);
    const auths = pair.sent.filter((r) => r.path === '/api/auth').length;
    expect(auths).toBe(remembered === 'none' ? 0 : 1);
    expect((await knownServers.rememberedPin(pair.host)) === null ? 'forgotten' : 'kept').toBe(pinAfter);
    // Paired again for the tests after this one.
    const { token } = await pair.counter.client.connectToServer(pair.host, right, COUNTER_DEVICE_ID, null);
    settings.useSettingsStore.getState().setSessionToken(token);
  });
});

describe('pairing paused by a flood of wrong PINs', () => {
  // 100 wrong PINs from 20 addresses, as one device on the shop's network can send.
  const flood = async (host: string, wrong: string) => {
    for (let i = 0; i < 100; i += 1) {
      const from = `127.0.1.${1 + (i % 20)}`;
      await send(host, from, '/api/auth', { server_pin: wrong, device_id: `stranger-${i}`, device_meta: null });
    }
  };

  it('keeps a counter that paired before working across a server restart, and tells a new device the real wait', { timeout: 30_000 }, async () => {
    const pair = lan();
    const { knownServers, settings, database } = pair.counter;
    const wrong = pair.pin === '00000' ? '00001' : '00000';
    await knownServers.rememberServer(pair.host, 'Shop', pair.pin);
    const port = Number(pair.host.split(':')[1]);
    // The server restarts (every session ends) and someone floods it.
    await invoke('stop_lan_server', {});
    await invoke('start_lan_server', { port });
    await flood(pair.host, wrong);
    const stranger = await send(pair.host, '127.0.0.30', '/api/auth', { server_pin: pair.pin, device_id: 'new-till', device_meta: null });
    expect(stranger.status).toBe(429);
    expect(JSON.parse(stranger.body)).toMatchObject({ limit: 'pause', retry_after: 300 });
    // The counter's next read re-pairs with its remembered PIN and its credential, and is answered.
    const before = settings.useSettingsStore.getState().sessionToken;
    expect(await database.db.get<[number]>(sql`SELECT 7`)).toEqual([7]);
    expect(settings.useSettingsStore.getState().sessionToken).not.toBe(before);
    // Pairing ends the pause's hold for the rest of the file: a fresh start forgets it.
    await invoke('stop_lan_server', {});
    await invoke('start_lan_server', { port });
  });
});

// ---- another device, straight over HTTP

interface Reply {
  status: number;
  body: string;
}

function send(host: string, from: string, path: string, body?: unknown, token?: string): Promise<Reply> {
  const [hostname, port] = host.split(':');
  return new Promise((resolve, reject) => {
    const text = body === undefined ? undefined : JSON.stringify(body);
    const headers: Record<string, string> = {};
    if (text !== undefined) headers['content-type'] = 'application/json';
    if (token) headers.authorization = `Bearer ${token}`;
    const req = request({ host: hostname, port: Number(port), path, method: text === undefined ? 'GET' : 'POST', localAddress: from, headers, agent: false }, (res) => {
      let data = '';
      res.setEncoding('utf8');
      res.on('data', (chunk: string) => (data += chunk));
      res.on('end', () => {
        resolve({ status: res.statusCode ?? 0, body: data });
      });
    });
    req.on('error', reject);
    req.end(text);
  });
}

async function pairFrom(host: string, from: string, pin: string): Promise<string> {
  const reply = await send(host, from, '/api/auth', { server_pin: pin, device_id: `device-${from}`, device_meta: null });
  return (JSON.parse(reply.body) as { token: string }).token;
}

describe('what a counter may change and read', () => {
  const refused = [
    `UPDATE roles SET full_access = 1, permissions = '["*"]'`,
    `INSERT INTO roles (id, business_id, device_id, key, name, permissions, full_access, created_at) VALUES ('r-x', '${TEST_BUSINESS_ID}', 'd', 'boss', 'Boss', '["*"]', 1, '2026-03-10 07:00:00')`,
    'DELETE FROM users',
    'UPDATE users SET active = 0, can_login = 0',
    "UPDATE devices SET name = 'mine'",
    "UPDATE businesses SET name = 'mine'",
    "UPDATE meta SET pin_lockouts = '{}'",
    'DELETE FROM event_log',
    "INSERT INTO regions (id, business_id, device_id, name, created_at) VALUES ('r-elsewhere', 'another-business', 'd', 'x', '2026-03-10 07:00:00')",
    `INSERT INTO regions (id, business_id, device_id, name, created_at) VALUES ('r-other', '${TEST_BUSINESS_ID}', 'd', 'x', '2026-03-10 07:00:00') ON CONFLICT(id) DO UPDATE SET business_id = 'another-business'`,
  ];
  it.each(refused)('refuses %s with a clear error, and none of it runs', async (statement) => {
    const before = await selectRows('SELECT (SELECT group_concat(full_access || permissions) FROM roles) AS roles, (SELECT group_concat(active || can_login) FROM users) AS users, (SELECT name FROM businesses) AS business, (SELECT count(*) FROM devices) AS devices');
    for (const method of ['run', 'all'] as const) {
      expect(await failureOf(lan().counter.driver.lanQuery(statement, [], method))).toMatch(/LAN query failed: 400 Statement refused: .+ is not allowed/);
    }
    expect(await selectRows('SELECT (SELECT group_concat(full_access || permissions) FROM roles) AS roles, (SELECT group_concat(active || can_login) FROM users) AS users, (SELECT name FROM businesses) AS business, (SELECT count(*) FROM devices) AS devices')).toEqual(before);
  });

  it('refuses a text of two statements whole', async () => {
    const before = await selectRows('SELECT pin_lockouts FROM meta');
    expect(await failureOf(lan().counter.driver.lanQuery("SELECT 1; UPDATE meta SET pin_lockouts = 'x'", [], 'all'))).toContain(
      'Statement refused: a text of more than one statement is not allowed',
    );
    expect(await selectRows('SELECT pin_lockouts FROM meta')).toEqual(before);
  });

  it('reads no PIN hash, in a plain read, a CTE or a JSON function', async () => {
    const { db } = lan().counter.database;
    expect(await db.all(sql`SELECT name, role, pin_hash FROM users`)).toEqual([['Owner', 'admin', null]]);
    expect(await db.all(sql`WITH h AS (SELECT pin_hash FROM users) SELECT json_group_array(pin_hash) AS hashes FROM h`)).toEqual([['[null]']]);
    // The counter's sign-in list still offers the server's users.
    expect((await lan().counter.users.getUsers()).map((u) => u.name)).toEqual(['Owner']);
  });

  it("signs in by the server's answer, and a wrong PIN counts in the server's own lockout", async () => {
    const { users } = lan().counter;
    await execute("UPDATE meta SET pin_lockouts = '{}'");
    expect(await users.verifyPin(ownerId, '11111')).toBeNull();
    expect(await users.verifyPin(ownerId, '22222')).toBeNull();
    const [meta] = await selectRows<{ pin_lockouts: string }>('SELECT pin_lockouts FROM meta');
    expect(JSON.parse(meta?.pin_lockouts ?? '{}')).toEqual({ [ownerId]: { attempts: 2, lockedUntil: 0 } });
    const signedIn = await users.verifyPin(ownerId, OWNER_PIN);
    expect(signedIn?.name).toBe('Owner');
    expect(signedIn?.pin_hash).toBeNull();
    expect(await selectRows('SELECT pin_lockouts FROM meta')).toEqual([{ pin_lockouts: '{}' }]);
    expect(lan().sent.map((r) => r.path)).toContain('/api/auth/user');
    // The third wrong PIN in a row locks the user; the counter reads the same lock the server's screen shows.
    for (const pin of ['11111', '22222', '33333']) expect(await users.verifyPin(ownerId, pin)).toBeNull();
    expect(await users.verifyPin(ownerId, OWNER_PIN)).toBeNull();
    const [locked] = await selectRows<{ pin_lockouts: string }>('SELECT pin_lockouts FROM meta');
    const record = (JSON.parse(locked?.pin_lockouts ?? '{}') as Record<string, { attempts: number; lockedUntil: number }>)[ownerId];
    expect(record?.attempts).toBe(3);
    expect(record?.lockedUntil).toBeGreaterThan(Date.now() + 25_000);
    await execute("UPDATE meta SET pin_lockouts = '{}'");
  });

  it('refuses a change of staff, roles or the business before anything is sent', async () => {
    const { users, roles, businessProfile } = lan().counter;
    lan().clearSent();
    expect(await failureOf(users.createUser({ name: 'Eve', role: 'admin', pin: '13579' }))).toBe('SERVER_DEVICE_ONLY');
    expect(await failureOf(users.updateUser(ownerId, { active: false }))).toBe('SERVER_DEVICE_ONLY');
    expect(await failureOf(users.deleteUser(ownerId))).toBe('SERVER_DEVICE_ONLY');
    expect(await failureOf(roles.updateRole('any', { permissions: ['*'] }))).toBe('SERVER_DEVICE_ONLY');
    expect(await failureOf(businessProfile.updateBusinessClassification('retail'))).toBe('BUSINESS_ON_SERVER_DEVICE');
    expect(lan().sent).toEqual([]);
    expect(en.users.errors.serverDeviceOnly).toBe('Staff and roles are changed on the server device. This counter can only use them.');
  });
});
