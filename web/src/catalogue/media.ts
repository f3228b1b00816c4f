/**
 * The media service: pictures and documents that belong to business records
 * (bill attachments, the business logo). A file is classified by its MIME
 * type, checked against its kind's size limit before any work, shrunk
 * (raster images, re-encoded by the native side) or gzip-compressed
 * (everything else), stored once — in the row itself, in this device's media
 * folder, or on the local-network server when this device is a client — and
 * described by one `media_files` row.
 *
 * Rules every export keeps:
 * - Preparing a row never inserts it; callers that need the row inside their
 *   own transaction insert it there (`uploadMedia` inserts it alone).
 * - Resolving a row to an address never throws: any failure gives "", so a
 *   screen shows its placeholder.
 * - In client mode the session token is the one the settings store holds
 *   (read from the credential store at sign-in); the key-value flag
 *   "quillmer-session-token" only says that a token exists and is never sent.
 */
import { and, desc, eq, isNull } from 'drizzle-orm';
import { db, type Db } from '../data/database';
import { media_files } from '../data/schema';
import { invoke } from '../host';
import { useSettingsStore } from '../settings/store';
import { readKey } from '../workspace/storage';
import { newId, serviceError, writeScope } from './context';
import { filled } from './textKeys';
import { nowDbTime } from './seams';

export type MediaCategory = 'image' | 'document' | 'spreadsheet' | 'video' | 'audio' | 'other';

const MiB = 1024 * 1024;

/** Kinds in lookup order: a type listed twice ("text/csv") belongs to the later kind. */
export const FILE_TYPE_CONFIG: Readonly<Record<MediaCategory, { maxBytes: number; mimes: readonly string[] }>> = {
  image: {
    maxBytes: 20 * MiB,
    mimes: [
      'image/jpeg', 'image/jpg', 'image/png', 'image/gif', 'image/webp', 'image/tiff', 'image/bmp',
      'image/x-icon', 'image/ico', 'image/avif', 'image/heic', 'image/heif', 'image/svg+xml',
    ],
  },
  document: {
    maxBytes: 50 * MiB,
    mimes: [
      'application/pdf', 'application/msword',
      'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
      'text/plain', 'text/html', 'text/csv', 'application/rtf',
    ],
  },
  spreadsheet: {
    maxBytes: 100 * MiB,
    mimes: [
      'application/vnd.ms-excel', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
      'application/vnd.oasis.opendocument.spreadsheet', 'text/csv',
    ],
  },
  video: { maxBytes: 200 * MiB, mimes: ['video/mp4', 'video/webm', 'video/ogg', 'video/quicktime', 'video/x-msvideo'] },
  audio: {
    maxBytes: 50 * MiB,
    mimes: [
      'audio/mpeg', 'audio/wav', 'audio/ogg', 'audio/mp4', 'audio/x-m4a', 'audio/m4a',
      'audio/flac', 'audio/aac', 'audio/x-aac', 'audio/webm',
    ],
  },
  other: { maxBytes: 100 * MiB, mimes: [] },
};

const KIND_BY_MIME: ReadonlyMap<string, MediaCategory> = new Map(
  (Object.entries(FILE_TYPE_CONFIG) as [MediaCategory, { mimes: readonly string[] }][]).flatMap(([kind, c]) =>
    c.mimes.map((m) => [m, kind] as const),
  ),
);

/**
 * Decoded and re-encoded by the native side; HEIC and HEIF are stored
 * compressed instead. An SVG is drawn into a PNG (its transparency kept), so
 * no script or outside reference it holds is ever stored.
 */
const RASTER_MIMES: ReadonlySet<string> = new Set([
  'image/jpeg', 'image/jpg', 'image/png', 'image/gif', 'image/webp', 'image/tiff', 'image/bmp', 'image/x-icon', 'image/ico', 'image/avif',
  'image/svg+xml',
]);
const DRAWN_MIMES: ReadonlySet<string> = new Set(['image/svg+xml']);

export function getMimeCategory(mime: string | null | undefined): MediaCategory {
  return KIND_BY_MIME.get((mime ?? '').toLowerCase()) ?? 'other';
}

export function isRasterImage(mime: string | null | undefined): boolean {
  return RASTER_MIMES.has((mime ?? '').toLowerCase());
}

