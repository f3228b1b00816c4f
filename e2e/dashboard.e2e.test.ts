/**
 * The dashboard in a real browser against the real binary, on a data folder
 * of this file's own: a business with two counter sales, customers who owe
 * money and an item running low.
 * - the owner lands on the default cards, each with its figures;
 * - arrange mode: a card added from the dialog, the first card moved by
 *   keyboard, a card removed from its menu; after a reload the layout is
 *   the same;
 * - the page in Urdu, right to left, where dragging the resize handle
 *   towards the left grows a card.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NativeServer } from '../web/test/native-server.ts';
import { en } from '../web/src/messages/en/index.ts';
import { ur } from '../web/src/messages/ur/index.ts';
import { callNativeOk, framesDrawn, minutesAgo, openOwnDevice, type OwnDevice, reload, rowWriter, screenshot as screenshotOf, seedSalesAndLowTea, seedSignedInOwner } from './browser.ts';

const BUSINESS_ID = '2c7a9e41-5d3b-4f80-a1c6-9b4e0d2f7a35';
const USER = { id: 'u-owner-d', name: 'Nadia Rehman', role: 'admin' };
const DEFAULT_CARDS = ['revenue_total', 'orders_count', 'receivables_total', 'gross_margin', 'revenue_trend', 'top_products', 'top_debtors', 'low_stock'];

let device: OwnDevice | undefined;
let server: NativeServer;
let page: Page;
let problems: string[];

/** A database time a few minutes ago, so every row falls in the default range (the last seven days). */
const recent = minutesAgo;

async function seed(deviceId: string) {
  const now = recent(30);
  const row = rowWriter(page, { business_id: BUSINESS_ID, device_id: deviceId, created_at: now });
  await row('regions', { id: 'r-north', name: 'North' });
  await row('customers', { id: 'c-ali', name: 'Ali Traders', region_id: 'r-north' });
  await row('customers', { id: 'c-bilal', name: 'Bilal Mart', region_id: 'r-north' });
  await row('customer_transactions', { id: 't1', txn_no: 'CT-1', customer_id: 'c-ali', type: 'invoice', amount_cents: 150_000, user_id: USER.id });
  await row('customer_transactions', { id: 't2', txn_no: 'CT-2', customer_id: 'c-bilal', type: 'invoice', amount_cents: 20_000, user_id: USER.id });
  await seedSalesAndLowTea(row, USER.id);
}

beforeAll(async () => {
  device = await openOwnDevice();
  ({ server, page, problems } = device);
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(server.launchUrl);
  await page.locator('[data-device-setup]').waitFor({ timeout: 90_000 });
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Rehman Stores', user: USER, now: recent(60) });
  await seed(deviceId);
  await reload(page);
}, 300_000);

afterAll(async () => {
  await device?.close();
});

const screenshot = (name: string) => screenshotOf(page, name, 'dashboard');
const cardOrder = () => page.locator('[data-card]').evaluateAll((cards) => cards.map((c) => c.getAttribute('data-card')));
const card = (type: string) => page.locator(`[data-card="${type}"]`);

/** The stored dashboards as the page's storage holds them for this device. */
async function storedDashboards(): Promise<string> {
  const { entries } = (await callNativeOk(page, 'read_page_storage')) as { entries: Record<string, string> };
  return Object.entries(entries)
    .filter(([k]) => k.includes('quillmer-dashboards'))
    .map(([, v]) => v)
    .join('\n');
}

