/**
 * The special reports page in a real browser against the real binary, on a
 * data folder of this file's own: a distributor business (capability on)
 * picks a brand and saves SAS.zip, read back as an archive of the three
 * prefixed text files; STOCK.txt and the sale-and-stock workbook of a brand
 * whose stock moved in the period, each row adding up; and the page in
 * Urdu, right to left.
 */
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { minutesAgo, openOwnDevice, reload, seedSignedInOwner, sql, type OwnDevice } from './browser.ts';
import { ur } from '../web/src/messages/ur/index.ts';

const BUSINESS_ID = '5b1e2c30-7d4f-4a8e-9c61-2f0d3e4a5b02';
const USER = { id: 'u-owner-s', name: 'Sana Malik', role: 'admin' };
const NOW = '2026-01-01 09:00:00';

let device: OwnDevice | undefined;
let page: Page;

beforeAll(async () => {
  device = await openOwnDevice();
  ({ page } = device);
  await page.goto(device.server.launchUrl);
  await page.locator('[data-device-setup]').waitFor();
  await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Malik Distributors', user: USER, now: NOW });
  const settings = JSON.stringify({ features: { capabilities: { distributor_exports: true }, specialReports: { dstbid: 'MD01' } } });
  await sql(page, 'UPDATE businesses SET settings_json = ? WHERE id = ?', [settings, BUSINESS_ID]);
  const row = { business_id: BUSINESS_ID, device_id: 'GEN-L-e2e', created_at: NOW };
  await sql(page, 'INSERT INTO brands (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', ['brand-1', row.business_id, row.device_id, 'Acme', NOW]);
  await sql(page, 'INSERT INTO products (id, business_id, device_id, name, brand_id, created_at) VALUES (?, ?, ?, ?, ?, ?)', ['p-1', row.business_id, row.device_id, 'Soap', 'brand-1', NOW]);
  await sql(page, 'INSERT INTO variants (id, business_id, device_id, product_id, price_cents, base_unit, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)', ['v-1', row.business_id, row.device_id, 'p-1', 12_550, 'pcs', NOW]);
  await sql(page, 'INSERT INTO stocks (id, business_id, device_id, variant_id, batch_no, qty, cost_cents, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)', ['s-1', row.business_id, row.device_id, 'v-1', 'LOT1', 50_000, 900, NOW]);
  await seedGrainCo(row);
  await page.evaluate(() => {
    window.location.hash = '#/reports/special';
  });
  await reload(page);
}, 180_000);

afterAll(async () => {
  await device?.close();
});

/**
 * Grain Co, whose stock moved within the page's default range (the last
 * seven days): rice with a batch bought in the period, its empty default
 * row and the empty batch of a cancelled purchase; oil entered by an
 * adjustment and sold once on an invoice; ghee given out in an exchange.
 */
