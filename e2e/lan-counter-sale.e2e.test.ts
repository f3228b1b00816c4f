/**
 * A counter selling on the server's data, each device its own `quillmer
 * --serve` with its own data folder and browser, the server's LAN server on
 * a port this file chooses. The server device is set up and stocked
 * through its screens; the counter pairs by the PIN, signs in as the
 * server's user, finds the server's items on its grid, by search and by a
 * scan, sells for cash, creates an item on the spot straight into its cart,
 * and goes through a restart of the server in the middle of a sale: the
 * failed checkout writes nothing, keeps the cart and says so, and the retry
 * sells once. A commit whose answer is lost on the way back (the server
 * committed, the counter never heard) is completed again as the sale or the
 * invoice already stored, never a second one. Then a second counter and the
 * server's own counter sell at the same time as the first, and every sale
 * stands. The server's counter receipts show a counter's sale without a
 * Refresh, and a flood of wrong PINs after a restart of the server keeps out
 * only new devices (told the real wait): the paired counter pairs again by
 * itself and sells.
 */
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { freePort } from '../web/test/ports.ts';
import {
  addItem,
  callNativeOk,
  openOwnDevice,
  reload,
  scanCodes,
  screenshot,
  setDeviceKey,
  setUpDeviceThroughScreens,
  signInThroughPinPad,
  sql,
  typePin,
  type OwnDevice,
} from './browser.ts';

const ADMIN = { businessName: 'Noor Traders', name: 'Ayesha Malik', pin: '24680' };
const TEA_BARCODE = '4006381333931';

let serverDevice: OwnDevice;
let counterDevice: OwnDevice;
let lanPort = 0;
let pin = '';
// While this file exists, the server's next client commit is made and its answer lost on the way.
const faults = mkdtempSync(join(tmpdir(), 'quillmer-lan-faults-'));
const loseNextCommitAnswer = join(faults, 'lose-commit-answer');

beforeAll(async () => {
  [serverDevice, counterDevice] = await Promise.all([openOwnDevice({ env: { QUILLMER_TEST_LOSE_COMMIT_ANSWER: loseNextCommitAnswer } }), openOwnDevice()]);
}, 120_000);

afterAll(async () => {
  await Promise.all([serverDevice?.close(), counterDevice?.close()]);
  rmSync(faults, { recursive: true, force: true });
});

/** A fresh device made a counter of the server: paired by the PIN, signed in, at the till with its shift open. */
async function pairCounter(page: Page, launchUrl: string): Promise<void> {
  await page.goto(launchUrl);
  await page.locator('[data-app-root]').waitFor();
  await setDeviceKey(page, 'quillmer-lan-mode', 'client');
  await reload(page);
  await page.locator('[data-lan-login="discover"]').waitFor();
  await page.locator('[data-lan-address]').fill(`127.0.0.1:${lanPort}`);
  await page.locator('[data-lan-go]').click();
  await page.locator('[data-lan-login="pin"]').waitFor();
  await typePin(page, pin);
  await signInThroughPinPad(page, ADMIN.pin);
  await page.locator('[data-lan-badge="up"]').waitFor();
  await openTill(page);
}

/** The till, with the shift opened if this device has none open. */
async function openTill(page: Page): Promise<void> {
  await page.evaluate(() => {
    window.location.hash = '#/pos';
  });
  const search = page.getByRole('combobox', { name: 'Search products, SKU or barcode...' });
  const cash = page.getByLabel('Starting cash');
  // The shift's question may come up only once the page knows there is none open.
  await expect
    .poll(
      async () => {
        if (await cash.isVisible()) {
          await cash.fill('1000');
          await cash.press('Enter');
          return false;
        }
        return search.isVisible();
      },
      { timeout: 60_000 },
    )
    .toBe(true);
}

const cartOf = (page: Page) => page.getByRole('complementary');
const total = (page: Page) => cartOf(page).getByLabel('Total').inputValue();

/** Ctrl+W sells the cart for cash; answers once the receipt shows, and closes it. */
async function sellForCash(page: Page): Promise<string> {
  await page.keyboard.press('Control+w');
  const done = page.getByRole('dialog', { name: 'Order Complete!' });
  await done.waitFor({ timeout: 30_000 });
  const text = (await done.textContent()) ?? '';
  await page.keyboard.press('Escape');
  await done.waitFor({ state: 'detached' });
  await expect.poll(() => total(page)).toBe('0.00');
  return text;
}

