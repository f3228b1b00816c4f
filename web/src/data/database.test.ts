/**
 * The drivers, transactions, capture and raw selects against the real
 * native binary and an encrypted database of this file's own.
 */
import { eq, ne, sql } from 'drizzle-orm';
import { alias } from 'drizzle-orm/sqlite-core';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { FIXTURE_MIGRATIONS } from '../../test/data-fixture';
import { switchToFreshDatabase, startFileNativeServer } from '../../test/database';
import { recentEntries } from '../diagnostics';
import { invoke } from '../host';
import { hasCaptureGap } from './captureGap';
import { db, dbSelectRaw, dbTransaction, dbTransactionEndingWith, getRawDbConnection, resetDbConnection, withCaptureSuppressed, type Db } from './database';
import { clearDeviceCache, persistDeviceMeta } from './identity';
import { runMigrations } from './migrate';
import { products } from './schema';

startFileNativeServer();

const BIZ = 'b7f1c2d3-0000-4000-8000-000000000001';
const DEVICE = 'HW-L-0123456789abcdef';

const insertProduct = (d: Db, id: string, name = 'Tea') =>
  d.run(sql`INSERT INTO products (id, business_id, device_id, name) VALUES (${id}, ${BIZ}, ${DEVICE}, ${name})`);

/** The newest diagnostics entry of scope "db" with this message. */
const dbLog = (msg: string) => recentEntries().findLast((e) => e.scope === 'db' && e.msg === msg);

async function rows<T = Record<string, unknown>>(query: string, values: unknown[] = []): Promise<T[]> {
  const handle = await getRawDbConnection();
  return handle.select(query, values) as Promise<T[]>;
}

async function freshDatabase(): Promise<void> {
  switchToFreshDatabase();
  resetDbConnection();
  clearDeviceCache();
  localStorage.setItem('device_id', DEVICE);
  await runMigrations(FIXTURE_MIGRATIONS);
  const raw = await getRawDbConnection();
  await raw.execute('INSERT INTO businesses (id, name) VALUES (?, ?)', [BIZ, 'Shop']);
  await persistDeviceMeta({ deviceId: DEVICE, businessId: BIZ });
}

beforeAll(freshDatabase);
beforeEach(() => {
  localStorage.setItem('quillmer-cloud-sync', 'true');
});

describe('opening', () => {
  it('gives every pooled connection its pragmas natively, with one call of its own for the journal mode', async () => {
    await freshDatabase();
    // Reads started together spread over the pool's connections, as many as it may open.
    const read = (pragma: string) => Promise.all(Array.from({ length: 10 }, () => rows(`PRAGMA ${pragma}`)));
    for (const [pragma, expected] of [
      ['journal_mode', 'wal'],
      ['synchronous', 2],
      ['temp_store', 2],
      ['cache_size', -64000],
      ['foreign_keys', 1],
    ] as const) {
      for (const answer of await read(pragma)) expect(Object.values(answer[0] ?? {})[0], pragma).toBe(expected);
    }
  });
});

