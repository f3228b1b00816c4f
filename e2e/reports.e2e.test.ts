/**
 * The reports frame in a real browser against the real binary, on a data
 * folder of this file's own:
 * - the reports index of the application in Urdu, right to left, its
 *   search, and a card opening its page;
 * - the report shell around a 150-row table (the page of
 *   web/test/harness/reports, built here with the application's Vite
 *   config and served on the server's own origin): a date range set in
 *   the picker, the CSV downloaded and its bytes read, the preview cut at
 *   60 rows, P typed in a box not printing, and the printout holding all
 *   150 rows on paper (PDF, and PNG pages to look at).
 */
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NativeServer } from '../web/test/native-server.ts';
import { openOwnDevice, reload, screenshot as screenshotOf, seedSignedInOwner, type OwnDevice } from './browser.ts';
import { ur } from '../web/src/messages/ur/index.ts';

const BUSINESS_ID = '7d2e4b10-3c5f-4e9a-8b72-1a0c4d3e2f01';
const USER = { id: 'u-owner-r', name: 'Hina Qureshi', role: 'admin' };
const resultsDir = fileURLToPath(new URL('./test-results/reports/', import.meta.url));
const harnessDir = join(resultsDir, 'harness');
const webDir = fileURLToPath(new URL('../web/', import.meta.url));

let device: OwnDevice | undefined;
let server: NativeServer;
let page: Page;
let problems: string[];

const TYPES: Record<string, string> = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' };

beforeAll(async () => {
  mkdirSync(resultsDir, { recursive: true });
  execFileSync('npx', ['vite', 'build', 'test/harness/reports', '--config', 'vite.config.ts', '--outDir', harnessDir, '--emptyOutDir', '--base', '/harness/', '--logLevel', 'error'], {
    cwd: webDir,
    stdio: 'pipe',
  });
  device = await openOwnDevice();
  ({ server, page, problems } = device);
  // The harness is served on the server's own origin, by the browser, from the folder just built.
  await page.route(`${server.baseUrl}/harness/**`, async (route) => {
    const path = new URL(route.request().url()).pathname.replace(/^\/harness\//, '') || 'index.html';
    await route.fulfill({ body: readFileSync(join(harnessDir, path)), contentType: TYPES[extname(path)] ?? 'application/octet-stream' });
  });
  await page.goto(server.launchUrl);
  await page.locator('[data-device-setup]').waitFor();
  await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Qureshi Medical', user: USER, now: '2026-01-01 09:00:00' });
}, 180_000);

afterAll(async () => {
  await device?.close();
});

const screenshot = (name: string) => screenshotOf(page, name, 'reports');

describe('the reports index', () => {
  it('lists the cards in Urdu, right to left, finds them by search and opens a card', async () => {
    await page.evaluate(() => {
      localStorage.setItem('quillmer-locale', 'ur');
      window.location.hash = '#/reports';
    });
    await reload(page);
    await page.locator('[data-reports-index]').waitFor();
    expect(await page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    await expect.poll(() => page.locator('[data-report-card="sales-summary"] h3').textContent()).toBe(ur.reports.salesSummary.title);
    expect(await page.locator('[data-reports-index] h1').textContent()).toBe(ur.reports.title);
    await screenshot('reports-index-ur.png');

    await page.locator('[data-reports-search]').fill(ur.reports.groups.inventoryLabel);
    await expect.poll(() => page.locator('[data-report-card]').count()).toBeGreaterThan(0);
    const found = await page.locator('[data-report-card]').evaluateAll((cards) => cards.map((c) => c.getAttribute('data-report-card')));
    expect(found).toContain('stock-tracking');
    expect(found).not.toContain('sales-summary');

    await page.locator('[data-report-card="stock-tracking"]').click();
    await page.locator('[data-report-shell="stock-tracking"]').waitFor();
    expect(await page.locator('[data-report-shell="stock-tracking"] h1').textContent()).toBe(ur.reports.stockTracking.title);
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'en'));
    expect(problems).toEqual([]);
  });
});

