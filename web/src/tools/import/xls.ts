/**
 * The old binary Excel workbook (.xls, BIFF8 in a compound file): cell
 * values only, which is all an import needs. exceljs cannot open these.
 * Strings come from the shared-string table (split across CONTINUE
 * records), numbers from NUMBER, RK and MULRK records and from formulas'
 * cached results; formats and dates are not applied (a date reads as its
 * serial number). Any damage throws an Error with a plain message.
 */
import type { Cell } from './cells';
import { sheetFromGrid } from './grid';
import type { RawSheet } from './sheets';

const FREE = 0xffffffff;
const END_OF_CHAIN = 0xfffffffe;

function damaged(): Error {
  return new Error('This .xls file is damaged or is not an Excel workbook.');
}

/** The named stream of a compound file ("Workbook", or "Book" for older files). */
export function compoundStream(bytes: Uint8Array, names: readonly string[]): Uint8Array {
  if (bytes.length < 512 || bytes[0] !== 0xd0 || bytes[1] !== 0xcf || bytes[2] !== 0x11 || bytes[3] !== 0xe0) throw damaged();
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const sectorSize = 1 << view.getUint16(0x1e, true);
  const miniSize = 1 << view.getUint16(0x20, true);
  if (sectorSize < 128 || sectorSize > 65536 || miniSize > sectorSize) throw damaged();
  const cutoff = view.getUint32(0x38, true);
  const sector = (n: number) => {
    const at = (n + 1) * sectorSize;
    if (at + sectorSize > bytes.length) throw damaged();
    return at;
  };
  // The FAT's own sectors: 109 in the header, the rest in DIFAT sectors.
  const fatSectors: number[] = [];
  for (let i = 0; i < 109; i++) fatSectors.push(view.getUint32(0x4c + i * 4, true));
  let difat = view.getUint32(0x44, true);
  for (let guard = 0; difat !== END_OF_CHAIN && difat !== FREE && guard < 1 << 16; guard++) {
    const at = sector(difat);
    for (let i = 0; i < sectorSize / 4 - 1; i++) fatSectors.push(view.getUint32(at + i * 4, true));
    difat = view.getUint32(at + sectorSize - 4, true);
  }
  const fat: number[] = [];
  for (const s of fatSectors) {
    if (s === FREE || s === END_OF_CHAIN) continue;
    const at = sector(s);
    for (let i = 0; i < sectorSize / 4; i++) fat.push(view.getUint32(at + i * 4, true));
  }
  const chain = (start: number, table: readonly number[]): number[] => {
    const out: number[] = [];
    for (let s = start; s !== END_OF_CHAIN && s !== FREE; s = table[s] ?? END_OF_CHAIN) {
      if (out.length > table.length) throw damaged();
      out.push(s);
    }
    return out;
  };
  const readChain = (start: number, size?: number): Uint8Array => {
    const parts = chain(start, fat);
    const out = new Uint8Array(parts.length * sectorSize);
    parts.forEach((s, i) => {
      out.set(bytes.subarray(sector(s), sector(s) + sectorSize), i * sectorSize);
    });
    return size === undefined ? out : out.subarray(0, Math.min(size, out.length));
  };
  const dir = readChain(view.getUint32(0x30, true));
  const dirView = new DataView(dir.buffer, dir.byteOffset, dir.byteLength);
  const entries: { name: string; type: number; start: number; size: number }[] = [];
  for (let at = 0; at + 128 <= dir.length; at += 128) {
    const len = Math.min(64, dirView.getUint16(at + 64, true));
    let name = '';
    for (let i = 0; i + 2 < len; i += 2) name += String.fromCharCode(dirView.getUint16(at + i, true));
    entries.push({ name, type: dir[at + 66] ?? 0, start: dirView.getUint32(at + 116, true), size: dirView.getUint32(at + 120, true) });
  }
  const root = entries.find((e) => e.type === 5);
  const entry = entries.find((e) => e.type === 2 && names.includes(e.name));
  if (!root || !entry) throw damaged();
  if (entry.size >= cutoff) return readChain(entry.start, entry.size);
  // A small stream lives in the mini stream, addressed through the mini FAT.
  const miniStream = readChain(root.start, root.size);
  const miniFatBytes = readChain(view.getUint32(0x3c, true));
  const miniView = new DataView(miniFatBytes.buffer, miniFatBytes.byteOffset, miniFatBytes.byteLength);
  const miniFat: number[] = [];
  for (let i = 0; i + 4 <= miniFatBytes.length; i += 4) miniFat.push(miniView.getUint32(i, true));
  const parts = chain(entry.start, miniFat);
  const out = new Uint8Array(parts.length * miniSize);
  parts.forEach((s, i) => {
    if ((s + 1) * miniSize > miniStream.length) throw damaged();
    out.set(miniStream.subarray(s * miniSize, (s + 1) * miniSize), i * miniSize);
  });
  return out.subarray(0, entry.size);
}

