/**
 * The distributor archive's own ZIP writer: local headers, data, central
 * directory and end record, written byte by byte (little-endian), with
 * UTF-8 names (flag bit 11), one MS-DOS stamp for every entry, and the
 * CRC-32 of each uncompressed content from a 256-entry table. Contents are
 * raw-deflated through fflate; an entry whose compressed bytes are not
 * strictly fewer than its content (or whose compression fails) is stored.
 * No extra fields, comments, data descriptors, encryption or ZIP64.
 */
import { deflateSync } from 'fflate';

export const ZIP_MIME = 'application/zip';

export interface ZipEntry {
  name: string;
  content: string | Uint8Array;
}

export interface ZipArchive {
  bytes: Uint8Array;
  type: typeof ZIP_MIME;
}

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n += 1) {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

export function crc32(bytes: Uint8Array): number {
  let crc = 0xffffffff;
  for (const byte of bytes) crc = (CRC_TABLE[(crc ^ byte) & 0xff] ?? 0) ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

/** The MS-DOS time and date of a local moment; a year before 1980 counts as 1980. */
export function dosStamp(when: Date): { time: number; date: number } {
  const time = when.getHours() * 2048 + when.getMinutes() * 32 + Math.floor(when.getSeconds() / 2);
  const date = (Math.max(1980, when.getFullYear()) - 1980) * 512 + (when.getMonth() + 1) * 32 + when.getDate();
  return { time, date };
}

/** Raw deflate, or null when it does not shrink the content or fails. */
function deflated(content: Uint8Array): Uint8Array | null {
  try {
    const out = deflateSync(content);
    return out.length < content.length ? out : null;
  } catch {
    return null;
  }
}

class ByteWriter {
  private readonly parts: Uint8Array[] = [];
  length = 0;

  u16(v: number): this {
    return this.bytes(new Uint8Array([v & 0xff, (v >>> 8) & 0xff]));
  }

  u32(v: number): this {
    return this.bytes(new Uint8Array([v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, (v >>> 24) & 0xff]));
  }

  bytes(b: Uint8Array): this {
    this.parts.push(b);
    this.length += b.length;
    return this;
  }

  concat(): Uint8Array {
    const out = new Uint8Array(this.length);
    let at = 0;
    for (const p of this.parts) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  }
}

const UTF8_FLAG = 0x0800;
const VERSION = 20;

/** The archive of the entries, in their order. Asynchronous, so a streaming writer may take its place; it never rejects for content. */
export function buildZip(entries: readonly ZipEntry[], now: Date = new Date()): Promise<ZipArchive> {
  const { time, date } = dosStamp(now);
  const encoder = new TextEncoder();
  const body = new ByteWriter();
  const central = new ByteWriter();
  for (const entry of entries) {
    const name = encoder.encode(entry.name);
    const content = typeof entry.content === 'string' ? encoder.encode(entry.content) : entry.content;
    const packed = deflated(content);
    const method = packed ? 8 : 0;
    const data = packed ?? content;
    const crc = crc32(content);
    const offset = body.length;
    body.u32(0x04034b50).u16(VERSION).u16(UTF8_FLAG).u16(method).u16(time).u16(date);
    body.u32(crc).u32(data.length).u32(content.length).u16(name.length).u16(0).bytes(name).bytes(data);
    central.u32(0x02014b50).u16(VERSION).u16(VERSION).u16(UTF8_FLAG).u16(method).u16(time).u16(date);
    central.u32(crc).u32(data.length).u32(content.length).u16(name.length).u16(0).u16(0).u16(0).u16(0).u32(0).u32(offset).bytes(name);
  }
  const end = new ByteWriter()
    .u32(0x06054b50)
    .u16(0)
    .u16(0)
    .u16(entries.length)
    .u16(entries.length)
    .u32(central.length)
    .u32(body.length)
    .u16(0);
  const all = new ByteWriter().bytes(body.concat()).bytes(central.concat()).bytes(end.concat());
  return Promise.resolve({ bytes: all.concat(), type: ZIP_MIME });
}
