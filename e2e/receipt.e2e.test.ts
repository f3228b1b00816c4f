/**
 * Receipts laid out by a real browser under the application's print
 * stylesheet and printed to PDF, one per paper width and one right to
 * left. The PDFs and their page images are kept in test-results/.
 */
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { installMemoryStorage } from '../web/test/database.ts';
import { receiptMarkup } from '../web/test/receipt-markup.tsx';
import type { BusinessInfo, ReceiptWidth } from '../web/src/access/businessSettings.ts';
import type { ReceiptData } from '../web/src/pos/sale/receipt.ts';
import { openBrowser, visualOf, watchConsole, type Browser } from './browser.ts';
import { startNativeServer, type NativeServer } from '../web/test/native-server.ts';

installMemoryStorage();

const resultsDir = new URL('./test-results/receipts/', import.meta.url);

const business: BusinessInfo = {
  name: 'Noor Pharmacy',
  logo_url: null,
  phone: '03001234567|04235761234',
  email: null,
  address: '12 Mall Road, Lahore',
  country: 'PK',
  iban: null,
  license_no: 'DSL-0423',
  narcotics_license_no: null,
  tax_number: '1234567-8',
  sales_tax_number: null,
};

const sale: ReceiptData = {
  order_no: 'R-000417',
  timestamp: '2026-03-14 09:05:00',
  items: [
    { name: 'Panadol Extra 500mg · PX-500', variant_id: 'v1', price_cents: 4500, qty: 2, total_cents: 8100, discount_cents: 900, tax_cents: 1377, tax_pct: 17 },
    { name: 'Panadol Extra 500mg · PX-500', variant_id: 'v1', price_cents: 4500, qty: 1, total_cents: 0, is_free: true, free_scheme: 'Buy 2 get 1' },
    { name: 'Augmentin 625mg', variant_id: 'v2', unit: 'box', unit_factor: 12, base_unit: 'tab', price_cents: 98000, qty: 1, total_cents: 98000, tags: '|narcotic|' },
    { name: 'Sugar', variant_id: 'v3', by_measure: true, base_unit: 'kg', price_cents: 16000, qty: 1.5, total_cents: 24000, returned_qty: 0.5, returned_cents: 8000 },
  ],
  subtotal_cents: 130100,
  tax_cents: 1377,
  discount_cents: 1477,
  total_cents: 130000,
  paid_cents: 100000,
  customer_name: 'Ali Raza',
  customer_region: 'Gulberg',
  customer_address: 'House 4, Street 9',
  customer_balance_cents: 45000,
  buyer: { name: 'Ali Raza', phone: '+923001234567', cnic: '3520212345671', extra: { doctor: 'Dr. Imran' } },
  mask_buyer_id: true,
  tenders: [{ method: 'cash', amount_cents: 60000 }, { method: 'card', amount_cents: 40000 }],
  payment_type: 'mixed',
  schemes: [{ name: 'Buy 2 get 1', free_qty: 1, discount_cents: 0 }],
};

const urduSale: ReceiptData = {
  ...sale,
  order_no: 'R-000418',
  items: [
    { name: 'پیناڈول ایکسٹرا', variant_id: 'v1', price_cents: 4500, qty: 2, total_cents: 9000 },
    { name: 'چینی', variant_id: 'v3', by_measure: true, base_unit: 'kg', price_cents: 16000, qty: 1.5, total_cents: 24000 },
  ],
  subtotal_cents: 33000,
  tax_cents: 0,
  discount_cents: 0,
  total_cents: 33000,
  paid_cents: 33000,
  customer_name: 'علی رضا',
  customer_region: 'گلبرگ',
  customer_address: null,
  customer_balance_cents: null,
  buyer: null,
  tenders: [{ method: 'cash', amount_cents: 33000 }],
  payment_type: 'cash',
  schemes: null,
};

let browser: Browser;
let page: Page;
let problems: string[];

// A server of this file's own: pages on one data folder share one device.
let server: NativeServer;

beforeAll(async () => {
  server = await startNativeServer();
  mkdirSync(resultsDir, { recursive: true });
  browser = await openBrowser();
  page = await browser.context.newPage();
  problems = watchConsole(page);
  await page.goto(server.launchUrl);
  await page.locator('[data-app-root]').waitFor({ state: 'visible' });
});

afterAll(async () => {
  await browser.close();
  await server.stop();
});

