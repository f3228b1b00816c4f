/**
 * The apply driver against the real native binary and an encrypted database
 * with the full schema: batches in server order, stops, the attempt limits
 * that set events aside, the refresh of changed tables (also when a later
 * batch fails) and the retry of set-aside events.
 */
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToFreshDatabase } from '../../test/database';
import { onTableChange } from './changes';
import { getRawDbConnection, resetDbConnection, type PlainHandle } from './database';
import { clearDeviceCache } from './identity';
import { runMigrationsWithReport } from './migrate';
import { MIGRATIONS, SCHEMA_VERSION } from './migrations';
import { writeJobQueue } from './queue';
import { applyRemoteEvents, retryQuarantinedEvents, UNATTENDED_APPLY_ATTEMPTS, type PulledEvent } from './replay';

startFileNativeServer();
silenceConsoleInEachTest();

const BIZ = 'b7f1c2d3-0000-4000-8000-000000000001';
const DEVICE = 'HW-L-0123456789abcdef';

async function freshDatabase(): Promise<PlainHandle> {
  switchToFreshDatabase();
  resetDbConnection();
  clearDeviceCache();
  localStorage.setItem('device_id', DEVICE);
  const db = await getRawDbConnection();
  await runMigrationsWithReport(MIGRATIONS);
  await db.execute('INSERT INTO businesses (id, name) VALUES (?, ?)', [BIZ, 'Shop']);
  await db.execute('INSERT INTO devices (id, business_id) VALUES (?, ?)', [DEVICE, BIZ]);
  await db.execute('INSERT INTO meta (device_id, business_id) VALUES (?, ?)', [DEVICE, BIZ]);
  return db;
}

function brandEvent(n: number, extra: Partial<PulledEvent> = {}): PulledEvent {
  const id = `brand-${n}`;
  return {
    id: `ev-${n}`,
    business_id: BIZ,
    device_id: 'other-device',
    seq: n,
    server_seq: n,
    schema_version: SCHEMA_VERSION,
    entity_type: 'brands',
    entity_id: id,
    op: 'INSERT',
    payload: JSON.stringify({
      statements: [{ sql: 'INSERT INTO brands (id, business_id, device_id, name) VALUES (?, ?, ?, ?)', params: [id, BIZ, 'other-device', `B${n}`] }],
    }),
    applied_at: '2026-12-01 10:00:00',
    server_at: null,
    ...extra,
  };
}
const failing = (n: number, extra: Partial<PulledEvent> = {}) =>
  brandEvent(n, { payload: JSON.stringify({ statements: [{ sql: 'INSERT INTO brands (id, nope) VALUES (?, ?)', params: ['x', 1] }] }), ...extra });

async function column(db: PlainHandle, query: string, values: unknown[] = []): Promise<unknown[]> {
  return (await db.select(query, values)).map((row) => Object.values(row)[0]);
}

beforeEach(() => {
  localStorage.removeItem('quillmer-lan-mode');
});

