/**
 * A sticker sheet of 1,000 stickers over 50 codes, built to markup, beside
 * drawing the 50 codes once each: the ratio shows the barcode cache at work
 * (without it the sheet would cost about 20 times the 50 drawings).
 *
 * Run: cd web && npx vitest bench --run --dir .. ../bench/labels.bench.ts
 */
import { JSDOM } from 'jsdom';
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { bench, describe } from 'vitest';
import { clearBarcodeSvgCache, normalizeDesign, renderBarcodeSvg, type LabelLine } from '../web/src/catalogue/barcodeLabels';
import { LabelSheet } from '../web/src/catalogue/screens/LabelSheet';

// The barcode drawing needs a document; a bench file has none of its own.
const page = new JSDOM('').window;
Object.assign(globalThis, { document: page.document, XMLSerializer: page.XMLSerializer });

const RUNS = 3;
const codes = Array.from({ length: 50 }, (_, i) => `ITEM-${String(i).padStart(5, '0')}`);
const labels: LabelLine[] = Array.from({ length: 1000 }, (_, i) => {
  const code = codes[i % codes.length] ?? '';
  return { barcode: code, name: `Item ${code}`, sku: code, price: 'Rs 250.00' };
});
const design = normalizeDesign({});

function best(work: () => unknown): number {
  let fastest = Infinity;
  for (let i = 0; i < RUNS; i += 1) {
    clearBarcodeSvgCache();
    const start = performance.now();
    work();
    fastest = Math.min(fastest, performance.now() - start);
  }
  return fastest;
}

// Benchmark mode runs no hooks: the figures are measured here, once, before the benches register.
{
  const drawMs = best(() => {
    for (const code of codes) renderBarcodeSvg(code, 'CODE128', true);
  });
  const sheetMs = best(() => renderToStaticMarkup(createElement(LabelSheet, { labels, design, businessName: 'Al-Noor Store' })));
  console.log(
    `\nlabels: a sheet of ${labels.length} stickers over ${codes.length} codes in ${sheetMs.toFixed(0)} ms` +
      ` = ${(sheetMs / drawMs).toFixed(1)}× drawing the ${codes.length} codes once (${drawMs.toFixed(1)} ms)\n`,
  );
}

describe('labels', () => {
  bench('one cached barcode', () => {
    renderBarcodeSvg(codes[0] ?? '', 'CODE128', true);
  });
});
