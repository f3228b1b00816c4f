/**
 * Journal upkeep against the real native binary with an encrypted database
 * and the fake sync server, on a hand-driven clock: the split of oversized
 * rows, the set-aside after a 400 (oversize and unparseable), the start-up
 * self-heal, the legacy seed compaction, the prune, and the rebuild request
 * through the engine's pull.
 */
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { HandClock } from '../../test/hand-clock';
import { silenceConsoleInEachTest, startFileNativeServer } from '../../test/database';
import { cloudSyncOn, fakeSyncServerForFile, freshShopDevice, resetSyncState, syncEnvOnClock } from '../../test/sync-setup';
import type { PlainHandle } from '../data/database';
import { SCHEMA_VERSION } from '../data/migrations';
import { applyRemoteEvents } from '../data/replay';
import { invoke } from '../host';
import { toDbTime } from '../lib/dates';
import { hydrateSyncStore } from './enablement';
import { resetSyncEngine, startCloudSyncWorkers } from './engine';
import { configureSyncEnv } from './env';
import { reconcileHydration, resetHydrationGuard } from './hydration';
import {
  compactLegacySeedEvents,
  planChunks,
  pruneJournal,
  quarantineSelfHeal,
  rebuildThisDeviceFromCloud,
  requestRebuild,
  splitOversizedEvents,
  type UnsentRow,
} from './journal';
import { recordSnapshotUpload } from './snapshots';
import { useSyncStore } from './status';

startFileNativeServer();
silenceConsoleInEachTest();

const T0 = Date.UTC(2026, 11, 16, 9, 0, 0);
const DAY = 86_400_000;

const fake = fakeSyncServerForFile({ now: () => clock.now });
let clock: HandClock;
let db: PlainHandle;
let deviceId: string;
let biz: string;
let token: string;

beforeEach(async () => {
  fake.reset();
  fake.refuseSockets(true);
  clock = new HandClock(T0);
  syncEnvOnClock(clock);
  resetSyncState();
  ({ db, deviceId, biz, token } = await freshShopDevice(fake, 'HW-L-00000000000000bb'));
});
afterEach(() => {
  resetSyncEngine();
  configureSyncEnv();
});

const syncOn = () => cloudSyncOn(fake, { biz, token });

interface RowSpec {
  id: string;
  payload?: string;
  business?: string;
  device?: string;
  seq?: number;
  captureSeq?: number | null;
  pushed?: boolean;
  pulled?: boolean;
  serverSeq?: number | null;
  appliedAt?: string;
  failed?: boolean;
  op?: string;
  entityType?: string;
  entityId?: string;
}

let seqNo = 0;
async function insertRow(spec: RowSpec): Promise<void> {
  seqNo += 1;
  await db.execute(
    'INSERT INTO event_log (id, business_id, device_id, seq, capture_seq, entity_type, entity_id, op, payload, applied_at, pushed_at, pulled_from, server_seq, apply_failed, compacted, schema_version) ' +
      'VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?)',
    [
      spec.id,
      spec.business ?? biz,
      spec.device ?? deviceId,
      spec.seq ?? seqNo,
      spec.captureSeq === undefined ? seqNo : spec.captureSeq,
      spec.entityType ?? 'brands',
      spec.entityId ?? spec.id,
      spec.op ?? 'INSERT',
      spec.payload ?? JSON.stringify({ statements: [] }),
      spec.appliedAt ?? '2026-12-16 09:00:00',
      spec.pushed ? '2026-12-16 09:00:00' : null,
      spec.pulled ? 'cloud' : null,
      spec.serverSeq ?? null,
      spec.failed ? 1 : 0,
      SCHEMA_VERSION,
    ],
  );
}

/** A payload of exactly `length` characters holding statements padded to the given sizes. */
function payloadOf(statementSizes: readonly number[], length?: number): string {
  const statements = statementSizes.map((size, i) => ({ sql: `INSERT INTO brands (id, name) VALUES (?, ?) -- ${'x'.repeat(size)}`, params: [`b${String(i)}`, 'n'] }));
  const base = JSON.stringify({ statements, note: 'kept' });
  if (length === undefined) return base;
  return JSON.stringify({ statements, note: 'kept', pad: 'p'.repeat(length - base.length - ',"pad":""'.length) });
}

