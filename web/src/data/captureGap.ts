/**
 * The capture-gap flag: set when captured tables were written while no
 * event was recorded for them, so the next sync re-baselines the business.
 */
import { readKey, removeKey, writeKey } from '../workspace/storage';

const gapKey = (businessId: string) => `quillmer-capture-gap:${businessId}`;

export function markCaptureGap(businessId: string): void {
  writeKey(gapKey(businessId), 'true');
}

export function hasCaptureGap(businessId: string): boolean {
  return readKey(gapKey(businessId)) === 'true';
}

export function clearCaptureGap(businessId: string): void {
  removeKey(gapKey(businessId));
}