describe('the report shell', () => {
  it('sets a range, exports the CSV, previews 60 of 150 rows and prints all of them', async () => {
    await page.goto(`${server.baseUrl}/harness/index.html`);
    await page.locator('[data-report-shell="customer-ledger"]').waitFor();
    await page.evaluate(() => {
      const w = window as unknown as { printed: number };
      w.printed = 0;
      window.print = () => {
        w.printed += 1;
      };
    });

    // The range: the first and the 10th of the month shown second, clicked end first.
    await page.locator('[data-date-range-trigger]').click();
    const panel = page.locator('[data-date-range-panel]');
    const days = await panel.locator('button[data-day]:not([disabled])').evaluateAll((b) => b.map((e) => e.getAttribute('data-day') ?? ''));
    const month = (days.at(-1) ?? '').slice(0, 7);
    await panel.locator(`[data-day="${month}-10"]`).click();
    await panel.getByText('Now pick the end date').waitFor();
    await panel.locator(`[data-day="${month}-01"]`).click();
    await panel.waitFor({ state: 'hidden' });
    await expect.poll(() => page.locator('[data-day-count]').textContent()).toBe('10 days');
    const [y, m] = month.split('-');
    expect(await page.locator('[data-date-range-trigger]').textContent()).toBe(`01/${m ?? ''}/${y ?? ''} → 10/${m ?? ''}/${y ?? ''}`);
    await screenshot('report-shell.png');

    const [download] = await Promise.all([page.waitForEvent('download'), page.locator('[data-report-export]').click()]);
    expect(download.suggestedFilename()).toBe('customer-ledger.csv');
    const csv = readFileSync(await download.path());
    expect([...csv.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    const lines = csv.toString('utf8').slice(1).split('\r\n');
    expect(lines).toHaveLength(151);
    expect(lines.slice(0, 2)).toEqual(['"#","Customer","Region","Amount"', '"1","Customer 001","North","187.50"']);

    await page.locator('[data-harness-filter]').focus();
    await page.keyboard.press('Control+p');
    const preview = page.locator('[data-report-preview]');
    await preview.waitFor();
    expect(await preview.locator('tbody tr').count()).toBe(61);
    expect(await preview.locator('[data-preview-notice]').textContent()).toBe('Preview shows 60 of 150 rows · all rows print when you click Print');
    // The dialog covers the window: the window's view is what a person sees.
    await page.screenshot({ path: join(resultsDir, 'report-preview.png') });

    // P typed in a box of the preview is a letter.
    await preview.evaluate((dialog) => {
      const box = document.createElement('input');
      box.setAttribute('data-preview-box', '');
      dialog.appendChild(box);
    });
    await preview.locator('[data-preview-box]').pressSequentially('pP');
    expect(await page.evaluate(() => (window as unknown as { printed: number }).printed)).toBe(0);
    await preview.locator('[data-report-print]').focus();
    await page.keyboard.press('p');
    await expect.poll(() => page.evaluate(() => (window as unknown as { printed: number }).printed)).toBe(1);

    const paper = page.locator('#report-print-container');
    expect(await paper.locator('tbody tr').count()).toBe(150);
    await page.emulateMedia({ media: 'print' });
    const pdf = join(resultsDir, 'report-print.pdf');
    await page.pdf({ path: pdf, format: 'A4' });
    await page.emulateMedia({ media: 'screen' });
    execFileSync('pdftoppm', ['-png', '-r', '60', '-f', '1', '-l', '2', pdf, join(resultsDir, 'report-print')]);
    const text = execFileSync('pdftotext', ['-layout', pdf, '-']).toString();
    for (const name of ['Customer 001', 'Customer 061', 'Customer 150']) expect(text).toContain(name);
    expect(text).not.toContain('Preview shows');
    expect(text).not.toContain('Export CSV');
    expect(problems).toEqual([]);
  });
});
