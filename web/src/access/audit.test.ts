/**
 * The audit log against the real native binary.
 */
import { sql } from 'drizzle-orm';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { dbTransaction } from '../data/database';
import { configureHost } from '../host';
import { auditDiff, getAuditLogs, logAudit, logAuditAction, pruneAuditLogs, resolveAuditNames, setAccessClock } from '.';
import { clearAccessTables, freshAccessDatabase, signInAs, TEST_BUSINESS_ID, TEST_DEVICE_ID } from './testing';
import { execute, selectRows } from '../../test/sql';

const server = startFileNativeServer();
silenceConsoleInEachTest();

let seq = 0;
async function entry(createdAt: string, fields: { action?: string; entity?: string; entityId?: string; userId?: string; payload?: unknown; business?: string } = {}) {
  const id = `a${String(++seq).padStart(4, '0')}`;
  await execute(
    'INSERT INTO audit_logs (id, business_id, device_id, user_id, action, entity, entity_id, payload, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
    [
      id,
      fields.business ?? TEST_BUSINESS_ID,
      TEST_DEVICE_ID,
      fields.userId ?? null,
      fields.action ?? 'edit',
      fields.entity ?? 'product',
      fields.entityId ?? null,
      fields.payload === undefined ? null : JSON.stringify(fields.payload),
      createdAt,
    ],
  );
  return id;
}

const remainingIds = async () =>
  (await selectRows<{ id: string }>('SELECT id FROM audit_logs WHERE business_id = ? ORDER BY id', [TEST_BUSINESS_ID])).map((r) => r.id);

async function insertUser(id: string, name: string): Promise<void> {
  await execute('INSERT INTO users (id, business_id, device_id, name, pin_hash, created_at) VALUES (?, ?, ?, ?, ?, ?)', [
    id,
    TEST_BUSINESS_ID,
    TEST_DEVICE_ID,
    name,
    'x',
    '2024-01-01 00:00:00',
  ]);
}

beforeAll(async () => {
  await freshAccessDatabase(switchToMigratedDatabase);
});

beforeEach(async () => {
  await clearAccessTables();
  await execute('DELETE FROM variants');
  await execute('DELETE FROM products');
  await execute('DELETE FROM customers');
  await insertUser('u1', 'Amna');
});

describe('auditDiff', () => {
  it.each([
    [{ price_cents: 100 }, { price_cents: '100' }, [], { before: {}, after: {} }],
    [{ name: 'Tea' }, { name: undefined }, [], { before: {}, after: {} }],
    [{ name: null }, { name: undefined, note: null }, [], { before: {}, after: {} }],
    [{ name: 'Tea' }, { name: 'Green tea', pin: '12345' }, ['pin'], { before: { name: 'Tea' }, after: { name: 'Green tea' } }],
    [null, { name: 'Tea' }, [], { before: { name: null }, after: { name: 'Tea' } }],
    [{ tags: ['a'] }, { tags: ['a'] }, [], { before: {}, after: {} }],
  ])('%j -> %j', (before, after, excluded, expected) => {
    expect(auditDiff(before, after, excluded)).toEqual(expected);
  });
});

describe('writing entries', () => {
  it('names the signed-in user unless told otherwise, and stores the payload as JSON', async () => {
    setAccessClock(() => Date.parse('2024-06-01T10:00:00Z'));
    signInAs({ id: 'u1', role: 'admin' });
    await logAuditAction('update_customer', 'customer', { entityId: 'c1', payload: { a: 1 } });
    await logAuditAction('logout', 'user', { userId: null });
    const rows = await selectRows('SELECT user_id, action, entity, entity_id, payload, business_id, device_id, created_at FROM audit_logs ORDER BY action DESC');
    expect(rows).toEqual([
      {
        user_id: 'u1',
        action: 'update_customer',
        entity: 'customer',
        entity_id: 'c1',
        payload: '{"a":1}',
        business_id: TEST_BUSINESS_ID,
        device_id: TEST_DEVICE_ID,
        created_at: '2024-06-01 10:00:00',
      },
      expect.objectContaining({ user_id: null, action: 'logout', payload: null }),
    ]);
  });

  it('resolves without error and writes nothing while the database cannot be reached', async () => {
    configureHost({ baseUrl: 'http://127.0.0.1:9', token: 'none', window: 'main' });
    try {
      await expect(logAudit({ action: 'x', entity: 'y' })).resolves.toBeUndefined();
    } finally {
      configureHost({ baseUrl: server().baseUrl, token: server().token, window: 'main' });
    }
    expect(await remainingIds()).toEqual([]);
  });

  it('commits and rolls back with the transaction it is handed', async () => {
    await dbTransaction(async (tx) => {
      await logAuditAction('kept', 'product', {}, tx);
    });
    await expect(
      dbTransaction(async (tx) => {
        await logAuditAction('dropped', 'product', {}, tx);
        await tx.run(sql`SELECT RAISE(ABORT, 'stop')`);
      }),
    ).rejects.toThrow();
    expect((await selectRows<{ action: string }>('SELECT action FROM audit_logs')).map((r) => r.action)).toEqual(['kept']);
  });
});

