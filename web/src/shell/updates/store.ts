/**
 * The update store ("quillmer-update-storage"): when the program looks for a
 * newer version, what the user is shown, and the order of download, backup
 * and install. The native updater refuses any package whose signature does
 * not verify against the configured key; its error is shown as it comes.
 *
 * Only the desktop path exists here: this program has no mobile host.
 */
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { createLocalBackup } from '../../admin/backup';
import { translate } from '../../i18n';
import { compareVersions } from '../../notifications/releases';
import {
  appVersion,
  checkForUpdate,
  downloadUpdate,
  installDownloadedUpdate,
  notificationsAllowed,
  postSystemNotification,
  type UpdateHandle,
} from './updater';

export type UpdateStatus =
  | 'idle'
  | 'checking'
  | 'available'
  | 'downloading'
  | 'downloaded'
  | 'installing'
  | 'up-to-date'
  | 'offline'
  | 'error';

export const UPDATE_STORAGE_KEY = 'quillmer-update-storage';
export const UPDATE_CHECKED_KEY = 'quillmer-update-checked';
export const RECHECK_MS = 3_600_000;
export const UP_TO_DATE_SHOWN_MS = 3_000;
export const ERROR_SHOWN_MS = 5_000;

export interface UpdateState {
  status: UpdateStatus;
  progress: number;
  currentVersion: string | null;
  updateVersion: string | null;
  error: string | null;
  pendingUpdate: UpdateHandle | null;
  isUpdateDismissed: boolean;
  lastNotifiedVersion: string | null;
  lastCheckAt: number;
  checkUpdates: (silent?: boolean) => Promise<void>;
  installUpdate: () => Promise<void>;
  applyUpdate: () => Promise<void>;
  dismissUpdateDialog: () => void;
  ensureNotificationPermission: () => Promise<boolean>;
}

const BUSY: readonly UpdateStatus[] = ['checking', 'downloading', 'installing'];
const textOf = (error: unknown) => (error instanceof Error ? error.message : typeof error === 'string' ? error : '');
const NETWORK_LIKE = /network|offline|fetch|dns|internet|timed out|timeout/i;
const isOnline = () => typeof navigator === 'undefined' || navigator.onLine;

/** Where the persisted status lands after a restart: no work in flight survives it. */
export function persistedStatus(status: UpdateStatus): UpdateStatus {
  if (status === 'checking' || status === 'downloading' || status === 'installing') return 'idle';
  return status === 'downloaded' ? 'available' : status;
}

