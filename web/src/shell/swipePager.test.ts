import { describe, expect, it } from 'vitest';
import { isBackSwipe, isDetailPath } from './SwipePager';

describe('narrow layout', () => {
  it.each([
    ['/pos', false],
    ['/catalog/brands', false],
    ['/pos/shifts', false],
    ['/pos/orders', false],
    ['/sales/new', true],
    ['/catalog/nothing', true],
    ['/purchases/edit/7', true],
    ['/import', true],
    ['/x/diagnostics', true],
    ['/recycle-bin', true],
  ])('%s shown alone: %s', (path, alone) => {
    expect(isDetailPath(path)).toBe(alone);
  });

  it.each([
    [{ startX: 10, startY: 300 }, 80, 320, true],
    [{ startX: 30, startY: 300 }, 91, 379, true],
    [{ startX: 31, startY: 300 }, 200, 300, false],
    [{ startX: 10, startY: 300 }, 70, 300, false],
    [{ startX: 10, startY: 300 }, 200, 380, false],
    [{ startX: 10, startY: 300 }, 200, 221, true],
  ])('a touch from %j to (%i, %i) goes back: %s', (start, x, y, back) => {
    expect(isBackSwipe(start, x, y)).toBe(back);
  });
});
