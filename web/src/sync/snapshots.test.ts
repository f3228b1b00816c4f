/**
 * Snapshots and re-baselining against the fake sync server and the real
 * native binary: the upload of a real database's package and its credential
 * rules, the baseline check, the re-baseline attempt and its driver, the
 * journal compaction, the baseline watch, and the engine's seeding and
 * capture-gap handling that use them.
 *
 * The native side always packages the own shop's database, so every device
 * here lives in the "own" workspace, each test with a business and a
 * hardware id of its own.
 */
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { HandClock } from '../../test/hand-clock';
import { silenceConsoleInEachTest, startFileNativeServer } from '../../test/database';
import { cloudSyncOn, fakeSyncServerForFile, freshShopDevice, resetSyncState, syncEnvOnClock } from '../../test/sync-setup';
import type { PlainHandle } from '../data/database';
import { SCHEMA_VERSION } from '../data/migrations';
import { hasCaptureGap, markCaptureGap } from '../data/captureGap';
import { disableCloudSync, enableCloudSync } from './enablement';
import { BASE_DELAY_MS, REBASELINE_PUSH_DELAY_MS, resetSyncEngine, SEED_BACKOFF_MIN_MS, startCloudSyncWorkers, stopCloudSyncWorkers } from './engine';
import { configureSyncEnv, syncEnv } from './env';
import * as journalModule from './journal';
import {
  BASELINE_CHECK_SPACING_MS,
  BEHIND_RETRY_MS,
  checkCloudBaseline,
  isCaptureGapLocalOnly,
  isRebuildFlagged,
  NO_DATA_UPLOAD_ERROR,
  NOT_HYDRATED_UPLOAD_ERROR,
  readBaselineId,
  readLastSnapshotUpload,
  REBASELINE_BACKOFF_MAX_MS,
  REBASELINE_COMPLETE_ROUTE,
  REBASELINE_WATCH_MS,
  rebaselineDriverState,
  recordSnapshotUpload,
  runBaselineWatch,
  runRebaselineDriver,
  uploadSnapshot,
  writeBaselineId,
  type UploadStep,
} from './snapshots';
import { useSyncStore } from './status';

startFileNativeServer();
silenceConsoleInEachTest();

const T0 = Date.UTC(2026, 11, 16, 9, 0, 0);
const fake = fakeSyncServerForFile({ now: () => clock.now });
let clock: HandClock;
let db: PlainHandle;
let deviceId: string;
let biz: string;
let token: string;
let hardwareNo = 0;
let requestRebuild: MockInstance<typeof journalModule.requestRebuild>;

const routes = () => fake.log.map((l) => l.route);
const ofRoute = (route: string) => fake.log.filter((l) => l.route === route);
const status = () => useSyncStore.getState();

/** A customer: the business data an upload needs. */
async function withBusinessData(): Promise<void> {
  await db.execute("INSERT INTO customers (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, 'Ali', '2026-12-16 09:00:00')", [
    `cust-${biz}`,
    biz,
    deviceId,
  ]);
}

const setCursor = (n: number) => db.execute('UPDATE meta SET cloud_pull_cursor = ? WHERE device_id = ?', [n, deviceId]);

interface JournalRow {
  id: string;
  device: string;
  seq: number;
  pushed?: boolean;
  pulled?: boolean;
  setAside?: boolean;
  payload?: string;
}

async function journal(rows: readonly JournalRow[]): Promise<void> {
  for (const row of rows) {
    await db.execute(
      'INSERT INTO event_log (id, business_id, device_id, seq, capture_seq, entity_type, entity_id, op, payload, applied_at, compacted, schema_version, pushed_at, pulled_from, apply_failed, server_seq) ' +
        "VALUES (?, ?, ?, ?, ?, 'brands', ?, 'INSERT', ?, '2026-12-16 09:00:00', 0, ?, ?, ?, ?, ?)",
      [
        row.id,
        biz,
        row.device,
        row.seq,
        row.seq,
        row.id,
        row.payload ?? JSON.stringify({ statements: [] }),
        SCHEMA_VERSION,
        row.pushed ? '2026-12-16 09:00:00' : null,
        row.pulled ? row.device : null,
        row.setAside ? 1 : 0,
        row.pulled ? row.seq : null,
      ],
    );
  }
}

