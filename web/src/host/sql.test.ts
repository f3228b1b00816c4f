/**
 * The SQL bridge ("plugin:sql|…") through the real native binary started by
 * test/global-setup.ts: an encrypted database opened with its key,
 * statements, queries, numbered transactions, and error texts.
 */
import { randomBytes } from 'node:crypto';
import { beforeAll, describe, expect, inject, it } from 'vitest';
import { configureHost, invoke } from './index';

const baseUrl = inject('baseUrl');
const token = inject('token');

// This file's own database, and a key made for it.
const db = `sqlite:sql-test-${randomBytes(4).toString('hex')}.db`;
const key = randomBytes(32).toString('hex');

function asWindow(window: 'main' | 'ivra'): void {
  configureHost({ baseUrl, token, window });
}

async function rejection(call: Promise<unknown>): Promise<string> {
  try {
    await call;
  } catch (err) {
    return err as string;
  }
  throw new Error('the call did not fail');
}

const execute = (query: string, values: unknown[] = []) =>
  invoke<[number, number]>('plugin:sql|execute', { db, query, values });
const select = <T = Record<string, unknown>>(query: string, values: unknown[] = []) =>
  invoke<T[]>('plugin:sql|select', { db, query, values });

beforeAll(async () => {
  asWindow('main');
  await expect(invoke('plugin:sql|load', { db, key })).resolves.toBe(db);
  await execute('CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT UNIQUE, qty INTEGER, data BLOB)');
});

describe('statements and queries', () => {
  it('executes with bound values and answers [rows affected, last insert id]', async () => {
    await expect(execute('INSERT INTO items (name, qty) VALUES (?, ?), (?, ?)', ['rice', 5, 'tea', 2])).resolves.toEqual([
      2, 2,
    ]);
    await expect(execute('UPDATE items SET qty = qty + 1 WHERE name = ?', ['rice'])).resolves.toEqual([1, 2]);
    await expect(execute('UPDATE items SET qty = 0 WHERE name = ?', ['none'])).resolves.toEqual([0, 2]);
  });

  it('selects rows as objects with the values converted', async () => {
    const rows = await select<{ name: string; qty: number; flag: string; blob: number[]; empty: null }>(
      "SELECT name, qty, ? AS flag, x'00ff' AS blob, NULL AS empty FROM items WHERE name = ?",
      [true, 'rice'],
    );
    expect(rows).toEqual([{ name: 'rice', qty: 6, flag: 'true', blob: [0, 255], empty: null }]);
    await expect(select('SELECT * FROM items WHERE qty < 0')).resolves.toEqual([]);
  });

  it('passes the engine error text through unchanged', async () => {
    await expect(rejection(execute("INSERT INTO items (name) VALUES ('rice')"))).resolves.toBe(
      'error returned from database: (code: 2067) UNIQUE constraint failed: items.name',
    );
    await expect(rejection(select('SELECT * FROM nowhere'))).resolves.toBe(
      'error returned from database: (code: 1) no such table: nowhere',
    );
    await expect(rejection(invoke('plugin:sql|execute', { db: 'sqlite:never.db', query: 'SELECT 1', values: [] }))).resolves.toBe(
      'database sqlite:never.db not loaded',
    );
  });
});

