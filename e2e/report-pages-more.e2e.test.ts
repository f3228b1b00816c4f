/**
 * The page-state and party report pages in a real browser against the real
 * binary, on a data folder of this file's own (a business with exchanges
 * switched on): the buyers page runs on opening, Run runs it again and
 * shows a bill named since, and its CSV downloads with the named buyer's
 * receipt; the exchanges page and the controlled register open on their
 * empty answers; product performance draws its chart of this period's
 * revenue beside the previous period's.
 */
import { readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { en } from '../web/src/messages/en/index.ts';
import { minutesAgo, reload, rowWriter, seedSignedInOwner, sql, type OwnDevice, openAtDeviceSetup } from './browser.ts';

const BUSINESS_ID = '7c2e1f33-9b5d-4e1a-8d44-8f3b72a1e0b5';
const USER = { id: 'u-owner-rpm', name: 'Nadia Khan', role: 'admin' };

let device: OwnDevice | undefined;
let page: Page;
let problems: string[];
let order: (values: Record<string, unknown>) => Promise<void>;

/** A named counter bill of a few minutes ago, inside the default range. */
const namedBill = (id: string, no: string, name: string, cnic: string, minutes: number) => ({
  id,
  order_no: no,
  created_at: minutesAgo(minutes),
  status: 'paid',
  type: 'sale',
  subtotal_cents: 12_000,
  total_cents: 12_000,
  discount_cents: 0,
  user_id: USER.id,
  buyer_name: name,
  buyer_cnic: cnic,
  search_buyer: `${name.toLowerCase()}|${cnic}`,
});

beforeAll(async () => {
  device = await openAtDeviceSetup();
  ({ page, problems } = device);
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Khan Pharmacy', user: USER, now: minutesAgo(60) });
  // A business without a model has no exchanges: its report's address would send the page to the start path.
  await sql(page, "UPDATE businesses SET settings_json = json_set(COALESCE(settings_json, '{}'), '$.features.capabilities.exchanges', json('true')) WHERE id = ?", [BUSINESS_ID]);
  const row = rowWriter(page, { business_id: BUSINESS_ID, device_id: deviceId });
  order = (values) => row('orders', values);
  await order(namedBill('o-b1', 'S-00042', 'Hamid Ali', '3520212345671', 30));
  // Green tea sold on that bill, and ten days ago (the previous period of the default last seven days) for less.
  await row('products', { id: 'p-tea', name: 'Green Tea', created_at: minutesAgo(60) });
  await row('variants', { id: 'v-tea', product_id: 'p-tea', sku: 'TEA-1', price_cents: 6_000, created_at: minutesAgo(60) });
  await order({ id: 'o-prev', order_no: 'S-00001', created_at: minutesAgo(10 * 24 * 60), status: 'paid', type: 'sale', subtotal_cents: 8_000, total_cents: 8_000, discount_cents: 0, user_id: USER.id });
  const line = (id: string, orderId: string, total: number, minutes: number) =>
    row('order_items', { id, order_id: orderId, variant_id: 'v-tea', batch_no: 'MAIN', qty: 20_000, unit_factor: 10_000, price_cents: total / 2, total_cents: total, cost_cents: 0, created_at: minutesAgo(minutes) });
  await line('oi-b1', 'o-b1', 12_000, 30);
  await line('oi-prev', 'o-prev', 8_000, 10 * 24 * 60);
}, 400_000);

afterAll(async () => {
  await device?.close();
});

/** Opens a report from the signed-in frame (never during the boot, whose start-path move would win) and waits for its page. */
async function openReport(slug: string) {
  await page.locator('[data-layout]').first().waitFor({ state: 'attached' });
  await page.evaluate((s) => {
    window.location.hash = `#/reports/${s}`;
  }, slug);
  await page.locator(`[data-report-shell="${slug}"]`).waitFor();
}

/** What a report page shows at this moment; never waits for an element to come. */
const shown = (slug: string, what: string) => page.locator(`[data-report-shell="${slug}"] ${what}`).allTextContents();

describe('more report pages', () => {
  it('buyers run on opening and on Run, and their CSV downloads with the receipt', async () => {
    await reload(page);
    await openReport('buyers');
    await expect.poll(() => shown('buyers', 'tbody tr')).toEqual([expect.stringContaining('Hamid Ali')]);

    // A bill named after the first answer shows only once Run asks again.
    await order(namedBill('o-b2', 'S-00043', 'Zara Qureshi', '3520298765432', 10));
    await page.locator('[data-report-shell="buyers"] [data-report-run]').click();
    await expect.poll(() => shown('buyers', 'tbody tr')).toHaveLength(2);
    await expect.poll(() => page.locator('[data-report-shell="buyers"] [data-report-export]').isEnabled()).toBe(true);

    const [download] = await Promise.all([page.waitForEvent('download'), page.locator('[data-report-shell="buyers"] [data-report-export]').click()]);
    expect(download.suggestedFilename()).toMatch(/^buyers-\d{4}-\d{2}-\d{2}-to-\d{4}-\d{2}-\d{2}\.csv$/);
    const bytes = readFileSync(await download.path());
    expect([...bytes.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    const lines = bytes.toString('utf8').slice(1).split('\r\n');
    expect(lines[0]).toMatch(/^"Buyer","Phone","ID number"/);
    const hamid = lines.filter((l) => l.startsWith('"Hamid Ali"'));
    expect(hamid).toHaveLength(1);
    expect(hamid[0]).toContain('"Hamid Ali","","35202-1234567-1"');
    expect(hamid[0]).toContain('"S-00042"');
    expect(lines.filter((l) => l.startsWith('"Zara Qureshi"'))).toEqual([expect.stringContaining('"S-00043"')]);
    expect(problems).toEqual([]);
  });

  it('product performance charts this period beside the previous one', async () => {
    await openReport('product-performance');
    const chart = page.locator('[data-report-shell="product-performance"] [data-period-comparison="products"]');
    await chart.locator('[data-period-chart="1"] .recharts-bar-rectangle').first().waitFor();
    // One bar for this period, one for the previous, beside the product's name.
    await expect.poll(() => chart.locator('.recharts-bar-rectangle').count()).toBe(2);
    expect(await chart.locator('.recharts-yAxis-tick-labels .recharts-cartesian-axis-tick-value').allTextContents()).toEqual(['Green Tea · TEA-1']);
    expect(await chart.locator('.recharts-legend-item-text').allTextContents()).toEqual([en.reports.productPerformance.revenue, en.reports.productPerformance.csv.prevRevenue]);
    const [current, previous] = await chart.locator('.recharts-bar-rectangle path').evaluateAll((els) => els.map((e) => e.getBoundingClientRect().width));
    // 120.00 against 80.00: this period's bar is half as long again.
    expect((current ?? 0) / (previous ?? 1)).toBeCloseTo(1.5, 1);
    await expect.poll(() => shown('product-performance', '[data-card="revenue"]')).toEqual([expect.stringContaining('+50.0%')]);
    expect(problems).toEqual([]);
  });

  it.each([
    ['exchanges', en.reports.exchangesReport.empty],
    ['controlled-register', en.reports.controlledRegister.noTaggedItems],
  ])('the %s page opens on its empty answer', async (slug, text) => {
    await openReport(slug);
    await expect.poll(() => shown(slug, '[data-report-empty]')).toEqual([text]);
    // Still there: the address is the user's, so nothing moved the page away.
    expect(await page.evaluate(() => window.location.hash)).toBe(`#/reports/${slug}`);
    expect(problems).toEqual([]);
  });
});
