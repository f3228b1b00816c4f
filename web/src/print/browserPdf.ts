/**
 * A PDF of the prepared print container, made in the page itself: where
 * the host renders no PDF (a browser on the shop's network), Share hands
 * over this file instead. The container is drawn as paper shows it (its
 * print-only parts, the shop's header among them, shown; every element with
 * its computed style, inside an SVG image) onto a canvas, cut into pages of
 * the paper's height and written as one JPEG picture per page of a plain
 * PDF. The page's own fonts go into the picture with it: an SVG image loads
 * no font, and text in other letters' widths would run over its neighbours.
 * Over each picture lies its text, unpainted, word by word where the words
 * stand, so the PDF's text can be searched and copied as a printed one's.
 */
import { FONT_STYLE_ELEMENT_ID } from '../i18n/fonts';

/** A4 at 96 CSS pixels to the inch, with a 10 mm margin all round. */
const PAGE_WIDTH_PX = 794;
const PAGE_HEIGHT_PX = 1123;
const MARGIN_PX = 38;
const BODY_WIDTH_PX = PAGE_WIDTH_PX - 2 * MARGIN_PX;
const BODY_HEIGHT_PX = PAGE_HEIGHT_PX - 2 * MARGIN_PX;
/** What a page break never cuts through. */
const KEEP_WHOLE = 'tr, [data-testid="label-cell"], img, svg';
/** Canvas pixels per CSS pixel: sharp enough for barcodes to scan. */
const SCALE = 3;
const JPEG_QUALITY = 0.92;
const POINTS_PER_PX = 72 / 96;
/** The most words a PDF's text carries; a longer document keeps its picture whole and the first of its words. */
const MAX_WORDS = 50_000;
/** Marks the container while it is drawn, so its print-only rules apply to it alone. */
const DRAWING_ATTRIBUTE = 'data-pdf-drawing';

/** A word of the container's text and its box, in CSS pixels from the container's top left. */
export interface PlacedWord {
  text: string;
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * The page's print-only element rules (the `print:` variants, which show the
 * header and hide what is for the screen) made to apply, under the drawing
 * mark, to the container alone while it is drawn.
 */
function printVariantRules(): string {
  const out: string[] = [];
  const walk = (rules: CSSRuleList, inPrint: boolean) => {
    for (const rule of Array.from(rules)) {
      if (rule instanceof CSSMediaRule) {
        const media = rule.media.mediaText;
        walk(rule.cssRules, inPrint || (/\bprint\b/.test(media) && !/\bscreen\b/.test(media)));
      } else if (rule instanceof CSSGroupingRule) {
        // A layer or a support block holds rules of its own.
        walk(rule.cssRules, inPrint);
      } else if (inPrint && rule instanceof CSSStyleRule && rule.selectorText.includes('print\\:')) {
        const selectors = rule.selectorText.split(',').map((sel) => `[${DRAWING_ATTRIBUTE}] ${sel.trim()}`);
        out.push(`${selectors.join(', ')} { ${rule.style.cssText} }`);
      }
    }
  };
  for (const sheet of Array.from(document.styleSheets)) {
    try {
      walk(sheet.cssRules, false);
    } catch {
      // A sheet of another origin cannot be read; the program's own can.
    }
  }
  return out.join('\n');
}

/** Every word of the container's text with its box; at most MAX_WORDS. */
export function placedWords(container: HTMLElement): PlacedWord[] {
  const origin = container.getBoundingClientRect();
  const words: PlacedWord[] = [];
  const walker = document.createTreeWalker(container, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  for (let node = walker.nextNode(); node && words.length < MAX_WORDS; node = walker.nextNode()) {
    const text = node.textContent ?? '';
    for (const match of text.matchAll(/\S+/g)) {
      if (words.length >= MAX_WORDS) break;
      range.setStart(node, match.index);
      range.setEnd(node, match.index + match[0].length);
      const box = range.getBoundingClientRect();
      if (box.width <= 0 || box.height <= 0) continue;
      words.push({ text: match[0], x: box.left - origin.left, y: box.top - origin.top, width: box.width, height: box.height });
    }
  }
  return words;
}

function inlineStyles(source: Element, copy: Element): void {
  if (copy instanceof HTMLElement || copy instanceof SVGElement) {
    const computed = getComputedStyle(source);
    for (let i = 0; i < computed.length; i += 1) {
      const name = computed.item(i);
      copy.style.setProperty(name, computed.getPropertyValue(name), computed.getPropertyPriority(name));
    }
  }
  const from = source.children;
  const to = copy.children;
  for (let i = 0; i < from.length && i < to.length; i += 1) {
    const a = from.item(i);
    const b = to.item(i);
    if (a && b) inlineStyles(a, b);
  }
}

function blobToDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => { resolve(typeof reader.result === 'string' ? reader.result : ''); };
    reader.onerror = () => { reject(reader.error ?? new Error('read failed')); };
    reader.readAsDataURL(blob);
  });
}