/** Puts the receipt into the print container as the print helper does, then lays the page out for print. */
async function showForPrint(html: string, pagePaper: boolean): Promise<void> {
  await page.emulateMedia({ media: 'screen' });
  await page.evaluate(
    ({ html, pagePaper }) => {
      for (const id of ['invoice-print-container', 'receipt-print-container', 'report-print-container']) document.getElementById(id)?.remove();
      const container = document.createElement('div');
      container.id = 'receipt-print-container';
      container.innerHTML = html;
      document.body.appendChild(container);
      const root = document.documentElement.style;
      if (pagePaper) {
        root.removeProperty('--print-page-number');
        root.removeProperty('--print-page-margin');
      } else {
        root.setProperty('--print-page-number', 'none');
        root.setProperty('--print-page-margin', '1mm');
      }
    },
    { html, pagePaper },
  );
  await page.evaluate(async () => {
    await document.fonts.ready;
    await Promise.all(
      Array.from(document.querySelectorAll('#receipt-print-container img'), (img) =>
        img.complete ? null : new Promise((resolve) => { img.addEventListener('load', resolve); img.addEventListener('error', resolve); }),
      ),
    );
  });
  await page.emulateMedia({ media: 'print' });
}

async function layout() {
  return page.evaluate(() => {
    const mm = 96 / 25.4;
    const box = (sel: string) => document.querySelector(sel)?.getBoundingClientRect();
    const article = box('#receipt-print-container [data-receipt]');
    const row = document.querySelector('#receipt-print-container [data-receipt-line]');
    const cells = row ? [...row.querySelectorAll('td')].map((td) => td.getBoundingClientRect()) : [];
    const qr = box('#receipt-print-container [data-receipt-qr]');
    // Price and quantity of the first row on roll paper: one left-to-right run, price first.
    const run = document.querySelector('#receipt-print-container [data-receipt-line] [data-cell="price-qty"] > bdi');
    const priceText = run?.firstChild;
    const range = document.createRange();
    if (priceText) range.selectNode(priceText);
    const qtyBox = run?.querySelector('bdi')?.getBoundingClientRect();
    return {
      widthMm: (article?.width ?? 0) / mm,
      heightPx: document.getElementById('receipt-print-container')?.scrollHeight ?? 0,
      appHidden: getComputedStyle(document.getElementById('root') as Element).display === 'none',
      headerShown: getComputedStyle(document.querySelector('#receipt-print-container [data-receipt-header]') as Element).display !== 'none',
      columns: cells.length,
      firstCellLeft: cells[0]?.left ?? 0,
      lastCellLeft: cells.at(-1)?.left ?? 0,
      qrMm: (qr?.width ?? 0) / mm,
      priceBeforeQty: priceText && qtyBox ? range.getBoundingClientRect().right <= qtyBox.left + 0.5 : null,
      dir: getComputedStyle(document.querySelector('#receipt-print-container [data-receipt]') as Element).direction,
      lineNumber: lineNumberOrder(),
      numberGapPx: numberGap(),
    };

    /** The blank between the first line's number with its point and its name, whichever side the number is on. */
    function numberGap(): number {
      const first = document.querySelector('#receipt-print-container [data-receipt-line]');
      const number = first?.querySelector('[data-line-no]')?.getBoundingClientRect();
      const name = first?.querySelector('[data-line-name] > bdi')?.getBoundingClientRect();
      if (!number || !name) return -1;
      return Math.max(number.left - name.right, name.left - number.right);
    }

    /** Left to right, where the first line's number, its point and its name sit. */
    function lineNumberOrder(): string[] {
      const first = document.querySelector('#receipt-print-container [data-receipt-line]');
      const numberBox = first?.querySelector('[data-line-no]');
      const numberRun = numberBox?.querySelector(':scope > bdi');
      const nameRun = first?.querySelector('[data-line-name] > bdi');
      const point = [...(numberBox?.childNodes ?? [])].find((n) => n.nodeType === Node.TEXT_NODE && n.textContent?.includes('.'));
      if (!numberRun || !nameRun || !point) return [];
      const pointRange = document.createRange();
      pointRange.setStart(point, point.textContent?.indexOf('.') ?? 0);
      pointRange.setEnd(point, (point.textContent?.indexOf('.') ?? 0) + 1);
      const parts: [string, number][] = [
        ['number', numberRun.getBoundingClientRect().left],
        ['point', pointRange.getBoundingClientRect().left],
        ['name', nameRun.getBoundingClientRect().left],
      ];
      return parts.sort((a, b) => a[1] - b[1]).map(([name]) => name);
    }
  });
}

