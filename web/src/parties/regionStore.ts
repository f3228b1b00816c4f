/** The regions as the screens hold them; every write reloads the list. */
import { create } from 'zustand';
import { createRegion, deleteRegion, findOrCreateRegion, getRegions, updateRegion, type Region } from './regions';
import { listCache } from '../ledger/listCache';

export const REGION_CACHE_MS = 60_000;

export interface RegionStore {
  regions: Region[];
  loading: boolean;
  lastFetchedAt: number;
  fetchRegions: (force?: boolean) => Promise<void>;
  invalidate: () => void;
  createRegion: (name: string, salesmanId?: string | null) => Promise<string>;
  updateRegion: (id: string, name: string, salesmanId?: string | null) => Promise<void>;
  removeRegion: (id: string) => Promise<void>;
  findOrCreate: (name: string) => Promise<string>;
}

export const useRegionStore = create<RegionStore>()((set, get) => {
  const cache = listCache<Region>({
    freshMs: REGION_CACHE_MS,
    read: () => ({ items: get().regions, lastFetchedAt: get().lastFetchedAt }),
    load: getRegions,
    setLoading: (loading) => { set({ loading }); },
    store: (regions, lastFetchedAt) => { set({ regions, lastFetchedAt }); },
    forget: () => { set({ lastFetchedAt: 0 }); },
    failure: '[RegionStore] Failed to load regions:',
  });
  const reload = async () => {
    cache.invalidate();
    await cache.fetch(true);
  };
  return {
    regions: [],
    loading: false,
    lastFetchedAt: 0,
    fetchRegions: (force = false) => cache.fetch(force),
    invalidate: () => { cache.invalidate(); },
    createRegion: async (name, salesmanId) => {
      const id = await createRegion(name, salesmanId);
      await reload();
      return id;
    },
    updateRegion: async (id, name, salesmanId) => {
      await updateRegion(id, name, salesmanId);
      await reload();
    },
    removeRegion: async (id) => {
      await deleteRegion(id);
      await reload();
    },
    findOrCreate: async (name) => {
      const id = await findOrCreateRegion(name);
      await reload();
      return id;
    },
  };
});
