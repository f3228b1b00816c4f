/**
 * The markers of this device's last accepted snapshot upload, per business:
 * when it was (milliseconds since the epoch) and the `up_to_seq` it covered.
 * Uploading snapshots is not part of this version; the markers are read by
 * journal upkeep, which may only drop journal rows a snapshot covers.
 */
import { readKey, writeKey } from '../workspace/storage';

const lastUploadKey = (businessId: string) => `quillmer-snapshot-last-upload:${businessId}`;
const lastUpToSeqKey = (businessId: string) => `quillmer-snapshot-last-uptoseq:${businessId}`;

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

export function recordSnapshotUpload(businessId: string, at: number, upToSeq: number): void {
  writeKey(lastUploadKey(businessId), String(at));
  writeKey(lastUpToSeqKey(businessId), String(upToSeq));
}
