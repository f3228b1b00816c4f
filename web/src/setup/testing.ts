/**
 * For this module's tests only (nothing in the app imports it): one migrated
 * database per test file, emptied between tests back to a device that holds
 * nothing (a full migration per test would cost more than the tests).
 */
import { getRawDbConnection, resetDbConnection } from '../data/database';
import { clearDeviceCache } from '../data/identity';
import { runMigrations } from '../data/migrate';
import { useSyncStore } from '../sync/status';

export async function migrateEmptyDevice(switchToFreshDatabase: () => string, deviceId: string): Promise<void> {
  switchToFreshDatabase();
  resetDbConnection();
  clearDeviceCache();
  localStorage.setItem('device_id', deviceId);
  // The migration runner narrates every version; the test output does not need it.
  const { log, warn } = console;
  console.log = () => undefined;
  console.warn = () => undefined;
  try {
    await runMigrations();
  } finally {
    console.log = log;
    console.warn = warn;
  }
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
