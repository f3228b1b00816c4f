/**
 * The sync engine on a hand-driven clock, against the fake sync server and
 * the real native binary with an encrypted database: the cycle guards, the
 * batched schedule, the push pages and cut, the reading of `accepted`, the
 * pull pages and catch-up, the retry and unattended apply rules, triggers,
 * backoff and the hand-over of a 401 to device eviction.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HandClock } from '../../test/hand-clock';
import { silenceConsoleInEachTest, startFileNativeServer } from '../../test/database';
import { cloudSyncOn, fakeSyncServerForFile, freshShopDevice, resetSyncState, syncEnvOnClock } from '../../test/sync-setup';
import { useAuthStore } from '../auth/store';
import type { PlainHandle } from '../data/database';
import { SCHEMA_VERSION } from '../data/migrations';
import { writeJobQueue } from '../data/queue';
import { configureSyncEnv } from './env';
import { handleDeviceRemoved } from './eviction';
import {
  BACKOFF_CAP_MS,
  BASE_DELAY_MS,
  BATCHED_INTERVAL_MS,
  BRANCH_SEED_WAIT_MS,
  cutPushRequest,
  RECHECK_DELAY_MS,
  resetSyncEngine,
  SOCKET_DELAY_MS,
  startCloudSyncWorkers,
  triggerPushNow,
  triggerSyncNow,
} from './engine';
import { resetCloudTokenCache } from './settings';
import { runBaselineWatch } from './snapshots';
import { useSyncStore } from './status';

// Eviction wipes the business; here only the hand-over to it is watched.
vi.mock('./eviction', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./eviction')>()),
  handleDeviceRemoved: vi.fn(() => Promise.resolve()),
}));

startFileNativeServer();
silenceConsoleInEachTest();

const T0 = Date.UTC(2026, 11, 16, 9, 0, 0);

// The server's log and times follow the test's clock.
const fake = fakeSyncServerForFile({ now: () => clock.now });
let clock: HandClock;
let db: PlainHandle;
let deviceId: string;
let biz: string;
let token: string;
let online = true;

/** Cloud sync switched on for the test's business, seeded, in the given mode. */
const syncOn = (realtime = true) => cloudSyncOn(fake, { biz, token }, { realtime, url: `${fake.url}/` });

let rowNo = 0;
/** Local unsent rows, captured in this order. */
async function unsentRows(count: number, payloadLength?: (i: number) => number): Promise<string[]> {
  const ids: string[] = [];
  for (let i = 0; i < count; i++) {
    rowNo += 1;
    const id = `local-${String(rowNo)}`;
    const base = JSON.stringify({ statements: [], pad: '' });
    const want = payloadLength?.(i);
    const payload = want === undefined ? base : JSON.stringify({ statements: [], pad: 'x'.repeat(Math.max(0, want - base.length)) });
    await db.execute(
      'INSERT INTO event_log (id, business_id, device_id, seq, capture_seq, entity_type, entity_id, op, payload, applied_at, compacted, schema_version) ' +
        "VALUES (?, ?, ?, ?, ?, 'brands', ?, 'INSERT', ?, '2026-12-16 09:00:00', 0, ?)",
      [id, biz, deviceId, rowNo, rowNo, id, payload, SCHEMA_VERSION],
    );
    ids.push(id);
  }
  return ids;
}

function brandEvent(n: number, extra: Record<string, unknown> = {}) {
  const id = `brand-${String(n)}`;
  return {
    id: `ev-${String(n)}`,
    business_id: biz,
    device_id: 'other-device',
    seq: n,
    schema_version: SCHEMA_VERSION,
    parent_event_id: null,
    entity_type: 'brands',
    entity_id: id,
    op: 'INSERT',
    payload: JSON.stringify({
      statements: [{ sql: 'INSERT INTO brands (id, business_id, device_id, name) VALUES (?, ?, ?, ?)', params: [id, biz, 'other-device', `B${String(n)}`] }],
    }),
    applied_at: '2026-12-01 10:00:00',
    ...extra,
  };
}
const failingPayload = JSON.stringify({ statements: [{ sql: 'INSERT INTO brands (id, nope) VALUES (?, ?)', params: ['x', 1] }] });

