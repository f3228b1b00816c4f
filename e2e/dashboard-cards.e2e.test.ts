/**
 * The dashboard's cards in a real browser against the real binary, on a data
 * folder of this file's own: a business with two counter sales, two areas
 * whose customers owe money (one customer with a very long name and a very
 * large due) and a serialised item in stock.
 * - the figure cards: the revenue spark, the money-owed bars by area, the
 *   split subline, the figure counting up to its value (at once with reduced
 *   motion), and a long figure shrunk to fit a narrow card but never cut;
 * - the bar cards' label column: as wide as the widest name, a long name cut
 *   at a fifth of the card with its full name in the tooltip; in Urdu too;
 * - one data source failing (the stock query's serial-unit table taken away
 *   for a moment): its own cards say so, every other card keeps its figures,
 *   and a refresh once the table is back brings them back.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NativeServer } from '../web/test/native-server.ts';
import { en } from '../web/src/messages/en/index.ts';
import { ur } from '../web/src/messages/ur/index.ts';
import { openOwnDevice, reload, screenshot as screenshotOf, minutesAgo, rowWriter, seedSalesAndLowTea, seedSignedInOwner, sql, type OwnDevice } from './browser.ts';

const BUSINESS_ID = '7e0d5b2a-3c41-4f9e-8a6d-1b2c3d4e5f60';
const USER = { id: 'u-owner-c', name: 'Sana Iqbal', role: 'admin' };
const LONG_NAME = 'Muhammad Abdullah Khan Wholesale and Retail Distributors';
const URDU_AREA = 'صدر بازار';
const STOCK_CARDS = ['low_stock', 'stock_value'];

let device: OwnDevice | undefined;
let server: NativeServer;
let page: Page;
let problems: string[];

async function seed(deviceId: string) {
  const row = rowWriter(page, { business_id: BUSINESS_ID, device_id: deviceId, created_at: minutesAgo(30) });
  await row('regions', { id: 'r-central', name: 'Central Market' });
  await row('regions', { id: 'r-saddar', name: URDU_AREA });
  await row('customers', { id: 'c-long', name: LONG_NAME, region_id: 'r-central' });
  await row('customers', { id: 'c-bilal', name: 'Bilal Mart', region_id: 'r-saddar' });
  await row('customer_transactions', { id: 't1', txn_no: 'CT-1', customer_id: 'c-long', type: 'invoice', amount_cents: 12_345_678_900, user_id: USER.id });
  await row('customer_transactions', { id: 't2', txn_no: 'CT-2', customer_id: 'c-bilal', type: 'invoice', amount_cents: 20_000, user_id: USER.id });
  await seedSalesAndLowTea(row, USER.id);
  // A serialised item: the stock query reads its units, and nothing else on the dashboard does.
  await row('products', { id: 'p-phone', name: 'Phone X' });
  await row('variants', { id: 'v-phone', product_id: 'p-phone', sku: 'PH-X', price_cents: 5_000_000, base_unit: 'pcs', track_quantity: 1, is_serialized: 1 });
  await row('stocks', { id: 's-phone', variant_id: 'v-phone', batch_no: 'MAIN', qty: 1_000, min_qty: 0, cost_cents: 4_000_000 });
  await row('serial_units', { id: 'su-1', variant_id: 'v-phone', serial_no: 'SN-0001', cost_cents: 4_000_000 });
}

const card = (type: string) => page.locator(`[data-card="${type}"]`);
const figure = (type: string) => card(type).locator('[data-figure]');
const screenshot = (name: string) => screenshotOf(page, name, 'dashboard-cards');

/** Adds cards from the add-card dialog, in arrange mode, and leaves arrange mode. */
async function addCards(types: string[]) {
  await page.getByRole('button', { name: en.dashboard.arrange }).click();
  await page.getByRole('button', { name: en.dashboard.addWidget }).click();
  const dialog = page.locator('[data-add-widget]');
  await dialog.waitFor();
  for (const type of types) {
    await dialog.locator(`[data-widget-tile="${type}"]`).click();
    await dialog.locator(`[data-widget-tile="${type}"][aria-pressed="true"]`).waitFor();
  }
  await dialog.getByRole('button', { name: en.common.done }).click();
  await dialog.waitFor({ state: 'detached' });
  await page.getByRole('button', { name: en.dashboard.done }).click();
  for (const type of types) await card(type).waitFor();
}

/** The figure's type size and whether its text is cut. */
const figureFit = (type: string) =>
  figure(type).evaluate((el) => ({ size: parseFloat(getComputedStyle(el).fontSize), cut: el.scrollWidth > el.clientWidth + 1 }));

/** Every text a card's figure shows from now on, until `stopRecording`. */
async function recordFigure(type: string) {
  await page.evaluate((type) => {
    const seen: string[] = [];
    const read = () => {
      const text = document.querySelector(`[data-card="${type}"] [data-figure]`)?.textContent;
      if (text && seen[seen.length - 1] !== text) seen.push(text);
    };
    const observer = new MutationObserver(read);
    observer.observe(document.body, { subtree: true, childList: true, characterData: true });
    Object.assign(window, { __figureSeen: seen, __figureObserver: observer });
  }, type);
}

