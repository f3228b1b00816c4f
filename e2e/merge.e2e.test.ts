/**
 * Joining duplicates in a real browser against the real binary: two
 * devices offline each made "500 ml" of one oil, so the product holds the
 * same SKU twice. The owner merges them from the palette's command, sees
 * the stock and history land on the kept item, and undoes it from the
 * banner on the items page.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { reload, rowWriter, screenshot, seedSignedInOwner, sql, type OwnDevice, openAtDeviceSetup } from './browser.ts';

const BUSINESS_ID = '9a3e2c11-7d40-4b6e-8f12-3c4d5e6f7a81';
const USER = { id: 'u-owner-merge', name: 'Bilal Qureshi', role: 'admin' };

let device: OwnDevice | undefined;
let page: Page;

beforeAll(async () => {
  device = await openAtDeviceSetup();
  ({ page } = device);
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Madina Traders', user: USER, now: '2026-01-01 09:00:00' });
  const row = rowWriter(page, { business_id: BUSINESS_ID, device_id: deviceId, created_at: '2026-01-01 09:00:00' });
  await row('products', { id: 'p-oil', name: 'Dalda Cooking Oil' });
  await row('variants', { id: 'v-oil-a', product_id: 'p-oil', sku: '500 ml', price_cents: 45_000, base_unit: 'pcs', track_quantity: 1 });
  await row('variants', { id: 'v-oil-b', product_id: 'p-oil', sku: '500ML', price_cents: 45_000, base_unit: 'pcs', track_quantity: 1 });
  await row('stocks', { id: 's-oil-a', variant_id: 'v-oil-a', batch_no: 'MAIN', qty: 4_000, min_qty: 0, cost_cents: 40_000 });
  await row('stocks', { id: 's-oil-b', variant_id: 'v-oil-b', batch_no: 'MAIN', qty: 3_000, min_qty: 0, cost_cents: 40_000 });
  await row('stock_movements', { id: 'm-oil-b', variant_id: 'v-oil-b', type: 'adjust', qty_delta: 3_000, reason: 'opening' });
  await page.evaluate(() => { window.location.hash = '#/catalog/variants'; });
  await reload(page);
  await page.locator('[data-page="variants"]').waitFor();
}, 120_000);

afterAll(async () => {
  await device?.close();
});

const dialog = () => page.locator('[data-merge-dialog]');

async function live(id: string): Promise<boolean> {
  const rows = await sql<{ d: string | null }>(page, 'SELECT deleted_at AS d FROM variants WHERE id = ?', [id]);
  return rows[0]?.d === null;
}

describe('merging duplicates', () => {
  it('merges the twice-made SKU from the palette and undoes it from the banner', async () => {
    await page.locator('[data-duplicate-groups="1"]').waitFor();
    await page.keyboard.press('Control+k');
    await page.locator('[data-palette-input]').fill('merge duplicates');
    await page.keyboard.press('Enter');
    await dialog().waitFor();
    const group = dialog().locator('[data-sku-group]');
    await expect.poll(() => group.count()).toBe(1);
    expect(await group.innerText()).toContain('500 ML');
    // Keep the second one: the first is removed and its stock moves over.
    await group.locator('[data-merge-variant="v-oil-b"] input[type="radio"]').check();
    await expect.poll(() => dialog().locator('[data-merge-count]').getAttribute('data-merge-count')).toBe('1');
    await screenshot(page, 'merge-dialog.png');
    await dialog().locator('[data-merge-run]').click();
    await dialog().waitFor({ state: 'detached' });
    await page.locator('[data-merge-undo-banner="1"]').waitFor();
    expect(page.url()).toContain('#/catalog/variants');
    expect(page.url()).not.toContain('dialog=');

    expect(await live('v-oil-a')).toBe(false);
    expect(await live('v-oil-b')).toBe(true);
    const stock = await sql<{ variant_id: string; qty: number }>(page, 'SELECT variant_id, qty FROM stocks ORDER BY id');
    expect(stock).toEqual([
      { variant_id: 'v-oil-a', qty: 0 },
      { variant_id: 'v-oil-b', qty: 7_000 },
    ]);
    const audit = await sql<{ action: string; entity_id: string }>(page, "SELECT action, entity_id FROM audit_logs WHERE action LIKE 'merge_%'");
    expect(audit).toEqual([{ action: 'merge_variant', entity_id: 'v-oil-b' }]);
    await expect.poll(() => page.locator('[data-variant-row]').count()).toBe(1);
    await page.locator('[data-duplicate-groups="0"]').waitFor();
    await screenshot(page, 'merge-banner.png');

    await page.locator('[data-merge-undo]').click();
    await page.locator('[data-merge-undo-banner]').waitFor({ state: 'detached' });
    expect(await live('v-oil-a')).toBe(true);
    await expect.poll(() => page.locator('[data-variant-row]').count()).toBe(2);
    // The history and stock stay with the kept item: an undo only brings the removed item back.
    const after = await sql<{ qty: number }>(page, "SELECT qty FROM stocks WHERE variant_id = 'v-oil-b'");
    expect(after).toEqual([{ qty: 7_000 }]);
  });

  it('merges two products picked by hand', async () => {
    const row = rowWriter(page, { business_id: BUSINESS_ID, device_id: (await sql<{ id: string }>(page, 'SELECT id FROM devices'))[0]?.id, created_at: '2026-01-02 09:00:00' });
    await row('products', { id: 'p-soap-1', name: 'Lux Soap' });
    await row('variants', { id: 'v-soap-1', product_id: 'p-soap-1', sku: 'Pink', price_cents: 12_000, base_unit: 'pcs' });
    await row('products', { id: 'p-soap-2', name: 'Lux Beauty Bar' });
    await row('variants', { id: 'v-soap-2', product_id: 'p-soap-2', sku: 'White', price_cents: 12_500, base_unit: 'pcs' });
    await page.evaluate(() => { window.location.hash = '#/catalog/variants?dialog=merge-products'; });
    await reload(page);
    await dialog().waitFor();
    // The oil's SKU twins are back since the undo: leave them out of this merge.
    await dialog().locator('[data-sku-group] [role="switch"]').click();
    await dialog().locator('[data-sku-group][data-included="false"]').waitFor();
    await dialog().locator('[data-merge-tab="manual"]').click();
    const editor = dialog().locator('[data-pair-editor="product"]');
    await editor.locator('[data-pair-remove] input').fill('Lux Beauty');
    await page.getByRole('option', { name: /Lux Beauty Bar/ }).click();
    await editor.locator('[data-pair-keep] input').fill('Lux Soap');
    await page.getByRole('option', { name: /Lux Soap/ }).click();
    await editor.locator('[data-pair-add]').click();
    await editor.locator('[data-pair="p-soap-2:p-soap-1"]').waitFor();
    await dialog().locator('[data-merge-run]').click();
    await page.locator('[data-merge-undo-banner="1"]').waitFor();
    expect(await live('v-oil-a')).toBe(true);
    const moved = await sql<{ product_id: string }>(page, "SELECT product_id FROM variants WHERE id = 'v-soap-2'");
    expect(moved).toEqual([{ product_id: 'p-soap-1' }]);
    const gone = await sql<{ d: string | null }>(page, "SELECT deleted_at AS d FROM products WHERE id = 'p-soap-2'");
    expect(gone[0]?.d).not.toBeNull();
  });
});
