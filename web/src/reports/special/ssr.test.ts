/**
 * The sale-and-stock figures: the rate in whole currency units worked in
 * integers, opening = closing + sales + bonus, sold-but-unstocked variants
 * left out, the uncategorised group, the saved order (B before A, new
 * groups after them alphabetically) and `mergeSsrOrder` keeping what the
 * data set lacks; the export gates of the page and the form's value rules.
 */
import { describe, expect, it } from 'vitest';
import { discountBps, divRoundHalfUp, ssrRate } from './amounts';
import { fixtureData, FIXTURE_SETTINGS } from './fixture';
import { exportTitle, isExportEnabled, needsConfiguration, SPECIAL_REPORTS, type SpecialReportKey } from './page';
import { clampDiscount, typedDiscount, typedSetting } from './settingsForm';
import { buildSsrGroups, groupTotals, mergeSsrOrder, reportTotals, savedSsrOrder } from './ssr';
import type { SpecialReportData, SpecialStockEntry } from './data';

describe('rates and rounding', () => {
  it.each([
    [12_550, 18, 102],
    [12_550, 0, 125],
    [7_000, 90, 7],
    [999, 18, 8],
    [100, 100, 0],
    [12_550, 12.5, 109],
  ])('a price of %i cents at %s %% off rates %i', (price, pct, rate) => {
    expect(ssrRate(price, discountBps(pct))).toBe(rate);
  });

  it.each([
    [undefined, 1_800],
    [Number.NaN, 1_800],
    ['', 1_800],
    [150, 10_000],
    [-5, 0],
    ['12.5', 1_250],
  ])('reads the discount %j as %i basis points', (pct, bps) => {
    expect(discountBps(pct)).toBe(bps);
  });

  it.each([
    [150, 100, 2],
    [149, 100, 1],
    [-150, 100, -1],
    [50_000_000, 15_000, 3_333],
    [1, 0, 0],
  ])('%i ÷ %i rounds half up to %i', (a, b, q) => {
    expect(divRoundHalfUp(a, b)).toBe(q);
  });
});

function stock(variantId: string, category: string | null, name: string, qtyUnits: number, price = 10_000): SpecialStockEntry {
  return {
    variant_id: variantId,
    product_id: `p-${variantId}`,
    product_name: name,
    variant_sku: null,
    base_unit: 'pcs',
    category_id: category,
    category_name: category ? category.toUpperCase() : 'Uncategorized',
    batch_no: '',
    qty: qtyUnits / 10_000,
    qty_units: qtyUnits,
    cost_cents: 0,
    price_cents: price,
    expiry_date: null,
    mfg_date: null,
  };
}

const GROUPED: SpecialReportData = {
  ...fixtureData(),
  salesLines: [],
  stock: [stock('v1', 'a', 'apple', 10_000), stock('v2', 'b', 'banana', 10_000), stock('v3', 'c', 'cherry', 10_000), stock('v4', 'a', 'avocado', 10_000)],
};

describe('buildSsrGroups', () => {
  it('opens at closing + net sales + bonus whatever came in, as the distributor\'s system reads it, returns netting the sales', () => {
    // 23 bought, 10 sold, 2 returned, 14 left: the opening holds the purchases, as the distributor's system reads it.
    const data: SpecialReportData = { ...fixtureData(), salesLines: [], stock: [stock('v1', 'a', 'apple', 140_000)] };
    const [line] = fixtureData().salesLines;
    if (!line) throw new Error('the fixture has sales lines');
    data.salesLines = [
      { ...line, variant_id: 'v1', qty: 10, qty_units: 100_000, is_bonus: false, price_cents: 100, total_cents: 1_000 },
      { ...line, variant_id: 'v1', qty: -2, qty_units: -20_000, is_bonus: false, price_cents: 100, total_cents: -200 },
    ];
    const [product] = buildSsrGroups(data, FIXTURE_SETTINGS).flatMap((g) => g.products);
    expect(product && [product.opening, product.netSales, product.bonus, product.closing]).toEqual([22, 8, 0, 14]);
  });

  it('opens at closing + net sales + bonus, values at the rate, and leaves out a variant sold without stock', () => {
    const data = fixtureData();
    // Panadol: 5 + 0 in stock, 3 sold, 1 free; Brufen: 10 in stock, 2.5 sold; Zinc: 2.5 in stock; Syrup: sold free, no stock.
    const groups = buildSsrGroups(data, FIXTURE_SETTINGS);
    expect(groups.map((g) => [g.code, g.id, g.name, g.products.map((p) => [p.description, p.rate, p.opening, p.netSales, p.bonus, p.value, p.closing, p.closingValue])])).toEqual([
      ['G01', 'cat-tab', 'Tablets', [
        ['Brufen', 57, 12.5, 2.5, 0, 143, 10, 570],
        ['Panadol 500mg', 102, 9, 3, 1, 306, 5, 510],
      ]],
      ['G02', '__uncat__', 'Uncategorized', [['Zinc', 8, 2.5, 0, 0, 0, 2.5, 20]]],
    ]);
    expect(groups[0] && groupTotals(groups[0])).toEqual({ opening: 21.5, netSales: 5.5, bonus: 1, value: 449, closingValue: 1_080 });
    expect(reportTotals(groups)).toEqual({ opening: 24, netSales: 5.5, bonus: 1, value: 449, closingValue: 1_100 });
  });

  it('puts saved groups first in their order (B before A), then new ones alphabetically; products likewise', () => {
    const order = { groups: ['b', 'a'], variants: ['v4'] };
    const groups = buildSsrGroups(GROUPED, FIXTURE_SETTINGS, order);
    expect(groups.map((g) => [g.code, g.id, g.products.map((p) => p.variant_id)])).toEqual([
      ['G01', 'b', ['v2']],
      ['G02', 'a', ['v4', 'v1']],
      ['G03', 'c', ['v3']],
    ]);
  });

  it('merges a saved order so groups and products absent from this data set keep their places', () => {
    const shown = buildSsrGroups(GROUPED, FIXTURE_SETTINGS, { groups: ['c'], variants: [] });
    const merged = mergeSsrOrder(shown, { groups: ['gone', 'c', 'a'], variants: ['v-old', 'v1'] });
    expect(merged).toEqual({ groups: ['c', 'a', 'b', 'gone'], variants: ['v3', 'v1', 'v4', 'v2', 'v-old'] });
  });

  it('reads a brand’s order out of the settings, ignoring what is not a list of ids', () => {
    const order = { groups: { b1: ['g1', 7, 'g2'], b2: 'junk' }, variants: { b1: ['v1'] } } as unknown as Parameters<typeof savedSsrOrder>[0];
    expect([savedSsrOrder(order, 'b1'), savedSsrOrder(order, 'b2'), savedSsrOrder(undefined, 'b1')]).toEqual([
      { groups: ['g1', 'g2'], variants: ['v1'] },
      { groups: [], variants: [] },
      { groups: [], variants: [] },
    ]);
  });
});

