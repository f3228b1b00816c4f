/**
 * The recycle bin as the page sees it. Actions never throw: a failure is
 * answered as its error message ("UNKNOWN" for a value that is not an
 * error), and a failed count answers 1, so it never allows a purge.
 */
import { create } from 'zustand';
import { countRecordUsage, listDeletedRecords, purgeDeletedRecord, restoreDeletedRecord, type RecycleBinItem, type RecycleKind } from './recycleBin';

interface RecycleBinState {
  items: RecycleBinItem[];
  loading: boolean;
  /** The id being restored or purged. */
  busyId: string | null;
  fetchItems(): Promise<void>;
  restore(kind: RecycleKind, id: string): Promise<string | null>;
  purge(kind: RecycleKind, id: string): Promise<string | null>;
  countUsage(kind: RecycleKind, id: string): Promise<number>;
}

const messageOf = (err: unknown) => (err instanceof Error ? err.message : 'UNKNOWN');

export const useRecycleBinStore = create<RecycleBinState>()((set, get) => {
  const act = async (id: string, work: () => Promise<void>): Promise<string | null> => {
    set({ busyId: id });
    try {
      await work();
      await get().fetchItems();
      return null;
    } catch (err) {
      return messageOf(err);
    } finally {
      set({ busyId: null });
    }
  };
  return {
    items: [],
    loading: false,
    busyId: null,
    fetchItems: async () => {
      set({ loading: true });
      try {
        set({ items: await listDeletedRecords() });
      } catch (err) {
        console.error('[RecycleBin] Failed to load deleted records:', err);
        set({ items: [] });
      } finally {
        set({ loading: false });
      }
    },
    restore: (kind, id) => act(id, () => restoreDeletedRecord(kind, id)),
    purge: (kind, id) => act(id, () => purgeDeletedRecord(kind, id)),
    countUsage: async (kind, id) => {
      try {
        return await countRecordUsage(kind, id);
      } catch (err) {
        console.warn('[RecycleBin] Usage count failed:', err);
        return 1;
      }
    },
  };
});
