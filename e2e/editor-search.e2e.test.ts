/**
 * The editors' search boxes in a real browser against the real binary: an
 * imported item without a SKU picked from the product list of the sales
 * invoice and purchase editors stays linked to its catalogue item and is
 * saved with it, and parties written in Urdu script are found by an Urdu
 * word in the sales, purchase and exchange editors.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NativeServer } from '../web/test/native-server.ts';
import { reload, seedSignedInOwner, sql as sqlOn, type OwnDevice, openAtDeviceSetup, sqlNow } from './browser.ts';

const BUSINESS_ID = '6d1f0e2a-4b3c-4a5d-8e6f-7a8b9c0d1e2f';
const USER = { id: 'u-owner-search', name: 'Kamran Iqbal', role: 'admin' };

let device: OwnDevice | undefined;
let server: NativeServer;
let page: Page;

beforeAll(async () => {
  device = await openAtDeviceSetup();
  ({ server, page } = device);
  await seed();
}, 120_000);

afterAll(async () => {
  await device?.close();
});

const sql = <T = Record<string, unknown>>(query: string, values: unknown[] = []) => sqlOn<T>(page, query, values);

/** An imported kettle without a SKU or barcode, a customer and a supplier named in Urdu. */
async function seed(): Promise<void> {
  const now = sqlNow();
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Multan Electric', user: USER, now });
  await sql('INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', ['p-kettle', BUSINESS_ID, deviceId, 'Electric Kettle', now]);
  await sql('INSERT INTO variants (id, business_id, device_id, product_id, sku, price_cents, track_quantity, search_name, created_at) VALUES (?, ?, ?, ?, NULL, ?, 0, ?, ?)', [
    'v-kettle',
    BUSINESS_ID,
    deviceId,
    'p-kettle',
    350_000,
    'electric kettle',
    now,
  ]);
  await sql('INSERT INTO customers (id, business_id, device_id, name, phone, created_at) VALUES (?, ?, ?, ?, ?, ?)', ['c-ahmad', BUSINESS_ID, deviceId, 'احمد علی', '03211234567', now]);
  await sql('INSERT INTO customers (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', ['c-bilal', BUSINESS_ID, deviceId, 'Bilal Stores', now]);
  // Exchanges are off in a business that has not chosen its models yet.
  await sql("UPDATE businesses SET settings_json = json_set(COALESCE(settings_json, '{}'), '$.features.capabilities.exchanges', json('true'))");
  await sql('INSERT INTO suppliers (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', ['s-haji', BUSINESS_ID, deviceId, 'حاجی ٹریڈرز', now]);
}

async function open(hash: string, pageName: string): Promise<ReturnType<Page['locator']>> {
  await page.evaluate((h) => { window.location.hash = h; }, hash);
  await reload(page);
  const editor = page.locator(`[data-page="${pageName}"]`);
  await editor.waitFor();
  await page.waitForLoadState('networkidle');
  return editor;
}

/**
 * Once a save is in the database the editor still leaves for its list: the next test's address set before
 * that would be replaced by the list's, so a test that saved waits for the editor to be gone.
 */
async function editorLeft(pageName: string): Promise<void> {
  await page.locator(`[data-page="${pageName}"]`).waitFor({ state: 'detached', timeout: 20_000 });
}

/** Types at a person's pace and clicks the listed option holding that text. */
async function pick(box: ReturnType<Page['locator']>, text: string, option: string | RegExp): Promise<void> {
  await box.click();
  await page.keyboard.type(text, { delay: 60 });
  await page.getByRole('option', { name: option }).first().click();
}