const brandPayload = (id: string) =>
  JSON.stringify({ statements: [{ sql: 'INSERT INTO brands (id, business_id, device_id, name) VALUES (?, ?, ?, ?)', params: [id, biz, 'other', id] }] });
const failingPayload = JSON.stringify({ statements: [{ sql: 'INSERT INTO brands (id, nope) VALUES (?, ?)', params: ['x', 1] }] });

beforeEach(async () => {
  fake.reset();
  fake.refuseSockets(true);
  clock = new HandClock(T0);
  syncEnvOnClock(clock);
  resetSyncState();
  hardwareNo += 1;
  ({ db, deviceId, biz, token } = await freshShopDevice(fake, `HW-S-${String(hardwareNo).padStart(16, '0')}`, 'own'));
  // The own database outlives each test: its journal and brands start empty.
  await db.execute('DELETE FROM event_log');
  await db.execute('DELETE FROM brands');
  // The rebuild itself belongs to the hydration guard; here only the request is watched.
  requestRebuild = vi.spyOn(journalModule, 'requestRebuild').mockResolvedValue(false);
});
afterEach(() => {
  resetSyncEngine();
  configureSyncEnv();
});

describe('uploading a snapshot', () => {
  it('uploads a gzip package of the real database and records the upload, the baseline and the cleared gap', async () => {
    await withBusinessData();
    await setCursor(7);
    markCaptureGap(biz);
    const steps: UploadStep[] = [];
    const result = await uploadSnapshot(fake.url, token, { onStep: (s) => steps.push(s) });

    const stored = fake.latestSnapshot(biz);
    expect(stored).toBeDefined();
    expect([...(stored?.bytes.subarray(0, 2) ?? [])]).toEqual([0x1f, 0x8b]);
    expect(result).toEqual({ size: stored?.bytes.length, upToSeq: 7 });
    expect(stored?.up_to_seq).toBe(7);
    expect(steps).toEqual(['preparing', 'uploading', 'finishing']);
    expect(routes()).toEqual(['snapshot-init', 'snapshot-upload', 'snapshot-complete']);
    const put = ofRoute('snapshot-upload')[0];
    expect(put).toMatchObject({ method: 'PUT', contentType: 'application/octet-stream', authorization: `Bearer ${token}` });
    expect(readBaselineId(biz)).toBe(stored?.id);
    expect(readLastSnapshotUpload(biz)).toEqual({ at: T0, upToSeq: 7 });
    expect(hasCaptureGap(biz)).toBe(false);
  });

  it('answers a second call during an upload with the running one, whatever its route: one snapshot sent', async () => {
    await withBusinessData();
    fake.setSwitch('snapshot-upload', { slowMs: 300, times: 1 });
    const seed = uploadSnapshot(fake.url, token);
    const second = uploadSnapshot(fake.url, token, { completeRoute: REBASELINE_COMPLETE_ROUTE });
    const [a, b] = await Promise.all([seed, second]);
    expect(b).toEqual(a);
    expect(routes()).toEqual(['snapshot-init', 'snapshot-upload', 'snapshot-complete']);
    // Once it ended, a new call uploads again.
    await uploadSnapshot(fake.url, token, { completeRoute: REBASELINE_COMPLETE_ROUTE });
    expect(ofRoute('rebaseline-complete')).toHaveLength(1);
  });

  it('changes nothing when the server keeps its first snapshot, and does not fail', async () => {
    await withBusinessData();
    writeBaselineId(biz, 'snap-old');
    markCaptureGap(biz);
    fake.setSwitch('snapshot-complete', { status: 200, body: JSON.stringify({ accepted: false }) });
    await expect(uploadSnapshot(fake.url, token)).resolves.toMatchObject({ upToSeq: 0 });
    expect(readBaselineId(biz)).toBe('snap-old');
    expect(readLastSnapshotUpload(biz)).toBeUndefined();
    expect(hasCaptureGap(biz)).toBe(true);
  });

  it.each([
    { name: 'a device not hydrated', arrange: () => { useSyncStore.setState({ hydrated: false }); }, data: true, error: NOT_HYDRATED_UPLOAD_ERROR },
    { name: 'a business without data', arrange: () => undefined, data: false, error: NO_DATA_UPLOAD_ERROR },
  ])('refuses $name before anything is sent', async ({ arrange, data, error }) => {
    if (data) await withBusinessData();
    arrange();
    await expect(uploadSnapshot(fake.url, token)).rejects.toThrow(error);
    expect(fake.log).toEqual([]);
  });

  it.each([
    { route: 'snapshot-init' as const, error: 'snapshot init failed: HTTP 500' },
    { route: 'snapshot-upload' as const, error: 'snapshot upload failed: HTTP 500' },
    { route: 'snapshot-complete' as const, error: 'snapshot complete failed: HTTP 503: busy' },
  ])('fails on an error status of $route and records nothing', async ({ route, error }) => {
    await withBusinessData();
    fake.setSwitch(route, { status: route === 'snapshot-complete' ? 503 : 500, body: 'busy' });
    await expect(uploadSnapshot(fake.url, token)).rejects.toThrow(error);
    expect(readBaselineId(biz)).toBeNull();
    expect(readLastSnapshotUpload(biz)).toBeUndefined();
  });
});