async function printToPdf(name: string, width: ReceiptWidth, heightPx: number): Promise<{ pdf: string; pages: number; text: string }> {
  const pdfUrl = new URL(`${name}.pdf`, resultsDir);
  const options =
    width === 'A4'
      ? { format: 'A4' as const, printBackground: true }
      : { width: width, height: `${Math.ceil(heightPx) + 40}px`, printBackground: true };
  writeFileSync(pdfUrl, await page.pdf(options));
  const pdf = pdfUrl.pathname;
  execFileSync('pdftoppm', ['-png', '-r', '110', '-singlefile', pdf, pdf.replace(/\.pdf$/, '')]);
  const info = execFileSync('pdfinfo', [pdf]).toString();
  const text = execFileSync('pdftotext', ['-layout', pdf, '-']).toString();
  return { pdf, pages: Number(/Pages:\s+(\d+)/.exec(info)?.[1] ?? 0), text };
}

describe('receipt on paper', () => {
  it.each([
    ['58mm', 58, 3],
    ['80mm', 80, 3],
    ['112mm', 112, 3],
    ['A4', 210, 4],
  ] as const)('%s: the receipt fits the paper, only it is printed, and the PDF carries it', async (width, mm, columns) => {
    await showForPrint(receiptMarkup(sale, { width, business, footer: 'Goods once sold are not taken back.\nExchange within 7 days.' }), width === 'A4');
    const shape = await layout();
    expect(shape.appHidden).toBe(true);
    expect(shape.headerShown).toBe(true);
    expect(shape.columns).toBe(columns);
    expect(shape.widthMm).toBeLessThanOrEqual(mm + 0.5);
    // Roll paper is filled edge to edge less the padding; A4 content keeps to the page.
    if (width !== 'A4') expect(shape.widthMm).toBeGreaterThan(mm - 8);
    expect(shape.qrMm).toBeCloseTo(15, 0);

    const { pages, text } = await printToPdf(`receipt-${width}`, width, shape.heightPx);
    expect(pages).toBeGreaterThanOrEqual(1);
    for (const expected of ['Noor Pharmacy', 'R-000417', 'TOTAL', 'Balance Due', 'THANK YOU FOR COMING!', '35202-*****67-1', 'Exchange within 7 days.']) {
      expect(text).toContain(expected);
    }
    // The banner is letter-spaced, so its words come out of the PDF spread apart.
    expect(text.replace(/\s/g, '').toUpperCase().includes('DEVELOPEDBY')).toBe(width === 'A4');
  });

  it('numbers the lines "1. name" left to right', async () => {
    await showForPrint(receiptMarkup(sale, { width: '80mm', business }), false);
    expect((await layout()).lineNumber).toEqual(['number', 'point', 'name']);
  });

  it.each([
    ['ur', 'urdu'],
    ['ar', 'arabic'],
  ] as const)('lays a %s receipt out right to left', async (locale, fileName) => {
    await showForPrint(receiptMarkup(urduSale, { width: '80mm', locale, business: { ...business, name: 'نور فارمیسی' } }), false);
    const shape = await layout();
    expect(shape.dir).toBe('rtl');
    // Read from the right: the line number, its point, then the name.
    expect(shape.lineNumber).toEqual(['name', 'point', 'number']);
    // The item column starts at the right edge, the total column at the left.
    expect(shape.firstCellLeft).toBeGreaterThan(shape.lastCellLeft);
    // Numbers keep their own order: "45 × 2", not "2 45 ×".
    expect(shape.priceBeforeQty).toBe(true);
    const { text } = await printToPdf(`receipt-80mm-${fileName}`, '80mm', shape.heightPx);
    expect(text).toContain('R-000418');
    expect(problems).toEqual([]);
  });

  it.each([
    ['ur', 'urdu'],
    ['ar', 'arabic'],
  ] as const)('keeps the line number clear of a Latin name that ends in a code on a %s receipt', async (locale, fileName) => {
    const latin: ReceiptData = {
      ...urduSale,
      order_no: 'R-000420',
      items: [
        { name: 'Sooper Biscuits BISC-1', variant_id: 'v1', price_cents: 5000, qty: 1, total_cents: 5000 },
        { name: 'Panadol 500Mg PAN-500', variant_id: 'v2', price_cents: 4500, qty: 2, total_cents: 9000 },
      ],
    };
    await showForPrint(receiptMarkup(latin, { width: '80mm', locale, business: { ...business, name: 'نور فارمیسی' } }), false);
    const shape = await layout();
    expect(shape.lineNumber).toEqual(['name', 'point', 'number']);
    // The name's code and the number stand apart, so "BISC-1" and "1" never read as "BISC-1.1".
    expect(shape.numberGapPx).toBeGreaterThanOrEqual(3);
    await printToPdf(`receipt-80mm-${fileName}-latin-names`, '80mm', shape.heightPx);
    expect(problems).toEqual([]);
  });
  it.each([
    ['ur', 'urdu'],
    ['ar', 'arabic'],
  ] as const)('a %s receipt of a box names the unit once, reading "BOX • x12 PCS" left to right', async (locale, fileName) => {
    const boxed: ReceiptData = {
      ...urduSale,
      order_no: 'R-000421',
      items: [
        { name: 'Augmentin 625mg', variant_id: 'v2', unit: 'box', unit_factor: 12, base_unit: 'pcs', price_cents: 98_000, qty: 1, total_cents: 98_000 },
        { name: 'Lux Soap 100g', variant_id: 'v5', price_cents: 12_000, qty: 1, total_cents: 12_000 },
      ],
    };
    await showForPrint(receiptMarkup(boxed, { width: '80mm', locale, business: { ...business, name: 'نور فارمیسی' } }), false);
    const lines = page.locator('#receipt-print-container [data-receipt] [data-receipt-line]');
    const seen = {
      unit: await visualOf(lines.nth(0).locator('[data-line-unit]').first()),
      first: (await lines.nth(0).textContent()) ?? '',
      second: (await lines.nth(1).locator('[data-line-name]').first().textContent()) ?? '',
    };
    expect(seen.unit).toBe('BOX•x12PCS');
    expect(seen.first.match(/BOX/g)).toHaveLength(1);
    expect(seen.second).toBe('Lux Soap 100g');
    const { text } = await printToPdf(`receipt-80mm-${fileName}-box`, '80mm', (await layout()).heightPx);
    expect(text).toContain('100g');
    expect(problems).toEqual([]);
  });

  it('an Urdu receipt of a split payment lists each tender, and its minus amounts and part-returned lines read left to right', async () => {
    const split: ReceiptData = {
      ...urduSale,
      order_no: 'R-000419',
      items: [
        { name: 'پیناڈول ایکسٹرا', variant_id: 'v1', price_cents: 4000, qty: 5, total_cents: 19_200, discount_cents: 800, returned_qty: 2, returned_cents: 7_680 },
        { name: 'چینی', variant_id: 'v3', by_measure: true, base_unit: 'kg', price_cents: 16_000, qty: 1.5, total_cents: 24_000 },
      ],
      subtotal_cents: 44_000,
      discount_cents: 800,
      total_cents: 43_200,
      paid_cents: 43_200,
      tenders: [{ method: 'cash', amount_cents: 30_000 }, { method: 'card', amount_cents: 13_200 }],
      payment_type: 'mixed',
    };
    await showForPrint(receiptMarkup(split, { width: '80mm', locale: 'ur', business: { ...business, name: 'نور فارمیسی' } }), false);
    const root = page.locator('#receipt-print-container [data-receipt]');
    const tenders = root.locator('[data-receipt-tender]');
    const seen = {
      tenders: await Promise.all(
        Array.from({ length: await tenders.count() }, async (_, i) => [await tenders.nth(i).getAttribute('data-receipt-tender'), await visualOf(tenders.nth(i).locator('bdi').first())]),
      ),
      discount: await visualOf(root.locator('[data-total="itemDiscounts"] bdi').first()),
      returned: await visualOf(root.locator('[data-total="returned"] bdi').first()),
      priceQty: await visualOf(root.locator('[data-receipt-line] [data-cell="price-qty"]').first()),
    };
    expect(seen.tenders).toEqual([
      ['cash', '300'],
      ['card', '132'],
    ]);
    expect(seen.discount).toBe('-8');
    expect(seen.returned).toBe('-76.80');
    // Price, then the quantity sold (struck) and the quantity kept: "40 × 5 3", never "3 5 × 40".
    expect(seen.priceQty).toBe('40×53');
    const { text } = await printToPdf('receipt-80mm-urdu-split', '80mm', (await layout()).heightPx);
    expect(text).toMatch(/300/);
    expect(text).toMatch(/132/);
    expect(problems).toEqual([]);
  });
});
