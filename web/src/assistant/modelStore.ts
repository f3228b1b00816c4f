/**
 * The assistant's model state as this page knows it: the machine's facts,
 * each tier's file and download, which tier the native side has loaded, and
 * the last failure's text. Only the chosen tier and the graphics switch are
 * kept between runs ("quillmer-ai"); download figures live in memory and
 * are refilled by the next progress event.
 *
 * Every call names a tier of the tier table: a tier outside it is refused
 * here and never reaches the native side.
 */
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { num } from '../catalogue/context';
import { invoke } from '../host';
import { workspaceStateStorage } from '../workspace/storage';
import { TIER_ORDER, tierRow, type AiTier } from './tiers';

export const AI_STORE_KEY = 'quillmer-ai';

export interface SystemInfo {
  ramTotalMb: number;
  cpuName: string;
  cpuCores: number;
  hasGpu: boolean;
  gpuName: string;
}

export interface TierStatus {
  exists: boolean;
  size: number;
  incomplete: boolean;
  isDownloading: boolean;
  downloadPct: number;
  downloadedBytes: number;
  totalBytes: number;
}

export const emptyTierStatus: Readonly<TierStatus> = {
  exists: false,
  size: 0,
  incomplete: false,
  isDownloading: false,
  downloadPct: 0,
  downloadedBytes: 0,
  totalBytes: 0,
};

export interface ProgressPayload {
  tier: string;
  downloaded: number;
  total: number;
  pct: number;
}

interface NativeStatus {
  tiers?: Partial<Record<string, { exists?: boolean; size?: number; incomplete?: boolean }>>;
  loaded_tier?: string | null;
  downloading_tier?: string | null;
}

interface NativeSystemInfo {
  ram_total_mb?: number;
  cpu_name?: string;
  cpu_cores?: number;
  has_gpu?: boolean;
  gpu_name?: string;
}

export interface AiModelState {
  selectedTier: AiTier;
  useGpu: boolean;
  systemInfo: SystemInfo | null;
  tierStatus: Record<AiTier, TierStatus>;
  loadedTier: AiTier | null;
  isLoading: boolean;
  error: string | null;
  init: () => Promise<void>;
  selectTier: (tier: AiTier) => void;
  setUseGpu: (on: boolean) => void;
  onProgress: (payload: ProgressPayload) => void;
  onDownloadDone: (tier: string) => Promise<void>;
  downloadModel: (tier: AiTier) => Promise<void>;
  cancelDownload: () => Promise<void>;
  clearIncomplete: (tier: AiTier) => Promise<void>;
  loadModel: (tier: AiTier) => Promise<void>;
  unloadModel: () => Promise<void>;
  deleteModel: (tier: AiTier) => Promise<void>;
  refreshStatus: () => Promise<void>;
  clearError: () => void;
}

/** The graphics layers a load asks for: all of them with the switch on and an adapter reported, else none. */
export function gpuLayersFor(useGpu: boolean, systemInfo: SystemInfo | null): number {
  return useGpu && systemInfo?.hasGpu === true ? 999 : 0;
}

const errorText = (err: unknown): string => (typeof err === 'string' ? err : err instanceof Error ? err.message : String(err));

function unknownTier(tier: unknown): Error {
  return new Error(`Unknown model tier '${String(tier)}'.`);
}

function emptyStatuses(): Record<AiTier, TierStatus> {
  return { lite: { ...emptyTierStatus }, standard: { ...emptyTierStatus }, max: { ...emptyTierStatus } };
}

