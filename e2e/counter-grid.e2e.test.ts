/**
 * The counter's card grid over 20,000 items, in a real browser against the
 * real binary: only the rows in view (and a few beyond) are in the page,
 * however far the grid is scrolled; scrolling and the keyboard both reach
 * the last item (the arrows, Home and End move between cards), which a key
 * press then adds; the card holding the focus
 * keeps it while the grid scrolls away; a search shows its hits at the top;
 * the same in Urdu, right to left.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openOwnDevice, reload, screenshot as screenshotOf, seedCounterItems, seedSignedInOwner, type OwnDevice } from './browser.ts';

const BUSINESS_ID = '3c9e5a17-6b2d-4f08-a1c4-7d5e9f2b8a36';
const USER = { id: 'u-owner-grid', name: 'Bilal Qureshi', role: 'admin' };
const ITEMS = 20_000;
/** Cards in the page at most: the rows of a tall window and the overscan on either side, far below the 20,000. */
const MOST_DRAWN = 120;

let device: OwnDevice | undefined;
let page: Page;
let problems: string[];

const screenshot = (name: string) => screenshotOf(page, name, 'counter-grid');
const grid = () => page.locator('[data-slot="pos-cards"]');
const drawnCards = () => page.locator('[data-slot="pos-cards"] [data-card]').count();
/** The card the focus is in, by its key. */
const focusedCard = () => page.evaluate(() => document.activeElement?.closest('[data-card]')?.getAttribute('data-card') ?? null);

beforeAll(async () => {
  device = await openOwnDevice();
  ({ page, problems } = device);
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.goto(device.server.launchUrl);
  await page.locator('[data-device-setup]').waitFor();
  page.setDefaultTimeout(30_000);
  const now = '2026-01-01 09:00:00';
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Qureshi Cash & Carry', user: USER, now });
  await seedCounterItems(page, { businessId: BUSINESS_ID, deviceId, userId: USER.id, count: ITEMS, now });
}, 180_000);

afterAll(async () => {
  await device?.close();
});

async function openCounter(locale: string): Promise<void> {
  await page.evaluate((l) => {
    localStorage.setItem('quillmer-locale', l);
    history.replaceState(null, '', '#/pos');
  }, locale);
  await reload(page);
  await page.locator(`[data-slot="pos-cards"][data-cards-total="${String(ITEMS)}"] [data-card]`).first().waitFor({ timeout: 120_000 });
}

/** Scrolls the grid as a wheel or scroll bar does and answers once the page has drawn there. */
async function scrollGridTo(where: 'end' | 'top'): Promise<void> {
  await grid().evaluate((el, to) => {
    el.scrollTop = to === 'end' ? el.scrollHeight : 0;
  }, where);
}

