/**
 * The native services as the front end's media, export and printing code
 * uses them, through the real binary started by test/global-setup.ts.
 */
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { beforeAll, describe, expect, inject, it } from 'vitest';
import { configureHost, invoke } from './index';

beforeAll(() => {
  configureHost({ baseUrl: inject('baseUrl'), token: inject('token') });
});

interface ProcessedMedia {
  data_b64: string;
  mime_type: string;
  file_ext: string;
  width: number | null;
  height: number | null;
  original_size: number;
  stored_size: number;
  compression: string;
  quality: number | null;
  checksum: string;
}

const b64 = (bytes: Uint8Array | string): string => Buffer.from(bytes).toString('base64');
const sha256 = (bytes: Uint8Array): string => createHash('sha256').update(bytes).digest('hex');

async function rejection(call: Promise<unknown>): Promise<unknown> {
  try {
    await call;
  } catch (err) {
    return err;
  }
  throw new Error('the call was expected to fail');
}

// A small RGB PNG written here, so that the picture's pixels are known.
function png(width: number, height: number): Buffer {
  const table = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf: Buffer): number => {
    let c = 0xffffffff;
    for (const byte of buf) c = (table[(c ^ byte) & 0xff] ?? 0) ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type: string, body: Buffer): Buffer => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(body.length);
    const typed = Buffer.concat([Buffer.from(type, 'ascii'), body]);
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(typed));
    return Buffer.concat([head, typed, tail]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const rows: number[] = [];
  for (let y = 0; y < height; y++) {
    rows.push(0);
    for (let x = 0; x < width; x++) rows.push(x < width / 2 ? 230 : 10, 60, 20);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(Buffer.from(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

describe('compression and checksums', () => {
  it('round-trips bytes through gzip and describes what is stored', async () => {
    const text = 'Biryani,2,450\n'.repeat(500);
    const packed = await invoke<ProcessedMedia>('compress_bytes', { dataB64: b64(text), level: 6 });
    const stored = Buffer.from(packed.data_b64, 'base64');
    expect(packed).toMatchObject({
      mime_type: 'application/gzip',
      file_ext: 'gz',
      compression: 'gzip',
      width: null,
      height: null,
      quality: null,
      original_size: text.length,
      stored_size: stored.length,
      checksum: sha256(stored),
    });
    expect([...stored.subarray(0, 4)]).toEqual([0x1f, 0x8b, 8, 0]);
    expect(stored.length).toBeLessThan(text.length / 10);
    await expect(invoke('decompress_bytes', { dataB64: packed.data_b64 })).resolves.toBe(b64(text));
    await expect(invoke('checksum_bytes', { dataB64: b64(text) })).resolves.toBe(
      sha256(Buffer.from(text)),
    );
  });

  it('refuses text that is not canonical base64 or not gzip', async () => {
    expect(await rejection(invoke('checksum_bytes', { dataB64: 'YWJj=' }))).toMatch(/^base64 decode: /);
    expect(await rejection(invoke('decompress_bytes', { dataB64: b64('plain') }))).toMatch(
      /^gzip decompress: /,
    );
  });
});

describe('media files', () => {
  it('writes, reads and deletes a file inside the media folder only', async () => {
    const bytes = Buffer.from('not really a picture');
    const name = `${crypto.randomUUID()}.jpg`;
    const path = await invoke<string>('write_media_file', { dataB64: b64(bytes), filename: name });
    expect(path.endsWith(`/media/${name}`)).toBe(true);
    expect(readFileSync(path)).toEqual(bytes);
    await expect(invoke('read_media_file', { path })).resolves.toBe(b64(bytes));

    const media = dirname(path);
    const dataDir = dirname(media);
    // Files that exist outside the folder, reached directly or by climbing out of it.
    for (const outside of [join(dataDir, 'quillmer.lock'), `${media}/../quillmer.lock`, '/etc/hostname']) {
      expect(await rejection(invoke('read_media_file', { path: outside }))).toBe(
        'path is outside the media directory',
      );
      expect(await rejection(invoke('delete_media_file', { path: outside }))).toBe(
        'path is outside the media directory',
      );
    }
    expect(existsSync(join(dataDir, 'quillmer.lock'))).toBe(true);
    for (const filename of ['../escape.jpg', 'a..b.jpg', 'sub/x.jpg', 'C:x.jpg']) {
      expect(await rejection(invoke('write_media_file', { dataB64: 'eA==', filename }))).toBe(
        'Invalid filename',
      );
    }

    await expect(invoke('delete_media_file', { path })).resolves.toBeNull();
    expect(existsSync(path)).toBe(false);
    expect(await rejection(invoke('delete_media_file', { path }))).toMatch(/^delete file: /);
  });

  it('takes media as bytes as it takes them in base64', async () => {
    const source = png(40, 20);
    const options = { max_width: 10, max_height: null, quality: null, format: null };
    const fromBytes = await invoke<ProcessedMedia>('process_image', { dataB64: new Uint8Array(source), options });
    const fromText = await invoke<ProcessedMedia>('process_image', { dataB64: b64(source), options });
    expect(fromBytes).toEqual(fromText);
    const packed = await invoke<ProcessedMedia>('compress_bytes', { dataB64: new Uint8Array(source), level: 6 });
    expect(packed).toEqual(await invoke<ProcessedMedia>('compress_bytes', { dataB64: b64(source), level: 6 }));
    await expect(invoke('checksum_bytes', { dataB64: new Uint8Array(source) })).resolves.toBe(sha256(source));
    const path = await invoke<string>('write_media_file', { dataB64: new Uint8Array(source), filename: `${crypto.randomUUID()}.png` });
    expect(readFileSync(path)).toEqual(source);
    expect(await rejection(invoke('checksum_bytes', { dataB64: 7 }))).toMatch(/expected a string or bytes$/);
  });

  it('shrinks and re-encodes a picture', async () => {
    const source = png(40, 20);
    const media = await invoke<ProcessedMedia>('process_image', {
      dataB64: b64(source),
      options: { max_width: 10, max_height: null, quality: null, format: null },
    });
    const stored = Buffer.from(media.data_b64, 'base64');
    expect(media).toMatchObject({
      mime_type: 'image/jpeg',
      file_ext: 'jpg',
      compression: 'jpeg',
      quality: 85,
      width: 10,
      height: 5,
      original_size: source.length,
      stored_size: stored.length,
      checksum: sha256(stored),
    });
    expect([...stored.subarray(0, 3)]).toEqual([0xff, 0xd8, 0xff]);
    expect(
      await rejection(invoke('process_image', { dataB64: b64(source), options: { quality: 300 } })),
    ).toMatch(/^invalid args `options` for command `process_image`: /);
  });
});

describe('saving files', () => {
  it('saves into the Downloads folder of the home under the cleaned name', async () => {
    const bytes = [0x50, 0x4b, 3, 4, 0, 255];
    const path = await invoke<string>('save_binary_file', { filename: 'exports/2024/stock.xlsx', bytes });
    expect(path).toMatch(/\/quillmer-test-[^/]+\/home\/Downloads\/stock\.xlsx$/);
    expect([...readFileSync(path)]).toEqual(bytes);

    const csv = 'name,qty\r\nچائے,2\n';
    const csvPath = await invoke<string>('save_csv_file', { content: csv, filename: 'tea.csv' });
    expect(dirname(csvPath)).toBe(dirname(path));
    expect(readFileSync(csvPath, 'utf8')).toBe(csv);

    for (const filename of ['..', 'C:x.csv', 'folder/', '   ']) {
      expect(await rejection(invoke('save_binary_file', { filename, bytes: [1] }))).toBe('Invalid filename');
    }
  });

  it('saves a 10 MB export sent as bytes byte for byte, as the save dialog and as a Downloads file', async () => {
    const size = 10 * 1024 * 1024;
    const bytes = Uint8Array.from({ length: size }, (_, i) => (i * 2654435761) >>> 24);
    const dialog = await invoke<string>('save_file_dialog', { filename: 'big-export.xlsx', bytes });
    expect(sha256(readFileSync(dialog))).toBe(sha256(bytes));
    const saved = await invoke<string>('save_binary_file', { filename: 'big-export-2.xlsx', bytes });
    expect(sha256(readFileSync(saved))).toBe(sha256(bytes));
    // The number list stays accepted, and bytes that are not a byte list are still refused as before.
    const listed = await invoke<string>('save_binary_file', { filename: 'small.bin', bytes: [0, 10, 255] });
    expect([...readFileSync(listed)]).toEqual([0, 10, 255]);
    expect(await rejection(invoke('save_binary_file', { filename: 'x.bin', bytes: 'AAA=' }))).toMatch(
      /^invalid args `bytes` for command `save_binary_file`: invalid type: string "AAA=", expected a sequence/,
    );
  });

  it('answers the save dialog of the loopback server with a place in Downloads', async () => {
    const path = await invoke<string>('save_file_dialog', { filename: 'invoice-7.pdf', bytes: [37, 80, 68, 70] });
    expect(path).toMatch(/\/home\/Downloads\/invoice-7\.pdf$/);
    expect(readFileSync(path, 'latin1')).toBe('%PDF');
  });

  it('cannot print to PDF without a window', async () => {
    expect(await rejection(invoke('render_pdf_to_bytes', {}))).toBe('PDF render did not complete');
  });
});

describe('kiosk printing and the scale', () => {
  it('reads back the kiosk switch it wrote', async () => {
    try {
      await expect(invoke('set_kiosk_printing', { enabled: true })).resolves.toBeNull();
      await expect(invoke('get_kiosk_printing', {})).resolves.toBe(true);
    } finally {
      await invoke('set_kiosk_printing', { enabled: false });
    }
    await expect(invoke('get_kiosk_printing', {})).resolves.toBe(false);
  });

  it('reports no scale and the failure to open a missing port', async () => {
    await expect(invoke('scale_status', {})).resolves.toBeNull();
    const ports = await invoke<{ name: string; label: string }[]>('list_scale_ports', {});
    expect(Array.isArray(ports)).toBe(true);
    expect(await rejection(invoke('scale_connect', { port: '/dev/ttyNOPE9', baud: 9600 }))).toBe(
      '/dev/ttyNOPE9: No such file or directory',
    );
    await expect(invoke('scale_status', {})).resolves.toBeNull();
  });
});
