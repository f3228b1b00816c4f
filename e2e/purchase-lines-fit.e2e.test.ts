/**
 * The purchase editor's lines on a 1366 × 768 laptop screen, with every
 * column a shop with batches and wholesale prices sees: the table fits the
 * page without scrolling sideways, the product's whole name shows in its
 * box, and every box of the line and its delete button are inside the
 * window and are what a click at their middle reaches. In English and in
 * Urdu, right to left. Screenshots go to test-results/purchase-lines-fit/.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it, onTestFailed } from 'vitest';
import { reload, screenshot as screenshotOf, seedSignedInOwner, sql, type OwnDevice, openAtDeviceSetup, sqlNow } from './browser.ts';

const BUSINESS_ID = '5b1c7d39-2e8f-4a6b-8c0d-9e3f1a2b4c61';
const USER = { id: 'u-owner-plf', name: 'Imran Qureshi', role: 'admin' };
const PRODUCT = 'Kashmiri Chai Premium Family Pack';

let device: OwnDevice | undefined;
let page: Page;

beforeAll(async () => {
  device = await openAtDeviceSetup((p) => p.setViewportSize({ width: 1366, height: 768 }));
  ({ page } = device);
  const now = sqlNow();
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Qureshi Traders', user: USER, now });
  await sql(page, 'INSERT INTO suppliers (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', ['s-hamid', BUSINESS_ID, deviceId, 'Hamid Wholesale', now]);
  await sql(page, 'INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', ['p-chai', BUSINESS_ID, deviceId, PRODUCT, now]);
  // Sold singly or by the carton of 12: the line's quantity carries its unit list.
  await sql(page, 'INSERT INTO variants (id, business_id, device_id, product_id, sku, price_cents, wholesale_price_cents, track_quantity, alt_units, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, ?)', [
    'v-chai', BUSINESS_ID, deviceId, 'p-chai', 'KC-FAM-900', 185_000, 170_000, JSON.stringify([{ unit: 'ctn', factor: 12, price_cents: 2_100_000 }]), now,
  ]);
}, 120_000);

afterAll(async () => {
  await device?.close();
});

beforeEach(() => {
  onTestFailed(async ({ task }) => {
    await screenshotOf(page, `failed-${task.name.slice(0, 20).replace(/\W+/g, '-')}.png`, 'purchase-lines-fit');
  });
});

const editor = () => page.locator('[data-page="purchase-editor"]');
const row = (i: number) => editor().locator(`tr[data-row="${String(i)}"]`);

/** Each box and button of the line that is not inside the window or that a click at its middle does not reach, by name. */
const unreachable = (i: number) =>
  page.evaluate((index) => {
    const line = document.querySelector(`[data-page="purchase-editor"] tr[data-row="${String(index)}"]`);
    if (!line) return ['no line'];
    const faults: string[] = [];
    for (const el of line.querySelectorAll<HTMLElement>('input, select, button')) {
      const name = el.getAttribute('aria-label') ?? el.tagName;
      const box = el.getBoundingClientRect();
      if (box.width === 0) continue;
      if (box.left < 0 || box.top < 0 || box.right > window.innerWidth || box.bottom > window.innerHeight) {
        faults.push(`${name}: outside`);
        continue;
      }
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      if (!hit || !el.contains(hit)) faults.push(`${name}: covered`);
    }
    return faults;
  }, i);

/** How far the lines' frame scrolls sideways, and the page too: 0 when the table fits. */
const sidewaysScroll = () =>
  page.evaluate(() => {
    const table = document.querySelector('[data-purchase-rows]');
    const frame = table?.parentElement;
    const root = document.scrollingElement;
    return {
      frame: frame ? Math.max(0, frame.scrollWidth - frame.clientWidth) : -1,
      page: root ? Math.max(0, root.scrollWidth - root.clientWidth) : -1,
    };
  });

describe('the purchase editor’s lines at 1366 × 768', () => {
  it.each(['en', 'ur'])('fit and stay usable in %s', async (locale) => {
    await page.evaluate((value) => { localStorage.setItem('quillmer-locale', value); localStorage.removeItem('quillmer-purchase-draft'); }, locale);
    await page.evaluate(() => { window.location.hash = '#/purchases/new'; });
    await reload(page);
    await editor().waitFor();
    expect(await page.evaluate(() => document.documentElement.dir)).toBe(locale === 'ur' ? 'rtl' : 'ltr');
    await editor().locator('[data-add-row]').click();
    await row(0).waitFor();
    // The product picked from the search list, then a quantity in cartons and a cost.
    const product = row(0).locator('[data-cell$=":product"] input').first();
    await product.fill('Kashmiri');
    await page.getByRole('option', { name: new RegExp(PRODUCT) }).first().click();
    await expect.poll(() => row(0).locator('[data-cell$=":unit"]').count()).toBe(1);
    await row(0).locator('[data-cell$=":qty"]').fill('3');
    await row(0).locator('[data-cell$=":cost"]').fill('1,500');
    await row(0).locator('[data-cell$=":unit"]').selectOption('ctn');
    // Every column a shop with batches and wholesale prices has.
    expect(await row(0).locator('[data-cell$=":batch"]').count()).toBe(1);
    expect(await row(0).locator('[data-cell$=":wholesale"]').count()).toBe(0); // a carton line has no wholesale box
    await editor().locator('[data-add-row]').click();
    await row(1).waitFor();
    expect(await row(1).locator('[data-cell$=":wholesale"]').count()).toBe(1);
    await page.mouse.move(0, 0);
    await screenshotOf(page, `lines-${locale}.png`, 'purchase-lines-fit');

    expect(await sidewaysScroll()).toEqual({ frame: 0, page: 0 });
    // The product's whole name is in view in its box.
    expect(await product.inputValue()).toBe(PRODUCT);
    expect(await product.evaluate((el: HTMLInputElement) => el.scrollWidth - el.clientWidth)).toBeLessThanOrEqual(0);
    expect(await unreachable(0)).toEqual([]);
    expect(await unreachable(1)).toEqual([]);
    expect(await editor().locator('[data-save]').isVisible()).toBe(true);
  }, 120_000);
});
