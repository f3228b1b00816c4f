/**
 * QR codes for printed documents: byte mode, error correction level H (so
 * the logo mark in the centre still leaves the code readable), versions 1
 * to 10, which hold up to 119 bytes. The receipt's codes are cached per
 * text for the life of the page.
 */

// Per version at level H: error-correction codewords per block, then
// [blocks, data codewords per block] of each group.
const LEVEL_H: readonly (readonly [number, readonly [number, number][]])[] = [
  [17, [[1, 9]]],
  [28, [[1, 16]]],
  [22, [[2, 13]]],
  [16, [[4, 9]]],
  [22, [[2, 11], [2, 12]]],
  [28, [[4, 15]]],
  [26, [[4, 13], [1, 14]]],
  [26, [[4, 14], [2, 15]]],
  [24, [[4, 12], [4, 13]]],
  [28, [[6, 15], [2, 16]]],
];

const ALIGNMENT: readonly (readonly number[])[] = [
  [], [6, 18], [6, 22], [6, 26], [6, 30], [6, 34], [6, 22, 38], [6, 24, 42], [6, 26, 46], [6, 28, 50],
];

/** Format bits of level H. */
const LEVEL_H_BITS = 0b10;

export const QR_MAX_BYTES = 119;

export interface QrMatrix {
  version: number;
  size: number;
  mask: number;
  /** modules[y][x]: true is dark. */
  modules: boolean[][];
}

function gfMul(x: number, y: number): number {
  let z = 0;
  for (let i = 7; i >= 0; i--) {
    z = (z << 1) ^ ((z >>> 7) * 0x11d);
    z ^= ((y >>> i) & 1) * x;
  }
  return z & 0xff;
}

function rsDivisor(degree: number): number[] {
  const result = new Array<number>(degree).fill(0);
  result[degree - 1] = 1;
  let root = 1;
  for (let i = 0; i < degree; i++) {
    for (let j = 0; j < degree; j++) {
      result[j] = gfMul(result[j] ?? 0, root) ^ (j + 1 < degree ? (result[j + 1] ?? 0) : 0);
    }
    root = gfMul(root, 0x02);
  }
  return result;
}

export function rsRemainder(data: readonly number[], degree: number): number[] {
  const divisor = rsDivisor(degree);
  const result = new Array<number>(degree).fill(0);
  for (const b of data) {
    const factor = b ^ (result.shift() ?? 0);
    result.push(0);
    for (let i = 0; i < degree; i++) result[i] = (result[i] ?? 0) ^ gfMul(divisor[i] ?? 0, factor);
  }
  return result;
}

function levelH(v: number): readonly [number, readonly [number, number][]] {
  const entry = LEVEL_H[v - 1];
  if (!entry) throw new Error(`QR version ${v} is not supported`);
  return entry;
}

const dataCodewords = (v: number) => levelH(v)[1].reduce((n, [blocks, len]) => n + blocks * len, 0);
const countBits = (v: number) => (v < 10 ? 8 : 16);

/** Data codewords with their error correction, interleaved as the symbol holds them. */
function codewords(bytes: Uint8Array, version: number): number[] {
  const capacity = dataCodewords(version);
  const bits: number[] = [];
  const put = (value: number, length: number) => {
    for (let i = length - 1; i >= 0; i--) bits.push((value >>> i) & 1);
  };
  put(0b0100, 4);
  put(bytes.length, countBits(version));
  for (const b of bytes) put(b, 8);
  put(0, Math.min(4, capacity * 8 - bits.length));
  put(0, (8 - (bits.length % 8)) % 8);
  const data: number[] = [];
  for (let i = 0; i < bits.length; i += 8) data.push(bits.slice(i, i + 8).reduce((a, b) => (a << 1) | b, 0));
  for (let pad = 0xec; data.length < capacity; pad ^= 0xec ^ 0x11) data.push(pad);

  const [ecLen, groups] = levelH(version);
  const blocks: number[][] = [];
  let at = 0;
  for (const [count, len] of groups) {
    for (let i = 0; i < count; i++) {
      blocks.push(data.slice(at, at + len));
      at += len;
    }
  }
  const eccs = blocks.map((b) => rsRemainder(b, ecLen));
  const out: number[] = [];
  const longest = Math.max(...blocks.map((b) => b.length));
  for (let i = 0; i < longest; i++) for (const b of blocks) if (i < b.length) out.push(b[i] ?? 0);
  for (let i = 0; i < ecLen; i++) for (const e of eccs) out.push(e[i] ?? 0);
  return out;
}

