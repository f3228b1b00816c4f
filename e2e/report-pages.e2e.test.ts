/**
 * The report pages in a real browser against the real binary, on a data
 * folder of this file's own, a business in Pakistan with two regions:
 * - the sales summary, the transactions history and the stock page open
 *   on their cards; Run; the sales CSV downloaded and its bytes read;
 * - the customer ledger opens on its region prompt, runs for "All
 *   Regions", and prints the collection sheet with the cash-count block
 *   (the print container's DOM: a customer in credit absent, the grand
 *   total of two regions);
 * - the customer ledger in Arabic, right to left, with ASCII digits.
 */
import { readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ar } from '../web/src/messages/ar/index.ts';
import { en } from '../web/src/messages/en/index.ts';
import { screenshot as screenshotOf, minutesAgo, rowWriter, seedSignedInOwner, sql, type OwnDevice, openAtDeviceSetup } from './browser.ts';

const BUSINESS_ID = '5b1f0e22-8a4c-4d0b-9c33-7e2a61f0d9a4';
const USER = { id: 'u-owner-rp', name: 'Saima Butt', role: 'admin' };

let device: OwnDevice | undefined;
let page: Page;
let problems: string[];

/** A database time a few minutes ago, so every row falls in the default range (the last seven days). */
const recent = minutesAgo;

async function seed(deviceId: string) {
  const now = recent(30);
  const row = rowWriter(page, { business_id: BUSINESS_ID, device_id: deviceId, created_at: now });
  await sql(page, "UPDATE businesses SET country = 'PK' WHERE id = ?", [BUSINESS_ID]);
  await row('regions', { id: 'r-north', name: 'North' });
  await row('regions', { id: 'r-south', name: 'South' });
  await row('customers', { id: 'c-ali', name: 'Ali Traders', phone: '03001234567', region_id: 'r-north' });
  await row('customers', { id: 'c-chand', name: 'Chand Store', region_id: 'r-north' });
  await row('customers', { id: 'c-bilal', name: 'Bilal Mart', region_id: 'r-south' });
  await row('customer_transactions', { id: 't1', txn_no: 'CT-1', customer_id: 'c-ali', type: 'invoice', amount_cents: 150_000, user_id: USER.id, created_at: recent(40) });
  await row('customer_transactions', { id: 't2', txn_no: 'CT-2', customer_id: 'c-ali', type: 'payment', method: 'cash', amount_cents: 50_000, user_id: USER.id, created_at: recent(20) });
  await row('customer_transactions', { id: 't3', txn_no: 'CT-3', customer_id: 'c-chand', type: 'payment', method: 'cash', amount_cents: 10_000, user_id: USER.id, created_at: recent(20) });
  await row('customer_transactions', { id: 't4', txn_no: 'CT-4', customer_id: 'c-bilal', type: 'invoice', amount_cents: 20_000, user_id: USER.id, created_at: recent(35) });
  await row('orders', { id: 'o1', order_no: 'S-00001', status: 'paid', type: 'sale', subtotal_cents: 45_000, total_cents: 45_000, discount_cents: 0, user_id: USER.id });
  await row('payments', { id: 'pay1', order_id: 'o1', method: 'cash', amount_cents: 45_000 });
}

beforeAll(async () => {
  device = await openAtDeviceSetup();
  ({ page, problems } = device);
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Butt Distributors', user: USER, now: recent(60) });
  await seed(deviceId);
  await page.evaluate(() => {
    const w = window as unknown as { printed: number };
    w.printed = 0;
  });
}, 400_000);

afterAll(async () => {
  await device?.close();
});

const screenshot = (name: string) => screenshotOf(page, name, 'report-pages');

async function openReport(slug: string) {
  await page.evaluate((s) => {
    window.location.hash = `#/reports/${s}`;
  }, slug);
  await page.locator(`[data-report-shell="${slug}"]`).waitFor();
  // Printing is stubbed on every load: the print container keeps what was sent to paper.
  await page.evaluate(() => {
    const w = window as unknown as { printed: number };
    w.printed = 0;
    window.print = () => {
      w.printed += 1;
    };
  });
}