describe('the upload address and the credential', () => {
  const initWith = (uploadPath: string) => { fake.setSwitch('snapshot-init', { status: 200, body: JSON.stringify({ snapshot_id: 'snap-x', upload_path: uploadPath }), times: 1 }); };

  it('sends the credential to an absolute address on the base address own origin', async () => {
    await withBusinessData();
    fake.setUploadPathForm('absolute');
    await uploadSnapshot(fake.url, token);
    expect(ofRoute('snapshot-upload')[0]?.authorization).toBe(`Bearer ${token}`);
    expect(fake.latestSnapshot(biz)).toBeDefined();
  });

  it('refuses an address on another origin over http: nothing goes there', async () => {
    await withBusinessData();
    // Same server, other origin name: were it sent, the fake would log it.
    initWith(`http://localhost:${String(fake.port)}/api/sync/snapshot/snap-x/data`);
    await expect(uploadSnapshot(fake.url, token)).rejects.toThrow(/another server and not https/);
    expect(ofRoute('snapshot-upload')).toEqual([]);
  });

  it('sends an https address on another origin the bytes without the credential', async () => {
    await withBusinessData();
    const other = 'https://storage.example.test/put/abc';
    initWith(other);
    const sent: { url: string; init: RequestInit | undefined }[] = [];
    const forward = (url: string, init?: RequestInit) => fetch(url, init);
    configureSyncEnv({
      ...syncEnv,
      fetch: (url, init) => {
        sent.push({ url, init });
        return url === other ? Promise.resolve(new Response('', { status: 200 })) : forward(url, init);
      },
    });
    await expect(uploadSnapshot(fake.url, token)).rejects.toThrow(/snapshot complete failed: HTTP 400/);
    const put = sent.find((s) => s.url === other);
    expect(put?.init?.method).toBe('PUT');
    expect(new Headers(put?.init?.headers).get('Authorization')).toBeNull();
    // Every request that does carry it refuses to follow a redirect.
    for (const s of sent.filter((x) => new Headers(x.init?.headers).has('Authorization'))) expect(s.init?.redirect).toBe('error');
  });

  it('does not follow a redirect of an upload that carries the credential', async () => {
    await withBusinessData();
    fake.setSwitch('snapshot-upload', { redirectTo: `${fake.url}/elsewhere`, times: 1 });
    await expect(uploadSnapshot(fake.url, token)).rejects.toThrow();
    expect(fake.log.some((l) => l.path === '/elsewhere')).toBe(false);
    expect(ofRoute('snapshot-complete')).toEqual([]);
  });
});

