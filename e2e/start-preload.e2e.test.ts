/**
 * The page's start, in a real browser against the real binary: the
 * application's script is fetched while the entry still reads the page's
 * storage (it is named for preloading in the page itself, and its fetch
 * begins before the storage is in place), and the PIN pad then takes digits
 * with nothing refused by the page's security policy.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openOwnDevice, seedSignedInOwner, typePin, type OwnDevice } from './browser.ts';

let device: OwnDevice | undefined;
let page: Page;
let problems: string[];

beforeAll(async () => {
  device = await openOwnDevice();
  ({ page, problems } = device);
  await page.goto(device.server.launchUrl);
  await page.locator('[data-device-setup]').waitFor();
  await seedSignedInOwner(page, { businessId: 'b-start', businessName: 'Start Traders', user: { id: 'u-start', name: 'Hina Baig', role: 'admin' }, now: '2026-01-01 09:00:00' });
  await page.evaluate(() => { sessionStorage.removeItem('auth-storage'); });
}, 120_000);

afterAll(async () => {
  await device?.close();
});

describe('the page start', () => {
  it('fetches the application script beside the storage read, and the PIN pad takes digits', async () => {
    await page.goto(`${new URL(device?.server.launchUrl ?? '').origin}/`);
    await page.locator('[data-pin-pad="ready"]').waitFor();
    const seen = await page.evaluate(() => {
      const hinted = [...document.querySelectorAll('link[rel="modulepreload"]')].map((l) => new URL((l as HTMLLinkElement).href).pathname);
      const start = hinted.find((p) => /\/assets\/start-[\w-]+\.js$/.test(p)) ?? '';
      const fetched = performance.getEntriesByType('resource').find((e) => new URL(e.name).pathname === start);
      const storage = performance.getEntriesByName('quillmer:page-storage')[0];
      return { start, fetchBegan: fetched?.startTime ?? Infinity, storageReady: storage?.startTime ?? -1 };
    });
    expect(seen.start).not.toBe('');
    expect(seen.storageReady).toBeGreaterThan(0);
    expect(seen.fetchBegan).toBeLessThan(seen.storageReady);
    // The pad takes the digits typed.
    await typePin(page, '12');
    await expect.poll(() => page.locator('[data-pin-dots]').getAttribute('data-pin-dots')).toBe('2');
    expect(problems).toEqual([]);
  });
});