describe('transactions', () => {
  it('commits all statements of the callback and captures them as one event row', async () => {
    await freshDatabase();
    localStorage.setItem('quillmer-cloud-sync', 'true');
    const answer = await dbTransaction(async (tx) => {
      await insertProduct(tx, 'p1', 'Tea');
      await tx.run(sql`UPDATE products SET name = ${'Green tea'} WHERE id = ${'p1'}`);
      await tx.run(sql`INSERT INTO audit_logs (id, business_id, action) VALUES (${'a1'}, ${BIZ}, ${'edit'})`);
      // The callback reads its own uncommitted row through its handle.
      const seen = await tx.all<unknown[]>(sql`SELECT name FROM products WHERE id = ${'p1'}`);
      return seen[0]?.[0];
    });
    expect(answer).toBe('Green tea');
    const events = await rows('SELECT * FROM event_log');
    expect(events).toHaveLength(1);
    const event = events[0] ?? {};
    expect(event).toMatchObject({
      business_id: BIZ,
      device_id: DEVICE,
      seq: 1,
      capture_seq: 1,
      entity_type: 'products',
      entity_id: 'p1',
      op: 'INSERT',
      compacted: 0,
    });
    const payload = JSON.parse(String(event.payload)) as { statements: { sql: string; params: unknown[] }[] };
    // audit_logs is not captured; the two product statements are, in order.
    expect(payload.statements.map((s) => s.params)).toEqual([
      ['p1', BIZ, DEVICE, 'Tea'],
      ['Green tea', 'p1'],
    ]);
  });

  it('a failing callback leaves no row and no event, logs, and gives the callback’s own error', async () => {
    await freshDatabase();
    const failure = new Error('till drawer jammed');
    await expect(
      dbTransaction(async (tx) => {
        await insertProduct(tx, 'x1');
        await insertProduct(tx, 'x2');
        throw failure;
      }),
    ).rejects.toBe(failure);
    expect(await rows('SELECT id FROM products')).toEqual([]);
    expect(await rows('SELECT id FROM event_log')).toEqual([]);
    expect(dbLog('transaction rolled back: till drawer jammed')?.data).toMatchObject({
      rolledBack: true,
      tables: ['products'],
      statements: 2,
    });
  });

  it('work joins only when it passes the transaction; a failure it raises and the callback catches rolls nothing back', async () => {
    await freshDatabase();
    await dbTransaction(async (tx) => {
      await insertProduct(tx, 'outer');
      await dbTransaction((inner) => insertProduct(inner, 'inner'), tx);
      await dbTransaction(() => Promise.reject(new Error('nested failure')), tx).catch(() => undefined);
    });
    expect((await rows<{ id: string }>('SELECT id FROM products ORDER BY id')).map((r) => r.id)).toEqual(['inner', 'outer']);
  });

  it('a write from elsewhere waits for its own job and survives the transaction’s rollback', async () => {
    await freshDatabase();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    let release: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const tx = dbTransaction(async (t) => {
      await insertProduct(t, 'doomed');
      await gate;
      throw new Error('cancelled sale');
    });
    // Issued while the transaction runs, by unrelated work.
    const other = insertProduct(db, 'elsewhere');
    release();
    await expect(tx).rejects.toThrow('cancelled sale');
    await other;
    expect((await rows<{ id: string }>('SELECT id FROM products')).map((r) => r.id)).toEqual(['elsewhere']);
  });

  it('begins with its first statement: a first read goes with the begin in one call', async () => {
    await freshDatabase();
    // No capture: its own reads would count here.
    localStorage.setItem('quillmer-cloud-sync', 'false');
    await insertProduct(db, 'r1', 'Tea');
    const { answer, each } = await callsTo(['tx_begin', 'tx_select', 'tx_execute', 'tx_commit'], () =>
      dbTransaction(async (tx) => {
        const found = await tx.all<unknown[]>(sql`SELECT id FROM products`);
        await insertProduct(tx, 'r2', 'Salt');
        return found;
      }),
    );
    expect(answer).toEqual([['r1']]);
    expect(each).toEqual({ tx_begin: 1, tx_select: 0, tx_execute: 1, tx_commit: 1 });
    expect(await rows('SELECT id FROM products ORDER BY id')).toEqual([{ id: 'r1' }, { id: 'r2' }]);
  });

  it('statements started together begin it once; a failing first read leaves the work after it a transaction of its own', async () => {
    await freshDatabase();
    const { answer, each } = await callsTo(['tx_begin', 'tx_rollback'], () =>
      dbTransaction(async (tx) => {
        // Not joinable (WITH): each goes alone, and only one may begin.
        const both = await Promise.all([
          tx.all<unknown[]>(sql`WITH x AS (SELECT ${1} AS n) SELECT n FROM x`),
          tx.all<unknown[]>(sql`WITH x AS (SELECT ${2} AS n) SELECT n FROM x`),
        ]);
        return both;
      }),
    );
    expect(answer).toEqual([[[1]], [[2]]]);
    expect(each).toEqual({ tx_begin: 1, tx_rollback: 0 });

    const failed = await dbTransaction(async (tx) => {
      const error = await tx.all(sql`SELECT * FROM no_such_table WHERE id = ${'x'}`).then(
        () => null,
        (e: unknown) => e,
      );
      await insertProduct(tx, 'after', 'Salt');
      return error;
    });
    expect(String((failed as Error).cause)).toMatch(/no such table/);
    expect(await rows('SELECT id FROM products')).toEqual([{ id: 'after' }]);
    // Nothing is left open: the next transaction begins at once.
    await dbTransaction((tx) => insertProduct(tx, 'next', 'Tea'));
    expect(await rows('SELECT id FROM products ORDER BY id')).toEqual([{ id: 'after' }, { id: 'next' }]);
  });

  it('a transaction that cannot begin fails with that error and runs none of its writes', async () => {
    await freshDatabase();
    const handle = await getRawDbConnection();
    // The pool the cached handle names is gone: begin fails.
    await invoke('plugin:sql|close', { db: handle.url });
    let after = false;
    const failure: unknown = await dbTransaction(async (t) => {
      await insertProduct(t, 'never');
      after = true;
      await insertProduct(t, 'nor this');
    }).then(
      () => null,
      (e: unknown) => e,
    );
    expect(String((failure as Error).cause)).toMatch(/not loaded/);
    // Its first statement carried the failed begin; nothing ran unprotected after it.
    expect(after).toBe(false);
    expect(recentEntries().some((e) => e.scope === 'db' && e.msg.startsWith('transaction rolled back:') && e.msg.includes('not loaded'))).toBe(true);
    resetDbConnection();
    expect(await rows('SELECT id FROM products')).toEqual([]);
  });
});

