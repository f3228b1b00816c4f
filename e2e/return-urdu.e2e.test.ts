/**
 * The counter's return dialog and the receipt in Urdu, in a real browser
 * against the real binary: a sale of three soaps paid and one free under
 * "buy 2 get 1" gives back, for one soap returned through the dialog, what
 * a unit was paid (112.50 of the 450.00), never the free goods at full
 * price; the rest gives back exactly what is left. The receipt then shows
 * the returned amount and what was kept, its minus amounts and the
 * price-and-quantity cell reading left to right inside the right-to-left
 * page.
 */
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { returns as urReturns } from '../web/src/messages/ur/returns.ts';
import { reload, rowWriter, screenshot as screenshotOf, seedSignedInOwner, sql as sqlOn, type OwnDevice, openAtDeviceSetup, sqlNow, visualOf } from './browser.ts';

const BUSINESS_ID = '3f1d7b52-9a4c-4e2b-b7d8-6c0e5a2f9d31';
const USER = { id: 'u-owner-urdu-returns', name: 'حامد رضا', role: 'admin' };
const SOAP = 'لکس صابن';

let device: OwnDevice | undefined;
let page: Page;

const sql = <T = Record<string, unknown>>(query: string, values: unknown[] = []) => sqlOn<T>(page, query, values);
const screenshot = (name: string) => screenshotOf(page, name, 'return-urdu');
/** A money text as cents: "Rs 112.50" → 11250. */
const centsOf = (text: string | null) => Math.round(Number((text ?? '').replace(/[^\d.]/g, '')) * 100);

beforeAll(async () => {
  device = await openAtDeviceSetup();
  ({ page } = device);
  page.setDefaultTimeout(20_000);
  const now = sqlNow();
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'رضا جنرل اسٹور', user: USER, now });
  const row = rowWriter(page, { business_id: BUSINESS_ID, device_id: deviceId, created_at: now });
  await row('products', { id: 'p-soap', name: SOAP });
  await row('variants', { id: 'v-soap', product_id: 'p-soap', sku: 'SOAP-1', price_cents: 15_000, track_quantity: 1 });
  await row('stocks', { id: 's-soap', variant_id: 'v-soap', batch_no: 'MAIN', qty: 100_000, cost_cents: 9_000 });
  await row('promotions', { id: 'promo-b2g1', name: 'دو خریدیں ایک مفت', type: 'bogo' });
  // 3 soaps paid at 150.00 and 1 free under "buy 2 get 1": 450.00 in cash.
  await row('orders', { id: 'o-promo', order_no: 'S-00201', status: 'paid', type: 'sale', subtotal_cents: 45_000, total_cents: 45_000, paid_cents: 45_000, discount_cents: 0, payment_type: 'cash', user_id: USER.id });
  await row('order_items', { id: 'i-paid', order_id: 'o-promo', variant_id: 'v-soap', batch_no: 'MAIN', qty: 30_000, unit_factor: 10_000, price_cents: 15_000, total_cents: 45_000, cost_cents: 9_000 });
  await row('order_items', { id: 'i-free', order_id: 'o-promo', variant_id: 'v-soap', batch_no: 'MAIN', qty: 10_000, unit_factor: 10_000, price_cents: 0, total_cents: 0, cost_cents: 9_000, promotion_id: 'promo-b2g1' });
  await row('payments', { id: 'pay-promo', order_id: 'o-promo', method: 'cash', amount_cents: 45_000 });
  await page.evaluate(() => {
    localStorage.setItem('quillmer-locale', 'ur');
  });
  await reload(page);
}, 120_000);

afterAll(async () => {
  await device?.close();
});

async function openDetail(orderId: string): Promise<Locator> {
  await page.evaluate((id) => {
    window.location.hash = `#/pos/orders?dialog=order-detail&dialog_id=${id}`;
  }, orderId);
  const detail = page.locator(`[data-order-detail="${orderId}"]`);
  await detail.locator('[data-receipt-line]').first().waitFor();
  return detail;
}