describe('the baseline check', () => {
  const latestIs = (id: string | null) => { fake.setSwitch('snapshot-latest', { status: 200, body: JSON.stringify({ snapshot: id === null ? null : { id, up_to_seq: 0 } }) }); };

  it.each([
    { name: 'primary with another stored id', primary: true, stored: 'snap-A', result: { result: 'source', id: 'snap-B' }, after: 'snap-B' },
    { name: 'the same id', primary: false, stored: 'snap-B', result: { result: 'same', id: 'snap-B' }, after: 'snap-B' },
    { name: 'no stored id', primary: false, stored: null, result: { result: 'adopted', id: 'snap-B' }, after: 'snap-B' },
    { name: 'another id', primary: false, stored: 'snap-A', result: { result: 'changed', id: 'snap-B', previous: 'snap-A' }, after: 'snap-A' },
  ])('answers on $name', async ({ primary, stored, result, after }) => {
    fake.setSeeded(biz, true);
    fake.setPrimary(biz, primary ? deviceId : 'someone-else');
    if (stored) writeBaselineId(biz, stored);
    latestIs('snap-B');
    expect(await checkCloudBaseline(biz, fake.url, token)).toEqual(result);
    expect(readBaselineId(biz)).toBe(after);
    expect(localStorage.getItem('quillmer-is-primary-device')).toBe(String(primary));
  });

  it.each([
    { name: 'an error status', arrange: () => { fake.setSwitch('state', { status: 500 }); } },
    { name: 'a server asking for a re-baseline', arrange: () => { fake.setRebaselineRequired(biz, true); } },
    { name: 'a business not seeded', arrange: () => { fake.setSeeded(biz, false); } },
    { name: 'a latest record without an id', arrange: () => { latestIs(null); } },
    { name: 'a failing latest request', arrange: () => { fake.setSwitch('snapshot-latest', { status: 404 }); } },
    { name: 'a network failure', arrange: () => { fake.setSwitch('state', { drop: 'reset' }); } },
  ])('answers unknown on $name and keeps the stored id', async ({ arrange }) => {
    fake.setSeeded(biz, true);
    latestIs('snap-B');
    writeBaselineId(biz, 'snap-A');
    arrange();
    expect(await checkCloudBaseline(biz, fake.url, token)).toEqual({ result: 'unknown' });
    expect(readBaselineId(biz)).toBe('snap-A');
  });
});