const ids = async () => (await db.select<{ id: string }>('SELECT id FROM event_log ORDER BY COALESCE(capture_seq, rowid), id')).map((r) => r.id);
const unsent = async () =>
  db.select<UnsentRow & Record<string, unknown>>(
    'SELECT id, business_id, device_id, seq, schema_version, parent_event_id, entity_type, entity_id, op, payload, applied_at FROM event_log WHERE pushed_at IS NULL',
  );

describe('splitting oversized rows', () => {
  it('groups statements by their JSON cost plus one, a statement above the limit alone', () => {
    const s = (n: number) => 'y'.repeat(n - 2); // JSON text of n characters, cost n + 1
    expect(planChunks([s(4), s(4), s(4)], 10).map((c) => c.length)).toEqual([2, 1]);
    expect(planChunks([s(20), s(2), s(2)], 10).map((c) => c.length)).toEqual([1, 2]);
    expect(planChunks([s(2), s(20), s(2)], 10).map((c) => c.length)).toEqual([1, 1, 1]);
  });

  it.each([
    { name: 'one statement of 1,000,001 characters', payload: () => payloadOf([10], 1_000_001) },
    { name: 'a payload of 1,000,001 characters that is not JSON', payload: () => `{not json ${'z'.repeat(1_000_001)}` },
    { name: 'two statements under the threshold', payload: () => payloadOf([400_000, 400_000]) },
  ])('leaves $name whole', async ({ payload }) => {
    const text = payload();
    await insertRow({ id: 'big', payload: text });
    expect(await splitOversizedEvents(await unsent())).toBe(false);
    const rows = await db.select<{ id: string; payload: string }>('SELECT id, payload FROM event_log');
    expect(rows).toEqual([{ id: 'big', payload: text }]);
  });

  it('splits three statements of about 400,000 characters into "#0" with two and "#1" with one, in place', async () => {
    await insertRow({ id: 'before' });
    await insertRow({ id: 'big', payload: payloadOf([400_000, 400_000, 400_000]), captureSeq: 7 });
    await insertRow({ id: 'after', captureSeq: 8 });
    expect(await splitOversizedEvents(await unsent())).toBe(true);
    const rows = await db.select<{ id: string; seq: number; capture_seq: number; payload: string; entity_id: string; compacted: number }>(
      "SELECT id, seq, capture_seq, payload, entity_id, compacted FROM event_log WHERE id LIKE 'big%' ORDER BY capture_seq",
    );
    expect(rows.map((r) => [r.id, r.capture_seq, (JSON.parse(r.payload) as { statements: unknown[] }).statements.length])).toEqual([
      ['big#0', 7, 2],
      ['big#1', 7 + 1 / 3, 1],
    ]);
    expect(rows.map((r) => (JSON.parse(r.payload) as { note: string }).note)).toEqual(['kept', 'kept']);
    expect(new Set(rows.map((r) => r.seq)).size).toBe(1);
    expect(rows.every((r) => r.entity_id === 'big' && r.compacted === 0)).toBe(true);
    expect(await ids()).toEqual(['before', 'big#0', 'big#1', 'after']);
  });

  it('pushes the chunks instead of the row, in their order', async () => {
    await syncOn();
    await insertRow({ id: 'big', payload: payloadOf([400_000, 400_000, 400_000]) });
    startCloudSyncWorkers();
    await clock.advance(2_000);
    const pushed = fake.log.filter((l) => l.route === 'push').map((l) => (l.body as { events: { id: string }[] }).events.map((e) => e.id));
    expect(pushed).toEqual([['big#0', 'big#1']]);
    expect(fake.events(biz).map((e) => e.id)).toEqual(['big#0', 'big#1']);
  });
});