/** Pictures inside an SVG image load nothing of their own: each becomes a data URL (a failed one is left out). */
async function embedImages(copy: Element): Promise<void> {
  await Promise.all(
    Array.from(copy.querySelectorAll('img'), async (img) => {
      const src = img.getAttribute('src') ?? '';
      if (!src || src.startsWith('data:')) return;
      try {
        const response = await fetch(src);
        img.setAttribute('src', await blobToDataUrl(await response.blob()));
      } catch {
        img.removeAttribute('src');
      }
    }),
  );
}

/** The page's font faces with their files written in as data URLs; a face whose file cannot be read is left out. */
async function embeddedFontFaces(): Promise<string> {
  const css = document.getElementById(FONT_STYLE_ELEMENT_ID)?.textContent ?? '';
  const files = new Map<string, Promise<string | null>>();
  const inline = (url: string) => {
    let data = files.get(url);
    if (!data) {
      data = fetch(url)
        .then((response) => (response.ok ? response.blob() : Promise.reject(new Error(response.statusText))))
        .then(blobToDataUrl)
        .catch(() => null);
      files.set(url, data);
    }
    return data;
  };
  const faces = await Promise.all(
    (css.match(/@font-face\s*\{[^}]*\}/g) ?? []).map(async (face) => {
      const url = /url\("([^"]+)"\)/.exec(face)?.[1];
      const data = url ? await inline(url) : null;
      return url && data ? face.replace(url, data) : '';
    }),
  );
  return faces.filter(Boolean).join('\n');
}

function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => { resolve(img); };
    img.onerror = () => { reject(new Error('The document could not be drawn')); };
    img.src = url;
  });
}

interface Drawn {
  canvas: HTMLCanvasElement;
  /** Where each page ends, in CSS pixels from the top. */
  cuts: number[];
  words: PlacedWord[];
}

/** Page ends at most a page's height apart, moved up to the top of anything a cut would split. */
function pageCuts(container: HTMLElement, height: number): number[] {
  const top = container.getBoundingClientRect().top;
  const spans = Array.from(container.querySelectorAll(KEEP_WHOLE), (el) => {
    const r = el.getBoundingClientRect();
    return { top: r.top - top, bottom: r.bottom - top };
  }).filter((r) => r.bottom - r.top < BODY_HEIGHT_PX);
  const cuts: number[] = [];
  let start = 0;
  while (start + BODY_HEIGHT_PX < height) {
    let cut = start + BODY_HEIGHT_PX;
    for (const r of spans) if (r.top < cut && r.bottom > cut && r.top > start) cut = Math.min(cut, r.top);
    cuts.push(cut);
    start = cut;
  }
  cuts.push(height);
  return cuts;
}

/** The container drawn on one tall canvas, the page body's width, and where its pages end. */
async function drawContainer(container: HTMLElement): Promise<Drawn> {
  const saved = container.getAttribute('style');
  // Laid out off-screen at the paper's width, light, with its print-only rules, so its styles can be read as paper has them.
  container.setAttribute('style', `display:block;position:fixed;left:-100000px;top:0;width:${String(BODY_WIDTH_PX)}px;background:#fff;color:#000`);
  const printRules = document.createElement('style');
  printRules.textContent = printVariantRules();
  document.head.appendChild(printRules);
  container.setAttribute(DRAWING_ATTRIBUTE, '');
  try {
    const height = Math.max(1, Math.ceil(container.scrollHeight));
    const cuts = pageCuts(container, height);
    const words = placedWords(container);
    const canvas = document.createElement('canvas');
    canvas.width = BODY_WIDTH_PX * SCALE;
    canvas.height = height * SCALE;
    // Asked first: without a canvas there is nothing to draw on, and nothing to wait for.
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('The document could not be drawn');
    const copy = container.cloneNode(true) as HTMLElement;
    inlineStyles(container, copy);
    copy.style.setProperty('position', 'static');
    copy.style.setProperty('left', '0');
    copy.setAttribute('xmlns', 'http://www.w3.org/1999/xhtml');
    for (const canvas of Array.from(container.querySelectorAll('canvas'))) {
      const index = Array.from(container.querySelectorAll('canvas')).indexOf(canvas);
      const target = copy.querySelectorAll('canvas')[index];
      if (!target) continue;
      const img = document.createElement('img');
      img.setAttribute('src', canvas.toDataURL('image/png'));
      img.setAttribute('style', target.getAttribute('style') ?? '');
      target.replaceWith(img);
    }
    const [, fonts] = await Promise.all([embedImages(copy), embeddedFontFaces()]);
    const markup = new XMLSerializer().serializeToString(copy);
    const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${String(BODY_WIDTH_PX)}" height="${String(height)}"><style><![CDATA[${fonts}]]></style><foreignObject x="0" y="0" width="100%" height="100%">${markup}</foreignObject></svg>`;
    const picture = await loadImage(`data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`);
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.scale(SCALE, SCALE);
    ctx.drawImage(picture, 0, 0);
    return { canvas, cuts, words };
  } finally {
    container.removeAttribute(DRAWING_ATTRIBUTE);
    printRules.remove();
    if (saved === null) container.removeAttribute('style');
    else container.setAttribute('style', saved);
  }
}

