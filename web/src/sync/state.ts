/**
 * What the parts of the sync engine share, so that they stand in one order
 * and none imports one above it. From the top: enablement, engine, eviction,
 * hydration, restore, snapshots, journal. The plain reads several of them
 * need live here; a part above registers here, when its module loads, what
 * the parts below may ask of it: the engine its workers, enablement its
 * switch-off, hydration its rebuild marks. Until one registers, asking it
 * does nothing.
 */
import { getRawDbConnection, type PlainHandle } from '../data/database';
import { readKey } from '../workspace/storage';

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

type SelectHandle = Pick<PlainHandle, 'select'>;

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

export const lastUploadKey = (businessId: string) => `quillmer-snapshot-last-upload:${businessId}`;
export const lastUpToSeqKey = (businessId: string) => `quillmer-snapshot-last-uptoseq:${businessId}`;

export interface SnapshotUploadRecord {
  at: number;
  upToSeq: number;
}

/** The last upload; undefined when its time is missing or not a number. An unreadable `up_to_seq` reads as 0. */
export function readLastSnapshotUpload(businessId: string): SnapshotUploadRecord | undefined {
  const atText = readKey(lastUploadKey(businessId));
  const at = atText === null || atText.trim() === '' ? NaN : Number(atText);
  if (!Number.isFinite(at)) return undefined;
  const upToSeq = Number(readKey(lastUpToSeqKey(businessId)) ?? '');
  return { at, upToSeq: Number.isFinite(upToSeq) ? Math.trunc(upToSeq) : 0 };
}

export async function readPullCursor(deviceId: string): Promise<number> {
  const db = await getRawDbConnection();
  const rows = await db.select<{ cursor: number | null }>('SELECT cloud_pull_cursor AS cursor FROM meta WHERE device_id = ?', [deviceId]);
  return rows[0]?.cursor ?? 0;
}

export interface EngineControls {
  triggerPush(): void;
  triggerPull(): void;
  setNextPullDelay(ms: number): void;
  stopWorkers(): void;
}

export interface HydrationControls {
  requireRebuildFromCloud(businessId: string, reason: string): Promise<void>;
  markRebuildSatisfied(businessId: string): void;
}

let engine: EngineControls | undefined;
let hydration: HydrationControls | undefined;
let disableSync: (() => void) | undefined;

export function registerSyncEngine(controls: EngineControls): void {
  engine = controls;
}

export function registerHydration(controls: HydrationControls): void {
  hydration = controls;
}

export function registerSyncSwitchOff(disable: () => void): void {
  disableSync = disable;
}

/** What the parts below the engine ask of it. */
export const syncEngine = {
  triggerPush: (): void => engine?.triggerPush(),
  triggerPull: (): void => engine?.triggerPull(),
  setNextPullDelay: (ms: number): void => engine?.setNextPullDelay(ms),
  stopWorkers: (): void => engine?.stopWorkers(),
};

/** What the parts below hydration ask of it. */
export const syncHydration = {
  requireRebuildFromCloud: (businessId: string, reason: string): Promise<void> =>
    hydration?.requireRebuildFromCloud(businessId, reason) ?? Promise.resolve(),
  markRebuildSatisfied: (businessId: string): void => hydration?.markRebuildSatisfied(businessId),
};

/** Sync switched off, as the settings' switch does it. */
export function switchCloudSyncOff(): void {
  disableSync?.();
}
