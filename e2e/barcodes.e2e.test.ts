/**
 * Extra barcodes in a real browser against the real binary, on a data folder
 * of this file's own: an old sticker's code added to an item in its editor
 * rings that item up at the counter. The list is photographed in English
 * and, on a phone, in Urdu.
 */
import { mkdirSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startNativeServer, type NativeServer } from '../web/test/native-server.ts';
import { type Browser, historySettled, openBrowser, reload, scanCodes, setUpDeviceThroughScreens, watchConsole } from './browser.ts';

const resultsDir = new URL('./test-results/', import.meta.url);
const MAIN_CODE = '4006381333931';
const OLD_STICKER = '8964000111222';

let server: NativeServer;
let browser: Browser;
let page: Page;
let problems: string[];

beforeAll(async () => {
  server = await startNativeServer();
  browser = await openBrowser();
  page = await browser.context.newPage();
  problems = watchConsole(page);
  await setUpDeviceThroughScreens(page, server.launchUrl, { businessName: 'Al-Noor Store', name: 'Sana Akhtar', pin: '24680' });
}, 120_000);

afterAll(async () => {
  await browser.close();
  await server.stop();
});

async function screenshot(name: string): Promise<void> {
  mkdirSync(resultsDir, { recursive: true });
  await page.screenshot({ path: new URL(name, resultsDir).pathname });
}

const editor = () => page.locator('[data-variant-editor]');
const extras = () => page.locator('[data-extra-barcodes-dialog]');

describe('extra barcodes', () => {
  it('a code added in the item editor rings the item up at the counter', async () => {
    await page.evaluate(() => { window.location.hash = '#/catalog/variants'; });
    await page.locator('[data-page="variants"]').waitFor();
    await page.getByRole('button', { name: 'Add item' }).first().click();
    await editor().waitFor();
    await editor().getByLabel('Product name').fill('Green Tea');
    await editor().locator('input[name="sku"]').fill('TEA-1');
    await editor().locator('input[name="barcode"]').fill(MAIN_CODE);
    await editor().locator('input[name="price"]').fill('250');

    await editor().getByRole('button', { name: 'Add another barcode' }).click();
    await extras().waitFor();
    expect(await extras().locator('[data-extra-barcodes-empty]').textContent()).toBe('No extra barcodes yet.');
    // The main code itself is refused, the old sticker is taken.
    const field = extras().locator('[data-extra-barcode-field]');
    await field.fill(MAIN_CODE);
    await field.press('Enter');
    expect(await extras().locator('[data-extra-barcode-error]').textContent()).toBe('That is already the item\'s main barcode.');
    await field.fill(OLD_STICKER);
    await field.press('Enter');
    await extras().locator(`[data-extra-barcode="${OLD_STICKER}"]`).waitFor();
    expect(await field.inputValue()).toBe('');
    await extras().getByRole('textbox', { name: `Label (optional): ${OLD_STICKER}` }).fill('Old sticker');
    await field.focus();
    await screenshot('extra-barcodes-en.png');

    await extras().locator('[data-slot="dialog-footer"] button').click();
    await extras().waitFor({ state: 'detached' });
    // The closed dialog's step back is taken before the save closes the editor, as a person's click comes after it.
    await historySettled(page);
    expect(await editor().getByRole('button', { name: '2 barcodes ring up this item' }).isVisible()).toBe(true);
    const save = editor().locator('[data-save]');
    await expect.poll(() => save.isEnabled()).toBe(true);
    await save.click();
    await editor().waitFor({ state: 'detached' });

    await page.evaluate(() => { window.location.hash = '#/pos'; });
    const cash = page.getByLabel('Starting cash');
    await cash.fill('1000');
    await cash.press('Enter');
    const search = page.getByRole('combobox', { name: 'Search products, SKU or barcode...' });
    await search.waitFor();
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('pos-search');
    await scanCodes(page, OLD_STICKER);
    const cart = page.getByRole('complementary');
    await cart.getByText('Green Tea TEA-1').waitFor();
    await expect.poll(async () => cart.getByLabel('Total').inputValue()).toBe('250.00');

    // On a phone the camera button takes the place of the keyboard hint in the search box.
    await page.setViewportSize({ width: 390, height: 844 });
    const camera = page.getByRole('button', { name: 'Scan with camera' });
    await camera.waitFor();
    expect(await camera.getAttribute('title')).toBe('Point camera at a barcode or QR code');
    await screenshot('counter-phone-camera.png');
    await page.setViewportSize({ width: 1280, height: 800 });
    expect(problems).toEqual([]);
  });

  it('the list reads right to left in Urdu, on a phone with the camera button', async () => {
    await page.setViewportSize({ width: 390, height: 844 });
    await page.evaluate(() => {
      localStorage.setItem('quillmer-locale', 'ur');
      window.location.hash = '#/catalog/variants';
    });
    await reload(page);
    const id = await page.locator('[data-variant-row]').first().getAttribute('data-variant-row');
    await page.evaluate((variantId) => { window.location.hash = `#/catalog/variants?dialog=variant-edit&dialog_id=${variantId ?? ''}`; }, id);
    await page.locator('[data-variant-editor="edit"]').waitFor();
    await editor().locator('[data-extra-barcodes-button]').click();
    await extras().waitFor();
    expect(await page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    const text = await extras().innerText();
    expect(text).toContain('اضافی بارکوڈز');
    expect(text).toContain('مرکزی بارکوڈ');
    expect(await extras().getByRole('textbox', { name: new RegExp(OLD_STICKER) }).inputValue()).toBe('Old sticker');
    expect(await extras().locator('[data-camera-scan]').count()).toBe(1);
    await screenshot('extra-barcodes-ur.png');
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'en'));
    await page.setViewportSize({ width: 1280, height: 800 });
    expect(problems).toEqual([]);
  });
});
