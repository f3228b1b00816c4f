/**
 * The counter's receipts in a real browser against the real binary: a sale
 * rung up at the counter shows on the receipts page with its takings, its
 * receipt opens, prints again and is deleted, its goods going back into a
 * cart. Screenshots in English and Arabic are kept in test-results/.
 */
import { mkdirSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startNativeServer, type NativeServer } from '../web/test/native-server.ts';
import { openBrowser, watchConsole, type Browser } from './browser.ts';

const resultsDir = new URL('./test-results/receipts-page/', import.meta.url);
const BUSINESS_ID = '7d2e4b81-3c5f-4e9a-8f72-8b1c4d3e2f01';
const USER = { id: 'u-owner-rcpt', name: 'Bilal Ahmed', role: 'admin' };

let server: NativeServer;
let browser: Browser;
let page: Page;
let problems: string[];

beforeAll(async () => {
  server = await startNativeServer();
  browser = await openBrowser();
  page = await browser.context.newPage();
  problems = watchConsole(page);
  // Printing opens no system dialog here: each call is counted instead.
  await page.addInitScript(() => {
    (window as unknown as { prints: number }).prints = 0;
    window.print = () => {
      (window as unknown as { prints: number }).prints += 1;
    };
  });
  await page.goto(server.launchUrl);
  await page.locator('[data-device-setup]').waitFor();
  await seed();
}, 120_000);

afterAll(async () => {
  await browser.close();
  await server.stop();
});

/** Calls a bridge command from the page, with the window's own session. */
async function sql(command: 'execute' | 'select', query: string, values: unknown[] = []): Promise<Record<string, unknown>[]> {
  return page.evaluate(
    async ({ command, query, values }) => {
      const response = await fetch(`/ipc/${encodeURIComponent(`plugin:sql|${command}`)}`, {
        method: 'POST',
        headers: {
          Authorization: `Bearer ${sessionStorage.getItem('quillmer-ipc-token') ?? ''}`,
          'X-Quillmer-Window': 'main',
          'Content-Type': 'application/json',
        },
        body: JSON.stringify({ db: 'sqlite:quillmer.db', query, values }),
      });
      if (!response.ok) throw new Error(`${query}: ${await response.text()}`);
      const answer = (await response.json()) as unknown;
      return Array.isArray(answer) ? (answer as Record<string, unknown>[]) : [];
    },
    { command, query, values },
  );
}

/** A business, its owner signed in, one item and an open shift; written through the page's bridge (setup and sign-in are not part of this file). */
async function seed(): Promise<void> {
  await page.evaluate(
    async ({ businessId, user }) => {
      const call = async (command: string, args: unknown) => {
        const response = await fetch(`/ipc/${encodeURIComponent(command)}`, {
          method: 'POST',
          headers: {
            Authorization: `Bearer ${sessionStorage.getItem('quillmer-ipc-token') ?? ''}`,
            'X-Quillmer-Window': 'main',
            'Content-Type': 'application/json',
          },
          body: JSON.stringify(args),
        });
        if (!response.ok) throw new Error(`${command}: ${await response.text()}`);
        return (await response.json()) as unknown;
      };
      const db = 'sqlite:quillmer.db';
      const key = await call('get_or_create_db_key', { workspace: 'own' });
      await call('plugin:sql|load', { db, key });
      const deviceId = localStorage.getItem('device_id') ?? 'GEN-L-e2e';
      const now = new Date().toISOString().slice(0, 19).replace('T', ' ');
      const run = (query: string, values: unknown[]) => call('plugin:sql|execute', { db, query, values });
      await run('INSERT INTO businesses (id, name, created_at) VALUES (?, ?, ?)', [businessId, 'Madina General Store', now]);
      await run('INSERT INTO devices (id, business_id, created_at) VALUES (?, ?, ?)', [deviceId, businessId, now]);
      await run('INSERT INTO meta (device_id, business_id, created_at) VALUES (?, ?, ?)', [deviceId, businessId, now]);
      await run('INSERT INTO users (id, business_id, device_id, name, pin_hash, role, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)', [user.id, businessId, deviceId, user.name, 'x', user.role, now]);
      await run('INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', ['p-tea', businessId, deviceId, 'Green Tea', now]);
      await run('INSERT INTO variants (id, business_id, device_id, product_id, sku, price_cents, track_quantity, created_at) VALUES (?, ?, ?, ?, ?, ?, 0, ?)', ['v-tea', businessId, deviceId, 'p-tea', 'TEA-1', 45_000, now]);
      await run("INSERT INTO shifts (id, business_id, device_id, user_id, status, opening_cash_cents, opened_at, created_at) VALUES (?, ?, ?, ?, 'open', 0, ?, ?)", ['s-1', businessId, deviceId, user.id, now, now]);
      localStorage.setItem('quillmer-local-business-id', businessId);
      sessionStorage.setItem('auth-storage', JSON.stringify({ state: { currentUser: user, isAuthenticated: true }, version: 0 }));
    },
    { businessId: BUSINESS_ID, user: USER },
  );
}