/** The calls the page makes to bridge commands while `work` runs: to any of them, and to each. */
async function callsTo<T>(command: string | string[], work: () => Promise<T>): Promise<{ answer: T; calls: number; each: Record<string, number> }> {
  const commands = typeof command === 'string' ? [command] : command;
  const spy = vi.spyOn(globalThis, 'fetch');
  try {
    const answer = await work();
    const each = Object.fromEntries(
      commands.map((c) => [c, spy.mock.calls.filter(([url]) => typeof url === 'string' && decodeURIComponent(url).endsWith(`/ipc/plugin:sql|${c}`)).length]),
    );
    return { answer, calls: Object.values(each).reduce((a, b) => a + b, 0), each };
  } finally {
    spy.mockRestore();
  }
}

describe('batches', () => {
  it('sends a transaction’s writes and the read after them as one call, each write captured as itself', async () => {
    await freshDatabase();
    const { answer, calls } = await dbTransaction((tx) =>
      // The batch is the transaction's first statement: it goes with the begin.
      callsTo(['tx_begin', 'tx_select'], () =>
        tx.batch([
          insertProduct(tx, 'b1', 'Tea'),
          tx.run(sql`UPDATE products SET name = ${'Green tea'} WHERE id = ${'b1'}`),
          insertProduct(tx, 'b2', 'Salt'),
          tx.all<unknown[]>(sql`SELECT id, name FROM products ORDER BY id`),
        ]),
      ),
    );
    expect(calls).toBe(1);
    expect(answer[3]).toEqual([
      ['b1', 'Green tea'],
      ['b2', 'Salt'],
    ]);
    const [event] = await rows<{ payload: string }>('SELECT payload FROM event_log');
    const payload = JSON.parse(event?.payload ?? '{}') as { statements: { params: unknown[] }[] };
    expect(payload.statements.map((s) => s.params)).toEqual([
      ['b1', BIZ, DEVICE, 'Tea'],
      ['Green tea', 'b1'],
      ['b2', BIZ, DEVICE, 'Salt'],
    ]);
  });

  it('can carry the commit: the last statements and the bridge\'s commit are one call (no text ends a transaction), their writes in the captured event', async () => {
    await freshDatabase();
    const { answer, calls } = await callsTo('tx_commit', () =>
      dbTransactionEndingWith(async (tx) => {
        await insertProduct(tx, 'e1', 'Tea');
        return [insertProduct(tx, 'e2', 'Salt'), tx.all<unknown[]>(sql`SELECT id FROM products ORDER BY id`)];
      }),
    );
    expect(calls).toBe(0);
    expect(answer[1]).toEqual([['e1'], ['e2']]);
    expect(await rows('SELECT id FROM products ORDER BY id')).toEqual([{ id: 'e1' }, { id: 'e2' }]);
    const [event] = await rows<{ payload: string }>('SELECT payload FROM event_log');
    const payload = JSON.parse(event?.payload ?? '{}') as { statements: { params: unknown[] }[] };
    expect(payload.statements.map((st) => st.params[0])).toEqual(['e1', 'e2']);
    // The connection went back to the pool in a usable state.
    await dbTransaction((tx) => insertProduct(tx, 'e3'));
    expect(await rows('SELECT COUNT(*) AS n FROM products')).toEqual([{ n: 3 }]);
  });

  const failingWrite = (tx: Db) => insertProduct(tx, 'dup');
  const failingRead = (tx: Db) => tx.all(sql`SELECT * FROM no_such_table`);
  it.each([
    ['a write', 'a batch', failingWrite, false],
    ['the read after the writes', 'a batch', failingRead, false],
    ['a write', 'the last statements', failingWrite, true],
    ['the read after the writes', 'the last statements', failingRead, true],
  ])('a failing statement (%s) of %s fails the transaction: nothing of it or before it stays', async (_statement, _mode, failing, ending) => {
    await freshDatabase();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const statements = (tx: Db) => [insertProduct(tx, 'dup'), insertProduct(tx, 'after'), failing(tx)] as const;
    const work = ending
      ? dbTransactionEndingWith(async (tx) => {
          await insertProduct(tx, 'before');
          return statements(tx);
        })
      : dbTransaction(async (tx) => {
          await insertProduct(tx, 'before');
          await tx.batch(statements(tx));
        });
    await expect(work).rejects.toThrow(/UNIQUE constraint failed|no such table/);
    expect(await rows('SELECT id FROM products')).toEqual([]);
    expect(await rows('SELECT id FROM event_log')).toEqual([]);
    await dbTransaction((tx) => insertProduct(tx, 'later'));
    expect(await rows('SELECT id FROM products')).toEqual([{ id: 'later' }]);
  });

  it('is all or nothing: work that catches its failure goes on without any of it, in data or in the capture', async () => {
    await freshDatabase();
    await dbTransaction(async (tx) => {
      await insertProduct(tx, 'kept');
      await tx.batch([insertProduct(tx, 'part'), insertProduct(tx, 'kept')]).catch(() => undefined);
      await insertProduct(tx, 'later');
    });
    expect(await rows('SELECT id FROM products ORDER BY id')).toEqual([{ id: 'kept' }, { id: 'later' }]);
    const [event] = await rows<{ payload: string }>('SELECT payload FROM event_log');
    const payload = JSON.parse(event?.payload ?? '{}') as { statements: { params: unknown[] }[] };
    expect(payload.statements.map((st) => st.params[0])).toEqual(['kept', 'later']);
  });

  it('is refused outside a transaction', async () => {
    await freshDatabase();
    await expect(db.batch([insertProduct(db, 'alone')])).rejects.toThrow('[db] a batch runs only inside dbTransaction');
    expect(await rows('SELECT id FROM products')).toEqual([]);
  });
});