describe('editor search boxes', () => {
  it('sales invoice: an Urdu customer is found and a listed item without a SKU is linked and saved', async () => {
    const editor = await open('#/sales/new', 'sales-invoice-editor');
    await pick(editor.getByRole('combobox', { name: 'Customer' }), 'احمد', /احمد علی/);
    await expect.poll(() => editor.getByRole('combobox', { name: 'Customer' }).inputValue()).toBe('احمد علی');

    await editor.locator('[data-add-row]').click();
    const row = editor.locator('tr[data-row="0"]');
    // The name typed in full and the first line taken: the listed item, not a new product of that name.
    await pick(row.getByRole('combobox', { name: 'Product 1' }), 'Electric Kettle', /Electric Kettle/);
    await expect.poll(() => row.getByLabel('Price 1').inputValue()).toBe('3500');
    // Linked to the catalogue item: no "new product" hint under the line.
    expect(await row.textContent()).not.toContain('Not in your catalog yet');
    await row.getByLabel('Qty 1').fill('2');
    await editor.locator('[data-save]').click();
    await expect.poll(() => sql<{ customer_id: string; total_cents: number }>('SELECT customer_id, total_cents FROM sales_invoices'), { timeout: 20_000 }).toEqual([
      { customer_id: 'c-ahmad', total_cents: 700_000 },
    ]);
    expect(await sql('SELECT variant_id, qty FROM sales_invoice_items')).toEqual([{ variant_id: 'v-kettle', qty: 20_000 }]);
    // No second product was made for the line.
    expect(await sql('SELECT id FROM variants')).toEqual([{ id: 'v-kettle' }]);
    await editorLeft('sales-invoice-editor');
  });

  it('purchase: an Urdu supplier is found and a listed item without a SKU is received against it', async () => {
    const editor = await open('#/purchases/new', 'purchase-editor');
    await pick(editor.getByLabel('Supplier', { exact: true }), 'حاجی', /حاجی ٹریڈرز/);
    await editor.locator('[data-add-row]').click();
    const row = editor.locator('tr[data-row="0"]');
    // The name typed in full and the first line taken: the listed item, not a new product of that name.
    await pick(row.getByRole('combobox', { name: 'Product 1' }), 'Electric Kettle', /Electric Kettle/);
    expect(await row.locator('[data-new-product]').count()).toBe(0);
    await row.getByLabel('Qty 1').fill('3');
    await row.getByLabel('Cost 1').fill('2500');
    await editor.locator('[data-save]').click();
    await expect.poll(() => sql<{ supplier_id: string }>('SELECT supplier_id FROM purchases'), { timeout: 20_000 }).toEqual([{ supplier_id: 's-haji' }]);
    expect(await sql<{ variant_id: string }>('SELECT variant_id FROM purchase_items')).toEqual([{ variant_id: 'v-kettle' }]);
    expect(await sql('SELECT id FROM variants')).toEqual([{ id: 'v-kettle' }]);
    await editorLeft('purchase-editor');
  });

  it('sales invoice open in two tabs: the second save is refused with a clear message, the first kept', async () => {
    const [inv] = await sql<{ id: string }>('SELECT id FROM sales_invoices');
    const path = `#/sales/edit/${String(inv?.id)}`;
    const first = await open(path, 'sales-invoice-editor');
    const other = await device?.browser.context.newPage();
    if (!other) throw new Error('no second tab');
    await other.goto(server.launchUrl);
    await other.locator('[data-app-root]').waitFor();
    // The second tab is signed in as the first one is (the session lives per tab).
    await other.evaluate((user) => { sessionStorage.setItem('auth-storage', JSON.stringify({ state: { currentUser: user, isAuthenticated: true }, version: 0 })); }, USER);
    await other.evaluate((h) => { window.location.hash = h; }, path);
    await reload(other);
    const second = other.locator('[data-page="sales-invoice-editor"]');
    await expect.poll(() => second.locator('tr[data-row="0"]').getByLabel('Qty 1').inputValue(), { timeout: 20_000 }).toBe('2');
    await expect.poll(() => first.locator('tr[data-row="0"]').getByLabel('Qty 1').inputValue()).toBe('2');

    await first.locator('tr[data-row="0"]').getByLabel('Qty 1').fill('4');
    await first.locator('[data-save]').click();
    // The purchase before put the kettle in stock: the 4 may come from two batches, one line each.
    const sold = () => sql<{ qty: number }>('SELECT SUM(qty) AS qty FROM sales_invoice_items');
    await expect.poll(sold, { timeout: 20_000 }).toEqual([{ qty: 40_000 }]);

    await second.locator('tr[data-row="0"]').getByLabel('Qty 1').fill('5');
    await second.locator('[data-save]').click();
    await expect.poll(() => second.locator('[data-form-error]').textContent(), { timeout: 20_000 }).toContain('changed somewhere else after you opened it');
    expect(await sold()).toEqual([{ qty: 40_000 }]);
    await other.close();
  });

  it('exchange: an Urdu customer is found by one of its words', async () => {
    const editor = await open('#/exchanges/new', 'exchange-editor');
    const party = editor.locator('[data-cell="party"] input');
    await party.click();
    await page.keyboard.type('علی', { delay: 60 });
    await expect.poll(() => page.getByRole('option').allTextContents()).toEqual([expect.stringContaining('احمد علی')]);
  });
});
