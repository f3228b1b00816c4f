/**
 * One product with two variants, made through the item editor, in a real
 * browser against the real binary: every screen that lists or sells items
 * (the catalogue, the stock page, the counter's cards, the cart, the
 * completed sale and its printed receipt) tells the two apart by name.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NativeServer } from '../web/test/native-server.ts';
import {
  addItem,
  countPrintCalls,
  itemEditor,
  openOwnDevice,
  printCalls,
  screenshot as screenshotOf,
  setUpDeviceThroughScreens,
  sql,
  type OwnDevice,
} from './browser.ts';

const ADMIN = { businessName: 'Al-Noor Store', name: 'Sana Akhtar', pin: '24680' };
// The SKUs as the catalogue keeps them: size and colour words in their canonical short form.
// The SKUs are kept as typed (the editor only offers a tidier spelling).
const SMALL = 'Cotton T-Shirt Small / Red';
const LARGE = 'Cotton T-Shirt Large / Blue';

let device: OwnDevice | undefined;
let server: NativeServer;
let page: Page;
let problems: string[];

beforeAll(async () => {
  device = await openOwnDevice();
  ({ server, page, problems } = device);
  await countPrintCalls(page);
  await setUpDeviceThroughScreens(page, server.launchUrl, ADMIN);
}, 120_000);

afterAll(async () => {
  await device?.close();
});

const screenshot = (name: string) => screenshotOf(page, name, 'variant-names');

/** Stock kept for the item in the open editor, with its opening quantity. */
async function trackStock(qty: string): Promise<void> {
  await itemEditor(page).locator('[data-switch="track-quantity"] [role="switch"]').click();
  await itemEditor(page).locator('input[name="initial_qty"]').fill(qty);
}

/** The whitespace-folded text of an element. */
const textOf = async (locator: ReturnType<Page['locator']>) => ((await locator.innerText()) || '').replace(/\s+/g, ' ').trim();

describe('two variants of one product', () => {
  it('are made as one product through the item editor', async () => {
    await page.evaluate(() => { window.location.hash = '#/catalog/variants'; });
    await page.locator('[data-page="variants"]').waitFor();
    await addItem(page, { name: 'Cotton T-Shirt', sku: 'Small / Red', price: '1500' }, () => trackStock('12'));
    // The second item names the same product: leaving the name box links it to the product already there.
    await addItem(page, { name: 'Cotton T-Shirt', sku: 'Large / Blue', price: '1700' }, async () => {
      await itemEditor(page).locator('input[name="sku"]').focus();
      await expect.poll(() => itemEditor(page).getByText('A new product will be created').count()).toBe(0);
      await trackStock('8');
    });
    const rows = await sql<{ product_id: string; sku: string }>(page, 'SELECT product_id, sku FROM variants ORDER BY sku');
    expect(rows.map((r) => r.sku)).toEqual(['Large / Blue', 'Small / Red']);
    expect(new Set(rows.map((r) => r.product_id)).size).toBe(1);
  }, 120_000);

  it('are named apart on the catalogue and the stock page', async () => {
    await page.evaluate(() => { window.location.hash = '#/catalog/variants'; });
    const names = page.locator('[data-page="variants"] [data-item-name]');
    await expect.poll(() => names.count()).toBe(2);
    expect((await names.allInnerTexts()).sort()).toEqual([LARGE, SMALL]);
    await screenshot('catalogue.png');

    await page.evaluate(() => { window.location.hash = '#/stocks'; });
    const stock = page.locator('[data-page="stocks"] [data-item-name]');
    await expect.poll(() => stock.count()).toBe(2);
    expect((await stock.allInnerTexts()).sort()).toEqual([LARGE, SMALL]);
    await screenshot('stocks.png');
  }, 120_000);

  it('are named apart on the counter, in the cart, on the completed sale and its printed receipt', async () => {
    await page.evaluate(() => { window.location.hash = '#/pos'; });
    await page.getByLabel('Starting cash').fill('1000');
    await page.getByRole('button', { name: 'Start shift' }).click();
    await page.locator('[data-counter]').waitFor();
    const cards = page.locator('[data-slot="pos-cards"] [data-card] [data-item-name]');
    await expect.poll(() => cards.count()).toBe(2);
    expect((await cards.allInnerTexts()).sort()).toEqual([LARGE, SMALL]);

    const cart = page.locator('[data-cart-panel]');
    for (const name of [SMALL, LARGE]) {
      await page.locator('[data-slot="pos-cards"] [data-card]', { has: page.locator('[data-item-name]', { hasText: name }) }).getByRole('button').first().click();
    }
    const lines = cart.locator('[data-cart-line]');
    await expect.poll(() => lines.count()).toBe(2);
    const lineTexts = await Promise.all((await lines.all()).map(textOf));
    expect(lineTexts.filter((t) => t.includes(SMALL))).toHaveLength(1);
    expect(lineTexts.filter((t) => t.includes(LARGE))).toHaveLength(1);
    await screenshot('cart.png');

    await cart.locator('[data-total-field]').focus();
    await page.keyboard.press('w');
    const done = page.getByRole('dialog', { name: 'Order Complete!' });
    await done.waitFor();
    const shown = await textOf(done);
    expect(shown).toContain(SMALL);
    expect(shown).toContain(LARGE);
    await screenshot('sale.png');

    const before = await printCalls(page);
    await page.keyboard.press('p');
    await expect.poll(() => printCalls(page)).toBe(before + 1);
    const printed = await textOf(page.locator('#receipt-print-container'));
    expect(printed).toContain(SMALL);
    expect(printed).toContain(LARGE);
    expect(problems).toEqual([]);
  }, 120_000);
});
