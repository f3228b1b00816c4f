/**
 * For this module's tests only (nothing in the app imports it): a fresh,
 * fully migrated database with one business and this device registered,
 * and a stand-in for the sign-in state. The test file passes the harness's
 * `switchToFreshDatabase`, so this module stays free of the runner's imports.
 */
import { getRawDbConnection, resetDbConnection } from '../data/database';
import { clearDeviceCache, persistDeviceMeta } from '../data/identity';
import { runMigrationsQuietly } from '../data/testing';
import { setAccessClock } from './clock';
import { setSignedInUserSource, type AccessUser } from './currentUser';
import { resetPermissionRegistry } from './permissions';

export const TEST_BUSINESS_ID = 'b0a1c2d3-0000-4000-8000-0000000000a1';
export const TEST_DEVICE_ID = 'HW-L-00acce5500acce55';

export async function freshAccessDatabase(switchToFreshDatabase: () => string | Promise<string>, country = 'PK'): Promise<void> {
  await switchToFreshDatabase();
  resetDbConnection();
  clearDeviceCache();
  localStorage.setItem('device_id', TEST_DEVICE_ID);
  await runMigrationsQuietly();
  const raw = await getRawDbConnection();
  await raw.execute('INSERT INTO businesses (id, name, country, created_at) VALUES (?, ?, ?, ?)', [
    TEST_BUSINESS_ID,
    'Test Shop',
    country,
    '2024-01-01 00:00:00',
  ]);
  await persistDeviceMeta({ deviceId: TEST_DEVICE_ID, businessId: TEST_BUSINESS_ID });
  resetPermissionRegistry();
  setAccessClock();
  signInAs(null);
}

let signedIn: AccessUser | null = null;
const listeners = new Set<() => void>();

/** Who the services see as signed in; null signs out. */
export function signInAs(user: AccessUser | null): void {
  signedIn = user;
  setSignedInUserSource({
    current: () => signedIn,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  });
}

/**
 * Empties what these tests write, on the database of `freshAccessDatabase`
 * (a full migration per test would cost more than the tests themselves).
 */
export async function clearAccessTables(): Promise<void> {
  const raw = await getRawDbConnection();
  for (const statement of [
    'DELETE FROM audit_logs',
    'DELETE FROM users',
    'DELETE FROM roles',
    "UPDATE meta SET pin_lockouts = '{}'",
    "UPDATE businesses SET settings_json = NULL, tax_rate = NULL, currency = '', type = NULL, country = 'PK'",
  ]) {
    await raw.execute(statement, []);
  }
  resetPermissionRegistry();
  setAccessClock();
  signInAs(null);
}