/** Null when the size fits the kind's limit, else the message naming the limit in whole MiB. */
export function validateFileSize(size: number, kind: MediaCategory): string | null {
  const limit = FILE_TYPE_CONFIG[kind].maxBytes;
  if (size <= limit) return null;
  return serviceError('serviceErrors.fileTooLarge', { mb: (limit / MiB).toFixed(0) }).message;
}

// ---- native commands

/** What the native side answers for stored bytes. */
export interface ProcessedMedia {
  data_b64: string;
  mime_type: string;
  file_ext: string;
  width: number | null;
  height: number | null;
  original_size: number;
  stored_size: number;
  compression: 'none' | 'gzip' | 'jpeg' | 'webp' | 'png';
  quality: number | null;
  checksum: string;
}

export interface ImageOptions {
  maxWidth?: number;
  maxHeight?: number;
  quality?: number;
  format?: 'jpeg' | 'png' | 'webp';
}

/** Media to the native side: base64 text, or the bytes themselves (sent as bytes where the transport can). */
export type MediaData = string | Uint8Array;

export function processImage(dataB64: MediaData, options: ImageOptions = {}): Promise<ProcessedMedia> {
  return invoke<ProcessedMedia>('process_image', {
    dataB64,
    options: {
      max_width: options.maxWidth ?? null,
      max_height: options.maxHeight ?? null,
      quality: options.quality ?? null,
      format: options.format ?? null,
    },
  });
}

export function compressBytes(dataB64: MediaData, level = 6): Promise<ProcessedMedia> {
  return invoke<ProcessedMedia>('compress_bytes', { dataB64, level });
}

export function decompressBytes(dataB64: string): Promise<string> {
  return invoke<string>('decompress_bytes', { dataB64 });
}

export function writeMediaFile(dataB64: MediaData, filename: string): Promise<string> {
  return invoke<string>('write_media_file', { dataB64, filename });
}

export function readMediaFile(path: string): Promise<string> {
  return invoke<string>('read_media_file', { path });
}

export async function deleteMediaFile(path: string): Promise<void> {
  await invoke<null>('delete_media_file', { path });
}

export function checksumBytes(dataB64: MediaData): Promise<string> {
  return invoke<string>('checksum_bytes', { dataB64 });
}

// ---- the local-network connection

export interface LanConnection {
  client: boolean;
  host: string;
  token: string;
}

/** Mode and host from the settings store, else their key-value entries; the token only from the store. */
export function readLanConnection(): LanConnection {
  const s = useSettingsStore.getState();
  const mode = s.lanMode !== 'standalone' ? s.lanMode : (readKey('quillmer-lan-mode') ?? s.lanMode);
  const host = (filled(s.serverHost) ?? readKey('quillmer-server-host') ?? '').trim();
  return { client: mode === 'client', host, token: (s.sessionToken ?? '').trim() };
}

/** The server's base address: a bare host gets "http://" (the server speaks plain HTTP on the local network). */
function serverUrl(host: string, path: string): string {
  const base = /^https?:\/\//i.test(host) ? host : `http://${host}`;
  return `${base.replace(/\/+$/, '')}${path}`;
}

// ---- rows

export type MediaRow = typeof media_files.$inferSelect;
export type NewMediaRow = typeof media_files.$inferInsert;

export interface MediaUploadOptions {
  purpose?: string | null;
  entityType?: string | null;
  entityId?: string | null;
  /** Only "local" changes where the bytes go: into the row itself. */
  storageType?: 'local' | 'filesystem';
  imageOptions?: ImageOptions;
  altText?: string | null;
  caption?: string | null;
  tags?: readonly string[];
  isPublic?: boolean;
  createdBy?: string | null;
}

/** The part of a picked file the service reads. */
export interface MediaFileInput extends Blob {
  readonly name: string;
}

/** What the server stored: its key, and the stored form's checksum and size when it re-encoded the file. */
interface ServerStored {
  key: string;
  checksum?: string;
  storedSize?: number;
}

