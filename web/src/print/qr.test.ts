import { describe, expect, it } from 'vitest';
import { QR_MAX_BYTES, dataModuleOrder, encodeQr, maskBit, maskPenalty, rsRemainder, type QrMatrix } from './qr';

// GF(256) arithmetic written out separately, for checking codewords by their syndromes.
const EXP: number[] = [];
for (let i = 0, x = 1; i < 255; i++, x = x & 0x80 ? ((x << 1) ^ 0x11d) & 0xff : x << 1) EXP.push(x);
const LOG = new Map(EXP.map((v, i) => [v, i]));
const mul = (a: number, b: number) => (a && b ? (EXP[((LOG.get(a) ?? 0) + (LOG.get(b) ?? 0)) % 255] ?? 0) : 0);

/** A block with its error correction is a code word: the polynomial vanishes at α^0 … α^(n-1). */
function syndromesVanish(block: readonly number[], ecLen: number): boolean {
  for (let i = 0; i < ecLen; i++) {
    const root = EXP[i] ?? 0;
    let value = 0;
    for (const c of block) value = mul(value, root) ^ c;
    if (value !== 0) return false;
  }
  return true;
}

const BLOCKS_H: Record<number, { ec: number; lengths: number[] }> = {
  1: { ec: 17, lengths: [9] },
  2: { ec: 28, lengths: [16] },
  3: { ec: 22, lengths: [13, 13] },
  4: { ec: 16, lengths: [9, 9, 9, 9] },
  5: { ec: 22, lengths: [11, 11, 12, 12] },
  7: { ec: 26, lengths: [13, 13, 13, 13, 14] },
  10: { ec: 28, lengths: [15, 15, 15, 15, 15, 15, 16, 16] },
};

/** Reads a symbol back the way a scanner does after locating it: format, unmasking, de-interleaving, the byte segment. */
function readBack(qr: QrMatrix): { level: number; mask: number; text: string; blocksOk: boolean } {
  const dark = (x: number, y: number) => qr.modules[y]?.[x] === true;
  let format = 0;
  const first: [number, number][] = [[8, 0], [8, 1], [8, 2], [8, 3], [8, 4], [8, 5], [8, 7], [8, 8], [7, 8], [5, 8], [4, 8], [3, 8], [2, 8], [1, 8], [0, 8]];
  first.forEach(([x, y], i) => { if (dark(x, y)) format |= 1 << i; });
  format ^= 0x5412;
  // Both copies agree.
  let second = 0;
  for (let i = 0; i < 8; i++) if (dark(qr.size - 1 - i, 8)) second |= 1 << i;
  for (let i = 8; i < 15; i++) if (dark(8, qr.size - 15 + i)) second |= 1 << i;
  expect(second ^ 0x5412).toBe(format);
  // A valid format word is a multiple of the BCH generator.
  let rem = format;
  for (let bit = 14; bit >= 10; bit--) if (rem & (1 << bit)) rem ^= 0x537 << (bit - 10);
  expect(rem).toBe(0);
  const level = format >>> 13;
  const mask = (format >>> 10) & 7;

  // The function patterns of a blank symbol of the same version mark which modules carry data.
  const fixed = Array.from({ length: qr.size }, (_, y) => Array.from({ length: qr.size }, (_, x) => isFunctionModule(qr, x, y)));
  const bits = dataModuleOrder(fixed).map(([x, y]) => dark(x, y) !== maskBit(mask, x, y));
  const bytes: number[] = [];
  for (let i = 0; i + 8 <= bits.length; i += 8) bytes.push(bits.slice(i, i + 8).reduce((a, b) => (a << 1) | (b ? 1 : 0), 0));

  const layout = BLOCKS_H[qr.version];
  if (!layout) throw new Error(`no block layout for version ${qr.version}`);
  const { ec, lengths } = layout;
  const blocks = lengths.map(() => [] as number[]);
  let at = 0;
  const next = () => bytes[at++] ?? -1;
  for (let i = 0; i < Math.max(...lengths); i++) lengths.forEach((len, b) => { if (i < len) blocks[b]?.push(next()); });
  for (let i = 0; i < ec; i++) blocks.forEach((block) => block.push(next()));
  const blocksOk = blocks.every((b) => syndromesVanish(b, ec));

  const data = blocks.flatMap((b, i) => b.slice(0, lengths[i]));
  const stream = data.flatMap((b) => Array.from({ length: 8 }, (_, k) => (b >>> (7 - k)) & 1));
  const take = (n: number) => stream.splice(0, n).reduce((a, b) => (a << 1) | b, 0);
  expect(take(4)).toBe(0b0100);
  const count = take(qr.version < 10 ? 8 : 16);
  const text = new TextDecoder().decode(Uint8Array.from({ length: count }, () => take(8)));
  return { level, mask, text, blocksOk };
}

