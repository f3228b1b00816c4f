/**
 * The data tools page in a real browser against the real binary: opened
 * with the installation passphrase, a bundle from another business brought
 * in, this business's own bundle exported and read back as a round trip,
 * the export refused for cost prices alone, and "Lock" closing the page.
 */
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NativeServer } from '../web/test/native-server.ts';
import { openOwnDevice, screenshot as screenshotOf, setUpDeviceThroughScreens, type OwnDevice } from './browser.ts';

const OWNER = { businessName: 'Madina Cash & Carry', name: 'Farah Naz', pin: '13579' };
const PASSPHRASE = 'Chai at Liberty 9';

let device: OwnDevice | undefined;
let server: NativeServer;
let page: Page;

const screenshot = (name: string) => screenshotOf(page, name, 'data-tools');
const drop = (name: string, text: string) =>
  page.locator('[data-drop-zone] input[type="file"]').setInputFiles({ name, mimeType: 'application/json', buffer: Buffer.from(text) });
const exportButton = () => page.locator('[data-export-bundle]');

/** The staff tools open only for this page load: the hash moves, the page is never reloaded. */
async function unlock(): Promise<void> {
  await page.goto(`${server.baseUrl}/#/settings/whats-new`);
  const spot = page.locator('[data-whats-new-panel] [data-tap-target="staff-tools"]');
  for (let i = 0; i < 7; i += 1) await spot.click();
  const dialog = page.locator('[data-staff-tools-dialog]');
  await dialog.locator('[data-staff-passphrase]').fill(PASSPHRASE);
  await dialog.locator('[data-staff-passphrase]').press('Enter');
  await page.waitForURL(/#\/x\/data-tools$/);
  await page.locator('[data-data-tools-page]').waitFor({ timeout: 10_000 }).catch(async (err: unknown) => {
    await screenshot('data-tools-failed.png');
    throw err;
  });
}

beforeAll(async () => {
  device = await openOwnDevice();
  ({ server, page } = device);
  await setUpDeviceThroughScreens(page, server.launchUrl, OWNER);
  execFileSync(new URL('../scripts/staff-lock', import.meta.url).pathname, [server.dataDir], { input: `${PASSPHRASE}\n`, stdio: ['pipe', 'ignore', 'inherit'] });
}, 120_000);

afterAll(async () => {
  await device?.close();
});

const FOREIGN = {
  format: 'quillmer.catalog-bundle',
  version: 2,
  exportedAt: '2026-02-01 07:00:00',
  source: { businessId: 'some-other-business', businessName: 'Hafeez Stores', schemaVersion: 1 },
  includes: { catalog: true, customers: true, suppliers: false, expenseCategories: false, costPrices: false },
  data: {
    brands: [{ id: 'b1', name: 'Shan' }],
    categories: [{ id: 'c1', name: 'Spices' }],
    products: [{ id: 'p1', name: 'Biryani Masala', description: null, categoryId: 'c1', brandId: 'b1' }],
    variants: [
      { id: 'v1', productId: 'p1', sku: '50G', barcode: null, unit: 'pcs', priceCents: 15_000 },
      { id: 'v2', productId: 'p1', sku: '100G', barcode: null, unit: 'pcs', priceCents: 28_000 },
    ],
    customers: [{ id: 'k1', name: 'Ali Store', region: 'Saddar' }],
    suppliers: [],
    expenseCategories: [],
  },
};

describe('the data tools page', () => {
  it('opens with the installation passphrase', async () => {
    await unlock();
  });

  it('brings in a bundle of another business as one matched by name and SKU', async () => {
    await drop('hafeez.qlmx', JSON.stringify(FOREIGN));
    await page.locator('[data-bundle-preview]').waitFor();
    await page.getByText('From another business — rows are matched by name and SKU.', { exact: false }).waitFor();
    await page.getByText('Cost prices were not included in this bundle.').waitFor();
    expect(await page.locator('[data-bundle-preview]').textContent()).toContain('Hafeez Stores');
    await page.locator('[data-confirm-import]').click();
    await page.locator('[data-import-result]').waitFor();
    await page.locator('[data-import-result]').getByRole('button', { name: 'Done' }).click();
    await page.locator('[data-drop-zone]').waitFor();
  });

  it('will not export cost prices alone', async () => {
    await page.locator('[data-include="catalog"]').click();
    await page.locator('[data-include="costPrices"]').click();
    expect(await exportButton().isDisabled()).toBe(true);
    await page.locator('[data-include="customers"]').click();
    expect(await exportButton().isDisabled()).toBe(false);
    await page.locator('[data-include="catalog"]').click();
  });

  it('exports this business and reads its own bundle back as a round trip with nothing to do', async () => {
    const [download] = await Promise.all([page.waitForEvent('download'), exportButton().click()]);
    expect(download.suggestedFilename()).toMatch(/^catalog-madina-cash-carry-\d{4}-\d{2}-\d{2}\.qlmx$/);
    await page.getByText('Exported 2 SKUs across 1 products, 1 customers.').waitFor();
    const text = readFileSync(await download.path(), 'utf8');
    const bundle = JSON.parse(text) as { includes: Record<string, boolean>; data: { variants: Record<string, unknown>[] } };
    expect(bundle.includes).toEqual({ catalog: true, customers: true, suppliers: false, expenseCategories: false, costPrices: true });
    expect(bundle.data.variants.map((v) => [v.sku, v.priceCents, Object.hasOwn(v, 'costPriceCents')])).toEqual([
      ['50G', 15_000, true],
      ['100G', 28_000, true],
    ]);

    await drop(download.suggestedFilename(), text);
    await page.locator('[data-bundle-preview]').waitFor();
    await page.getByText("Round trip — this business's own export.", { exact: false }).waitFor();
    expect(await page.locator('[data-no-cost-prices]').count()).toBe(0);
    await page.getByText('Everything in this bundle is already here.', { exact: true }).waitFor();
    expect(await page.locator('[data-confirm-import]').isDisabled()).toBe(true);
    await screenshot('data-tools-round-trip.png');
  });

  it('locks, leaves for Settings, and stays shut', async () => {
    await page.locator('[data-staff-lock]').click();
    await page.getByText('Data tools locked.').waitFor();
    await page.waitForURL(/#\/settings$/);
    await page.evaluate(() => { window.location.hash = '#/x/data-tools'; });
    await page.waitForURL(/#\/settings$/);
    expect(await page.locator('[data-data-tools-page]').count()).toBe(0);
  });
});