interface BiffRecord {
  type: number;
  data: Uint8Array;
  /** Stream offset of the record header. */
  at: number;
}

function* records(stream: Uint8Array): Generator<BiffRecord> {
  const view = new DataView(stream.buffer, stream.byteOffset, stream.byteLength);
  for (let at = 0; at + 4 <= stream.length; ) {
    const type = view.getUint16(at, true);
    const len = view.getUint16(at + 2, true);
    if (at + 4 + len > stream.length) throw damaged();
    yield { type, data: stream.subarray(at + 4, at + 4 + len), at };
    at += 4 + len;
  }
}

/** Reads the shared-string table: one record's data plus its CONTINUE parts. */
class ContinuedReader {
  private part = 0;
  private pos = 0;
  private readonly parts: readonly Uint8Array[];
  constructor(parts: readonly Uint8Array[]) {
    this.parts = parts;
  }
  private current(): Uint8Array {
    while (this.part < this.parts.length && this.pos >= (this.parts[this.part]?.length ?? 0)) {
      this.part++;
      this.pos = 0;
    }
    const p = this.parts[this.part];
    if (!p) throw damaged();
    return p;
  }
  atPartStart(): boolean {
    this.current();
    return this.pos === 0;
  }
  u8(): number {
    const p = this.current();
    return p[this.pos++] ?? 0;
  }
  u16(): number {
    return this.u8() | (this.u8() << 8);
  }
  u32(): number {
    return (this.u16() | (this.u16() << 16)) >>> 0;
  }
  skip(n: number): void {
    for (let left = n; left > 0; ) {
      const p = this.current();
      const step = Math.min(left, p.length - this.pos);
      this.pos += step;
      left -= step;
    }
  }
  /** `count` characters; a CONTINUE inside them starts with a fresh flags byte. */
  chars(count: number, wide: boolean): string {
    let out = '';
    let w = wide;
    for (let i = 0; i < count; i++) {
      if (i > 0 && this.atPartStart()) w = (this.u8() & 1) === 1;
      out += String.fromCharCode(w ? this.u16() : this.u8());
    }
    return out;
  }
}

function readSst(parts: readonly Uint8Array[]): string[] {
  const r = new ContinuedReader(parts);
  r.u32();
  const unique = r.u32();
  const out: string[] = [];
  for (let n = 0; n < unique; n++) {
    const count = r.u16();
    const flags = r.u8();
    const runs = flags & 0x08 ? r.u16() : 0;
    const ext = flags & 0x04 ? r.u32() : 0;
    out.push(r.chars(count, (flags & 1) === 1));
    r.skip(runs * 4 + ext);
  }
  return out;
}

function unicodeString(data: Uint8Array, at: number, lengthBytes: 1 | 2): string {
  const count = lengthBytes === 1 ? (data[at] ?? 0) : (data[at] ?? 0) | ((data[at + 1] ?? 0) << 8);
  const flags = data[at + lengthBytes] ?? 0;
  const start = at + lengthBytes + 1;
  let out = '';
  for (let i = 0; i < count; i++) {
    out += (flags & 1) ? String.fromCharCode((data[start + i * 2] ?? 0) | ((data[start + i * 2 + 1] ?? 0) << 8)) : String.fromCharCode(data[start + i] ?? 0);
  }
  return out;
}

