/**
 * The media service against the real binary and a real database: kinds and
 * limits, what is stored where (row, media folder, local-network server),
 * resolving back to an address, and deleting. The server side of client
 * mode is a small stand-in on 127.0.0.1 answering the two media routes.
 */
import { existsSync, readdirSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { db } from '../data/database';
import { media_files } from '../data/schema';
import { useSettingsStore } from '../settings/store';
import {
  deleteMedia,
  getMediaByEntity,
  getMediaById,
  getMimeCategory,
  getPrimaryMedia,
  isRasterImage,
  prepareMediaRow,
  resolveMediaUrl,
  uploadMedia,
  validateFileSize,
} from './media';
import { freshCatalogueDatabase } from './testing';

const server = startFileNativeServer();
silenceConsoleInEachTest();

const MiB = 1024 * 1024;
// A 1 × 1 red PNG.
const PNG_B64 = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';
const SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="red"/></svg>';

const fileOf = (bytes: Uint8Array | string, name: string, type: string) => new File([bytes as BlobPart], name, { type });
const pngFile = () => fileOf(Buffer.from(PNG_B64, 'base64'), 'photo.png', 'image/png');
const mediaFolder = () => join(server().dataDir, 'media');
const mediaFiles = () => (existsSync(mediaFolder()) ? readdirSync(mediaFolder()) : []);
const decodeDataUrl = (url: string) => ({ mime: url.slice(5, url.indexOf(';')), bytes: Buffer.from(url.slice(url.indexOf(',') + 1), 'base64') });

describe('kinds and limits', () => {
  it.each([
    ['image/PNG', 'image'],
    ['image/svg+xml', 'image'],
    ['application/pdf', 'document'],
    ['text/csv', 'spreadsheet'],
    ['application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', 'spreadsheet'],
    ['video/mp4', 'video'],
    ['audio/x-m4a', 'audio'],
    ['application/zip', 'other'],
    ['', 'other'],
  ])('%s is of kind %s', (mime, kind) => {
    expect(getMimeCategory(mime)).toBe(kind);
  });

  it('decodes pictures, an SVG drawn into one among them', () => {
    expect(['image/png', 'image/avif', 'image/x-icon', 'image/svg+xml'].map(isRasterImage)).toEqual([true, true, true, true]);
    expect(['image/heic', 'application/pdf'].map(isRasterImage)).toEqual([false, false]);
  });

  it('a 25 MiB JPEG is over the limit of 20, a 25 MiB PDF is not', () => {
    expect(validateFileSize(25 * MiB, 'image')).toBe('File too large — the limit is 20 MB.');
    expect(validateFileSize(25 * MiB, 'document')).toBeNull();
    expect(validateFileSize(20 * MiB, 'image')).toBeNull();
  });
});

describe('storing and resolving', () => {
  beforeEach(async () => {
    await freshCatalogueDatabase(switchToMigratedDatabase);
    useSettingsStore.setState({ lanMode: 'standalone', serverHost: '', sessionToken: null });
  });

  it('refuses a file over its limit before reading it', async () => {
    const read = vi.fn();
    const big = { name: 'big.jpg', type: 'image/jpeg', size: 25 * MiB, arrayBuffer: read } as unknown as File;
    await expect(prepareMediaRow(big)).rejects.toThrow('the limit is 20 MB');
    expect(read).not.toHaveBeenCalled();
  });

  it('re-encodes a PNG as JPEG into the media folder and resolves it back', async () => {
    const row = await uploadMedia(pngFile(), { purpose: 'attachment', entityType: 'purchases', entityId: 'p-1' });
    expect(row).toMatchObject({
      name: 'photo.png',
      original_mime: 'image/png',
      stored_mime: 'image/jpeg',
      file_ext: 'jpg',
      category: 'image',
      compression: 'jpeg',
      storage_type: 'filesystem',
      sync_status: 'pending_upload',
      width: 1,
      height: 1,
      tags: '[]',
      blob_data: null,
    });
    expect(row.checksum).toMatch(/^[0-9a-f]{64}$/);
    expect(row.storage_key).toBe(join(mediaFolder(), `${row.id}.jpg`));
    expect(existsSync(row.storage_key ?? '')).toBe(true);
    const shown = decodeDataUrl(await resolveMediaUrl(row));
    expect(shown.mime).toBe('image/jpeg');
    expect(shown.bytes.subarray(0, 3)).toEqual(Buffer.from([0xff, 0xd8, 0xff]));
  });

  it('stores an SVG as the PNG it draws, so none of its script is kept', async () => {
    const scripted = SVG.replace('</svg>', '<script>alert(1)</script><image href="http://example.com/x.png"/></svg>');
    const row = await uploadMedia(fileOf(scripted, 'logo.svg', 'image/svg+xml'));
    expect(row).toMatchObject({ compression: 'png', original_mime: 'image/svg+xml', stored_mime: 'image/png', category: 'image', width: 10, height: 10 });
    const shown = decodeDataUrl(await resolveMediaUrl(row));
    expect(shown.mime).toBe('image/png');
    expect(shown.bytes.subarray(0, 8)).toEqual(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
    expect(shown.bytes.toString('latin1')).not.toMatch(/script|example\.com/);
  });

  it('stores nothing for an image that does not decode', async () => {
    const before = mediaFiles();
    await expect(uploadMedia(fileOf('not a picture', 'broken.png', 'image/png'))).rejects.toMatch(/^image decode: /);
    expect(mediaFiles()).toEqual(before);
    expect(await db.select().from(media_files)).toEqual([]);
  });

  it('keeps a "local" logo in its row only; deleting clears the bytes, and deleting again does nothing', async () => {
    const before = mediaFiles();
    const row = await uploadMedia(pngFile(), { storageType: 'local', purpose: 'logo', entityType: 'businesses', entityId: 'b-1' });
    expect(row).toMatchObject({ storage_type: 'local', sync_status: 'local', storage_key: null });
    expect(row.blob_data).toBeTruthy();
    expect(mediaFiles()).toEqual(before);
    expect((await getPrimaryMedia('businesses', 'b-1', 'logo'))?.id).toBe(row.id);

    await deleteMedia(row.id);
    const [stored] = await db.select().from(media_files);
    expect(stored).toMatchObject({ id: row.id, blob_data: null });
    expect(stored?.deleted_at).toBeTruthy();
    const deletedAt = stored?.deleted_at;
    await deleteMedia(row.id);
    expect((await db.select().from(media_files))[0]?.deleted_at).toBe(deletedAt);
    expect(await getMediaById(row.id)).toBeNull();
    expect(await getPrimaryMedia('businesses', 'b-1', 'logo')).toBeNull();
  });

  it('deleting a stored file removes it from the media folder', async () => {
    const row = await uploadMedia(fileOf('a,b\n1,2\n', 'sheet.csv', 'text/csv'), { entityType: 'purchases', entityId: 'p-2' });
    expect(row.category).toBe('spreadsheet');
    expect(existsSync(row.storage_key ?? '')).toBe(true);
    await deleteMedia(row.id);
    expect(existsSync(row.storage_key ?? '')).toBe(false);
    expect(await getMediaByEntity('purchases', 'p-2')).toEqual([]);
  });

  it('lists a record\'s media newest first', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      vi.setSystemTime(new Date('2024-03-05T10:00:00Z'));
      const first = await uploadMedia(fileOf('one', 'a.txt', 'text/plain'), { entityType: 'purchases', entityId: 'p-3' });
      vi.setSystemTime(new Date('2024-03-05T11:00:00Z'));
      const second = await uploadMedia(fileOf('two', 'b.txt', 'text/plain'), { entityType: 'purchases', entityId: 'p-3' });
      expect((await getMediaByEntity('purchases', 'p-3')).map((r) => r.id)).toEqual([second.id, first.id]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('resolves a row whose file is gone, or that has no bytes, to an empty address', async () => {
    const row = await uploadMedia(fileOf('hello', 'note.txt', 'text/plain'));
    expect(decodeDataUrl(await resolveMediaUrl(row)).bytes.toString()).toBe('hello');
    expect(await resolveMediaUrl({ ...row, storage_key: join(mediaFolder(), 'missing.txt.gz') })).toBe('');
    expect(await resolveMediaUrl({ ...row, storage_key: '/etc/hostname' })).toBe('');
    expect(await resolveMediaUrl({ ...row, storage_type: 'local', blob_data: null })).toBe('');
    expect(await resolveMediaUrl({ ...row, storage_type: 'local', blob_data: 'not base64!' })).toBe('');
    expect(await resolveMediaUrl({ ...row, cdn_url: 'https://cdn.example/x.png' })).toBe('https://cdn.example/x.png');
    expect(await resolveMediaUrl(null)).toBe('');
  });
});

describe('client mode', () => {
  let lanServer: Server;
  let host = '';
  const stored = new Map<string, string>();
  const seen: { url: string; auth: string | undefined }[] = [];
  let refuseUploads = false;

  beforeAll(async () => {
    lanServer = createServer((req, res) => {
      seen.push({ url: req.url ?? '', auth: req.headers.authorization });
      let body = '';
      req.on('data', (c: Buffer) => (body += c.toString()));
      req.on('end', () => {
        res.setHeader('Content-Type', 'application/json');
        if (req.headers.authorization !== 'Bearer tok-1') {
          res.statusCode = 401;
          res.end(JSON.stringify({ error: 'bad token' }));
        } else if (req.method === 'POST' && req.url === '/api/media/upload') {
          if (refuseUploads) {
            res.statusCode = 507;
            res.end(JSON.stringify({ error: 'disk full' }));
            return;
          }
          const { filename, data_b64 } = JSON.parse(body) as { filename: string; data_b64: string };
          stored.set(filename.split('.')[0] ?? '', data_b64);
          res.end(JSON.stringify({ storage_key: `media/${filename}` }));
        } else if (req.method === 'GET' && req.url?.startsWith('/api/media/')) {
          const id = decodeURIComponent(req.url.slice('/api/media/'.length));
          const data = stored.get(id);
          res.statusCode = data ? 200 : 404;
          res.end(JSON.stringify(data ? { data_b64: data, compression: 'gzip', original_mime: 'text/plain', stored_mime: 'application/gzip' } : { error: 'not found' }));
        } else {
          res.statusCode = 404;
          res.end('{}');
        }
      });
    });
    await new Promise<void>((resolve) => lanServer.listen(0, '127.0.0.1', resolve));
    const address = lanServer.address();
    host = `127.0.0.1:${typeof address === 'object' && address ? address.port : 0}`;
  });
  afterAll(() => {
    lanServer.close();
  });

  beforeEach(async () => {
    await freshCatalogueDatabase(switchToMigratedDatabase);
    refuseUploads = false;
    seen.length = 0;
  });
  afterEach(() => {
    useSettingsStore.setState({ lanMode: 'standalone', serverHost: '', sessionToken: null });
    localStorage.removeItem('quillmer-session-token');
  });

  it('refuses before any request when the server host is empty', async () => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    useSettingsStore.setState({ lanMode: 'client', serverHost: ' ', sessionToken: 'tok-1' });
    await expect(prepareMediaRow(fileOf('x', 'a.txt', 'text/plain'))).rejects.toThrow(
      'Not connected to the main computer. Cannot upload the file.',
    );
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it('never sends the key-value token flag as a token', async () => {
    useSettingsStore.setState({ lanMode: 'client', serverHost: host, sessionToken: null });
    localStorage.setItem('quillmer-session-token', 'tok-1');
    await expect(prepareMediaRow(fileOf('x', 'a.txt', 'text/plain'))).rejects.toThrow('Not connected to the main computer');
    expect(seen).toEqual([]);
  });

  it('uploads to the server with the bearer token and resolves through it', async () => {
    useSettingsStore.setState({ lanMode: 'client', serverHost: host, sessionToken: 'tok-1' });
    const before = mediaFiles();
    const row = await uploadMedia(fileOf('from the till', 'bill.txt', 'text/plain'));
    expect(row).toMatchObject({ storage_type: 'filesystem', storage_key: `media/${row.id}.gz`, sync_status: 'pending_upload' });
    expect(mediaFiles()).toEqual(before);
    expect(seen[0]).toEqual({ url: '/api/media/upload', auth: 'Bearer tok-1' });
    const shown = decodeDataUrl(await resolveMediaUrl(row));
    expect(shown).toEqual({ mime: 'text/plain', bytes: Buffer.from('from the till') });
    expect(await resolveMediaUrl({ ...row, id: 'unknown' })).toBe('');
  });

  it('reports the server\'s refusal', async () => {
    useSettingsStore.setState({ lanMode: 'client', serverHost: host, sessionToken: 'tok-1' });
    refuseUploads = true;
    await expect(prepareMediaRow(fileOf('x', 'a.txt', 'text/plain'))).rejects.toThrow('Server upload failed: disk full');
  });
});
