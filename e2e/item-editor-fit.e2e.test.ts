/**
 * The item editor on a laptop's screen and on a phone's: taller than either,
 * it scrolls, and its Cancel and Add item buttons stay in view and clickable
 * at the foot of the dialog without scrolling to them, so an item is saved
 * from the first screen of fields. On a phone the form takes the screen's
 * height down to its foot, in English and in Urdu, right to left.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { fillItem, openNewItem, reload, saveItem, screenshot, seedSignedInOwner, sql, type OwnDevice, openAtDeviceSetup, sqlNow } from './browser.ts';

const BUSINESS_ID = '4c2e8a91-7b3d-4f5e-9a6c-2d1e0f3b5a7c';
const USER = { id: 'u-owner-fit', name: 'Rubina Aslam', role: 'admin' };

let device: OwnDevice | undefined;
let page: Page;

beforeAll(async () => {
  device = await openAtDeviceSetup();
  ({ page } = device);
  await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Aslam Traders', user: USER, now: sqlNow() });
  await page.evaluate(() => { window.location.hash = '#/catalog/variants'; });
  await reload(page);
  await page.locator('[data-page="variants"]').waitFor();
}, 120_000);

afterAll(async () => {
  await device?.close();
});

/** Whether the button is inside the window and is what a tap at its middle reaches. */
const reachable = (selector: string) =>
  page.evaluate((sel) => {
    const button = document.querySelector(`[data-variant-editor] ${sel}`);
    if (!button) return 'missing';
    const box = button.getBoundingClientRect();
    if (box.top < 0 || box.left < 0 || box.bottom > window.innerHeight || box.right > window.innerWidth) return 'outside';
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return hit && button.contains(hit) ? 'reachable' : 'covered';
  }, selector);

describe('the item editor’s buttons', () => {
  it.each([
    ['a laptop', 1366, 768],
    ['a phone', 390, 844],
  ])('stay in view on %s (%i × %i) and save from the first screen', async (_, width, height) => {
    await page.setViewportSize({ width, height });
    const before = await sql<{ n: number }>(page, 'SELECT COUNT(*) AS n FROM products');
    await openNewItem(page);
    await fillItem(page, { name: `Surf Excel ${String(width)}`, sku: `SURF ${String(width)}`, price: '350' });
    // The fields were typed at the top; nothing scrolled the form to its end.
    expect(await reachable('[data-save]')).toBe('reachable');
    expect(await reachable('[data-slot="dialog-footer"] button:not([data-save])')).toBe('reachable');
    await saveItem(page);
    expect(await sql<{ n: number }>(page, 'SELECT COUNT(*) AS n FROM products')).toEqual([{ n: (before[0]?.n ?? 0) + 1 }]);
  });
});

describe('the item editor on a phone', () => {
  it.each(['en', 'ur'])('uses the screen’s height down to its foot in %s', async (locale) => {
    await page.setViewportSize({ width: 390, height: 844 });
    await page.evaluate((value) => { localStorage.setItem('quillmer-locale', value); window.location.hash = '#/catalog/variants?dialog=variant-add'; }, locale);
    await reload(page);
    await page.locator('[data-variant-editor] form').waitFor();
    expect(await page.evaluate(() => document.documentElement.dir)).toBe(locale === 'ur' ? 'rtl' : 'ltr');
    await screenshot(page, `phone-height-${locale}.png`, 'item-editor-fit');
    // Below the form's buttons only the frame's own margin is left, not a blank band of the screen.
    const blank = await page.evaluate(() => {
      const footer = document.querySelector('[data-variant-editor] form [data-slot="dialog-footer"]');
      return footer ? window.innerHeight - footer.getBoundingClientRect().bottom : -1;
    });
    expect(blank).toBeGreaterThanOrEqual(0);
    expect(blank).toBeLessThanOrEqual(40);
    expect(await reachable('[data-save]')).toBe('reachable');
    await page.keyboard.press('Escape');
    await page.locator('[data-variant-editor]').waitFor({ state: 'detached' });
  });
});