describe('report pages', () => {
  it('open on their cards, run, and the sales summary CSV downloads with its bytes', async () => {
    await page.reload();
    await openReport('sales-summary');
    await expect.poll(() => page.locator('[data-card="total"]').textContent()).toContain('450');
    await page.locator('[data-report-run]').click();
    await page.locator('[data-payment-breakdown]').waitFor();
    await screenshot('sales-summary.png');

    const [download] = await Promise.all([page.waitForEvent('download'), page.locator('[data-report-export]').click()]);
    expect(download.suggestedFilename()).toMatch(/^sales-summary-\d{4}-\d{2}-\d{2}-to-\d{4}-\d{2}-\d{2}\.csv$/);
    const bytes = readFileSync(await download.path());
    expect([...bytes.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    const lines = bytes.toString('utf8').slice(1).split('\r\n');
    expect(lines[0]).toMatch(/^"Date","Orders"/);
    expect(lines.some((l) => l.endsWith(',"450.00"'))).toBe(true);

    await openReport('transactions');
    await page.locator('[data-report-run]').click();
    await expect.poll(() => page.locator('[data-report-shell="transactions"] tbody tr').count()).toBe(4);
    await expect.poll(() => page.locator('[data-card="collected"]').textContent()).toContain('600');

    await openReport('stock-tracking');
    await page.locator('[data-report-run]').click();
    await page.locator('[data-report-empty], [data-report-section]').first().waitFor();
    expect(problems).toEqual([]);
  });

  it('the customer ledger waits for a region, runs for All Regions and prints the collection sheet', async () => {
    await openReport('customer-ledger');
    expect(await page.locator('[data-report-prompt]').textContent()).toBe(en.reports.customerLedger.selectRegionPrompt);
    await expect.poll(() => page.locator('[data-collection-sheet-button]').isDisabled()).toBe(true);

    await page.locator('[data-report-filter="regions"] input').fill(en.reports.filters.allRegions);
    await page.keyboard.press('Enter');
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('[data-report-section]').count()).toBe(2);
    await expect.poll(() => page.locator('[data-card="outstanding"]').textContent()).toContain('1,100');
    await screenshot('customer-ledger.png');

    await page.locator('[data-cash-count-toggle]').click();
    await page.locator('[data-collection-sheet-button]').click();
    await expect.poll(() => page.evaluate(() => (window as unknown as { printed: number }).printed)).toBe(1);
    const paper = page.locator('#report-print-container');
    expect(await paper.locator('[data-sheet-region]').evaluateAll((els) => els.map((e) => e.getAttribute('data-sheet-region')))).toEqual(['r-north', 'r-south']);
    expect(await paper.locator('[data-sheet-customer]').evaluateAll((els) => els.map((e) => e.getAttribute('data-sheet-customer')))).toEqual(['c-ali', 'c-bilal']);
    expect(await paper.locator('[data-sheet-customer="c-ali"]').textContent()).toContain('Ali Traders • 03001234567');
    expect(await paper.locator('[data-grand-total]').textContent()).toContain('1,200');
    expect(await paper.locator('[data-denomination]').count()).toBe(7);
    expect(problems).toEqual([]);
  });

  it('the customer ledger in Arabic reads right to left with ASCII digits', async () => {
    await page.evaluate(() => {
      localStorage.setItem('quillmer-locale', 'ar');
    });
    await page.reload();
    await openReport('customer-ledger');
    expect(await page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    expect(await page.locator('[data-report-shell="customer-ledger"] h1').textContent()).toBe(ar.reports.customerLedger.title);
    // A reload starts the report store afresh: the prompt shows first.
    expect(await page.locator('[data-report-prompt]').textContent()).toBe(ar.reports.customerLedger.selectRegionPrompt);
    await page.locator('[data-report-filter="regions"] input').click();
    // The list opens on "All Regions"; one step down is the first region, North (900 owed net of a customer in credit).
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('[data-report-section]').count()).toBe(1);
    await expect.poll(() => page.locator('[data-card="outstanding"]').textContent()).toMatch(/900/);
    expect(await page.locator('[data-report-shell="customer-ledger"]').textContent()).not.toMatch(/[\u0660-\u0669\u06f0-\u06f9]/);
    await screenshot('customer-ledger-ar.png');
    await page.evaluate(() => {
      localStorage.setItem('quillmer-locale', 'en');
    });
    expect(problems).toEqual([]);
  });
});
