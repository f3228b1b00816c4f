/** Who the ledger and party services write for: the business and this device. */
import { getBusinessId, getDeviceId } from '../data/identity';

/** The current business, or "local" while the device holds none. */
export async function businessOrLocal(): Promise<string> {
  return (await getBusinessId()) || 'local';
}

export interface WriteScope {
  businessId: string;
  deviceId: string;
}

export async function writeScope(): Promise<WriteScope> {
  const [businessId, deviceId] = await Promise.all([businessOrLocal(), getDeviceId()]);
  return { businessId, deviceId };
}

export const newId = (): string => crypto.randomUUID();

/** A trimmed text, or null when nothing is left. */
export function trimmedOrNull(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const text = value.trim();
  return text ? text : null;
}

/** Any stored number (SQL answers may be text or big integers) as a number; 0 for none. */
export function toNumber(value: unknown): number {
  if (typeof value === 'number') return Number.isFinite(value) ? value : 0;
  if (typeof value === 'bigint') return Number(value);
  const n = Number(value ?? 0);
  return Number.isFinite(n) ? n : 0;
}