describe('re-baselining', () => {
  /** Cloud sync on, seeded, this device primary with a capture gap. */
  async function primaryWithGap(): Promise<void> {
    await withBusinessData();
    await cloudSyncOn(fake, { biz, token });
    fake.setPrimary(biz, deviceId);
    markCaptureGap(biz);
  }

  it('answers behind before compacting anything, pulls, and tries again 15 s later', async () => {
    await primaryWithGap();
    fake.inject(biz, Array.from({ length: 10 }, (_, i) => ({ ...brandRow(i + 1) })));
    await journal([{ id: 'mine-1', device: deviceId, seq: 1, pushed: true }, { id: 'mine-2', device: deviceId, seq: 2, pushed: true }]);
    startCloudSyncWorkers();
    await runRebaselineDriver();
    expect(status().rebaseline).toEqual({ startedAt: T0, step: 'waiting-pull', retrying: false });
    expect(routes()).toEqual(['state', 'rebaseline-request']);
    expect((await db.select('SELECT id FROM event_log WHERE business_id = ?', [biz])).length).toBe(2);
    // The pull was triggered at once.
    expect(clock.pending()[0]).toBe(0);

    clock.now = T0 + BEHIND_RETRY_MS - 1;
    await runRebaselineDriver();
    expect(ofRoute('state')).toHaveLength(1);
    clock.now = T0 + BEHIND_RETRY_MS;
    await runRebaselineDriver();
    expect(ofRoute('state')).toHaveLength(2);
  });

  it('compacts to each device newest row or newest split event, all sent and none set aside, after one more retry', async () => {
    await primaryWithGap();
    await journal([
      { id: 'mine-1', device: deviceId, seq: 1, pushed: true },
      { id: 'mine-2', device: deviceId, seq: 2 },
      { id: 'mine-3#0', device: deviceId, seq: 3 },
      { id: 'mine-3#1', device: deviceId, seq: 3 },
      // Set aside: the first heals on the retry, the second never does.
      { id: 'other-4', device: 'other', seq: 4, pulled: true, setAside: true, payload: brandPayload('healed-brand') },
      { id: 'other-5', device: 'other', seq: 5, pulled: true, setAside: true, payload: failingPayload },
      { id: 'other-6', device: 'other', seq: 6, pulled: true },
    ]);
    await runRebaselineDriver();

    const rows = await db.select<{ id: string; sent: number; apply_failed: number }>(
      'SELECT id, pushed_at IS NOT NULL AS sent, apply_failed FROM event_log WHERE business_id = ? ORDER BY id',
      [biz],
    );
    expect(rows).toEqual([
      { id: 'mine-3#0', sent: 1, apply_failed: 0 },
      { id: 'mine-3#1', sent: 1, apply_failed: 0 },
      { id: 'other-6', sent: 1, apply_failed: 0 },
    ]);
    expect(await db.select('SELECT id FROM brands WHERE id = ?', ['healed-brand'])).toEqual([{ id: 'healed-brand' }]);
    expect(vi.mocked(console.error).mock.calls.some(([text]) => String(text).includes('drops 1 set-aside event'))).toBe(true);
    expect(status().quarantined).toBe(0);
  });

  it('on done uploads the new baseline, clears the gap and the status, and starts a push and a pull', async () => {
    await primaryWithGap();
    recordSnapshotUpload(biz, T0 - 1_000, 0);
    writeBaselineId(biz, 'snap-old');
    startCloudSyncWorkers();
    await runRebaselineDriver();
    expect(routes()).toEqual(['state', 'rebaseline-request', 'snapshot-init', 'snapshot-upload', 'rebaseline-complete']);
    const stored = fake.latestSnapshot(biz);
    expect(readBaselineId(biz)).toBe(stored?.id);
    expect(readLastSnapshotUpload(biz)).toEqual({ at: T0, upToSeq: 0 });
    expect(hasCaptureGap(biz)).toBe(false);
    expect(status()).toMatchObject({ rebaseline: null, rebaselineWaitingOnPrimary: false, lastError: null });
    expect(clock.pending().slice(0, 2)).toEqual([0, 0]);
    expect(rebaselineDriverState()).toEqual({ backoff: 0, notBefore: 0, watching: false });
  });

  it('waits on the primary device while the server asks for a re-baseline, then sends and looks at the baseline', async () => {
    await withBusinessData();
    await cloudSyncOn(fake, { biz, token });
    fake.setPrimary(biz, 'the-primary');
    fake.setRebaselineRequired(biz, true);
    startCloudSyncWorkers();
    await runRebaselineDriver();
    expect(status()).toMatchObject({ rebaseline: null, rebaselineWaitingOnPrimary: true });
    expect(rebaselineDriverState()).toMatchObject({ notBefore: T0 + 45_000, watching: true });
    expect(isCaptureGapLocalOnly()).toBe(false);

    // The watcher looks again a minute later (the workers' own cycles ask the server nothing of this).
    await clock.advance(REBASELINE_WATCH_MS);
    expect(ofRoute('state')).toHaveLength(2);
    expect(status().rebaselineWaitingOnPrimary).toBe(true);

    // The primary finished: the next look finds nothing to wait for.
    fake.setRebaselineRequired(biz, false);
    clock.now = rebaselineDriverState().notBefore;
    await runRebaselineDriver();
    expect(status()).toMatchObject({ rebaselineWaitingOnPrimary: false, lastError: null });
    expect(rebaselineDriverState().watching).toBe(false);
    expect(clock.pending().filter((d) => d === 0)).toHaveLength(2);
    // A forced baseline watch followed.
    await expect.poll(() => ofRoute('snapshot-latest').length).toBe(1);
  });

  it.each([
    { name: 'the workers are stopped', stop: stopCloudSyncWorkers },
    { name: 'cloud sync is switched off', stop: disableCloudSync },
  ])('stops the watcher when $name', async ({ stop }) => {
    await withBusinessData();
    await cloudSyncOn(fake, { biz, token });
    fake.setRebaselineRequired(biz, true);
    startCloudSyncWorkers();
    await runRebaselineDriver();
    expect(rebaselineDriverState().watching).toBe(true);
    stop();
    expect(rebaselineDriverState().watching).toBe(false);
    expect(clock.pending()).not.toContain(REBASELINE_WATCH_MS);
  });

  it('lets a non-primary device with a capture gap send its later changes', async () => {
    await withBusinessData();
    await cloudSyncOn(fake, { biz, token });
    fake.setPrimary(biz, 'the-primary');
    markCaptureGap(biz);
    await journal([{ id: 'later-1', device: deviceId, seq: 1 }]);
    startCloudSyncWorkers();
    await clock.step(); // the push meets the gap and starts the driver
    expect(ofRoute('push')).toEqual([]);
    await expect.poll(() => isCaptureGapLocalOnly()).toBe(true);
    expect(status().rebaselineWaitingOnPrimary).toBe(true);
    await clock.advance(BASE_DELAY_MS);
    expect(ofRoute('push').map((p) => (p.body as { events: { id: string }[] }).events.map((e) => e.id))).toEqual([['later-1']]);
    expect(hasCaptureGap(biz)).toBe(true);
  });

  it('backs off 60, 120 and 240 s after failures, never past 30 minutes, showing the step as retrying', async () => {
    await primaryWithGap();
    fake.setSwitch('rebaseline-request', { status: 500, body: 'down' });
    const waits: number[] = [];
    for (let i = 0; i < 8; i++) {
      await runRebaselineDriver();
      const { notBefore } = rebaselineDriverState();
      waits.push(notBefore - clock.now);
      clock.now = notBefore - 1;
      await runRebaselineDriver(); // too early: nothing sent
      clock.now = notBefore;
    }
    expect(waits).toEqual([60_000, 120_000, 240_000, 480_000, 960_000, 1_800_000, 1_800_000, 1_800_000]);
    expect(REBASELINE_BACKOFF_MAX_MS).toBe(1_800_000);
    expect(ofRoute('rebaseline-request')).toHaveLength(8);
    expect(status()).toMatchObject({
      rebaseline: { startedAt: T0, step: 'checking', retrying: true },
      lastError: 'rebaseline request failed: HTTP 500: down',
    });
  });
});