async function openReturn(orderId: string): Promise<Locator> {
  const detail = await openDetail(orderId);
  await detail.getByRole('button', { name: urReturns.actionShort, exact: true }).click();
  const dialog = page.getByRole('dialog', { name: urReturns.title });
  await dialog.getByRole('button', { name: urReturns.returnEverything }).waitFor();
  return dialog;
}

const shownBack = async (dialog: Locator) => centsOf(await dialog.getByTestId('return-total').locator('strong').textContent());

async function confirm(dialog: Locator): Promise<number> {
  const shown = await shownBack(dialog);
  await dialog.getByRole('button', { name: urReturns.confirm }).click();
  await dialog.waitFor({ state: 'detached' });
  await page.keyboard.press('Escape');
  await page.locator('[data-order-detail]').waitFor({ state: 'detached' });
  return shown;
}

/** The receipt's figures as they stand on the screen. */
async function receiptSeen(detail: Locator) {
  const line = detail.locator('[data-receipt-line]').first();
  const row = (name: string) => detail.locator(`[data-total="${name}"]`);
  return {
    dir: await line.evaluate((el) => getComputedStyle(el).direction),
    priceQty: await visualOf(line.locator('[data-cell="price-qty"] bdi').first()),
    lineTotal: await visualOf(line.locator('[data-cell="total"]')),
    total: await visualOf(row('total').locator('bdi').first()),
    returned: await visualOf(row('returned').locator('bdi').first()),
    net: await visualOf(row('net').locator('bdi').first()),
    returnedLabel: (await row('returned').textContent()) ?? '',
    netLabel: (await row('net').textContent()) ?? '',
  };
}

const returnsOf = (orderId: string) =>
  sql<{ total_cents: number; paid: number }>(
    "SELECT o.total_cents, (SELECT SUM(amount_cents) FROM payments p WHERE p.order_id = o.id AND p.deleted_at IS NULL) AS paid FROM orders o WHERE o.type = 'return' AND o.ref_order_id = ? ORDER BY o.rowid",
    [orderId],
  );

describe('a counter return in Urdu', () => {
  it('gives back one soap of a "buy 2 get 1" sale at what it was paid, and the receipt reads right', async () => {
    let dialog = await openReturn('o-promo');
    await dialog.getByRole('textbox', { name: SOAP, exact: true }).fill('1');
    await expect.poll(() => shownBack(dialog)).toBe(11_250);
    expect(await visualOf(dialog.getByTestId('return-total').locator('strong'))).toMatch(/^\D*112\.50$/);
    await screenshot('one-soap-ur.png');
    expect(await confirm(dialog)).toBe(11_250);
    expect(await returnsOf('o-promo')).toEqual([{ total_cents: 11_250, paid: 11_250 }]);

    const detail = await openDetail('o-promo');
    await detail.locator('[data-total="returned"]').waitFor();
    const seen = await receiptSeen(detail);
    expect(seen).toMatchObject({ dir: 'rtl', total: '450', returned: '-112.50', net: '337.50' });
    expect(seen.returnedLabel).toContain('واپس شدہ');
    expect(seen.netLabel).toContain('واپسی کے بعد خالص');
    // The price, then the quantity sold with its free unit (struck) and the quantity kept, 2 paid and 1 free:
    // "150 × 3+1 2+1", never the quantities first.
    expect(seen.priceQty).toBe('150×3+12+1');
    expect(seen.lineTotal).toBe('450337.50');
    await screenshot('receipt-after-one-ur.png');
    await page.keyboard.press('Escape');
    await detail.waitFor({ state: 'detached' });

    // The rest gives back exactly what is left of the 450.00, never the free soap at 150.00.
    dialog = await openReturn('o-promo');
    await dialog.getByRole('button', { name: urReturns.returnEverything }).click();
    await expect.poll(() => shownBack(dialog)).toBe(33_750);
    expect(await confirm(dialog)).toBe(33_750);
    const stored = await returnsOf('o-promo');
    expect(stored).toEqual([
      { total_cents: 11_250, paid: 11_250 },
      { total_cents: 33_750, paid: 33_750 },
    ]);
    const after = await receiptSeen(await openDetail('o-promo'));
    expect(after).toMatchObject({ returned: '-450', net: '0' });
  });
});
