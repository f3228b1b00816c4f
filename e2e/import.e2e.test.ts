/**
 * The import page in a real browser against the real binary, on a data
 * folder of this file's own: the template it hands out, read back untouched
 * in the page's reading worker, says which sheets are still empty; a filled
 * template is previewed in Urdu, right to left; imported in English, its
 * items are on the catalogue page without a reload.
 */
import { readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NativeServer } from '../web/test/native-server.ts';
import { fillWorkbook } from '../web/test/workbook.ts';
import { en } from '../web/src/messages/en/index.ts';
import { ur } from '../web/src/messages/ur/index.ts';
import { openOwnDevice, reload, screenshot as screenshotOf, seedSignedInOwner, sql, type OwnDevice } from './browser.ts';

const BUSINESS_ID = '8d3e6c10-4a7b-4f2e-9c55-1b2a3c4d5e60';
const USER = { id: 'u-owner-1', name: 'Hina Qureshi', role: 'admin' };
const XLSX = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';

let device: OwnDevice | undefined;
let server: NativeServer;
let page: Page;
let problems: string[];
/** Script URLs of the dedicated workers the page started. */
const workers: string[] = [];
let template: Uint8Array;

beforeAll(async () => {
  device = await openOwnDevice();
  ({ server, page, problems } = device);
  page.on('worker', (worker) => workers.push(worker.url()));
  await page.goto(server.launchUrl);
  await page.locator('[data-device-setup]').waitFor();
  await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Qureshi Traders', user: USER, now: '2026-01-01 09:00:00' });
  await page.evaluate(() => { window.location.hash = '#/import'; });
  await reload(page);
  await page.locator('[data-import-page]').waitFor();
}, 120_000);

afterAll(async () => {
  await device?.close();
});

/** An Urdu text the catalogue must have: a missing one fails here, not as an empty match. */
function urdu(text: string | undefined): string {
  if (!text) throw new Error('the Urdu catalogue lacks a text this page shows');
  return text;
}

const screenshot = (name: string) => screenshotOf(page, name, 'import');

/** Chooses a file in the page's drop zone, as the file dialog would. */
async function chooseFile(name: string, bytes: Uint8Array, mimeType = XLSX): Promise<void> {
  await page.locator('[data-drop-zone] input[type="file"]').setInputFiles({ name, mimeType, buffer: Buffer.from(bytes) });
}

const FILLED = {
  Products: [
    ['Kashmiri Chai', '250 G', '8964000301012', 'Tea', 'Shan', 'pcs', null, 450, null, 380, 0, 24, 6, 'no', 'no', null],
    ['Kashmiri Chai', '500 G', '8964000301029', 'Tea', 'Shan', 'pcs', null, 850, null, 720, 0, 12, 3, 'no', 'no', null],
    ['Desi Ghee', null, null, 'Grocery', null, 'kg', null, '1,650', null, null, 0, 40, null, 'no', 'no', null],
  ],
  Customers: [['Madni Kiryana', '+923001234567', 'Main Bazaar', 'Saddar', 12_000]],
} as const;