describe('setting aside after a 400', () => {
  it.each([
    [2_097_152, false],
    [2_097_153, true],
  ])('a refused row of %i characters is set aside: %s', async (length, setAside) => {
    await syncOn();
    const pad = JSON.stringify({ statements: [], pad: '' }).length;
    await insertRow({ id: 'huge', payload: JSON.stringify({ statements: [], pad: 'q'.repeat(length - pad) }) });
    fake.setSwitch('push', { status: 400, body: JSON.stringify({ error: 'Event someone-else: payload is not valid JSON' }), times: 1 });
    startCloudSyncWorkers();
    await clock.advance(2_000);
    const row = await db.select<{ apply_failed: number; n: number }>('SELECT apply_failed, length(payload) AS n FROM event_log WHERE id = ?', ['huge']);
    expect(row).toEqual([{ apply_failed: setAside ? 1 : 0, n: length }]);
    expect(useSyncStore.getState().quarantined).toBe(setAside ? 1 : 0);
  });

  it('sets aside the row the server names as unparseable, keeps it, and sends the rest next', async () => {
    await syncOn();
    await insertRow({ id: 'bad-1', payload: '{"statements": [' });
    await insertRow({ id: 'good-1' });
    startCloudSyncWorkers();
    await clock.advance(2_000);
    expect(await db.select('SELECT id, payload, apply_failed FROM event_log WHERE id = ?', ['bad-1'])).toEqual([
      { id: 'bad-1', payload: '{"statements": [', apply_failed: 1 },
    ]);
    expect(useSyncStore.getState().quarantinedByTable).toEqual({ brands: 1 });
    await clock.advance(60_000);
    expect(fake.events(biz).map((e) => e.id)).toEqual(['good-1']);
  });
});

describe('the set-aside count', () => {
  it('counts pulled events of another business stored set aside, as the status is read again at every start', async () => {
    await insertRow({ id: 'own-bad', failed: true });
    await insertRow({ id: 'theirs-1', business: 'other-business', device: 'HW-L-other', pulled: true, failed: true, entityType: 'customers' });
    await insertRow({ id: 'theirs-2', business: 'other-business', device: 'HW-L-other', pulled: true, failed: true, entityType: 'customers' });
    // Neither set aside nor another business's: not counted.
    await insertRow({ id: 'theirs-taken', business: 'other-business', device: 'HW-L-other', pulled: true });
    await insertRow({ id: 'stranger-local', business: 'other-business', failed: true });
    await quarantineSelfHeal();
    expect(useSyncStore.getState()).toMatchObject({ quarantined: 3, quarantinedByTable: { brands: 1, customers: 2 } });
    await hydrateSyncStore();
    expect(useSyncStore.getState()).toMatchObject({ quarantined: 3, quarantinedByTable: { brands: 1, customers: 2 } });
  });
});

describe('the start-up self-heal', () => {
  it('releases set-aside events of retired tables, retries the rest and reports what healed', async () => {
    await syncOn();
    await insertRow({ id: 'legacy', entityType: 'variant_attributes', pulled: true, failed: true, serverSeq: 1 });
    await db.execute('INSERT INTO pull_apply_attempts (event_id, attempts) VALUES (?, 5)', ['legacy']);
    const brand = (n: number, extra: Record<string, unknown> = {}) => ({
      id: `ev-${String(n)}`,
      business_id: biz,
      device_id: 'other-device',
      seq: n,
      server_seq: n + 10,
      schema_version: SCHEMA_VERSION,
      parent_event_id: null,
      entity_type: 'brands',
      entity_id: 'brand-1',
      op: 'INSERT',
      payload: JSON.stringify({ statements: [{ sql: 'INSERT INTO brands (id, business_id, device_id, name) VALUES (?, ?, ?, ?)', params: ['brand-1', biz, 'other-device', 'B'] }] }),
      applied_at: '2026-12-01 10:00:00',
      ...extra,
    });
    const edit = brand(2, {
      op: 'UPDATE',
      payload: JSON.stringify({ statements: [{ sql: 'UPDATE "brands" SET "name" = ? WHERE "brands"."id" = ?', params: ['renamed', 'brand-1'] }] }),
    });
    await db.execute('INSERT INTO pull_apply_attempts (event_id, attempts) VALUES (?, 5)', ['ev-2']);
    expect((await applyRemoteEvents([edit])).quarantined).toBe(1);
    await applyRemoteEvents([brand(1)]);

    await quarantineSelfHeal();
    expect(await db.select('SELECT id, apply_failed FROM event_log WHERE id IN (?, ?) ORDER BY id', ['ev-2', 'legacy'])).toEqual([
      { id: 'ev-2', apply_failed: 0 },
      { id: 'legacy', apply_failed: 0 },
    ]);
    expect(await db.select('SELECT event_id FROM pull_apply_attempts WHERE event_id = ?', ['legacy'])).toEqual([]);
    await vi.waitFor(() => {
      expect(fake.recoveredReports(biz)).toEqual(['ev-2']);
    });
    expect(useSyncStore.getState().quarantined).toBe(0);
  });
});

