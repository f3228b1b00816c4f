/**
 * The counter's receipts in a real browser against the real binary: a sale
 * rung up at the counter shows on the receipts page with its takings, its
 * receipt opens, prints again and is deleted, its goods going back into a
 * cart. Screenshots in English and Arabic are kept in test-results/.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { goTo, reload, screenshot as screenshotOf, seedSignedInOwner, sql as sqlOn, type OwnDevice, countPrintCalls, printCalls, openAtDeviceSetup, sqlNow } from './browser.ts';

const BUSINESS_ID = '7d2e4b81-3c5f-4e9a-8f72-8b1c4d3e2f01';
const USER = { id: 'u-owner-rcpt', name: 'Bilal Ahmed', role: 'admin' };

let device: OwnDevice | undefined;
let page: Page;
let problems: string[];

beforeAll(async () => {
  // Printing opens no system dialog here: each call is counted instead.
  device = await openAtDeviceSetup(countPrintCalls);
  ({ page, problems } = device);
  await seed();
}, 120_000);

afterAll(async () => {
  await device?.close();
});

/** A query on the page's own database session. */
const sql = (query: string, values: unknown[] = []) => sqlOn(page, query, values);

/** A business, its owner signed in, one item and an open shift; written through the page's bridge (setup and sign-in are not part of this file). */
async function seed(): Promise<void> {
  const now = sqlNow();
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Madina General Store', user: USER, now });
  await sql('INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', ['p-tea', BUSINESS_ID, deviceId, 'Green Tea', now]);
  await sql('INSERT INTO variants (id, business_id, device_id, product_id, sku, price_cents, track_quantity, created_at) VALUES (?, ?, ?, ?, ?, ?, 0, ?)', ['v-tea', BUSINESS_ID, deviceId, 'p-tea', 'TEA-1', 45_000, now]);
  await sql("INSERT INTO shifts (id, business_id, device_id, user_id, status, opening_cash_cents, opened_at, created_at) VALUES (?, ?, ?, ?, 'open', 0, ?, ?)", ['s-1', BUSINESS_ID, deviceId, USER.id, now, now]);
}

async function go(hash: string): Promise<void> {
  await goTo(page, hash);
}

const screenshot = (name: string) => screenshotOf(page, name, 'receipts-page');

