/**
 * The browser's own print (Ctrl+P) while an invoice is open on screen, in a
 * real browser against the real binary: after one invoice was printed with
 * its Print button, another opened prints itself, not the copy left from
 * the first print; with no invoice open, no hidden copy is left to print.
 * In English and in Urdu. The printed pages are the browser's own PDF of
 * the page in print media, read back with pdftotext; they are kept in
 * test-results/invoice-browser-print/.
 */
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it, onTestFailed } from 'vitest';
import type { NativeServer } from '../web/test/native-server.ts';
import { countPrintCalls, dialogStepsTaken, openOwnDevice, printCalls, reload, rowWriter, screenshot as screenshotOf, seedSignedInOwner, type OwnDevice, sqlNow } from './browser.ts';

const BUSINESS_ID = '8d2f4a61-3c5e-4b7a-9e0f-1a2b3c4d5e6f';
const USER = { id: 'u-owner-ibp', name: 'Nadia Hussain', role: 'admin' };
const resultsDir = new URL('./test-results/invoice-browser-print/', import.meta.url);

let device: OwnDevice | undefined;
let server: NativeServer;
let page: Page;
let problems: string[];

beforeAll(async () => {
  device = await openOwnDevice();
  ({ server, page, problems } = device);
  mkdirSync(resultsDir, { recursive: true });
  await countPrintCalls(page);
  await page.goto(server.launchUrl);
  await page.locator('[data-device-setup]').waitFor();
  const now = sqlNow();
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Hussain Brothers', user: USER, now });
  const row = rowWriter(page, { business_id: BUSINESS_ID, device_id: deviceId, created_at: now });
  await row('products', { id: 'p-rice', name: 'Basmati Rice' });
  await row('variants', { id: 'v-rice', product_id: 'p-rice', sku: 'RICE-5', price_cents: 150_000 });
  await row('customers', { id: 'c-ahmed', name: 'Ahmed Raza' });
  await row('customers', { id: 'c-bilal', name: 'Bilal Sheikh' });
  // Two invoices of different buyers and amounts, so a printed page says which one it is.
  await row('sales_invoices', { id: 'si-1', customer_id: 'c-ahmed', invoice_no: 'INV-0001', subtotal_cents: 300_000, total_cents: 300_000, user_id: USER.id });
  await row('sales_invoice_items', { id: 'sii-1', invoice_id: 'si-1', variant_id: 'v-rice', qty: 20_000, price_cents: 150_000, total_cents: 300_000 });
  await row('sales_invoices', { id: 'si-2', customer_id: 'c-bilal', invoice_no: 'INV-0002', subtotal_cents: 750_000, total_cents: 750_000, user_id: USER.id });
  await row('sales_invoice_items', { id: 'sii-2', invoice_id: 'si-2', variant_id: 'v-rice', qty: 50_000, price_cents: 150_000, total_cents: 750_000 });
}, 120_000);

afterAll(async () => {
  await device?.close();
});

beforeEach(() => {
  onTestFailed(async ({ task }) => {
    await screenshotOf(page, `failed-${task.name.slice(0, 20).replace(/\W+/g, '-')}.png`, 'invoice-browser-print');
  });
});

const dialog = () => page.locator('[data-invoice-dialog]');

async function openInvoice(no: string): Promise<void> {
  await page.locator(`[data-invoice-row="${no}"]`).click();
  await page.locator(`[data-invoice-dialog="${no}"]`).waitFor();
}

async function closeInvoice(): Promise<void> {
  await page.keyboard.press('Escape');
  await dialog().waitFor({ state: 'detached' });
  await dialogStepsTaken(page);
}

/**
 * What the browser's own print puts on paper: Ctrl+P pressed as a person
 * would (the page hears the key), the browser's print event, then the page
 * laid out for print as the browser's PDF. Answers the text of every page.
 */
async function browserPrint(name: string): Promise<string> {
  await page.keyboard.press('Control+P');
  await page.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
  await page.emulateMedia({ media: 'print' });
  const pdf = new URL(`${name}.pdf`, resultsDir).pathname;
  try {
    writeFileSync(pdf, await page.pdf({ format: 'A4' }));
  } finally {
    await page.emulateMedia({ media: 'screen' });
    await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
  }
  return execFileSync('pdftotext', ['-layout', pdf, '-']).toString();
}

describe('the browser’s own print of an open invoice', () => {
  it.each(['en', 'ur'])('prints the invoice on screen, not the one printed before, in %s', async (locale) => {
    await page.evaluate((value) => localStorage.setItem('quillmer-locale', value), locale);
    await page.evaluate(() => { window.location.hash = '#/sales/invoices'; });
    await reload(page);
    await page.locator('[data-invoice-row="INV-0001"]').waitFor();

    // The first invoice printed with its own Print key.
    await openInvoice('INV-0001');
    const before = await printCalls(page);
    await page.keyboard.press('p');
    await expect.poll(() => printCalls(page)).toBe(before + 1);
    await closeInvoice();

    // The second one opened, and printed by the browser.
    await openInvoice('INV-0002');
    await dialog().getByText('Bilal Sheikh').first().waitFor();
    await screenshotOf(page, `open-${locale}.png`, 'invoice-browser-print');
    const printed = await browserPrint(`second-${locale}`);
    expect(printed).toContain('INV-0002');
    expect(printed).toContain('Bilal Sheikh');
    expect(printed).not.toContain('INV-0001');
    expect(printed).not.toContain('Ahmed Raza');
    if (locale === 'ur') expect(await page.evaluate(() => document.documentElement.dir)).toBe('rtl');

    // Closed, it leaves no hidden copy behind to come out of the next print.
    await closeInvoice();
    expect(await page.locator('[id$="-print-container"]').count()).toBe(0);
    const listPrint = await browserPrint(`list-${locale}`);
    expect(listPrint).not.toContain('Basmati Rice');
    expect(problems).toEqual([]);
  }, 120_000);

  it('prints the product mark, in grey, where a business without a logo has none', async () => {
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'en'));
    await page.evaluate(() => { window.location.hash = '#/sales/invoices'; });
    await reload(page);
    // What the print container holds at the moment the page asks to print.
    await page.evaluate(() => {
      const w = window as unknown as { prints: number; printedHead: string | null };
      window.print = () => {
        w.prints += 1;
        w.printedHead = document.querySelector('[id$="-print-container"] [data-print-header]')?.innerHTML ?? null;
      };
    });
    await openInvoice('INV-0001');
    const before = await printCalls(page);
    await page.keyboard.press('p');
    await expect.poll(() => printCalls(page)).toBe(before + 1);
    const head = await page.evaluate(() => (window as unknown as { printedHead: string | null }).printedHead);
    expect(head).toContain('data-print-mark');
    expect(head).toContain('print:grayscale');
    expect(head).toContain('Hussain Brothers');
    await closeInvoice();
    expect(problems).toEqual([]);
  }, 60_000);
});