async function seedGrainCo(row: { business_id: string; device_id: string }): Promise<void> {
  const at = minutesAgo(30);
  const insert = async (table: string, values: Record<string, unknown>) => {
    const all = { business_id: row.business_id, device_id: row.device_id, created_at: at, ...values };
    await sql(page, `INSERT INTO ${table} (${Object.keys(all).join(', ')}) VALUES (${Object.keys(all).map(() => '?').join(', ')})`, Object.values(all));
  };
  await insert('brands', { id: 'brand-2', name: 'Grain Co' });
  await insert('customers', { id: 'c-1', name: 'Bilal Traders' });
  await insert('suppliers', { id: 'sup-1', name: 'Mill' });
  for (const [n, name, price] of [[21, 'Rice', 30_000], [22, 'Oil', 50_000], [23, 'Ghee', 20_000]] as const) {
    await insert('products', { id: `p-${n}`, name, brand_id: 'brand-2' });
    await insert('variants', { id: `v-${n}`, product_id: `p-${n}`, price_cents: price, base_unit: 'pcs' });
  }
  await insert('stocks', { id: 's-21a', variant_id: 'v-21', batch_no: 'MAIN', qty: 0, cost_cents: 0 });
  await insert('stocks', { id: 's-21b', variant_id: 'v-21', batch_no: 'LOT-A', qty: 50_000, cost_cents: 3_000, expiry_date: '2099-03-31' });
  await insert('stocks', { id: 's-21c', variant_id: 'v-21', batch_no: 'LOT-X', qty: 0, cost_cents: 3_000 });
  await insert('stocks', { id: 's-22', variant_id: 'v-22', batch_no: 'MAIN', qty: 590_000, cost_cents: 4_000 });
  await insert('stocks', { id: 's-23', variant_id: 'v-23', batch_no: 'MAIN', qty: 80_000, cost_cents: 1_500 });
  await insert('purchases', { id: 'pu-1', invoice_no: 'P-1', supplier_id: 'sup-1', type: 'invoice', status: 'received', total_cents: 54_000 });
  await insert('purchase_items', { id: 'pi-1', purchase_id: 'pu-1', variant_id: 'v-21', batch_no: 'LOT-A', qty: 180_000, cost_cents: 3_000, total_cents: 54_000 });
  await insert('purchases', { id: 'pu-2', invoice_no: 'P-2', supplier_id: 'sup-1', type: 'invoice', status: 'cancelled', total_cents: 12_000, deleted_at: at });
  await insert('purchase_items', { id: 'pi-2', purchase_id: 'pu-2', variant_id: 'v-21', batch_no: 'LOT-X', qty: 40_000, cost_cents: 3_000, total_cents: 12_000, deleted_at: at });
  await insert('stock_movements', { id: 'm-21', variant_id: 'v-21', batch_no: 'LOT-A', type: 'restock', qty_delta: 180_000 });
  await insert('stock_movements', { id: 'm-21s', variant_id: 'v-21', batch_no: 'LOT-A', type: 'sale', qty_delta: -130_000 });
  await insert('stock_movements', { id: 'm-22', variant_id: 'v-22', batch_no: 'MAIN', type: 'adjust', qty_delta: 600_000 });
  await insert('sales_invoices', { id: 'si-1', invoice_no: 'INV-1', customer_id: 'c-1', type: 'invoice', status: 'confirmed', subtotal_cents: 50_000, total_cents: 50_000 });
  await insert('sales_invoice_items', { id: 'sii-1', invoice_id: 'si-1', variant_id: 'v-22', batch_no: 'MAIN', qty: 10_000, unit_factor: 10_000, price_cents: 50_000, total_cents: 50_000 });
  await insert('stock_movements', { id: 'm-22s', variant_id: 'v-22', batch_no: 'MAIN', type: 'sale', qty_delta: -10_000 });
  await insert('exchanges', { id: 'ex-1', exchange_no: 'EX-1', party_type: 'customer', customer_id: 'c-1', status: 'completed', give_total_cents: 40_000 });
  await insert('exchange_items', { id: 'exi-1', exchange_id: 'ex-1', direction: 'out', variant_id: 'v-23', batch_no: 'MAIN', qty: 20_000, unit_factor: 10_000, price_cents: 20_000, total_cents: 40_000 });
  await insert('stock_movements', { id: 'm-23', variant_id: 'v-23', batch_no: 'MAIN', type: 'sale', qty_delta: -20_000 });
}

async function pickBrand(name = 'Acme'): Promise<void> {
  const input = page.locator('[data-filter="brand"] input');
  await input.click();
  await input.fill(name.slice(0, 4));
  await page.getByRole('option', { name }).first().click();
}

/** Saves one export of the page and answers where the browser put it. */
async function saveExport(key: string): Promise<string> {
  const button = page.locator(`[data-export="${key}"]`);
  await expect.poll(() => button.isEnabled(), { timeout: 15_000 }).toBe(true);
  const [download] = await Promise.all([page.waitForEvent('download'), button.click()]);
  return download.path();
}

/** A fixed-width line of the distributor's text files: each field padded to its width, one space between. */
const fixedLine = (widths: readonly number[], fields: readonly string[]) => fields.map((f, i) => f.padEnd(widths[i] ?? 0)).join(' ');
const STOCK_WIDTHS = [6, 10, 9, 50, 10, 10, 14, 14, 14, 14, 14, 14, 13];

