/**
 * Rules across purchase lines: the same item on several rows (refused or
 * noted), and the block on going below what was already sold.
 */
import { describe, expect, it } from 'vitest';
import { lastCostChange, lineLocked, repeatNotes, soldShort, spreadOlderBatches, type RepeatLine } from './editorLines';

const rice = (batch: string, expiry = ''): RepeatLine => ({ variant_id: 'v1', product_id: null, product_name: 'Rice', sku: 'R', batch, expiry });

describe('repeated lines', () => {
  it.each([
    { name: 'the same batch twice is refused on the later row', lines: [rice('b1'), rice(' B 1')], notes: [{ kind: 'merged', rows: [2] }, { kind: 'batchTaken', batch: 'B1', row: 1 }] },
    { name: 'no batch, same expiry written two ways, merges', lines: [rice('', '12/27'), rice('', '2027-12-31')], notes: [{ kind: 'merged', rows: [2] }, { kind: 'merged', rows: [1] }] },
    { name: 'no batch, different expiry, is refused', lines: [rice('', '2027-01-31'), rice('', '2027-02-28')], notes: [{ kind: 'merged', rows: [2] }, { kind: 'expiryClash', row: 1 }] },
    { name: 'different batches are received apart', lines: [rice('A'), rice('B')], notes: [{ kind: 'separate', rows: [2] }, { kind: 'separate', rows: [1] }] },
    { name: 'different items are not repeats', lines: [rice('A'), { ...rice('A'), variant_id: 'v2' }], notes: [null, null] },
    {
      name: 'new products repeat by name and SKU, whatever their case',
      lines: [{ ...rice('X'), variant_id: null, product_name: 'Sugar' }, { ...rice('x'), variant_id: null, product_name: 'SUGAR ', sku: 'r' }],
      notes: [{ kind: 'merged', rows: [2] }, { kind: 'batchTaken', batch: 'X', row: 1 }],
    },
    { name: 'a new product without a SKU has no identity yet', lines: [{ ...rice('X'), variant_id: null, sku: '' }, { ...rice('X'), variant_id: null, sku: '' }], notes: [null, null] },
  ])('$name', ({ lines, notes }) => {
    expect(repeatNotes(lines)).toEqual(notes);
  });
});

describe('what was sold off the purchase', () => {
  const sold = [
    { variant_id: 'v1', received: 10, sold: 6 },
    { variant_id: 'v2', received: 4, sold: 4 },
  ];
  it.each([
    { name: 'enough entered', lines: [{ variant_id: 'v1', qty: '6', factor: 1 }, { variant_id: 'v2', qty: '4', factor: 1 }], short: [] },
    { name: 'cut below what was sold', lines: [{ variant_id: 'v1', qty: '5', factor: 1 }, { variant_id: 'v2', qty: '4', factor: 1 }], short: [{ variant_id: 'v1', sold: 6, entered: 5 }] },
    { name: 'cartons count as their base units', lines: [{ variant_id: 'v1', qty: '0.5', factor: 12 }, { variant_id: 'v2', qty: '۴', factor: 1 }], short: [] },
    { name: 'two lines add up', lines: [{ variant_id: 'v1', qty: '3', factor: 1 }, { variant_id: 'v1', qty: '3', factor: 1 }, { variant_id: 'v2', qty: '4', factor: 1 }], short: [] },
    { name: 'a removed line enters nothing', lines: [{ variant_id: 'v1', qty: '6', factor: 1 }], short: [{ variant_id: 'v2', sold: 4, entered: 0 }] },
    { name: 'serial units count one each', lines: [{ variant_id: 'v1', qty: '', factor: 1, serials: [1, 2, 3, 4, 5, 6] }, { variant_id: 'v2', qty: '4', factor: 1 }], short: [] },
  ])('$name', ({ lines, short }) => {
    expect(soldShort(lines, sold)).toEqual(short);
  });

  it('locks only the line of a variant sold in full', () => {
    const lines = [{ variant_id: 'v1', qty: '10', factor: 1 }, { variant_id: 'v2', qty: '4', factor: 1 }, { variant_id: null, qty: '', factor: 1 }];
    expect(lines.map((_, i) => lineLocked(lines, i, sold))).toEqual([false, true, false]);
  });
});

describe('the cost against the last one from this supplier', () => {
  it.each([
    [10000, 10500, { kind: 'up', cents: 500 }],
    [10000, 9000, { kind: 'down', cents: 1000 }],
    [10000, 10000, { kind: 'same', cents: 0 }],
    [10000, null, null],
    [undefined, 9000, null],
    [10000, Number.NaN, null],
  ])('last %s, typed %s', (last, typed, change) => {
    expect(lastCostChange(last, typed)).toEqual(change);
  });
});

describe('a draft of the older form, batches listed on one line', () => {
  const keys = () => {
    let n = 0;
    return () => `new-${++n}`;
  };
  const oil = { key: 'k1', variant_id: 'v-oil', batch: '', expiry: '', qty: '9', cost: '120', total: '1,080' };

  it('spreads a line into one line per batch, each with its own batch, expiry and quantity', () => {
    const lines = spreadOlderBatches(
      [{ ...oil, batches: [{ batch_no: 'lot 7', expiry_date: '2027-03-31', qty: 4 }, { batch_no: 'LOT-8', expiry_date: '08/27', qty: '5' }] }, { ...oil, key: 'k2', variant_id: 'v-salt', batch: 'S1' }],
      keys(),
    );
    expect(lines).toEqual([
      { key: 'k1', variant_id: 'v-oil', batch: 'LOT7', expiry: '2027-03-31', qty: '4', cost: '120', total: '' },
      { key: 'new-1', variant_id: 'v-oil', batch: 'LOT-8', expiry: '08/27', qty: '5', cost: '120', total: '' },
      { key: 'k2', variant_id: 'v-salt', batch: 'S1', expiry: '', qty: '9', cost: '120', total: '1,080' },
    ]);
    // The spread lines are read by the same rules as typed ones: two batches of one item are received apart.
    expect(repeatNotes(lines.map((l) => ({ ...l, product_id: null, product_name: 'Oil', sku: 'OIL' })))[1]).toEqual({ kind: 'separate', rows: [1] });
  });

  it.each([
    { name: 'an empty list', batches: [] },
    { name: 'no list', batches: undefined },
    { name: 'something else', batches: 'LOT-1' },
  ])('keeps a line with $name as it was', ({ batches }) => {
    expect(spreadOlderBatches([{ ...oil, batches }], keys())).toEqual([oil]);
  });

  it('reads a batch entry with missing or odd fields as blanks', () => {
    expect(spreadOlderBatches([{ ...oil, batches: [{ qty: Number.NaN }, null] }], keys()).map((l) => [l.batch, l.expiry, l.qty])).toEqual([
      ['', '', ''],
      ['', '', ''],
    ]);
  });
});