/** Finder patterns with separators, timing lines, alignment patterns, format and version areas. */
function isFunctionModule(qr: QrMatrix, x: number, y: number): boolean {
  const n = qr.size;
  if ((x < 9 && y < 9) || (x >= n - 8 && y < 9) || (x < 9 && y >= n - 8)) return true;
  if (x === 6 || y === 6) return true;
  if (qr.version >= 7 && ((x >= n - 11 && x < n - 8 && y < 6) || (y >= n - 11 && y < n - 8 && x < 6))) return true;
  const centres: Record<number, number[]> = { 2: [6, 18], 3: [6, 22], 4: [6, 26], 5: [6, 30], 7: [6, 22, 38], 10: [6, 28, 50] };
  const list = centres[qr.version] ?? [];
  for (const cx of list)
    for (const cy of list) {
      const corner = (cx === 6 && cy === 6) || (cx === 6 && cy === list.at(-1)) || (cx === list.at(-1) && cy === 6);
      if (!corner && Math.abs(x - cx) <= 2 && Math.abs(y - cy) <= 2) return true;
    }
  return false;
}

/** The standard's four penalty rules written out plainly, module by module. */
function plainPenalty(m: readonly boolean[][]): number {
  const n = m.length;
  const at = (x: number, y: number) => m[y]?.[x] === true;
  let score = 0;
  const finderLike = ['10111010000', '00001011101'];
  for (let k = 0; k < n; k++) {
    for (const get of [(i: number) => at(i, k), (i: number) => at(k, i)]) {
      const text = Array.from({ length: n }, (_, i) => (get(i) ? '1' : '0')).join('');
      for (const run of text.match(/0+|1+/g) ?? []) if (run.length >= 5) score += run.length - 2;
      for (let i = 0; i + 11 <= n; i++) if (finderLike.includes(text.slice(i, i + 11))) score += 40;
    }
  }
  let dark = 0;
  for (let y = 0; y < n; y++)
    for (let x = 0; x < n; x++) {
      if (at(x, y)) dark++;
      if (x + 1 < n && y + 1 < n && at(x, y) === at(x + 1, y) && at(x, y) === at(x, y + 1) && at(x, y) === at(x + 1, y + 1)) score += 3;
    }
  return score + Math.floor(Math.abs((dark * 100) / (n * n) - 50) / 5) * 10;
}

describe('QR codes', () => {
  it('scores a mask by the standard’s penalty rules', () => {
    // A seeded generator: the same grids every run, some nearly all one colour.
    let seed = 7;
    const next = () => (seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648) / 2_147_483_648;
    for (const [size, darkShare] of [[21, 0.5], [25, 0.1], [29, 0.9], [45, 0.5], [57, 0.3]] as const) {
      const grid = Array.from({ length: size }, () => Array.from({ length: size }, () => next() < darkShare));
      expect(maskPenalty(grid)).toBe(plainPenalty(grid));
    }
    const symbol = encodeQr('REC-BEB319-000012').modules;
    expect(maskPenalty(symbol)).toBe(plainPenalty(symbol));
  });

  it('computes Reed-Solomon error correction of the standard worked example', () => {
    const data = [0x10, 0x20, 0x0c, 0x56, 0x61, 0x80, 0xec, 0x11, 0xec, 0x11, 0xec, 0x11, 0xec, 0x11, 0xec, 0x11];
    expect(rsRemainder(data, 10)).toEqual([0xa5, 0x24, 0xd4, 0xc1, 0xed, 0x36, 0xc7, 0x87, 0x2c, 0x55]);
  });

  it.each([
    ['R-0042', 1],
    ['INV-000123', 2],
    ['INV-2026-000123', 3],
    ['ORD-7f3c2a1b-9d4e-4c1a-8b2f', 4],
    ['w'.repeat(40), 5],
    ['x'.repeat(60), 7],
    ['رسید ۱۲۳۴۵', 3],
    ['y'.repeat(QR_MAX_BYTES), 10],
  ])('encodes %s in version %i at level H and reads back', (text, version) => {
    const qr = encodeQr(text);
    expect(qr.version).toBe(version);
    expect(qr.size).toBe(version * 4 + 17);
    const back = readBack(qr);
    expect(back.level).toBe(0b10);
    expect(back.mask).toBe(qr.mask);
    expect(back.blocksOk).toBe(true);
    expect(back.text).toBe(text);
    // The finder's centre and the dark module beside the lower format copy.
    expect(qr.modules[3]?.[3]).toBe(true);
    expect(qr.modules[qr.size - 8]?.[8]).toBe(true);
  });

  it('refuses a text longer than the largest supported symbol', () => {
    expect(() => encodeQr('z'.repeat(QR_MAX_BYTES + 1))).toThrow(/too long/);
  });
});
