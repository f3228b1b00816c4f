/**
 * The sales invoice editor on a phone, in a real browser against the real
 * binary: the lines are cards, each typed in its own dialog ("Item n",
 * "Add another item", "Done") with the camera beside the product box; a save with a faulty line opens that line
 * at its box; a card opens its line again; the invoice is saved with what
 * the dialogs took. The same dialog in Urdu, right to left. Screenshots go
 * to test-results/sales-invoice-phone/.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it, onTestFailed } from 'vitest';
import { historySettled, type OwnDevice, reload, screenshot as screenshotOf, seedSignedInOwner, sql as sqlOn, openAtDeviceSetup, sqlNow, visualOf } from './browser.ts';

const BUSINESS_ID = '7c3e9a15-4b2d-4e6f-9a81-2d3e4f5a6b72';
const USER = { id: 'u-owner-sip', name: 'Naveed Akhtar', role: 'admin' };

let device: OwnDevice | undefined;
let page: Page;
let problems: string[];

beforeAll(async () => {
  device = await openAtDeviceSetup((p) => p.setViewportSize({ width: 390, height: 844 }));
  ({ page, problems } = device);
  const now = sqlNow();
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Karachi Wholesale', user: USER, now });
  for (const [pid, name, vid, sku, price] of [
    ['p-soap', 'Lemon Soap', 'v-soap', 'SOAP-1', 12_000],
    ['p-tea', 'Green Tea', 'v-tea', 'TEA-1', 45_000],
  ] as const) {
    await sql('INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', [pid, BUSINESS_ID, deviceId, name, now]);
    await sql('INSERT INTO variants (id, business_id, device_id, product_id, sku, price_cents, track_quantity, created_at) VALUES (?, ?, ?, ?, ?, ?, 0, ?)', [vid, BUSINESS_ID, deviceId, pid, sku, price, now]);
  }
  await sql('INSERT INTO customers (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', ['c-zafar', BUSINESS_ID, deviceId, 'Zafar Stores', now]);
}, 120_000);

afterAll(async () => {
  await device?.close();
});

beforeEach(() => {
  onTestFailed(async ({ task }) => {
    await screenshotOf(page, `failed-${task.name.slice(0, 20).replace(/\W+/g, '-')}.png`, 'sales-invoice-phone');
  });
});

const sql = <T = Record<string, unknown>>(query: string, values: unknown[] = []) => sqlOn<T>(page, query, values);
const screenshot = (name: string) => screenshotOf(page, name, 'sales-invoice-phone');
const editor = () => page.locator('[data-page="sales-invoice-editor"]');
const lineDialog = () => page.locator('[data-line-dialog]');
const title = () => lineDialog().locator('[data-slot="dialog-title"]');
const card = (i: number) => editor().locator(`[data-line-card="${String(i)}"]`);
const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label'));

/** The new-invoice page in a language, no draft left from before, at phone width. */
async function openEditor(locale: string): Promise<void> {
  await page.evaluate((value) => {
    localStorage.setItem('quillmer-locale', value);
    localStorage.removeItem('quillmer-sales-invoice-draft');
    window.location.hash = '#/sales/new';
  }, locale);
  await reload(page);
  await editor().waitFor();
  await page.locator('[data-layout="narrow"]').waitFor();
}

/** Picks an item in the line's dialog from the list that opens inside it. */
async function pickItem(n: number, label: string, typed: string, name: RegExp): Promise<void> {
  const box = lineDialog().getByLabel(`${label} ${String(n)}`);
  await box.fill(typed);
  await lineDialog().getByRole('option', { name }).first().click();
  await expect.poll(() => box.inputValue()).toMatch(name);
}

async function closeLine(how: () => Promise<void>): Promise<void> {
  await how();
  await lineDialog().waitFor({ state: 'detached' });
  // The closed dialog steps back over its history entry a moment later; a save's move made meanwhile would be undone.
  await historySettled(page);
}

