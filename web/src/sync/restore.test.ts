/**
 * The snapshot restore against the real native binary and the fake sync
 * server: the answers before any download, the native download and staging
 * of a real encrypted snapshot, the refusals of a download address, and the
 * fix-up that adapts a restored database to this device after the restart.
 *
 * The native server here allows plain http to this machine for the download
 * (the fake runs on 127.0.0.1). A staged restore restarts the native server,
 * so the one test that stages runs last.
 */
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installMemoryStorage, silenceConsoleInEachTest, switchToFreshDatabase } from '../../test/database';
import { nativeBinaryPath, startNativeServer, type NativeServer } from '../../test/native-server';
import { fakeSyncServerForFile, freshShopDevice, packedDatabaseOf, putSnapshotOnFake, resetSyncState, type ShopDevice } from '../../test/sync-setup';
import { getRawDbConnection, resetDbConnection, type PlainHandle } from '../data/database';
import { clearDeviceCache, getDeviceId } from '../data/identity';
import { runMigrationsWithReport } from '../data/migrate';
import { MIGRATIONS } from '../data/migrations';
import { configureHost, invoke } from '../host';
import { getActiveWorkspaceId, workspaceDbFile } from '../workspace/workspaces';
import { configureSyncEnv } from './env';
import {
  applyPendingSnapshotFixup,
  CATCH_UP_KEY,
  hasAppliedSnapshotFor,
  isHydrated,
  isSnapshotRestorePending,
  maybeRestoreFromSnapshot,
  PENDING_FIXUP_KEY,
  readAppliedSnapshots,
  readCatchUpMarker,
  restoreFromLatestSnapshot,
  snapshotDownloadTarget,
} from './restore';
import { isSeedDone } from './settings';
import { readBaselineId } from './snapshots';
import { useSyncStore } from './status';

installMemoryStorage();
let native: NativeServer | undefined;
beforeAll(async () => {
  native = await startNativeServer(nativeBinaryPath(), { env: { QUILLMER_SNAPSHOT_LOOPBACK_HTTP: '1' } });
  configureHost({ baseUrl: native.baseUrl, token: native.token, window: 'main' });
}, 60_000);
afterAll(async () => {
  await native?.stop();
});
silenceConsoleInEachTest();

const fake = fakeSyncServerForFile();

beforeEach(() => {
  fake.reset();
  localStorage.clear();
  resetSyncState();
  configureSyncEnv();
});
afterEach(() => {
  configureSyncEnv();
});

const dataDir = () => {
  if (!native) throw new Error('the native server has not started');
  return native.dataDir;
};

const logLines = (spy: { mock: { calls: unknown[][] } }) => spy.mock.calls.map((c) => String(c[0]));

/** A device that joins business `biz` with an empty database in a workspace of its own. */
async function joiningDevice(biz: string, hardwareId: string): Promise<{ db: PlainHandle; deviceId: string; token: string; workspace: string }> {
  const workspace = switchToFreshDatabase();
  resetDbConnection();
  clearDeviceCache();
  localStorage.setItem('device_id', hardwareId);
  const db = await getRawDbConnection();
  await runMigrationsWithReport(MIGRATIONS);
  const deviceId = await getDeviceId();
  const token = fake.mintToken(biz, deviceId);
  localStorage.setItem('quillmer-cloud-url', fake.url);
  await invoke('set_device_credential', { token, workspace });
  return { db, deviceId, token, workspace };
}

async function addSupplier(db: PlainHandle, biz: string, deviceId: string): Promise<void> {
  await db.execute('INSERT INTO suppliers (id, business_id, device_id, name) VALUES (?, ?, ?, ?)', [`s-${biz}`, biz, deviceId, 'Karachi Traders']);
}

const snapshotRoutes = () => fake.log.filter((l) => l.route === 'snapshot-latest' || l.route === 'snapshot-download');

