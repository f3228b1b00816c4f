/**
 * The page's start, in a real browser against the real binary: the
 * application's script is fetched while the entry still reads the page's
 * storage (it is named for preloading in the page itself, and its fetch
 * begins before the storage is in place), and the PIN pad then takes digits
 * with nothing refused by the page's security policy. A later load takes the
 * build's files from the browser's cache, and the pad draws from the users read
 * during the start-up, asking for them only once. The first screen the page
 * draws is the pad itself, its user chosen (drawn ahead of the application
 * from the last start, then the application's): no splash or spinner before
 * it.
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

  it('takes the application script from the browser’s cache on the next load, and reads the sign-in list once', async () => {
    const origin = new URL(device?.server.launchUrl ?? '').origin;
    await page.goto(`${origin}/`);
    await page.locator('[data-pin-pad="ready"]').waitFor();
    // Every statement the page sends from here on, over its socket or, before the socket is open, over HTTP: the
    // sign-in list is the users' select that names `can_login`.
    const sent: string[] = [];
    page.on('websocket', (ws) => {
      ws.on('framesent', (f) => {
        sent.push(String(f.payload));
      });
    });
    page.on('request', (r) => {
      if (new URL(r.url()).pathname.startsWith('/ipc/')) sent.push(r.postData() ?? '');
    });
    await page.reload();
    // The application's own pad, not the one drawn ahead of it: by then the start-up's read of the list has gone.
    await page.locator('[data-pin-login="list"] [data-pin-pad="ready"]').waitFor();
    const start = await page.evaluate(() => {
      const entry = performance
        .getEntriesByType('resource')
        .find((e) => /\/assets\/start-[\w-]+\.js$/.test(new URL(e.name).pathname)) as PerformanceResourceTiming | undefined;
      return entry ? { transferred: entry.transferSize, size: entry.decodedBodySize } : undefined;
    });
    expect(start?.size).toBeGreaterThan(100_000);
    // Nothing crossed the network for it: the browser kept it from the first load.
    expect(start?.transferred).toBe(0);
    const signInReads = sent.filter((frame) => /from \\"users\\"/.test(frame) && frame.includes('can_login'));
    expect(signInReads).toHaveLength(1);
    await page.getByText('Hina Baig').first().waitFor();
    expect(problems).toEqual([]);
  });

  it('draws the pad with its user as its first screen, with no splash or spinner before it', async () => {
    // What the page holds each time its root changes, from the first screen on (noted after each task, as the
    // page is drawn).
    await page.addInitScript(() => {
      const seen: string[] = [];
      (window as unknown as { __screens: string[] }).__screens = seen;
      new MutationObserver(() => {
        const root = document.getElementById('root');
        if (!root || root.childElementCount === 0) return;
        const pad = root.querySelector('[data-pin-pad="ready"]');
        // The screen's text: the one drawn ahead of the application carries none of its marks.
        const user = root.querySelector('main')?.textContent ?? '';
        const state = root.querySelector('[data-boot-splash]') ? 'splash' : root.querySelector('[data-pin-login="loading"]') ? 'spinner' : pad ? `pad:${user}` : 'other';
        if (seen[seen.length - 1] !== state) seen.push(state);
      }).observe(document, { subtree: true, childList: true, attributes: true });
    });
    await page.reload();
    await page.locator('[data-pin-pad="ready"]').waitFor();
    const screens = await page.evaluate(() => (window as unknown as { __screens: string[] }).__screens);
    expect(screens[0]).toMatch(/^pad:.*Hina Baig/);
    expect(screens.filter((s) => s === 'splash' || s === 'spinner')).toEqual([]);
    await typePin(page, '1');
    await expect.poll(() => page.locator('[data-pin-dots]').getAttribute('data-pin-dots')).toBe('1');
    expect(problems).toEqual([]);
  });
});