describe('clean-ups', () => {
  const old = toDbTime(new Date(T0 - 30 * DAY));
  const recent = toDbTime(new Date(T0 - 3 * DAY));
  const setCursor = (cursor: number) => db.execute('UPDATE meta SET cloud_pull_cursor = ? WHERE device_id = ?', [cursor, deviceId]);

  async function journal(): Promise<void> {
    await insertRow({ id: 'mine-1', seq: 1, pushed: true, serverSeq: 1, appliedAt: old });
    await insertRow({ id: 'mine-2', seq: 2, pushed: true, serverSeq: 2, appliedAt: old });
    await insertRow({ id: 'theirs-1', device: 'dev-b', seq: 1, pulled: true, serverSeq: 3, appliedAt: old });
    await insertRow({ id: 'theirs-newest', device: 'dev-b', seq: 2, pulled: true, serverSeq: 4, appliedAt: old });
    await insertRow({ id: 'recent-1', device: 'dev-d', seq: 1, pulled: true, serverSeq: 5, appliedAt: recent });
    await insertRow({ id: 'recent-2', device: 'dev-d', seq: 2, pulled: true, serverSeq: 6, appliedAt: recent });
    await insertRow({ id: 'beyond', device: 'dev-c', seq: 1, pulled: true, serverSeq: 9, appliedAt: old });
    await insertRow({ id: 'beyond-newest', device: 'dev-c', seq: 2, pulled: true, serverSeq: 10, appliedAt: old });
    await insertRow({ id: 'unsent', seq: 3, appliedAt: old });
  }

  it('prunes settled rows older than 14 days within the cursor, each device keeping its newest, once a day', async () => {
    await journal();
    await setCursor(8);
    await pruneJournal();
    const kept = ['theirs-newest', 'recent-1', 'recent-2', 'beyond', 'beyond-newest', 'unsent'];
    expect(await ids()).toEqual(kept);
    expect(localStorage.getItem(`quillmer-event-prune-at:${biz}`)).toBe(String(T0));
    await setCursor(10);
    clock.now = T0 + DAY - 1;
    await pruneJournal();
    expect(await ids()).toEqual(kept);
    clock.now = T0 + DAY;
    await pruneJournal();
    expect(await ids()).toEqual(kept.filter((id) => id !== 'beyond'));
  });

  it.each([
    { name: 'a set-aside row of any business exists', before: () => insertRow({ id: 'stuck', business: 'another', device: 'dev-z', pulled: true, failed: true }), cursor: 8 },
    { name: 'the cursor is 0', before: () => Promise.resolve(), cursor: 0 },
  ])('prunes nothing while $name', async ({ before, cursor }) => {
    await journal();
    await before();
    await setCursor(cursor);
    const all = await ids();
    expect(all).toContain('mine-1');
    await pruneJournal();
    expect(await ids()).toEqual(all);
  });

  it('compacts covered legacy seed rows only, each device keeping its newest', async () => {
    const seed = JSON.stringify({ statements: [], seed: true });
    await insertRow({ id: 'seed-1', seq: 1, pushed: true, serverSeq: 1, payload: seed, entityId: '' });
    await insertRow({ id: 'seed-2', seq: 2, pushed: true, serverSeq: 2, payload: seed, entityId: '' });
    await insertRow({ id: 'seed-late', seq: 3, pushed: true, serverSeq: 6, payload: seed, entityId: '' });
    await insertRow({ id: 'plain', seq: 4, pushed: true, serverSeq: 3 });
    await insertRow({ id: 'seed-newest', seq: 5, pushed: true, serverSeq: 4, payload: seed, entityId: '' });
    await setCursor(8);
    await compactLegacySeedEvents();
    expect(await ids()).toHaveLength(5); // no snapshot upload recorded, no seed done: nothing
    localStorage.setItem(`quillmer-cloud-seed-done:${biz}`, 'true');
    recordSnapshotUpload(biz, T0, 5);
    await compactLegacySeedEvents();
    expect(await ids()).toEqual(['seed-late', 'plain', 'seed-newest']);
  });
});