describe('the import page', () => {
  it('hands out a template that, read back untouched in the reading worker, names its empty sheets', async () => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.locator('[data-template-button]').click()]);
    expect(download.suggestedFilename()).toBe('Quillmer-Import-Template.xlsx');
    template = new Uint8Array(readFileSync(await download.path()));

    await chooseFile('Quillmer-Import-Template.xlsx', template);
    const alert = page.locator('[data-import-error]');
    await alert.waitFor();
    expect(await alert.locator('p').allInnerTexts()).toEqual([
      en.importData.couldNotRead,
      en.importData.emptySheets.replace('{sheets}', 'Products, Serial Items, Customers, Suppliers'),
    ]);
    // The bytes were parsed off the page's thread, by the reading worker of the built application.
    expect(workers.filter((url) => /reader\.worker/.test(url))).toHaveLength(1);
    await screenshot('template-untouched.png');
    expect(problems).toEqual([]);
  });

  it('reports a damaged .xls from the worker as unreadable and stays usable', async () => {
    const damaged = readFileSync(new URL('../web/src/tools/import/fixtures/items.xls', import.meta.url)).subarray(0, 1024);
    await chooseFile('damaged.xls', new Uint8Array(damaged), 'application/vnd.ms-excel');
    const alert = page.locator('[data-import-error]');
    // Said in the page's words, not the reader's.
    await expect.poll(() => alert.locator('p').allInnerTexts()).toEqual([en.importData.couldNotRead, en.importData.unreadableXls]);
    expect(workers.filter((url) => /reader\.worker/.test(url))).toHaveLength(2);
    // The page says why in its log; nothing else went wrong.
    expect(problems.filter((p) => !p.startsWith('[import] sheet parse failed'))).toEqual([]);
    problems.length = 0;

    // A good file read after it is previewed.
    const xls = readFileSync(new URL('../web/src/tools/import/fixtures/items.xls', import.meta.url));
    await chooseFile('items.xls', new Uint8Array(xls), 'application/vnd.ms-excel');
    await page.locator('[data-import-preview]').waitFor();
    expect(await page.locator('[data-sheet-badge]').allInnerTexts()).toEqual(['Products (602)', 'Customers (2)']);
    await page.getByRole('button', { name: en.common.cancel, exact: true }).click();
    await page.locator('[data-drop-zone]').waitFor();
    expect(problems).toEqual([]);
  });

  it('reads a UTF-16 .csv as Excel saves it, and names a broken workbook and text in its own words', async () => {
    const text = '\uFEFFName,Phone\r\nعلی\u0000 اسٹور,0300 1234567\r\nBilal Traders,0321 7654321\r\n';
    const utf16 = new Uint8Array(text.length * 2);
    for (let i = 0; i < text.length; i++) {
      utf16[i * 2] = text.charCodeAt(i) & 0xff;
      utf16[i * 2 + 1] = text.charCodeAt(i) >> 8;
    }
    await chooseFile('people.csv', utf16, 'text/csv');
    await page.locator('[data-import-preview]').waitFor();
    expect(await page.locator('[data-sheet-badge]').allInnerTexts()).toEqual(['Sheet1 (2)']);
    expect(await page.locator('[data-import-preview]').innerText()).not.toContain('\u0000');
    await page.getByRole('button', { name: en.common.cancel, exact: true }).click();
    await page.locator('[data-drop-zone]').waitFor();

    const cases = [
      ['broken.xlsx', new TextEncoder().encode('PK\u0003\u0004 not a workbook after all'), en.importData.unreadableXlsx],
      ['latin.csv', new Uint8Array([0x4e, 0x61, 0x6d, 0x65, 0x0d, 0x0a, 0x43, 0x61, 0x66, 0xe9, 0x0d, 0x0a]), en.importData.unreadableCsv],
    ] as const;
    for (const [name, bytes, said] of cases) {
      await chooseFile(name, bytes, name.endsWith('.csv') ? 'text/csv' : XLSX);
      await expect.poll(() => page.locator('[data-import-error] p').allInnerTexts()).toEqual([en.importData.couldNotRead, said]);
    }
    expect(problems.filter((p) => !p.startsWith('[import] sheet parse failed'))).toEqual([]);
    problems.length = 0;
  });

  it('names itself in the narrow header, whose back leaves the page', async () => {
    await page.setViewportSize({ width: 390, height: 800 });
    try {
      const header = page.locator('[data-narrow-header]');
      await header.waitFor();
      await expect.poll(() => header.innerText()).toContain(en.importData.title);
      expect(await header.locator('[data-header-back]').count()).toBe(1);
    } finally {
      await page.setViewportSize({ width: 1280, height: 800 });
    }
    await page.locator('[data-import-page]').waitFor();
    expect(problems).toEqual([]);
  });

  it('previews a filled template in Urdu, right to left, and writes nothing before the import', async () => {
    const filled = await fillWorkbook(template, FILLED);
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'ur'));
    await reload(page);
    await page.locator('[data-import-page]').waitFor();
    await chooseFile('dukan.xlsx', filled);
    const preview = page.locator('[data-import-preview]');
    await preview.waitFor();
    await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    expect(await preview.evaluate((e) => getComputedStyle(e).direction)).toBe('rtl');
    expect(await page.locator('[data-import-page] h2').first().innerText()).toBe(urdu(ur.importData?.reviewTitle));
    expect(await page.locator('[data-confirm-import]').innerText()).toBe(urdu(ur.importData?.confirm));
    expect(await page.locator('[data-sheet-badge]').allInnerTexts()).toEqual(['Products (3)', 'Customers (1)']);
    const sections = preview.locator('[data-entity-section]');
    expect(await sections.first().locator('h3, h2, header').first().innerText()).toContain(urdu(ur.importData?.entity?.products));
    // The preview stays inside the window: nothing pushed off its left edge, as a wrongly mirrored row would be.
    const box = await preview.boundingBox();
    expect(box && box.x >= 0 && box.x + box.width <= 1280).toBe(true);
    await screenshot('preview-ur.png');
    expect(await sql(page, 'SELECT id FROM products')).toEqual([]);
    expect(await sql(page, 'SELECT id FROM customers')).toEqual([]);

    await page.getByRole('button', { name: urdu(ur.common?.cancel), exact: true }).click();
    await page.locator('[data-drop-zone]').waitFor();
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'en'));
    await reload(page);
    await page.locator('[data-import-page]').waitFor();
    expect(problems).toEqual([]);
  });

  it('imports a filled template and lists its items on the catalogue page without a reload', async () => {
    // The catalogue's list is loaded before the import, as it is when a person has looked at it first.
    await page.evaluate(() => { window.location.hash = '#/catalog/variants'; });
    await page.locator('[data-page="variants"]').waitFor();
    expect(await page.locator('[data-variant-row]').count()).toBe(0);
    await page.evaluate(() => { (window as unknown as Record<string, unknown>).__sameDocument = true; });

    await page.evaluate(() => { window.location.hash = '#/import'; });
    await page.locator('[data-import-page]').waitFor();
    await chooseFile('dukan.xlsx', await fillWorkbook(template, FILLED));
    await page.locator('[data-confirm-import]').click();
    const result = page.locator('[data-import-result]');
    await result.waitFor();
    await screenshot('result.png');
    await result.getByRole('button', { name: en.common.done, exact: true }).click();

    await page.locator('[data-page="variants"]').waitFor();
    await expect.poll(() => page.locator('[data-variant-row]').count()).toBe(3);
    const names = await page.locator('[data-variant-row]').evaluateAll((rows) => rows.map((r) => r.querySelector('.font-medium')?.textContent ?? ''));
    // The two teas are items of one product: the list names each with its SKU.
    expect(names.toSorted()).toEqual(['Desi Ghee', 'Kashmiri Chai 250 G', 'Kashmiri Chai 500 G']);
    expect(await page.evaluate(() => (window as unknown as Record<string, unknown>).__sameDocument)).toBe(true);
    const stock = await sql<{ sku: string | null; qty: number }>(
      page,
      'SELECT v.sku, s.qty FROM stocks s JOIN variants v ON v.id = s.variant_id ORDER BY s.qty',
    );
    expect(stock).toEqual([
      { sku: '500 G', qty: 120_000 },
      { sku: '250 G', qty: 240_000 },
      { sku: null, qty: 400_000 },
    ]);
    expect(await sql(page, 'SELECT name FROM customers WHERE business_id = ?', [BUSINESS_ID])).toEqual([{ name: 'Madni Kiryana' }]);
    expect(problems).toEqual([]);
  });

  it('adds a second file to the list it holds without reading the whole catalogue again', async () => {
    // Every catalogue select the page sends once counting starts: the whole list's, or one narrowed to some rows.
    const selects: string[] = [];
    let counting = false;
    const note = (frame: string) => {
      if (counting && frame.includes('json_array(p.id')) selects.push(frame.includes('v.id IN (') || frame.includes('v.product_id IN (') ? 'narrowed' : 'whole');
    };
    page.on('websocket', (ws) => ws.on('framesent', (f) => { note(String(f.payload)); }));
    page.on('request', (r) => { if (new URL(r.url()).pathname.startsWith('/ipc/')) note(r.postData() ?? ''); });
    // Opened anew, so its socket is one the page is listened on; the list is read whole once, before counting.
    await page.evaluate(() => { window.location.hash = '#/catalog/variants'; });
    await reload(page);
    await page.locator('[data-page="variants"]').waitFor();
    await expect.poll(() => page.locator('[data-variant-row]').count()).toBe(3);
    await page.evaluate(() => { (window as unknown as Record<string, unknown>).__sameDocument = true; });
    counting = true;

    await page.evaluate(() => { window.location.hash = '#/import'; });
    await page.locator('[data-import-page]').waitFor();
    const csv = ['Product Name,SKU,Sale Price,Opening Qty', 'Kashmiri Chai,1 KG,1600,5', 'Sooji,,180,30'].join('\r\n');
    await chooseFile('more.csv', new TextEncoder().encode(csv), 'text/csv');
    await page.locator('[data-import-preview]').waitFor();
    await page.locator('[data-confirm-import]').click();
    const result = page.locator('[data-import-result]');
    await result.waitFor();
    await result.getByRole('button', { name: en.common.done, exact: true }).click();

    await page.locator('[data-page="variants"]').waitFor();
    await expect.poll(() => page.locator('[data-variant-row]').count()).toBe(5);
    const names = await page.locator('[data-variant-row]').evaluateAll((rows) => rows.map((r) => r.querySelector('.font-medium')?.textContent ?? ''));
    // Newest product first; the new tea next to its own product's items.
    expect(names).toEqual(['Sooji', 'Desi Ghee', 'Kashmiri Chai 250 G', 'Kashmiri Chai 500 G', 'Kashmiri Chai 1 KG']);
    await expect.poll(() => selects.includes('narrowed')).toBe(true);
    expect(selects.filter((s) => s === 'whole')).toEqual([]);
    expect(await page.evaluate(() => (window as unknown as Record<string, unknown>).__sameDocument)).toBe(true);
    expect(problems).toEqual([]);
  });
});

