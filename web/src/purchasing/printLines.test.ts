/**
 * The printed purchase's lines: returns netted into them (exact batch
 * first, then any batch of the same variant, with the money kept whole),
 * the unit quantity and cost of alternate-unit lines, and serial units
 * given to their line.
 */
import { describe, expect, it } from 'vitest';
import { buildPrintLines, lineUnitCost, lineUnitQty, netReturns, purchasePrintTitleText, shownBatch, type PrintSerial } from './printLines';

const line = (variant_id: string, batch_no: string, qty: number, total_cents: number) => ({ variant_id, batch_no, qty, total_cents });
const back = (variant_id: string, batch_no: string, qty: number, total_cents: number) => ({ variant_id, batch_no, qty, total_cents });

describe('returns netted into purchase lines', () => {
  it.each([
    ['3 of 10 at 1,000.00 leaves 7 and 700.00', [line('v1', 'B1', 10, 100000)], [back('v1', 'B1', 3, 30000)], [[3, 30000, 7, 70000, false]]],
    ['a return in full strikes the line', [line('v1', 'B1', 4, 8000)], [back('v1', 'B1', 4, 8000)], [[4, 8000, 0, 0, true]]],
    [
      'another batch of the same variant goes against its lines in order',
      [line('v1', 'B1', 2, 2000), line('v1', 'B2', 5, 5000)],
      [back('v1', 'OTHER', 4, 4000)],
      [
        [2, 2000, 0, 0, true],
        [2, 2000, 3, 3000, false],
      ],
    ],
    [
      'the exact batch is taken before the variant pool',
      [line('v1', 'B1', 5, 5000), line('v1', 'B2', 5, 5000)],
      [back('v1', 'B2', 2, 2000), back('v1', 'X', 1, 1000)],
      [
        [1, 1000, 4, 4000, false],
        [2, 2000, 3, 3000, false],
      ],
    ],
    ['another variant is never touched', [line('v1', 'B1', 5, 5000)], [back('v2', 'B1', 2, 2000)], [[0, 0, 5, 5000, false]]],
    [
      'the money of a pool split over two lines adds up to its total',
      [line('v1', 'A', 1, 1000), line('v1', 'B', 2, 2000)],
      [back('v1', 'Z', 3, 1000)],
      [
        [1, 333, 0, 667, true],
        [2, 667, 0, 1333, true],
      ],
    ],
  ])('%s', (_name, lines, returned, expected) => {
    expect(netReturns(lines, returned).map((n) => [n.returned_qty, n.returned_cents, n.net_qty, n.net_cents, n.struck])).toEqual(expected);
  });

  it('takes a pool left with float noise whole', () => {
    const [n] = netReturns([line('v1', 'B', 0.3, 300)], [back('v1', 'B', 0.1, 100), back('v1', 'B', 0.2, 200)]);
    expect(n).toMatchObject({ returned_cents: 300, net_qty: 0, struck: true });
  });
});

describe('print line figures', () => {
  it.each([
    ['a base line', { qty: 10, unit: null, unit_factor: 1, cost_cents: 10000, total_cents: 100000 }, 10, 10000],
    ['2 cartons of 12 at 1,200.00', { qty: 24, unit: 'Carton', unit_factor: 12, cost_cents: 10000, total_cents: 240000 }, 2, 120000],
    ['a line of 0 total costs its base cost times the factor', { qty: 12, unit: 'Box', unit_factor: 6, cost_cents: 50, total_cents: 0 }, 2, 300],
  ])('%s', (_name, l, qty, cost) => {
    expect([lineUnitQty(l), lineUnitCost(l)]).toEqual([qty, cost]);
  });

  it.each([
    ['MAIN', 'PO-7', null],
    ['', 'PO-7', null],
    ['LOT9', 'PO-7', 'LOT9'],
  ])('batch %s of %s shows as %s', (batch, no, shown) => {
    expect(shownBatch(batch, no)).toBe(shown);
  });

  it('gives serial units to their line, and units without a line to their variant', () => {
    const unit = (id: string, variant_id: string, purchase_item_id: string | null): PrintSerial => ({ id, variant_id, purchase_item_id, serial_no: id, condition: 'new', cost_cents: 0, compliance_status: null });
    const src = (id: string, variant_id: string) => ({ id, variant_id, batch_no: '', expiry_date: null, expiry_status: null, qty: 1, unit: null, unit_factor: 1, cost_cents: 0, total_cents: 0 });
    const lines = buildPrintLines([src('l1', 'v1'), src('l2', 'v2')], new Map([['v1', { name: 'Phone', sku: 'PH-1' }]]), [unit('s1', 'v1', 'l1'), unit('s2', 'v2', null), unit('s3', 'v2', 'l9')]);
    expect(lines.map((l) => [l.name, l.sku, l.serials.map((s) => s.id)])).toEqual([
      ['Phone', 'PH-1', ['s1']],
      ['v2...', null, ['s2']],
    ]);
  });

  it.each([
    ['PO-1', 'Ali Traders', 'PO-1 — Ali Traders'],
    ['PO-1', null, 'PO-1'],
    [null, 'Ali Traders', 'purchase'],
  ])('title of %s from %s', (no, supplier, title) => {
    expect(purchasePrintTitleText(no, supplier)).toBe(title);
  });
});
