import { describe, expect, it } from 'vitest';
import { distributeReturned, returnedByKey } from './orderDetailModel';
import type { ReturnSummary } from '../returns/returns';

const ret = (cancelled: boolean, lines: [string, string, string | null, number, number][]): ReturnSummary => ({
  id: `r${String(Math.random())}`,
  order_no: 'R-1',
  created_at: '2026-04-01 05:00:00',
  total_cents: lines.reduce((s, l) => s + l[4], 0),
  reason: null,
  settlement: 'cash',
  cancelled,
  lines: lines.map(([variant_id, batch_no, unit, qty, total_cents]) => ({ variant_id, batch_no, unit, qty, total_cents, product_name: 'x', sku: 'x' })),
});

const line = (variant_id: string, batch_no: string, qty: number, unit: string | null = null) => ({ variant_id, batch_no, unit, qty });

describe('returned quantities over the receipt lines', () => {
  it.each([
    [
      'two lines of one key with 2 and 3, 4 returned',
      [line('v', 'A', 2), line('v', 'A', 3)],
      [ret(false, [['v', 'A', null, 4, 400]])],
      [
        [2, 200],
        [2, 200],
      ],
    ],
    ['a cancelled return takes nothing back', [line('v', 'A', 2)], [ret(true, [['v', 'A', null, 2, 200]])], [[0, 0]]],
    [
      'another batch or unit is another line',
      [line('v', 'A', 2), line('v', 'B', 2), line('v', 'A', 1, 'box')],
      [ret(false, [['v', 'B', null, 1, 100]]), ret(false, [['v', 'A', 'box', 1, 1_200]])],
      [
        [0, 0],
        [1, 100],
        [1, 1_200],
      ],
    ],
    [
      'two returns of 0.1 and 0.2 of a weighed line, without drift',
      [line('w', '', 0.3), line('w', '', 1)],
      [ret(false, [['w', '', null, 0.1, 10]]), ret(false, [['w', '', null, 0.2, 20]])],
      [
        [0.3, 30],
        [0, 0],
      ],
    ],
    [
      'an uneven amount keeps the whole in the sum of the shares',
      [line('v', 'A', 1), line('v', 'A', 1), line('v', 'A', 1)],
      [ret(false, [['v', 'A', null, 3, 100]])],
      [
        [1, 33],
        [1, 34],
        [1, 33],
      ],
    ],
  ])('%s', (_name, lines, returns, expected) => {
    const out = distributeReturned(lines, returnedByKey(returns));
    expect(out.map((l) => [l.returned_qty, l.returned_cents])).toEqual(expected);
  });
});
