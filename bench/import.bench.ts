/**
 * Importing a spreadsheet of 20,000 product rows (5,000 products of four
 * SKUs each, with barcodes, prices, brands, categories and opening stock),
 * each figure beside a baseline from the same run:
 * - reading the .xlsx into import rows (`readSheetsFromBytes` and
 *   `importInputFromSheets`), against exceljs loading the same bytes alone;
 * - planning it (`buildImportPlan`, its index read from the database
 *   included), against a bare pass that only computes each row's keys;
 * - the run through the bridge (`applyImportPlan` on a fresh database;
 *   target: within 3× the baseline), against the same INSERTs of products,
 *   variants, stock and movements sent as prepared statements in 40-row
 *   transactions, each transaction with its commit in one call, and against
 *   them all in one transaction (the floor: one wait for the disk);
 * - the wait of a counter sale (`createOrder`) started while the run is
 *   under way, against the same sale on an idle database: it queues behind
 *   the chunk in flight, so it should wait about one chunk's time.
 *
 * Run: cd web && npx vitest bench --run --silent=false --dir .. ../bench/import.bench.ts
 * (QUILLMER_BIN picks the native binary, as for the front-end tests).
 */
import { sql } from 'drizzle-orm';
import ExcelJS from 'exceljs';
import { bench, describe } from 'vitest';
import { installMemoryStorage, switchToFreshDatabase } from '../web/test/database';
import { loopbackClient } from '../web/test/loopback-client';
import { startNativeServer } from '../web/test/native-server';
import { configureHost } from '../web/src/host';
import { type Db, dbTransaction, dbTransactionEndingWith } from '../web/src/data/database';
import { TEST_BUSINESS_ID, TEST_DEVICE_ID, freshCatalogueDatabase } from '../web/src/catalogue/testing';
import { searchKey, skuKey } from '../web/src/catalogue/textKeys';
import { createOrder, type SaleRequest } from '../web/src/pos/sale/orders';
import { IMPORT_CHUNK_SIZE, buildImportPlan } from '../web/src/tools/import/plan';
import { readSheetsFromBytes } from '../web/src/tools/import/reader';
import { applyImportPlan } from '../web/src/tools/import/run';
import type { Cell } from '../web/src/tools/import/cells';
import { sheetFromGrid } from '../web/src/tools/import/grid';
import { importInputFromSheets } from '../web/src/tools/import/sheets';
import type { ImportInput } from '../web/src/tools/import/types';

const PRODUCTS = 5_000;
const PER_PRODUCT = 4;
const ROWS = PRODUCTS * PER_PRODUCT;
const TURNS = 3;
const RUN_TARGET_RATIO = 3;
const NOW = '2026-03-10 07:00:00';

const BRANDS = ['Unilever', 'Nestle', 'Shan', 'National', 'Tapal', 'Dalda', 'Olpers', 'Lipton', 'Surf', 'Peek Freans'];
const WORDS = ['Excel', 'Cooking', 'Oil', 'Tea', 'Masala', 'Biryani', 'Milk', 'Pack', 'Family', 'Gold', 'Super', 'Lemon', 'Rice', 'Soap'];
const CATEGORIES = ['Grocery', 'Beverages', 'Household', 'Dairy', 'Spices', 'Personal care'];
const SIZES = ['250 G', '500 G', '1 KG', '1.5 LTR'];
const pick = <X,>(list: readonly X[], i: number): X => list[i % list.length] as X;

async function workbook(): Promise<Uint8Array> {
  const book = new ExcelJS.Workbook();
  const ws = book.addWorksheet('Products');
  ws.addRow(['Product Name', 'SKU', 'Barcode', 'Category', 'Brand', 'Sale Price', 'Cost Price', 'Opening Qty', 'Min Qty']);
  for (let p = 0; p < PRODUCTS; p += 1) {
    const name = `${pick(BRANDS, p)} ${pick(WORDS, p * 7 + 3)} ${pick(WORDS, p * 3 + 1)} ${String(p)}`;
    for (let v = 0; v < PER_PRODUCT; v += 1) {
      const n = p * PER_PRODUCT + v;
      ws.addRow([name, pick(SIZES, v), String(8_964_000_000_000 + n), pick(CATEGORIES, p), pick(BRANDS, p), 100 + (n % 900), 80 + (n % 700), 1 + (n % 50), 5]);
    }
  }
  return new Uint8Array(await book.xlsx.writeBuffer());
}