function rkNumber(rk: number): number {
  let n: number;
  if (rk & 2) n = rk >> 2;
  else {
    const buf = new DataView(new ArrayBuffer(8));
    buf.setUint32(4, rk & 0xfffffffc, true);
    n = buf.getFloat64(0, true);
  }
  return rk & 1 ? n / 100 : n;
}

const numberCell = (n: number): [string, Cell] => [Number.isFinite(n) ? String(n) : '', Number.isFinite(n) ? n : null];

/** Every worksheet of an .xls file, in workbook order. */
export function readXlsSheets(bytes: Uint8Array): RawSheet[] {
  const stream = compoundStream(bytes, ['Workbook', 'Book']);
  const sheets: { name: string; offset: number }[] = [];
  let sst: string[] = [];
  const all = [...records(stream)];
  for (let i = 0; i < all.length; i++) {
    const rec = all[i];
    if (!rec) continue;
    if (rec.type === 0x0085) {
      const v = new DataView(rec.data.buffer, rec.data.byteOffset, rec.data.byteLength);
      if ((rec.data[5] ?? 0) === 0) sheets.push({ offset: v.getUint32(0, true), name: unicodeString(rec.data, 6, 1) });
    } else if (rec.type === 0x00fc) {
      const parts = [rec.data];
      while (all[i + 1]?.type === 0x003c) parts.push(all[++i]?.data ?? new Uint8Array());
      sst = readSst(parts);
    } else if (rec.type === 0x000a) break;
  }
  if (!sheets.length) throw damaged();
  return sheets.map(({ name, offset }) => {
    const grid: [string, Cell][][] = [];
    const put = (row: number, col: number, cell: [string, Cell]) => {
      if (row > 1_048_575 || col > 16_383) return;
      const line = (grid[row] ??= []);
      line[col] = cell;
    };
    const start = all.findIndex((r) => r.at === offset);
    if (start < 0) throw damaged();
    let pendingString: { row: number; col: number } | null = null;
    for (let i = start + 1; i < all.length; i++) {
      const rec = all[i];
      if (!rec || rec.type === 0x000a) break;
      const d = rec.data;
      const v = new DataView(d.buffer, d.byteOffset, d.byteLength);
      if (d.length < 6 && rec.type !== 0x0207) continue;
      const row = d.length >= 2 ? v.getUint16(0, true) : 0;
      const col = d.length >= 4 ? v.getUint16(2, true) : 0;
      switch (rec.type) {
        case 0x00fd: {
          const text = sst[v.getUint32(6, true)] ?? '';
          put(row, col, [text, text]);
          break;
        }
        case 0x0204: {
          const text = unicodeString(d, 6, 2);
          put(row, col, [text, text]);
          break;
        }
        case 0x0203:
          put(row, col, numberCell(v.getFloat64(6, true)));
          break;
        case 0x027e:
          put(row, col, numberCell(rkNumber(v.getUint32(6, true))));
          break;
        case 0x00bd: {
          const last = v.getUint16(d.length - 2, true);
          for (let c = col, at = 4; c <= last && at + 6 <= d.length - 2; c++, at += 6) put(row, c, numberCell(rkNumber(v.getUint32(at + 2, true))));
          break;
        }
        case 0x0205: {
          const isError = d[7] === 1;
          if (!isError) put(row, col, [d[6] ? 'TRUE' : 'FALSE', d[6] === 1]);
          break;
        }
        case 0x0006: {
          if (v.getUint16(12, true) !== 0xffff) put(row, col, numberCell(v.getFloat64(6, true)));
          else if (d[6] === 0) pendingString = { row, col };
          else if (d[6] === 1) put(row, col, [d[8] ? 'TRUE' : 'FALSE', d[8] === 1]);
          break;
        }
        case 0x0207:
          if (pendingString) {
            const text = unicodeString(d, 0, 2);
            put(pendingString.row, pendingString.col, [text, text]);
            pendingString = null;
          }
          break;
      }
    }
    for (let r = 0; r < grid.length; r++) grid[r] ??= [];
    return sheetFromGrid(name, grid.map((line) => Array.from(line, (c: [string, Cell] | undefined): [string, Cell] => c ?? ['', null])));
  });
}