const pushes = () => fake.log.filter((l) => l.route === 'push');
const pulls = () => fake.log.filter((l) => l.route === 'pull');
const pushedIds = (i: number) => ((pushes()[i]?.body as { events: { id: string }[] }).events).map((e) => e.id);
async function sentState(ids: readonly string[]): Promise<Record<string, [boolean, number | null]>> {
  const out: Record<string, [boolean, number | null]> = {};
  for (const id of ids) {
    const rows = await db.select<{ pushed_at: string | null; server_seq: number | null }>('SELECT pushed_at, server_seq FROM event_log WHERE id = ?', [id]);
    out[id] = [rows[0]?.pushed_at != null, rows[0]?.server_seq ?? null];
  }
  return out;
}
const cursorNow = async () => (await db.select<{ c: number }>('SELECT cloud_pull_cursor AS c FROM meta WHERE device_id = ?', [deviceId]))[0]?.c;

beforeEach(async () => {
  fake.reset();
  // The socket has its own tests; here the timers alone drive the cycles.
  fake.refuseSockets(true);
  clock = new HandClock(T0);
  online = true;
  syncEnvOnClock(clock, () => online);
  resetSyncState();
  ({ db, deviceId, biz, token } = await freshShopDevice(fake, 'HW-L-00000000000000aa'));
});
afterEach(() => {
  resetSyncEngine();
  configureSyncEnv();
});

describe('cycle guards and the schedule', () => {
  it('stays dormant with cloud sync off: nothing sent or read, each worker rescheduled at its delay', async () => {
    await unsentRows(3);
    startCloudSyncWorkers();
    expect(clock.pending()).toEqual([2_000, 7_000]);
    await clock.advance(7_000);
    expect(clock.pending()).toEqual([BASE_DELAY_MS - 5_000, BASE_DELAY_MS]);
    await clock.advance(10 * BASE_DELAY_MS);
    expect(fake.log).toEqual([]);
    expect(useSyncStore.getState().enabled).toBe(false);
  });

  it('counts the device offline while the web view has no network, and sends nothing', async () => {
    await syncOn();
    await unsentRows(1);
    online = false;
    startCloudSyncWorkers();
    await clock.advance(7_000);
    expect(fake.log).toEqual([]);
    expect(useSyncStore.getState().offline).toBe(true);
  });

  it('pauses with a visible error and looks again in 15 minutes when this device has no meta row', async () => {
    await syncOn();
    localStorage.setItem('quillmer-local-business-id', biz);
    await db.execute('DELETE FROM meta WHERE device_id = ?', [deviceId]);
    startCloudSyncWorkers();
    await clock.step();
    expect(useSyncStore.getState().lastError).toMatch(/set the device up again/i);
    expect(clock.pending()[1]).toBe(RECHECK_DELAY_MS);
    expect(fake.log).toEqual([]);
  });

  it('batched and not due: a timer cycle only counts and looks again in 15 minutes; Sync Now sends at once', async () => {
    await syncOn(false);
    const stored = T0 - (7 * 3_600_000 + 59 * 60_000);
    localStorage.setItem(`quillmer-cloud-last-sync:push:${biz}`, String(stored));
    localStorage.setItem(`quillmer-cloud-last-sync:pull:${biz}`, String(stored));
    const ids = await unsentRows(2);
    startCloudSyncWorkers();
    await clock.step();
    expect(pushes()).toEqual([]);
    expect(useSyncStore.getState()).toMatchObject({ pendingPush: 2, nextPushDueAt: stored + BATCHED_INTERVAL_MS });
    expect(clock.pending()).toEqual([5_000, RECHECK_DELAY_MS]);
    triggerSyncNow();
    await clock.advance(0);
    expect(pushedIds(0)).toEqual(ids);
    expect(pulls()).toHaveLength(1);
    expect(useSyncStore.getState()).toMatchObject({ pendingPush: 0, nextPushDueAt: clock.now + BATCHED_INTERVAL_MS });
    expect(localStorage.getItem(`quillmer-cloud-last-sync:push:${biz}`)).toBe(String(clock.now));
  });

  it('runs exactly one more cycle after it, however many triggers came during a cycle', async () => {
    await syncOn();
    const [first] = await unsentRows(1);
    fake.setSwitch('push', { slowMs: 400, times: 1 });
    startCloudSyncWorkers();
    const running = clock.step();
    await expect.poll(() => pushes().length).toBe(1);
    const [second] = await unsentRows(1);
    for (let i = 0; i < 5; i++) triggerPushNow();
    await running;
    expect(clock.pending()[0]).toBe(0);
    await clock.advance(BASE_DELAY_MS - 1);
    expect(pushes().map((_, i) => pushedIds(i))).toEqual([[first], [second]]);
  });
});