describe('receipts page', () => {
  it('lists a counter sale with its takings, reprints its receipt and deletes it back into a cart', async () => {
    await go('#/pos');
    await reload(page);
    // Two teas, paid in cash at the counter.
    const card = page.getByRole('button', { name: 'Green Tea TEA-1', exact: true });
    await card.click();
    await card.click();
    await page.getByRole('complementary').getByRole('button', { name: 'Cash', exact: true }).click();
    await page.getByText('Order Complete!').waitFor();
    const [sold] = await sql('SELECT id, order_no, total_cents FROM orders');
    expect(sold?.total_cents).toBe(90_000);
    const orderNo = String(sold?.order_no);
    await page.getByRole('button', { name: 'New Sale' }).click();

    await go('#/pos/orders');
    const row = page.locator(`[data-receipt-row="${orderNo}"]`);
    await row.waitFor();
    await expect.poll(() => page.locator('[data-figure="total-sales"]').textContent()).toContain('900');
    expect(await page.locator('[data-figure="cash"]').textContent()).toContain('900');
    expect(await page.locator('[data-figure="orders"]').textContent()).toBe('1');
    await screenshot('receipts-en.png');

    await row.getByRole('button', { name: orderNo }).click();
    const dialog = page.locator('[data-order-detail]');
    await expect.poll(() => dialog.getAttribute('data-order-detail')).toBe(String(sold?.id));
    expect(await dialog.locator('[data-receipt-line]').count()).toBe(1);
    // On screen as on paper, the receipt is headed by the shop's name and the sale's date and number.
    const header = dialog.locator('[data-receipt-header]');
    expect(await header.isVisible()).toBe(true);
    expect(await header.locator('[data-receipt-business]').innerText()).toContain('Madina General Store');
    expect(await header.locator('[data-receipt-when]').innerText()).toMatch(new RegExp(`^\\d{2}/\\d{2}/\\d{4} \\d{2}:\\d{2} [AP]M\\s+Order #${orderNo}$`));
    await screenshot('receipt-detail-en.png');

    // Reprint: the receipt goes into the print container and the browser is asked to print once.
    await dialog.getByRole('button', { name: 'Print' }).click();
    await expect.poll(() => printCalls(page)).toBe(1);
    expect(await page.locator('#receipt-print-container').textContent()).toContain(orderNo);

    // Delete: the order is voided, the goods come back into a cart and the counter shows them.
    await dialog.getByRole('button', { name: 'Delete Order' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Delete order' }).click();
    await expect.poll(() => page.evaluate(() => window.location.hash)).toBe('#/pos');
    const [after] = await sql('SELECT status FROM orders WHERE id = ?', [sold?.id]);
    expect(after?.status).toBe('voided');
    await expect.poll(() => page.getByRole('complementary').getByText('Green Tea TEA-1').count()).toBe(1);
    // The tea has no batches: its line comes back without one (no "[MAIN]", the name of its unbatched stock).
    expect(await page.getByRole('complementary', { name: 'Cart' }).textContent()).not.toContain('MAIN');

    // Rung up again from the refilled cart; the receipts page right to left lists only the new sale.
    await page.getByRole('complementary').getByRole('button', { name: 'Cash', exact: true }).click();
    await page.getByText('Order Complete!').waitFor();
    const [again] = await sql("SELECT id, order_no FROM orders WHERE status = 'paid'");
    await page.evaluate(() => {
      localStorage.setItem('quillmer-locale', 'ar');
    });
    await go('#/pos/orders');
    await reload(page);
    await page.locator(`[data-receipt-row="${String(again?.order_no)}"]`).waitFor();
    expect(await page.locator('[data-receipt-row]').count()).toBe(1);
    await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    await screenshot('receipts-ar.png');
    await page.locator(`[data-receipt-row="${String(again?.order_no)}"]`).getByRole('button', { name: String(again?.order_no) }).click();
    await expect.poll(() => page.locator('[data-order-detail]').getAttribute('data-order-detail')).toBe(String(again?.id));
    await screenshot('receipt-detail-ar.png');
    // In Urdu too the line number stands in a box of its own, clear of the name's code ("… TEA-1").
    await page.evaluate(() => {
      localStorage.setItem('quillmer-locale', 'ur');
    });
    await reload(page);
    const urdu = page.locator('[data-order-detail]');
    await expect.poll(() => urdu.getAttribute('data-order-detail')).toBe(String(again?.id));
    const gap = await urdu.locator('[data-receipt-line]').first().evaluate((line) => {
      const number = line.querySelector('[data-line-no]')?.getBoundingClientRect();
      const name = line.querySelector('[data-line-name] > bdi')?.getBoundingClientRect();
      return number && name ? number.left - name.right : -1;
    });
    expect(gap).toBeGreaterThanOrEqual(3);
    await screenshot('receipt-detail-ur.png');
    expect(problems).toEqual([]);
  });

  it.each(['order-detail', 'order-receipt'])('opens a pasted "%s" address on another page straight after start', async (dialogId) => {
    const [order] = await sql("SELECT id FROM orders WHERE status = 'paid'");
    await go(`#/customers?dialog=${dialogId}&dialog_id=${String(order?.id)}`);
    await reload(page);
    await expect.poll(() => page.locator('[data-order-detail]').getAttribute('data-order-detail')).toBe(String(order?.id));
    expect(await page.evaluate(() => window.location.hash)).toMatch(/^#\/customers/);
    expect(problems).toEqual([]);
  });
});
