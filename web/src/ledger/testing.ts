/**
 * For the ledger's and the parties' tests only (nothing in the app imports
 * it): a fresh, fully migrated database with one business, this device and
 * a user, and raw reads and writes. The test file passes the harness's
 * `switchToFreshDatabase`, so this module stays free of the runner's imports.
 */
import { resetDbConnection } from '../data/database';
import { clearDeviceCache, persistDeviceMeta } from '../data/identity';
import { runMigrationsQuietly } from '../data/testing';
import { execute } from '../../test/sql';
import { setLedgerClock } from './clock';
import { clearDefaultAccountCache } from './defaults';

export const TEST_BUSINESS_ID = 'b1ed9e00-0000-4000-8000-0000000000c1';
export const TEST_DEVICE_ID = 'HW-L-00ledger00ledger';
export const TEST_USER_ID = 'user-ledger-tester';

/**
 * Time limit of a hook that migrates a new database: a whole migration run
 * on a loaded machine can take longer than a test's default limit.
 */
export const MIGRATION_TIMEOUT = 60_000;

/** A fresh, migrated database that holds no business yet. */
export async function freshEmptyDatabase(switchToFreshDatabase: () => string | Promise<string>): Promise<void> {
  await switchToFreshDatabase();
  resetDbConnection();
  clearDeviceCache();
  clearDefaultAccountCache();
  localStorage.setItem('device_id', TEST_DEVICE_ID);
  await runMigrationsQuietly();
  setLedgerClock();
}

export async function freshLedgerDatabase(switchToFreshDatabase: () => string | Promise<string>): Promise<void> {
  await freshEmptyDatabase(switchToFreshDatabase);
  await execute('INSERT INTO businesses (id, name, created_at) VALUES (?, ?, ?)', [TEST_BUSINESS_ID, 'Test Shop', '2024-01-01 00:00:00']);
  await persistDeviceMeta({ deviceId: TEST_DEVICE_ID, businessId: TEST_BUSINESS_ID });
  await execute('INSERT INTO users (id, business_id, device_id, name, pin_hash, created_at) VALUES (?, ?, ?, ?, ?, ?)', [
    TEST_USER_ID,
    TEST_BUSINESS_ID,
    TEST_DEVICE_ID,
    'Tester',
    'x',
    '2024-01-01 00:00:00',
  ]);
  setLedgerClock();
}

/**
 * Empties what these tests write (a full migration per test would cost
 * more than the tests themselves); the system accounts go too.
 */
export async function clearLedgerTables(): Promise<void> {
  for (const table of [
    'customer_transactions',
    'supplier_transactions',
    'sales_invoices',
    'purchases',
    'journal_lines',
    'journal_entries',
    'payments',
    'orders',
    'expenses',
    'ledger_accounts',
    'customers',
    'suppliers',
    'regions',
    'audit_logs',
  ]) {
    await execute(`DELETE FROM ${table}`);
  }
  clearDefaultAccountCache();
  setLedgerClock();
}

/** Pins the ledger clock at a UTC time "YYYY-MM-DD HH:MM:SS"; answers a function that moves it. */
export function pinClock(utc: string): (utcNext: string) => void {
  let now = Date.parse(`${utc.replace(' ', 'T')}Z`);
  setLedgerClock(() => now);
  return (next) => {
    now = Date.parse(`${next.replace(' ', 'T')}Z`);
  };
}