describe('what the preview refused', () => {
  it('saves only the rows the preview accepted, and lists every other with its reason', async () => {
    await page.evaluate(() => { window.location.hash = '#/import'; });
    await page.locator('[data-import-page]').waitFor();
    const csv = [
      'Product Name,Sale Price,Opening Qty',
      'Minus Soap,-50,10',
      'Huge Soap,99999999999999,5',
      'Rupee Soap,Rs. 50/-,3',
      'Good Soap,50,4',
    ].join('\r\n');
    await chooseFile('soaps.csv', new TextEncoder().encode(csv), 'text/csv');
    const preview = page.locator('[data-import-preview]');
    await preview.waitFor();
    const problemRows = await preview.locator('[data-problem-row]').allInnerTexts();
    expect(problemRows).toEqual([
      `Row 2 · Minus Soap — ${en.importData.problems.moneyNegative}`,
      `Row 3 · Huge Soap — ${en.importData.problems.moneyTooLarge}`,
      `Row 4 · Rupee Soap — ${en.importData.problems.moneyNotANumber}`,
    ]);
    await page.locator('[data-confirm-import]').click();
    const result = page.locator('[data-import-result]');
    await result.waitFor();
    expect(await result.locator('[data-figure="productsCreated"]').innerText()).toBe(`${en.importData.result.products}: 1`);
    expect(await result.locator('[data-failure-row]').allInnerTexts()).toEqual([
      `2 · Minus Soap — ${en.importData.problems.moneyNegative}`,
      `3 · Huge Soap — ${en.importData.problems.moneyTooLarge}`,
      `4 · Rupee Soap — ${en.importData.problems.moneyNotANumber}`,
    ]);
    expect(
      await sql(page, "SELECT p.name, v.price_cents, s.qty FROM products p JOIN variants v ON v.product_id = p.id LEFT JOIN stocks s ON s.variant_id = v.id WHERE p.name LIKE '%Soap'"),
    ).toEqual([{ name: 'Good Soap', price_cents: 5_000, qty: 40_000 }]);
    await result.getByRole('button', { name: en.importData.result.importAnother, exact: true }).click();
    await page.locator('[data-drop-zone]').waitFor();
    expect(problems).toEqual([]);
  });

  it('reads a CSV of a hundred thousand rows into its preview', async () => {
    const lines = ['Product Name,Sale Price'];
    for (let i = 1; i <= 100_000; i++) lines.push(`Bulk Item ${i},${(i % 900) + 10}`);
    await chooseFile('bulk.csv', new TextEncoder().encode(lines.join('\n')), 'text/csv');
    await page.locator('[data-import-preview], [data-import-error]').first().waitFor({ timeout: 120_000 });
    expect(await page.locator('[data-import-error]').count()).toBe(0);
    expect(await page.locator('[data-sheet-badge]').allInnerTexts()).toEqual(['Sheet1 (100000)']);
    await page.getByRole('button', { name: en.common.cancel, exact: true }).click();
    await page.locator('[data-drop-zone]').waitFor();
    expect(problems).toEqual([]);
  }, 180_000);
});
