import { describe, expect, it } from 'vitest';
import { newRowId } from './rowIds';

const UUID_V7 = /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe('row ids', () => {
  it.each([
    ['many in one millisecond', () => 1_800_000_000_000],
    ['one a millisecond', (n: number) => 1_800_000_100_000 + n],
    ['a clock set back half-way', (n: number) => (n < 5_000 ? 1_800_000_200_000 + n : 1_800_000_100_000)],
  ])('%s: standard UUIDs, each sorting after the one before', (_name, clock) => {
    const ids = Array.from({ length: 10_000 }, (_, n) => newRowId(clock(n)));
    for (const id of ids) expect(id).toMatch(UUID_V7);
    ids.slice(1).forEach((id, n) => {
      expect(id > (ids[n] ?? '')).toBe(true);
    });
    expect(new Set(ids).size).toBe(ids.length);
  });

  it('carries the millisecond it was made in its first 48 bits', () => {
    const ms = 1_900_000_123_456;
    const id = newRowId(ms);
    expect(parseInt(id.slice(0, 8) + id.slice(9, 13), 16)).toBe(ms);
  });
});