/** Modules of a symbol, row by row; `fixed` marks the function patterns. */
class Grid {
  readonly size: number;
  readonly modules: boolean[][];
  readonly fixed: boolean[][];
  constructor(size: number) {
    this.size = size;
    this.modules = Array.from({ length: size }, () => new Array<boolean>(size).fill(false));
    this.fixed = Array.from({ length: size }, () => new Array<boolean>(size).fill(false));
  }
  set(x: number, y: number, dark: boolean): void {
    const row = this.modules[y];
    const fixedRow = this.fixed[y];
    if (!row || !fixedRow) return;
    row[x] = dark;
    fixedRow[x] = true;
  }
  isFixed(x: number, y: number): boolean {
    return this.fixed[y]?.[x] === true;
  }
}

function drawFinder(g: Grid, cx: number, cy: number): void {
  for (let dy = -4; dy <= 4; dy++) {
    for (let dx = -4; dx <= 4; dx++) {
      const x = cx + dx;
      const y = cy + dy;
      if (x < 0 || y < 0 || x >= g.size || y >= g.size) continue;
      const d = Math.max(Math.abs(dx), Math.abs(dy));
      g.set(x, y, d !== 2 && d !== 4);
    }
  }
}

function drawFormat(g: Grid, mask: number): void {
  const data = (LEVEL_H_BITS << 3) | mask;
  let rem = data;
  for (let i = 0; i < 10; i++) rem = (rem << 1) ^ ((rem >>> 9) * 0x537);
  const bits = ((data << 10) | rem) ^ 0x5412;
  const bit = (i: number) => ((bits >>> i) & 1) === 1;
  const n = g.size;
  for (let i = 0; i <= 5; i++) g.set(8, i, bit(i));
  g.set(8, 7, bit(6));
  g.set(8, 8, bit(7));
  g.set(7, 8, bit(8));
  for (let i = 9; i < 15; i++) g.set(14 - i, 8, bit(i));
  for (let i = 0; i < 8; i++) g.set(n - 1 - i, 8, bit(i));
  for (let i = 8; i < 15; i++) g.set(8, n - 15 + i, bit(i));
  g.set(8, n - 8, true);
}

function drawVersion(g: Grid, version: number): void {
  if (version < 7) return;
  let rem = version;
  for (let i = 0; i < 12; i++) rem = (rem << 1) ^ ((rem >>> 11) * 0x1f25);
  const bits = (version << 12) | rem;
  for (let i = 0; i < 18; i++) {
    const dark = ((bits >>> i) & 1) === 1;
    const a = g.size - 11 + (i % 3);
    const b = Math.floor(i / 3);
    g.set(a, b, dark);
    g.set(b, a, dark);
  }
}

function functionPatterns(version: number): Grid {
  const size = version * 4 + 17;
  const g = new Grid(size);
  for (let i = 0; i < size; i++) {
    g.set(6, i, i % 2 === 0);
    g.set(i, 6, i % 2 === 0);
  }
  drawFinder(g, 3, 3);
  drawFinder(g, size - 4, 3);
  drawFinder(g, 3, size - 4);
  const pos = ALIGNMENT[version - 1] ?? [];
  const last = pos.length - 1;
  pos.forEach((px, i) => {
    pos.forEach((py, j) => {
      if ((i === 0 && j === 0) || (i === 0 && j === last) || (i === last && j === 0)) return;
      for (let dy = -2; dy <= 2; dy++)
        for (let dx = -2; dx <= 2; dx++) g.set(px + dx, py + dy, Math.max(Math.abs(dx), Math.abs(dy)) !== 1);
    });
  });
  drawFormat(g, 0);
  drawVersion(g, version);
  return g;
}

