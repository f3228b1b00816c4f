import { afterEach, describe, expect, it, vi } from 'vitest';
import { setVariantUsageCounter, variantUsageCount } from './variantUsage';

afterEach(() => {
  setVariantUsageCounter();
});

describe("a variant's usage count", () => {
  it.each([
    ['no count installed', undefined, 1],
    ['a count that answers 0', () => Promise.resolve(0), 0],
    ['a count that answers 4', () => Promise.resolve(4), 4],
    ['a count that fails', () => Promise.reject(new Error('database closed')), 1],
  ])('with %s is %d', async (_case, counter, expected) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    setVariantUsageCounter(counter);
    expect(await variantUsageCount('v1')).toBe(expected);
  });

  it('asks the installed count about the variant it is given', async () => {
    const counter = vi.fn(() => Promise.resolve(2));
    setVariantUsageCounter(counter);
    expect(await variantUsageCount('v7')).toBe(2);
    expect(counter).toHaveBeenCalledWith('v7');
  });
});