describe('push', () => {
  it('sends 250 rows as 200 and then at once 50, then stores the batched end time with nothing pending', async () => {
    await syncOn(false);
    await unsentRows(250);
    startCloudSyncWorkers();
    await clock.step();
    expect(pushes().map((p) => (p.body as { events: unknown[] }).events.length)).toEqual([200]);
    expect(useSyncStore.getState().pushActive).toBe(true);
    expect(clock.pending()[0]).toBe(0);
    expect(localStorage.getItem(`quillmer-cloud-last-sync:push:${biz}`)).toBeNull();
    await clock.step();
    expect(pushes().map((p) => (p.body as { events: unknown[] }).events.length)).toEqual([200, 50]);
    expect(useSyncStore.getState()).toMatchObject({ pushActive: false, pendingPush: 0, lastPushedCount: 50 });
    expect(localStorage.getItem(`quillmer-cloud-last-sync:push:${biz}`)).toBe(String(clock.now));
    expect(fake.events(biz)).toHaveLength(250);
  });

  it.each([
    { name: '3,000,000 + 2,000,000 + 30 characters go as [first] then [second, third]', lengths: [3_000_000, 2_000_000, 30], requests: [[0], [1, 2]] },
    { name: 'a first row of 5,000,000 characters still goes alone', lengths: [5_000_000, 30], requests: [[0], [1]] },
  ])('cuts a request: $name', async ({ lengths, requests }) => {
    await syncOn();
    const ids = await unsentRows(lengths.length, (i) => lengths[i] ?? 10);
    startCloudSyncWorkers();
    await clock.step();
    await clock.step();
    expect(pushes().map((_, i) => pushedIds(i))).toEqual(requests.map((r) => r.map((i) => ids[i])));
    expect(Object.values(await sentState(ids)).every(([sent]) => sent)).toBe(true);
  });

  it('cuts by the running total in characters, the first row never alone cut off', () => {
    const rows = (lengths: number[]) => lengths.map((n) => ({ payload: 'x'.repeat(n) }));
    expect(cutPushRequest(rows([4_000_000, 1])).sent).toHaveLength(1);
    expect(cutPushRequest(rows([3_999_999, 1])).sent).toHaveLength(2);
    expect(cutPushRequest(rows([4_000_001])).truncated).toBe(false);
  });

  it.each([
    {
      name: 'an absent accepted list marks every sent row, without a server sequence',
      body: () => '{}',
      expected: (a: string, b: string, c: string) => ({ [a]: [true, null], [b]: [true, null], [c]: [true, null] }),
    },
    {
      name: 'a bare id and an object mark only those two, the object with its server_seq',
      body: (a: string, b: string) => JSON.stringify({ accepted: [a, { id: b, server_seq: 7 }], server_at: '2026-12-16 09:00:05' }),
      expected: (a: string, b: string, c: string) => ({ [a]: [true, null], [b]: [true, 7], [c]: [false, null] }),
    },
  ])('reads the reply: $name', async ({ body, expected }) => {
    await syncOn();
    const [a = '', b = '', c = ''] = await unsentRows(3);
    fake.setSwitch('push', { status: 200, body: body(a, b), times: 1 });
    startCloudSyncWorkers();
    await clock.step();
    expect(await sentState([a, b, c])).toEqual(expected(a, b, c));
  });

  it('marks only rows the push carried: an accepted id it did not carry changes nothing', async () => {
    await syncOn();
    const [carried = ''] = await unsentRows(1);
    await db.execute(
      "INSERT INTO event_log (id, business_id, device_id, seq, entity_type, entity_id, op, payload, applied_at, pulled_from, schema_version) VALUES ('pulled-1', ?, 'other', 1, 'brands', 'x', 'INSERT', '{}', '2026-12-16 09:00:00', 'other', ?)",
      [biz, SCHEMA_VERSION],
    );
    fake.setSwitch('push', { status: 200, body: JSON.stringify({ accepted: [carried, { id: 'pulled-1', server_seq: 3 }, 'nowhere'] }), times: 1 });
    startCloudSyncWorkers();
    await clock.step();
    expect(await sentState([carried, 'pulled-1'])).toEqual({ [carried]: [true, null], 'pulled-1': [false, null] });
  });

  it.each([
    { name: 'a success reply that is not JSON', sw: { nonJson: true } },
    { name: 'a success reply whose accepted is not a list', sw: { status: 200, body: '{"accepted": 3}' } },
    { name: 'a 500', sw: { status: 500 } },
    { name: 'a dropped connection', sw: { drop: 'reset' as const } },
  ])('fails the cycle and marks nothing on $name: the rows go again after a doubled delay', async ({ sw }) => {
    await syncOn();
    const ids = await unsentRows(2);
    fake.setSwitch('push', sw);
    startCloudSyncWorkers();
    await clock.step();
    expect(Object.values(await sentState(ids)).some(([sent]) => sent)).toBe(false);
    expect(useSyncStore.getState()).toMatchObject({ pushActive: false, lastError: expect.any(String) as string });
    expect(clock.pending()).toEqual([5_000, 2 * BASE_DELAY_MS]);
  });

  it('doubles the delay after each failed push up to 20 minutes', async () => {
    await syncOn();
    await unsentRows(2);
    fake.setSwitch('push', { status: 500 });
    startCloudSyncWorkers();
    await clock.advance(4_300_000);
    const times = pushes().map((p) => p.at);
    const gaps = times.slice(1).map((t, i) => t - (times[i] ?? 0));
    expect(gaps).toEqual([60_000, 120_000, 240_000, 480_000, 960_000, BACKOFF_CAP_MS, BACKOFF_CAP_MS]);
  });

  it('goes again after a failure and the server takes the repeat once: both sides end with each row once', async () => {
    await syncOn();
    const ids = await unsentRows(3);
    fake.setSwitch('push', { drop: 'reset-after', times: 1 });
    startCloudSyncWorkers();
    await clock.step();
    expect(Object.values(await sentState(ids)).some(([sent]) => sent)).toBe(false);
    await clock.advance(2 * BASE_DELAY_MS);
    expect(fake.events(biz).map((e) => e.id)).toEqual(ids);
    expect(Object.values(await sentState(ids)).map(([sent, seq]) => [sent, seq])).toEqual([[true, 1], [true, 2], [true, 3]]);
  });

  it.each([
    { source: 'cloud-push', route: 'push' as const },
    { source: 'cloud-pull', route: 'pull' as const },
  ])('hands a 401 over to device eviction as $source, without backoff or an error of its own', async ({ source, route }) => {
    await syncOn();
    const ids = await unsentRows(1);
    fake.setSwitch(route, { status: 401, times: 1 });
    vi.mocked(handleDeviceRemoved).mockClear();
    startCloudSyncWorkers();
    await clock.advance(7_000);
    expect(vi.mocked(handleDeviceRemoved).mock.calls).toEqual([[source]]);
    expect(useSyncStore.getState().lastError).toBeNull();
    // The engine wipes nothing itself, and its delay did not double.
    expect((await db.select('SELECT id FROM event_log WHERE id = ?', [ids[0]])).length).toBe(1);
    // The pull's baseline watch runs beside it with a request timer of its own; its answer is awaited first.
    await runBaselineWatch();
    expect(clock.pending()).toEqual([BASE_DELAY_MS - 5_000, BASE_DELAY_MS]);
  });

  it('waits on a branch whose business is not seeded: no snapshot, the server asked again 10 minutes later', async () => {
    await syncOn();
    localStorage.removeItem(`quillmer-cloud-seed-done:${biz}`);
    fake.setSeeded(biz, false);
    await unsentRows(1);
    startCloudSyncWorkers();
    await clock.step();
    // The seed's state checks are the ones that carry the version (the baseline watch asks too).
    const states = () => fake.log.filter((l) => l.route === 'state' && l.appVersion !== undefined);
    expect(states()).toHaveLength(1);
    expect(fake.log.some((l) => l.route === 'snapshot-init')).toBe(false);
    await clock.advance(BRANCH_SEED_WAIT_MS - 1_000);
    expect(states()).toHaveLength(1);
    await clock.advance(BASE_DELAY_MS + 1_000);
    expect(states()).toHaveLength(2);
    fake.setSeeded(biz, true);
    await clock.advance(BRANCH_SEED_WAIT_MS + BASE_DELAY_MS);
    expect(localStorage.getItem(`quillmer-cloud-seed-done:${biz}`)).toBe('true');
    expect(fake.log.some((l) => l.route === 'snapshot-init')).toBe(false);
  });
});

