/**
 * For the catalogue's tests only (nothing in the app imports it): a fresh,
 * fully migrated database with one business and this device registered.
 * The test file passes the harness's `switchToFreshDatabase`, so this
 * module stays free of the test runner's own imports.
 */
import { sql } from 'drizzle-orm';
import { db, getRawDbConnection, resetDbConnection } from '../data/database';
import { clearDeviceCache, persistDeviceMeta } from '../data/identity';
import { runMigrations } from '../data/migrate';
import { setCameraScannerLoader, type CameraScannerService } from './cameraScanner';
import { setCatalogueAuditLogger, setCatalogueClock, setCatalogueSettingsSource, type AuditDetails } from './seams';

export const TEST_BUSINESS_ID = 'b4071930-5a2e-4c1d-8f00-0000000000b1';
export const TEST_DEVICE_ID = 'HW-L-00c0ffee00c0ffee';

export interface AuditRecord extends AuditDetails {
  action: string;
  entity: string;
}

/** A new empty database, migrated, with the test business; answers the audit entries collected from now on. */
export async function freshCatalogueDatabase(switchToFreshDatabase: () => string | Promise<string>): Promise<AuditRecord[]> {
  await switchToFreshDatabase();
  resetDbConnection();
  clearDeviceCache();
  localStorage.setItem('device_id', TEST_DEVICE_ID);
  await runMigrations();
  const raw = await getRawDbConnection();
  await raw.execute('INSERT INTO businesses (id, name, created_at) VALUES (?, ?, ?)', [TEST_BUSINESS_ID, 'Test Shop', '2024-01-01 00:00:00']);
  await persistDeviceMeta({ deviceId: TEST_DEVICE_ID, businessId: TEST_BUSINESS_ID });
  const audits: AuditRecord[] = [];
  setCatalogueAuditLogger((action, entity, details) => {
    audits.push({ action, entity, ...details });
  });
  setCatalogueClock();
  setCatalogueSettingsSource();
  return audits;
}


/** A user row, for movements that name who made them. */
export async function insertUser(id: string, name = 'Tester'): Promise<void> {
  await db.run(
    sql`INSERT INTO users (id, business_id, device_id, name, pin_hash, created_at) VALUES (${id}, ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, ${name}, 'x', '2024-01-01 00:00:00')`,
  );
}

/** A camera already allowed that reads the given codes, one per scan (nothing once they run out); `setCameraScannerLoader()` takes it away. */
export function cameraReading(...codes: string[]): void {
  const service: CameraScannerService = {
    checkPermission: () => Promise.resolve('granted'),
    requestPermission: () => Promise.resolve('granted'),
    scan: () => Promise.resolve(codes.shift() ?? null),
    cancel: () => Promise.resolve(),
  };
  setCameraScannerLoader(() => Promise.resolve(service));
}
