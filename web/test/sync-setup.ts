/**
 * Set-up shared by the sync tests that run against the fake sync server and
 * the real native binary: the server for the file, a fresh device of a new
 * business, the engine's state put back, and cloud sync switched on.
 */
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { afterAll, beforeAll } from 'vitest';
import { startFakeSyncServer, type FakeSyncServer, type FakeSyncServerOptions } from '../../tests/fakes/sync-server';
import { useAuthStore } from '../src/auth/store';
import { getRawDbConnection, resetDbConnection, type PlainHandle } from '../src/data/database';
import { clearDeviceCache, getDeviceId } from '../src/data/identity';
import { runMigrationsWithReport } from '../src/data/migrate';
import { MIGRATIONS } from '../src/data/migrations';
import { resetSyncEngine } from '../src/sync/engine';
import { configureSyncEnv } from '../src/sync/env';
import { resetCloudTokenCache, setCloudToken } from '../src/sync/settings';
import { INITIAL_SYNC_FIELDS, useSyncStore } from '../src/sync/status';
import { workspaceDbFile } from '../src/workspace/workspaces';
import { switchToMigratedDatabase } from './database';
import type { HandClock } from './hand-clock';

/**
 * The fake sync server of the whole file, started before its first test and
 * stopped after its last. What answers stands for that server, so it is
 * usable only inside tests and hooks.
 */
export function fakeSyncServerForFile(options?: FakeSyncServerOptions): FakeSyncServer {
  let server: FakeSyncServer | undefined;
  beforeAll(async () => {
    server = await startFakeSyncServer(options);
  });
  afterAll(async () => {
    await server?.stop();
  });
  return new Proxy({} as FakeSyncServer, {
    get(_target, key) {
      if (!server) throw new Error('the fake sync server is used before it has started');
      return Reflect.get(server, key) as unknown;
    },
  });
}

export interface ShopDevice {
  db: PlainHandle;
  deviceId: string;
  biz: string;
  /** The device's credential on the fake server. */
  token: string;
}

/**
 * A fresh, migrated database for a device of the given hardware id, in a
 * business new to the fake server: its business, device and meta rows
 * written and its credential minted. With `workspace` that workspace's
 * database is used instead of a new one: "own" is the one file the native
 * side packages as a snapshot, shared by the file's tests, so each test
 * gives its device a hardware id of its own. With `business`, a second
 * device of that business instead of a new one.
 */
export async function freshShopDevice(fake: FakeSyncServer, hardwareId: string, workspace?: string, business?: string): Promise<ShopDevice> {
  if (workspace === undefined) await switchToMigratedDatabase();
  else localStorage.setItem('quillmer-active-workspace', workspace);
  resetDbConnection();
  clearDeviceCache();
  localStorage.setItem('device_id', hardwareId);
  const db = await getRawDbConnection();
  await runMigrationsWithReport(MIGRATIONS);
  const deviceId = await getDeviceId();
  const biz = business ?? fake.addBusiness();
  await db.execute('INSERT INTO businesses (id, name) VALUES (?, ?)', [biz, 'Shop']);
  await db.execute('INSERT INTO devices (id, business_id) VALUES (?, ?)', [deviceId, biz]);
  await db.execute('INSERT INTO meta (device_id, business_id) VALUES (?, ?)', [deviceId, biz]);
  return { db, deviceId, biz, token: fake.mintToken(biz, deviceId) };
}

/** The sync surroundings on the hand clock's time and timers. */
export function syncEnvOnClock(clock: HandClock, online: () => boolean = () => true): void {
  configureSyncEnv({ now: () => clock.now, setTimer: clock.setTimer, clearTimer: clock.clearTimer, online });
}

/** The engine, the cached token and the sync status as at start-up, a user signed in, not a local-network client. */
export function resetSyncState(): void {
  resetSyncEngine();
  resetCloudTokenCache();
  useSyncStore.setState({ ...INITIAL_SYNC_FIELDS });
  useAuthStore.setState({ isAuthenticated: true });
  localStorage.removeItem('quillmer-lan-mode');
}

/** Cloud sync switched on for the business, seeded on both sides, with the device's credential stored. */
export async function cloudSyncOn(
  fake: FakeSyncServer,
  device: Pick<ShopDevice, 'biz' | 'token'>,
  { realtime = true, url = fake.url }: { realtime?: boolean; url?: string } = {},
): Promise<void> {
  localStorage.setItem('quillmer-cloud-sync', 'true');
  localStorage.setItem('quillmer-cloud-url', url);
  localStorage.setItem('quillmer-sync-realtime', realtime ? 'true' : 'false');
  localStorage.setItem(`quillmer-cloud-seed-done:${device.biz}`, 'true');
  localStorage.setItem(`quillmer-cloud-seed-acked:${device.biz}`, 'true');
  fake.setSeeded(device.biz, true);
  await setCloudToken(device.token);
}

async function syncCall<T>(fake: FakeSyncServer, token: string, path: string, init: { method?: string; json?: unknown; bytes?: Buffer } = {}): Promise<T> {
  const headers: Record<string, string> = { Authorization: `Bearer ${token}` };
  let body: BodyInit | undefined;
  if (init.json !== undefined) {
    headers['Content-Type'] = 'application/json';
    body = JSON.stringify(init.json);
  } else if (init.bytes) {
    headers['Content-Type'] = 'application/octet-stream';
    body = new Uint8Array(init.bytes);
  }
  const res = await fetch(`${fake.url}${path}`, { method: init.method ?? 'GET', headers, body });
  if (!res.ok) throw new Error(`${path}: HTTP ${String(res.status)}`);
  return (await res.json()) as T;
}

/** Puts `bytes` on the fake as the business's latest snapshot, as its device would; answers its id. */
export async function putSnapshotOnFake(fake: FakeSyncServer, token: string, bytes: Buffer, upToSeq: number): Promise<string> {
  const init = await syncCall<{ snapshot_id: string; upload_path: string }>(fake, token, '/api/sync/snapshot/init', { method: 'POST', json: {} });
  await syncCall(fake, token, init.upload_path, { method: 'PUT', bytes });
  await syncCall(fake, token, '/api/sync/snapshot/complete', { method: 'POST', json: { snapshot_id: init.snapshot_id, up_to_seq: upToSeq } });
  return init.snapshot_id;
}

/** The active workspace's database file as it lies on disk (encrypted with its key), packed as a snapshot. */
export async function packedDatabaseOf(device: Pick<ShopDevice, 'db'>, dataDir: string): Promise<Buffer> {
  await device.db.execute('PRAGMA wal_checkpoint(TRUNCATE)');
  const file = readFileSync(join(dataDir, workspaceDbFile()));
  // Only the workspace's own key opens it: never the plaintext header.
  if (file.subarray(0, 15).toString('latin1') === 'SQLite format 3') throw new Error('the database file on disk is not encrypted');
  return gzipSync(file);
}