describe('the restore answers before any download', () => {
  const cases: { name: string; server: (biz: string) => void; expected: string; asksForSnapshot: boolean }[] = [
    { name: 'a business the server has not seeded', server: (biz) => { fake.setSeeded(biz, false); }, expected: 'not-seeded', asksForSnapshot: false },
    {
      name: 'a business waiting for a re-baseline',
      server: (biz) => {
        fake.setSeeded(biz, true);
        fake.setRebaselineRequired(biz, true);
      },
      expected: 'unavailable',
      asksForSnapshot: false,
    },
    { name: 'a seeded business without a snapshot', server: (biz) => { fake.setSeeded(biz, true); }, expected: 'no-snapshot', asksForSnapshot: true },
    {
      name: 'a state that answers 500',
      server: (biz) => {
        fake.setSeeded(biz, true);
        fake.setSwitch('state', { status: 500 });
      },
      expected: 'unavailable',
      asksForSnapshot: false,
    },
  ];
  it.each(cases)('$name: $expected', async ({ server, expected, asksForSnapshot }) => {
    const biz = fake.addBusiness();
    const { token } = await joiningDevice(biz, 'HW-R-000000000000000a');
    server(biz);
    fake.clearLog();
    expect(await restoreFromLatestSnapshot({ businessId: biz, cloudUrl: fake.url, token })).toEqual({ result: expected });
    expect(snapshotRoutes().map((l) => l.route)).toEqual(asksForSnapshot ? ['snapshot-latest'] : []);
    expect(localStorage.getItem(PENDING_FIXUP_KEY)).toBeNull();
    expect(useSyncStore.getState().restorePhase).toBe('idle');
  });

  it('maybeRestoreFromSnapshot on a device whose journal has rows never asks the server', async () => {
    const biz = fake.addBusiness();
    fake.setSeeded(biz, true);
    const { db, deviceId, token } = await joiningDevice(biz, 'HW-R-000000000000000b');
    await db.execute(
      "INSERT INTO event_log (id, business_id, device_id, seq, entity_type, entity_id, op, payload, applied_at) VALUES ('e1', ?, ?, 1, 'suppliers', 'x', 'INSERT', '{}', '2026-12-16 09:00:00')",
      [biz, deviceId],
    );
    fake.clearLog();
    expect(await maybeRestoreFromSnapshot({ businessId: biz, cloudUrl: fake.url, token })).toEqual({ applied: false });
    expect(fake.log).toEqual([]);
  });
});

describe('the download address', () => {
  const base = 'https://sync.example.com/';
  const cases: { path: string; url: string; token: string; shown: string }[] = [
    { path: '/api/sync/snapshot/s1/data', url: 'https://sync.example.com/api/sync/snapshot/s1/data', token: 'T', shown: 'https://sync.example.com/api/sync/snapshot/s1/data' },
    { path: 'api/sync/snapshot/s1/data?sig=abc', url: 'https://sync.example.com/api/sync/snapshot/s1/data?sig=abc', token: 'T', shown: 'https://sync.example.com/api/sync/snapshot/s1/data' },
    { path: 'https://sync.example.com/x?sig=abc', url: 'https://sync.example.com/x?sig=abc', token: 'T', shown: 'https://sync.example.com/x' },
    // Another origin gets no credential: not another host, port or scheme of the same name.
    { path: 'https://files.example.net/snap.gz?sig=abc', url: 'https://files.example.net/snap.gz?sig=abc', token: '', shown: 'https://files.example.net/snap.gz' },
    { path: 'https://sync.example.com:8443/snap.gz', url: 'https://sync.example.com:8443/snap.gz', token: '', shown: 'https://sync.example.com:8443/snap.gz' },
  ];
  it.each(cases)('$path', ({ path, url, token, shown }) => {
    expect(snapshotDownloadTarget(path, base, 'T')).toEqual({ url, token, shown });
  });

  it.each(['http://files.example.net/snap.gz', 'http://sync.example.com/snap.gz'])(
    'refuses %s: another origin, not https',
    (path) => {
      expect(snapshotDownloadTarget(path, base, 'T')).toBeUndefined();
    },
  );

  it('a record naming a plain-http address elsewhere answers "unavailable" without a download or a marker', async () => {
    const biz = fake.addBusiness();
    fake.setSeeded(biz, true);
    const { token } = await joiningDevice(biz, 'HW-R-000000000000000c');
    fake.setSwitch('snapshot-latest', {
      status: 200,
      body: JSON.stringify({ snapshot: { id: 's-far', up_to_seq: 3, download_path: 'http://files.example.net/s-far.gz', size_bytes: 10 } }),
    });
    const warn = vi.spyOn(console, 'warn');
    expect(await restoreFromLatestSnapshot({ businessId: biz, cloudUrl: fake.url, token })).toEqual({ result: 'unavailable' });
    expect(logLines(warn).some((l) => l.includes('not https'))).toBe(true);
    expect(localStorage.getItem(PENDING_FIXUP_KEY)).toBeNull();
  });
});

