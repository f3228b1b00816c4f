/**
 * The state synchronisation reports to the rest of the page. Until cloud
 * sync runs on this device nothing reports, and the setup state stays
 * "unknown" (the data is not expected from anywhere).
 */
import { create } from 'zustand';

export type SetupState = 'unknown' | 'choose' | 'loading' | 'ready';

interface SyncStatus {
  setupState: SetupState;
  catchUp: unknown;
  setSetupState(state: SetupState): void;
  setCatchUp(catchUp: unknown): void;
}

export const useSyncStore = create<SyncStatus>()((set) => ({
  setupState: 'unknown',
  catchUp: null,
  setSetupState: (setupState) => {
    set({ setupState });
  },
  setCatchUp: (catchUp) => {
    set({ catchUp });
  },
}));
