/**
 * Device eviction against the real native binary and the fake account
 * service: a 401 evicts only once the account service confirms that it no
 * longer knows this device, the business's data goes only after a safety
 * backup, and the wipe leaves an empty schema and nothing in the key-value
 * storage but the device id and the marker.
 */
import { existsSync, mkdirSync, readdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToFreshDatabase } from '../../test/database';
import { fakeSyncServerForFile, freshShopDevice, resetSyncState, type ShopDevice } from '../../test/sync-setup';
import { resetDbConnection } from '../data/database';
import { invoke } from '../host';
import { workspaceDbFile } from '../workspace/workspaces';
import { reconcileDeviceKeyEscrow } from './account';
import { configureSyncEnv } from './env';
import {
  completeEviction,
  EVICTION_EVENT,
  EVICTION_MARKER_KEY,
  factoryResetLocalDevice,
  getEvictionInfo,
  handleDeviceRemoved,
  verifyDeviceStillEnrolled,
} from './eviction';
import { readCloudToken, setCloudToken } from './settings';

const native = startFileNativeServer();
silenceConsoleInEachTest();
const fake = fakeSyncServerForFile();

let device: ShopDevice;
let workspace: string;

// The safety backup is of the device's own shop database: it must exist.
beforeAll(async () => {
  const key = await invoke<string>('get_or_create_db_key', { workspace: 'own' });
  await invoke('plugin:sql|load', { db: 'sqlite:quillmer.db', key });
});

beforeEach(async () => {
  fake.reset();
  localStorage.clear();
  sessionStorage.clear();
  configureSyncEnv();
  resetSyncState();
  device = await freshShopDevice(fake, 'HW-E-00000000000000a1');
  workspace = localStorage.getItem('quillmer-active-workspace') ?? '';
  await device.db.execute('INSERT INTO suppliers (id, business_id, device_id, name) VALUES (?, ?, ?, ?)', ['s1', device.biz, device.deviceId, 'Karachi Traders']);
  localStorage.setItem('quillmer-has-online-db', 'true');
  localStorage.setItem('quillmer-cloud-url', fake.url);
  localStorage.setItem('quillmer-cloud-sync', 'true');
  sessionStorage.setItem('quillmer-session', 'open');
  await invoke('set_device_credential', { token: device.token, workspace });
  await setCloudToken(device.token);
});
afterEach(() => {
  vi.unstubAllGlobals();
  configureSyncEnv();
});

/** This device's credential as the fake no longer knows it: the device was removed. */
async function removedOnTheServer(): Promise<void> {
  await invoke('set_device_credential', { token: 'tok-removed', workspace });
}

const shopBackups = async () => JSON.stringify(await invoke<unknown>('list_local_backups', {}));
/** The workspace's own backups folder: the device here is a branch-like workspace, whose safety backups stay apart from the shop's. */
const workspaceBackupFolder = () => join(native().dataDir, 'backups', 'workspaces', workspaceDbFile(workspace).replace(/\.db$/, ''));
const backups = () => (existsSync(workspaceBackupFolder()) ? readdirSync(workspaceBackupFolder()).sort().join(',') : '');
const suppliers = () => device.db.select('SELECT id FROM suppliers');
const meRequests = () => fake.log.filter((l) => l.route === 'devices-me');
const warnings = (spy: { mock: { calls: unknown[][] } }) => spy.mock.calls.map((c) => String(c[0]));