export const useUpdateStore = create<UpdateState>()(
  persist(
    (set, get) => {
      const later = (ms: number, fn: () => void) => setTimeout(fn, ms);

      const clearedUpdate = {
        updateVersion: null,
        pendingUpdate: null,
        isUpdateDismissed: false,
        lastNotifiedVersion: null,
      } as const;

      /** The handle of the known update, asked for again after a restart. */
      const reacquire = async (): Promise<UpdateHandle | null> => {
        const held = get().pendingUpdate;
        if (held) return held;
        try {
          const found = await checkForUpdate();
          if (found) {
            set({ pendingUpdate: found, updateVersion: found.version });
            return found;
          }
          set({ status: 'up-to-date', progress: 0, ...clearedUpdate });
          return null;
        } catch (error) {
          console.error('[UpdateStore] Could not re-acquire the update handle:', error);
          set(
            isOnline()
              ? { status: 'error', error: translate('updates.errorCheckFailed') }
              : { status: 'offline', error: translate('updates.errorOffline') },
          );
          return null;
        }
      };

      return {
        status: 'idle',
        progress: 0,
        currentVersion: null,
        updateVersion: null,
        error: null,
        pendingUpdate: null,
        isUpdateDismissed: false,
        lastNotifiedVersion: null,
        lastCheckAt: 0,

        async checkUpdates(silent = false) {
          const before = get();
          if (BUSY.includes(before.status)) {
            console.log('[UpdateStore] Check already in progress or action ongoing, skipping');
            return;
          }
          const keepDownloaded = silent && before.status === 'downloaded';
          if (!keepDownloaded) set({ status: 'checking', error: null });
          try {
            if (!get().currentVersion) set({ currentVersion: await appVersion() });
            if (!isOnline()) {
              set({ status: 'offline', error: translate('updates.errorOffline') });
              return;
            }
            const found = await checkForUpdate();
            set({ lastCheckAt: Date.now() });
            if (found) {
              const now = get();
              const sameDownloaded = before.status === 'downloaded' && before.updateVersion === found.version;
              const sameVersion = now.updateVersion === found.version;
              set({
                status: sameDownloaded ? 'downloaded' : 'available',
                progress: sameDownloaded ? 100 : 0,
                pendingUpdate: sameDownloaded && now.pendingUpdate ? now.pendingUpdate : found,
                updateVersion: found.version,
                isUpdateDismissed: sameVersion ? now.isUpdateDismissed : false,
              });
              const after = get();
              if (silent && !after.isUpdateDismissed && !sameDownloaded && after.lastNotifiedVersion !== found.version) {
                set({ lastNotifiedVersion: found.version });
                if (await get().ensureNotificationPermission()) {
                  await postSystemNotification(
                    translate('updates.desktopNotifyTitle'),
                    translate('updates.desktopNotifyBody').replace('{version}', found.version),
                  ).catch((error: unknown) => {
                    console.warn('[UpdateStore] Could not post update notification:', error);
                  });
                }
              }
              return;
            }
            set({ status: 'up-to-date', ...clearedUpdate });
            if (!silent) {
              later(UP_TO_DATE_SHOWN_MS, () => {
                if (get().status === 'up-to-date') set({ status: 'idle' });
              });
            }
          } catch (error) {
            const text = textOf(error);
            // A shop is often offline: a background check that cannot reach the feed is no error.
            const unreachable = !isOnline() || NETWORK_LIKE.test(text);
            if (silent && unreachable) console.warn('[UpdateStore] Update feed not reachable:', text);
            else console.error('[UpdateStore] Failed to check for updates:', error);
            if (keepDownloaded) return;
            if (unreachable) {
              set({ status: 'offline', error: translate('updates.errorOffline') });
            } else {
              set({
                status: 'error',
                error: translate(/decode/i.test(text) ? 'updates.errorInvalidData' : 'updates.errorCheckFailed'),
              });
            }
            if (!silent) {
              later(ERROR_SHOWN_MS, () => {
                const s = get();
                if (s.status === 'error' || s.status === 'offline') set({ status: s.updateVersion ? 'available' : 'idle' });
              });
            }
          }
        },

        async installUpdate() {
          const { status } = get();
          if (status === 'downloading' || status === 'installing' || status === 'downloaded') return;
          const handle = await reacquire();
          if (!handle) return;
          set({ status: 'downloading', progress: 0, isUpdateDismissed: false, error: null });
          let total = 0;
          let done = 0;
          try {
            await downloadUpdate(handle, (e) => {
              if (e.event === 'Started') {
                total = e.data.contentLength || 0;
                set({ progress: 0 });
              } else if (e.event === 'Progress') {
                done += e.data.chunkLength;
                if (total > 0) set({ progress: Math.min(100, Math.round((done / total) * 100)) });
              } else {
                set({ status: 'downloaded', progress: 100 });
              }
            });
            set({ status: 'downloaded', progress: 100 });
          } catch (error) {
            console.error('Failed to download update:', error);
            set({ status: 'error', error: textOf(error) || translate('updates.errorDownloadFailed') });
            later(ERROR_SHOWN_MS, () => {
              if (get().status === 'error') set({ status: 'idle' });
            });
          }
        },

        async applyUpdate() {
          if (get().status !== 'downloaded') return;
          const handle = await reacquire();
          if (!handle) return;
          set({ status: 'installing', error: null });
          try {
            try {
              await createLocalBackup();
              console.log('[UpdateStore] Pre-update backup created.');
            } catch (error) {
              console.warn('[UpdateStore] Pre-update backup failed (continuing):', error);
            }
            if (handle.downloaded) {
              console.log('[UpdateStore] Reusing already-downloaded installer bytes — skipping re-download.');
            } else {
              console.log('[UpdateStore] No cached installer bytes on handle — downloading before install...');
              await downloadUpdate(handle, () => undefined);
            }
            console.log('[UpdateStore] Installing update...');
            await installDownloadedUpdate(handle);
            set({ status: 'idle', progress: 0, ...clearedUpdate, error: null });
          } catch (error) {
            console.error('Failed to install update:', error);
            set({ status: 'error', error: textOf(error) || translate('updates.errorInstallFailed'), pendingUpdate: null });
            later(ERROR_SHOWN_MS, () => {
              if (get().status === 'error') set({ status: 'downloaded' });
            });
          }
        },

        dismissUpdateDialog() {
          set({ isUpdateDismissed: true });
        },

        ensureNotificationPermission: notificationsAllowed,
      };
    },
    {
      name: UPDATE_STORAGE_KEY,
      version: 1,
      storage: createJSONStorage(() => localStorage),
      partialize: (s) => ({
        status: persistedStatus(s.status),
        updateVersion: s.updateVersion,
        isUpdateDismissed: s.isUpdateDismissed,
        lastNotifiedVersion: s.lastNotifiedVersion,
        lastCheckAt: s.lastCheckAt,
      }),
      // Start-up reconciliation: an update that is not newer than the running
      // program was installed (or is stale) and is forgotten.
      onRehydrateStorage: () => () => {
        void reconcileWithRunningVersion();
      },
    },
  ),
);

export async function reconcileWithRunningVersion(): Promise<void> {
  try {
    const currentVersion = await appVersion();
    useUpdateStore.setState({ currentVersion });
    const { updateVersion } = useUpdateStore.getState();
    if (updateVersion && compareVersions(updateVersion, currentVersion) <= 0) {
      useUpdateStore.setState({
        status: 'idle',
        progress: 0,
        updateVersion: null,
        pendingUpdate: null,
        error: null,
        isUpdateDismissed: false,
        lastNotifiedVersion: null,
        lastCheckAt: 0,
      });
    }
  } catch {
    // Nothing to reconcile without the program's version.
  }
}