function brandRow(n: number) {
  return {
    id: `ev-${String(n)}`,
    business_id: biz,
    device_id: 'other',
    seq: n,
    schema_version: SCHEMA_VERSION,
    parent_event_id: null,
    entity_type: 'brands',
    entity_id: `b-${String(n)}`,
    op: 'INSERT',
    payload: brandPayload(`b-${String(n)}`),
    applied_at: '2026-12-01 10:00:00',
  };
}

describe('the baseline watch', () => {
  async function replacedBaseline(): Promise<void> {
    await cloudSyncOn(fake, { biz, token });
    fake.setPrimary(biz, 'the-primary');
    writeBaselineId(biz, 'snap-A');
    fake.setSwitch('snapshot-latest', { status: 200, body: JSON.stringify({ snapshot: { id: 'snap-B' } }) });
  }

  it('asks for a rebuild when the baseline was replaced, and asks again each run until one goes through', async () => {
    await replacedBaseline();
    await runBaselineWatch(true);
    expect(isRebuildFlagged(biz)).toBe(true);
    expect(readBaselineId(biz)).toBe('snap-A');
    expect(requestRebuild.mock.calls).toEqual([[biz, undefined, "the business's cloud copy was replaced (snapshot snap-B)"]]);

    // Still pending: the next run only repeats the request, without asking the server.
    fake.clearLog();
    requestRebuild.mockResolvedValue(true);
    await runBaselineWatch();
    expect(requestRebuild.mock.calls[1]).toEqual([biz, undefined, "the business's cloud copy was replaced"]);
    expect(fake.log).toEqual([]);
    await runBaselineWatch();
    expect(requestRebuild).toHaveBeenCalledTimes(2);
  });

  it('checks at most once per 3 minutes unless forced', async () => {
    await cloudSyncOn(fake, { biz, token });
    await runBaselineWatch();
    clock.now = T0 + BASELINE_CHECK_SPACING_MS - 1;
    await runBaselineWatch();
    expect(ofRoute('state')).toHaveLength(1);
    await runBaselineWatch(true);
    expect(ofRoute('state')).toHaveLength(2);
    clock.now += BASELINE_CHECK_SPACING_MS;
    await runBaselineWatch();
    expect(ofRoute('state')).toHaveLength(3);
  });

  it.each([
    { name: 'while waiting on the primary device', arrange: () => { useSyncStore.setState({ rebaselineWaitingOnPrimary: true }); } },
    { name: 'on a device not hydrated', arrange: () => { useSyncStore.setState({ hydrated: false }); } },
    { name: 'offline', arrange: () => { configureSyncEnv({ ...syncEnv, online: () => false }); } },
  ])('does nothing $name', async ({ arrange }) => {
    await replacedBaseline();
    arrange();
    await runBaselineWatch(true);
    expect(fake.log).toEqual([]);
    expect(isRebuildFlagged(biz)).toBe(false);
  });

  it('runs forced when cloud sync is switched on', async () => {
    await replacedBaseline();
    localStorage.setItem('quillmer-cloud-sync', 'false');
    await runBaselineWatch(); // off: nothing
    expect(fake.log).toEqual([]);
    enableCloudSync(fake.url, token);
    await expect.poll(() => isRebuildFlagged(biz)).toBe(true);
  });
});