describe('pull', () => {
  it('shows catch-up {4,800, 9,000} after a full page ending at 4,800, and starts the next cycle at once', async () => {
    await syncOn();
    fake.inject(biz, Array.from({ length: 9_000 }, (_, i) => brandEvent(i + 1)));
    await db.execute('UPDATE meta SET cloud_pull_cursor = 4300 WHERE device_id = ?', [deviceId]);
    startCloudSyncWorkers();
    await clock.step(); // push: nothing to send
    await clock.step(); // pull
    expect(pulls()[0]?.query).toEqual({ after: '4300', limit: '500' });
    expect(useSyncStore.getState()).toMatchObject({ catchUp: { current: 4_800, total: 9_000 }, tail: { cursor: 4_800, latest: 9_000 }, pullActive: true });
    expect(await cursorNow()).toBe(4_800);
    expect(clock.pending()).toContain(0);
  });

  it('drains a backlog page after page, then clears catch-up and reads the tail', async () => {
    await syncOn();
    fake.inject(biz, Array.from({ length: 1_200 }, (_, i) => brandEvent(i + 1)));
    startCloudSyncWorkers();
    await clock.advance(7_000);
    expect(pulls().map((p) => p.query.after)).toEqual(['0', '500', '1000']);
    expect(await cursorNow()).toBe(1_200);
    expect(useSyncStore.getState()).toMatchObject({ catchUp: null, pullActive: false, tail: { cursor: 1_200, latest: 1_200 } });
    expect((await db.select<{ n: number }>('SELECT COUNT(*) AS n FROM brands'))[0]?.n).toBe(1_200);
  });

  it('refuses a page with a malformed event whole: the cycle fails and the cursor stays', async () => {
    await syncOn();
    fake.inject(biz, [brandEvent(1), brandEvent(2, { seq: 'two' })]);
    startCloudSyncWorkers();
    await clock.advance(7_000);
    expect(await cursorNow()).toBe(0);
    expect(useSyncStore.getState().lastError).not.toBeNull();
    expect(clock.pending()).toContain(2 * BASE_DELAY_MS);
  });

  it.each([
    { prior: 0, next: 3_000 },
    { prior: 1, next: 3_000 },
    { prior: 2, next: BASE_DELAY_MS },
  ])('after a failed batch with $prior earlier attempts the next pull comes in $next ms, with a page of 25', async ({ prior, next }) => {
    await syncOn();
    fake.inject(biz, [brandEvent(1), brandEvent(2, { payload: failingPayload }), brandEvent(3)]);
    if (prior > 0) await db.execute('INSERT INTO pull_apply_attempts (event_id, attempts) VALUES (?, ?)', ['ev-2', prior]);
    startCloudSyncWorkers();
    await clock.step();
    await clock.step();
    expect(useSyncStore.getState().tail).toEqual({ cursor: 1, latest: 3 });
    expect(clock.pending()).toContain(next);
    await clock.advance(next);
    expect(pulls().map((p) => p.query.limit)).toEqual(['500', '25']);
  });

  it('unattended, a page whose event 7 fails every time takes three calls: 7 set aside, the rest applied', async () => {
    await syncOn();
    useAuthStore.setState({ isAuthenticated: false });
    fake.inject(biz, Array.from({ length: 10 }, (_, i) => (i + 1 === 7 ? brandEvent(7, { payload: failingPayload }) : brandEvent(i + 1))));
    const enqueue = vi.spyOn(writeJobQueue, 'enqueue');
    startCloudSyncWorkers();
    await clock.step();
    await clock.step();
    expect(enqueue).toHaveBeenCalledTimes(3);
    expect((await db.select<{ n: number }>('SELECT COUNT(*) AS n FROM brands'))[0]?.n).toBe(9);
    expect(await db.select('SELECT id FROM event_log WHERE apply_failed = 1')).toEqual([{ id: 'ev-7' }]);
    expect(useSyncStore.getState().quarantined).toBe(1);
    await expect.poll(() => fake.failureReports(biz).map((r) => r.id)).toEqual(['ev-7']);
  });

  it('applies a page the server sent twice over and in reverse once, in server order', async () => {
    await syncOn();
    fake.inject(biz, [brandEvent(1), brandEvent(2), brandEvent(3)]);
    fake.setSwitch('pull', { duplicate: true, reorder: true, times: 1 });
    startCloudSyncWorkers();
    await clock.advance(7_000);
    expect(await cursorNow()).toBe(3);
    expect((await db.select<{ name: string }>('SELECT name FROM brands ORDER BY name')).map((r) => r.name)).toEqual(['B1', 'B2', 'B3']);
  });
});