describe('applyRemoteEvents', () => {
  it('answers the zero outcome for an empty list without a native call', async () => {
    const enqueue = vi.spyOn(writeJobQueue, 'enqueue');
    const out = await applyRemoteEvents([]);
    expect(enqueue).not.toHaveBeenCalled();
    expect(out).toEqual({
      applied: 0, skipped: 0, quarantined: 0, failed: 0, held_back: 0, update_required: false, failed_event_id: null,
      first_error: null, failed_attempts: 0, failed_transient: false, last_server_seq: null, affected_tables: [],
      report_failure_ids: [], recovered_ids: [], quarantine_reasons: {},
    });
  });

  it('sends 120 events as batches of 50, 50 and 20 in server order, and refreshes the changed tables', async () => {
    const db = await freshDatabase();
    const refreshed = vi.fn();
    const stop = onTableChange('brands', refreshed);
    const enqueue = vi.spyOn(writeJobQueue, 'enqueue');
    const events = Array.from({ length: 120 }, (_, i) => brandEvent(120 - i));
    const out = await applyRemoteEvents(events);
    stop();
    expect(enqueue).toHaveBeenCalledTimes(3);
    expect(out).toMatchObject({ applied: 120, failed: 0, held_back: 0, last_server_seq: 120, affected_tables: ['brands'] });
    const order = await column(db, 'SELECT server_seq FROM event_log ORDER BY rowid');
    expect(order).toEqual(Array.from({ length: 120 }, (_, i) => i + 1));
    await vi.waitFor(() => {
      expect(refreshed).toHaveBeenCalledTimes(1);
    });
  });

  it('stops in the second batch and counts the batch not sent as held back', async () => {
    const db = await freshDatabase();
    const enqueue = vi.spyOn(writeJobQueue, 'enqueue');
    const events = Array.from({ length: 120 }, (_, i) => (i + 1 === 70 ? failing(70) : brandEvent(i + 1)));
    const out = await applyRemoteEvents(events);
    expect(enqueue).toHaveBeenCalledTimes(2);
    expect(out).toMatchObject({ applied: 69, failed: 1, held_back: 30 + 20, failed_event_id: 'ev-70', failed_attempts: 1, last_server_seq: 69 });
    expect(out.first_error).toContain('nope');
    expect(await column(db, 'SELECT attempts FROM pull_apply_attempts WHERE event_id = ?', ['ev-70'])).toEqual([1]);
  });

  it('sets events aside at their attempt limits: 5 by default, 2 unattended, 1 for a flagged one', async () => {
    const db = await freshDatabase();
    const stored: [string, number, string | null][] = [
      ['ev-1', 4, 'r1'], ['ev-2', 5, 'r2'], ['ev-3', 2, null], ['ev-5', 1, null], ['ev-6', 1, 'bad here'],
    ];
    for (const [id, attempts, reason] of stored) {
      await db.execute('INSERT INTO pull_apply_attempts (event_id, attempts, last_error) VALUES (?, ?, ?)', [id, attempts, reason]);
    }
    const events = [
      failing(1), failing(2), brandEvent(3), brandEvent(4, { known_bad: true }), failing(5, { known_bad: true }),
      failing(6, { known_bad: true }),
    ];
    // ev-1 (4 of 5) is replayed and fails, which stops the call first.
    const first = await applyRemoteEvents(events);
    expect(first).toMatchObject({ quarantined: 0, failed: 1, failed_event_id: 'ev-1', failed_attempts: 5, held_back: 5 });
    expect(first.report_failure_ids).toEqual(['ev-2', 'ev-6']);
    expect(first.quarantine_reasons).toEqual({ 'ev-2': 'r2', 'ev-6': 'bad here' });

    const second = await applyRemoteEvents(events, 50, UNATTENDED_APPLY_ATTEMPTS);
    expect(second).toMatchObject({ applied: 1, quarantined: 5, failed: 0 });
    expect(second.recovered_ids).toEqual(['ev-4']);
    expect(second.report_failure_ids).toEqual(['ev-1', 'ev-2', 'ev-3', 'ev-6']);
    expect(await column(db, 'SELECT id FROM event_log WHERE apply_failed = 1 ORDER BY id')).toEqual(['ev-1', 'ev-2', 'ev-3', 'ev-5', 'ev-6']);
  });

  it('refreshes the tables of committed batches and resets the handle before a later batch’s failure reaches the caller', async () => {
    const db = await freshDatabase();
    const refreshed = vi.fn();
    const stop = onTableChange('brands', refreshed);
    const broken = { ...brandEvent(60) } as Record<string, unknown>;
    delete broken.seq;
    const events = [...Array.from({ length: 50 }, (_, i) => brandEvent(i + 1)), broken as unknown as PulledEvent];
    await expect(applyRemoteEvents(events)).rejects.toThrow(/seq/);
    await vi.waitFor(() => {
      expect(refreshed).toHaveBeenCalledTimes(1);
    });
    stop();
    expect(await column(db, 'SELECT COUNT(*) FROM brands')).toEqual([50]);
  });
});

describe('retryQuarantinedEvents', () => {
  it('heals a set-aside event whose row now exists and refreshes its table; a retry that heals nothing refreshes nothing', async () => {
    const db = await freshDatabase();
    const edit = {
      ...brandEvent(2),
      op: 'UPDATE',
      entity_id: 'brand-1',
      payload: JSON.stringify({ statements: [{ sql: 'UPDATE "brands" SET "name" = ? WHERE "brands"."id" = ?', params: ['renamed', 'brand-1'] }] }),
    };
    await db.execute('INSERT INTO pull_apply_attempts (event_id, attempts) VALUES (?, 5)', ['ev-2']);
    expect((await applyRemoteEvents([edit])).quarantined).toBe(1);
    await applyRemoteEvents([brandEvent(1)]);
    const refreshed = vi.fn();
    const stop = onTableChange('brands', refreshed);
    const report = await retryQuarantinedEvents();
    expect(report).toEqual({ retried: 1, healed: 1, affected_tables: ['brands'], healed_ids: ['ev-2'] });
    await vi.waitFor(() => {
      expect(refreshed).toHaveBeenCalledTimes(1);
    });
    expect(await column(await getRawDbConnection(), 'SELECT name FROM brands')).toEqual(['renamed']);
    expect(await retryQuarantinedEvents()).toEqual({ retried: 0, healed: 0, affected_tables: [], healed_ids: [] });
    expect(refreshed).toHaveBeenCalledTimes(1);
    stop();
  });
});
