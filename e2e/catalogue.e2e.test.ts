/**
 * The catalogue and stock screens in a real browser against the real
 * binary, on a data folder of this file's own: an item with two variants
 * and an alternate unit, its stock adjusted and found in its history, a
 * scheme that runs, and the editor refusing bad input.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NativeServer } from '../web/test/native-server.ts';
import {
  fillItem as fillItemOn,
  itemEditor,
  openNewItem,
  openOwnDevice,
  reload,
  saveItem as saveItemOn,
  screenshot as screenshotOf,
  seedSignedInOwner,
  sql,
  type ItemFields,
  type OwnDevice,
} from './browser.ts';

const BUSINESS_ID = '5c1f3a70-2b4e-4d8a-9e61-7a0b3c2d1e90';
const USER = { id: 'u-owner-1', name: 'Sana Akhtar', role: 'admin' };

let device: OwnDevice | undefined;
let server: NativeServer;
let page: Page;
let problems: string[];

beforeAll(async () => {
  device = await openOwnDevice();
  ({ server, page, problems } = device);
  await page.goto(server.launchUrl);
  // The boot has migrated the database once the gate asks for device setup.
  await page.locator('[data-device-setup]').waitFor();
  // The setup and sign-in screens are not part of this file.
  await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Al-Noor Store', user: USER, now: '2026-01-01 09:00:00' });
  await page.evaluate(() => { window.location.hash = '#/catalog/variants'; });
  await reload(page);
  await page.locator('[data-page="variants"]').waitFor();
}, 120_000);

afterAll(async () => {
  await device?.close();
});

const screenshot = (name: string) => screenshotOf(page, name);

const editor = () => itemEditor(page);
const openAdd = () => openNewItem(page);
const fillItem = (fields: ItemFields) => fillItemOn(page, fields);

async function trackStock(qty: string): Promise<void> {
  await editor().locator('[data-switch="track-quantity"] [role="switch"]').click();
  await editor().locator('input[name="initial_qty"]').fill(qty);
}

const saveItem = () => saveItemOn(page);

async function itemCount(): Promise<number> {
  const rows = await sql<{ n: number }>(page, 'SELECT COUNT(*) AS n FROM variants WHERE deleted_at IS NULL');
  return rows[0]?.n ?? -1;
}

describe('catalogue and stock', () => {
  it('creates an item with two variants and an alternate unit and lists both', async () => {
    await openAdd();
    await fillItem({ name: 'Nido Milk Powder', sku: '400 GM', price: '950', barcode: '8901000000017' });
    await trackStock('12');
    await editor().locator('[data-switch="alt-units"] [role="switch"]').click();
    const unit = editor().locator('[data-alt-unit-row="0"]');
    await unit.getByRole('combobox', { name: 'Unit name' }).fill('CTN');
    await unit.locator('input[inputmode="decimal"]').first().fill('24');
    await screenshot('catalogue-editor.png');
    await saveItem();

    // The second variant joins the same product, picked by its exact name.
    await openAdd();
    await fillItem({ name: 'Nido Milk Powder', sku: '900 GM', price: '1950' });
    await trackStock('5');
    await saveItem();

    const rows = page.locator('[data-variant-row]');
    await expect.poll(() => rows.count()).toBe(2);
    const table = (await page.locator('[data-page="variants"]').textContent()) ?? '';
    expect(table).toContain('400 GM');
    expect(table).toContain('900 GM');
    // The alternate unit shows as its flag with the unit and what it holds.
    await expect.poll(() => page.locator('[data-flag^="Other units: CTN • 24"]').count()).toBe(1);
    const products = (await sql<{ n: number }>(page, 'SELECT COUNT(DISTINCT product_id) AS n FROM variants WHERE deleted_at IS NULL'))[0]?.n;
    expect(products).toBe(1);
    // The list narrows by category and by the items' base unit.
    expect(await page.locator('[data-page="variants"] [data-slot="faceted-filter"]').allTextContents()).toEqual(['Category', 'Unit']);
    await screenshot('catalogue-items.png');
    expect(problems).toEqual([]);
  });

  it('adds many items of one product at once, flagging repeats in the list and SKUs the product has', async () => {
    await openAdd();
    await editor().getByRole('button', { name: 'Many items' }).click();
    await editor().getByLabel('Product name').fill('Dove Shampoo');
    await editor().locator('input[name="price"]').fill('450');
    const cell = (row: number, field: string) => editor().locator(`[data-bulk-row="${row}"] [data-field="${field}"]`);
    await cell(0, 'sku').fill('180ml');
    await cell(0, 'sku').press('Enter');
    await cell(0, 'barcode').press('Enter');
    await cell(0, 'price').press('Enter');
    // From the last cell of the last row, Enter starts a new row.
    await cell(1, 'sku').waitFor();
    await cell(1, 'sku').fill('180 ML');
    expect(await editor().locator('[data-bulk-row="1"] [data-row-error]').textContent()).toBe('Same SKU appears twice in the list');
    await cell(1, 'sku').fill('360ml');
    await cell(1, 'price').fill('800');
    await screenshot('catalogue-bulk.png');
    await editor().locator('[data-save]').click();
    await editor().waitFor({ state: 'detached' });
    const table = page.locator('[data-page="variants"]');
    await expect.poll(async () => (await table.textContent())?.includes('360 ML')).toBe(true);
    expect(await table.textContent()).toContain('180 ML');

    const before = await itemCount();
    await openAdd();
    await editor().getByRole('button', { name: 'Many items' }).click();
    await editor().getByLabel('Product name').fill('Nido Milk Powder');
    await editor().locator('input[name="price"]').fill('950');
    await cell(0, 'sku').fill('400gm');
    await editor().locator('[data-save]').click();
    await editor().locator('[data-bulk-row="0"] [data-row-error]').waitFor();
    expect(await editor().locator('[data-bulk-row="0"] [data-row-error]').textContent()).toBe('SKU already used');
    expect(await itemCount()).toBe(before);
    await cell(0, 'sku').fill('');
    await editor().getByRole('button', { name: 'Cancel' }).last().click();
    const discard = page.getByRole('button', { name: 'Discard changes' });
    if (await discard.isVisible()) await discard.click();
    await editor().waitFor({ state: 'detached' });
    expect(problems).toEqual([]);
  });

  it('edits an item and its product: a new price, and a category typed in that is created on save', async () => {
    const row = page.locator('tr', { has: page.getByText('900 GM', { exact: true }) });
    await row.getByRole('button', { name: 'Edit item' }).click();
    await page.locator('[data-variant-editor="edit"]').waitFor();
    const save = editor().locator('[data-save]');
    // Nothing changed yet: nothing to save.
    await expect.poll(() => save.isDisabled()).toBe(true);
    await editor().locator('input[name="price"]').fill('1999');
    await saveItem();
    await expect.poll(async () => row.textContent()).toContain('1,999');

    await row.getByRole('button', { name: 'Edit product' }).click();
    const product = page.locator('[data-product-editor]');
    await product.waitFor();
    const category = product.getByRole('combobox', { name: 'Category' });
    expect(await category.getAttribute('placeholder')).toBe('Pick or type a category');
    // The business has no category yet: its empty list says so.
    await category.click();
    await expect.poll(() => page.getByText('No categories found.').count()).toBe(1);
    await category.fill('Dairy');
    await product.getByRole('button', { name: 'Save' }).click();
    await product.waitFor({ state: 'detached' });
    // The category belongs to the product, so both of its items show it.
    await expect.poll(() => page.locator('tr', { hasText: 'Nido Milk Powder' }).filter({ hasText: 'Dairy' }).count()).toBe(2);

    // The category's chip carries the category's icon, and both chips of a name have one colour.
    await sql(page, "UPDATE product_categories SET icon = 'LibraryBig' WHERE name = 'Dairy'");
    await reload(page);
    const chips = page.locator('[data-item-chip="category"]', { hasText: 'Dairy' });
    await expect.poll(() => chips.count()).toBe(2);
    expect(await chips.first().locator('svg').count()).toBe(1);
    const classes = await chips.evaluateAll((els) => els.map((el) => el.className));
    expect(classes[0]).toMatch(/\bbg-/);
    expect(classes[0]).toBe(classes[1]);
    expect(problems).toEqual([]);
  });

  it('refuses a missing name, a duplicate barcode and a zero unit factor, and saves nothing', async () => {
    const before = await itemCount();
    await openAdd();
    await fillItem({ name: '', sku: 'X1', price: '10', barcode: '8901000000017' });
    await editor().locator('[data-switch="alt-units"] [role="switch"]').click();
    await editor().locator('[data-alt-unit-row="0"]').getByRole('combobox', { name: 'Unit name' }).fill('BOX');
    await editor().locator('[data-alt-unit-row="0"] input[inputmode="decimal"]').first().fill('0');
    await editor().locator('[data-error-for="barcode"]').waitFor();
    expect(await editor().locator('[data-error-for="barcode"]').textContent()).toBe('Barcode already used by another product');
    // The taken barcode blocks saving outright.
    expect(await editor().locator('[data-save]').isDisabled()).toBe(true);
    await editor().locator('input[name="barcode"]').fill('');
    await editor().locator('[data-save]').click();
    expect(await editor().locator('[data-error-for="product_name"]').textContent()).toBe('Product name must be at least 2 characters');
    expect(await editor().locator('[data-error-for="alt_units.0.factor"]').textContent()).toBe('Must be more than 0');
    await screenshot('catalogue-editor-errors.png');
    expect(await itemCount()).toBe(before);
    await editor().getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('button', { name: 'Discard changes' }).click();
    await editor().waitFor({ state: 'detached' });
  });

  it('adjusts an item on the stock page and finds the movement in its history', async () => {
    await page.goto(`${server.baseUrl}/#/stocks`);
    const row = page.locator('tr', { has: page.getByText('400 GM', { exact: true }) });
    await row.waitFor();
    await row.getByRole('button', { name: 'Adjust stock' }).click();
    const dialog = page.locator('[data-stock-adjust]');
    await dialog.waitFor();
    expect(await dialog.locator('[data-current-qty]').textContent()).toBe('12');
    await dialog.locator('input[name="new_qty"]').fill('9');
    expect(await dialog.locator('[data-delta]').textContent()).toBe('-3');
    await dialog.locator('input[name="reason"]').fill('Two tins damaged, one expired');
    await dialog.locator('[data-save]').click();
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(async () => row.locator('[data-stock-level]').first().textContent()).toBe('9');

    await row.getByRole('button', { name: 'Stock history' }).click();
    const history = page.locator('[data-stock-history]');
    await history.locator('[data-movement="adjust"]').waitFor();
    const adjust = history.locator('[data-movement="adjust"]').first();
    expect(await adjust.textContent()).toContain('Two tins damaged, one expired');
    expect(await adjust.locator('[data-delta]').textContent()).toBe('-3');
    await screenshot('stock-history.png');
    await page.keyboard.press('Escape');
    await history.waitFor({ state: 'detached' });
    expect(problems).toEqual([]);
  });

  it('creates a scheme from a template and shows it running', async () => {
    await page.goto(`${server.baseUrl}/#/catalog/promotions`);
    await page.locator('[data-page="promotions"]').waitFor();
    await page.getByRole('button', { name: 'Add scheme' }).click();
    const dialog = page.locator('[data-promotion-editor]');
    await dialog.waitFor();
    await dialog.locator('input[name="name"]').fill('Weekend treat');
    await dialog.locator('[data-template="billOff"]').click();
    const preview = (await dialog.locator('[data-preview]').textContent()) ?? '';
    expect(preview).toMatch(/Everyone get .*200.* off the bill on bills over .*5,000/);
    await screenshot('scheme-editor.png');
    await dialog.locator('[data-save]').click();
    await dialog.waitFor({ state: 'detached' });
    const badge = page.locator('[data-promotion-row]').locator('xpath=ancestor::tr').locator('[data-state]');
    await expect.poll(() => badge.textContent()).toBe('Running');
    await screenshot('schemes.png');
    expect(problems).toEqual([]);
  });

  it('fits a new item\'s batch rows, the expiry control inside the dialog, on a laptop and a phone screen', async () => {
    for (const [width, height] of [[1366, 768], [390, 844]] as const) {
      await page.setViewportSize({ width, height });
      await page.goto(`${server.baseUrl}/#/catalog/variants`);
      await page.locator('[data-page="variants"]').waitFor();
      await openAdd();
      await editor().locator('[data-switch="track-expiry"] [role="switch"]').click();
      const batches = editor().locator('[data-section="batches"]');
      if ((await batches.locator('[data-batch-row]').count()) === 0) await batches.getByRole('button', { name: 'Add batch' }).click();
      await batches.locator('[data-batch-row="0"]').waitFor();
      await batches.locator('[data-batch-row="0"]').scrollIntoViewIfNeeded();
      await screenshot(`batch-rows-${String(width)}.png`);
      const cut = await editor().evaluate((el) => {
        const box = el.getBoundingClientRect();
        const scrolls = [el, ...el.querySelectorAll('*')]
          .filter((node) => ['auto', 'scroll'].includes(getComputedStyle(node).overflowX) && node.scrollWidth > node.clientWidth)
          .map((node) => `scrolls sideways: ${node.tagName}`);
        const outside = [...el.querySelectorAll('[data-batch-row] *')]
          .map((node) => ({ node, rect: node.getBoundingClientRect() }))
          .filter(({ rect }) => rect.width > 0 && (rect.left < box.left - 0.5 || rect.right > box.right + 0.5))
          .map(({ node }) => `outside: ${node.getAttribute('aria-label') ?? node.tagName}`);
        return [...scrolls, ...new Set(outside)];
      });
      expect({ width, cut }).toEqual({ width, cut: [] });
      expect(await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth)).toBeLessThanOrEqual(0);
      // Leaving the unsaved editor would ask first: the page starts over instead.
      await reload(page);
    }
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  it.each(['ur', 'ar'])('draws the pages right to left in %s', async (locale) => {
    await page.evaluate((value) => localStorage.setItem('quillmer-locale', value), locale);
    await reload(page);
    await page.locator('[data-app-root]').waitFor();
    for (const path of ['catalog/variants', 'stocks', 'catalog/promotions']) {
      await page.goto(`${server.baseUrl}/#/${path}`);
      await page.locator('[data-page]').first().waitFor();
      await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('rtl');
      // The page itself runs right to left, not only the frame around it.
      expect(await page.evaluate(() => getComputedStyle(document.querySelector('[data-page]') ?? document.body).direction)).toBe('rtl');
      await screenshot(`${path.replace('/', '-')}-${locale}.png`);
    }
    await page.goto(`${server.baseUrl}/#/catalog/variants`);
    await page.locator('[data-variant-row]').first().waitFor();
    await page.locator('[data-page="variants"] header button').last().click();
    await editor().waitFor();
    await screenshot(`catalogue-editor-${locale}.png`);
    await page.keyboard.press('Escape');
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'en'));
    await reload(page);
    expect(problems).toEqual([]);
  });
});
