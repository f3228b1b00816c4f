/**
 * Barcode label sheets in a real browser against the real binary: two items
 * picked in the labels dialog with counts and copies, the sheet printed,
 * made into a PDF, rasterised with pdftoppm and read back with zbarimg, so
 * the stickers really scan; then the dialog read in Urdu, right to left.
 */
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startNativeServer, type NativeServer } from '../web/test/native-server.ts';
import { addItem, openBrowser, reload, setUpDeviceThroughScreens, sql, watchConsole, type Browser, countPrintCalls, printCalls, sqlNow } from './browser.ts';

const resultsDir = new URL('./test-results/labels/', import.meta.url);

let server: NativeServer;
let browser: Browser;
let page: Page;
let problems: string[];

beforeAll(async () => {
  server = await startNativeServer();
  browser = await openBrowser();
  page = await browser.context.newPage();
  problems = watchConsole(page);
  // The sheet is made into a PDF here: the page's own print call is only counted, else its print job can
  // still be running when the PDF is asked for ("Page is already being printed").
  await countPrintCalls(page);
  await setUpDeviceThroughScreens(page, server.launchUrl, { businessName: 'Al-Noor Store', name: 'Sana Akhtar', pin: '24680' });
}, 120_000);

afterAll(async () => {
  await browser.close();
  await server.stop();
});

const dialog = () => page.locator('[data-testid="barcode-labels"]');

describe('barcode labels', () => {
  it('prints 3 × 2 + 1 × 2 stickers whose codes scan back from the PDF', async () => {
    await page.evaluate(() => { window.location.hash = '#/catalog/variants'; });
    await page.locator('[data-page="variants"]').waitFor();
    await addItem(page, { name: 'Green Tea', sku: 'TEA-1', price: '250', barcode: 'TEA0001' });
    await addItem(page, { name: 'Basmati Rice', sku: 'RICE-5', price: '1200', barcode: 'RICE0005' });
    await addItem(page, { name: 'Loose Salt', sku: 'SALT', price: '60' });

    await page.goto(`${server.baseUrl}/#/catalog/variants?dialog=barcode-labels`);
    await dialog().waitFor();
    await expect.poll(() => dialog().locator('[data-testid="labels-row"]').count()).toBe(3);
    await dialog().locator('[data-testid="labels-row"]', { hasText: 'Green Tea' }).click();
    await dialog().locator('[data-testid="labels-row"]', { hasText: 'Basmati Rice' }).click();
    await dialog().locator('[data-testid="labels-row"]', { hasText: 'Loose Salt' }).click();
    const tea = dialog().locator('[data-testid="labels-row"]', { hasText: 'Green Tea' });
    await tea.getByRole('button', { name: '+' }).click();
    await tea.getByRole('button', { name: '+' }).click();
    // Copies start at 2; salt has no code and prints nothing.
    expect(await dialog().getByTestId('labels-total').textContent()).toBe('8 labels · 1 page (4 × 2)1 selected still need a barcode.');
    await dialog().getByTestId('label-preview').waitFor();

    await dialog().getByRole('button', { name: 'Print', exact: true }).click();
    await expect.poll(() => page.locator('#report-print-container [data-testid="label-cell"]').count()).toBe(8);
    await expect.poll(() => printCalls(page)).toBe(1);
    await page.emulateMedia({ media: 'print' });
    mkdirSync(resultsDir, { recursive: true });
    const pdf = new URL('sheet.pdf', resultsDir).pathname;
    writeFileSync(pdf, await page.pdf({ format: 'A4', printBackground: true }));
    await page.emulateMedia({ media: 'screen' });
    const png = pdf.replace(/\.pdf$/, '');
    execFileSync('pdftoppm', ['-png', '-r', '300', '-f', '1', '-l', '1', '-singlefile', pdf, png]);
    const read = execFileSync('zbarimg', ['--quiet', '--raw', `${png}.png`]).toString().trim().split('\n').sort();
    expect([...new Set(read)]).toEqual(['RICE0005', 'TEA0001']);
    expect(read.length).toBeGreaterThanOrEqual(2);
  }, 120_000);

  it('prints each selected variant of one product, each with its own code and SKU', async () => {
    const [scope] = await sql<{ business_id: string; device_id: string }>(page, 'SELECT b.id AS business_id, d.id AS device_id FROM businesses b JOIN devices d ON d.business_id = b.id LIMIT 1');
    const now = sqlNow();
    await sql(page, 'INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', ['p-shirt', scope?.business_id, scope?.device_id, 'Cotton T-Shirt', now]);
    for (const [id, sku, code] of [['v-small-red', 'SMALL / RED', 'TSHIRT-S-R'], ['v-large-blue', 'LARGE / BLUE', 'TSHIRT-L-B']] as const) {
      await sql(page, 'INSERT INTO variants (id, business_id, device_id, product_id, sku, barcode, price_cents, created_at) VALUES (?, ?, ?, ?, ?, ?, 150000, ?)', [id, scope?.business_id, scope?.device_id, 'p-shirt', sku, code, now]);
    }
    await page.goto(`${server.baseUrl}/#/catalog/variants`);
    await reload(page);
    await page.goto(`${server.baseUrl}/#/catalog/variants?dialog=barcode-labels`);
    await dialog().waitFor();
    await expect.poll(() => dialog().locator('[data-testid="labels-row"]').count()).toBe(5);
    // The selection of the earlier case is gone with the reload: only the two shirts are picked.
    await dialog().locator('[data-label-variant="v-small-red"]').click();
    await dialog().locator('[data-label-variant="v-large-blue"]').click();
    expect(await dialog().locator('[data-label-variant="v-small-red"]').isChecked()).toBe(true);
    expect(await dialog().locator('[data-label-variant="v-large-blue"]').isChecked()).toBe(true);
    expect(await dialog().getByTestId('labels-total').textContent()).toContain('4 labels');
    const before = await printCalls(page);
    await dialog().getByRole('button', { name: 'Print', exact: true }).click();
    await expect.poll(() => printCalls(page)).toBe(before + 1);
    const cells = await page.locator('#report-print-container [data-testid="label-cell"]').allTextContents();
    expect(cells).toHaveLength(4);
    expect(cells.filter((c) => c.includes('SMALL / RED'))).toHaveLength(2);
    expect(cells.filter((c) => c.includes('LARGE / BLUE'))).toHaveLength(2);
  }, 120_000);

  it('reads in Urdu, right to left', async () => {
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'ur'));
    await reload(page);
    await dialog().waitFor();
    expect(await page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    expect(await dialog().getByRole('heading').first().textContent()).toBe('بارکوڈز');
    await dialog().screenshot({ path: new URL('labels-ur.png', resultsDir).pathname });
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'en'));
    expect(problems).toEqual([]);
  }, 60_000);
});
