/**
 * The fresh start of a device that holds no business: the business row,
 * this device in it and the default location, all or nothing. These rows are
 * the device's own bootstrap and are never replayed to other devices.
 */
import { sql } from 'drizzle-orm';
import { loadRoleRegistry } from '../access/roles';
import { useBusinessSettingsStore } from '../access/businessSettingsStore';
import { dbTransaction, withCaptureSuppressed } from '../data/database';
import { seedSystemAccounts } from '../ledger/systemAccounts';
import { DEFAULT_LOCATION_ID, getBusinessId, getDeviceId, persistDeviceMeta } from '../data/identity';
import { getCurrentDateTime } from '../lib/dates';
import { acceptFreshStart } from '../sync/hydration';

export const BUSINESS_NAME_MAX = 100;

export type BusinessNameProblem = 'required' | 'tooLong';

/** The name as stored, or why it cannot be. Length counts characters, not UTF-16 units. */
export function checkBusinessName(entered: string): { name: string; problem: BusinessNameProblem | null } {
  const name = entered.trim();
  if (!name) return { name, problem: 'required' };
  if (Array.from(name).length > BUSINESS_NAME_MAX) return { name, problem: 'tooLong' };
  return { name, problem: null };
}

/**
 * Writes the new business and this device's place in it in one transaction
 * and answers the new business id. Throws (with nothing written) when any
 * row fails; a retry draws a new id.
 */
export async function createFreshBusiness(enteredName: string, now: Date = new Date()): Promise<string> {
  const { name, problem } = checkBusinessName(enteredName);
  if (problem) throw new Error(`business name ${problem}`);
  const deviceId = await getDeviceId();
  const businessId = crypto.randomUUID();
  const at = getCurrentDateTime(now);
  await withCaptureSuppressed((quiet) =>
    dbTransaction(async (tx) => {
      // In this order: every later row refers to the business.
      await tx.run(
        sql`INSERT INTO businesses (id, name, type, phone, email, address, created_at) VALUES (${businessId}, ${name}, NULL, NULL, NULL, NULL, ${at})`,
      );
      await tx.run(
        sql`INSERT INTO devices (id, business_id, created_at) VALUES (${deviceId}, ${businessId}, ${at}) ON CONFLICT(id) DO UPDATE SET business_id = excluded.business_id`,
      );
      await tx.run(
        sql`INSERT INTO meta (device_id, business_id, created_at) VALUES (${deviceId}, ${businessId}, ${at}) ON CONFLICT(device_id) DO UPDATE SET business_id = excluded.business_id`,
      );
      await tx.run(
        sql`INSERT INTO locations (id, business_id, device_id, name, type, active, created_at) VALUES (${DEFAULT_LOCATION_ID}, ${businessId}, ${deviceId}, 'Main Store', 'store', 1, ${at}) ON CONFLICT(id) DO NOTHING`,
      );
    }, quiet),
  );
  // The rows exist now; this only makes the data layer's caches answer the new business.
  await persistDeviceMeta({ deviceId, businessId });
  return businessId;
}

/**
 * The whole fresh start: the rows when the device holds no business yet
 * (the name is then required), then the device is marked ready and the
 * stores read the new business. Answers the business id.
 */
export async function startFresh(enteredName?: string): Promise<string> {
  let businessId = await getBusinessId();
  if (!businessId) businessId = await createFreshBusiness(enteredName ?? '');
  await acceptFreshStart(businessId);
  try {
    await useBusinessSettingsStore.getState().refresh();
  } catch (err) {
    console.warn('[setup] business settings refresh after the fresh start failed:', err);
  }
  // The built-in roles belong to a business: give the new one its own rows now.
  try {
    await loadRoleRegistry();
  } catch (err) {
    console.warn('[roles] registry load skipped:', err);
  }
  // As the roles: the boot seeded the system accounts before the business existed.
  try {
    await seedSystemAccounts();
  } catch (err) {
    console.warn('[accounts] seed skipped:', err);
  }
  return businessId;
}
