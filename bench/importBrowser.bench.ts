/**
 * What a person feels of reading a large spreadsheet on the import page, in
 * Chromium against `--serve`: a workbook of 20,000 product rows is chosen,
 * and the page's longest gap between two animation frames is taken from the
 * choice until the preview shows (reading runs in the page's worker; the
 * rows' cell rules and the plan run on the page; target: under 100 ms).
 * Beside it, the longest frame gap of the same page standing idle for as
 * long, in the same run.
 *
 * Run: cd e2e && npx vitest bench --run --silent=false --dir .. ../bench/importBrowser.bench.ts
 * (QUILLMER_BIN picks the native binary, QUILLMER_CHROMIUM the browser).
 */
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bench, describe } from 'vitest';
import { openOwnDevice, reload, seedSignedInOwner } from '../e2e/browser.ts';
import { readSheetsFromBytes } from '../web/src/tools/import/reader.ts';
import { newWorkbook } from '../web/test/workbook.ts';

const PRODUCTS = 5_000;
const PER_PRODUCT = 4;
const TARGET_MS = 100;
const SIZES = ['250 G', '500 G', '1 KG', '1.5 LTR'];
const BRANDS = ['Unilever', 'Nestle', 'Shan', 'National', 'Tapal', 'Dalda', 'Olpers', 'Lipton', 'Surf', 'Peek Freans'];

/** Starts recording frame gaps in the page; `window.__stopGaps()` answers the longest and the count of frames. */
const START_GAPS = () => {
  const w = window as unknown as Record<string, unknown>;
  let last = performance.now();
  let longest = 0;
  let frames = 0;
  let on = true;
  const tick = (now: number) => {
    longest = Math.max(longest, now - last);
    last = now;
    frames += 1;
    if (on) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  w.__stopGaps = () => {
    on = false;
    longest = Math.max(longest, performance.now() - last);
    return { longest, frames };
  };
};
const STOP_GAPS = () => ((window as unknown as Record<string, () => { longest: number; frames: number }>).__stopGaps ?? (() => ({ longest: NaN, frames: 0 })))();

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
