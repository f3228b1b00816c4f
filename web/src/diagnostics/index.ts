/**
 * The page's one diagnostics logger. Import the functions from here; the
 * factory and the console parser are exported for tests and tools.
 */
import { createDiagnostics } from './logger';
import { installInto, type LogFileSink } from './install';
import { isMobileUserAgent, isNativeHost } from './platform';
import type { LogEntry, LogLevel } from './types';

export { createDiagnostics, consoleRecord, DIAGNOSTICS_OFF_KEY, LOG_RETENTION_DAYS, RENDER_CRASH_SCOPE } from './logger';
export type { Diagnostics, DiagnosticsListener, DiagnosticsOptions } from './logger';
export type { LogFileSink } from './install';
export { LOG_DB_NAME } from './store';
export type { LogStoreStats, LogWindowSummary, ReadOptions } from './store';
export { cutText, isSecretKey, redactText, sanitize, REDACTED } from './sanitize';
export { isAndroidApp, isMobileUserAgent, isNativeHost } from './platform';
export type { LogEntry, LogLevel };

function localStore(): Storage | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

let workspaceOf: () => string | null | undefined = () => undefined;

const diagnostics = createDiagnostics({
  mobile: isMobileUserAgent(),
  indexedDB: typeof indexedDB === 'undefined' ? null : indexedDB,
  // The switch is device-wide: written under its own name, never with a workspace prefix.
  storage: localStore(),
  hash: () => (typeof location === 'undefined' ? '' : location.hash),
  workspace: () => workspaceOf(),
});

export const LOG_STORE_CAP = diagnostics.profile.storeCap;

export const {
  logDiagnostic,
  logDebug,
  logInfo,
  logWarn,
  logError,
  flushDiagnostics,
  subscribeDiagnostics,
  setDiagnosticsEnabled,
  isDiagnosticsEnabled,
  setDiagnosticsUser,
  getSessionId,
  droppedCount,
  recentEntries,
  readLogEntries,
  readAllLogEntries,
  summarizeLogWindow,
  getLogStoreStats,
  clearLogStore,
  pruneLogStore,
  hasLogStore,
} = diagnostics;

/** Tells the logger which branch workspace is active (none in the own shop). */
export function setDiagnosticsWorkspaceSource(source: () => string | null | undefined): void {
  workspaceOf = source;
}

let installed = false;

/** Once per page, before the first screen renders; later calls do nothing. */
export function installDiagnostics(options: { loadFileSink?: () => Promise<LogFileSink> } = {}): void {
  if (installed) return;
  installed = true;
  installInto(diagnostics, { nativeHost: isNativeHost(), ...options });
}

export function isDiagnosticsInstalled(): boolean {
  return installed;
}

