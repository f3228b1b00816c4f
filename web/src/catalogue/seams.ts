/**
 * What the catalogue takes from its neighbours: the audit log, the business
 * settings and capabilities, and the clock. Each can be replaced (tests pin
 * the clock and the settings).
 */
import { isCapabilityEnabled, logAuditAction, useBusinessSettingsStore } from '../access';
import { getCurrentDateTime } from '../lib/dates';

// ---- clock

let clock: () => Date = () => new Date();

/** Replaces the catalogue's clock (tests pin it); no argument puts the real one back. */
export function setCatalogueClock(source?: () => Date): void {
  clock = source ?? (() => new Date());
}

export function catalogueNow(): Date {
  return clock();
}

/** Now as database time text. */
export function nowDbTime(): string {
  return getCurrentDateTime(clock());
}

// ---- audit

export interface AuditDetails {
  userId?: string | null;
  entityId?: string | null;
  payload?: unknown;
}

export type AuditLogger = (action: string, entity: string, details: AuditDetails) => unknown;

/** The audit log's own writer: one entry, never failing the change. */
const directAuditLogger: AuditLogger = (action, entity, details) => logAuditAction(action, entity, details);

let auditLogger: AuditLogger = directAuditLogger;

export function setCatalogueAuditLogger(logger?: AuditLogger): void {
  auditLogger = logger ?? directAuditLogger;
}

/** Writes one audit entry after a change; never fails the change. */
export async function auditAction(action: string, entity: string, details: AuditDetails = {}): Promise<void> {
  try {
    await auditLogger(action, entity, details);
  } catch (err) {
    console.error('[audit] Failed to log:', err);
  }
}

/** The fields of `after` whose values differ from `before`, each as {before, after}. */
export function auditDiff(
  before: Readonly<Record<string, unknown>> | null | undefined,
  after: Readonly<Record<string, unknown>>,
  excluded: readonly string[] = [],
): Record<string, { before: unknown; after: unknown }> {
  const out: Record<string, { before: unknown; after: unknown }> = {};
  for (const [key, value] of Object.entries(after)) {
    if (excluded.includes(key) || value === undefined) continue;
    const old = before?.[key] ?? null;
    if (JSON.stringify(old) !== JSON.stringify(value ?? null)) out[key] = { before: old, after: value };
  }
  return out;
}

// ---- business settings

export interface ExpiryWarnings {
  enabled?: boolean;
  warnDays?: number;
  criticalDays?: number;
}

/** The parts of the business settings' `features` the catalogue reads. */
export interface CatalogueFeatures {
  expiryWarnings?: ExpiryWarnings;
  batchTracking?: { enabled?: boolean };
  serializedInventory?: { enabled?: boolean };
  controlledItems?: { enabled?: boolean };
  buyerDetails?: { enabled?: boolean; required?: boolean; requireForSerialized?: boolean };
}

export interface CatalogueSettingsSource {
  /** Must answer the same object until the settings change. */
  features: () => CatalogueFeatures | null | undefined;
  isCapabilityEnabled: (key: string) => boolean;
  /** Tells hooks that the settings changed; the returned function unsubscribes. */
  subscribe?: (listener: () => void) => () => void;
}

/** The business's own settings and capabilities. */
const defaultSettings: CatalogueSettingsSource = {
  features: () => useBusinessSettingsStore.getState().features,
  isCapabilityEnabled,
  subscribe: (listener) => useBusinessSettingsStore.subscribe(listener),
};

let settings: CatalogueSettingsSource = defaultSettings;
const settingsListeners = new Set<() => void>();

export function setCatalogueSettingsSource(source?: CatalogueSettingsSource): void {
  settings = source ?? defaultSettings;
  for (const listener of settingsListeners) listener();
}

const NO_FEATURES: CatalogueFeatures = Object.freeze({});

/** The current features; the same object while they are unchanged (hooks compare snapshots). */
export function catalogueFeatures(): CatalogueFeatures {
  try {
    return settings.features() ?? NO_FEATURES;
  } catch {
    return NO_FEATURES;
  }
}

export function catalogueCapability(key: string): boolean {
  try {
    return settings.isCapabilityEnabled(key);
  } catch {
    return false;
  }
}

/** For `useSyncExternalStore`: changes of the source itself and of its settings. */
export function subscribeCatalogueSettings(listener: () => void): () => void {
  settingsListeners.add(listener);
  const inner = settings.subscribe?.(listener);
  return () => {
    settingsListeners.delete(listener);
    inner?.();
  };
}
