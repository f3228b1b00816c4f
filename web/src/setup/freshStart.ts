/**
 * The fresh start of a device that holds no business: the business row,
 * this device in it and the default location, all or nothing. These rows are
 * the device's own bootstrap and are never replayed to other devices.
 */
import { sql } from 'drizzle-orm';
import { loadRoleRegistry } from '../access/roles';
import { useBusinessSettingsStore } from '../access/businessSettingsStore';
import { db, dbTransaction, withCaptureSuppressed } from '../data/database';
import { seedSystemAccounts } from '../ledger/systemAccounts';
import { DEFAULT_LOCATION_ID, adoptRestoredBusinessId, getBusinessId, getDeviceId, heldBusiness, persistDeviceMeta } from '../data/identity';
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

/** This device's own rows in a business whose row exists: its devices and meta rows, in one transaction. */
async function placeDeviceIn(businessId: string, at: string): Promise<void> {
  const deviceId = await getDeviceId();
  await withCaptureSuppressed((quiet) =>
    dbTransaction(async (tx) => {
      await tx.run(
        sql`INSERT INTO devices (id, business_id, created_at) VALUES (${deviceId}, ${businessId}, ${at}) ON CONFLICT(id) DO UPDATE SET business_id = excluded.business_id`,
      );
      await tx.run(
        sql`INSERT INTO meta (device_id, business_id, created_at) VALUES (${deviceId}, ${businessId}, ${at}) ON CONFLICT(device_id) DO UPDATE SET business_id = excluded.business_id`,
      );
    }, quiet),
  );
  await persistDeviceMeta({ deviceId, businessId });
}

/**
 * The business id a shop's records carry while it has no business row: the
 * one this device knows when records carry it, else the one most of them
 * carry. Only records this shop made count (its users, its locations, its
 * own changes in the journal): a device joining a business holds none of
 * them until the business's data, row included, has arrived.
 */
async function businessIdOfRows(): Promise<string> {
  const known = await getBusinessId();
  const rows = await db.all<[string, number]>(sql`
    SELECT business_id, COUNT(*) AS n FROM (
      SELECT business_id FROM users UNION ALL
      SELECT business_id FROM locations UNION ALL
      SELECT business_id FROM event_log WHERE pulled_from IS NULL
    ) WHERE business_id IS NOT NULL AND business_id NOT IN ('', 'local')
    GROUP BY business_id ORDER BY n DESC`);
  if (known && rows.some(([id]) => id === known)) return known;
  return rows[0]?.[0] ?? '';
}

/**
 * Mends a shop whose records stand under a business with no `businesses`
 * row (an earlier version could leave a second shop so): the row is made for
 * the id the records carry, with no name, so that the setup screen asks the
 * owner for it, and this device is placed in it. Answers the mended id, or
 * "" when the shop holds a business row or no records.
 */
export async function repairMissingBusiness(now: Date = new Date()): Promise<string> {
  const existing = await db.all<unknown[]>(sql`SELECT id FROM businesses LIMIT 1`);
  if (existing.length > 0) return '';
  const businessId = await businessIdOfRows();
  if (!businessId) return '';
  const at = getCurrentDateTime(now);
  await withCaptureSuppressed((quiet) =>
    dbTransaction(async (tx) => {
      await tx.run(
        sql`INSERT INTO businesses (id, name, type, phone, email, address, created_at) VALUES (${businessId}, '', NULL, NULL, NULL, NULL, ${at}) ON CONFLICT(id) DO NOTHING`,
      );
    }, quiet),
  );
  adoptRestoredBusinessId(businessId);
  await placeDeviceIn(businessId, at);
  console.warn('[setup] the business row of this shop was missing; made again for', businessId);
  return businessId;
}

/** Gives the held business, made again without a name, the owner's name for it. */
async function nameHeldBusiness(businessId: string, enteredName: string): Promise<void> {
  const { name, problem } = checkBusinessName(enteredName);
  if (problem) throw new Error(`business name ${problem}`);
  await db.run(sql`UPDATE businesses SET name = ${name} WHERE id = ${businessId}`);
}

/**
 * The whole fresh start: the rows when the device holds no business yet
 * (the name is then required), the name when its business row has none,
 * then the device is marked ready and the stores read the new business.
 * Answers the business id.
 */
export async function startFresh(enteredName?: string): Promise<string> {
  const held = await heldBusiness();
  let businessId: string;
  if (!held) businessId = await createFreshBusiness(enteredName ?? '');
  else {
    businessId = held.id;
    if (held.name.trim() === '') await nameHeldBusiness(businessId, enteredName ?? '');
  }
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

/** Whether the held business was made again without a name and waits for the owner to give it one. */
export async function businessNameMissing(): Promise<boolean> {
  return (await heldBusiness())?.name.trim() === '';
}
