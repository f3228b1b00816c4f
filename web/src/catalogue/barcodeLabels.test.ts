// @vitest-environment jsdom
/**
 * Sticker sheets: the page arithmetic, the design read back safely, which
 * keys print and how often, the price text, the name's line budget, and the
 * barcode drawing with its cache.
 */
import { describe, expect, it } from 'vitest';
import {
  buildLabelLines,
  cellMetrics,
  fixedSheetWidth,
  getLabelPreset,
  labelPriceText,
  labelsPerPage,
  normalizeDesign,
  pagesFor,
  renderBarcodeSvg,
  selectionKey,
  sheetColumns,
  sheetRows,
  type LabelVariant,
} from './barcodeLabels';

const spacing = { gapXMm: 4, gapYMm: 0, marginMm: 0, columns: 0 };

describe('page arithmetic', () => {
  it('fits 5 × 11 = 55 small labels a page, and 120 need 3 pages', () => {
    const small = getLabelPreset('small');
    expect([sheetColumns(small, spacing), sheetRows(small, spacing), labelsPerPage(small, spacing)]).toEqual([5, 11, 55]);
    expect(pagesFor(120, small, spacing)).toBe(3);
    expect(pagesFor(55, small, spacing)).toBe(1);
  });

  it('three fixed jumbo columns make a 308 mm sheet, not reduced to fit the page', () => {
    const jumbo = getLabelPreset('jumbo');
    const fixed = { ...spacing, columns: 3 };
    expect(fixedSheetWidth(jumbo, fixed)).toBe(308);
    expect(sheetColumns(jumbo, fixed)).toBe(3);
    expect(fixedSheetWidth(jumbo, spacing)).toBeNull();
  });

  it('an unknown preset is small', () => {
    expect(getLabelPreset('huge').id).toBe('small');
  });
});

describe('design', () => {
  it('defaults: CODE128, small, 13 mm bars, 4 mm side gap', () => {
    expect(normalizeDesign({})).toEqual({
      symbology: 'CODE128', preset: 'small', showText: true, showPrice: true, showBusinessName: true, widthPct: 100,
      barHeightMm: 13, codeLength: 12, gapXMm: 4, gapYMm: 0, marginMm: 0, columns: 0,
    });
  });

  it.each([
    [{ gapXMm: 33.6, gapYMm: -4, marginMm: '7.4', columns: 12 }, { gapXMm: 20, gapYMm: 0, marginMm: 7, columns: 8 }],
    [{ gapXMm: 'wide', marginMm: null, columns: 2.4 }, { gapXMm: 4, marginMm: 0, columns: 2 }],
    [{ preset: 'tiny', barHeightMm: 40 }, { barHeightMm: 7 }],
    [{ preset: 'jumbo', barHeightMm: 0 }, { barHeightMm: 21 }],
    [{ preset: 'small', barHeightMm: 2 }, { barHeightMm: 6 }],
    [{ widthPct: 73, codeLength: 30, symbology: 'QR' }, { widthPct: 70, codeLength: 14, symbology: 'CODE128' }],
  ])('reads %j as %j', (stored, expected) => {
    expect(normalizeDesign(stored)).toMatchObject(expected);
  });

  it('a 60-character name on a tiny label with price and SKU gets one line', () => {
    // The stored 13 mm bars are clamped to the tiny label's 7 mm.
    const design = normalizeDesign({ preset: 'tiny' });
    expect(design.barHeightMm).toBe(7);
    expect(cellMetrics(design, 'Shop').nameLines).toBe(1);
    expect(cellMetrics(normalizeDesign({ preset: 'jumbo', showPrice: false, showText: false }), null).nameLines).toBe(2);
  });
});