describe("the engine's use of snapshots", () => {
  async function unseeded(): Promise<void> {
    await withBusinessData();
    await cloudSyncOn(fake, { biz, token });
    localStorage.removeItem(`quillmer-cloud-seed-done:${biz}`);
    localStorage.removeItem(`quillmer-cloud-seed-acked:${biz}`);
    fake.setSeeded(biz, false);
    await journal([{ id: 'after-seed', device: deviceId, seq: 1 }]);
  }

  it('seeds an unseeded business with a snapshot, then sends its changes in the same cycle', async () => {
    await unseeded();
    startCloudSyncWorkers();
    await clock.step();
    expect(routes()).toEqual(['state', 'snapshot-init', 'snapshot-upload', 'snapshot-complete', 'seed-complete', 'push']);
    expect(fake.latestSnapshot(biz)?.bytes.length).toBeGreaterThan(0);
    expect(localStorage.getItem(`quillmer-cloud-seed-done:${biz}`)).toBe('true');
    expect(localStorage.getItem(`quillmer-cloud-seed-acked:${biz}`)).toBe('true');
    expect(status()).toMatchObject({ seedComplete: true, lastError: null });
  });

  it('skips the upload when this device uploaded one less than 24 hours ago', async () => {
    await unseeded();
    recordSnapshotUpload(biz, T0 - 86_000_000, 0);
    startCloudSyncWorkers();
    await clock.step();
    expect(routes()).toEqual(['state', 'seed-complete', 'push']);
  });

  it('backs the seed off after a failed upload and shows the error', async () => {
    await unseeded();
    fake.setSwitch('snapshot-init', { status: 500 });
    startCloudSyncWorkers();
    await clock.step();
    expect(status().lastError).toBe('snapshot init failed: HTTP 500');
    expect(ofRoute('push')).toEqual([]);
    await clock.advance(SEED_BACKOFF_MIN_MS - 1);
    expect(ofRoute('snapshot-init')).toHaveLength(1);
    await clock.advance(BASE_DELAY_MS);
    expect(ofRoute('snapshot-init')).toHaveLength(2);
  });

  it('starts the re-baseline driver on a push refused for one, and pushes again in 60 s', async () => {
    await withBusinessData();
    await cloudSyncOn(fake, { biz, token });
    fake.setPrimary(biz, 'the-primary');
    await journal([{ id: 'frozen-1', device: deviceId, seq: 1 }]);
    fake.setSwitch('push', { status: 409, times: 1 });
    fake.setRebaselineRequired(biz, true);
    startCloudSyncWorkers();
    await clock.step();
    expect(clock.pending()).toContain(REBASELINE_PUSH_DELAY_MS);
    await expect.poll(() => status().rebaselineWaitingOnPrimary).toBe(true);
    expect(status().lastError).toBeNull();
  });

  it('looks at the baseline at the start of each pull cycle', async () => {
    await cloudSyncOn(fake, { biz, token });
    startCloudSyncWorkers();
    await clock.advance(7_000);
    await expect.poll(() => ofRoute('snapshot-latest').length).toBe(1);
    expect(readBaselineId(biz)).toBeNull(); // the fake has no snapshot: unknown changes nothing
  });
});