async function stopRecording(): Promise<string[]> {
  return page.evaluate(() => {
    const w = window as unknown as { __figureSeen: string[]; __figureObserver: MutationObserver };
    w.__figureObserver.disconnect();
    return w.__figureSeen;
  });
}

/**
 * Leaves the dashboard for another page and comes back: the cards mount afresh over the cached figures. `away` runs
 * while the dashboard is gone, so a recording it starts never sees the old page's figure.
 */
async function leaveAndReturn(away: () => Promise<void>) {
  await page.evaluate(() => {
    location.hash = '#/account';
  });
  await page.locator('[data-dashboard]').waitFor({ state: 'detached' });
  await away();
  await page.evaluate(() => {
    location.hash = '#/dashboard';
  });
  await page.locator('[data-dashboard]').waitFor();
}

/** The number in a figure's text, whatever the currency sign around it. */
const digits = (text: string) => Number((/\d[\d,]*(\.\d+)?/.exec(text)?.[0] ?? 'NaN').replace(/,/g, ''));

beforeAll(async () => {
  device = await openOwnDevice();
  ({ server, page, problems } = device);
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(server.launchUrl);
  await page.locator('[data-device-setup]').waitFor({ timeout: 90_000 });
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Iqbal Traders', user: USER, now: minutesAgo(60) });
  await seed(deviceId);
  await reload(page);
  await page.locator('[data-dashboard]').waitFor();
  await addCards(['stock_value', 'receivables_by_region']);
}, 300_000);

afterAll(async () => {
  await device?.close();
});

