/**
 * The brand and category tabs of the catalogue in a real browser against the
 * real binary: a brand's description under its name, its website and when it
 * was added; the search reading name, description and website; a category's
 * icon on a tile coloured from its name and when it was added; hidden rows
 * dimmed; the same lists right to left in Urdu and Arabic. Screenshots go to
 * test-results/brands-categories/.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openAtDeviceSetup, reload, screenshot as screenshotOf, seedSignedInOwner, sql as sqlOn, type OwnDevice } from './browser.ts';

const BUSINESS_ID = '8d2e4f61-3a5b-4c7d-9e80-1f2a3b4c5d6e';
const USER = { id: 'u-owner-bc', name: 'Hina Qureshi', role: 'admin' };

let device: OwnDevice | undefined;
let page: Page;
let problems: string[];

const sql = <T = Record<string, unknown>>(query: string, values: unknown[] = []) => sqlOn<T>(page, query, values);
const screenshot = (name: string) => screenshotOf(page, name, 'brands-categories');

beforeAll(async () => {
  device = await openAtDeviceSetup();
  ({ page, problems } = device);
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Noor Traders', user: USER, now: '2026-01-01 09:00:00' });
  const brand = 'INSERT INTO brands (id, business_id, device_id, name, slug, search_name, description, website, active, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)';
  await sql(brand, ['b-tapal', BUSINESS_ID, deviceId, 'Tapal', 'tapal', 'tapal', 'Tea blenders since 1947', 'https://tapal.com', 1, '2026-01-02 09:30:00']);
  await sql(brand, ['b-lipton', BUSINESS_ID, deviceId, 'Lipton', 'lipton', 'lipton', null, 'lipton.pk', 0, '2026-01-03 10:15:00']);
  await sql(brand, ['b-shan', BUSINESS_ID, deviceId, 'Shan', 'shan', 'shan', 'Spice mixes', null, 1, '2026-01-04 11:00:00']);
  const category = 'INSERT INTO product_categories (id, business_id, device_id, name, slug, search_name, icon, active, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)';
  await sql(category, ['c-bev', BUSINESS_ID, deviceId, 'Beverages', 'beverages', 'beverages', 'Coffee', 1, '2026-01-05 12:00:00']);
  await sql(category, ['c-old', BUSINESS_ID, deviceId, 'Old Stock', 'old-stock', 'old stock', null, 0, '2026-01-06 13:45:00']);
}, 120_000);

afterAll(async () => {
  await device?.close();
});

async function open(tab: 'brands' | 'categories', locale = 'en'): Promise<void> {
  await page.evaluate(({ code, hash }) => {
    localStorage.setItem('quillmer-locale', code);
    window.location.hash = hash;
  }, { code: locale, hash: `#/catalog/${tab}` });
  await reload(page);
  await page.locator(`[data-page="${tab}"] [data-named-row]`).first().waitFor();
}

const list = (tab: string) => page.locator(`[data-page="${tab}"]`);
const rowOf = (tab: string, id: string) => list(tab).locator('tr', { has: page.locator(`[data-named-row="${id}"]`) });
const cells = (tab: string, id: string) => rowOf(tab, id).locator('td').allInnerTexts();
const headers = (tab: string) => list(tab).locator('th').allInnerTexts();
const shownIds = (tab: string) => list(tab).locator('[data-named-row]').evaluateAll((els) => els.map((e) => e.getAttribute('data-named-row')).sort());
const opacityOf = (tab: string, id: string) => rowOf(tab, id).evaluate((el) => Number(getComputedStyle(el).opacity));

describe('the brands tab', () => {
  it('shows each brand\'s description under its name, its website and when it was added, and dims a hidden one', async () => {
    await open('brands');
    expect((await headers('brands')).map((h) => h.trim())).toEqual(['Name', 'Website', 'Status', 'Added', 'Actions']);
    const [, website, , added] = await cells('brands', 'b-tapal');
    const name = await rowOf('brands', 'b-tapal').locator('[data-named-row]').innerText();
    expect(name.split('\n').map((s) => s.trim()).filter(Boolean)).toEqual(['Tapal', 'Tea blenders since 1947']);
    expect(website?.trim()).toBe('tapal.com');
    // Stored in UTC, shown on the shop's clock (Karachi, five hours ahead).
    expect(added?.trim()).toMatch(/^02\/01\/2026 02:30 PM$/);
    expect(await rowOf('brands', 'b-tapal').locator('a[href="https://tapal.com"]').count()).toBe(1);
    // A website typed without its scheme still opens as a web address.
    expect(await rowOf('brands', 'b-lipton').locator('a[href="https://lipton.pk"]').count()).toBe(1);
    expect(await opacityOf('brands', 'b-tapal')).toBe(1);
    expect(await opacityOf('brands', 'b-lipton')).toBeLessThan(1);
    await screenshot('brands-en.png');
  });

  it.each([
    ['since 1947', ['b-tapal']],
    ['spice', ['b-shan']],
    ['lipton.pk', ['b-lipton']],
    ['tapal.com', ['b-tapal']],
    ['lipton', ['b-lipton']],
  ])('the search for "%s" finds %j', async (typed, ids) => {
    const box = list('brands').getByRole('searchbox').or(list('brands').locator('input[type="search"]')).first();
    await box.fill(typed);
    await expect.poll(() => shownIds('brands'), { message: typed }).toEqual(ids);
    await box.fill('');
  });
});

describe('the categories tab', () => {
  it('shows each category\'s icon on a tile coloured from its name and when it was added, and dims a hidden one', async () => {
    await open('categories');
    expect((await headers('categories')).map((h) => h.trim())).toEqual(['Name', 'Status', 'Added', 'Actions']);
    const tile = (id: string) => rowOf('categories', id).locator('[data-category-tile]');
    const background = (id: string) => tile(id).evaluate((el) => getComputedStyle(el).backgroundColor);
    expect(await background('c-bev')).not.toMatch(/^rgba\(0, 0, 0, 0\)$|^transparent$/);
    // The tile's colour follows the name, so two names differ here.
    expect(await background('c-bev')).not.toBe(await background('c-old'));
    // Without an icon of its own the category shows the default one.
    expect(await tile('c-old').locator('svg').count()).toBe(1);
    expect((await cells('categories', 'c-old'))[2]?.trim()).toMatch(/^06\/01\/2026 06:45 PM$/);
    expect(await opacityOf('categories', 'c-bev')).toBe(1);
    expect(await opacityOf('categories', 'c-old')).toBeLessThan(1);
    await screenshot('categories-en.png');
  });
});

describe('right to left', () => {
  it.each([
    ['ur', 'شامل کیا گیا'],
    ['ar', 'أُضيف'],
  ])('the brand and category lists read in %s', async (locale, addedHeader) => {
    await open('brands', locale);
    await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    expect((await headers('brands')).map((h) => h.trim())).toContain(addedHeader);
    expect((await cells('brands', 'b-tapal'))[0]).toContain('Tea blenders since 1947');
    expect(await opacityOf('brands', 'b-lipton')).toBeLessThan(1);
    // The whole list stays inside the page: nothing pushed off its start edge.
    expect(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth)).toBe(true);
    await screenshot(`brands-${locale}.png`);
    await open('categories', locale);
    expect((await headers('categories')).map((h) => h.trim())).toContain(addedHeader);
    expect(await opacityOf('categories', 'c-old')).toBeLessThan(1);
    await screenshot(`categories-${locale}.png`);
    expect(problems).toEqual([]);
  });
});
