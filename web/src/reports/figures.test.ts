/**
 * The cards' arithmetic: change badges, compact ticks, trend buckets
 * (weekly from Monday, monthly), folding nine entries into seven and "Other
 * (2)", the weekday rule and the shown channels.
 */
import { describe, expect, it } from 'vitest';
import { bucketPoints, bucketSizeFor, changePercent, compactTick, figureScale, foldEntries, labelColumnWidth, shownChannels, showsChange, weekdayBuckets } from './figures';

describe('changePercent', () => {
  it.each([
    [150, 100, 50],
    [50, -100, 150],
    [0, 0, 0],
    [10, 0, null],
    [Number.NaN, 5, null],
    [5, Number.POSITIVE_INFINITY, null],
  ])('of %s over %s is %s', (c, p, expected) => {
    expect(changePercent(c, p)).toBe(expected);
  });

  it.each([
    [0.04, false],
    [-0.05, true],
    [0, false],
    [null, false],
    [12.3, true],
  ])('%s shows a badge: %s', (pct, shown) => {
    expect(showsChange(pct)).toBe(shown);
  });
});

describe('compactTick', () => {
  it.each([
    [123_456_00, 'money', '123.5K'],
    [250_000_000, 'money', '2.5M'],
    [2_000_000, 'count', '2M'],
    [999, 'count', '999'],
    [-1500, 'count', '-1.5K'],
    [12.6, 'percent', '13%'],
    [Number.NaN, 'money', '—'],
  ] as const)('%s as %s is %s', (value, kind, text) => {
    expect(compactTick(value, kind)).toBe(text);
  });
});

describe('trend buckets', () => {
  it.each([
    [{ from: '2025-03-01', to: '2025-03-31' }, 'day'],
    [{ from: '2025-03-01', to: '2025-04-09' }, 'week'],
    [{ from: '2025-01-01', to: '2025-07-19' }, 'month'],
  ])('%o buckets by %s', (range, size) => {
    expect(bucketSizeFor(range)).toBe(size);
  });

  it('sums 40 days into weeks starting on Mondays, whatever order the days came in', () => {
    const range = { from: '2025-03-01', to: '2025-04-09' };
    const points = [
      { date: '2025-03-04', v: 2 },
      { date: '2025-03-01', v: 1 },
      { date: '2025-03-09', v: 4 },
      { date: '2025-03-10', v: 8 },
    ];
    // 2025-03-01 is a Saturday: its week starts on Monday 2025-02-24; 03-09 is a Sunday.
    expect(bucketPoints(points, range, ['v'])).toEqual([
      { date: '2025-02-24', v: 1 },
      { date: '2025-03-03', v: 6 },
      { date: '2025-03-10', v: 8 },
    ]);
  });

  it('sums 200 days into months named by their first day', () => {
    const range = { from: '2025-01-15', to: '2025-08-02' };
    const points = [
      { date: '2025-02-28', v: 3 },
      { date: '2025-01-15', v: 1 },
      { date: '2025-02-01', v: 2 },
    ];
    expect(bucketPoints(points, range, ['v'])).toEqual([
      { date: '2025-01-01', v: 1 },
      { date: '2025-02-01', v: 5 },
    ]);
  });
});

describe('foldEntries', () => {
  const entries = (n: number) => Array.from({ length: n }, (_, i) => ({ name: `r${i + 1}`, value: 100 - i }));
  it('folds nine entries into seven and "Other (2)" with their sum', () => {
    const folded = foldEntries(entries(9), 'Other');
    expect(folded.map((e) => e.name)).toEqual(['r1', 'r2', 'r3', 'r4', 'r5', 'r6', 'r7', 'Other (2)']);
    expect(folded[7]).toEqual({ name: 'Other (2)', value: 93 + 92, folded: 2 });
  });

  it('leaves eight entries as they are', () => {
    expect(foldEntries(entries(8), 'Other')).toEqual(entries(8));
  });
});

describe('weekdayBuckets', () => {
  it('counts the range days per weekday, Monday first, and averages the revenue over them', () => {
    // 2025-03-03 is a Monday; ten days give two Mondays, Tuesdays and Wednesdays.
    const range = { from: '2025-03-03', to: '2025-03-12' };
    const daily = [
      { date: '2025-03-03', revenue_cents: 1000, orders: 1, invoices: 0 },
      { date: '2025-03-10', revenue_cents: 501, orders: 2, invoices: 1 },
      { date: '2025-03-08', revenue_cents: 700, orders: 1, invoices: 0 },
    ];
    const buckets = weekdayBuckets(range, daily);
    expect(buckets.map((b) => [b.weekday, b.days])).toEqual([
      [0, 2],
      [1, 2],
      [2, 2],
      [3, 1],
      [4, 1],
      [5, 1],
      [6, 1],
    ]);
    expect(buckets[0]).toMatchObject({ firstDate: '2025-03-03', revenue_cents: 1501, bills: 4, avg_cents: 751 });
    expect(buckets[5]).toMatchObject({ revenue_cents: 700, avg_cents: 700 });
  });

  it('leaves out weekdays the range does not reach', () => {
    const buckets = weekdayBuckets({ from: '2025-03-08', to: '2025-03-09' }, []);
    expect(buckets.map((b) => b.weekday)).toEqual([5, 6]);
  });
});

describe('shownChannels', () => {
  const none = { total_orders: 0, pos_revenue_cents: 0, total_invoices: 0, invoice_revenue_cents: 0 };
  it.each([
    ['both capabilities', { pos: true, sales_invoices: true }, none, { pos: true, invoices: true, split: true }],
    ['invoices off and none sold', { pos: true, sales_invoices: false }, none, { pos: true, invoices: false, split: false }],
    ['invoices off but one sold', { pos: true, sales_invoices: false }, { ...none, total_invoices: 1 }, { pos: true, invoices: true, split: true }],
    ['counter off but revenue there', { pos: false, sales_invoices: true }, { ...none, pos_revenue_cents: -5 }, { pos: true, invoices: true, split: true }],
  ])('with %s', (_label, caps, period, expected) => {
    expect(shownChannels(caps, period)).toEqual(expected);
  });
});

describe('labelColumnWidth', () => {
  it.each([
    ['short labels: the widest plus 9', 60, 600, 69],
    ['a long label: a fifth of the chart', 300, 600, 120],
    ['tiny labels: at least 44', 10, 600, 44],
    ['a narrow chart: 44 even past a fifth', 100, 150, 44],
    ['a chart not yet measured', 80, 0, 44],
  ])('%s', (_name, widest, chart, expected) => {
    expect(labelColumnWidth(widest, chart)).toBe(expected);
  });
});

describe('figureScale', () => {
  it.each([
    ['fits', 100, 200, 1],
    ['just fits', 200, 200, 1],
    ['a little too wide: shrinks to fit', 200, 150, 0.75],
    ['far too wide: stops at 55 %', 400, 100, 0.55],
    ['not measured yet', 200, 0, 1],
    ['nothing to measure', 0, 200, 1],
  ])('%s', (_name, natural, available, expected) => {
    expect(figureScale(natural, available)).toBe(expected);
  });
});
