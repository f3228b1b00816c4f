/**
 * The usage report against the real native binary with an encrypted
 * database and the fake sync server's report routes, on a hand-driven
 * clock: the spacing rules (clamps, due times, clock moved back), the
 * census, the outcomes of a send (accepted, not recorded, 429, network
 * failure), the forced census through the timer, and a device without a
 * credential or on a local-network client sending nothing.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HandClock } from '../../test/hand-clock';
import { silenceConsoleInEachTest, startFileNativeServer } from '../../test/database';
import { fakeSyncServerForFile, freshShopDevice, syncEnvOnClock } from '../../test/sync-setup';
import type { PlainHandle } from '../data/database';
import { SCHEMA_VERSION } from '../data/migrations';
import { invoke } from '../host';
import { getActiveWorkspaceId } from '../workspace/workspaces';
import {
  CHECK_MINUTES_KEY,
  checkSpacingMs,
  failuresKey,
  FIRST_TICK_MS,
  INTERVAL_KEY,
  isReportDue,
  ONLINE_CHECK_SPACING_MS,
  reportIntervalMs,
  resetActivityReportState,
  runPendingCheck,
  sendActivityReport,
  sentAtKey,
  startActivityReportTimer,
  TICK_MS,
  type ActivityReport,
} from './activityReport';
import { configureSyncEnv } from './env';

startFileNativeServer();
silenceConsoleInEachTest();

const T0 = Date.UTC(2026, 11, 16, 9, 0, 0);
const HOUR = 3_600_000;

const fake = fakeSyncServerForFile({ now: () => clock.now });
let clock: HandClock;
let db: PlainHandle;
let biz: string;
let deviceId: string;
let online = true;

const setCredential = (token: string) => invoke('set_device_credential', { token, workspace: getActiveWorkspaceId() });

beforeEach(async () => {
  fake.reset();
  clock = new HandClock(T0);
  online = true;
  syncEnvOnClock(clock, () => online);
  resetActivityReportState();
  localStorage.removeItem('quillmer-lan-mode');
  localStorage.removeItem(INTERVAL_KEY);
  localStorage.removeItem(CHECK_MINUTES_KEY);
  const device = await freshShopDevice(fake, 'HW-L-00000000000000cc');
  ({ db, deviceId, biz } = device);
  localStorage.setItem('quillmer-cloud-url', fake.url);
  await setCredential(device.token);
});
afterEach(() => {
  configureSyncEnv();
});

const reportRequests = () => fake.log.filter((l) => l.route === 'report');
const pendingChecks = () => fake.log.filter((l) => l.route === 'report-pending');
const lastReport = () => fake.reports.reports(biz).at(-1)?.body as ActivityReport;

describe('spacing rules', () => {
  it.each([
    [null, null, 24 * HOUR, 10 * 60_000],
    ['0.01', '0.2', 0.05 * HOUR, 60_000],
    ['1000', '5000', 720 * HOUR, 1_440 * 60_000],
    ['6', '30', 6 * HOUR, 30 * 60_000],
    ['abc', '-4', 24 * HOUR, 10 * 60_000],
  ])('a stored interval %s and check spacing %s read as %i ms and %i ms', (interval, check, intervalMs, checkMs) => {
    if (interval !== null) localStorage.setItem(INTERVAL_KEY, interval);
    if (check !== null) localStorage.setItem(CHECK_MINUTES_KEY, check);
    expect([reportIntervalMs(), checkSpacingMs()]).toEqual([intervalMs, checkMs]);
  });

  it.each([
    ['never sent', 0, true],
    ['sent 2 minutes in the future (the clock went back)', T0 + 120_000, true],
    ['sent 30 seconds in the future', T0 + 30_000, false],
    ['sent a minute short of an interval ago', T0 - 24 * HOUR + 60_000, false],
    ['sent an interval ago', T0 - 24 * HOUR, true],
  ])('a report %s is due: %s', (_name, sentAt, due) => {
    expect(isReportDue(sentAt, T0, 24 * HOUR)).toBe(due);
  });
});

describe('sending', () => {
  it('counts the business only: live, deleted and newest rows per table, sizes from dbstat and the device facts', async () => {
    await db.execute(
      "INSERT INTO brands (id, business_id, device_id, name, created_at, deleted_at) VALUES ('b1', ?, 'd', 'A', '2026-12-01 10:00:00', NULL), ('b2', ?, 'd', 'B', '2026-12-03 10:00:00', NULL), ('b3', ?, 'd', 'C', '2026-12-02 10:00:00', '2026-12-04 10:00:00'), ('b4', 'other', 'd', 'D', '2026-12-09 10:00:00', NULL)",
      [biz, biz, biz],
    );
    for (const [i, pushed] of [null, null, '2026-12-16 08:00:00'].entries()) {
      await db.execute(
        "INSERT INTO event_log (id, business_id, device_id, seq, entity_type, entity_id, op, payload, applied_at, pushed_at) VALUES (?, ?, ?, ?, 'brands', 'b1', 'INSERT', '{}', '2026-12-16 08:00:00', ?)",
        [`e${String(i)}`, biz, deviceId, i + 1, pushed],
      );
    }
    localStorage.setItem(failuresKey(biz), '2');
    expect(await sendActivityReport()).toBe('sent');
    const report = lastReport();
    expect(report.generatedAt).toBe('2026-12-16 09:00:00');
    expect(report.counts.brands).toBe(2);
    expect(report.deletedCounts).toEqual({ brands: 1 });
    expect(report.activity.brands).toBe('2026-12-03 10:00:00');
    // A table without deleted_at: every row live, never among the deleted.
    expect(report.counts.event_log).toBe(3);
    expect(Object.keys(report.counts)).toHaveLength(47);
    expect(report.sizes?.brands).toBeGreaterThan(0);
    expect(Object.keys(report.sizes ?? {}).some((name) => name.startsWith('sqlite_'))).toBe(false);
    expect(report.meta).toMatchObject({ schemaVersion: SCHEMA_VERSION, pendingEvents: 2, retries: 2, cloudSync: false, timezone: 'Asia/Karachi' });
    expect(report.meta.dbSizeBytes).toBeGreaterThanOrEqual(Object.values(report.sizes ?? {}).reduce((a, b) => a + b, 0));
    expect(reportRequests()[0]?.authorization).toMatch(/^Bearer tok-/);
    expect([localStorage.getItem(sentAtKey(biz)), localStorage.getItem(failuresKey(biz))]).toEqual([String(T0), '0']);
  });

  it.each([
    { name: 'an accepted report', policy: {}, status: undefined, result: 'sent' },
    { name: 'a report refused as not from the main device', policy: { refuseWith: 'not_primary' }, status: undefined, result: 'not-primary' },
    { name: 'a 429', policy: {}, status: 429, result: 'refused' },
  ])('$name answers $result and stores the send time', async ({ policy, status, result }) => {
    fake.reports.setPolicy(biz, policy);
    if (status !== undefined) fake.setSwitch('report', { status });
    expect(await sendActivityReport()).toBe(result);
    expect(localStorage.getItem(sentAtKey(biz))).toBe(String(T0));
    expect(reportRequests()).toHaveLength(1);
  });

  it('stores the spacings the service answers', async () => {
    fake.reports.setPolicy(biz, { intervalHours: 12, checkMinutes: 30 });
    await sendActivityReport();
    expect([reportIntervalMs(), checkSpacingMs()]).toEqual([12 * HOUR, 30 * 60_000]);
  });

  it('a second report within the interval is not recorded (too soon)', async () => {
    expect(await sendActivityReport()).toBe('sent');
    clock.now += HOUR;
    expect(await sendActivityReport()).toBe('too-soon');
  });

  it('a network failure is tried once more, then counted as a retry and leaves the send time', async () => {
    fake.setSwitch('report', { drop: 'reset' });
    const sending = sendActivityReport();
    await vi.waitFor(() => {
      expect(clock.pending()).toContain(1_000);
    });
    await clock.advance(1_000);
    expect(await sending).toBe('failed');
    expect(reportRequests()).toHaveLength(2);
    expect(localStorage.getItem(sentAtKey(biz))).toBeNull();
    expect(localStorage.getItem(failuresKey(biz))).toBe('1');
  });
});

describe('the census check', () => {
  it('after a refused census asks nothing for a whole interval, then asks and sends again', async () => {
    fake.reports.requestCensus(biz);
    fake.setSwitch('report', { status: 429, times: 1 });
    expect(await runPendingCheck()).toBe('refused');
    expect(pendingChecks()).toHaveLength(1);
    clock.now += reportIntervalMs() - 1;
    expect(await runPendingCheck()).toBe('skipped');
    expect(pendingChecks()).toHaveLength(1);
    clock.now += 1;
    expect(await runPendingCheck()).toBe('sent');
    expect(pendingChecks()).toHaveLength(2);
  });

  it('coming back online asks again once 60 s have passed, where a plain tick waits its 10 minutes', async () => {
    expect(await runPendingCheck()).toBe('skipped');
    expect(pendingChecks()).toHaveLength(1);
    clock.now += ONLINE_CHECK_SPACING_MS - 1;
    await runPendingCheck(true);
    expect(pendingChecks()).toHaveLength(1);
    clock.now += 1;
    await runPendingCheck(false);
    expect(pendingChecks()).toHaveLength(1);
    await runPendingCheck(true);
    expect(pendingChecks()).toHaveLength(2);
  });
});

describe('the timer', () => {
  it('reports 30 s after starting, then on support\'s census although the interval has not passed', async () => {
    const stop = startActivityReportTimer();
    expect(clock.pending()).toEqual([FIRST_TICK_MS, TICK_MS]);
    await clock.advance(FIRST_TICK_MS);
    expect(fake.reports.reports(biz)).toHaveLength(1);
    await clock.advance(TICK_MS);
    expect(pendingChecks()).toHaveLength(1);
    expect(fake.reports.reports(biz)).toHaveLength(1);
    fake.reports.requestCensus(biz);
    await clock.advance(3 * TICK_MS);
    expect(fake.reports.reports(biz).map((r) => r.accepted)).toEqual([true, true]);
    stop();
    expect(clock.pending()).toEqual([]);
  });

  it.each([
    { name: 'without a device credential', before: () => setCredential('') },
    {
      name: 'on a local-network client',
      before: () => {
        localStorage.setItem('quillmer-lan-mode', 'client');
        return Promise.resolve();
      },
    },
  ])('sends nothing and asks nothing $name', async ({ before }) => {
    await before();
    fake.reports.requestCensus(biz);
    const stop = startActivityReportTimer();
    await clock.advance(FIRST_TICK_MS + 4 * TICK_MS);
    stop();
    expect(await sendActivityReport()).toBe('skipped');
    expect(fake.log.filter((l) => l.route === 'report' || l.route === 'report-pending')).toEqual([]);
  });
});