describe('the sales invoice editor on a phone', () => {
  it('types each line in its own dialog, shows the lines as cards, opens a faulty line at its box and saves', async () => {
    await openEditor('en');
    expect(await editor().locator('[data-invoice-rows]').count()).toBe(0);
    const customer = editor().getByLabel('Customer', { exact: true });
    await customer.fill('Zafar');
    await page.getByRole('option', { name: /Zafar Stores/ }).first().click();

    await editor().locator('[data-add-row]').click();
    await expect.poll(() => title().textContent()).toBe('Item 1');
    await expect.poll(focused).toBe('Product 1');
    expect(await lineDialog().getByLabel('Product 1').getAttribute('placeholder')).toBe('Search products…');
    expect(await lineDialog().locator('[data-line-add-another]').textContent()).toBe('Add another item');
    // The camera beside the product box; this build has no camera, so a tap reads nothing and the line stays blank.
    const camera = lineDialog().locator('[data-cell$=":product"] [data-camera-scan]');
    expect(await camera.getAttribute('title')).toBe('Scan barcode');
    await camera.click();
    await expect.poll(() => camera.getAttribute('aria-busy')).toBeNull();
    expect(await lineDialog().getByLabel('Product 1').inputValue()).toBe('');
    await pickItem(1, 'Product', 'Lemon', /Lemon Soap/);
    await expect.poll(focused).toBe('Qty 1');
    await lineDialog().getByLabel('Qty 1').fill('3');

    await lineDialog().locator('[data-line-add-another]').click();
    await expect.poll(() => title().textContent()).toBe('Item 2');
    await expect.poll(focused).toBe('Product 2');
    await pickItem(2, 'Product', 'Green', /Green Tea/);
    await lineDialog().getByLabel('Qty 2').fill('2');
    // A typed Total sets the line's discount: 2 teas for 850 instead of 900.
    await lineDialog().getByLabel('Total 2').fill('850');
    await lineDialog().getByLabel('Total 2').press('Tab');
    await closeLine(() => lineDialog().locator('[data-line-done]').click());

    await expect.poll(() => card(0).locator('[data-card-total]').textContent()).toMatch(/^\D*360(\.00)?$/);
    expect(await visualOf(card(0).locator('[data-card-label]'))).toBe('1.LemonSoap');
    expect(await card(0).locator('[data-card-qty]').textContent()).toBe('3 × 120');
    expect(await card(1).locator('[data-card-total]').textContent()).toMatch(/^\D*850(\.00)?$/);
    await expect.poll(() => editor().locator('[data-figure="total"]').textContent()).toContain('1,210');

    // A third line named but without its SKU: the save opens that line at the SKU box.
    await editor().locator('[data-add-row]').click();
    await expect.poll(() => title().textContent()).toBe('Item 3');
    await lineDialog().getByLabel('Product 3').fill('Mystery Tea');
    await closeLine(() => lineDialog().locator('[data-line-done]').click());
    expect(await card(2).textContent()).toContain('Mystery Tea');
    await editor().locator('[data-save]').click();
    await expect.poll(() => title().textContent()).toBe('Item 3');
    await expect.poll(focused).toBe('SKU 3');
    expect(await lineDialog().textContent()).toContain('SKU required');
    expect(await card(2).getAttribute('aria-invalid')).toBe('true');
    await screenshot('line-en.png');
    await closeLine(() => lineDialog().locator('[data-line-remove]').click());
    expect(await editor().locator('[data-line-card]').count()).toBe(2);

    // A card opens its line again, with what was typed in it.
    await card(0).click();
    await expect.poll(() => title().textContent()).toBe('Item 1');
    expect(await lineDialog().getByLabel('Qty 1').inputValue()).toBe('3');
    await closeLine(() => page.keyboard.press('Escape'));
    await screenshot('cards-en.png');

    await editor().locator('[data-save]').click();
    await expect.poll(() => page.evaluate(() => window.location.hash)).toContain('/sales/invoices');
    const [inv] = await sql<{ id: string; total_cents: number; customer_id: string }>('SELECT id, total_cents, customer_id FROM sales_invoices');
    expect(inv).toMatchObject({ total_cents: 121_000, customer_id: 'c-zafar' });
    // Quantities are kept in ten-thousandths.
    expect(await sql('SELECT variant_id, qty, discount_cents FROM sales_invoice_items WHERE invoice_id = ? ORDER BY rowid', [inv?.id])).toEqual([
      { variant_id: 'v-soap', qty: 3 * 10_000, discount_cents: 0 },
      { variant_id: 'v-tea', qty: 2 * 10_000, discount_cents: 5_000 },
    ]);
    // The update check has no network here; it is no fault of these screens.
    expect(problems.filter((p) => !p.startsWith('[UpdateStore]'))).toEqual([]);
  }, 120_000);

  it('shows the line’s dialog in Urdu, right to left', async () => {
    await openEditor('ur');
    expect(await page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    await editor().locator('[data-add-row]').click();
    await expect.poll(() => title().textContent()).toBe('آئٹم 1');
    expect(await lineDialog().locator('[data-line-add-another]').textContent()).toBe('ایک اور آئٹم شامل کریں');
    expect(await lineDialog().locator('[data-camera-scan]').getAttribute('title')).toBe('بارکوڈ اسکین کریں');
    expect(await lineDialog().getByLabel('پروڈکٹ 1').getAttribute('placeholder')).toBe('پروڈکٹس تلاش کریں…');
    await pickItem(1, 'پروڈکٹ', 'Lemon', /Lemon Soap/);
    await lineDialog().locator('[data-line-add-another]').click();
    await expect.poll(() => title().textContent()).toBe('آئٹم 2');
    await screenshot('line-ur.png');
    await closeLine(() => lineDialog().locator('[data-line-done]').click());
    expect(await card(0).textContent()).toContain('Lemon Soap');
    // The second line, still empty, asks to be filled in.
    expect(await card(1).textContent()).toContain('آئٹم چننے کے لیے ٹیپ کریں');
    expect(await card(1).locator('[data-card-qty]').count()).toBe(0);
    // Read from the right, as the receipt's lines: the number, its point, then the name, beside a Latin name as beside an Urdu one.
    expect(await visualOf(card(0).locator('[data-card-label]'))).toBe('LemonSoap.1');
    expect(await visualOf(card(1).locator('[data-card-label]'))).toMatch(/[^\d.]\.2$/);
    await screenshot('cards-ur.png');
    expect(problems.filter((p) => !p.startsWith('[UpdateStore]'))).toEqual([]);
  }, 120_000);
});
