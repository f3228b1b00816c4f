/**
 * For this module's tests only (nothing in the app imports it): one migrated
 * database per test file, emptied between tests back to a device that holds
 * nothing (a full migration per test would cost more than the tests).
 */
import { getRawDbConnection, resetDbConnection } from '../data/database';
import { clearDeviceCache } from '../data/identity';
import { runMigrationsQuietly } from '../data/testing';
import { useSyncStore } from '../sync/status';

export async function migrateEmptyDevice(switchToFreshDatabase: () => string | Promise<string>, deviceId: string): Promise<void> {
  await switchToFreshDatabase();
  resetDbConnection();
  clearDeviceCache();
  localStorage.setItem('device_id', deviceId);
  await runMigrationsQuietly();
}

/** Back to a device that holds no business, its setup state not yet known. */
export async function emptyDevice(): Promise<void> {
  const raw = await getRawDbConnection();
  for (const table of ['event_log', 'audit_logs', 'roles', 'users', 'locations', 'meta', 'devices', 'businesses']) {
    await raw.execute(`DELETE FROM ${table}`, []);
  }
  clearDeviceCache();
  useSyncStore.getState().setSetupState('unknown');
}
