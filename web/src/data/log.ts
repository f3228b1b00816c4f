/**
 * The data layer's error log entries (scope, message, data). They go to the
 * console, which the shell records into the diagnostics log.
 */
export function logError(scope: string, message: string, data?: Record<string, unknown>): void {
  try {
    console.error(`[${scope}] ${message}`, data ?? {});
  } catch {
    // logging never fails its caller
  }
}