async function jpegOf(canvas: HTMLCanvasElement): Promise<Uint8Array> {
  const blob = await new Promise<Blob | null>((resolve) => { canvas.toBlob(resolve, 'image/jpeg', JPEG_QUALITY); });
  if (!blob) throw new Error('The document could not be drawn');
  return new Uint8Array(await blob.arrayBuffer());
}

/** A page of the PDF: its picture and the words on it, in CSS pixels from the page's top left. */
export interface PdfPage {
  jpeg: Uint8Array;
  width: number;
  height: number;
  words?: readonly PlacedWord[];
}

/** The slices of the tall canvas between the cuts, each on a page of its own as a JPEG with the words that fall on it. */
async function pagesOf({ canvas: tall, cuts, words }: Drawn): Promise<PdfPage[]> {
  const pages: PdfPage[] = [];
  let top = 0;
  for (const cut of cuts) {
    const page = document.createElement('canvas');
    page.width = PAGE_WIDTH_PX * SCALE;
    page.height = PAGE_HEIGHT_PX * SCALE;
    const ctx = page.getContext('2d');
    if (!ctx) throw new Error('The document could not be drawn');
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, page.width, page.height);
    const slice = Math.min(cut, tall.height / SCALE) - top;
    if (slice > 0) ctx.drawImage(tall, 0, top * SCALE, tall.width, slice * SCALE, MARGIN_PX * SCALE, MARGIN_PX * SCALE, tall.width, slice * SCALE);
    const from = top;
    const onPage = words
      .filter((w) => w.y + w.height / 2 >= from && w.y + w.height / 2 < cut)
      .map((w) => ({ ...w, x: w.x + MARGIN_PX, y: w.y - from + MARGIN_PX }));
    pages.push({ jpeg: await jpegOf(page), width: page.width, height: page.height, words: onPage });
    top = cut;
  }
  return pages;
}

/** The text of a PDF string of two-byte codes, in hexadecimal. */
const hex4 = (n: number) => n.toString(16).toUpperCase().padStart(4, '0');

/**
 * The unpainted text over a page's picture: each word set where it stands
 * (its box's left and baseline), stretched to its box's width, in a font
 * whose codes stand for the page's characters by the font's Unicode map.
 */
function textLayer(words: readonly PlacedWord[], pageHeightPt: number, codeOf: (char: string) => number): string {
  const parts: string[] = ['BT 3 Tr'];
  for (const word of words) {
    // Code points: the font's Unicode map names each by its own code.
    const chars = Array.from(word.text);
    if (!chars.length) continue;
    const size = Math.max(1, word.height * POINTS_PER_PX * 0.8);
    const natural = chars.length * 0.5 * size;
    const scale = Math.max(1, Math.min(1000, (word.width * POINTS_PER_PX * 100) / natural));
    const x = word.x * POINTS_PER_PX;
    const y = pageHeightPt - (word.y + word.height * 0.8) * POINTS_PER_PX;
    parts.push(`/F1 ${size.toFixed(2)} Tf ${scale.toFixed(1)} Tz 1 0 0 1 ${x.toFixed(2)} ${y.toFixed(2)} Tm <${chars.map((c) => hex4(codeOf(c))).join('')}> Tj`);
  }
  parts.push('ET');
  return parts.join('\n');
}

/** The font's map from its codes back to the characters they stand for. */
function toUnicodeMap(chars: readonly string[]): string {
  const lines: string[] = [];
  for (let i = 0; i < chars.length; i += 100) {
    const block = chars.slice(i, i + 100);
    lines.push(`${String(block.length)} beginbfchar`);
    block.forEach((char, j) => {
      const utf16 = Array.from({ length: char.length }, (_, k) => hex4(char.charCodeAt(k))).join('');
      lines.push(`<${hex4(i + j + 1)}> <${utf16}>`);
    });
    lines.push('endbfchar');
  }
  return [
    '/CIDInit /ProcSet findresource begin 12 dict begin begincmap',
    '/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def',
    '/CMapName /Quillmer-UCS def /CMapType 2 def',
    '1 begincodespacerange <0000> <FFFF> endcodespacerange',
    ...lines,
    'endcmap CMapName currentdict /CMap defineresource pop end end',
  ].join('\n');
}

