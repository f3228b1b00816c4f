/**
 * The state synchronisation reports to the rest of the page: one small store
 * that every part of sync patches, and the rule that turns it into a phase.
 * Until cloud sync runs on this device nothing reports, and the setup state
 * stays "unknown" (the data is not expected from anywhere).
 */
import { create } from 'zustand';

export type SetupState = 'unknown' | 'choose' | 'loading' | 'ready';

export interface CatchUp {
  current: number;
  total: number;
}

export interface SyncTail {
  cursor: number;
  latest: number;
}

export type RebaselineStep = 'checking' | 'waiting-pull' | 'preparing' | 'uploading' | 'finishing';

export interface RebaselineStatus {
  startedAt: number;
  step: RebaselineStep;
  retrying: boolean;
}

export interface SyncFields {
  enabled: boolean;
  realtime: boolean;
  seedComplete: boolean;
  hydrated: boolean;
  setupState: SetupState;
  pushActive: boolean;
  pullActive: boolean;
  pendingPush: number;
  lastPushAt: number | null;
  lastPullAt: number | null;
  lastPushedCount: number;
  lastPulledCount: number;
  quarantined: number;
  quarantinedByTable: Record<string, number>;
  catchUp: CatchUp | null;
  tail: SyncTail | null;
  restorePhase: string;
  restoreProgress: unknown;
  rebaseline: RebaselineStatus | null;
  rebaselineWaitingOnPrimary: boolean;
  rebuilding: boolean;
  rebuildBackup: string | null;
  rebuildUnsent: number;
  updateRequired: boolean;
  offline: boolean;
  lastError: string | null;
  nextPushDueAt: number | null;
  nextPullDueAt: number | null;
}

interface SyncStatus extends SyncFields {
  patch(partial: Partial<SyncFields>): void;
  setSetupState(state: SetupState): void;
  setCatchUp(catchUp: CatchUp | null): void;
}

export const INITIAL_SYNC_FIELDS: Readonly<SyncFields> = Object.freeze({
  enabled: false,
  realtime: false,
  seedComplete: false,
  hydrated: true,
  setupState: 'unknown',
  pushActive: false,
  pullActive: false,
  pendingPush: 0,
  lastPushAt: null,
  lastPullAt: null,
  lastPushedCount: 0,
  lastPulledCount: 0,
  quarantined: 0,
  quarantinedByTable: {},
  catchUp: null,
  tail: null,
  restorePhase: 'idle',
  restoreProgress: null,
  rebaseline: null,
  rebaselineWaitingOnPrimary: false,
  rebuilding: false,
  rebuildBackup: null,
  rebuildUnsent: 0,
  updateRequired: false,
  offline: false,
  lastError: null,
  nextPushDueAt: null,
  nextPullDueAt: null,
});

export const useSyncStore = create<SyncStatus>()((set) => ({
  ...INITIAL_SYNC_FIELDS,
  patch: (partial) => {
    set(partial);
  },
  setSetupState: (setupState) => {
    set({ setupState });
  },
  setCatchUp: (catchUp) => {
    set({ catchUp });
  },
}));

export type SyncPhase =
  | 'disabled'
  | 'rebaselining'
  | 'hydrating'
  | 'pushing'
  | 'seeding'
  | 'pulling'
  | 'offline'
  | 'waiting'
  | 'error'
  | 'idle';

/** One phase for the whole store; the first rule that holds wins. */
export function syncPhase(state: SyncFields): SyncPhase {
  if (!state.enabled) return 'disabled';
  if (state.rebaseline) return 'rebaselining';
  if (!state.hydrated) return 'hydrating';
  if (state.pushActive) return state.seedComplete ? 'pushing' : 'seeding';
  if (state.pullActive) return 'pulling';
  if (state.offline) return 'offline';
  if (state.rebaselineWaitingOnPrimary) return 'waiting';
  if (state.lastError) return 'error';
  return 'idle';
}

/** The phases during which work is under way. */
export function isBusyPhase(phase: SyncPhase): boolean {
  return phase === 'pushing' || phase === 'pulling' || phase === 'seeding' || phase === 'hydrating' || phase === 'rebaselining';
}