describe('the dashboard cards', () => {
  it('figure cards: a spark of the days, bars of what is owed by area, the split subline, a count up to the figure', async () => {
    await expect.poll(() => figure('revenue_total').textContent()).toBe(await figure('revenue_total').getAttribute('data-figure-final'));
    expect(await figure('revenue_total').textContent()).toContain('500');
    // Seven days of the range: a smoothed line, drawn.
    await card('revenue_total').locator('[data-spark="area"] .recharts-area-curve').waitFor();
    // Two areas owe money: one bar each, not one per customer.
    await expect.poll(() => card('receivables_total').locator('[data-spark="bars"] .recharts-bar-rectangle').count()).toBe(2);
    // Counter sales and invoices are both on: the revenue is split and says it holds the tax, the bullets faint, the figures in mono.
    const subline = card('revenue_total').locator('[data-subline]');
    expect(await subline.textContent()).toMatch(new RegExp(`^${en.dashboard.pos} \\D*500(\\.00)? • ${en.dashboard.b2b} \\D*0(\\.00)? • ${en.dashboard.taxIncluded}$`));
    expect(await subline.locator('[data-subline-dot]').count()).toBe(2);
    expect(await subline.locator('[data-subline-figure]').count()).toBe(2);

    // Back on the page the figure counts up again: never downwards, ending on the figure.
    await leaveAndReturn(() => recordFigure('revenue_total'));
    const final = (await figure('revenue_total').getAttribute('data-figure-final')) ?? '';
    await expect.poll(() => figure('revenue_total').textContent()).toBe(final);
    const seen = await stopRecording();
    expect(seen[seen.length - 1]).toBe(final);
    const values = seen.map(digits);
    expect(values).toEqual([...values].sort((a, b) => a - b));

    // With reduced motion the figure is there at once: nothing else is ever shown.
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await leaveAndReturn(() => recordFigure('revenue_total'));
    await expect.poll(() => figure('revenue_total').textContent()).toBe(final);
    expect(await stopRecording()).toEqual([final]);
    await page.emulateMedia({ reducedMotion: null });
    expect(problems).toEqual([]);
  });

  it('a long figure shrinks to fit a narrow card, never below 55 % of its size, and is never cut', async () => {
    // Three columns of twelve on a wide screen: room for the figure at its full size.
    expect(await card('receivables_total').getAttribute('data-card-w')).toBe('3');
    await expect.poll(() => figureFit('receivables_total')).toEqual({ size: 24, cut: false });

    // On a phone the card has half the screen: too narrow for the figure at its full size.
    await page.setViewportSize({ width: 390, height: 844 });
    await expect.poll(async () => (await figureFit('receivables_total')).size).toBeLessThan(24);
    const narrow = await figureFit('receivables_total');
    expect(narrow.cut).toBe(false);
    expect(narrow.size).toBeGreaterThanOrEqual(24 * 0.55);
    expect(await figure('receivables_total').textContent()).toContain('123,456,989');
    await screenshot('narrow-figure-en.png');
    await page.setViewportSize({ width: 1440, height: 900 });
    await expect.poll(() => figureFit('receivables_total')).toEqual({ size: 24, cut: false });
    expect(problems).toEqual([]);
  });

  /** The bar card's label column and each name's width and whether it is cut. */
  const labels = (type: string) =>
    card(type)
      .locator('[data-hbars]')
      .evaluate((list) => ({
        column: parseFloat(getComputedStyle(list).gridTemplateColumns.split(' ')[0] ?? '0'),
        chart: list.clientWidth,
        names: [...list.querySelectorAll<HTMLElement>('[data-bar-name]')].map((n) => ({
          text: n.textContent,
          cut: n.scrollWidth > n.clientWidth + 1,
          // The text's own width: the name's box fills its column whatever the text.
          width: (() => {
            const range = document.createRange();
            range.selectNodeContents(n);
            return range.getBoundingClientRect().width;
          })(),
          title: n.parentElement?.getAttribute('title'),
          direction: getComputedStyle(n).direction,
        })),
      }));

  it.each([
    ['English', 'en'],
    ['Urdu', 'ur'],
  ])('bar labels in %s: as wide as the widest name plus 9 px, a long name cut at a fifth of the card', async (_name, locale) => {
    if (locale === 'ur') {
      await page.evaluate(() => {
        localStorage.setItem('quillmer-locale', 'ur');
      });
      await reload(page);
      await page.locator('[data-dashboard]').waitFor();
      expect(await page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    }
    // Short names: the column fits the widest, well within a fifth of the card; no name cut.
    await card('receivables_by_region').locator('[data-bar]').nth(1).waitFor();
    await expect.poll(async () => (await labels('receivables_by_region')).names.some((n) => n.cut)).toBe(false);
    const areas = await labels('receivables_by_region');
    expect(areas.names.map((n) => n.text)).toEqual(['Central Market', URDU_AREA]);
    const widest = Math.max(...areas.names.map((n) => n.width));
    expect(areas.column).toBeGreaterThanOrEqual(44);
    expect(areas.column).toBeLessThan(areas.chart * 0.2);
    expect(Math.abs(areas.column - Math.max(44, widest + 9))).toBeLessThanOrEqual(2);

    // The long name: the column stops at a fifth of the card, the name is cut, the tooltip has it whole.
    const debtors = await labels('top_debtors');
    // The largest due comes first; its name as the page words it, whole in the tooltip.
    const long = debtors.names[0];
    expect(long?.text?.toLowerCase()).toBe(LONG_NAME.toLowerCase());
    expect(long).toMatchObject({ cut: true, title: long?.text });
    expect(Math.abs(debtors.column - debtors.chart * 0.2)).toBeLessThanOrEqual(1);
    if (locale === 'ur') {
      // A Latin name keeps its own direction, so it is cut at its end, not at its start.
      expect(long?.direction).toBe('ltr');
      expect(await page.locator('[data-dashboard] h1').textContent()).toBe(ur.dashboard.title);
      await screenshot('cards-ur.png');
      await page.evaluate(() => {
        localStorage.setItem('quillmer-locale', 'en');
      });
      await reload(page);
      await page.locator('[data-dashboard]').waitFor();
    }
    expect(problems).toEqual([]);
  });

  it("one failing source: its own cards say so, the others keep their figures, and a refresh brings them back", async () => {
    await card('low_stock').locator('[data-list-row="v-tea"]').waitFor();
    const others = await page.locator('[data-card]').evaluateAll((cards) => cards.map((c) => c.getAttribute('data-card') ?? ''));
    expect(others).toEqual(expect.arrayContaining(STOCK_CARDS));

    await sql(page, 'ALTER TABLE serial_units RENAME TO serial_units_away');
    try {
      await page.locator('[data-dashboard-refresh]').click();
      for (const type of STOCK_CARDS) await card(type).locator('[data-card-error]').waitFor();
      // Wait for every other source to have answered its refresh before looking at the others.
      await expect.poll(() => page.locator('[data-dashboard-refresh]').isDisabled()).toBe(false);
      expect(await page.locator('[data-card-error]').count()).toBe(STOCK_CARDS.length);
      for (const type of STOCK_CARDS) expect(await card(type).locator('[data-card-error]').textContent()).toBe(en.dashboard.cardError);
      expect(await figure('revenue_total').getAttribute('data-figure-final')).toContain('500');
      expect(await figure('receivables_total').getAttribute('data-figure-final')).toContain('123,456,989');
      expect(await card('top_debtors').locator('[data-bar]').count()).toBe(2);
      expect(await card('receivables_by_region').locator('[data-bar]').count()).toBe(2);
      await screenshot('failing-source-en.png');
    } finally {
      await sql(page, 'ALTER TABLE serial_units_away RENAME TO serial_units');
    }
    // The failure went to the log as the dashboard words it, and nothing else failed.
    expect(problems.length).toBeGreaterThan(0);
    expect(problems.every((p) => p.startsWith('[dashboard] source "inventory.stock" failed:'))).toBe(true);
    problems.length = 0;

    await page.locator('[data-dashboard-refresh]').click();
    await card('low_stock').locator('[data-list-row="v-tea"]').waitFor();
    await expect.poll(() => page.locator('[data-card-error]').count()).toBe(0);
    await expect.poll(() => figure('stock_value').getAttribute('data-figure-final')).toMatch(/\d/);
    expect(problems).toEqual([]);
  });
});