describe('the fix-up after the restart', () => {
  let device: ShopDevice;
  beforeEach(async () => {
    device = await freshShopDevice(fake, 'HW-R-00000000000000f1');
  });

  const cursor = async () =>
    (await device.db.select<{ c: number | null }>('SELECT cloud_pull_cursor AS c FROM meta WHERE device_id = ?', [device.deviceId]))[0]?.c;

  it('adapts a restored database to this device once per snapshot', async () => {
    // Another device's database of business b1, as the restart swapped it in.
    await device.db.execute("INSERT INTO businesses (id, name) VALUES ('b1', 'Madina Store')");
    await addSupplier(device.db, 'b1', 'another-device');
    localStorage.setItem(PENDING_FIXUP_KEY, JSON.stringify({ businessId: 'b1', upToSeq: 420, snapshotId: 's9' }));
    expect(isSnapshotRestorePending()).toBe(true);
    const warn = vi.spyOn(console, 'warn');
    await applyPendingSnapshotFixup();
    expect(warn.mock.calls.filter((c) => String(c[0]).startsWith("[snapshot"))).toEqual([]);

    expect(await cursor()).toBe(420);
    expect((await device.db.select<{ b: string }>('SELECT business_id AS b FROM meta WHERE device_id = ?', [device.deviceId]))[0]?.b).toBe('b1');
    expect(readCatchUpMarker()).toEqual({ businessId: 'b1', fromSeq: 420 });
    expect(readBaselineId('b1')).toBe('s9');
    expect([isSeedDone('b1'), isHydrated('b1')]).toEqual([true, true]);
    const applied = await readAppliedSnapshots();
    expect(applied).toEqual([{ snapshot_id: 's9', business_id: 'b1', up_to_seq: 420, applied_at: expect.stringMatching(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/) as unknown }]);
    expect(await hasAppliedSnapshotFor('b1')).toBe(true);
    expect(await hasAppliedSnapshotFor(device.biz)).toBe(false);
    // Written with two-space indentation.
    const text = await invoke<string>('read_snapshot_state', { workspace: getActiveWorkspaceId() });
    expect(text).toBe(JSON.stringify({ applied }, null, 2));
    expect(localStorage.getItem(PENDING_FIXUP_KEY)).toBeNull();
    expect(isSnapshotRestorePending()).toBe(false);

    // The same snapshot again adds no second record.
    localStorage.setItem(PENDING_FIXUP_KEY, JSON.stringify({ businessId: 'b1', upToSeq: 420, snapshotId: 's9' }));
    await applyPendingSnapshotFixup();
    expect(await readAppliedSnapshots()).toHaveLength(1);
  });

  it('drops a marker over a database without the business data, changing nothing else', async () => {
    await device.db.execute('UPDATE meta SET cloud_pull_cursor = 7 WHERE device_id = ?', [device.deviceId]);
    localStorage.setItem(PENDING_FIXUP_KEY, JSON.stringify({ businessId: 'b1', upToSeq: 420, snapshotId: 's9' }));
    const warn = vi.spyOn(console, 'warn');
    await applyPendingSnapshotFixup();
    expect(logLines(warn)).toContain(
      '[snapshot restore] pending fixup found but the database holds no business data — the restore never completed (app closed mid-download?). Dropping the marker; the hydration guard will download it again.',
    );
    expect(await cursor()).toBe(7);
    expect(localStorage.getItem(CATCH_UP_KEY)).toBeNull();
    expect(readBaselineId('b1')).toBeNull();
    expect(await readAppliedSnapshots()).toEqual([]);
    expect(localStorage.getItem(PENDING_FIXUP_KEY)).toBeNull();
  });

  it('removes a marker that is not JSON and does nothing else', async () => {
    await addSupplier(device.db, device.biz, device.deviceId);
    localStorage.setItem(PENDING_FIXUP_KEY, '{"businessId": "b1", upToSeq');
    await applyPendingSnapshotFixup();
    expect(localStorage.getItem(PENDING_FIXUP_KEY)).toBeNull();
    expect(await cursor()).toBe(0);
    expect(localStorage.getItem(CATCH_UP_KEY)).toBeNull();
  });

  it.each([
    ['missing', undefined],
    ['empty', ''],
    ['not a list', '{"applied": {"snapshot_id": "s1"}}'],
    ['not JSON', 'applied: s1'],
  ])('reads a state file that is %s as no records', async (_name, content) => {
    if (content !== undefined) await invoke('write_snapshot_state', { content, workspace: getActiveWorkspaceId() });
    expect(await readAppliedSnapshots()).toEqual([]);
  });
});