describe('reads started together', () => {
  const three = (d: Db) =>
    Promise.allSettled([
      d.all<unknown[]>(sql`SELECT id FROM products WHERE name = ${'Tea'} ORDER BY id`),
      d.all<unknown[]>(sql`SELECT id FROM products WHERE name = ${'none'}`),
      d.get<unknown[]>(sql`SELECT COUNT(*) FROM products WHERE id <> ${'x'}`),
    ]);

  it.each([
    ['outside a transaction', 'select', (work: (d: Db) => Promise<unknown>) => work(db)],
    ['inside one', ['tx_begin', 'tx_select'], (work: (d: Db) => Promise<unknown>) => dbTransaction(work)],
  ])('%s reach the bridge as one call, each with its own rows', async (_case, command, run) => {
    await freshDatabase();
    localStorage.setItem('quillmer-cloud-sync', 'false');
    for (const [id, name] of [['t1', 'Tea'], ['t2', 'Tea'], ['s1', 'Salt']]) await insertProduct(db, id ?? '', name);
    const { answer, calls } = await callsTo(command, () => run(three));
    expect(calls).toBe(1);
    expect(answer).toEqual([
      { status: 'fulfilled', value: [['t1'], ['t2']] },
      { status: 'fulfilled', value: [] },
      { status: 'fulfilled', value: [3] },
    ]);
  });

  it('one that fails gets its own error; the others their rows', async () => {
    await freshDatabase();
    await insertProduct(db, 'f1', 'Tea');
    const answers = await Promise.allSettled([
      db.all<unknown[]>(sql`SELECT id FROM products`),
      db.all(sql`SELECT * FROM no_such_table WHERE id = ${'f1'}`),
      db.all<unknown[]>(sql`SELECT name FROM products WHERE id = ${'f1'}`),
    ]);
    expect(answers[0]).toEqual({ status: 'fulfilled', value: [['f1']] });
    expect(answers[1]).toMatchObject({ status: 'rejected' });
    // The query builder wraps the bridge's own text, which it keeps as the cause.
    expect(String(((answers[1] as PromiseRejectedResult).reason as Error).cause)).toMatch(/no such table: no_such_table/);
    expect(answers[2]).toEqual({ status: 'fulfilled', value: [['Tea']] });
  });
});