const orderCount = async () => (await sql<{ n: number }>(serverDevice.page, "SELECT COUNT(*) AS n FROM orders WHERE status = 'paid'"))[0]?.n ?? 0;

describe('a counter selling on the server\'s data', () => {
  it('the server device is set up and stocked through its screens, and serves its shop', async () => {
    const server = serverDevice.page;
    await setUpDeviceThroughScreens(server, serverDevice.server.launchUrl, ADMIN);
    await server.evaluate(() => {
      window.location.hash = '#/catalog/variants';
    });
    await server.locator('[data-page="variants"]').waitFor();
    await addItem(server, { name: 'Green Tea', sku: 'TEA-1', barcode: TEA_BARCODE, price: '250' });
    await addItem(server, { name: 'White Sugar', sku: 'SUG-1', price: '180' });
    lanPort = await freePort();
    await setDeviceKey(server, 'quillmer-lan-mode', 'server');
    await callNativeOk(server, 'start_lan_server', { port: lanPort });
    pin = (await callNativeOk(server, 'get_server_pin')) as string;
    await reload(server);
    await server.locator('[data-lan-badge="server"]').waitFor();
  }, 180_000);

  it('sees the server\'s catalogue on its grid, by search and by a scan, and sells for cash', async () => {
    const counter = counterDevice.page;
    await pairCounter(counter, counterDevice.server.launchUrl);
    // The grid lists the server's items.
    await counter.getByRole('button', { name: 'Green Tea TEA-1' }).waitFor({ timeout: 30_000 });
    await counter.getByRole('button', { name: 'White Sugar SUG-1' }).waitFor();
    await screenshot(counter, 'lan-counter-grid.png');

    // By search: the typed name offers the item; Enter puts it in the cart.
    const search = counter.getByRole('combobox', { name: 'Search products, SKU or barcode...' });
    await search.fill('Sugar');
    await counter.getByRole('option', { name: /White Sugar/ }).first().waitFor();
    await counter.keyboard.press('Enter');
    await cartOf(counter).getByText('White Sugar SUG-1').waitFor();
    // By a scan of the barcode.
    await search.focus();
    await scanCodes(counter, TEA_BARCODE);
    await cartOf(counter).getByText('Green Tea TEA-1').waitFor();
    await expect.poll(() => total(counter)).toBe('430.00');

    const receipt = await sellForCash(counter);
    expect(receipt).toContain('Green Tea TEA-1');
    const counterId = await counter.evaluate(() => localStorage.getItem('device_id'));
    expect(await sql(serverDevice.page, "SELECT total_cents, device_id FROM orders WHERE status = 'paid'")).toEqual([
      { total_cents: 43000, device_id: counterId },
    ]);
    // Nothing of the sale went into the counter's own database.
    expect(await sql(counter, 'SELECT COUNT(*) AS n FROM orders')).toEqual([{ n: 0 }]);
  }, 240_000);

  it('creates an item on the spot: written once on the server, put in the cart once, and sold', async () => {
    const counter = counterDevice.page;
    const search = counter.getByRole('combobox', { name: 'Search products, SKU or barcode...' });
    await search.fill('Rose Water');
    await counter.getByRole('option', { name: /Create “Rose Water”/ }).click();
    const dialog = counter.getByRole('dialog', { name: 'Add a new item' });
    await dialog.waitFor();
    await dialog.locator('#qa-price').fill('120');
    await dialog.getByRole('button', { name: 'Add to cart' }).click();
    await dialog.waitFor({ state: 'detached', timeout: 30_000 });
    await cartOf(counter).getByText(/Rose Water/).first().waitFor();
    await expect.poll(() => total(counter)).toBe('120.00');
    expect(await cartOf(counter).getByText(/Rose Water/).count()).toBe(1);
    expect(await sql(serverDevice.page, "SELECT COUNT(*) AS n FROM products WHERE name = 'Rose Water'")).toEqual([{ n: 1 }]);
    const before = await orderCount();
    await sellForCash(counter);
    expect(await orderCount()).toBe(before + 1);
  }, 120_000);

  it('survives the server\'s restart in the middle of a sale: nothing written, the cart kept, the retry sells once', async () => {
    const counter = counterDevice.page;
    const server = serverDevice.page;
    const search = counter.getByRole('combobox', { name: 'Search products, SKU or barcode...' });
    await search.focus();
    await scanCodes(counter, TEA_BARCODE);
    await expect.poll(() => total(counter)).toBe('250.00');
    const before = await orderCount();

    await callNativeOk(server, 'stop_lan_server');
    await counter.keyboard.press('Control+w');
    const failed = counter.getByRole('dialog', { name: 'Checkout Failed' });
    await failed.waitFor({ timeout: 60_000 });
    expect(await failed.textContent()).toContain('The main computer cannot be reached, so the sale was not made. The cart is kept');
    await screenshot(counter, 'lan-counter-server-gone.png');
    expect(await orderCount()).toBe(before);

    // The server is back on its port with its PIN; its sessions are gone, the counter pairs again by itself.
    await callNativeOk(server, 'start_lan_server', { port: lanPort });
    await counter.keyboard.press('Escape');
    await failed.waitFor({ state: 'detached' });
    expect(await total(counter)).toBe('250.00');
    await sellForCash(counter);
    expect(await orderCount()).toBe(before + 1);
  }, 180_000);
});