describe('stickers', () => {
  const variants: LabelVariant[] = [
    { variant_id: 'a', product_name: 'Tea', sku: 'TEA', barcode: '400638133393', price_cents: 123456, alt_units: JSON.stringify([{ unit: 'box', factor: 12, barcode: 'BOX-1' }, { unit: 'pack', factor: 6, barcode: '', sku: 'P6', price_cents: 500 }]) },
    { variant_id: 'b', product_name: 'Milk', sku: 'MLK', barcode: '12345678', price_cents: 250, alt_units: null },
    { variant_id: 'c', product_name: 'Salt', sku: null, barcode: null, price_cents: 99, alt_units: null },
  ];

  it('copies 2 with counts 3 and 1 print 8 stickers, in selection order', () => {
    const lines = buildLabelLines(new Map([['b', 3], ['a', 1]]), variants, 'CODE128', 2, 'Rs');
    expect(lines).toHaveLength(8);
    expect(lines.map((l) => l.sku).join(',')).toBe('MLK,MLK,MLK,MLK,MLK,MLK,TEA,TEA');
  });

  it('prints each of two variants of one product, by its own id', () => {
    const shirts: LabelVariant[] = [
      { variant_id: 'v-small-red', product_name: 'Cotton T-Shirt', sku: 'SMALL / RED', barcode: 'TS-S-R', price_cents: 120000, alt_units: null },
      { variant_id: 'v-large-blue', product_name: 'Cotton T-Shirt', sku: 'LARGE / BLUE', barcode: 'TS-L-B', price_cents: 140000, alt_units: null },
    ];
    const lines = buildLabelLines(new Map([['v-small-red', 1], ['v-large-blue', 1]]), shirts, 'CODE128', 1, 'Rs');
    expect(lines.map((l) => [l.barcode, l.sku])).toEqual([['TS-S-R', 'SMALL / RED'], ['TS-L-B', 'LARGE / BLUE']]);
  });

  it('prints only keys whose code fits the symbology', () => {
    const selection = new Map([['a', 1], ['b', 1], ['c', 1], [selectionKey('a', 'box'), 1], [selectionKey('a', 'pack'), 1], ['gone', 1]]);
    expect(buildLabelLines(selection, variants, 'EAN13', 1, '').map((l) => l.barcode)).toEqual(['400638133393']);
    expect(buildLabelLines(selection, variants, 'CODE128', 1, 'Rs')).toEqual([
      { barcode: '400638133393', name: 'Tea', sku: 'TEA', price: 'Rs 1,234.56' },
      { barcode: '12345678', name: 'Milk', sku: 'MLK', price: 'Rs 2.50' },
      { barcode: 'BOX-1', name: 'Tea', sku: 'TEA-box', price: 'Rs 14,814.72' },
    ]);
  });

  it.each([
    [0, '', '0.00'],
    [-150075, 'Rs', 'Rs 1,500.75'],
    [100000000, '$', '$ 1,000,000.00'],
  ])('%i cents with %j read %s', (cents, symbol, text) => {
    expect(labelPriceText(cents, symbol)).toBe(text);
  });
});

describe('renderBarcodeSvg', () => {
  it('draws a stretched code without text or size attributes, and caches it', () => {
    const svg = renderBarcodeSvg(' ABC-123 ', 'CODE128', true);
    expect(svg).toContain('preserveAspectRatio="none"');
    expect(svg).toMatch(/viewBox="0 0 \d+/);
    expect(svg).not.toMatch(/<svg[^>]* width=/);
    expect(svg).not.toContain('<text');
    expect(renderBarcodeSvg('ABC-123', 'CODE128', true)).toBe(svg);
    expect(renderBarcodeSvg('ABC-123', 'CODE128', false)).toContain('xMidYMid meet');
  });

  it.each([
    ['', 'CODE128'],
    ['   ', 'CODE128'],
    ['12AB', 'EAN13'],
    ['A~B', 'CODE39'],
  ] as const)('gives null for %j in %s', (code, symbology) => {
    expect(renderBarcodeSvg(code, symbology, true)).toBeNull();
  });
});
