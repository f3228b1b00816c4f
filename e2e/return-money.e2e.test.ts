/**
 * What the return dialog pays back, in a real browser against the real
 * binary: a sale with free promotion goods returned whole pays back what was
 * paid, not the free goods at full price; one unit of it pays back what one
 * unit cost; a sale with a bill discount returned in two steps pays back its
 * total exactly. The shown "Giving back" is the amount stored and paid out.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { reload, rowWriter, screenshot as screenshotOf, seedSignedInOwner, sql as sqlOn, type OwnDevice, openAtDeviceSetup, sqlNow } from './browser.ts';

const BUSINESS_ID = '7c2e5a10-4b3d-4f6e-8a91-3d5e7f9b2c14';
const USER = { id: 'u-owner-returns', name: 'Hamid Raza', role: 'admin' };

let device: OwnDevice | undefined;
let page: Page;

const sql = <T = Record<string, unknown>>(query: string, values: unknown[] = []) => sqlOn<T>(page, query, values);
const screenshot = (name: string) => screenshotOf(page, name, 'return-money');
/** A money text as cents: "Rs 450.00" → 45000. */
const centsOf = (text: string | null) => Math.round(Number((text ?? '').replace(/[^\d.]/g, '')) * 100);

beforeAll(async () => {
  device = await openAtDeviceSetup();
  ({ page } = device);
  page.setDefaultTimeout(20_000);
  const now = sqlNow();
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Raza General Store', user: USER, now });
  const row = rowWriter(page, { business_id: BUSINESS_ID, device_id: deviceId, created_at: now });
  await row('products', { id: 'p-soap', name: 'Lux Soap' });
  await row('variants', { id: 'v-soap', product_id: 'p-soap', sku: 'SOAP-1', price_cents: 15_000, track_quantity: 1 });
  await row('stocks', { id: 's-soap', variant_id: 'v-soap', batch_no: 'MAIN', qty: 100_000, cost_cents: 9_000 });
  await row('products', { id: 'p-oil', name: 'Dalda Oil' });
  await row('variants', { id: 'v-oil', product_id: 'p-oil', sku: 'OIL-1', price_cents: 50_000, track_quantity: 1 });
  await row('stocks', { id: 's-oil', variant_id: 'v-oil', batch_no: 'MAIN', qty: 100_000, cost_cents: 40_000 });
  await row('promotions', { id: 'promo-b2g1', name: 'Buy 2 get 1', type: 'bogo' });
  // 3 soaps paid at 150.00 and 1 free under "buy 2 get 1": 450.00 in cash.
  await row('orders', { id: 'o-promo', order_no: 'S-00101', status: 'paid', type: 'sale', subtotal_cents: 45_000, total_cents: 45_000, paid_cents: 45_000, discount_cents: 0, payment_type: 'cash', user_id: USER.id });
  await row('order_items', { id: 'i-paid', order_id: 'o-promo', variant_id: 'v-soap', batch_no: 'MAIN', qty: 30_000, unit_factor: 10_000, price_cents: 15_000, total_cents: 45_000, cost_cents: 9_000 });
  await row('order_items', { id: 'i-free', order_id: 'o-promo', variant_id: 'v-soap', batch_no: 'MAIN', qty: 10_000, unit_factor: 10_000, price_cents: 0, total_cents: 0, cost_cents: 9_000, promotion_id: 'promo-b2g1' });
  await row('payments', { id: 'pay-promo', order_id: 'o-promo', method: 'cash', amount_cents: 45_000 });
  // 2 oils and 1 soap less 101.00 off the bill: 1,049.00.
  await row('orders', { id: 'o-bill', order_no: 'S-00102', status: 'paid', type: 'sale', subtotal_cents: 115_000, total_cents: 104_900, paid_cents: 104_900, discount_cents: 10_100, payment_type: 'cash', user_id: USER.id });
  await row('order_items', { id: 'i-oil', order_id: 'o-bill', variant_id: 'v-oil', batch_no: 'MAIN', qty: 20_000, unit_factor: 10_000, price_cents: 50_000, total_cents: 100_000, cost_cents: 40_000 });
  await row('order_items', { id: 'i-soap', order_id: 'o-bill', variant_id: 'v-soap', batch_no: 'MAIN', qty: 10_000, unit_factor: 10_000, price_cents: 15_000, total_cents: 15_000, cost_cents: 9_000 });
  await row('payments', { id: 'pay-bill', order_id: 'o-bill', method: 'cash', amount_cents: 104_900 });
  await reload(page);
}, 120_000);