describe('a 401 that is not confirmed removes nothing', () => {
  it('while offline, nothing is asked and nothing removed', async () => {
    await removedOnTheServer();
    configureSyncEnv({ online: () => false });
    await handleDeviceRemoved('cloud-push');
    expect(fake.log.filter((l) => l.route !== 'test')).toEqual([]);
    expect(await suppliers()).toEqual([{ id: 's1' }]);
    expect(localStorage.getItem(EVICTION_MARKER_KEY)).toBeNull();
  });

  it.each([
    ['still knows this device', undefined],
    ['fails', { status: 500 }],
    ['drops the connection', { drop: 'reset' as const }],
  ])('when the account service %s', async (_name, answer) => {
    if (answer) fake.setSwitch('devices-me', answer);
    const before = backups();
    const warn = vi.spyOn(console, 'warn');
    await handleDeviceRemoved('cloud-pull');
    expect(meRequests().length).toBeGreaterThan(0);
    expect(warnings(warn).some((l) => l.startsWith('[eviction] a 401 (source=cloud-pull)'))).toBe(true);
    expect(await suppliers()).toEqual([{ id: 's1' }]);
    expect(localStorage.getItem(EVICTION_MARKER_KEY)).toBeNull();
    expect(localStorage.getItem('quillmer-cloud-sync')).toBe('true');
    expect(await invoke('get_device_credential', { workspace })).toBe(device.token);
    expect(backups()).toBe(before);
  });
});

describe('a confirmed removal', () => {
  it('backs up, writes the marker, tells the window, and wipes all but the device id and the marker', async () => {
    await removedOnTheServer();
    const before = backups();
    const window = new EventTarget();
    vi.stubGlobal('window', window);
    const markerAtEvent: (string | null)[] = [];
    window.addEventListener(EVICTION_EVENT, () => markerAtEvent.push(localStorage.getItem(EVICTION_MARKER_KEY)));

    // The escrow's 401 hands over to the eviction.
    await reconcileDeviceKeyEscrow();

    const info = getEvictionInfo();
    expect(info).toMatchObject({ businessId: device.biz, businessName: 'Shop', at: expect.stringMatching(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/) as unknown });
    // A backup of this workspace's database, apart from the shop's list, so no restore of the shop offers it.
    const name = info?.backupName ?? '';
    expect(name.startsWith(`workspaces/${workspaceDbFile(workspace).replace(/\.db$/, '')}/manual-quillmer-backup-`)).toBe(true);
    expect(backups()).not.toBe(before);
    expect(backups()).toContain(name.split('/').at(-1));
    expect(await shopBackups()).not.toContain(name.split('/').at(-1));
    const identity = await invoke<{ businessId: string }>('inspect_backup_file', { srcPath: join(native().dataDir, 'backups', name) });
    expect(identity.businessId).toBe(device.biz);
    expect(markerAtEvent).toHaveLength(1);
    expect(markerAtEvent[0]).not.toBeNull();

    const keys = Array.from({ length: localStorage.length }, (_, i) => localStorage.key(i)).sort();
    expect(keys).toEqual(['device_id', EVICTION_MARKER_KEY]);
    expect(sessionStorage.length).toBe(0);
    expect(await invoke('get_device_credential', { workspace })).toBeFalsy();
    expect(readCloudToken()).toBeUndefined();
    // The schema is there again, empty.
    expect(await suppliers()).toEqual([]);
    expect(await device.db.select('SELECT id FROM businesses')).toEqual([]);
    expect((await device.db.select<{ n: number }>('SELECT COUNT(*) AS n FROM _migrations'))[0]?.n).toBeGreaterThan(0);

    // Continuing wipes again and removes the marker; the device id stays.
    await completeEviction();
    expect(getEvictionInfo()).toBeUndefined();
    expect(localStorage.getItem('device_id')).toBe('HW-E-00000000000000a1');
  });

  it.each([
    ['the account service answers 200', undefined, false],
    ['the account service answers 401', 'removed', true],
  ])('at boot, the enrolment check decides by itself when %s', async (_name, removed, evicted) => {
    if (removed) await removedOnTheServer();
    await verifyDeviceStillEnrolled();
    expect(getEvictionInfo() !== undefined).toBe(evicted);
    expect(await suppliers()).toEqual(evicted ? [] : [{ id: 's1' }]);
    // Its own 401 is the confirmation: the account service is asked once.
    expect(meRequests()).toHaveLength(1);
  });

  it('removes nothing and writes no marker when the safety backup fails', async () => {
    await removedOnTheServer();
    const folder = join(native().dataDir, 'backups');
    const aside = `${folder}.aside`;
    mkdirSync(folder, { recursive: true });
    renameSync(folder, aside);
    writeFileSync(folder, 'not a folder');
    const error = vi.spyOn(console, 'error');
    try {
      await handleDeviceRemoved('devices-tab');
    } finally {
      rmSync(folder);
      renameSync(aside, folder);
    }
    expect(warnings(error)).toContain('[eviction] could not save a safety backup, so nothing is removed from this device:');
    expect(localStorage.getItem(EVICTION_MARKER_KEY)).toBeNull();
    expect(await suppliers()).toEqual([{ id: 's1' }]);
    expect(localStorage.getItem('quillmer-has-online-db')).toBe('true');
  });
});