describe('the realtime socket', () => {
  it('pulls and pushes on connect, slows the timers to 20 minutes, pulls on each nudge and falls back to 30 s when it drops', async () => {
    fake.refuseSockets(false);
    await syncOn(true);
    startCloudSyncWorkers();
    await expect.poll(() => fake.socketCount(biz)).toBe(1);
    // The connect triggered both workers at once.
    await expect.poll(() => clock.pending().filter((d) => d === 0).length).toBe(2);
    await clock.advance(0);
    expect(pulls()).toHaveLength(1);
    expect(clock.pending()).toEqual([SOCKET_DELAY_MS, SOCKET_DELAY_MS]);

    fake.inject(biz, [brandEvent(1)]);
    await expect.poll(() => clock.pending()).toContain(0);
    await clock.advance(0);
    expect(await cursorNow()).toBe(1);

    // A nudge without its number still nudges.
    fake.nudge(biz, true);
    await expect.poll(() => clock.pending()).toContain(0);
    await clock.advance(0);
    expect(pulls()).toHaveLength(3);

    fake.refuseSockets(true);
    await expect.poll(() => clock.pending()).toEqual([BASE_DELAY_MS, BASE_DELAY_MS]);
  });

  it('opens the socket once the credential has loaded from the store after the workers started', async () => {
    fake.refuseSockets(false);
    await syncOn(true);
    resetCloudTokenCache();
    startCloudSyncWorkers();
    await expect.poll(() => fake.socketCount(biz)).toBe(1);
  });

  it('opens no socket in batched mode', async () => {
    fake.refuseSockets(false);
    await syncOn(false);
    startCloudSyncWorkers();
    await clock.advance(7_000);
    expect(fake.socketCount(biz)).toBe(0);
    // Once the pull's baseline watch has had its answer, only the two workers wait.
    await expect.poll(() => clock.pending()).toEqual([BASE_DELAY_MS - 5_000, BASE_DELAY_MS]);
  });
});