describe('the rebuild request', () => {
  // The safety backup is of the device's own shop database: it must exist.
  beforeAll(async () => {
    const key = await invoke<string>('get_or_create_db_key', { workspace: 'own' });
    await invoke('plugin:sql|load', { db: 'sqlite:quillmer.db', key });
  });
  // The business keeps a cloud copy and the device is enrolled: the guard goes as far as the restore.
  beforeEach(async () => {
    resetHydrationGuard();
    localStorage.setItem('quillmer-has-online-db', 'true');
    localStorage.setItem('quillmer-cloud-url', fake.url);
    await invoke('set_device_credential', { token, workspace: localStorage.getItem('quillmer-active-workspace') });
  });
  afterEach(() => {
    resetHydrationGuard();
  });

  it('with two unsent rows answers false, pushes them and pulls again in 5 s; then backs up and holds the device for the rebuild', async () => {
    await syncOn();
    await insertRow({ id: 'u-1' });
    await insertRow({ id: 'u-2' });
    await db.execute('UPDATE meta SET cloud_pull_cursor = 3 WHERE device_id = ?', [deviceId]);
    fake.setSwitch('push', { status: 500, times: 1 });
    fake.setSwitch('pull', { status: 409 });
    const warn = vi.spyOn(console, 'warn');
    startCloudSyncWorkers();
    await clock.advance(7_000);
    // The pull at 7 s found two unsent rows: a push at once, the next pull 5 s later.
    expect(warn.mock.calls.map((c) => String(c[0]))).toContain(
      '[cloud sync] this device must rebuild from the cloud, but 2 local change(s) have not reached the server yet — sending those first, then rebuilding.',
    );
    expect(fake.log.filter((l) => l.route === 'push').map((l) => [l.at - T0, l.status])).toEqual([
      [2_000, 500],
      [7_000, 200],
    ]);
    expect(fake.events(biz).map((e) => e.id)).toEqual(['u-1', 'u-2']);
    expect(clock.pending()).toContain(5_000);
    expect(useSyncStore.getState().rebuilding).toBe(false);
    await clock.advance(5_000);
    expect(fake.log.filter((l) => l.route === 'pull').map((l) => l.at - T0)).toEqual([7_000, 12_000]);
    // The server has no snapshot to rebuild from: the device waits, backed up.
    expect(await reconcileHydration()).toBe(false);
    const state = useSyncStore.getState();
    expect(state.rebuilding).toBe(true);
    expect(state.rebuildBackup).toMatch(/\S/);
    expect([state.setupState, state.hydrated]).toEqual(['loading', false]);
    // Nothing was wiped.
    expect(await ids()).toEqual(['u-1', 'u-2']);
  });

  it('with none, warns of unsendable rows and hands over the reason cut to 200 after the cursor prefix', async () => {
    await insertRow({ id: 'stuck-1', failed: true });
    const warn = vi.spyOn(console, 'warn');
    const reason = 'r'.repeat(300);
    await expect(requestRebuild(biz, 42, reason)).resolves.toBe(true);
    await reconcileHydration();
    expect(useSyncStore.getState().rebuildUnsent).toBe(1);
    const handed = warn.mock.calls.map((c) => String(c[0])).find((line) => line.startsWith('[hydration] this device must rebuild'));
    expect(handed).toBe(`[hydration] this device must rebuild from the business's current snapshot — cursor 42 — ${'r'.repeat(200)}`);
    const backup = useSyncStore.getState().rebuildBackup;
    // A second request keeps the one safety backup.
    expect(backup).toMatch(/\S/);
    await expect(rebuildThisDeviceFromCloud()).resolves.toBe(true);
    await reconcileHydration();
    expect(useSyncStore.getState().rebuildBackup).toBe(backup);
    expect(await ids()).toEqual(['stuck-1']);
  });
});