describe('columns of one name', () => {
  // A product beside another: both "id" and both "name" must arrive, each in its own field.
  it('reach the query builder each with its own value, outside and inside a transaction', async () => {
    await freshDatabase();
    await insertProduct(db, 'p1', 'Tea');
    await insertProduct(db, 'p2', 'Sugar');
    const twin = alias(products, 'twin');
    const read = (d: Db) =>
      d
        .select({ id: products.id, name: products.name, otherName: twin.name, otherId: twin.id })
        .from(products)
        .innerJoin(twin, ne(twin.id, products.id))
        .where(eq(products.id, 'p1'));
    const expected = [{ id: 'p1', name: 'Tea', otherName: 'Sugar', otherId: 'p2' }];
    expect(await read(db)).toEqual(expected);
    expect(await dbTransaction((tx) => read(tx))).toEqual(expected);
    // Started together, they still go as one call and each gets its rows.
    expect(await Promise.all([read(db), read(db)])).toEqual([expected, expected]);
  });
});

describe('capture', () => {
  it('a write outside a transaction gets its own event; numbering continues after other devices’ rows', async () => {
    await freshDatabase();
    const raw = await getRawDbConnection();
    await raw.execute(
      "INSERT INTO event_log (id, business_id, device_id, seq, capture_seq, entity_type, entity_id, op, payload, applied_at, pulled_from) VALUES ('e0', ?, 'other-device', 40, 41, 'products', 'q', 'INSERT', '{\"statements\":[]}', '2026-01-01 00:00:00', 'other-device')",
      [BIZ],
    );
    await insertProduct(db, 'p9');
    const mine = await rows<{ seq: number; capture_seq: number; entity_id: string }>(
      'SELECT seq, capture_seq, entity_id FROM event_log WHERE device_id = ?',
      [DEVICE],
    );
    expect(mine).toEqual([{ seq: 1, capture_seq: 42, entity_id: 'p9' }]);
  });

  it('suppressed writes are not captured, and nothing else on the page is suppressed meanwhile', async () => {
    await freshDatabase();
    await withCaptureSuppressed(async (quiet) => {
      await insertProduct(quiet, 'quiet-1');
      await dbTransaction((tx) => insertProduct(tx, 'quiet-2'), quiet);
      await withCaptureSuppressed((inner) => insertProduct(inner, 'quiet-3'));
      // Unrelated work that runs at the same time is still recorded.
      await insertProduct(db, 'loud');
    });
    const events = await rows<{ entity_id: string }>('SELECT entity_id FROM event_log');
    expect(events.map((e) => e.entity_id)).toEqual(['loud']);
  });

  it('with sync off nothing is captured; a seeded business records the gap once', async () => {
    await freshDatabase();
    localStorage.setItem('quillmer-cloud-sync', 'false');
    localStorage.setItem(`quillmer-cloud-seed-done:${BIZ}`, 'true');
    const warned = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await insertProduct(db, 'g1');
    await insertProduct(db, 'g2');
    await vi.waitFor(() => {
      expect(hasCaptureGap(BIZ)).toBe(true);
    });
    expect(await rows('SELECT id FROM event_log')).toEqual([]);
    expect(warned.mock.calls.filter(([line]) => String(line).includes('event capture is OFF'))).toHaveLength(1);
  });

  it('a capture that cannot be written marks the gap', async () => {
    await freshDatabase();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const raw = await getRawDbConnection();
    await raw.execute('ALTER TABLE event_log RENAME TO event_log_gone', []);
    await insertProduct(db, 'kept');
    expect(await rows('SELECT id FROM products')).toEqual([{ id: 'kept' }]);
    expect(hasCaptureGap(BIZ)).toBe(true);
  });
});

