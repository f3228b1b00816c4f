/**
 * Settings reached from the sidebar in a real browser: the gear beside the
 * signed-in user opens the settings dialog and is highlighted while it is
 * open; the language picked there takes effect; with the sidebar collapsed
 * the user menu holds "Settings" instead.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { reload, seedSignedInOwner, type OwnDevice, openAtDeviceSetup, sqlNow } from './browser.ts';

const BUSINESS_ID = '2a7c9e11-5d3f-4b6a-9c8d-1e2f3a4b5c6d';
const USER = { id: 'u-owner-gear', name: 'Farah Naz', role: 'admin' };

let device: OwnDevice | undefined;
let page: Page;

beforeAll(async () => {
  device = await openAtDeviceSetup((p) => p.setViewportSize({ width: 1366, height: 768 }));
  ({ page } = device);
  await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Hyderabad Cloth House', user: USER, now: sqlNow() });
  await page.evaluate(() => { window.location.hash = '#/dashboard'; });
  await reload(page);
  await page.locator('[data-layout="wide"]').waitFor();
}, 120_000);

afterAll(async () => {
  await device?.close();
});

const gear = () => page.locator('[data-settings-gear]');

describe('the settings gear', () => {
  it('opens the settings dialog, highlighted while open, and the language chosen there applies', async () => {
    await page.locator('[data-sidebar="open"]').waitFor();
    expect(await gear().getAttribute('data-settings-gear')).toBe('closed');
    await gear().click();
    const dialog = page.locator('[data-dialog="settings"]');
    await dialog.waitFor();
    await expect.poll(() => gear().getAttribute('data-settings-gear')).toBe('open');
    expect(await gear().getAttribute('aria-pressed')).toBe('true');

    await dialog.locator('[data-section="appearance"]').click();
    await dialog.locator('[data-language="ur"]').click();
    await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => gear().getAttribute('data-settings-gear')).toBe('closed');
    // The gear's name follows the language.
    expect(await gear().getAttribute('aria-label')).toBe(await page.evaluate(() => document.querySelector('[data-settings-gear]')?.getAttribute('title')));
    expect(await gear().getAttribute('aria-label')).not.toBe('Settings');

    // Back to English for the next step.
    await gear().click();
    await page.locator('[data-dialog="settings"] [data-language="en"]').click();
    await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('ltr');
    await page.keyboard.press('Escape');
    await page.locator('[data-dialog="settings"]').waitFor({ state: 'detached' });
  });

  it('collapsed: no gear, and the user menu holds Settings', async () => {
    await page.keyboard.press('Control+b');
    await page.locator('[data-sidebar="collapsed"]').waitFor();
    expect(await gear().count()).toBe(0);
    await page.locator('[data-user-menu]').click();
    const item = page.locator('[data-user-menu-settings]');
    expect(await item.textContent()).toBe('Settings');
    await item.click();
    await page.locator('[data-dialog="settings"]').waitFor();
  });
});
