/**
 * What the sync engine takes from its surroundings: the clock, timers, the
 * network and the browser's online state. Tests put their own in place with
 * `configureSyncEnv`; the page uses the browser's.
 */
export interface SyncEnv {
  now(): number;
  setTimer(fn: () => unknown, ms: number): unknown;
  clearTimer(handle: unknown): void;
  fetch(input: string, init?: RequestInit): Promise<Response>;
  /** False when the web view reports no network. */
  online(): boolean;
}

const browserEnv: SyncEnv = {
  now: () => Date.now(),
  setTimer: (fn, ms) => setTimeout(fn, ms),
  clearTimer: (handle) => {
    clearTimeout(handle as ReturnType<typeof setTimeout>);
  },
  fetch: (input, init) => fetch(input, init),
  // Node's navigator (tests) has no onLine: only an explicit false counts as offline.
  online: () => typeof navigator === 'undefined' || (navigator as { onLine?: boolean }).onLine !== false,
};

export const syncEnv: SyncEnv = { ...browserEnv };

/** Replaces parts of the surroundings; called without arguments, puts the browser's back. */
export function configureSyncEnv(parts: Partial<SyncEnv> = {}): void {
  Object.assign(syncEnv, browserEnv, parts);
}
