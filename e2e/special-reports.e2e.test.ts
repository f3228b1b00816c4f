/**
 * The special reports page in a real browser against the real binary, on a
 * data folder of this file's own: a distributor business (capability on)
 * picks a brand and saves SAS.zip, read back as an archive of the three
 * prefixed text files; and the page in Urdu, right to left.
 */
import { execFileSync } from 'node:child_process';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openOwnDevice, reload, seedSignedInOwner, sql, type OwnDevice } from './browser.ts';
import { ur } from '../web/src/messages/ur/index.ts';

const BUSINESS_ID = '5b1e2c30-7d4f-4a8e-9c61-2f0d3e4a5b02';
const USER = { id: 'u-owner-s', name: 'Sana Malik', role: 'admin' };
const NOW = '2026-01-01 09:00:00';

let device: OwnDevice | undefined;
let page: Page;

beforeAll(async () => {
  device = await openOwnDevice();
  ({ page } = device);
  await page.goto(device.server.launchUrl);
  await page.locator('[data-device-setup]').waitFor();
  await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Malik Distributors', user: USER, now: NOW });
  const settings = JSON.stringify({ features: { capabilities: { distributor_exports: true }, specialReports: { dstbid: 'MD01' } } });
  await sql(page, 'UPDATE businesses SET settings_json = ? WHERE id = ?', [settings, BUSINESS_ID]);
  const row = { business_id: BUSINESS_ID, device_id: 'GEN-L-e2e', created_at: NOW };
  await sql(page, 'INSERT INTO brands (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', ['brand-1', row.business_id, row.device_id, 'Acme', NOW]);
  await sql(page, 'INSERT INTO products (id, business_id, device_id, name, brand_id, created_at) VALUES (?, ?, ?, ?, ?, ?)', ['p-1', row.business_id, row.device_id, 'Soap', 'brand-1', NOW]);
  await sql(page, 'INSERT INTO variants (id, business_id, device_id, product_id, price_cents, base_unit, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)', ['v-1', row.business_id, row.device_id, 'p-1', 12_550, 'pcs', NOW]);
  await sql(page, 'INSERT INTO stocks (id, business_id, device_id, variant_id, batch_no, qty, cost_cents, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)', ['s-1', row.business_id, row.device_id, 'v-1', 'LOT1', 50_000, 900, NOW]);
  await page.evaluate(() => {
    window.location.hash = '#/reports/special';
  });
  await reload(page);
}, 180_000);

afterAll(async () => {
  await device?.close();
});

async function pickBrand(): Promise<void> {
  await page.locator('[data-filter="brand"] input').click();
  await page.getByRole('option', { name: 'Acme' }).first().click();
}

describe('the special reports page', () => {
  it('enables the stock exports for a brand with stock only, and saves SAS.zip with the three prefixed files', async () => {
    await page.locator('[data-select-brand]').waitFor();
    await pickBrand();
    const bundle = page.locator('[data-export="bundle"]');
    await expect.poll(() => bundle.isEnabled(), { timeout: 15_000 }).toBe(true);
    const enabled = await page.locator('[data-export]').evaluateAll((buttons) => buttons.filter((b) => !(b as HTMLButtonElement).disabled).map((b) => b.getAttribute('data-export')));
    expect(enabled).toEqual(['bundle', 'stock', 'ssr']);
    expect(await bundle.textContent()).toContain('MD01SAS.zip');
    const [download] = await Promise.all([page.waitForEvent('download'), bundle.click()]);
    expect(download.suggestedFilename()).toBe('MD01SAS.zip');
    const listing = execFileSync('unzip', ['-l', await download.path()], { encoding: 'utf8' });
    for (const name of ['MD01CUST.txt', 'MD01INV.txt', 'MD01STOCK.txt']) expect(listing).toContain(name);
    expect(execFileSync('unzip', ['-t', await download.path()], { encoding: 'utf8' })).toMatch(/No errors detected/);
    await page.locator('[data-ssr-order-panel]').waitFor();
  });

  it('shows the page in Urdu, right to left', async () => {
    await page.evaluate(() => {
      localStorage.setItem('quillmer-locale', 'ur');
    });
    await reload(page);
    await page.locator('[data-special-reports]').waitFor();
    expect(await page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    expect(await page.locator('[data-report-shell="special-reports"] h1').textContent()).toBe(ur.reports.specialReports.title);
  });
});