const median = (xs: readonly number[]) => [...xs].sort((a, b) => a - b)[xs.length >> 1] ?? Number.NaN;

async function timed<T>(work: () => Promise<T>): Promise<[number, T]> {
  const start = performance.now();
  const value = await work();
  return [performance.now() - start, value];
}

/** The brands and categories the run would create first, so both sides insert products against existing ones. */
async function seedNames(): Promise<{ brands: Map<string, string>; categories: Map<string, string> }> {
  const brands = new Map(BRANDS.map((b, i) => [b, `brand-${String(i)}`]));
  const categories = new Map(CATEGORIES.map((c, i) => [c, `category-${String(i)}`]));
  await dbTransaction(async (tx) => {
    for (const [name, id] of brands) await tx.run(sql`INSERT INTO brands (id, business_id, device_id, name, created_at) VALUES (${id}, ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, ${name}, ${NOW})`);
    for (const [name, id] of categories) {
      await tx.run(sql`INSERT INTO product_categories (id, business_id, device_id, name, created_at) VALUES (${id}, ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, ${name}, ${NOW})`);
    }
  });
  return { brands, categories };
}

/**
 * The rows' INSERTs with their values ready: per new product one product row,
 * per row its variant, its stock line and its opening movement; 40 rows to a
 * call. Each call is a transaction sent with its commit, or (`oneTransaction`)
 * every call is part of one transaction, committed once: the floor, which
 * waits for the disk once where the others wait once a chunk.
 */
async function directInserts(input: ImportInput, names: Awaited<ReturnType<typeof seedNames>>, oneTransaction = false): Promise<void> {
  if (oneTransaction) {
    await dbTransaction((outer) => directInsertChunks(input, names, outer));
    return;
  }
  await directInsertChunks(input, names);
}

async function directInsertChunks(input: ImportInput, names: Awaited<ReturnType<typeof seedNames>>, within?: Db): Promise<void> {
  const productIds = new Map<string, string>();
  let n = 0;
  for (let at = 0; at < input.products.length; at += IMPORT_CHUNK_SIZE) {
    const chunk = input.products.slice(at, at + IMPORT_CHUNK_SIZE);
    await dbTransactionEndingWith(async (tx) => {
      const writes = [];
      for (const row of chunk) {
        n += 1;
        const token = searchKey(row.productName);
        let productId = productIds.get(token);
        if (!productId) {
          productId = `dp-${String(n)}`;
          productIds.set(token, productId);
          writes.push(
            tx.run(
              sql`INSERT INTO products (id, business_id, device_id, name, slug, search_name, description, category_id, brand_id, active, created_at) VALUES (${productId}, ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, ${row.productName}, ${token}, ${token}, NULL, ${names.categories.get(row.category ?? '') ?? null}, ${names.brands.get(row.brand ?? '') ?? null}, 1, ${NOW})`,
            ),
          );
        }
        const variantId = `dv-${String(n)}`;
        const qty = (row.openingQty ?? 0) * 10_000;
        writes.push(
          tx.run(
            sql`INSERT INTO variants (id, business_id, device_id, product_id, price_cents, wholesale_price_cents, cost_price_cents, sku, barcode, search_name, search_sku, search_barcode, is_sellable, track_quantity, track_batches, track_expiry, is_serialized, base_unit, is_fractional, active, created_at) VALUES (${variantId}, ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, ${productId}, ${row.priceCents ?? 0}, 0, ${row.costPriceCents}, ${row.sku}, ${row.barcode}, ${searchKey(`${row.productName} ${row.sku ?? ''}`)}, ${skuKey(row.sku)}, ${row.barcode}, 1, 1, 0, 0, 0, 'pcs', 0, 1, ${NOW})`,
          ),
          tx.run(
            sql`INSERT INTO stocks (id, business_id, device_id, variant_id, batch_no, qty, min_qty, cost_cents, last_updated, created_at) VALUES (${`ds-${String(n)}`}, ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, ${variantId}, 'MAIN', ${qty}, 50000, ${row.costPriceCents ?? 0}, ${NOW}, ${NOW})`,
          ),
          tx.run(
            sql`INSERT INTO stock_movements (id, business_id, device_id, variant_id, batch_no, type, qty_delta, reason, ref_type, created_at) VALUES (${`dm-${String(n)}`}, ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, ${variantId}, 'MAIN', 'restock', ${qty}, 'Opening stock (import)', 'import', ${NOW})`,
          ),
        );
      }
      return writes;
    }, within);
  }
}