async function uploadToServer(conn: LanConnection, dataB64: string, filename: string): Promise<ServerStored> {
  const res = await fetch(serverUrl(conn.host, '/api/media/upload'), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${conn.token}` },
    body: JSON.stringify({ data_b64: dataB64, filename }),
  });
  const text = await res.text();
  let body: unknown;
  try {
    body = JSON.parse(text);
  } catch {
    body = undefined;
  }
  const record = body && typeof body === 'object' ? (body as Record<string, unknown>) : undefined;
  if (!res.ok) {
    const reason = typeof record?.error === 'string' ? record.error : res.statusText;
    throw new Error(`Server upload failed: ${reason}`);
  }
  const key = record?.storage_key;
  if (typeof key !== 'string' || !key) throw new Error(`Server upload failed: ${res.statusText || 'no storage key'}`);
  const checksum = typeof record.checksum === 'string' ? record.checksum : undefined;
  const storedSize = typeof record.stored_size === 'number' ? record.stored_size : undefined;
  return { key, checksum, storedSize };
}

/**
 * Processes and stores a file's bytes and answers its complete row, not
 * inserted. Refuses a file over its kind's limit before reading it, and in
 * client mode without host or token before any request; native failures
 * (an undecodable image, a failed write) reach the caller unchanged.
 */
export async function prepareMediaRow(file: MediaFileInput, options: MediaUploadOptions = {}): Promise<NewMediaRow> {
  const originalMime = (file.type || 'application/octet-stream').toLowerCase();
  const category = getMimeCategory(originalMime);
  const tooLarge = validateFileSize(file.size, category);
  if (tooLarge) throw new Error(tooLarge);

  // A client without a connection is refused before the file is read or processed.
  const lan = readLanConnection();
  const toServer = options.storageType !== 'local' && lan.client;
  if (toServer && (!lan.host || !lan.token)) throw serviceError('serviceErrors.lanNotConnected');

  const [bytes, scope] = await Promise.all([file.arrayBuffer().then((b) => new Uint8Array(b)), writeScope()]);
  const processed = isRasterImage(originalMime)
    ? await processImage(bytes, {
        maxWidth: options.imageOptions?.maxWidth ?? 2048,
        maxHeight: options.imageOptions?.maxHeight ?? 2048,
        quality: options.imageOptions?.quality ?? 85,
        format: options.imageOptions?.format ?? (DRAWN_MIMES.has(originalMime) ? 'png' : 'jpeg'),
      })
    : await compressBytes(bytes, 6);

  const id = newId();
  const filename = `${id}.${processed.file_ext}`;
  let storage: Pick<NewMediaRow, 'storage_type' | 'storage_key' | 'blob_data' | 'sync_status'>;
  let stored = { checksum: processed.checksum, size: processed.stored_size };
  if (options.storageType === 'local') {
    storage = { storage_type: 'local', storage_key: null, blob_data: processed.data_b64, sync_status: 'local' };
  } else if (toServer) {
    const answer = await uploadToServer(lan, processed.data_b64, filename);
    // The server keeps its own encoding of a picture: the row describes what it holds.
    stored = { checksum: answer.checksum ?? stored.checksum, size: answer.storedSize ?? stored.size };
    storage = { storage_type: 'filesystem', storage_key: answer.key, blob_data: null, sync_status: 'pending_upload' };
  } else {
    const path = await writeMediaFile(processed.data_b64, filename);
    storage = { storage_type: 'filesystem', storage_key: path, blob_data: null, sync_status: 'pending_upload' };
  }

  const now = nowDbTime();
  return {
    id,
    business_id: scope.businessId,
    device_id: scope.deviceId,
    name: file.name,
    original_mime: originalMime,
    stored_mime: processed.mime_type,
    file_ext: processed.file_ext,
    category,
    purpose: options.purpose ?? null,
    entity_type: options.entityType ?? null,
    entity_id: options.entityId ?? null,
    ...storage,
    bucket: null,
    cdn_url: null,
    width: processed.width ?? null,
    height: processed.height ?? null,
    duration_ms: null,
    original_size: processed.original_size,
    stored_size: stored.size,
    compression: processed.compression,
    quality: processed.quality ?? null,
    checksum: stored.checksum,
    alt_text: options.altText ?? null,
    caption: options.caption ?? null,
    tags: JSON.stringify(options.tags ?? []),
    metadata: '{}',
    is_public: options.isPublic ?? false,
    created_by: options.createdBy ?? null,
    created_at: now,
    updated_at: now,
    deleted_at: null,
  };
}

/** Stores a file and inserts its row; answers the row as read back. */
export async function uploadMedia(file: MediaFileInput, options: MediaUploadOptions = {}): Promise<MediaRow> {
  const row = await prepareMediaRow(file, options);
  await db.insert(media_files).values(row);
  const stored = await getMediaById(row.id);
  if (!stored) throw new Error(`media row ${row.id} was not stored`);
  return stored;
}

export async function getMediaById(id: string, conn: Db = db): Promise<MediaRow | null> {
  const rows = await conn.select().from(media_files).where(and(eq(media_files.id, id), isNull(media_files.deleted_at))).limit(1);
  return rows[0] ?? null;
}

/** A record's live media, newest first. */
export async function getMediaByEntity(entityType: string, entityId: string, conn: Db = db): Promise<MediaRow[]> {
  return conn
    .select()
    .from(media_files)
    .where(and(eq(media_files.entity_type, entityType), eq(media_files.entity_id, entityId), isNull(media_files.deleted_at)))
    .orderBy(desc(media_files.created_at), desc(media_files.id));
}

export async function getPrimaryMedia(entityType: string, entityId: string, purpose: string, conn: Db = db): Promise<MediaRow | null> {
  const rows = await conn
    .select()
    .from(media_files)
    .where(
      and(
        eq(media_files.entity_type, entityType),
        eq(media_files.entity_id, entityId),
        eq(media_files.purpose, purpose),
        isNull(media_files.deleted_at),
      ),
    )
    .orderBy(desc(media_files.created_at), desc(media_files.id))
    .limit(1);
  return rows[0] ?? null;
}

export type MediaMetaPatch = Partial<Omit<NewMediaRow, 'id' | 'created_at' | 'updated_at'>>;

export async function updateMediaMeta(id: string, patch: MediaMetaPatch, conn: Db = db): Promise<void> {
  await conn.update(media_files).set({ ...patch, updated_at: nowDbTime() }).where(eq(media_files.id, id));
}

/**
 * Deletes softly: a missing or already deleted id does nothing; a stored
 * file on this device is removed (a failure, as for a server-side key in
 * client mode, is ignored) and the row loses its bytes.
 */
export async function deleteMedia(id: string, conn: Db = db): Promise<void> {
  const row = await getMediaById(id, conn);
  if (!row) return;
  if (row.storage_type === 'filesystem' && row.storage_key) {
    try {
      await deleteMediaFile(row.storage_key);
    } catch {
      // The row still goes: a file that cannot be removed here is only disk space.
    }
  }
  const now = nowDbTime();
  await conn.update(media_files).set({ blob_data: null, deleted_at: now, updated_at: now }).where(eq(media_files.id, id));
}

// ---- resolving

export function dataUrl(mime: string, b64: string): string {
  return `data:${mime};base64,${b64}`;
}

async function storedBytesUrl(b64: string, compression: string | null, originalMime: string | null, storedMime: string | null): Promise<string> {
  if (compression === 'gzip') return dataUrl(filled(originalMime) ?? filled(storedMime) ?? 'application/octet-stream', await decompressBytes(b64));
  return dataUrl(filled(storedMime) ?? filled(originalMime) ?? 'application/octet-stream', b64);
}

async function fetchFromServer(conn: LanConnection, id: string): Promise<string> {
  const res = await fetch(serverUrl(conn.host, `/api/media/${encodeURIComponent(id)}`), {
    headers: { Authorization: `Bearer ${conn.token}` },
  });
  if (!res.ok) throw new Error(`status ${res.status}`);
  const body = (await res.json()) as Record<string, unknown>;
  if (typeof body.data_b64 !== 'string') throw new Error('no data in the answer');
  const text = (v: unknown) => (typeof v === 'string' && v ? v : null);
  return storedBytesUrl(body.data_b64, text(body.compression), text(body.original_mime), text(body.stored_mime));
}

/** An address that shows the media, or "" when it cannot be shown here. */
export async function resolveMediaUrl(row: MediaRow | null | undefined): Promise<string> {
  try {
    if (!row) return '';
    if (row.cdn_url) return row.cdn_url;
    if (row.storage_type === 'local' && row.blob_data) {
      return await storedBytesUrl(row.blob_data, row.compression, row.original_mime, row.stored_mime);
    }
    if (row.storage_type !== 'filesystem' || !row.storage_key) return '';
    const lan = readLanConnection();
    if (lan.client) {
      if (!lan.host || !lan.token) return '';
      try {
        return await fetchFromServer(lan, row.id);
      } catch (err) {
        console.error('[media] LAN fetch failed for', row.id, err);
        return '';
      }
    }
    try {
      const b64 = await readMediaFile(row.storage_key);
      return await storedBytesUrl(b64, row.compression, row.original_mime, row.stored_mime);
    } catch (err) {
      console.warn('[media] file unreadable on this device for', row.id, err);
      return '';
    }
  } catch (err) {
    console.warn('[media] could not resolve', row?.id, err);
    return '';
  }
}
