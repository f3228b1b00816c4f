/**
 * What a person feels of reading a large spreadsheet on the import page, in
 * Chromium against `--serve`: a workbook of 20,000 product rows is chosen,
 * and the page's longest gap between two animation frames is taken from the
 * choice until the preview shows (reading runs in the page's worker; the
 * rows' cell rules and the plan run on the page; target: under 100 ms).
 * Beside it, the longest frame gap of the same page standing idle for as
 * long, in the same run.
 *
 * Then saving a file of 100,000 product rows (25,000 products of four SKUs,
 * each with a barcode, a price and opening stock): from the click on the
 * import to its result, with the longest frame gap meanwhile (target: under
 * 100 ms), against the floor of the same rows' products, variants, stock
 * lines and movements written in one transaction through the bridge, on the
 * same device in the same run (target: the save within 3× of it).
 * QUILLMER_IMPORT_SAVE_ROWS sets another count of rows (a multiple of four).
 *
 * Run: cd e2e && npx vitest bench --run --silent=false --dir .. ../bench/importBrowser.bench.ts
 * (QUILLMER_BIN picks the native binary, QUILLMER_CHROMIUM the browser).
 */
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bench, describe } from 'vitest';
import { openOwnDevice, reload, seedSignedInOwner, sql } from '../e2e/browser.ts';
import { readSheetsFromBytes } from '../web/src/tools/import/reader.ts';
import { newWorkbook } from '../web/test/workbook.ts';

const PRODUCTS = 5_000;
const PER_PRODUCT = 4;
const TARGET_MS = 100;
const SAVE_ROWS = Number(process.env.QUILLMER_IMPORT_SAVE_ROWS ?? 100_000);
const SAVE_TARGET_RATIO = 3;
const SIZES = ['250 G', '500 G', '1 KG', '1.5 LTR'];
const BRANDS = ['Unilever', 'Nestle', 'Shan', 'National', 'Tapal', 'Dalda', 'Olpers', 'Lipton', 'Surf', 'Peek Freans'];