afterAll(async () => {
  await device?.close();
});

async function openReturn(orderId: string) {
  await page.evaluate((id) => {
    window.location.hash = `#/pos/orders?dialog=order-detail&dialog_id=${id}`;
  }, orderId);
  await page.locator('[data-order-detail]').getByRole('button', { name: 'Return', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Return items' });
  await dialog.getByRole('button', { name: 'Return everything' }).waitFor();
  return dialog;
}

async function confirm(dialog: ReturnType<Page['getByRole']>): Promise<number> {
  const shown = centsOf(await dialog.getByTestId('return-total').locator('strong').textContent());
  await dialog.getByRole('button', { name: 'Confirm return' }).click();
  await dialog.waitFor({ state: 'detached' });
  await page.keyboard.press('Escape');
  await page.locator('[data-order-detail]').waitFor({ state: 'detached' });
  return shown;
}

const returnsOf = (orderId: string) =>
  sql<{ total_cents: number; paid: number }>(
    "SELECT o.total_cents, (SELECT SUM(amount_cents) FROM payments p WHERE p.order_id = o.id AND p.deleted_at IS NULL) AS paid FROM orders o WHERE o.type = 'return' AND o.ref_order_id = ? ORDER BY o.rowid",
    [orderId],
  );

describe('the return dialog pays back what was paid', () => {
  it('gives back one unit of a promotion sale at what a unit cost, then the rest to exactly the sale total', async () => {
    let dialog = await openReturn('o-promo');
    await dialog.getByRole('textbox', { name: 'Lux Soap', exact: true }).fill('1');
    await expect.poll(async () => centsOf(await dialog.getByTestId('return-total').locator('strong').textContent())).toBe(11_250);
    expect(await confirm(dialog)).toBe(11_250);

    dialog = await openReturn('o-promo');
    await dialog.getByRole('button', { name: 'Return everything' }).click();
    await expect.poll(async () => centsOf(await dialog.getByTestId('return-total').locator('strong').textContent())).toBe(33_750);
    await screenshot('promotion-rest-en.png');
    expect(await confirm(dialog)).toBe(33_750);

    const stored = await returnsOf('o-promo');
    expect(stored).toEqual([
      { total_cents: 11_250, paid: 11_250 },
      { total_cents: 33_750, paid: 33_750 },
    ]);
    // Everything back is the 450.00 paid, never 600.00.
    expect(stored.reduce((s, r) => s + r.total_cents, 0)).toBe(45_000);
  });

  it('names the promotion sale returned whole one way on the list, its detail and its receipt: nothing kept, the free soap back too', async () => {
    await page.evaluate(() => {
      window.location.hash = '#/pos/orders';
    });
    const row = page.locator('tr').filter({ has: page.locator('[data-receipt-row="S-00101"]') });
    await row.waitFor();
    expect(await row.locator('[data-return-state]').textContent()).toBe('Returned');
    expect(await row.locator('[data-kind]').textContent()).toBe('Returned');
    await row.getByRole('button', { name: 'S-00101' }).click();
    const detail = page.locator('[data-order-detail]');
    await detail.locator('[data-receipt-line]').first().waitFor();
    expect(await detail.locator('[data-badge]').first().getAttribute('data-badge')).toBe('returned');
    const qty = detail.locator('[data-receipt-line] [data-cell="price-qty"]').first();
    expect(await qty.locator('[data-kept-qty]').textContent()).toBe('0');
    expect(await qty.locator('s').allTextContents()).toEqual(['3+1']);
    await screenshot('promotion-returned-en.png');
    await page.keyboard.press('Escape');
    await detail.waitFor({ state: 'detached' });
  });

  it('returns a sale with a bill discount whole for exactly its total', async () => {
    const dialog = await openReturn('o-bill');
    await dialog.getByRole('button', { name: 'Return everything' }).click();
    await expect.poll(async () => centsOf(await dialog.getByTestId('return-total').locator('strong').textContent())).toBe(104_900);
    expect(await confirm(dialog)).toBe(104_900);
    expect(await returnsOf('o-bill')).toEqual([{ total_cents: 104_900, paid: 104_900 }]);
  });
});