describe('the dashboard', () => {
  it('lands the owner on the default cards, each with its figures', async () => {
    await page.locator('[data-dashboard]').waitFor();
    expect(new URL(page.url()).hash).toBe('#/dashboard');
    await expect.poll(cardOrder).toEqual(DEFAULT_CARDS);
    await expect.poll(() => card('revenue_total').locator('[data-figure]').textContent()).toContain('500');
    await expect.poll(() => card('orders_count').locator('[data-figure]').textContent()).toBe('2');
    await expect.poll(() => card('receivables_total').locator('[data-figure]').textContent()).toMatch(/1,?700/);
    await card('revenue_trend').locator('[data-trend-chart] .recharts-bar-rectangle').first().waitFor({ timeout: 10_000 });
    await expect.poll(() => card('top_debtors').locator('[data-bar]').allTextContents()).toEqual([
      expect.stringContaining('Ali Traders'),
      expect.stringContaining('Bilal Mart'),
    ]);
    await expect.poll(() => card('low_stock').locator('[data-list-row="v-tea"]').textContent()).toContain('Green Tea');
    expect(await card('low_stock').locator('[data-stock-level]').getAttribute('data-stock-level')).toBe('low');
    // No line items were sold: the best sellers say so instead of drawing nothing.
    expect(await card('top_products').locator('[data-card-empty]').textContent()).toBe(en.dashboard.noSales);

    // The table view of a chart card lists the buckets with their totals.
    await card('top_debtors').locator('[data-table-toggle]').click();
    await expect.poll(() => card('top_debtors').locator('[data-card-table] tbody tr').count()).toBe(2);
    await card('top_debtors').locator('[data-table-toggle]').click();
    await card('top_debtors').locator('[data-hbars]').waitFor();
    await screenshot('default-en.png');
    expect(problems).toEqual([]);
  }, 120_000);

  it('adds a card, moves one by keyboard, removes one, and keeps the layout over a reload', async () => {
    await page.getByRole('button', { name: en.dashboard.arrange }).click();
    await page.getByRole('button', { name: en.dashboard.addWidget }).click();
    const dialog = page.locator('[data-add-widget]');
    await dialog.waitFor();
    expect(await dialog.locator('[data-card-count]').textContent()).toBe('8/12');
    await dialog.locator('[data-widget-tile="weekday_sales"]').click();
    await expect.poll(() => dialog.locator('[data-card-count]').textContent()).toBe('9/12');
    await dialog.getByRole('button', { name: en.common.done }).click();
    await dialog.waitFor({ state: 'detached' });
    await card('weekday_sales').waitFor();

    // Space picks the first card up, the right arrow moves it onto its neighbour, space drops it.
    const handle = card('revenue_total').getByRole('button', { name: en.dashboard.dragHandle });
    await handle.focus();
    // Each key waits for the drag's own announcement of the step before it.
    const announced = () => page.locator('[id^="DndLiveRegion"]').allTextContents().then((texts) => texts.join(' '));
    await page.keyboard.press('Space');
    await expect.poll(announced).toContain(en.dnd.pickedUp.split('{')[0]);
    // The drag measures where the cards are in the frames after the pick-up; an arrow before that moves nothing.
    await framesDrawn(page, 2);
    await page.keyboard.press('ArrowRight');
    await expect.poll(announced).toContain(en.dnd.moving);
    await page.keyboard.press('Space');
    await expect.poll(cardOrder).toEqual(['orders_count', 'revenue_total', ...DEFAULT_CARDS.slice(2), 'weekday_sales']);

    await card('gross_margin').getByRole('button', { name: en.dashboard.cardOptions }).click();
    await page.getByRole('menuitem', { name: en.dashboard.removeCard }).click();
    const expected = ['orders_count', 'revenue_total', 'receivables_total', 'revenue_trend', 'top_products', 'top_debtors', 'low_stock', 'weekday_sales'];
    await expect.poll(cardOrder).toEqual(expected);
    await page.getByRole('button', { name: en.dashboard.done }).click();

    await expect.poll(storedDashboards).toContain('weekday_sales');
    await expect.poll(storedDashboards).not.toContain('gross_margin');
    await reload(page);
    await page.locator('[data-dashboard]').waitFor();
    await expect.poll(cardOrder).toEqual(expected);
    await expect.poll(() => card('weekday_sales').locator('[data-grouped-chart], [data-card-empty]').count()).toBe(1);
    expect(problems).toEqual([]);
  });

  it('in Urdu runs right to left, and dragging the resize handle to the left grows a card', async () => {
    await page.evaluate(() => {
      localStorage.setItem('quillmer-locale', 'ur');
    });
    await reload(page);
    await page.locator('[data-dashboard]').waitFor();
    expect(await page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    expect(await page.locator('[data-dashboard] h1').textContent()).toBe(ur.dashboard.title);
    await expect.poll(() => card('revenue_trend').locator('h2').textContent()).toBe(ur.dashboard.widgets.revenueTrend.title);
    await expect.poll(() => card('top_debtors').locator('[data-bar]').count()).toBe(2);

    await page.getByRole('button', { name: ur.dashboard.arrange }).click();
    const trend = card('revenue_trend');
    expect(await trend.getAttribute('data-card-w')).toBe('8');
    const gridWidth = await page.locator('[data-dashboard-grid]').evaluate((g) => g.clientWidth);
    const stride = (gridWidth - 12 * 11) / 12 + 12;
    const box = await trend.locator('[data-resize-handle]').boundingBox();
    if (!box) throw new Error('no resize handle');
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    // One and a half columns towards the left: in a right-to-left page that rounds to two columns more.
    await page.mouse.move(x - stride * 0.75, y, { steps: 4 });
    await page.mouse.move(x - stride * 1.5, y, { steps: 4 });
    await expect.poll(() => trend.getAttribute('data-card-w')).toBe('10');
    await page.mouse.up();
    await expect.poll(storedDashboards).toContain('"w":10');
    await page.getByRole('button', { name: ur.dashboard.done }).click();
    await screenshot('arranged-ur.png');
    expect(problems).toEqual([]);
  });
});
