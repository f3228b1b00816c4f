/**
 * The cache in front of text measuring: a text is measured once per font,
 * and the cache starts again empty rather than grow past its limit.
 */
import { describe, expect, it, vi } from 'vitest';
import { createTextMeasurer, TEXT_WIDTH_CACHE_LIMIT } from './textWidth';

describe('createTextMeasurer', () => {
  it('measures a text once per font', () => {
    const measure = vi.fn((text: string, font: string) => text.length * (font.startsWith('12px') ? 6 : 5));
    const widths = createTextMeasurer(measure);
    expect([widths.width('Ali', '12px a'), widths.width('Ali', '12px a'), widths.width('Ali', '10px b')]).toEqual([18, 18, 15]);
    expect(measure).toHaveBeenCalledTimes(2);
  });

  it(`holds ${TEXT_WIDTH_CACHE_LIMIT} widths, and empties itself on the next one`, () => {
    const measure = vi.fn((text: string) => text.length);
    const widths = createTextMeasurer(measure);
    for (let n = 0; n < TEXT_WIDTH_CACHE_LIMIT; n++) widths.width(`label ${n}`, 'f');
    expect(widths.size).toBe(TEXT_WIDTH_CACHE_LIMIT);
    widths.width('label 0', 'f');
    expect(measure).toHaveBeenCalledTimes(TEXT_WIDTH_CACHE_LIMIT);
    widths.width('one more', 'f');
    expect(widths.size).toBe(1);
    // What was known before is measured afresh.
    widths.width('label 0', 'f');
    expect(measure).toHaveBeenCalledTimes(TEXT_WIDTH_CACHE_LIMIT + 2);
  });

  it('clear() forgets every width', () => {
    const measure = vi.fn(() => 7);
    const widths = createTextMeasurer(measure);
    widths.width('x', 'f');
    widths.clear();
    widths.width('x', 'f');
    expect(measure).toHaveBeenCalledTimes(2);
  });
});
