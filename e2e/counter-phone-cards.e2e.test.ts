/**
 * The counter's cards on a 390 px phone, a shift opened, in a real browser
 * against the real binary: the floating "View cart" button never hides a
 * price for good. Scrolled to the end, the cards stop above the button, so
 * every price can be read clear of it, and each price is shown whole. In
 * English and in Urdu, right to left. Screenshots go to
 * test-results/counter-phone-cards/.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it, onTestFailed } from 'vitest';
import { framesDrawn, reload, rowWriter, screenshot as screenshotOf, seedSignedInOwner, type OwnDevice, openAtDeviceSetup, sqlNow } from './browser.ts';

const BUSINESS_ID = '2a9c5e71-6b3d-4f8a-8c1e-7d0f2b4a6c93';
const USER = { id: 'u-owner-cpc', name: 'Farah Siddiqui', role: 'admin' };
const ITEMS = [
  ['Lux Soap', 'SOAP-1', 15_000],
  ['Surf Excel 1 kg', 'SURF-1', 48_500],
  ['Tapal Danedar 950 g', 'TAPAL-950', 1_725_000],
  ['Dalda Cooking Oil 5 L', 'DALDA-5', 2_499_900],
  ['Shan Biryani Masala', 'SHAN-BM', 22_000],
  ['National Ketchup', 'NAT-KET', 39_500],
  ['Olpers Milk 1 L', 'OLP-1', 29_900],
  ['Colgate Toothpaste', 'COL-TP', 31_000],
  ['Sufi Banaspati 2.5 kg', 'SUFI-25', 1_312_050],
  ['Knorr Noodles', 'KNORR-N', 7_000],
  ['Rooh Afza', 'ROOH-800', 62_500],
] as const;

let device: OwnDevice | undefined;
let page: Page;
let problems: string[];

beforeAll(async () => {
  device = await openAtDeviceSetup();
  ({ page, problems } = device);
  const now = sqlNow();
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Siddiqui General Store', user: USER, now });
  const row = rowWriter(page, { business_id: BUSINESS_ID, device_id: deviceId, created_at: now });
  for (const [i, [name, sku, price]] of ITEMS.entries()) {
    await row('products', { id: `p-${String(i)}`, name });
    await row('variants', { id: `v-${String(i)}`, product_id: `p-${String(i)}`, sku, price_cents: price, track_quantity: 0 });
  }
  // The shift opened at the counter as the cashier opens it.
  await page.evaluate(() => { window.location.hash = '#/pos'; });
  await reload(page);
  await page.getByLabel('Starting cash').fill('1000');
  await page.getByRole('button', { name: 'Start shift' }).click();
  await page.locator('[data-counter]').waitFor();
}, 120_000);

afterAll(async () => {
  await device?.close();
});

beforeEach(() => {
  onTestFailed(async ({ task }) => {
    await screenshotOf(page, `failed-${task.name.slice(0, 20).replace(/\W+/g, '-')}.png`, 'counter-phone-cards');
  });
});

/**
 * The cards' list scrolled to its end; each card's price in view there that
 * the button covers, and each price cut short, by its text; and whether the
 * last card's price stands above the button.
 */
const atTheEnd = () =>
  page.evaluate(() => {
    const list = document.querySelector<HTMLElement>('[data-slot="pos-cards"]');
    const button = document.querySelector('[data-view-cart]');
    if (!list || !button) return { covered: ['no list or button'], cut: [], lastClear: false };
    const cover = button.getBoundingClientRect();
    const view = list.getBoundingClientRect();
    const prices = [...list.querySelectorAll<HTMLElement>('[data-card-price]')];
    const under = (box: DOMRect) => box.bottom > cover.top && box.top < cover.bottom && box.right > cover.left && box.left < cover.right;
    const covered = prices.filter((p) => {
      const box = p.getBoundingClientRect();
      return box.bottom > view.top && box.top < view.bottom && under(box);
    }).map((p) => p.innerText);
    const cut = prices.filter((p) => p.scrollWidth > p.clientWidth + 1).map((p) => p.innerText);
    const last = prices[prices.length - 1]?.getBoundingClientRect();
    return { covered, cut, lastClear: Boolean(last && last.bottom <= Math.min(cover.top, view.bottom)) };
  });

describe('the counter’s cards on a phone', () => {
  it.each(['en', 'ur'])('show every price clear of "View cart" in %s', async (locale) => {
    await page.setViewportSize({ width: 390, height: 844 });
    await page.evaluate((value) => localStorage.setItem('quillmer-locale', value), locale);
    await reload(page);
    await page.locator('[data-counter]').waitFor();
    expect(await page.evaluate(() => document.documentElement.dir)).toBe(locale === 'ur' ? 'rtl' : 'ltr');
    await page.locator('[data-view-cart]').waitFor();
    const cards = page.locator('[data-slot="pos-cards"]');
    await cards.locator('[data-card-price]').first().waitFor();
    // Scrolled to the end, as a cashier looking for the last item; the virtual list draws the rows it reached.
    await expect.poll(async () => {
      await cards.evaluate((el) => { el.scrollTop = el.scrollHeight; });
      await framesDrawn(page, 2);
      return cards.evaluate((el) => el.scrollTop + el.clientHeight >= el.scrollHeight - 1);
    }).toBe(true);
    await screenshotOf(page, `cards-end-${locale}.png`, 'counter-phone-cards');
    expect(await atTheEnd()).toEqual({ covered: [], cut: [], lastClear: true });
    expect(problems).toEqual([]);
  }, 120_000);
});