describe('a commit whose answer is lost on its way back to the counter', () => {
  it.each([
    { how: 'breaks off after its headers', flag: 'orders' },
    // The browser sends a commit whose connection closed unanswered once more; the server no longer holds it.
    { how: 'is lost before its first byte', flag: 'orders before-any-byte' },
  ])('a sale whose answer $how: completed again after a reload, it shows the sale already made, and the server holds one order', async ({ flag }) => {
    const counter = counterDevice.page;
    const search = counter.getByRole('combobox', { name: 'Search products, SKU or barcode...' });
    await search.focus();
    await scanCodes(counter, TEA_BARCODE);
    await expect.poll(() => total(counter)).toBe('250.00');
    const before = await orderCount();

    writeFileSync(loseNextCommitAnswer, flag);
    await counter.keyboard.press('Control+w');
    const failed = counter.getByRole('dialog', { name: 'Checkout Failed' });
    await failed.waitFor({ timeout: 60_000 });
    // The server made the sale; the counter cannot know it, and says so rather than "not made".
    expect(existsSync(loseNextCommitAnswer)).toBe(false);
    expect(await orderCount()).toBe(before + 1);
    const told = (await failed.textContent()) ?? '';
    await counter.keyboard.press('Escape');
    await failed.waitFor({ state: 'detached' });
    // The cashier reloads the till, as one would with the main computer seemingly gone: the cart comes back.
    await reload(counter);
    await counter.getByRole('combobox', { name: 'Search products, SKU or barcode...' }).waitFor({ timeout: 30_000 });
    await expect.poll(() => total(counter), { timeout: 30_000 }).toBe('250.00');

    await counter.keyboard.press('Control+w');
    const done = counter.getByRole('dialog', { name: 'Order Complete!' });
    await done.waitFor({ timeout: 30_000 });
    expect(await orderCount()).toBe(before + 1);
    expect(await done.locator('[data-sale-already-made]').textContent()).toContain('This sale had already been made');
    expect(await done.textContent()).toContain('Green Tea TEA-1');
    await counter.keyboard.press('Escape');
    await done.waitFor({ state: 'detached' });
    await expect.poll(() => total(counter)).toBe('0.00');
    expect(await orderCount()).toBe(before + 1);
    expect(told).toContain('it is not known whether the sale was made');
  }, 180_000);

  it('an invoice: saved again after a reload, it is found already saved, and the server holds one', async () => {
    const counter = counterDevice.page;
    const server = serverDevice.page;
    const invoiceCount = async () => (await sql<{ n: number }>(server, 'SELECT COUNT(*) AS n FROM sales_invoices'))[0]?.n ?? 0;
    const editor = counter.locator('[data-page="sales-invoice-editor"]');
    await counter.evaluate(() => {
      window.location.hash = '#/sales/new';
    });
    await editor.waitFor({ timeout: 30_000 });
    const customer = editor.getByRole('combobox', { name: 'Customer' }).or(editor.getByLabel('Customer', { exact: true })).first();
    await customer.click();
    await customer.fill('Rashid Traders');
    await counter.keyboard.press('Escape');
    await editor.locator('[data-add-row]').click();
    await scanCodes(counter, TEA_BARCODE);
    await expect.poll(() => editor.locator('tr[data-row="0"]').getByLabel('SKU 1').inputValue()).toBe('TEA-1');
    // The editor keeps its draft as the cashier types.
    await expect.poll(() => counter.evaluate(() => localStorage.getItem('quillmer-sales-invoice-draft'))).toContain('TEA-1');
    const before = await invoiceCount();

    writeFileSync(loseNextCommitAnswer, 'sales_invoices');
    await counter.keyboard.press('Control+Enter');
    await expect.poll(() => existsSync(loseNextCommitAnswer), { timeout: 60_000 }).toBe(false);
    await expect.poll(invoiceCount).toBe(before + 1);
    const told = editor.getByText('it is not known whether this was saved');
    await told.waitFor({ timeout: 60_000 }).catch(() => undefined);
    const toldShown = await told.count();
    // The cashier reloads the page, as one would with the main computer seemingly gone; the draft
    // comes back with what was typed, and with the id its invoice went out under.
    await reload(counter);
    await editor.waitFor({ timeout: 30_000 });
    await expect.poll(() => editor.locator('tr[data-row="0"]').getByLabel('SKU 1').inputValue()).toBe('TEA-1');

    await counter.keyboard.press('Control+Enter');
    await expect.poll(() => counter.evaluate(() => window.location.hash), { timeout: 30_000 }).toContain('/sales/invoices');
    const [stored] = await sql<{ invoice_no: string }>(server, 'SELECT invoice_no FROM sales_invoices ORDER BY created_at DESC, rowid DESC LIMIT 1');
    expect(await invoiceCount()).toBe(before + 1);
    await counter.getByText(`Invoice ${stored?.invoice_no ?? '?'} had already been saved`).waitFor();
    expect(toldShown).toBe(1);
    await openTill(counter);
  }, 180_000);
});