describe('numbered transactions', () => {
  it('commits what ran under one number and rolls back the rest', async () => {
    const tx = await invoke<number>('plugin:sql|tx_begin', { db });
    expect(Number.isInteger(tx)).toBe(true);
    await invoke('plugin:sql|tx_execute', { txId: tx, query: 'INSERT INTO items (name, qty) VALUES (?, ?)', values: ['salt', 1] });
    await expect(
      invoke('plugin:sql|tx_select', { txId: tx, query: 'SELECT qty FROM items WHERE name = ?', values: ['salt'] }),
    ).resolves.toEqual([{ qty: 1 }]);
    await expect(select('SELECT qty FROM items WHERE name = ?', ['salt'])).resolves.toEqual([]);
    await expect(invoke('plugin:sql|tx_commit', { txId: tx })).resolves.toBeNull();
    await expect(select('SELECT qty FROM items WHERE name = ?', ['salt'])).resolves.toEqual([{ qty: 1 }]);
    await expect(rejection(invoke('plugin:sql|tx_commit', { txId: tx }))).resolves.toBe(`transaction ${tx} is not open`);

    const undone = await invoke<number>('plugin:sql|tx_begin', { db });
    expect(undone).toBe(tx + 1);
    await invoke('plugin:sql|tx_execute', { txId: undone, query: "INSERT INTO items (name) VALUES ('sugar')", values: [] });
    await expect(invoke('plugin:sql|tx_rollback', { txId: undone })).resolves.toBeNull();
    await expect(select("SELECT * FROM items WHERE name = 'sugar'")).resolves.toEqual([]);
  });

  it('lets the assistant window reap only its own transactions', async () => {
    const sale = await invoke<number>('plugin:sql|tx_begin', { db });
    await invoke('plugin:sql|tx_execute', { txId: sale, query: "INSERT INTO items (name) VALUES ('sale')", values: [] });
    try {
      asWindow('ivra');
      await expect(invoke('plugin:sql|load', { db, key })).resolves.toBe(db);
      await expect(invoke('plugin:sql|tx_reap_all', {})).resolves.toBe(0);
    } finally {
      asWindow('main');
    }
    await expect(invoke('plugin:sql|tx_commit', { txId: sale })).resolves.toBeNull();
    await expect(select("SELECT name FROM items WHERE name = 'sale'")).resolves.toEqual([{ name: 'sale' }]);

    const orphan = await invoke<number>('plugin:sql|tx_begin', { db });
    await expect(invoke('plugin:sql|tx_reap_all', {})).resolves.toBe(1);
    await expect(rejection(invoke('plugin:sql|tx_execute', { txId: orphan, query: 'SELECT 1', values: [] }))).resolves.toBe(
      `transaction ${orphan} is not open`,
    );
  });
});

describe('keys and connection strings', () => {
  it('refuses malformed keys and paths with clear texts', async () => {
    const other = `sqlite:sql-test-other-${randomBytes(4).toString('hex')}.db`;
    await expect(rejection(invoke('plugin:sql|load', { db: other, key: key.slice(1) }))).resolves.toBe(
      'invalid encryption key: expected 64 hex chars',
    );
    await expect(rejection(invoke('plugin:sql|load', { db: 'quillmer.db', key }))).resolves.toBe(
      'invalid connection url: quillmer.db',
    );
    await expect(rejection(invoke('plugin:sql|load', { db: 'sqlite:../outside.db', key }))).resolves.toBe(
      'database path must stay inside the application data folder: sqlite:../outside.db',
    );
    await expect(rejection(invoke('plugin:sql|tx_commit', { txId: -1 }))).resolves.toBe(
      'invalid args `txId` for command `tx_commit`: invalid value: integer `-1`, expected u64',
    );
  });

  it('never puts the key into an error text', async () => {
    // Open the file with the right key once, close it, then try a wrong one.
    const file = `sqlite:sql-test-keyed-${randomBytes(4).toString('hex')}.db`;
    await invoke('plugin:sql|load', { db: file, key });
    await invoke('plugin:sql|execute', { db: file, query: 'CREATE TABLE t (x)', values: [] });
    await invoke('plugin:sql|close', { db: file });
    const wrong = randomBytes(32).toString('hex');
    const texts = [
      await rejection(invoke('plugin:sql|load', { db: file, key: wrong })),
      await rejection(invoke('plugin:sql|load', { db: file, key: `${wrong}00` })),
      await rejection(invoke('plugin:sql|load', { db: file, key: 12345 })),
      await rejection(invoke('plugin:sql|load', { db: '../x', key: wrong })),
    ];
    expect(texts[0]).toBe('error returned from database: (code: 26) file is not a database');
    for (const text of texts) {
      expect(text).not.toContain(wrong);
      expect(text).not.toContain(key);
    }
  });
});
