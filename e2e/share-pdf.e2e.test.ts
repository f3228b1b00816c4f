/**
 * Share in a plain browser, where no host makes PDFs: the label sheet and
 * a purchase are handed over as PDF files made in the page. The labels'
 * PDF is rasterised with pdftoppm and its barcodes read back with zbarimg;
 * the purchase's PDF must hold a page with its document drawn on it.
 */
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NativeServer } from '../web/test/native-server.ts';
import { countPrintCalls, printCalls, reload, seedSignedInOwner, sql as sqlOn, type OwnDevice, openAtDeviceSetup, sqlNow } from './browser.ts';

const BUSINESS_ID = '5c8d2e3f-9a01-4b2c-8d4e-6f7a8b9c0d1e';
const USER = { id: 'u-owner-share', name: 'Sana Malik', role: 'admin' };
const resultsDir = new URL('./test-results/share-pdf/', import.meta.url);

let device: OwnDevice | undefined;
let server: NativeServer;
let page: Page;
let problems: string[];

const sql = <T = Record<string, unknown>>(query: string, values: unknown[] = []) => sqlOn<T>(page, query, values);

beforeAll(async () => {
  // A print dialog would be the old answer: each call is counted, none opens.
  device = await openAtDeviceSetup(countPrintCalls);
  ({ server, page, problems } = device);
  const now = sqlNow();
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Multan Grocers', user: USER, now });
  await sql('INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', ['p-tea', BUSINESS_ID, deviceId, 'Green Tea', now]);
  await sql('INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', ['p-rice', BUSINESS_ID, deviceId, 'Basmati Rice', now]);
  await sql('INSERT INTO variants (id, business_id, device_id, product_id, sku, barcode, price_cents, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)', ['v-tea', BUSINESS_ID, deviceId, 'p-tea', 'TEA-1', 'TEA0001', 25_000, now]);
  await sql('INSERT INTO variants (id, business_id, device_id, product_id, sku, barcode, price_cents, track_quantity, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?)', ['v-rice', BUSINESS_ID, deviceId, 'p-rice', 'RICE-5', 'RICE0005', 120_000, now]);
  await sql('INSERT INTO suppliers (id, business_id, device_id, name, phone, created_at) VALUES (?, ?, ?, ?, ?, ?)', ['s-hamid', BUSINESS_ID, deviceId, 'Hamid & Sons', '03001234567', now]);
  await sql('INSERT INTO purchases (id, business_id, device_id, supplier_id, invoice_no, status, total_cents, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)', ['pur-1', BUSINESS_ID, deviceId, 's-hamid', 'PO-101', 'draft', 100_000, now]);
  await sql('INSERT INTO purchase_items (id, business_id, device_id, purchase_id, variant_id, batch_no, qty, unit_factor, cost_cents, total_cents, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)', [
    'pi-rice', BUSINESS_ID, deviceId, 'pur-1', 'v-rice', 'LOT-A', 10 * 10_000, 10_000, 10_000, 100_000, now,
  ]);
  mkdirSync(resultsDir, { recursive: true });
}, 120_000);

afterAll(async () => {
  await device?.close();
});

/** The downloaded file saved in test-results, its first page as a 300 dpi picture; the PDF's page count. */
function pdfPages(path: string, name: string): { pages: number; png: string } {
  const pdf = new URL(`${name}.pdf`, resultsDir).pathname;
  execFileSync('cp', [path, pdf]);
  expect(readFileSync(pdf).subarray(0, 5).toString()).toBe('%PDF-');
  const info = execFileSync('pdfinfo', [pdf]).toString();
  const pages = Number(/Pages:\s+(\d+)/.exec(info)?.[1] ?? 0);
  const png = pdf.replace(/\.pdf$/, '');
  execFileSync('pdftoppm', ['-png', '-r', '300', '-f', '1', '-l', '1', '-singlefile', pdf, png]);
  return { pages, png: `${png}.png` };
}

/** The share of a binary grey picture's (P5) pixels that are dark. */
function inkShare(pgm: Buffer): number {
  const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(pgm.subarray(0, 40).toString('latin1'));
  expect(header).not.toBeNull();
  const pixels = pgm.subarray(header?.[0].length ?? 0);
  let dark = 0;
  for (const value of pixels) if (value < 100) dark += 1;
  return dark / pixels.length;
}

describe('share in a browser', () => {
  it('downloads the label sheet as a PDF whose barcodes scan', async () => {
    await page.goto(`${server.baseUrl}/#/catalog/variants`);
    await reload(page);
    await page.goto(`${server.baseUrl}/#/catalog/variants?dialog=barcode-labels`);
    const dialog = page.locator('[data-testid="barcode-labels"]');
    await dialog.waitFor();
    await expect.poll(() => dialog.locator('[data-testid="labels-row"]').count()).toBe(2);
    await dialog.locator('[data-label-variant="v-tea"]').click();
    await dialog.locator('[data-label-variant="v-rice"]').click();
    await dialog.getByTestId('label-preview').waitFor();
    const before = await printCalls(page);
    const [download] = await Promise.all([page.waitForEvent('download'), dialog.getByRole('button', { name: 'Share PDF' }).click()]);
    expect(download.suggestedFilename()).toMatch(/\.pdf$/);
    const { pages, png } = pdfPages(await download.path(), 'labels');
    expect(pages).toBe(1);
    const read = execFileSync('zbarimg', ['--quiet', '--raw', png]).toString().trim().split('\n');
    expect([...new Set(read)].sort()).toEqual(['RICE0005', 'TEA0001']);
    expect(await printCalls(page)).toBe(before);
  }, 120_000);

  it('downloads a purchase as a PDF from its detail', async () => {
    await page.evaluate(() => { window.location.hash = '#/purchases/invoices?dialog=purchase-detail&dialog_id=pur-1'; });
    const share = page.locator('[role="dialog"] [data-share-button]');
    await share.waitFor();
    const before = await printCalls(page);
    const [download] = await Promise.all([page.waitForEvent('download'), share.click()]);
    expect(download.suggestedFilename()).toMatch(/PO-101.*\.pdf$/);
    const { pages, png } = pdfPages(await download.path(), 'purchase');
    expect(pages).toBeGreaterThanOrEqual(1);
    expect(png).toMatch(/\.png$/);
    // The page is drawn on: a grey picture of it holds dark ink, not only white paper.
    // At 72 dpi the program's own fine letters, drawn into the picture, keep dark strokes (at 40 they blur to grey).
    const grey = new URL('purchase-grey', resultsDir).pathname;
    execFileSync('pdftoppm', ['-gray', '-r', '72', '-f', '1', '-l', '1', '-singlefile', new URL('purchase.pdf', resultsDir).pathname, grey]);
    expect(inkShare(readFileSync(`${grey}.pgm`))).toBeGreaterThan(0.002);
    // Its text can be read back, copied and searched, and it is headed by the shop as the printed purchase is.
    const text = execFileSync('pdftotext', ['-layout', new URL('purchase.pdf', resultsDir).pathname, '-']).toString();
    for (const expected of ['Multan Grocers', 'PURCHASE', 'PO-101', 'Hamid']) expect(text, expected).toContain(expected);
    const headerAt = text.indexOf('Multan Grocers');
    expect(headerAt).toBeLessThan(text.indexOf('PO-101'));
    expect(await printCalls(page)).toBe(before);
    expect(problems).toEqual([]);
  }, 120_000);
});
