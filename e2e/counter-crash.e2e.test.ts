/**
 * A sale is made once when the program is killed at the worst moment: the
 * sale committed, the stored cart not yet emptied. The counter screen sells
 * for cash (Ctrl+W) and is held right after the commit; the program is ended
 * with SIGKILL and started again on the same data folder and port. The cart
 * comes back as it was; completing it shows the stored sale's receipt and
 * says it had already been made: one order, the stock taken once.
 */
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startNativeServer, type NativeServer } from '../web/test/native-server.ts';
import { freePort } from '../web/test/ports.ts';
import { openBrowser, reload, screenshot, seedSignedInOwner, sql as sqlOn, sqlNow, type Browser } from './browser.ts';

const BUSINESS_ID = '3f0c1a52-7b9e-4d21-8c6a-5e2b9d7f4a10';
const USER = { id: 'u-owner-crash', name: 'Bilal Qureshi', role: 'admin' };

const dataDir = mkdtempSync(join(tmpdir(), 'quillmer-crash-'));
let port = 0;
let server: NativeServer | undefined;
let browser: Browser | undefined;
let page: Page;

const sql = <T = Record<string, unknown>>(query: string, values: unknown[] = []) => sqlOn<T>(page, query, values);
const cart = () => page.locator('[data-cart-panel]');

async function toCounter(): Promise<void> {
  await page.evaluate(() => {
    window.location.hash = '#/pos';
  });
  await page.locator('[data-counter]').waitFor({ timeout: 60_000 });
}

beforeAll(async () => {
  port = await freePort();
  server = await startNativeServer(undefined, { dataDir, port });
  browser = await openBrowser();
  page = await browser.context.newPage();
  page.setDefaultTimeout(30_000);
  await page.goto(server.launchUrl);
  await page.locator('[data-device-setup]').waitFor({ timeout: 60_000 });
  const now = sqlNow();
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Qureshi General Store', user: USER, now });
  await sql('INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', ['p-rice', BUSINESS_ID, deviceId, 'Basmati Rice', now]);
  await sql('INSERT INTO variants (id, business_id, device_id, product_id, sku, price_cents, track_quantity, created_at) VALUES (?, ?, ?, ?, ?, ?, 1, ?)', [
    'v-rice',
    BUSINESS_ID,
    deviceId,
    'p-rice',
    'RICE-5',
    90_000,
    now,
  ]);
  await sql("INSERT INTO stocks (id, business_id, device_id, variant_id, batch_no, qty, cost_cents, created_at) VALUES ('s-rice', ?, ?, 'v-rice', 'MAIN', ?, 70000, ?)", [
    BUSINESS_ID,
    deviceId,
    5 * 10_000,
    now,
  ]);
  await sql("INSERT INTO shifts (id, business_id, device_id, user_id, status, opening_cash_cents, opened_at, created_at) VALUES ('s-crash', ?, ?, ?, 'open', 500000, ?, ?)", [
    BUSINESS_ID,
    deviceId,
    USER.id,
    now,
    now,
  ]);
}, 180_000);

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  rmSync(dataDir, { recursive: true, force: true });
});

const stockLeft = async () => (await sql<{ qty: number }>("SELECT qty FROM stocks WHERE variant_id = 'v-rice'"))[0]?.qty;
const orderRows = () => sql<{ id: string; order_no: string; total_cents: number }>("SELECT id, order_no, total_cents FROM orders WHERE status = 'paid'");

describe('a sale killed between its commit and the emptying of its cart', () => {
  it('comes back as its cart, and completing the cart shows the sale already made instead of a second one', async () => {
    await reload(page);
    await toCounter();
    await page.getByRole('button', { name: /Basmati Rice/ }).first().click();
    await cart().getByText(/Basmati Rice/).first().waitFor();

    // Held right after the commit, before the page empties the stored cart.
    await page.evaluate(() => {
      Object.assign(window, { __quillmerTestPause: 'sale-committed' });
    });
    await page.keyboard.press('Control+w');
    await page.waitForFunction(() => (window as unknown as { __quillmerTestPausedAt?: string }).__quillmerTestPausedAt === 'sale-committed', null, { timeout: 30_000 });
    // A sale that takes longer than a moment shows its button busy (one stored within it draws no busy state).
    await page.locator('[data-tender="cash"][aria-busy="true"]').waitFor();
    const [sold] = await orderRows();
    expect(sold?.total_cents).toBe(90_000);
    expect(await stockLeft()).toBe(4 * 10_000);

    // The program dies there, as a power cut or kill -9 would end it.
    const first = server;
    if (!first) throw new Error('no server');
    process.kill(first.pid, 'SIGKILL');
    await first.stop();
    server = await startNativeServer(undefined, { dataDir, port });
    // A new load of the page, as the program's next start opens it.
    await page.goto('about:blank');
    await page.goto(server.launchUrl);
    await toCounter();
    // The cart is back with its line, and with the id its sale was made under.
    await cart().getByText(/Basmati Rice/).first().waitFor();
    const kept = await page.evaluate(() => JSON.parse(localStorage.getItem('quillmer-pos-cart') ?? '{}') as { state?: { sale_id?: string } });

    // The cashier completes it: the receipt of the sale already made, said plainly.
    await page.keyboard.press('Control+w');
    const done = page.getByRole('dialog', { name: 'Order Complete!' });
    await done.waitFor();
    expect(await orderRows()).toEqual([sold]);
    expect(await stockLeft()).toBe(4 * 10_000);
    expect(kept.state?.sale_id).toBe(sold?.id);
    await expect.poll(async () => (await done.locator('[data-sale-already-made]').textContent()) ?? '').toContain('This sale had already been made: here is its receipt.');
    expect(await done.textContent()).toContain(sold?.order_no ?? '?');
    await screenshot(page, 'sale-already-made.png', 'counter-crash');
    await page.keyboard.press('Escape');
    await done.waitFor({ state: 'detached' });
    await expect.poll(() => cart().getByText(/Basmati Rice/).count()).toBe(0);

    expect(await orderRows()).toEqual([sold]);
    expect(await stockLeft()).toBe(4 * 10_000);
    expect(await sql("SELECT COUNT(*) AS n FROM stock_movements WHERE variant_id = 'v-rice' AND type = 'sale'")).toEqual([{ n: 1 }]);
    // The emptied cart lets its sale go: the next one is a sale of its own.
    expect(await page.evaluate(() => (JSON.parse(localStorage.getItem('quillmer-pos-cart') ?? '{}') as { state?: { sale_id?: string | null } }).state?.sale_id ?? null)).toBeNull();
  }, 240_000);
});