describe('a price changed on the server', () => {
  it('reaches the counter\'s open cart on its next refresh', async () => {
    const counter = counterDevice.page;
    const server = serverDevice.page;
    const search = counter.getByRole('combobox', { name: 'Search products, SKU or barcode...' });
    await search.focus();
    await scanCodes(counter, TEA_BARCODE);
    await expect.poll(() => total(counter)).toBe('250.00');
    // Saved on the server, which tells its counters, as its item editor does.
    await sql(server, "UPDATE variants SET price_cents = 30000 WHERE sku = 'TEA-1'");
    await callNativeOk(server, 'broadcast_change', { table: 'variants' });
    await expect.poll(() => total(counter), { timeout: 30_000 }).toBe('300.00');
    await sellForCash(counter);
    expect(await sql(server, "SELECT total_cents FROM orders WHERE status = 'paid' ORDER BY created_at DESC, rowid DESC LIMIT 1")).toEqual([{ total_cents: 30000 }]);
    await sql(server, "UPDATE variants SET price_cents = 25000 WHERE sku = 'TEA-1'");
    await callNativeOk(server, 'broadcast_change', { table: 'variants' });
    // The server's own page was not told of the write made past its screens: it reads afresh.
    await reload(server);
    await search.focus();
    await scanCodes(counter, TEA_BARCODE);
    await expect.poll(() => total(counter), { timeout: 30_000 }).toBe('250.00');
    await sellForCash(counter);
  }, 120_000);
});

describe('three tills at once', () => {
  it('two counters and the server\'s own counter sell at the same time, and every sale stands', async () => {
    const second = await openOwnDevice();
    try {
      await pairCounter(second.page, second.server.launchUrl);
      const server = serverDevice.page;
      // The server's own screen, signed in still or again.
      const gate = server.locator('[data-pin-login="list"]');
      const frame = server.locator('[data-layout]');
      await expect.poll(async () => (await gate.count()) + (await frame.count()), { timeout: 30_000 }).toBeGreaterThan(0);
      if (await gate.count()) await signInThroughPinPad(server, ADMIN.pin);
      await openTill(server);
      const tills = [counterDevice.page, second.page, server];
      const before = await orderCount();
      // Only what these sales log counts: the restart's failed checkout above was expected.
      const logged = [counterDevice, second, serverDevice].map((d) => d.problems.length);
      const rounds = 3;
      for (let round = 0; round < rounds; round += 1) {
        for (const till of tills) {
          const search = till.getByRole('combobox', { name: 'Search products, SKU or barcode...' });
          await search.focus();
          await scanCodes(till, TEA_BARCODE);
          await expect.poll(() => total(till)).toBe('250.00');
        }
        // All three press Ctrl+W together.
        const receipts = await Promise.all(tills.map((till) => sellForCash(till)));
        for (const receipt of receipts) expect(receipt).toContain('Green Tea TEA-1');
      }
      expect(await orderCount()).toBe(before + rounds * tills.length);
      [counterDevice, second, serverDevice].forEach((d, i) => {
        expect(d.problems.slice(logged[i]).filter((p) => /Checkout failed|not open|database is locked/i.test(p))).toEqual([]);
      });
    } finally {
      await second.close();
    }
  }, 300_000);
});

