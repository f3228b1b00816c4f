/**
 * The hydration guard's rebuild side: a device that must rebuild from the
 * business's current cloud copy is marked, and a safety backup of its data
 * is made before anything could replace it. The backup is taken once per
 * pending rebuild; its file name is kept and shown in the status store.
 *
 * Restoring the cloud copy over this device's data is not part of this
 * version, so a rebuild request ends, after the backup, in a clear "not
 * available yet" failure: nothing on the device is deleted or replaced, and
 * the device keeps working (and syncing what it can) as it was.
 */
import { invoke } from '../host';
import { readKey, writeKey } from '../workspace/storage';
import { useSyncStore } from './status';

export const REBUILD_UNAVAILABLE_ERROR =
  "Refreshing this device from the business's cloud copy is not available yet. Nothing on this device was changed, and a safety backup was saved.";
export const BACKUP_FAILED_ERROR =
  "Could not save a safety backup before refreshing this device's data. Free up some storage space and it will continue on its own.";

export const rebuildRequiredKey = (businessId: string) => `quillmer-rebuild-required:${businessId}`;
export const rebuildBackupKey = (businessId: string) => `quillmer-rebuild-backup:${businessId}`;

export function isRebuildRequired(businessId: string): boolean {
  return readKey(rebuildRequiredKey(businessId)) === 'true';
}

/**
 * The safety backup of a pending rebuild: the stored one, else a new manual
 * backup whose name is stored. Throws (with `lastError` set) when no backup
 * could be made: the rebuild is then on hold.
 */
async function ensureRebuildBackup(businessId: string): Promise<string> {
  const stored = readKey(rebuildBackupKey(businessId));
  if (stored) {
    useSyncStore.getState().patch({ rebuildBackup: stored });
    return stored;
  }
  let name: string;
  try {
    name = await invoke<string>('create_manual_backup', {});
  } catch (err) {
    console.error(
      '[hydration] could not save a local backup, so the rebuild is on hold — this device will not be replaced until a backup succeeds (check free disk space):',
      err,
    );
    useSyncStore.getState().patch({ lastError: BACKUP_FAILED_ERROR });
    throw new Error(BACKUP_FAILED_ERROR, { cause: err });
  }
  writeKey(rebuildBackupKey(businessId), name);
  useSyncStore.getState().patch({ rebuildBackup: name });
  console.log(`[hydration] local backup saved before rebuilding: ${name}`);
  return name;
}

/**
 * Marks that this device must rebuild from the current cloud copy and makes
 * sure the safety backup exists. Always fails: with the backup failure, or,
 * once the backup exists, with `REBUILD_UNAVAILABLE_ERROR`.
 */
export async function requireRebuildFromCloud(businessId: string, reason: string): Promise<void> {
  if (!isRebuildRequired(businessId)) console.warn(`[hydration] this device must rebuild from the business's current snapshot — ${reason}`);
  writeKey(rebuildRequiredKey(businessId), 'true');
  useSyncStore.getState().patch({ rebuilding: true });
  await ensureRebuildBackup(businessId);
  // The setup state and the hydrated flag stay as they are: with no restore
  // to wait for, holding the device in "loading" would stop it for good.
  console.error(`[hydration] ${REBUILD_UNAVAILABLE_ERROR}`);
  useSyncStore.getState().patch({ lastError: REBUILD_UNAVAILABLE_ERROR });
  throw new Error(REBUILD_UNAVAILABLE_ERROR);
}

// ---- local business data

/** The tables whose rows show that a device holds a business's data. */
export const PROBE_TABLES: readonly string[] = [
  'users',
  'products',
  'customers',
  'orders',
  'stock_movements',
  'suppliers',
  'sales_invoices',
  'purchases',
  'expenses',
];

interface SelectHandle {
  select<T>(query: string, values?: unknown[]): Promise<T[]>;
}

/** True when a probe table holds a row of the business; a failing probe counts as no row. */
export async function hasLocalBusinessData(db: SelectHandle, businessId: string): Promise<boolean> {
  for (const table of PROBE_TABLES) {
    try {
      const rows = await db.select(`SELECT 1 AS one FROM ${table} WHERE business_id = ? LIMIT 1`, [businessId]);
      if (rows.length > 0) return true;
    } catch {
      // A table this database lacks holds nothing of the business.
    }
  }
  return false;
}

export async function isLocalBusinessDataEmpty(db: SelectHandle, businessId: string): Promise<boolean> {
  return !(await hasLocalBusinessData(db, businessId));
}