export const useAiModelStore = create<AiModelState>()(
  persist(
    (set, get) => {
      const patchTier = (tier: AiTier, patch: Partial<TierStatus>) => {
        set((s) => ({ tierStatus: { ...s.tierStatus, [tier]: { ...s.tierStatus[tier], ...patch } } }));
      };

      return {
        selectedTier: 'lite',
        useGpu: false,
        systemInfo: null,
        tierStatus: emptyStatuses(),
        loadedTier: null,
        isLoading: false,
        error: null,

        async init() {
          try {
            const info = await invoke<NativeSystemInfo>('get_system_info', {});
            set({
              systemInfo: {
                ramTotalMb: num(info.ram_total_mb),
                cpuName: info.cpu_name ?? '',
                cpuCores: num(info.cpu_cores),
                hasGpu: info.has_gpu === true,
                gpuName: info.gpu_name ?? '',
              },
            });
          } catch {
            // without the machine's facts the page shows no hardware line
          }
          await get().refreshStatus();
        },

        selectTier(tier) {
          set({ selectedTier: tier, error: null });
        },

        setUseGpu(on) {
          set({ useGpu: on });
        },

        onProgress(payload) {
          const row = tierRow(payload.tier);
          if (!row) return;
          patchTier(row.key, {
            isDownloading: true,
            downloadPct: num(payload.pct),
            downloadedBytes: num(payload.downloaded),
            totalBytes: num(payload.total),
          });
        },

        async onDownloadDone(tier) {
          const row = tierRow(tier);
          if (row) patchTier(row.key, { isDownloading: false, downloadPct: 0, incomplete: false });
          await get().refreshStatus();
        },

        async downloadModel(tier) {
          const row = tierRow(tier);
          if (!row) {
            set({ error: unknownTier(tier).message });
            return;
          }
          patchTier(row.key, { isDownloading: true, downloadPct: 0 });
          set({ error: null });
          try {
            await invoke('download_ai_model', { url: row.url, tier: row.key, ...(row.sha256 ? { sha256: row.sha256 } : {}) });
          } catch (err) {
            patchTier(row.key, { isDownloading: false });
            set({ error: errorText(err) });
            await get().refreshStatus();
          }
        },

        async cancelDownload() {
          await invoke('cancel_ai_download', {});
          await get().refreshStatus();
        },

        async clearIncomplete(tier) {
          const row = tierRow(tier);
          if (!row) throw unknownTier(tier);
          await invoke('ai_clear_incomplete', { tier: row.key });
          patchTier(row.key, { incomplete: false });
        },

        async loadModel(tier) {
          const row = tierRow(tier);
          if (!row) {
            set({ error: unknownTier(tier).message });
            return;
          }
          set({ isLoading: true, error: null, selectedTier: row.key });
          try {
            await invoke('load_ai_model', {
              tier: row.key,
              promptFormat: row.promptFormat,
              nGpuLayers: gpuLayersFor(get().useGpu, get().systemInfo),
              nCtx: row.nCtx,
            });
            set({ loadedTier: row.key });
          } catch (err) {
            set({ error: errorText(err) });
          } finally {
            set({ isLoading: false });
          }
        },

        async unloadModel() {
          await invoke('unload_ai_model', {});
          set({ loadedTier: null });
        },

        async deleteModel(tier) {
          const row = tierRow(tier);
          if (!row) throw unknownTier(tier);
          await invoke('delete_ai_model', { tier: row.key });
          set((s) => ({
            loadedTier: s.loadedTier === row.key ? null : s.loadedTier,
            tierStatus: { ...s.tierStatus, [row.key]: { ...emptyTierStatus } },
          }));
        },

        async refreshStatus() {
          const status = await invoke<NativeStatus>('get_ai_status', {});
          const before = get().tierStatus;
          const next = emptyStatuses();
          for (const tier of TIER_ORDER) {
            const reply = status.tiers?.[tier];
            const downloading = status.downloading_tier === tier;
            next[tier] = {
              exists: reply?.exists === true,
              size: num(reply?.size),
              isDownloading: downloading,
              incomplete: reply?.incomplete === true && !downloading,
              downloadPct: downloading ? before[tier].downloadPct : 0,
              downloadedBytes: downloading ? before[tier].downloadedBytes : 0,
              totalBytes: downloading ? before[tier].totalBytes : 0,
            };
          }
          set({ tierStatus: next, loadedTier: tierRow(status.loaded_tier)?.key ?? null });
        },

        clearError() {
          set({ error: null });
        },
      };
    },
    {
      name: AI_STORE_KEY,
      storage: createJSONStorage(() => workspaceStateStorage),
      partialize: (s) => ({ selectedTier: s.selectedTier, useGpu: s.useGpu }),
      // A stored tier that is not one of the table's falls back to the first.
      merge: (persisted, current) => {
        const p = (persisted ?? {}) as Partial<Pick<AiModelState, 'selectedTier' | 'useGpu'>>;
        return {
          ...current,
          selectedTier: tierRow(p.selectedTier)?.key ?? current.selectedTier,
          useGpu: p.useGpu === true,
        };
      },
    },
  ),
);