const SALE_VARIANT = 'bench-sale-variant';
async function seedSaleItem(): Promise<void> {
  await dbTransaction(async (tx) => {
    await tx.run(sql`INSERT INTO products (id, business_id, device_id, name, search_name, created_at) VALUES ('bench-sale-product', ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, 'Counter item', 'counter item', ${NOW})`);
    await tx.run(
      sql`INSERT INTO variants (id, business_id, device_id, product_id, price_cents, sku, track_quantity, created_at) VALUES (${SALE_VARIANT}, ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, 'bench-sale-product', 500, 'ONE', 1, ${NOW})`,
    );
    await tx.run(
      sql`INSERT INTO stocks (id, business_id, device_id, variant_id, batch_no, qty, created_at) VALUES ('bench-sale-stock', ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, ${SALE_VARIANT}, 'MAIN', ${1_000_000 * 10_000}, ${NOW})`,
    );
  });
}
const sale = (): SaleRequest => ({
  items: [{ variant_id: SALE_VARIANT, price_cents: 500, qty: 1, discount_cents: 0 }],
  payment_type: 'cash',
  tenders: [{ method: 'cash', amount_cents: 500 }],
  tax_rate: 0,
});

// Benchmark mode runs no hooks: the figures are measured here, once.
{
  installMemoryStorage();
  const server = await startNativeServer();
  try {
    configureHost({ baseUrl: server.baseUrl, token: server.token, window: 'main', fetch: loopbackClient(server.baseUrl) });
    const bytes = await workbook();

    const readMs: number[] = [];
    const loadMs: number[] = [];
    let input: ImportInput | undefined;
    for (let i = 0; i < TURNS; i += 1) {
      const [load] = await timed(async () => new ExcelJS.Workbook().xlsx.load(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer));
      const [read, parsed] = await timed(async () => importInputFromSheets(await readSheetsFromBytes(bytes, 'products.xlsx')));
      loadMs.push(load);
      readMs.push(read);
      input = parsed.input;
    }
    if (!input || input.products.length !== ROWS) throw new Error(`read ${String(input?.products.length)} rows, expected ${String(ROWS)}`);
    const rows = input;

    const planMs: number[] = [];
    const keysMs: number[] = [];
    const runMs: number[] = [];
    const directMs: number[] = [];
    const floorMs: number[] = [];
    const waitMs: number[] = [];
    const idleSaleMs: number[] = [];
    for (let i = 0; i < TURNS; i += 1) {
      await freshCatalogueDatabase(switchToFreshDatabase);
      await seedNames();
      await seedSaleItem();
      const [plan, built] = await timed(() => buildImportPlan(rows));
      planMs.push(plan);
      if (built.products.create !== ROWS) throw new Error(`planned ${String(built.products.create)} creations, expected ${String(ROWS)}`);
      const [keys] = await timed(async () => {
        const seen = new Set<string>();
        for (const row of rows.products) seen.add(`${searchKey(row.productName)}::${skuKey(row.sku)}`);
        return seen.size;
      });
      keysMs.push(keys);
      await createOrder(sale()); // warms the sale's statements, as a counter that has sold before
      idleSaleMs.push((await timed(() => createOrder(sale())))[0]);

      // A sale started once the run has committed its first chunks.
      let saleWait: Promise<number> | null = null;
      const [run, result] = await timed(() =>
        applyImportPlan(built, {
          onProgress: (progress) => {
            if (!saleWait && progress.phase === 'products' && progress.done >= 10 * IMPORT_CHUNK_SIZE) saleWait = timed(() => createOrder(sale())).then(([ms]) => ms);
          },
        }),
      );
      runMs.push(run);
      if (result.variantsCreated !== ROWS || result.failures.length) throw new Error(`the run created ${String(result.variantsCreated)} variants, ${String(result.failures.length)} failures`);
      if (saleWait) waitMs.push(await saleWait);

      await freshCatalogueDatabase(switchToFreshDatabase);
      const names = await seedNames();
      directMs.push((await timed(() => directInserts(rows, names)))[0]);

      await freshCatalogueDatabase(switchToFreshDatabase);
      const floorNames = await seedNames();
      floorMs.push((await timed(() => directInserts(rows, floorNames, true)))[0]);
    }
    const run = median(runMs);
    const direct = median(directMs);
    const chunkMs = run / Math.ceil(ROWS / IMPORT_CHUNK_SIZE);
    console.log(
      `\nimport of ${String(ROWS)} product rows:` +
        `\n  read: ${median(readMs).toFixed(0)} ms = ${(median(readMs) / median(loadMs)).toFixed(2)}× exceljs loading the same file alone (${median(loadMs).toFixed(0)} ms)` +
        `\n  plan: ${median(planMs).toFixed(0)} ms = ${(median(planMs) / median(keysMs)).toFixed(1)}× a bare pass computing each row's keys (${median(keysMs).toFixed(1)} ms)` +
        `\n  run through the bridge: ${run.toFixed(0)} ms = ${(run / direct).toFixed(2)}× the same INSERTs as prepared statements in ${String(IMPORT_CHUNK_SIZE)}-row transactions (${direct.toFixed(0)} ms);` +
        ` ${(run / direct / RUN_TARGET_RATIO).toFixed(2)} of the ${String(RUN_TARGET_RATIO)}× target;` +
        ` ${(run / median(floorMs)).toFixed(2)}× them all in one transaction (${median(floorMs).toFixed(0)} ms), the floor (aim: within ${String(RUN_TARGET_RATIO)}×)` +
        `\n  a sale started during the run: ${median(waitMs).toFixed(1)} ms = ${(median(waitMs) / chunkMs).toFixed(2)} of one chunk's share of the run (${chunkMs.toFixed(1)} ms);` +
        ` the same sale on an idle database: ${median(idleSaleMs).toFixed(1)} ms\n`,
    );
  } finally {
    await server.stop();
  }
}

// The cell rules' own share of reading, without the file: 1,000 product rows from sheets already read, beside a bare pass.
const SHEET_ROWS = 1_000;
const sheet = sheetFromGrid('Products', [
  ['Product Name', 'SKU', 'Barcode', 'Sale Price', 'Cost Price', 'Opening Qty'].map((h): [string, Cell] => [h, h]),
  ...Array.from({ length: SHEET_ROWS }, (_, n) =>
    [`Tapal Danedar ${String(n >> 2)}`, pick(SIZES, n), String(8_964_000_000_000 + n), 'Rs. 1,250', 980.5, 24].map((v): [string, Cell] => [String(v), v]),
  ),
]);
describe('import cell rules', () => {
  bench('1,000 product rows through the cell rules (importInputFromSheets)', () => {
    if (importInputFromSheets([sheet]).input.products.length !== SHEET_ROWS) throw new Error('rows lost');
  });

  bench('bare pass over the same cells (baseline)', () => {
    let n = 0;
    for (const row of sheet.rows) for (const text of row.values()) n += text.length;
    if (n < 0) throw new Error('unreachable');
  });
});
