/**
 * The brand and category tabs of the catalogue in a real browser against the
 * real binary: a brand's description under its name, its website and when it
 * was added; the search reading name, description and website; a category's
 * icon on a tile coloured from its name and when it was added; hidden rows
 * dimmed; the same lists right to left in Urdu and Arabic; a brand and a
 * category renamed show their new names on the counter at once. Screenshots go to
 * test-results/brands-categories/.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { goTo, openAtDeviceSetup, reload, screenshot as screenshotOf, seedSignedInOwner, sql as sqlOn, type OwnDevice } from './browser.ts';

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

describe('hiding and showing', () => {
  it.each([
    ['brands', 'b-tapal', 'Hide this brand?', 'Tapal?', 'Hide'],
    ['brands', 'b-lipton', 'Show this brand again?', 'Lipton?', 'Show'],
    ['categories', 'c-bev', 'Hide this category?', 'Beverages?', 'Hide'],
  ] as const)('%s: the confirmation for %s names the row with a question mark', async (tab, id, title, named, action) => {
    await open(tab);
    await rowOf(tab, id).getByRole('button', { name: action, exact: true }).click();
    const dialog = page.getByRole('alertdialog');
    await dialog.waitFor();
    expect(await dialog.getByRole('heading').textContent()).toBe(title);
    expect(await dialog.locator('[data-confirm-name]').textContent()).toBe(named);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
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
    // The added time is isolated but follows the page, as every list's is: the afternoon mark reads after the time.
    const added = rowOf('brands', 'b-tapal').locator('[data-date-time]');
    expect(await added.evaluate((el) => [el.tagName, el.getAttribute('dir'), getComputedStyle(el).direction])).toEqual(['BDI', null, 'rtl']);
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

describe('a renamed brand and category on the counter', () => {
  it('shows the new names on the counter\'s cards and in its brand filter as soon as the counter is opened again', async () => {
    const [owner] = await sql<{ device_id: string }>('SELECT device_id FROM brands WHERE id = ?', ['b-shan']);
    await sql('INSERT INTO products (id, business_id, device_id, name, brand_id, category_id, active, created_at) VALUES (?, ?, ?, ?, ?, ?, 1, ?)', [
      'p-masala', BUSINESS_ID, owner?.device_id, 'Biryani Masala', 'b-shan', 'c-bev', '2026-01-07 09:00:00',
    ]);
    await sql(
      'INSERT INTO variants (id, business_id, device_id, product_id, sku, price_cents, track_quantity, base_unit, search_name, search_sku, active, created_at) VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?, ?, 1, ?)',
      ['v-masala', BUSINESS_ID, owner?.device_id, 'p-masala', 'BM-1', 15_000, 'pcs', 'biryani masala', 'bm1', '2026-01-07 09:00:00'],
    );
    // The counter sells in an open shift.
    await sql("INSERT INTO shifts (id, business_id, device_id, user_id, status, opening_cash_cents, opened_at, created_at) VALUES (?, ?, ?, ?, 'open', 0, ?, ?)", [
      's-owner-bc', BUSINESS_ID, owner?.device_id, USER.id, '2026-01-07 09:00:00', '2026-01-07 09:00:00',
    ]);
    await open('brands');
    const go = (hash: string) => goTo(page, hash);
    const card = page.locator('[data-card]', { has: page.locator('[data-item-name]', { hasText: 'Biryani Masala' }) });
    const badges = () => card.locator('[data-slot="badge"]').allInnerTexts();
    await go('#/pos');
    await card.waitFor();
    await expect.poll(badges).toEqual(expect.arrayContaining(['Beverages', 'Shan']));

    // Renamed in their editors, without leaving the page: the counter's items are kept in memory meanwhile.
    const rename = async (tab: 'brands' | 'categories', id: string, action: string, name: string) => {
      await go(`#/catalog/${tab}`);
      await rowOf(tab, id).getByRole('button', { name: action }).click();
      const field = page.locator('input[id$="-name"]');
      await field.fill(name);
      await page.locator('form', { has: field }).locator('button[type="submit"]').click();
      await field.waitFor({ state: 'detached' });
      await rowOf(tab, id).locator('[data-named-row]', { hasText: name }).waitFor();
    };
    await rename('brands', 'b-shan', 'Edit brand', 'Shan Foods');
    await rename('categories', 'c-bev', 'Edit category', 'Drinks');

    await go('#/pos');
    await card.waitFor();
    // Within the few seconds a refresh takes, far under the minute after which the page would read its items again anyway.
    await expect.poll(badges, { timeout: 5_000 }).toEqual(expect.arrayContaining(['Drinks', 'Shan Foods']));
    expect(await badges()).not.toContain('Shan');
    expect(await badges()).not.toContain('Beverages');
    // The counter's brand filter offers the brand by its new name.
    await page.getByRole('button', { name: 'Filters' }).click();
    const offered = page.locator('[data-slot="popover-content"], [role="dialog"]').locator('label');
    await expect.poll(() => offered.allInnerTexts()).toContain('Shan Foods');
    expect(await offered.allInnerTexts()).not.toContain('Shan');
    await page.keyboard.press('Escape');
    await screenshot('counter-renamed.png');
    expect(problems).toEqual([]);
  });
});