describe('dbSelectRaw', () => {
  it('answers keyed rows of one read-only statement', async () => {
    await freshDatabase();
    await insertProduct(db, 'r1', 'Sugar');
    await expect(dbSelectRaw('  with t as (select name from products) select name from t', [])).resolves.toEqual([
      { name: 'Sugar' },
    ]);
  });

  it.each([
    'PRAGMA foreign_keys=OFF',
    "UPDATE products SET name = 'x'",
    "WITH t AS (SELECT 1) INSERT INTO audit_logs (id, business_id) VALUES ('w', 'b')",
    "SELECT 1; DELETE FROM products",
  ])('refuses %s', async (query) => {
    await expect(dbSelectRaw(query, [])).rejects.toThrow('[db] dbSelectRaw accepts read-only statements only');
    expect(await rows("SELECT id FROM audit_logs WHERE id = 'w'")).toEqual([]);
  });
});

describe('keyed open', () => {
  it('refuses another workspace’s database before sending anything', async () => {
    const { loadKeyedDatabase } = await import('./database');
    await expect(loadKeyedDatabase('sqlite:quillmer.db')).rejects.toThrow(
      /^refusing to open sqlite:quillmer\.db while sqlite:quillmer-ws-t[0-9a-f]+\.db is the active workspace$/,
    );
  });

  it('answers drizzle’s get with one row, and run with the last insert id', async () => {
    await freshDatabase();
    const none = await db.get<unknown[] | undefined>(sql`SELECT id FROM products WHERE id = ${'missing'}`);
    expect(none).toBeUndefined();
    const run = await db.run(sql`INSERT INTO audit_logs (id, business_id) VALUES (${'a9'}, ${BIZ})`);
    expect(run).toEqual({ rows: [[expect.any(Number)]] });
  });
});

describe('schema readiness', () => {
  it('statements issued while the schema is being brought up to date wait for it', async () => {
    await freshDatabase();
    const { holdStatementsUntil } = await import('./readiness');
    let finish: () => void = () => undefined;
    const migrating = new Promise<void>((resolve) => (finish = resolve));
    holdStatementsUntil(migrating);
    const order: string[] = [];
    const read = db.all(sql`SELECT 1`).then(() => order.push('read'));
    const tx = dbTransaction(() => order.push('transaction'));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(order).toEqual([]);
    order.push('migrated');
    finish();
    await Promise.all([read, tx]);
    expect(order.slice(0, 1)).toEqual(['migrated']);
    expect(order).toHaveLength(3);
  });
});
