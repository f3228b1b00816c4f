/**
 * The business logo through the screens, in a real browser against the
 * real binary: the owner uploads a picture on the profile panel; it is
 * kept inside the database as a PNG of at most 384 pixels, shows in the
 * sidebar, and prints on a counter receipt (printed to PDF, the page kept
 * as a PNG in test-results/logo/).
 */
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { countPrintCalls, earlierToday, printCalls, reload, rowWriter, seedSignedInOwner, sql, type OwnDevice, openAtDeviceSetup } from './browser.ts';

const BUSINESS_ID = '8f1e2d3c-4b5a-4697-8a8b-9c0d1e2f3a4b';
const USER = { id: 'u-owner-logo', name: 'Nadia Hussain', role: 'admin' };
const resultsDir = new URL('./test-results/logo/', import.meta.url);

let device: OwnDevice | undefined;
let page: Page;

beforeAll(async () => {
  mkdirSync(resultsDir, { recursive: true });
  device = await openAtDeviceSetup(countPrintCalls);
  ({ page } = device);
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Noor Pharmacy', user: USER, now: '2026-01-01 09:00:00' });
  const row = rowWriter(page, { business_id: BUSINESS_ID, device_id: deviceId, created_at: earlierToday(20) });
  await row('products', { id: 'p-pan', name: 'Panadol Extra' });
  await row('variants', { id: 'v-pan', product_id: 'p-pan', sku: '500MG', price_cents: 4_500, base_unit: 'pcs' });
  await row('orders', { id: 'o-logo', order_no: 'S-00001', status: 'paid', type: 'sale', subtotal_cents: 9_000, total_cents: 9_000, paid_cents: 9_000, discount_cents: 0, user_id: USER.id });
  await row('order_items', { id: 'oi-logo', order_id: 'o-logo', variant_id: 'v-pan', qty: 20_000, price_cents: 4_500, total_cents: 9_000 });
  await row('payments', { id: 'pay-logo', order_id: 'o-logo', method: 'cash', amount_cents: 9_000 });
  await page.evaluate(() => { window.location.hash = '#/settings/profile'; });
  await reload(page);
  await page.locator('[data-panel="profile"]').waitFor();
}, 120_000);

afterAll(async () => {
  await device?.close();
});

/** A 640 x 320 picture drawn by the browser: a green field with a white crescent and the shop's initial. */
async function drawnLogo(): Promise<Buffer> {
  const b64 = await page.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.width = 640;
    canvas.height = 320;
    const g = canvas.getContext('2d');
    if (!g) return '';
    g.fillStyle = '#0b6e4f';
    g.fillRect(0, 0, 640, 320);
    g.fillStyle = '#ffffff';
    g.beginPath();
    g.arc(200, 160, 110, 0, Math.PI * 2);
    g.fill();
    g.fillStyle = '#0b6e4f';
    g.beginPath();
    g.arc(240, 140, 100, 0, Math.PI * 2);
    g.fill();
    g.fillStyle = '#ffffff';
    g.font = 'bold 180px sans-serif';
    g.fillText('N', 400, 230);
    return canvas.toDataURL('image/png').split(',')[1] ?? '';
  });
  return Buffer.from(b64, 'base64');
}

describe('the business logo', () => {
  it('is uploaded on the profile, kept in the database, shown in the sidebar and printed on a receipt', async () => {
    const button = page.locator('[data-logo-button]');
    expect(await button.getAttribute('data-logo')).toBe('none');
    await page.locator('[data-logo-input]').setInputFiles({ name: 'noor-logo.png', mimeType: 'image/png', buffer: await drawnLogo() });
    await page.locator('[data-logo-button][data-logo="set"]:not([aria-busy])').waitFor();

    const business = await sql<{ logo_url: string }>(page, 'SELECT logo_url FROM businesses WHERE id = ?', [BUSINESS_ID]);
    const media = await sql<{ id: string; storage_type: string; stored_mime: string; width: number; height: number; blob: number; entity_type: string; purpose: string }>(
      page,
      'SELECT id, storage_type, stored_mime, width, height, LENGTH(blob_data) AS blob, entity_type, purpose FROM media_files WHERE deleted_at IS NULL',
    );
    expect(media).toHaveLength(1);
    const [logo] = media;
    expect(logo).toMatchObject({ id: business[0]?.logo_url, storage_type: 'local', stored_mime: 'image/png', entity_type: 'businesses', purpose: 'logo' });
    expect(Math.max(logo?.width ?? 0, logo?.height ?? 0)).toBeLessThanOrEqual(384);
    expect(logo?.blob).toBeGreaterThan(100);

    // The sidebar shows it too.
    const sidebarLogo = page.locator('[data-sidebar-logo]');
    await sidebarLogo.waitFor();
    expect(await sidebarLogo.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0)).toBe(true);

    // A second upload replaces the first: the old row is soft-deleted, the business points at the new one.
    await page.locator('[data-logo-input]').setInputFiles({ name: 'noor-logo-2.png', mimeType: 'image/png', buffer: await drawnLogo() });
    await expect.poll(async () => (await sql<{ n: number }>(page, 'SELECT COUNT(*) AS n FROM media_files WHERE deleted_at IS NOT NULL'))[0]?.n).toBe(1);
    await page.locator('[data-logo-button][data-logo="set"]:not([aria-busy])').waitFor();

    await page.evaluate(() => { window.location.hash = '#/pos/orders'; });
    await page.locator('[data-page="pos-orders"]').getByText('S-00001').click();
    const print = page.getByRole('dialog').getByRole('button', { name: /Print/ });
    await print.first().waitFor();
    const before = await printCalls(page);
    await print.first().click();
    await expect.poll(() => printCalls(page)).toBe(before + 1);
    const receiptLogo = page.locator('#receipt-print-container [data-receipt-logo]');
    await receiptLogo.waitFor({ state: 'attached' });
    expect(await receiptLogo.evaluate((img: HTMLImageElement) => img.src.startsWith('data:image/png') && img.complete && img.naturalWidth > 0)).toBe(true);

    await page.emulateMedia({ media: 'print' });
    const pdf = new URL('receipt-with-logo.pdf', resultsDir).pathname;
    writeFileSync(pdf, await page.pdf({ width: '80mm', height: '200mm', printBackground: true }));
    await page.emulateMedia({ media: 'screen' });
    execFileSync('pdftoppm', ['-png', '-r', '110', '-singlefile', pdf, pdf.replace(/\.pdf$/, '')]);
    const text = execFileSync('pdftotext', ['-layout', pdf, '-']).toString();
    expect(text).toContain('Noor Pharmacy');
    expect(text).toContain('S-00001');
    // The PDF carries the picture itself.
    const images = execFileSync('pdfimages', ['-list', pdf]).toString().trim().split('\n').slice(2);
    expect(images.length).toBeGreaterThanOrEqual(1);
  });
});

describe('the country flags', () => {
  it('are drawn in the bundled flag font, installed once and served by the program', async () => {
    const drawnWith = await page.evaluate(async () => {
      const flag = String.fromCodePoint(0x1f1f5, 0x1f1f0); // Pakistan's
      const faces = await document.fonts.load('16px "Twemoji Country Flags"', flag);
      const installed = [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'Twemoji Country Flags');
      return { loaded: faces.map((f) => f.status), installed: installed.length };
    });
    expect(drawnWith).toEqual({ loaded: ['loaded'], installed: 1 });
  });
});
