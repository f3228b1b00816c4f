/**
 * `useAttachmentStore`: the screens' way to the media service for files
 * that belong to a record (bill attachments). `uploading` maps an upload's
 * id to its progress in percent: 0 when it starts, 10 while the file is
 * stored, and the mark is dropped when it ends either way. Reads that fail
 * are logged and answer empty values ([], null, ""), so a screen shows its
 * placeholder; `upload`, `remove` and `updateMeta` pass their errors on.
 */
import { create } from 'zustand';
import { newId } from './context';
import {
  deleteMedia,
  getMediaByEntity,
  getPrimaryMedia,
  resolveMediaUrl,
  updateMediaMeta,
  uploadMedia,
  type MediaFileInput,
  type MediaMetaPatch,
  type MediaRow,
  type MediaUploadOptions,
} from './media';

export interface AttachmentState {
  uploading: Readonly<Record<string, number>>;
  upload: (file: MediaFileInput, options?: MediaUploadOptions) => Promise<MediaRow>;
  getEntityMedia: (entityType: string, entityId: string) => Promise<MediaRow[]>;
  getPrimary: (entityType: string, entityId: string, purpose: string) => Promise<MediaRow | null>;
  resolveUrl: (row: MediaRow | null | undefined) => Promise<string>;
  remove: (id: string) => Promise<void>;
  updateMeta: (id: string, patch: MediaMetaPatch) => Promise<void>;
}

export const useAttachmentStore = create<AttachmentState>()((set, get) => {
  const mark = (id: string, percent: number | null) => {
    const others = Object.entries(get().uploading).filter(([key]) => key !== id);
    set({ uploading: Object.fromEntries(percent === null ? others : [...others, [id, percent]]) });
  };
  return {
    uploading: {},
    upload: async (file, options) => {
      const id = newId();
      mark(id, 0);
      try {
        mark(id, 10);
        return await uploadMedia(file, options);
      } finally {
        mark(id, null);
      }
    },
    getEntityMedia: async (entityType, entityId) => {
      try {
        return await getMediaByEntity(entityType, entityId);
      } catch (err) {
        console.error('[AttachmentStore] Failed to load attachments:', err);
        return [];
      }
    },
    getPrimary: async (entityType, entityId, purpose) => {
      try {
        return await getPrimaryMedia(entityType, entityId, purpose);
      } catch (err) {
        console.error('[AttachmentStore] Failed to load the primary attachment:', err);
        return null;
      }
    },
    resolveUrl: (row) => resolveMediaUrl(row),
    remove: (id) => deleteMedia(id),
    updateMeta: (id, patch) => updateMediaMeta(id, patch),
  };
});