describe('the wipe', () => {
  it('empties a table that cannot be dropped in any pass', async () => {
    // A table outside the plain names refers to it, so its drop fails every time; its delete clears the referring rows first.
    await device.db.execute('CREATE TABLE keep_me (id TEXT PRIMARY KEY)');
    await device.db.execute('CREATE TABLE "keep-me-refs" (id TEXT PRIMARY KEY, keep_id TEXT NOT NULL REFERENCES keep_me(id))');
    await device.db.execute('CREATE TRIGGER keep_me_clear BEFORE DELETE ON keep_me BEGIN DELETE FROM "keep-me-refs" WHERE keep_id = OLD.id; END');
    await device.db.execute("INSERT INTO keep_me (id) VALUES ('k1'), ('k2')");
    await device.db.execute(`INSERT INTO "keep-me-refs" (id, keep_id) VALUES ('r1', 'k1')`);
    const warn = vi.spyOn(console, 'warn');
    await factoryResetLocalDevice();
    expect(warnings(warn)).toContain('[eviction] keep_me could not be dropped — emptied instead');
    expect(await device.db.select('SELECT id FROM keep_me')).toEqual([]);
    expect(await suppliers()).toEqual([]);
  });

  it('that cannot reach the database keeps the marker and rejects the continue', async () => {
    localStorage.setItem(EVICTION_MARKER_KEY, JSON.stringify({ businessId: device.biz, businessName: 'Shop', at: '2026-12-16 09:00:00' }));
    // A folder where the database file would be: it cannot be opened.
    switchToFreshDatabase();
    mkdirSync(join(native().dataDir, workspaceDbFile()));
    resetDbConnection();
    const error = vi.spyOn(console, 'error');
    await expect(completeEviction()).rejects.toThrow();
    expect(warnings(error)).toContain('[eviction] database reset failed:');
    expect(getEvictionInfo()).toMatchObject({ businessId: device.biz });
    // The rest of the wipe went on.
    expect(localStorage.getItem('quillmer-cloud-url')).toBeNull();
  });
});

describe('the wipe on the own shop', () => {
  it('removes the business files, older backups included, but keeps the safety backup the marker names', async () => {
    localStorage.removeItem('quillmer-active-workspace');
    resetDbConnection();
    const folder = join(native().dataDir, 'backups');
    const safety = await invoke<string>('create_manual_backup', {});
    writeFileSync(join(folder, 'quillmer-backup-older.db.gz'), 'older');
    mkdirSync(join(native().dataDir, 'media'), { recursive: true });
    writeFileSync(join(native().dataDir, 'media', 'logo.png'), 'png');
    localStorage.setItem(EVICTION_MARKER_KEY, JSON.stringify({ businessId: device.biz, businessName: 'Shop', at: '2026-12-16 09:00:00', backupName: safety }));
    await factoryResetLocalDevice();
    expect(existsSync(join(native().dataDir, 'media'))).toBe(false);
    expect(readdirSync(folder)).toEqual([safety]);
  });
});