/** Starts recording frame gaps in the page; `window.__stopGaps()` answers the longest, when it began and the count of frames. */
const START_GAPS = () => {
  const w = window as unknown as Record<string, unknown>;
  let last = performance.now();
  const start = last;
  let longest = 0;
  let longestAt = 0;
  let frames = 0;
  let on = true;
  const tick = (now: number) => {
    if (now - last > longest) longestAt = last - start;
    longest = Math.max(longest, now - last);
    last = now;
    frames += 1;
    if (on) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  w.__stopGaps = () => {
    on = false;
    if (performance.now() - last > longest) longestAt = last - start;
    longest = Math.max(longest, performance.now() - last);
    return { longest, longestAt, frames };
  };
};
const STOP_GAPS = () => ((window as unknown as Record<string, () => { longest: number; longestAt: number; frames: number }>).__stopGaps ?? (() => ({ longest: NaN, longestAt: NaN, frames: 0 })))();

/** The rows saved: a product of four SKUs every four rows, each with a barcode, a price and opening stock. */
function saveCsv(count: number): string {
  const lines = ['Product Name,SKU,Barcode,Sale Price,Opening Qty'];
  for (let n = 0; n < count; n += 1) {
    const p = Math.floor(n / PER_PRODUCT);
    lines.push(`${BRANDS[p % BRANDS.length] ?? ''} Stock ${String(p)},${SIZES[n % PER_PRODUCT] ?? ''},${String(8_965_000_000_000 + n)},${String(100 + (n % 900))},${String(1 + (n % 50))}`);
  }
  return lines.join('\r\n');
}

/**
 * In the page: the rows' products, variants, stock lines and opening movements written in one transaction
 * through the bridge, a few hundred statements a call; answers its milliseconds, then removes the rows again.
 */
const ONE_TRANSACTION_FLOOR = async ({ rows, perProduct, business }: { rows: number; perProduct: number; business: string }) => {
  const call = async (command: string, args: unknown): Promise<unknown> => {
    const response = await fetch(`/ipc/${encodeURIComponent(command)}`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${sessionStorage.getItem('quillmer-ipc-token') ?? ''}`, 'X-Quillmer-Window': 'main', 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`${command}: ${text}`);
    return JSON.parse(text) as unknown;
  };
  const db = 'sqlite:quillmer.db';
  const device = 'floor-device';
  const now = '2026-01-01 09:00:00';
  const start = performance.now();
  const txId = await call('plugin:sql|tx_begin', { db });
  const PER_CALL = 100;
  for (let at = 0; at < rows; at += PER_CALL) {
    const statements: string[] = [];
    const values: unknown[] = [];
    for (let n = at; n < Math.min(rows, at + PER_CALL); n += 1) {
      const p = Math.floor(n / perProduct);
      const product = `floor-p-${String(p)}`;
      const variant = `floor-v-${String(n)}`;
      const name = `Floor Stock ${String(p)}`;
      if (n % perProduct === 0) {
        statements.push('INSERT INTO products (id, business_id, device_id, name, slug, search_name, active, created_at) VALUES (?, ?, ?, ?, ?, ?, 1, ?)');
        values.push(product, business, device, name, name.toLowerCase().replace(/ /g, '-'), name.toLowerCase(), now);
      }
      const qty = (1 + (n % 50)) * 10_000;
      statements.push(
        'INSERT INTO variants (id, business_id, device_id, product_id, price_cents, wholesale_price_cents, sku, barcode, search_name, search_sku, search_barcode, is_sellable, track_quantity, track_batches, track_expiry, is_serialized, base_unit, is_fractional, active, created_at) VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, 1, 1, 0, 0, 0, \'pcs\', 0, 1, ?)',
        'INSERT INTO stocks (id, business_id, device_id, variant_id, batch_no, qty, min_qty, cost_cents, last_updated, created_at) VALUES (?, ?, ?, ?, \'MAIN\', ?, 0, 0, ?, ?)',
        'INSERT INTO stock_movements (id, business_id, device_id, variant_id, batch_no, type, qty_delta, reason, ref_type, created_at) VALUES (?, ?, ?, ?, \'MAIN\', \'restock\', ?, \'Opening stock (import)\', \'import\', ?)',
      );
      const sku = `S${String(n % perProduct)}`;
      values.push(variant, business, device, product, (100 + (n % 900)) * 100, sku, String(8_966_000_000_000 + n), `${name.toLowerCase()} ${sku.toLowerCase()}`, sku.toLowerCase(), String(8_966_000_000_000 + n), now);
      values.push(`floor-s-${String(n)}`, business, device, variant, qty, now, now);
      values.push(`floor-m-${String(n)}`, business, device, variant, qty, now);
    }
    await call('plugin:sql|tx_execute', { txId, query: statements.join(';\n'), values });
  }
  await call('plugin:sql|tx_commit', { txId });
  const ms = performance.now() - start;
  for (const table of ['stock_movements', 'stocks', 'variants', 'products']) {
    await call('plugin:sql|execute', { db, query: `DELETE FROM ${table} WHERE device_id = ?`, values: [device] });
  }
  return ms;
};

const rows = Array.from({ length: PRODUCTS * PER_PRODUCT }, (_, n) => {
  const p = Math.floor(n / PER_PRODUCT);
  return [`${BRANDS[p % BRANDS.length] ?? ''} Product ${String(p)}`, SIZES[n % PER_PRODUCT] ?? '', String(8_964_000_000_000 + n), 100 + (n % 900), 1 + (n % 50)];
});
const bytes = await newWorkbook('Products', ['Product Name', 'SKU', 'Barcode', 'Sale Price', 'Opening Qty'], rows);

// Benchmark mode runs no hooks: the figures are measured here, once.
{
  const device = await openOwnDevice();
  try {
    const { page, server } = device;
    await page.goto(server.launchUrl);
    await page.locator('[data-device-setup]').waitFor();
    await seedSignedInOwner(page, { businessId: 'bench-business', businessName: 'Bench Traders', user: { id: 'u-bench', name: 'Bench Owner', role: 'admin' }, now: '2026-01-01 09:00:00' });
    await page.evaluate(() => { window.location.hash = '#/import'; });
    await reload(page);
    await page.locator('[data-drop-zone]').waitFor();

    // Chosen from disk, as a person picks a file: handing the bytes over instead makes the test driver decode
    // them on the page's own thread, a long task of the driver's, not of the page.
    const file = join(mkdtempSync(join(tmpdir(), 'qm-import-bench-')), 'products.xlsx');
    writeFileSync(file, Buffer.from(bytes));
    await page.evaluate(START_GAPS);
    const start = Date.now();
    await page.locator('[data-drop-zone] input[type="file"]').setInputFiles(file);
    await page.locator('[data-import-preview], [data-import-error]').first().waitFor({ timeout: 600_000 });
    const readMs = Date.now() - start;
    const reading = await page.evaluate(STOP_GAPS);
    if ((await page.locator('[data-import-error]').count()) > 0) throw new Error(`the page could not read the file: ${await page.locator('[data-import-error]').innerText()}`);

    await page.evaluate(START_GAPS);
    await page.waitForTimeout(readMs);
    const idle = await page.evaluate(STOP_GAPS);
    // The runner keeps a passing file's console lines to itself: the figures go straight to the terminal.
    process.stdout.write(
      `\nimport page reading ${String(rows.length)} product rows in Chromium: ${String(readMs)} ms to the preview;` +
        ` longest frame gap ${reading.longest.toFixed(0)} ms over ${String(reading.frames)} frames = ${(reading.longest / TARGET_MS).toFixed(2)} of the ${String(TARGET_MS)} ms target` +
        `${reading.longest > TARGET_MS ? ' — MISSED' : ''}; the idle page's longest gap over as long: ${idle.longest.toFixed(0)} ms\n`,
    );
    await page.getByRole('button', { name: 'Cancel', exact: true }).click();
    await page.locator('[data-drop-zone]').waitFor();

    // The floor first, on the empty tables the import then starts from too: its rows are removed after.
    const floorMs = await page.evaluate(ONE_TRANSACTION_FLOOR, { rows: SAVE_ROWS, perProduct: PER_PRODUCT, business: 'bench-business' });
    const saveFile = join(mkdtempSync(join(tmpdir(), 'qm-import-save-')), 'catalogue.csv');
    writeFileSync(saveFile, saveCsv(SAVE_ROWS));
    await page.locator('[data-drop-zone] input[type="file"]').setInputFiles(saveFile);
    await page.locator('[data-import-preview], [data-import-error]').first().waitFor({ timeout: 600_000 });
    if ((await page.locator('[data-import-error]').count()) > 0) throw new Error(`the page could not read the file: ${await page.locator('[data-import-error]').innerText()}`);
    await page.evaluate(START_GAPS);
    const saveStart = Date.now();
    await page.locator('[data-confirm-import]').click();
    await page.locator('[data-import-result]').waitFor({ timeout: 3_600_000 });
    const saveMs = Date.now() - saveStart;
    const saving = await page.evaluate(STOP_GAPS);
    const saved = await sql<{ n: number }>(page, 'SELECT COUNT(*) AS n FROM variants');
    if (saved[0]?.n !== SAVE_ROWS) throw new Error(`the import saved ${String(saved[0]?.n)} of ${String(SAVE_ROWS)} rows`);
    const ratio = saveMs / floorMs;
    process.stdout.write(
      `\nimport page saving ${String(SAVE_ROWS)} product rows (${String(SAVE_ROWS / PER_PRODUCT)} products) in Chromium: ${(saveMs / 1000).toFixed(1)} s from the click to the result` +
        ` against ${(floorMs / 1000).toFixed(1)} s for the same rows in one transaction through the bridge = ${ratio.toFixed(2)}× (target ${String(SAVE_TARGET_RATIO)}×)${ratio > SAVE_TARGET_RATIO ? ' — MISSED' : ''};` +
        ` longest frame gap ${saving.longest.toFixed(0)} ms (from ${(saving.longestAt / 1000).toFixed(1)} s into the run) over ${String(saving.frames)} frames (target ${String(TARGET_MS)} ms)${saving.longest > TARGET_MS ? ' — MISSED' : ''}\n`,
    );
  } finally {
    await device.close();
  }
}

// One share of the page's longest gap: taking the worker's answer, a structured clone of its sheets (rows as maps
// keyed by heading, twice), beside a clone of the same cells as plain arrays.
const sheets = await readSheetsFromBytes(bytes, 'products.xlsx');
const asArrays = sheets.map((sheet) => ({ headings: sheet.headings, rows: sheet.rows.map((r) => [...r.values()]), raw: sheet.raw.map((r) => [...r.values()]) }));
describe('the reading worker\'s answer', () => {
  bench('structured clone of 20,000 rows as maps, as the worker sends them', () => {
    structuredClone(sheets);
  });

  bench('the same cells as plain arrays (baseline)', () => {
    structuredClone(asArrays);
  });
});
