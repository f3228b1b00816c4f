/**
 * A device rebuilt from its business's current cloud copy, against the real
 * native binary and the fake sync server: the safety backup comes first,
 * then the snapshot is staged over the device's own data, and after the
 * restart the fix-up finds the restored business and the rebuild done.
 *
 * Staging restarts the program, so this file has a server of its own; a new
 * start on the same data folder stands for the program's own restart.
 */
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { installMemoryStorage, silenceConsoleInEachTest, switchToFreshDatabase } from '../../test/database';
import { nativeBinaryPath, startNativeServer, type NativeServer } from '../../test/native-server';
import { fakeSyncServerForFile, freshShopDevice, packedDatabaseOf, putSnapshotOnFake, resetSyncState } from '../../test/sync-setup';
import { getRawDbConnection, resetDbConnection } from '../data/database';
import { clearDeviceCache } from '../data/identity';
import { configureHost, invoke } from '../host';
import { getActiveWorkspaceId, OWN_WORKSPACE_ID, workspaceDbFile } from '../workspace/workspaces';
import { configureSyncEnv } from './env';
import { rebuildBackupKey, rebuildRequiredKey, reconcileHydration, requireRebuildFromCloud } from './hydration';
import { applyPendingSnapshotFixup, isHydrated, PENDING_FIXUP_KEY } from './restore';
import { HAS_ONLINE_DB_KEY } from './settings';
import { useSyncStore } from './status';

installMemoryStorage();
const env = { QUILLMER_SNAPSHOT_LOOPBACK_HTTP: '1' };
// Kept across the restart, as a device's data folder is.
const dataDir = mkdtempSync(join(tmpdir(), 'quillmer-rebuild-'));
let native: NativeServer | undefined;
beforeAll(async () => {
  native = await startNativeServer(nativeBinaryPath(), { dataDir, env });
  configureHost({ baseUrl: native.baseUrl, token: native.token, window: 'main' });
}, 60_000);
afterAll(async () => {
  await native?.stop();
  rmSync(dataDir, { recursive: true, force: true });
});
silenceConsoleInEachTest();

const fake = fakeSyncServerForFile();

const backupsIn = (dataDir: string) => (existsSync(join(dataDir, 'backups')) ? readdirSync(join(dataDir, 'backups')) : []);
const servings = (server: NativeServer) => readFileSync(server.logFile, 'utf8').split('\n').filter((line) => line.startsWith('Serving ')).length;

it('takes the safety backup, stages the current snapshot over the device\'s data, and after the restart the rebuild is done', async () => {
  if (!native) throw new Error('the native server has not started');
  resetSyncState();
  configureSyncEnv();

  // The main device, whose snapshot is the business's current cloud copy.
  const shop = await freshShopDevice(fake, 'HW-RB-00000000000000a1');
  fake.setSeeded(shop.biz, true);
  await shop.db.execute("INSERT INTO suppliers (id, business_id, device_id, name) VALUES ('s-new', ?, ?, 'Karachi Traders')", [shop.biz, shop.deviceId]);
  const shopKey = await invoke<string>('get_or_create_db_key', { workspace: getActiveWorkspaceId() });
  const snapshotId = await putSnapshotOnFake(fake, shop.token, await packedDatabaseOf(shop, dataDir), 12);

  // This device: the same business in the own workspace, with data the cloud copy no longer follows.
  const device = await freshShopDevice(fake, 'HW-RB-00000000000000b2', OWN_WORKSPACE_ID, shop.biz);
  await device.db.execute("INSERT INTO suppliers (id, business_id, device_id, name) VALUES ('s-old', ?, ?, 'Old Supplier')", [device.biz, device.deviceId]);
  localStorage.setItem('quillmer-cloud-url', fake.url);
  localStorage.setItem(HAS_ONLINE_DB_KEY, 'true');
  await invoke('set_device_credential', { token: device.token, workspace: OWN_WORKSPACE_ID });
  fake.account.setEscrowKey(device.deviceId, shopKey);
  const backupsBefore = new Set(backupsIn(dataDir));

  await requireRebuildFromCloud(device.biz, 'cursor 3 — behind the baseline');
  expect(await reconcileHydration()).toBe(false);

  // The backup holds this device's data, and came before the download.
  const backup = useSyncStore.getState().rebuildBackup;
  expect(backup).toMatch(/\S/);
  expect(localStorage.getItem(rebuildBackupKey(device.biz))).toBe(backup);
  // Still to be rebuilt until the restored copy is found in place.
  expect(localStorage.getItem(rebuildRequiredKey(device.biz))).toBe('true');
  const made = backupsIn(dataDir).filter((name) => !backupsBefore.has(name));
  expect(made).toHaveLength(1);
  const staged = join(dataDir, `${workspaceDbFile()}.restoring`);
  expect(existsSync(staged)).toBe(true);
  expect(statSync(join(dataDir, 'backups', made[0] ?? '')).mtimeMs).toBeLessThanOrEqual(statSync(staged).mtimeMs);
  expect(JSON.parse(localStorage.getItem(PENDING_FIXUP_KEY) ?? 'null')).toEqual({ businessId: device.biz, upToSeq: 12, snapshotId });
  const first = native;
  await expect.poll(() => servings(first), { timeout: 60_000 }).toBe(2);

  // The program's new start on the same data folder: the staged copy is the database now.
  await native.stop();
  native = await startNativeServer(nativeBinaryPath(), { dataDir, env });
  configureHost({ baseUrl: native.baseUrl, token: native.token, window: 'main' });
  resetDbConnection();
  clearDeviceCache();
  await applyPendingSnapshotFixup();
  const db = await getRawDbConnection();
  expect(await db.select('SELECT id, name FROM suppliers ORDER BY id')).toEqual([{ id: 's-new', name: 'Karachi Traders' }]);
  expect(await db.select('SELECT business_id, cloud_pull_cursor FROM meta WHERE device_id = ?', [device.deviceId])).toEqual([
    { business_id: device.biz, cloud_pull_cursor: 12 },
  ]);
  expect(localStorage.getItem(rebuildRequiredKey(device.biz))).toBeNull();
  expect(localStorage.getItem(PENDING_FIXUP_KEY)).toBeNull();
  expect(isHydrated(device.biz)).toBe(true);
  // The safety backup stays.
  expect(existsSync(join(dataDir, 'backups', made[0] ?? ''))).toBe(true);
  switchToFreshDatabase();
}, 180_000);