describe('the server device following its counters', () => {
  it('shows a counter\'s sale on its counter receipts at once, without a Refresh', async () => {
    const server = serverDevice.page;
    const counter = counterDevice.page;
    await server.evaluate(() => {
      window.location.hash = '#/pos/orders';
    });
    const sold = server.locator('[data-figure="orders"]');
    await sold.waitFor({ timeout: 30_000 });
    const before = Number(await sold.textContent());
    const search = counter.getByRole('combobox', { name: 'Search products, SKU or barcode...' });
    await search.focus();
    await scanCodes(counter, TEA_BARCODE);
    await expect.poll(() => total(counter)).toBe('250.00');
    await sellForCash(counter);
    // Well inside the 13 s the page used to stay stale for.
    await expect.poll(async () => Number(await sold.textContent()), { timeout: 8_000 }).toBe(before + 1);
  }, 120_000);
});

describe('pairing under a flood of wrong PINs', () => {
  /** 100 wrong PINs from 20 addresses, as one device on the shop's network can send in a moment. */
  async function flood(): Promise<void> {
    const wrong = pin === '00000' ? '00001' : '00000';
    for (let i = 0; i < 100; i += 1) {
      const reply = await postFrom(`127.0.1.${1 + (i % 20)}`, '/api/auth', { server_pin: wrong, device_id: `stranger-${i}` });
      expect([401, 429]).toContain(reply.status);
    }
  }

  it('keeps the paired counter selling across a server restart, and tells a new device the real wait', async () => {
    const server = serverDevice.page;
    const counter = counterDevice.page;
    await callNativeOk(server, 'stop_lan_server');
    await callNativeOk(server, 'start_lan_server', { port: lanPort });
    await flood();
    const stranger = await postFrom('127.0.0.40', '/api/auth', { server_pin: pin, device_id: 'new-till' });
    expect(stranger.status).toBe(429);
    expect(JSON.parse(stranger.body)).toMatchObject({
      error: 'Pairing is paused after too many incorrect PINs. Wait 5 minutes and try again.',
      retry_after: 300,
    });
    // The counter's session ended with the restart; it pairs again by itself, through the pause.
    const before = await orderCount();
    const search = counter.getByRole('combobox', { name: 'Search products, SKU or barcode...' });
    await search.focus();
    await scanCodes(counter, TEA_BARCODE);
    await expect.poll(() => total(counter)).toBe('250.00');
    await sellForCash(counter);
    expect(await orderCount()).toBe(before + 1);
    // A fresh start forgets the pause for whatever runs after this file's tests.
    await callNativeOk(server, 'stop_lan_server');
    await callNativeOk(server, 'start_lan_server', { port: lanPort });
  }, 180_000);
});

/** One POST to the server's LAN port from a loopback address of its own. */
function postFrom(from: string, path: string, body: unknown): Promise<{ status: number; body: string }> {
  return new Promise((resolve, reject) => {
    const text = JSON.stringify(body);
    const req = request(
      { host: '127.0.0.1', port: lanPort, path, method: 'POST', localAddress: from, agent: false, headers: { 'content-type': 'application/json' } },
      (res) => {
        let data = '';
        res.setEncoding('utf8');
        res.on('data', (chunk: string) => (data += chunk));
        res.on('end', () => {
          resolve({ status: res.statusCode ?? 0, body: data });
        });
      },
    );
    req.on('error', reject);
    req.end(text);
  });
}
