/**
 * Restoring the business's latest snapshot onto this device, in two halves
 * around a restart: before it the snapshot is downloaded, opened and staged
 * natively; after it the fix-up adapts the restored database to this device.
 *
 * Markers: the pending fix-up (device-wide, read by the boot before anything
 * opens the database), the post-restore catch-up, and per business whether
 * this device holds the business's data (hydrated).
 */
import { readKey, removeKey, writeKey } from '../workspace/storage';

export const PENDING_FIXUP_KEY = 'quillmer-pending-snapshot-fixup';
export const CATCH_UP_KEY = 'quillmer-post-restore-catchup';
const hydratedKey = (businessId: string) => `quillmer-cloud-hydrated:${businessId}`;

export function isHydrated(businessId: string): boolean {
  return readKey(hydratedKey(businessId)) === 'true';
}

export function markHydrated(businessId: string): void {
  writeKey(hydratedKey(businessId), 'true');
}

export function clearHydrated(businessId: string): void {
  removeKey(hydratedKey(businessId));
}

export interface CatchUpMarker {
  businessId: string;
  fromSeq: number;
}

/** The post-restore catch-up; undefined when missing, unreadable or without a business. */
export function readCatchUpMarker(): CatchUpMarker | undefined {
  const text = readKey(CATCH_UP_KEY);
  if (!text) return undefined;
  try {
    const value = JSON.parse(text) as { businessId?: unknown; fromSeq?: unknown };
    if (typeof value.businessId !== 'string' || value.businessId === '') return undefined;
    const fromSeq = Number(value.fromSeq);
    return { businessId: value.businessId, fromSeq: Number.isFinite(fromSeq) ? fromSeq : 0 };
  } catch {
    return undefined;
  }
}

export function writeCatchUpMarker(marker: CatchUpMarker): void {
  writeKey(CATCH_UP_KEY, JSON.stringify(marker));
}

export function clearCatchUpMarker(): void {
  removeKey(CATCH_UP_KEY);
}

let fixupRunning = false;

/** For the fix-up: marks it running or done. */
export function setFixupRunning(running: boolean): void {
  fixupRunning = running;
}

/** True while a fix-up runs or its marker waits. */
export function isSnapshotRestorePending(): boolean {
  return fixupRunning || readKey(PENDING_FIXUP_KEY) !== null;
}