/** The data modules in placement order: two-column strips from the right, up and down in turn. */
export function dataModuleOrder(fixed: readonly boolean[][]): [number, number][] {
  const size = fixed.length;
  const order: [number, number][] = [];
  for (let right = size - 1; right >= 1; right -= 2) {
    if (right === 6) right = 5;
    for (let vert = 0; vert < size; vert++) {
      for (let j = 0; j < 2; j++) {
        const x = right - j;
        const upward = ((right + 1) & 2) === 0;
        const y = upward ? size - 1 - vert : vert;
        if (fixed[y]?.[x] !== true) order.push([x, y]);
      }
    }
  }
  return order;
}

export function maskBit(mask: number, x: number, y: number): boolean {
  switch (mask) {
    case 0: return (x + y) % 2 === 0;
    case 1: return y % 2 === 0;
    case 2: return x % 3 === 0;
    case 3: return (x + y) % 3 === 0;
    case 4: return (Math.floor(x / 3) + Math.floor(y / 2)) % 2 === 0;
    case 5: return ((x * y) % 2) + ((x * y) % 3) === 0;
    case 6: return (((x * y) % 2) + ((x * y) % 3)) % 2 === 0;
    default: return (((x + y) % 2) + ((x * y) % 3)) % 2 === 0;
  }
}

// The two 11-module runs that look like a finder pattern (dark = 1), read first module highest.
const FINDER_LIKE = [0b10111010000, 0b00001011101];

/**
 * The standard's penalty of a masked symbol: runs of five or more, 2×2 blocks
 * of one colour, finder-like runs and the share of dark modules. It runs
 * eight times for every code drawn, on the receipt's first paint among them,
 * so it reads the modules once into a flat array and scores rows and columns
 * in plain loops.
 */
export function maskPenalty(m: readonly boolean[][]): number {
  const n = m.length;
  const cells = new Uint8Array(n * n);
  let dark = 0;
  for (let y = 0; y < n; y++) {
    const row = m[y];
    for (let x = 0; x < n; x++) {
      const v = row?.[x] === true ? 1 : 0;
      cells[y * n + x] = v;
      dark += v;
    }
  }
  let score = 0;
  // One line, `n` modules from `start` `step` apart.
  const line = (start: number, step: number) => {
    let run = 1;
    let window = cells[start] ?? 0;
    for (let i = 1; i < n; i++) {
      const v = cells[start + i * step] ?? 0;
      if (v === (cells[start + (i - 1) * step] ?? 0)) run++;
      else {
        if (run >= 5) score += run - 2;
        run = 1;
      }
      window = ((window << 1) | v) & 0x7ff;
      if (i >= 10 && (window === FINDER_LIKE[0] || window === FINDER_LIKE[1])) score += 40;
    }
    if (run >= 5) score += run - 2;
  };
  for (let k = 0; k < n; k++) {
    line(k * n, 1);
    line(k, n);
  }
  for (let y = 0; y + 1 < n; y++) {
    for (let x = 0; x + 1 < n; x++) {
      const at = y * n + x;
      const v = cells[at];
      if (v === cells[at + 1] && v === cells[at + n] && v === cells[at + n + 1]) score += 3;
    }
  }
  score += Math.floor(Math.abs((dark * 100) / (n * n) - 50) / 5) * 10;
  return score;
}