/** A PDF of one JPEG picture per page, each filling an A4 page, with each page's words as unpainted text over it. */
export function pdfOfJpegPages(pages: readonly PdfPage[]): Uint8Array {
  const encoder = new TextEncoder();
  const chunks: Uint8Array[] = [];
  const offsets: number[] = [];
  let length = 0;
  const push = (part: string | Uint8Array) => {
    const bytes = typeof part === 'string' ? encoder.encode(part) : part;
    chunks.push(bytes);
    length += bytes.length;
  };
  const object = (id: number, body: string | (string | Uint8Array)[]) => {
    offsets[id] = length;
    push(`${String(id)} 0 obj\n`);
    for (const part of typeof body === 'string' ? [body] : body) push(part);
    push('\nendobj\n');
  };
  const pageW = (PAGE_WIDTH_PX * POINTS_PER_PX).toFixed(2);
  const pageH = (PAGE_HEIGHT_PX * POINTS_PER_PX).toFixed(2);
  // Objects: 1 catalog, 2 page tree, then per page: page, content, picture; then the text's font, its descendant, its Unicode map and its descriptor.
  const pageIds = pages.map((_, i) => 3 + i * 3);
  const fontId = 3 + pages.length * 3;
  const codes = new Map<string, number>();
  const codeOf = (char: string) => {
    let code = codes.get(char);
    if (code === undefined) {
      code = codes.size + 1;
      codes.set(char, code);
    }
    return code;
  };
  const layers = pages.map((page) => (page.words?.length ? textLayer(page.words, PAGE_HEIGHT_PX * POINTS_PER_PX, codeOf) : ''));
  const withText = codes.size > 0;
  push('%PDF-1.4\n%\u00e2\u00e3\u00cf\u00d3\n');
  object(1, '<< /Type /Catalog /Pages 2 0 R >>');
  object(2, `<< /Type /Pages /Kids [${pageIds.map((id) => `${String(id)} 0 R`).join(' ')}] /Count ${String(pages.length)} >>`);
  pages.forEach((page, i) => {
    const id = pageIds[i] ?? 0;
    const layer = layers[i] ?? '';
    const draw = encoder.encode(`q ${pageW} 0 0 ${pageH} 0 0 cm /Im0 Do Q${layer ? `\n${layer}` : ''}`);
    const fonts = withText ? ` /Font << /F1 ${String(fontId)} 0 R >>` : '';
    object(id, `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${pageW} ${pageH}] /Resources << /XObject << /Im0 ${String(id + 2)} 0 R >>${fonts} >> /Contents ${String(id + 1)} 0 R >>`);
    object(id + 1, [`<< /Length ${String(draw.length)} >>\nstream\n`, draw, '\nendstream']);
    object(id + 2, [
      `<< /Type /XObject /Subtype /Image /Width ${String(page.width)} /Height ${String(page.height)} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${String(page.jpeg.length)} >>\nstream\n`,
      page.jpeg,
      '\nendstream',
    ]);
  });
  if (withText) {
    const map = encoder.encode(toUnicodeMap([...codes.keys()]));
    object(fontId, `<< /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding /Identity-H /DescendantFonts [${String(fontId + 1)} 0 R] /ToUnicode ${String(fontId + 2)} 0 R >>`);
    object(fontId + 1, `<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Helvetica /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor ${String(fontId + 3)} 0 R /DW 500 /CIDToGIDMap /Identity >>`);
    object(fontId + 2, [`<< /Length ${String(map.length)} >>\nstream\n`, map, '\nendstream']);
    object(fontId + 3, '<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>');
  }
  const xref = length;
  const count = 3 + pages.length * 3 + (withText ? 4 : 0);
  push(`xref\n0 ${String(count)}\n0000000000 65535 f \n`);
  for (let id = 1; id < count; id += 1) push(`${String(offsets[id] ?? 0).padStart(10, '0')} 00000 n \n`);
  push(`trailer\n<< /Size ${String(count)} /Root 1 0 R >>\nstartxref\n${String(xref)}\n%%EOF\n`);
  const out = new Uint8Array(length);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

/** The prepared print container as the bytes of a PDF. */
export async function containerPdf(container: HTMLElement): Promise<Uint8Array> {
  return pdfOfJpegPages(await pagesOf(await drawContainer(container)));
}
