/**
 * The hydration guard against the real native binary and the fake sync
 * server, on a hand-driven clock: the first decision at boot, the full
 * decision with the server, the rebuild's safety backup and its cancel, the
 * fresh start and the periodic guard.
 *
 * Backups cannot be made here (a file stands where the backups folder would
 * be), so every rebuild that gets as far as its backup is held.
 */
import { existsSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer } from '../../test/database';
import { HandClock } from '../../test/hand-clock';
import { fakeSyncServerForFile, freshShopDevice, resetSyncState, syncEnvOnClock, type ShopDevice } from '../../test/sync-setup';
import { getBusinessId } from '../data/identity';
import { invoke } from '../host';
import { configureSyncEnv } from './env';
import {
  acceptFreshStart,
  BACKUP_FAILED_ERROR,
  primeHydrationState,
  reconcileHydration,
  rebuildBackupKey,
  rebuildRequiredKey,
  requireRebuildFromCloud,
  resetHydrationGuard,
  startHydrationGuard,
  stopHydrationGuard,
} from './hydration';
import { isHydrated } from './restore';
import * as snapshotsModule from './snapshots';
import { isRebuildFlagged, setRebuildFlagged, type BaselineCheckResult } from './snapshots';
import { useSyncStore } from './status';

// Spied on the module itself: a mocked module would not reach hydration through the sync modules' own imports of each other.
let baselineCheck: MockInstance<typeof snapshotsModule.checkCloudBaseline>;

const native = startFileNativeServer();
silenceConsoleInEachTest();

const T0 = Date.UTC(2026, 11, 16, 9, 0, 0);
const fake = fakeSyncServerForFile({ now: () => clock.now });
let clock: HandClock;
let device: ShopDevice;

beforeAll(() => {
  const backups = join(native().dataDir, 'backups');
  if (!existsSync(backups)) writeFileSync(backups, 'not a folder');
});

beforeEach(async () => {
  fake.reset();
  localStorage.clear();
  clock = new HandClock(T0);
  syncEnvOnClock(clock);
  resetSyncState();
  resetHydrationGuard();
  baselineCheck = vi.spyOn(snapshotsModule, 'checkCloudBaseline').mockResolvedValue({ result: 'unknown' });
  device = await freshShopDevice(fake, 'HW-H-00000000000000a1');
  fake.setSeeded(device.biz, true);
});
afterEach(() => {
  resetHydrationGuard();
  configureSyncEnv();
});

/** The business keeps a cloud copy and this device is enrolled with the fake. */
async function enrolled(): Promise<void> {
  localStorage.setItem('quillmer-has-online-db', 'true');
  localStorage.setItem('quillmer-cloud-url', fake.url);
  await invoke('set_device_credential', { token: device.token, workspace: localStorage.getItem('quillmer-active-workspace') });
}

async function addLocalData(): Promise<void> {
  await device.db.execute('INSERT INTO suppliers (id, business_id, device_id, name) VALUES (?, ?, ?, ?)', ['s1', device.biz, device.deviceId, 'Karachi Traders']);
}

const state = () => {
  const s = useSyncStore.getState();
  return [s.setupState, s.hydrated];
};
const serverRoutes = () => fake.log.filter((l) => l.route !== 'test').map((l) => l.route);
const requireRebuild = () => {
  localStorage.setItem(rebuildRequiredKey(device.biz), 'true');
};

describe('the first decision at boot', () => {
  const cases: { name: string; keys: (biz: string) => Record<string, string>; data: boolean; expected: [string, boolean] }[] = [
    { name: 'a counter of a local-network server', keys: () => ({ 'quillmer-lan-mode': 'client' }), data: false, expected: ['ready', true] },
    { name: 'a rebuild required, data present', keys: (biz) => ({ [rebuildRequiredKey(biz)]: 'true' }), data: true, expected: ['loading', false] },
    { name: 'local data', keys: () => ({}), data: true, expected: ['ready', true] },
    { name: 'a fresh start chosen', keys: (biz) => ({ [`quillmer-fresh-start:${biz}`]: 'true' }), data: false, expected: ['ready', true] },
    { name: 'no data, a cloud copy kept', keys: () => ({ 'quillmer-has-online-db': 'true' }), data: false, expected: ['loading', false] },
    {
      name: 'no data, a cloud copy kept but found unseeded',
      keys: (biz) => ({ 'quillmer-has-online-db': 'true', [`quillmer-cloud-unseeded:${biz}`]: 'true' }),
      data: false,
      expected: ['choose', true],
    },
    { name: 'no data, no cloud copy', keys: () => ({}), data: false, expected: ['choose', true] },
  ];
  it.each(cases)('$name: $expected', async ({ keys, data, expected }) => {
    for (const [key, value] of Object.entries(keys(device.biz))) localStorage.setItem(key, value);
    if (data) await addLocalData();
    await primeHydrationState();
    expect(state()).toEqual(expected);
    // From local facts only.
    expect(serverRoutes()).toEqual([]);
  });
});

