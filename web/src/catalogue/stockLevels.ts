/**
 * How stock reads to a person: out, low or in stock; expired, critical,
 * warning or fine by expiry under the business's warning days; a batch
 * number as a label; and whether batch fields show at all.
 */
import { useSyncExternalStore } from 'react';
import { translate } from '../i18n';
import { getCurrentDate } from '../lib/dates';
import { DEFAULT_BATCH_NO } from './movements';
import { catalogueCapability, catalogueFeatures, catalogueNow, subscribeCatalogueSettings, type ExpiryWarnings } from './seams';

/** Today's local date, the day on which a batch stops counting. */
export function catalogueToday(): string {
  return getCurrentDate(catalogueNow());
}

/** A row is expired from the start of its expiry day. */
export function isExpired(expiryDate: string | null | undefined, today: string = catalogueToday()): boolean {
  return !!expiryDate && expiryDate.slice(0, 10) <= today;
}

export type StockLevel = 'out' | 'low' | 'in';

export function stockLevel(qty: number, threshold = 0): StockLevel {
  if (!(qty > 0)) return 'out';
  if (qty <= threshold) return 'low';
  return 'in';
}

export type ExpiryLevel = 'expired' | 'critical' | 'warning' | 'ok';

export interface ExpiryClass {
  level: ExpiryLevel | null;
  /** Whole days left; absent for a batch without a date. */
  days?: number;
}

const DAY_MS = 86_400_000;

/** The expiry thresholds of the business (180 and 30 days unless set). */
export function expiryWarnings(): Required<ExpiryWarnings> {
  const w = catalogueFeatures().expiryWarnings ?? {};
  return { enabled: w.enabled !== false, warnDays: w.warnDays ?? 180, criticalDays: w.criticalDays ?? 30 };
}

export function expiryLevel(
  expiryDate: string | null | undefined,
  expiryStatus: string | null | undefined,
  warnDays = 180,
  criticalDays = 30,
  enabled = true,
  now: Date = catalogueNow(),
): ExpiryClass {
  const shown = (level: ExpiryLevel): ExpiryLevel => (enabled || level === 'expired' ? level : 'ok');
  if (expiryDate) {
    const midnight = Date.parse(`${expiryDate.slice(0, 10)}T00:00:00Z`);
    if (Number.isNaN(midnight)) return { level: null };
    const days = Math.floor((midnight - now.getTime()) / DAY_MS);
    const level: ExpiryLevel = days < 0 ? 'expired' : days <= criticalDays ? 'critical' : days <= warnDays ? 'warning' : 'ok';
    return { level: shown(level), days };
  }
  if (expiryStatus === 'short') return { level: shown('critical') };
  if (expiryStatus === 'long') return { level: shown('warning') };
  return { level: null };
}

/** Batch and expiry fields show when the business tracks batches (on unless switched off) and has the capability. */
export function isBatchTrackingEnabled(): boolean {
  return catalogueFeatures().batchTracking?.enabled !== false && catalogueCapability('batches_expiry');
}

export function useBatchTrackingEnabled(): boolean {
  return useSyncExternalStore(subscribeCatalogueSettings, isBatchTrackingEnabled, isBatchTrackingEnabled);
}

/** `expiryLevel` under the business's own warning days. */
export function businessExpiryLevel(expiryDate: string | null | undefined, expiryStatus: string | null | undefined, now: Date = catalogueNow()): ExpiryClass {
  const w = expiryWarnings();
  return expiryLevel(expiryDate, expiryStatus, w.warnDays, w.criticalDays, w.enabled, now);
}

function labelWithDate(prefix: string, digits: string | undefined, fallback: string): string {
  if (digits?.length !== 8) return fallback;
  return `${prefix} ${digits.slice(0, 4)}-${digits.slice(4, 6)}-${digits.slice(6, 8)}`;
}

/** How a batch number reads to a person: the opening pool, a production or reversal day, a receipt day. */
export function batchLabel(batchNo: string | null | undefined, fallback: string, t: (key: string) => string = translate): string {
  const b = batchNo ?? '';
  if (b === DEFAULT_BATCH_NO) return t('stocks.adjust.batchOpening');
  if (b.startsWith('MFG-')) return labelWithDate(t('stocks.adjust.batchProducedPrefix'), /^MFG-(\d{8})/.exec(b)?.[1], fallback);
  if (b.startsWith('REV-')) return labelWithDate(t('stocks.adjust.batchReversalPrefix'), /^REV-(\d{8})/.exec(b)?.[1], fallback);
  const received = /^PO-[A-Za-z0-9]*?(\d{2})(\d{2})(\d{2})-\d{2}(?:-L\d+)?$/.exec(b);
  if (received) return `${t('stocks.adjust.batchReceivedPrefix')} 20${received[1]}-${received[2]}-${received[3]}`;
  return b;
}