describe('the page’s export buttons', () => {
  const enabledKeys = (gate: Parameters<typeof isExportEnabled>[1]): SpecialReportKey[] =>
    SPECIAL_REPORTS.filter((e) => isExportEnabled(e, gate)).map((e) => e.key);
  const stockOnly = { ...fixtureData(), customers: [], salesLines: [] };

  it.each([
    ['everything with the full data set', { canExport: true, data: fixtureData(), loading: false, running: null }, ['bundle', 'cust', 'inv', 'stock', 'ssr', 'trace']],
    ['bundle, stock and SSR with stock but no sales', { canExport: true, data: stockOnly, loading: false, running: null }, ['bundle', 'stock', 'ssr']],
    ['nothing without export_data', { canExport: false, data: fixtureData(), loading: false, running: null }, []],
    ['nothing while one export runs', { canExport: true, data: fixtureData(), loading: false, running: 'cust' }, []],
    ['nothing while loading', { canExport: true, data: fixtureData(), loading: true, running: null }, []],
    ['nothing without a data set', { canExport: true, data: null, loading: false, running: null }, []],
  ] as const)('enables %s', (_case, gate, keys) => {
    expect(enabledKeys(gate)).toEqual(keys);
  });

  it('titles the file buttons with the prefixed file names, and notes missing codes', () => {
    const t = (key: string) => `«${key}»`;
    expect(SPECIAL_REPORTS.map((e) => exportTitle(e, { dstbid: ' ab12 ' }, t))).toEqual([
      'AB12SAS.zip',
      'AB12CUST.txt',
      'AB12INV.txt',
      'AB12STOCK.txt',
      '«reports.specialReports.titleSsr»',
      '«reports.specialReports.titleTraceability»',
    ]);
    expect(SPECIAL_REPORTS.map((e) => exportTitle(e, { dstbid: '' }, t)).slice(0, 4)).toEqual(['SAS.zip', 'CUST.txt', 'INV.txt', 'STOCK.txt']);
    expect([needsConfiguration({ dstbid: '', codePrefix: 'D' }), needsConfiguration({ dstbid: 'X', codePrefix: ' ' }), needsConfiguration({ dstbid: 'X', codePrefix: 'D' })]).toEqual([true, true, false]);
  });
});

describe('the settings form’s values', () => {
  it.each([
    ['dstbid', 'abc', 'ABC'],
    ['codePrefix', 'd-', 'D-'],
    ['firstDocumentNo', '١٠a00', '1000'],
    ['defaultExpiryDate', '31/dec/2099', '31/DEC/2099'],
  ] as const)('keeps %s typed as %j as %j', (field, typed, kept) => {
    expect(typedSetting(field, typed)).toBe(kept);
  });

  it.each([
    ['', 0, 0],
    ['150', 150, 100],
    ['-3', -3, 0],
    ['12.5', 12.5, 12.5],
    ['abc', 0, 0],
  ])('takes the discount %j as %s while typing and %s when left', (typed, draft, saved) => {
    expect(typedDiscount(typed)).toBe(draft);
    expect(clampDiscount(typedDiscount(typed))).toBe(saved);
  });
});
