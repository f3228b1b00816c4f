/**
 * The counter's return opened from the command palette, in a real browser
 * against the real binary: the cashier types "return", finds the bill by
 * its number (after the buyer's name found another bill), takes everything
 * back in cash, and the goods are in stock again.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { minutesAgo, reload, rowWriter, screenshot, seedSignedInOwner, sql, type OwnDevice, openAtDeviceSetup } from './browser.ts';

const BUSINESS_ID = '7e4c1d20-3a9b-4c5d-8e6f-1a2b3c4d5e6f';
const USER = { id: 'u-owner-return', name: 'Ayesha Malik', role: 'admin' };

let device: OwnDevice | undefined;
let page: Page;

beforeAll(async () => {
  device = await openAtDeviceSetup();
  ({ page } = device);
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Malik General Store', user: USER, now: '2026-01-01 09:00:00' });
  const row = rowWriter(page, { business_id: BUSINESS_ID, device_id: deviceId, created_at: minutesAgo(30) });
  await row('products', { id: 'p-tea', name: 'Tapal Danedar' });
  await row('variants', { id: 'v-tea', product_id: 'p-tea', sku: '190 GM', price_cents: 30_000, cost_price_cents: 20_000, base_unit: 'pcs', track_quantity: 1 });
  await row('stocks', { id: 's-tea', variant_id: 'v-tea', batch_no: 'MAIN', qty: 50_000, min_qty: 0, cost_cents: 20_000 });
  await row('orders', { id: 'o-1', order_no: 'S-00001', status: 'paid', type: 'sale', subtotal_cents: 60_000, total_cents: 60_000, paid_cents: 60_000, discount_cents: 0, user_id: USER.id });
  await row('order_items', { id: 'oi-1', order_id: 'o-1', variant_id: 'v-tea', batch_no: 'MAIN', qty: 20_000, price_cents: 30_000, total_cents: 60_000, cost_cents: 20_000 });
  await row('payments', { id: 'pay-1', order_id: 'o-1', method: 'cash', amount_cents: 60_000 });
  // A named buyer's bill, kept searchable by the buyer as the counter keeps it.
  await row('orders', {
    id: 'o-2',
    order_no: 'S-00002',
    status: 'paid',
    type: 'sale',
    subtotal_cents: 30_000,
    total_cents: 30_000,
    paid_cents: 30_000,
    discount_cents: 0,
    user_id: USER.id,
    buyer_name: 'Farhan Qureshi',
    search_buyer: 'farhan qureshi',
  });
  await row('order_items', { id: 'oi-2', order_id: 'o-2', variant_id: 'v-tea', batch_no: 'MAIN', qty: 10_000, price_cents: 30_000, total_cents: 30_000, cost_cents: 20_000 });
  await row('payments', { id: 'pay-2', order_id: 'o-2', method: 'cash', amount_cents: 30_000 });
  await page.evaluate(() => { window.location.hash = '#/pos/orders'; });
  await reload(page);
  await page.locator('[data-page="pos-orders"]').waitFor();
}, 120_000);

afterAll(async () => {
  await device?.close();
});

describe('a counter return from the palette', () => {
  it('takes a whole bill back in cash', async () => {
    await page.keyboard.press('Control+k');
    await page.locator('[data-palette-input]').fill('return items');
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Return items' });
    await dialog.waitFor();
    expect(page.url()).toContain('dialog=order-return');
    // The bill search is the record search: the buyer's name finds that buyer's bill alone.
    // The list the recent bills were drawn in holds S-00002 too: only the one answering the typed text tells.
    await dialog.getByPlaceholder('Receipt number').fill('farhan');
    const found = page.locator('[role="listbox"][data-options-for="farhan"]');
    await found.waitFor();
    expect(await found.getByRole('option').allInnerTexts()).toEqual([expect.stringContaining('S-00002')]);
    await dialog.getByPlaceholder('Receipt number').fill('S-00001');
    await page.locator('[role="listbox"][data-options-for="S-00001"]').getByRole('option', { name: /S-00001/ }).click();
    await dialog.locator('[data-testid="return-line"]').waitFor();
    await dialog.getByRole('button', { name: 'Return everything' }).click();
    await expect.poll(() => dialog.locator('[data-testid="return-total"]').innerText()).toMatch(/600\b/);
    await screenshot(page, 'counter-return-dialog.png');
    await dialog.getByRole('button', { name: 'Confirm return' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByText(/Return .+ recorded/).waitFor();
    expect(page.url()).not.toContain('dialog=');

    const returns = await sql<{ ref_order_id: string; total_cents: number }>(page, "SELECT ref_order_id, total_cents FROM orders WHERE type = 'return'");
    expect(returns).toEqual([{ ref_order_id: 'o-1', total_cents: 60_000 }]);
    const stock = await sql<{ qty: number }>(page, "SELECT qty FROM stocks WHERE id = 's-tea'");
    expect(stock).toEqual([{ qty: 70_000 }]);
  });
});
