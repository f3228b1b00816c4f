/**
 * Record search and favourites in a real browser against the real binary:
 * Ctrl+K finds a customer by the phone number as a shopkeeper types it and
 * opens it; customers saved with Urdu and Arabic names are found in Urdu
 * whichever keyboard typed their yeh; a page pinned in Urdu keeps the Urdu
 * name and its colour in the right bar, right to left.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { addCustomer, dialogStepsTaken, reload, screenshot as screenshotOf, seedSignedInOwner, sql, type OwnDevice, openAtDeviceSetup } from './browser.ts';

const BUSINESS_ID = '7d2e4b81-3c5f-4e9a-8f72-8b1c4d3e2f01';
const USER = { id: 'u-owner-search', name: 'Sana Akhtar', role: 'admin' };

let device: OwnDevice | undefined;
let page: Page;
let problems: string[];

beforeAll(async () => {
  device = await openAtDeviceSetup();
  ({ page, problems } = device);
  await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Al-Noor Store', user: USER, now: '2026-01-01 09:00:00' });
  await sql(page, 'INSERT INTO customers (id, business_id, device_id, name, search_name, phone, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)', [
    'cu-bilal',
    BUSINESS_ID,
    'dev-e2e',
    'Bilal Traders',
    'bilal traders',
    '0300-1234567',
    '2026-01-01 09:00:00',
  ]);
  await page.evaluate(() => {
    window.location.hash = '#/dashboard';
  });
  await reload(page);
  await page.locator('[data-right-bar]').waitFor();
}, 120_000);

afterAll(async () => {
  await device?.close();
});

const screenshot = (name: string) => screenshotOf(page, name);

describe('record search', () => {
  it('Ctrl+K finds a customer by phone and opens it', async () => {
    await page.locator('[data-content]').click();
    await page.keyboard.press('Control+k');
    const field = page.locator('[data-palette-input]');
    await field.waitFor();
    await field.fill('0300 1234567');
    const hit = page.locator('[data-hit="customer:cu-bilal"]');
    await hit.waitFor();
    expect(await hit.innerText()).toContain('Bilal Traders');
    await screenshot('palette-customer-by-phone.png');
    await field.press('Enter');
    await expect.poll(() => page.evaluate(() => decodeURIComponent(window.location.hash))).toMatch(/cu-bilal/);
    expect(await page.locator('[data-palette-input]').count()).toBe(0);

    // The pick is offered again when the palette opens with nothing typed.
    await page.keyboard.press('Control+k');
    await page.locator('[data-recent="customer:cu-bilal"]').waitFor();
    await page.keyboard.press('Escape');
    expect(problems).toEqual([]);
  });
});

describe('record search in Urdu', () => {
  it('Ctrl+K finds names with ئ and ي typed with the Farsi yeh, the Arabic yeh or as saved', async () => {
    await dialogStepsTaken(page);
    await page.evaluate(() => {
      window.location.hash = '#/customers/list';
    });
    await page.locator('[data-page="customer-list"]').waitFor();
    await addCustomer(page, 'چائے والا');
    await dialogStepsTaken(page);
    await addCustomer(page, 'علي');
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'ur'));
    await reload(page);
    await page.locator('[data-right-bar]').waitFor();
    await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('rtl');

    for (const [typed, name] of [
      ['چائے', 'چائے والا'],
      ['چایے', 'چائے والا'],
      ['علي', 'علي'],
      ['علی', 'علي'],
    ] as const) {
      await page.locator('[data-content]').click();
      await page.keyboard.press('Control+k');
      const field = page.locator('[data-palette-input]');
      await field.waitFor();
      await field.fill(typed);
      await page.locator('[data-hit^="customer:"]', { hasText: name }).waitFor();
      if (typed === 'چایے') await screenshot('palette-urdu-yeh.png');
      await page.keyboard.press('Escape');
      await field.waitFor({ state: 'detached' });
      await dialogStepsTaken(page);
    }
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'en'));
    expect(problems).toEqual([]);
  });
});

describe('favourites', () => {
  it('pins a page in Urdu with its name and colour, right to left', async () => {
    await page.evaluate(() => {
      localStorage.setItem('quillmer-locale', 'ur');
      window.location.hash = '#/customers/regions';
    });
    await reload(page);
    await page.locator('[data-right-bar]').waitFor();
    await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    await page.locator('[data-pin-star="free"]').click();
    const name = page.locator('#favorite-name');
    await name.fill('علاقے');
    await page.locator('[data-swatch="teal-500"]').click();
    await page.locator('[data-pin-confirm]').click();
    const pinned = page.locator('[data-favorite="/customers/regions"]');
    await pinned.waitFor();
    expect(await pinned.getAttribute('title')).toContain('علاقے');
    expect(await pinned.evaluate((el) => getComputedStyle(el).color)).toBe('rgb(20, 184, 166)');
    await page.locator('[data-pin-star="pinned"]').waitFor();
    await screenshot('favourite-pinned-ur.png');
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'en'));
    expect(problems).toEqual([]);
  });
});