describe('the decision', () => {
  it('a device with local data and no rebuild is ready at once, whatever the server says', async () => {
    await enrolled();
    await addLocalData();
    fake.setSwitch('state', { status: 500 });
    expect(await reconcileHydration()).toBe(true);
    expect(state()).toEqual(['ready', true]);
    expect(isHydrated(device.biz)).toBe(true);
    expect(serverRoutes()).toEqual([]);
  });

  it('a business without a cloud copy and no local data offers the choice; the fresh start makes it ready', async () => {
    expect(await reconcileHydration()).toBe(true);
    expect(state()).toEqual(['choose', true]);
    await acceptFreshStart();
    expect(state()).toEqual(['ready', true]);
    expect(localStorage.getItem(`quillmer-fresh-start:${device.biz}`)).toBe('true');
    // The choice is remembered: the next decision does not offer it again.
    useSyncStore.getState().patch({ setupState: 'unknown' });
    expect(await reconcileHydration()).toBe(true);
    expect(state()).toEqual(['ready', true]);
  });

  it('a fresh device whose server has no snapshot is hydrated, its meta row recreated, and the pull fetches every event', async () => {
    await enrolled();
    expect(await getBusinessId()).toBe(device.biz);
    await device.db.execute('DELETE FROM meta WHERE device_id = ?', [device.deviceId]);
    useSyncStore.getState().patch({ tail: { cursor: 0, latest: 12 } });
    const log = vi.spyOn(console, 'log');
    expect(await reconcileHydration()).toBe(true);
    // Hydrated (sync may run) but still loading: the server holds events this device lacks.
    expect(state()).toEqual(['loading', true]);
    expect(isHydrated(device.biz)).toBe(true);
    expect(log.mock.calls.map((c) => String(c[0]))).toContain(`[hydration] recreated missing meta row for device ${device.deviceId}`);
    expect(await device.db.select('SELECT business_id FROM meta WHERE device_id = ?', [device.deviceId])).toEqual([{ business_id: device.biz }]);
    expect(serverRoutes()).toEqual(['state', 'snapshot-latest']);
  });

  it('a server that has not seeded the business marks it so and offers the choice', async () => {
    await enrolled();
    fake.setSeeded(device.biz, false);
    expect(await reconcileHydration()).toBe(false);
    expect(state()).toEqual(['choose', true]);
    expect(localStorage.getItem(`quillmer-cloud-unseeded:${device.biz}`)).toBe('true');
  });

  it.each([
    [
      'offline',
      async () => {
        syncEnvOnClock(clock, () => false);
        await Promise.resolve();
      },
    ],
    [
      'without a device credential',
      async () => {
        await invoke('set_device_credential', { token: '', workspace: localStorage.getItem('quillmer-active-workspace') });
      },
    ],
    [
      'while a restore waits for its fix-up',
      async () => {
        localStorage.setItem('quillmer-pending-snapshot-fixup', '{}');
        await Promise.resolve();
      },
    ],
  ])('waits in "loading" without asking the server when %s', async (_name, setUp) => {
    await enrolled();
    await setUp();
    expect(await reconcileHydration()).toBe(false);
    expect(state()).toEqual(['loading', false]);
    expect(serverRoutes()).toEqual([]);
  });

  it('shares a running decision with a second call', async () => {
    await enrolled();
    const first = reconcileHydration();
    expect(reconcileHydration()).toBe(first);
    await first;
    expect(serverRoutes().filter((r) => r === 'state')).toHaveLength(1);
  });
});