describe('the counter grid over 20,000 items', () => {
  it('draws only the rows in view, and scrolling reaches the last item', async () => {
    await openCounter('en');
    expect(await page.locator('[data-card="v-19999"]').isVisible()).toBe(true);
    const atTop = await drawnCards();
    expect(atTop).toBeGreaterThan(8);
    expect(atTop).toBeLessThanOrEqual(MOST_DRAWN);

    // Down to the end: the last item is drawn in view, the rest of the page still a handful of rows.
    await scrollGridTo('end');
    await page.locator('[data-card="v-0"]').waitFor();
    await expect.poll(() => page.locator('[data-card="v-0"]').isVisible()).toBe(true);
    expect(await drawnCards()).toBeLessThanOrEqual(MOST_DRAWN);
    expect(await page.locator('[data-card="v-19999"]').count()).toBe(0);
    await screenshot('grid-end-en.png');
    expect(problems).toEqual([]);
  });

  it('reaches the last item by keyboard, keeps the focus while the grid scrolls away, and adds the item by Enter', async () => {
    await openCounter('en');
    const first = page.locator('[data-card="v-19999"] button').first();
    await first.focus();
    expect(await focusedCard()).toBe('v-19999');

    // The arrows move along a row and down a column; End goes to the last card, drawn and brought into view.
    const columns = await grid().evaluate((el) => getComputedStyle(el.querySelector('ul ul') as Element).gridTemplateColumns.split(' ').length);
    await page.keyboard.press('ArrowRight');
    expect(await focusedCard()).toBe('v-19998');
    await page.keyboard.press('ArrowDown');
    expect(await focusedCard()).toBe(`v-${String(19_998 - columns)}`);
    await page.keyboard.press('End');
    await expect.poll(focusedCard).toBe('v-0');
    await expect.poll(() => page.locator('[data-card="v-0"]').isVisible()).toBe(true);
    expect(await page.evaluate(() => [document.activeElement?.tagName, document.activeElement?.closest('[data-card]')?.querySelector('[data-item-name]')?.textContent])).toEqual(['BUTTON', 'Item 00000']);
    expect(await drawnCards()).toBeLessThanOrEqual(MOST_DRAWN);

    // Back to the top by the scroll bar: the focused card at the end stays in the page with its focus.
    await scrollGridTo('top');
    await expect.poll(() => page.locator('[data-card="v-19999"]').isVisible()).toBe(true);
    expect(await focusedCard()).toBe('v-0');
    expect(await drawnCards()).toBeLessThanOrEqual(MOST_DRAWN);
    // Shift+Tab walks back from it, Home goes to the first card, End to the last again.
    await page.keyboard.press('Shift+Tab');
    expect(await focusedCard()).toBe('v-1');
    await page.keyboard.press('Home');
    await expect.poll(focusedCard).toBe('v-19999');
    expect(await page.locator('[data-card="v-19999"]').isVisible()).toBe(true);
    await page.keyboard.press('End');
    await expect.poll(focusedCard).toBe('v-0');

    // Enter adds it, and the cursor goes back to the search box as after every add.
    await page.keyboard.press('Enter');
    await page.locator('[data-cart-panel] [data-cart-line="v-0"]').waitFor();
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('pos-search');
    expect(problems).toEqual([]);
  });

  it('shows a search\'s hits from the top and the whole grid again when the search is cleared', async () => {
    await openCounter('en');
    await scrollGridTo('end');
    await page.locator('[data-card="v-0"]').waitFor();
    const search = page.locator('#pos-search');
    await search.fill('Item 1999');
    // Twelve hits with "1999" in their names, the first at the top.
    await expect.poll(() => grid().getAttribute('data-cards-total')).toBe('12');
    expect(await grid().evaluate((el) => el.scrollTop)).toBe(0);
    expect(await drawnCards()).toBe(12);
    await search.fill('');
    await page.locator(`[data-slot="pos-cards"][data-cards-total="${String(ITEMS)}"]`).waitFor();
    expect(await page.locator('[data-card="v-19999"]').isVisible()).toBe(true);
    // The same search typed in Urdu and in Arabic-Indic digits finds the same cards and options.
    for (const typed of ['Item ۱۹۹۹', 'Item ١٩٩٩']) {
      await search.fill(typed);
      await page.locator(`[data-slot="pos-cards"][data-cards-for="${typed}"][data-cards-total="12"]`).waitFor();
      await page.locator(`[data-options-for="${typed}"] [role="option"][id$="-0"]`).waitFor();
      expect(await drawnCards(), typed).toBe(12);
    }
    expect(problems).toEqual([]);
  });

  it('lays the grid out right to left in Urdu, drawn as few and reaching the last item', async () => {
    await openCounter('ur');
    expect(await page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    // The first card stands at the start side, the right.
    const [firstBox, secondBox] = await Promise.all(['v-19999', 'v-19998'].map((key) => page.locator(`[data-card="${key}"]`).boundingBox()));
    expect(firstBox && secondBox && firstBox.x > secondBox.x).toBe(true);
    expect(await drawnCards()).toBeLessThanOrEqual(MOST_DRAWN);
    await screenshot('grid-top-ur.png');
    await scrollGridTo('end');
    await expect.poll(() => page.locator('[data-card="v-0"]').isVisible()).toBe(true);
    expect(await drawnCards()).toBeLessThanOrEqual(MOST_DRAWN);
    await screenshot('grid-end-ur.png');
    expect(problems).toEqual([]);
  });
});
