/**
 * Device eviction: the sync server or the account service no longer knows
 * this device (an administrator removed it), so the business is wiped from
 * it and the root shows the device-removed screen until the user continues.
 *
 * The marker survives the wipe (with "device_id"); the root learns of a new
 * one through `EVICTION_EVENT` on the window.
 */
import { readKey, removeKey } from '../workspace/storage';

export const EVICTION_MARKER_KEY = 'quillmer-device-evicted';
export const EVICTION_EVENT = 'quillmer:device-evicted';

export type EvictionSource = 'cloud-push' | 'cloud-pull' | 'escrow' | 'devices-tab' | 'boot-check';

export interface EvictionInfo {
  businessId: string;
  businessName: string;
  at: string;
}

/** The marker; undefined when missing, unreadable or without a business id. */
export function getEvictionInfo(): EvictionInfo | undefined {
  const text = readKey(EVICTION_MARKER_KEY);
  if (!text) return undefined;
  try {
    const value = JSON.parse(text) as Record<string, unknown>;
    if (typeof value.businessId !== 'string' || value.businessId === '') return undefined;
    return {
      businessId: value.businessId,
      businessName: typeof value.businessName === 'string' ? value.businessName : '',
      at: typeof value.at === 'string' ? value.at : '',
    };
  } catch {
    return undefined;
  }
}

export function isDeviceEvicted(): boolean {
  return getEvictionInfo() !== undefined;
}

export function clearEvictionMarker(): void {
  removeKey(EVICTION_MARKER_KEY);
}

/** Evicts this device. */
export async function handleDeviceRemoved(source: EvictionSource): Promise<void> {
  await Promise.resolve();
  console.warn(`[eviction] command handleDeviceRemoved is not available yet (source=${source})`);
}

/** Wipes again when the marker exists, then removes the marker. */
export async function completeEviction(): Promise<void> {
  await Promise.resolve();
  throw new Error('command completeEviction is not available yet');
}