/** The cells of the workbook's one sheet by row (1-based) and column letter, numbers as numbers, shared texts read back. */
function sheetCells(xlsx: string): { cells: Map<number, Map<string, string | number>>; widths: Map<number, number> } {
  const part = (name: string) => execFileSync('unzip', ['-p', xlsx, name], { encoding: 'utf8' });
  const shared = [...part('xl/sharedStrings.xml').matchAll(/<si>([\s\S]*?)<\/si>/g)].map((m) => [...(m[1] ?? '').matchAll(/<t[^>]*>([^<]*)<\/t>/g)].map((t) => t[1]).join(''));
  const sheet = part('xl/worksheets/sheet1.xml');
  const cells = new Map<number, Map<string, string | number>>();
  for (const c of sheet.matchAll(/<c r="([A-Z]+)(\d+)"([^>]*?)(?:\/>|>([\s\S]*?)<\/c>)/g)) {
    const value = /<v>([^<]*)<\/v>/.exec(c[4] ?? '')?.[1];
    if (value === undefined) continue;
    const row = Number(c[2]);
    const cellsOfRow = cells.get(row) ?? new Map<string, string | number>();
    cellsOfRow.set(c[1] ?? '', /t="s"/.test(c[3] ?? '') ? (shared[Number(value)] ?? '') : Number(value));
    cells.set(row, cellsOfRow);
  }
  const widths = new Map<number, number>();
  for (const col of sheet.matchAll(/<col min="(\d+)" max="(\d+)" width="([\d.]+)"/g)) {
    for (let i = Number(col[1]); i <= Number(col[2]); i += 1) widths.set(i, Number(col[3]));
  }
  return { cells, widths };
}