describe('getAuditLogs', () => {
  it('filters by local calendar dates, user and entity, newest first, with the actor’s name', async () => {
    // Karachi is UTC+5: 2024-05-31 19:00 UTC is midnight of 1 June there.
    await entry('2024-05-31 18:59:59', { entity: 'product' });
    const first = await entry('2024-05-31 19:00:00', { entity: 'product', userId: 'u1' });
    const last = await entry('2024-06-02 18:59:59', { entity: 'customer' });
    await entry('2024-06-02 19:00:00', { entity: 'product' });
    const found = await getAuditLogs(100, 0, { from: '2024-06-01', to: '2024-06-02' });
    expect(found.map((e) => e.id)).toEqual([last, first]);
    expect(found[1]?.user_name).toBe('Amna');
    expect(found[0]?.user_name).toBeNull();
    expect((await getAuditLogs(100, 0, { userId: 'u1' })).map((e) => e.id)).toEqual([first]);
    expect((await getAuditLogs(100, 0, { entity: 'customer' })).map((e) => e.id)).toEqual([last]);
    expect((await getAuditLogs(2, 1)).map((e) => e.id)).toEqual([last, first]);
  });
});

describe('pruneAuditLogs', () => {
  it('drops entries older than the retention', async () => {
    setAccessClock(() => Date.parse('2024-06-30T12:00:00Z'));
    await entry('2024-05-31 11:59:59');
    const kept = await entry('2024-05-31 12:00:00');
    const other = await entry('2024-01-01 00:00:00', { business: 'another-business' });
    await pruneAuditLogs({ retentionDays: 30, maxRows: 0 });
    expect(await remainingIds()).toEqual([kept]);
    expect(await selectRows('SELECT id FROM audit_logs WHERE id = ?', [other])).toHaveLength(1);
  });

  // The rule: find the first entry beyond the limit (newest first) and drop
  // what is strictly older. That entry and its ties stay, so 8 entries under a
  // limit of 5 keep 6.
  it('keeps the newest maxRows entries and the first entry beyond them', async () => {
    const ids = [];
    for (let i = 1; i <= 8; i++) ids.push(await entry(`2024-06-01 10:00:0${i}`));
    await pruneAuditLogs({ retentionDays: 0, maxRows: 5 });
    expect(await remainingIds()).toEqual(ids.slice(2));
  });

  it('spares entries that share the time of the first entry beyond the limit', async () => {
    const oldest = await entry('2024-06-01 10:00:00');
    const tied = [await entry('2024-06-01 10:00:01'), await entry('2024-06-01 10:00:01'), await entry('2024-06-01 10:00:01')];
    const newest = [await entry('2024-06-01 10:00:02'), await entry('2024-06-01 10:00:03')];
    await pruneAuditLogs({ retentionDays: 0, maxRows: 3 });
    expect(await remainingIds()).toEqual([...tied, ...newest]);
    expect(await remainingIds()).not.toContain(oldest);
  });

  it('keeps everything with both rules off, and with fewer entries than the limit', async () => {
    await entry('2000-01-01 00:00:00');
    await entry('2000-01-01 00:00:01');
    await pruneAuditLogs({ retentionDays: 0, maxRows: 0 });
    await pruneAuditLogs({ retentionDays: 0, maxRows: 2 });
    expect(await remainingIds()).toHaveLength(2);
  });
});

describe('resolveAuditNames', () => {
  it('names entities, the ids in payloads, and variants by product and SKU', async () => {
    await execute('INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', ['p1', TEST_BUSINESS_ID, TEST_DEVICE_ID, 'Tea', '2024-01-01 00:00:00']);
    await execute('INSERT INTO variants (id, business_id, device_id, product_id, sku, created_at) VALUES (?, ?, ?, ?, ?, ?)', ['v1', TEST_BUSINESS_ID, TEST_DEVICE_ID, 'p1', 'TEA-500', '2024-01-01 00:00:00']);
    await execute('INSERT INTO variants (id, business_id, device_id, product_id, sku, created_at) VALUES (?, ?, ?, ?, ?, ?)', ['v2', TEST_BUSINESS_ID, TEST_DEVICE_ID, 'p1', '', '2024-01-01 00:00:00']);
    await execute('INSERT INTO customers (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', ['c1', TEST_BUSINESS_ID, TEST_DEVICE_ID, 'Bilal Traders', '2024-01-01 00:00:00']);
    const names = await resolveAuditNames([
      { entity: 'stock', entity_id: 'v1', payload: null },
      { entity: 'order', entity_id: 'ORD-1', payload: JSON.stringify({ customer_id: 'c1', variant_id: 'v2' }) },
      { entity: 'user', entity_id: 'u1', payload: '{not json' },
    ]);
    expect(Object.fromEntries(names)).toEqual({ v1: 'Tea · TEA-500', v2: 'Tea', p1: 'Tea', c1: 'Bilal Traders', u1: 'Amna' });
  });
});