describe('the download and staging', () => {
  it('a failing download leaves no fix-up marker and logs the address without its query', async () => {
    const biz = fake.addBusiness();
    fake.setSeeded(biz, true);
    const { token } = await joiningDevice(biz, 'HW-R-00000000000000d1');
    fake.setSwitch('snapshot-latest', {
      status: 200,
      body: JSON.stringify({ snapshot: { id: 'gone', up_to_seq: 3, download_path: '/api/sync/snapshot/gone/data?sig=secret', size_bytes: 10 } }),
    });
    const log = vi.spyOn(console, 'log');
    const warn = vi.spyOn(console, 'warn');
    expect(await restoreFromLatestSnapshot({ businessId: biz, cloudUrl: fake.url, token })).toEqual({ result: 'unavailable' });
    expect(logLines(log)).toContain(`[snapshot restore] downloading snapshot gone (up_to_seq=3) from ${fake.url}/api/sync/snapshot/gone/data`);
    expect(logLines(warn)).toContain('[snapshot restore] download/stage failed (will retry):');
    expect(fake.log.find((l) => l.route === 'snapshot-download')?.query).toEqual({ sig: 'secret' });
    expect(localStorage.getItem(PENDING_FIXUP_KEY)).toBeNull();
    expect(useSyncStore.getState()).toMatchObject({ restorePhase: 'idle', restoreProgress: null });
  });

  it('an encrypted snapshot is "unavailable" without its key, and staged once the escrow holds it', async () => {
    // The uploading shop: its database on disk, encrypted with its own key.
    const shop = await freshShopDevice(fake, 'HW-R-00000000000000e1');
    await addSupplier(shop.db, shop.biz, shop.deviceId);
    const shopKey = await invoke<string>('get_or_create_db_key', { workspace: getActiveWorkspaceId() });
    const snapshotId = await putSnapshotOnFake(fake, shop.token, await packedDatabaseOf(shop, dataDir()), 17);

    const joining = await joiningDevice(shop.biz, 'HW-R-00000000000000e2');
    const request = { businessId: shop.biz, cloudUrl: fake.url, token: joining.token };
    const warn = vi.spyOn(console, 'warn');
    expect(await restoreFromLatestSnapshot(request)).toEqual({ result: 'unavailable' });
    expect(logLines(warn)).toContain(
      "[snapshot restore] snapshot is NOT decryptable with the current key, the server-provided uploader key (absent — is the uploader's key escrowed? re-upload a snapshot after this server update), or this device's own escrowed key — cannot restore yet.",
    );
    expect(localStorage.getItem(PENDING_FIXUP_KEY)).toBeNull();
    expect(existsSync(join(dataDir(), `${workspaceDbFile()}.restoring`))).toBe(false);

    // With the shop's key escrowed for this device the snapshot opens: staged, and the program restarts.
    fake.account.setEscrowKey(joining.deviceId, shopKey);
    const log = vi.spyOn(console, 'log');
    const phases: string[] = [];
    const unsubscribe = useSyncStore.subscribe((s) => phases.push(s.restorePhase));
    const outcome = await restoreFromLatestSnapshot(request);
    unsubscribe();
    expect(outcome).toEqual({ result: 'restored', willExit: true });
    expect(JSON.parse(localStorage.getItem(PENDING_FIXUP_KEY) ?? 'null')).toEqual({ businessId: shop.biz, upToSeq: 17, snapshotId });
    expect(logLines(log).find((l) => l.startsWith('[snapshot restore] staged '))).toMatch(/^\[snapshot restore\] staged \d+ bytes \(opened with candidate key\)/);
    expect(phases[0]).toBe('checking');
    expect(phases).toContain('downloading');
    expect(phases.at(-1)).toBe('idle');
    expect(existsSync(join(dataDir(), `${workspaceDbFile()}.restoring`))).toBe(true);
    // The download carried the device's credential: the address is the sync server's own.
    expect(fake.log.filter((l) => l.route === 'snapshot-download').map((l) => l.authorization)).toEqual([
      `Bearer ${joining.token}`,
      `Bearer ${joining.token}`,
    ]);
  });
});