describe('the special reports page', () => {
  it('enables the stock exports for a brand with stock only, and saves SAS.zip with the three prefixed files', async () => {
    await page.locator('[data-select-brand]').waitFor();
    await pickBrand();
    const bundle = page.locator('[data-export="bundle"]');
    await expect.poll(() => bundle.isEnabled(), { timeout: 15_000 }).toBe(true);
    const enabled = await page.locator('[data-export]').evaluateAll((buttons) => buttons.filter((b) => !(b as HTMLButtonElement).disabled).map((b) => b.getAttribute('data-export')));
    expect(enabled).toEqual(['bundle', 'stock', 'ssr']);
    expect(await bundle.textContent()).toContain('MD01SAS.zip');
    const [download] = await Promise.all([page.waitForEvent('download'), bundle.click()]);
    expect(download.suggestedFilename()).toBe('MD01SAS.zip');
    const listing = execFileSync('unzip', ['-l', await download.path()], { encoding: 'utf8' });
    for (const name of ['MD01CUST.txt', 'MD01INV.txt', 'MD01STOCK.txt']) expect(listing).toContain(name);
    expect(execFileSync('unzip', ['-t', await download.path()], { encoding: 'utf8' })).toMatch(/No errors detected/);
    await page.locator('[data-ssr-order-panel]').waitFor();
  });

  it('saves STOCK.txt with every stored stock row of the brand, empty ones too, each PURCHASE its own closing balance', async () => {
    await pickBrand('Grain Co');
    const bytes = readFileSync(await saveExport('stock'));
    const today = await page.evaluate(() => new Date().toLocaleDateString('en-GB', { day: '2-digit', month: '2-digit', year: 'numeric' }));
    const row = (prd: string, product: string, batch: string, expiry: string, qty: string) =>
      fixedLine(STOCK_WIDTHS, ['MD01', today, prd, product, batch, expiry, qty, '0', '0', '0', '0', '0', qty]);
    const expected = [
      fixedLine(STOCK_WIDTHS, ['DSTBID', 'CLDATE', 'PRDID', 'PRD', 'BATCHNO', 'EXPDATE', 'CLBALANCE', 'INTRANSIT', 'SHORTAGE', 'EXPIRED', 'DAMAGE', 'OTHER', 'PURCHASE      ']),
      row('0021', 'RICE', 'DEFAULT', '', '0'),
      row('0021', 'RICE', 'LOT-A', '31/03/2099', '5'),
      row('0021', 'RICE', 'LOT-X', '', '0'),
      row('0022', 'OIL', 'DEFAULT', '', '59'),
      row('0023', 'GHEE', 'DEFAULT', '', '8'),
    ].join('\n');
    // Every row adds up: what it holds is what it reports as PURCHASE.
    for (const line of bytes.toString('utf8').split('\n').slice(1)) {
      const fields = line.trim().split(/ +/);
      expect(fields.at(-1)).toBe(fields.at(-7));
    }
    expect(bytes.toString('utf8')).toBe(expected);
    expect(bytes.equals(Buffer.from(expected, 'utf8'))).toBe(true);
  });

  it('saves the sale-and-stock workbook whose every row adds up: opening = closing + net sales + bonus, purchases 0, the exchange sold', async () => {
    const { cells, widths } = sheetCells(await saveExport('ssr'));
    const at = (r: number, col: string) => cells.get(r)?.get(col);
    const products = [...cells.keys()].filter((r) => r > 8 && typeof at(r, 'L') === 'number').sort((a, b) => a - b);
    expect(products.map((r) => [at(r, 'A'), at(r, 'D'), at(r, 'E'), at(r, 'F'), at(r, 'G'), at(r, 'H'), at(r, 'I'), at(r, 'J'), at(r, 'L'), at(r, 'M')])).toEqual([
      ['Ghee', 10, 0, 0, 0, 2, 0, 328, 8, 1_312],
      ['Oil', 60, 0, 0, 0, 1, 0, 410, 59, 24_190],
      ['Rice', 5, 0, 0, 0, 0, 0, 0, 5, 1_230],
    ]);
    for (const r of products) expect(Number(at(r, 'D')) + Number(at(r, 'G')) - Number(at(r, 'H')) - Number(at(r, 'I'))).toBe(at(r, 'L'));
    const totals = [...cells.keys()].filter((r) => /^(Total For|Report Total)/.test(String(at(r, 'A'))));
    expect(totals).toHaveLength(3);
    for (const r of totals) expect([at(r, 'D'), at(r, 'E'), at(r, 'F'), at(r, 'G'), at(r, 'H'), at(r, 'L'), at(r, 'M')]).toEqual([75, undefined, undefined, undefined, 3, undefined, 26_732]);
    expect([widths.get(6), widths.get(7), widths.get(12)]).toEqual([12, 12, 14]);
  });

  it('shows the page in Urdu, right to left', async () => {
    await page.evaluate(() => {
      localStorage.setItem('quillmer-locale', 'ur');
    });
    await reload(page);
    await page.locator('[data-special-reports]').waitFor();
    expect(await page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    expect(await page.locator('[data-report-shell="special-reports"] h1').textContent()).toBe(ur.reports.specialReports.title);
  });
});

describe('the order panel', () => {
  it('keeps an Urdu item name at the start of its Product cell, as a Latin one, on a left-to-right page', async () => {
    await sql(page, "UPDATE products SET name = 'صابن' WHERE id = 'p-1'");
    await page.evaluate(() => { localStorage.setItem('quillmer-locale', 'en'); });
    await reload(page);
    await page.locator('[data-select-brand]').waitFor();
    await pickBrand();
    const panel = page.locator('[data-ssr-order-panel]');
    await expect.poll(() => panel.locator('[data-ssr-product-name]').allTextContents()).toContain('صابن');
    // How far each name stands from its cell's start edge: the cell's padding, whatever the name's letters.
    const gaps = await panel.locator('[data-ssr-product-name]').evaluateAll((cells) =>
      cells.map((cell) => {
        const name = cell.querySelector('bdi')?.getBoundingClientRect();
        return [cell.textContent, Math.round((name?.left ?? 0) - cell.getBoundingClientRect().left)];
      }),
    );
    for (const [name, gap] of gaps) expect({ name, gap }).toEqual({ name, gap: 8 });
  });
});