async function go(hash: string): Promise<void> {
  await page.evaluate((h) => { window.location.hash = h; }, hash);
}

async function screenshot(name: string): Promise<void> {
  mkdirSync(resultsDir, { recursive: true });
  await page.screenshot({ path: new URL(name, resultsDir).pathname, fullPage: true });
}

describe('receipts page', () => {
  it('lists a counter sale with its takings, reprints its receipt and deletes it back into a cart', async () => {
    await go('#/pos');
    await page.reload();
    // Two teas, paid in cash at the counter.
    const card = page.getByRole('button', { name: 'Green Tea TEA-1', exact: true });
    await card.click();
    await card.click();
    await page.getByRole('complementary').getByRole('button', { name: 'Cash', exact: true }).click();
    await page.getByText('Order Complete!').waitFor();
    const [sold] = await sql('select', 'SELECT id, order_no, total_cents FROM orders');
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
    await screenshot('receipt-detail-en.png');

    // Reprint: the receipt goes into the print container and the browser is asked to print once.
    await dialog.getByRole('button', { name: 'Print' }).click();
    await expect.poll(() => page.evaluate(() => (window as unknown as { prints: number }).prints)).toBe(1);
    expect(await page.locator('#receipt-print-container').textContent()).toContain(orderNo);

    // Delete: the order is voided, the goods come back into a cart and the counter shows them.
    await dialog.getByRole('button', { name: 'Delete Order' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Delete order' }).click();
    await expect.poll(() => page.evaluate(() => window.location.hash)).toBe('#/pos');
    const [after] = await sql('select', 'SELECT status FROM orders WHERE id = ?', [sold?.id]);
    expect(after?.status).toBe('voided');
    await expect.poll(() => page.getByRole('complementary').getByText('Green Tea TEA-1').count()).toBe(1);

    // Rung up again from the refilled cart; the receipts page right to left lists only the new sale.
    await page.getByRole('complementary').getByRole('button', { name: 'Cash', exact: true }).click();
    await page.getByText('Order Complete!').waitFor();
    const [again] = await sql('select', "SELECT id, order_no FROM orders WHERE status = 'paid'");
    await page.evaluate(() => {
      localStorage.setItem('quillmer-locale', 'ar');
    });
    await go('#/pos/orders');
    await page.reload();
    await page.locator(`[data-receipt-row="${String(again?.order_no)}"]`).waitFor();
    expect(await page.locator('[data-receipt-row]').count()).toBe(1);
    await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    await screenshot('receipts-ar.png');
    await page.locator(`[data-receipt-row="${String(again?.order_no)}"]`).getByRole('button', { name: String(again?.order_no) }).click();
    await expect.poll(() => page.locator('[data-order-detail]').getAttribute('data-order-detail')).toBe(String(again?.id));
    await screenshot('receipt-detail-ar.png');
    expect(problems).toEqual([]);
  });

  it.each(['order-detail', 'order-receipt'])('opens a pasted "%s" address on another page straight after start', async (dialogId) => {
    const [order] = await sql('select', "SELECT id FROM orders WHERE status = 'paid'");
    await go(`#/customers?dialog=${dialogId}&dialog_id=${String(order?.id)}`);
    await page.reload();
    await expect.poll(() => page.locator('[data-order-detail]').getAttribute('data-order-detail')).toBe(String(order?.id));
    expect(await page.evaluate(() => window.location.hash)).toMatch(/^#\/customers/);
    expect(problems).toEqual([]);
  });
});