/** The symbol of a text; throws for a text beyond `QR_MAX_BYTES` bytes of UTF-8. */
export function encodeQr(text: string): QrMatrix {
  const bytes = new TextEncoder().encode(text);
  let version = 1;
  while (version <= LEVEL_H.length && 4 + countBits(version) + bytes.length * 8 > dataCodewords(version) * 8) version++;
  if (version > LEVEL_H.length) throw new Error(`QR text too long: ${bytes.length} bytes`);
  const base = functionPatterns(version);
  const words = codewords(bytes, version);
  const order = dataModuleOrder(base.fixed);
  let best: QrMatrix | undefined;
  let bestScore = Infinity;
  for (let mask = 0; mask < 8; mask++) {
    const g = new Grid(base.size);
    base.modules.forEach((row, y) => {
      row.forEach((v, x) => {
        if (base.isFixed(x, y)) g.set(x, y, v);
      });
    });
    drawFormat(g, mask);
    order.forEach(([x, y], i) => {
      const bit = i < words.length * 8 ? (((words[i >>> 3] ?? 0) >>> (7 - (i & 7))) & 1) === 1 : false;
      const row = g.modules[y];
      if (row) row[x] = bit !== maskBit(mask, x, y);
    });
    const score = maskPenalty(g.modules);
    if (score < bestScore) {
      bestScore = score;
      best = { version, size: g.size, mask, modules: g.modules };
    }
  }
  if (!best) throw new Error('QR encoding failed');
  return best;
}

/** The code drawn: its modules as one path, and where the product's mark sits on its white tile in the centre. */
export interface QrDrawing {
  viewBox: string;
  /** The side of the drawing, margin included. */
  full: number;
  path: string;
  mark: { at: number; tile: number; scale: number };
}

/** The shapes of the product's mark, in its own 96-unit square. */
export const QR_MARK = {
  tile: { width: 96, height: 96, rx: 22 },
  stroke: 'M30 66 L56 24 Q66 22 68 30 L44 70 Z',
  dot: { cx: 34, cy: 70, r: 4 },
} as const;

function qrDrawing(text: string, margin: number): QrDrawing {
  const { size, modules } = encodeQr(text);
  let path = '';
  modules.forEach((row, y) => {
    row.forEach((dark, x) => {
      if (dark) path += `M${x + margin} ${y + margin}h1v1h-1z`;
    });
  });
  const full = size + margin * 2;
  const tile = size * 0.22;
  return { viewBox: `0 0 ${full} ${full}`, full, path, mark: { at: margin + (size - tile) / 2, tile, scale: tile / 96 } };
}

/** The drawing as the markup inside an `<svg>` of a file. */
function drawingMarkup({ full, path, mark: { at, tile, scale } }: QrDrawing): string {
  return (
    `<rect width="${full}" height="${full}" fill="#fff"/><path d="${path}" fill="#000"/>` +
    `<rect x="${at - 0.5}" y="${at - 0.5}" width="${tile + 1}" height="${tile + 1}" fill="#fff"/>` +
    `<g transform="translate(${at} ${at}) scale(${scale})">` +
    `<rect width="${QR_MARK.tile.width}" height="${QR_MARK.tile.height}" rx="${QR_MARK.tile.rx}" fill="#000"/>` +
    `<path d="${QR_MARK.stroke}" fill="#fff"/>` +
    `<circle cx="${QR_MARK.dot.cx}" cy="${QR_MARK.dot.cy}" r="${QR_MARK.dot.r}" fill="#fff"/></g>`
  );
}

export function qrSvg(text: string, margin = 0): string {
  const drawing = qrDrawing(text, margin);
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="${drawing.viewBox}" shape-rendering="crispEdges">${drawingMarkup(drawing)}</svg>`;
}

const cache = new Map<string, QrDrawing>();

/**
 * The code (no margin, logo mark in the centre) for an `<svg>` drawn in the
 * page itself, as shapes the page makes itself, cached per text: shown as an
 * image instead, it would first be parsed as a document of its own, and as
 * markup through the HTML parser, stalls before the page showing it paints.
 */
export function qrInlineSvg(text: string): QrDrawing {
  let drawing = cache.get(text);
  if (drawing === undefined) {
    drawing = qrDrawing(text, 0);
    cache.set(text, drawing);
  }
  return drawing;
}