describe('the rebuild', () => {
  beforeEach(async () => {
    await enrolled();
    await addLocalData();
  });

  it('whose safety backup fails holds the device "loading" with the backup error, and restores nothing', async () => {
    const error = vi.spyOn(console, 'error');
    await requireRebuildFromCloud(device.biz, 'cursor 3 — behind the baseline');
    expect(state()).toEqual(['loading', false]);
    expect(useSyncStore.getState().rebuilding).toBe(true);
    expect(await reconcileHydration()).toBe(false);
    expect(state()).toEqual(['loading', false]);
    expect(useSyncStore.getState()).toMatchObject({ lastError: BACKUP_FAILED_ERROR, rebuildBackup: null, rebuilding: true });
    expect(error.mock.calls.map((c) => String(c[0]))).toContain(
      '[hydration] could not save a local backup, so the rebuild is on hold — this device will not be replaced until a backup succeeds (check free disk space):',
    );
    expect(localStorage.getItem(rebuildRequiredKey(device.biz))).toBe('true');
    expect(serverRoutes()).toEqual([]);
    expect(await device.db.select('SELECT id FROM suppliers')).toEqual([{ id: 's1' }]);

    // Space again: the next try backs up and the error goes; the server has no snapshot, so the device still waits.
    const folder = join(native().dataDir, 'backups');
    rmSync(folder);
    try {
      expect(await reconcileHydration()).toBe(false);
      expect(useSyncStore.getState()).toMatchObject({ lastError: null, rebuilding: true });
      expect(useSyncStore.getState().rebuildBackup).toMatch(/^workspaces\/.+\/manual-quillmer-backup-/);
    } finally {
      rmSync(folder, { recursive: true, force: true });
      writeFileSync(folder, 'not a folder');
    }
    expect(await device.db.select('SELECT id FROM suppliers')).toEqual([{ id: 's1' }]);
  });

  const cancels: { check: BaselineCheckResult; flagged: boolean; cancelled: boolean }[] = [
    { check: { result: 'source', id: 's1' }, flagged: false, cancelled: true },
    { check: { result: 'same', id: 's1' }, flagged: true, cancelled: true },
    { check: { result: 'adopted', id: 's1' }, flagged: true, cancelled: true },
    { check: { result: 'same', id: 's1' }, flagged: false, cancelled: false },
    { check: { result: 'changed', id: 's2', previous: 's1' }, flagged: true, cancelled: false },
    { check: { result: 'unknown' }, flagged: true, cancelled: false },
  ];
  it.each(cancels)('a baseline check answering $check.result (flagged: $flagged) cancels the rebuild: $cancelled', async ({ check, flagged, cancelled }) => {
    baselineCheck.mockResolvedValue(check);
    requireRebuild();
    localStorage.setItem(rebuildBackupKey(device.biz), 'earlier-backup.qmb');
    if (flagged) setRebuildFlagged(device.biz);
    const answer = await reconcileHydration();
    expect(baselineCheck).toHaveBeenCalledWith(device.biz, fake.url, device.token);
    if (cancelled) {
      expect(answer).toBe(true);
      expect(state()).toEqual(['ready', true]);
      expect(localStorage.getItem(rebuildRequiredKey(device.biz))).toBeNull();
      expect(localStorage.getItem(rebuildBackupKey(device.biz))).toBeNull();
      expect(isRebuildFlagged(device.biz)).toBe(false);
      expect(useSyncStore.getState()).toMatchObject({ rebuilding: false, rebuildBackup: null });
      expect(serverRoutes()).toEqual([]);
    } else {
      // The stored backup stands; the server has no snapshot to rebuild from, so the device waits.
      expect(answer).toBe(false);
      expect(state()).toEqual(['loading', false]);
      expect(useSyncStore.getState().rebuildBackup).toBe('earlier-backup.qmb');
      expect(localStorage.getItem(rebuildRequiredKey(device.biz))).toBe('true');
      expect(serverRoutes()).toContain('snapshot-latest');
    }
  });

  it('checks the baseline at most once in 30 s', async () => {
    requireRebuild();
    localStorage.setItem(rebuildBackupKey(device.biz), 'earlier-backup.qmb');
    await reconcileHydration();
    await clock.advance(30_000);
    await reconcileHydration();
    expect(baselineCheck).toHaveBeenCalledTimes(1);
    await clock.advance(1);
    await reconcileHydration();
    expect(baselineCheck).toHaveBeenCalledTimes(2);
  });
});

describe('the periodic guard', () => {
  it.each([
    ['hydrated', true, 3_600_000],
    ['not hydrated', false, 300_000],
  ])('checks 10 s after the start, then again in the interval of a business %s', async (_name, withData, interval) => {
    await enrolled();
    if (withData) await addLocalData();
    else fake.setSwitch('state', { status: 503 });
    startHydrationGuard();
    startHydrationGuard();
    expect(clock.pending()).toEqual([10_000]);
    await clock.advance(10_000);
    expect(isHydrated(device.biz)).toBe(withData);
    expect(clock.pending()).toEqual([interval]);
    stopHydrationGuard();
    expect(clock.pending()).toEqual([]);
  });

  it('does not start on a counter of a local-network server', () => {
    localStorage.setItem('quillmer-lan-mode', 'client');
    startHydrationGuard();
    expect(clock.pending()).toEqual([]);
  });
});
