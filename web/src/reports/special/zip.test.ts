/**
 * The ZIP writer read back byte by byte (headers, central directory, end
 * record, the DOS stamp, CRC-32), a stored and a deflated entry, and the
 * archive opened by `unzip -t` and Python's zipfile, which check every CRC.
 */
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'fflate';
import { afterAll, describe, expect, it } from 'vitest';
import { buildZip, crc32, dosStamp } from './zip';

const folder = mkdtempSync(join(tmpdir(), 'quillmer-zip-'));
afterAll(() => {
  rmSync(folder, { recursive: true, force: true });
});

const LONG_TEXT = 'DSTBID CUSTID     CUSTNAME\n'.repeat(200);
const ENTRIES = [
  { name: 'AB12CUST.txt', content: 'tiny' },
  { name: 'AB12INV.txt', content: LONG_TEXT },
  { name: 'مدینہ.txt', content: new Uint8Array([0, 1, 2, 3]) },
];
// 13:45:31 on 16 December 2026, local time.
const WHEN = new Date(2026, 11, 16, 13, 45, 31);

interface Parsed {
  name: string;
  method: number;
  crc: number;
  data: Uint8Array;
  size: number;
  time: number;
  date: number;
  offset: number;
}

/** Reads the archive the way an unzipper does: from the end record through the central directory to each local header. */
function parse(bytes: Uint8Array): Parsed[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const endAt = bytes.length - 22;
  expect(view.getUint32(endAt, true)).toBe(0x06054b50);
  const count = view.getUint16(endAt + 10, true);
  expect(view.getUint16(endAt + 8, true)).toBe(count);
  const dirSize = view.getUint32(endAt + 12, true);
  const dirAt = view.getUint32(endAt + 16, true);
  expect(dirAt + dirSize).toBe(endAt);
  expect(view.getUint16(endAt + 20, true)).toBe(0);
  const out: Parsed[] = [];
  let at = dirAt;
  for (let i = 0; i < count; i += 1) {
    expect(view.getUint32(at, true)).toBe(0x02014b50);
    expect([view.getUint16(at + 4, true), view.getUint16(at + 6, true), view.getUint16(at + 8, true)]).toEqual([20, 20, 0x0800]);
    const nameLength = view.getUint16(at + 28, true);
    // Extra, comment, disk, internal and external attributes are all 0.
    expect([30, 32, 34, 36].map((o) => view.getUint16(at + o, true))).toEqual([0, 0, 0, 0]);
    expect(view.getUint32(at + 38, true)).toBe(0);
    const offset = view.getUint32(at + 42, true);
    const central = {
      method: view.getUint16(at + 10, true),
      time: view.getUint16(at + 12, true),
      date: view.getUint16(at + 14, true),
      crc: view.getUint32(at + 16, true),
      packed: view.getUint32(at + 20, true),
      size: view.getUint32(at + 24, true),
      name: new TextDecoder().decode(bytes.subarray(at + 46, at + 46 + nameLength)),
    };
    // The local header repeats the central one.
    expect(view.getUint32(offset, true)).toBe(0x04034b50);
    expect([4, 6, 8, 10, 12].map((o) => view.getUint16(offset + o, true))).toEqual([20, 0x0800, central.method, central.time, central.date]);
    expect([14, 18, 22].map((o) => view.getUint32(offset + o, true))).toEqual([central.crc, central.packed, central.size]);
    expect([view.getUint16(offset + 26, true), view.getUint16(offset + 28, true)]).toEqual([nameLength, 0]);
    const dataAt = offset + 30 + nameLength;
    out.push({ ...central, data: bytes.subarray(dataAt, dataAt + central.packed), offset });
    at += 46 + nameLength;
  }
  return out;
}

describe('buildZip', () => {
  it('writes every header, the central directory and the end record, and the contents come back whole', async () => {
    const archive = await buildZip(ENTRIES, WHEN);
    expect(archive.type).toBe('application/zip');
    const parsed = parse(archive.bytes);
    expect(parsed.map((p) => [p.name, p.method])).toEqual([
      ['AB12CUST.txt', 0],
      ['AB12INV.txt', 8],
      ['مدینہ.txt', 0],
    ]);
    expect(parsed[0]?.offset).toBe(0);
    const contents = parsed.map((p) => (p.method === 8 ? inflateSync(p.data) : p.data));
    expect(new TextDecoder().decode(contents[0])).toBe('tiny');
    expect(new TextDecoder().decode(contents[1])).toBe(LONG_TEXT);
    expect([...(contents[2] ?? [])]).toEqual([0, 1, 2, 3]);
    parsed.forEach((p, i) => {
      expect(p.crc).toBe(crc32(contents[i] ?? new Uint8Array()));
      expect(p.size).toBe(contents[i]?.length);
      expect([p.time, p.date]).toEqual([28_079, (2026 - 1980) * 512 + 12 * 32 + 16]);
    });
  });

  it.each([
    ['', 0],
    ['a', 0xe8b7be43],
    ['123456789', 0xcbf43926],
    ['The quick brown fox jumps over the lazy dog', 0x414fa339],
  ])('CRC-32 of %j is %i', (text, crc) => {
    expect(crc32(new TextEncoder().encode(text))).toBe(crc);
  });

  it.each([
    [new Date(2026, 11, 16, 13, 45, 31), 28_079, 46 * 512 + 12 * 32 + 16],
    [new Date(2024, 0, 1, 0, 0, 59), 29, 44 * 512 + 32 + 1],
    [new Date(1975, 5, 30, 23, 59, 58), 23 * 2048 + 59 * 32 + 29, 6 * 32 + 30],
  ])('stamps %s as time %i and date %i (a year before 1980 counts as 1980)', (when, time, date) => {
    expect(dosStamp(when)).toEqual({ time, date });
  });

  it('opens with unzip -t and with Python zipfile, each CRC checked', async () => {
    const archive = await buildZip(ENTRIES, WHEN);
    const path = join(folder, 'SAS.zip');
    writeFileSync(path, archive.bytes);
    expect(execFileSync('unzip', ['-t', path], { encoding: 'utf8' })).toMatch(/No errors detected/);
    const script = [
      'import sys, zipfile',
      'z = zipfile.ZipFile(sys.argv[1])',
      'assert z.testzip() is None',
      'print("|".join(f"{i.filename}:{i.compress_type}:{len(z.read(i))}" for i in z.infolist()))',
    ].join('\n');
    const listing = execFileSync('python3', ['-c', script, path], { encoding: 'utf8' }).trim();
    expect(listing).toBe(`AB12CUST.txt:0:4|AB12INV.txt:8:${LONG_TEXT.length}|مدینہ.txt:0:4`);
  });

  it('writes an archive of no entries as the end record alone', async () => {
    const archive = await buildZip([], WHEN);
    expect(archive.bytes.length).toBe(22);
    expect(parse(archive.bytes)).toEqual([]);
  });
});
