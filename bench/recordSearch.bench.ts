/**
 * Record search as a user meets it in the palette: `runGlobalSearch` over
 * every kind, its cache cleared before each query, on 20,000 variants of
 * 5,000 products, 10,000 customers and 100,000 documents (60,000 receipts,
 * 20,000 invoices, 10,000 purchases, 10,000 ledger entries), for a word,
 * two words, a scanned barcode and a number. Each query's figure goes
 * through the real bridge and transport; beside it, the very statement it
 * sent, captured with its values in the same run and replayed directly on
 * the same SQLCipher file by bench/sql_replay.cpp (build/quillmer_sql_replay).
 * Prints both medians and their ratio (target: within 3×).
 *
 * Run: cd web && npx vitest bench --run --silent=false --dir .. ../bench/recordSearch.bench.ts
 * (QUILLMER_BIN picks the native binary; the replay runner is taken from
 * beside it).
 */
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { bench, describe } from 'vitest';
import { installMemoryStorage, switchToFreshDatabase } from '../web/test/database';
import { loopbackClient } from '../web/test/loopback-client';
import { nativeBinaryPath, startNativeServer } from '../web/test/native-server';
import { execute } from '../web/test/sql';
import { captureStatements, type CapturedRead } from '../web/test/statement-capture';
import { configureHost, invoke } from '../web/src/host';
import { freshLedgerDatabase, TEST_BUSINESS_ID } from '../web/src/ledger/testing';
import { SEARCH_KINDS, type SearchKind } from '../web/src/search/kinds';
import { clearSearchCache, runGlobalSearch, scoreRow } from '../web/src/search/runtime';
import { prepareQuery } from '../web/src/ui/match/textMatch';

const RUNS = 15;
const TARGET = 3;
const PRODUCTS = 5_000;
const PER_PRODUCT = 4;
const CUSTOMERS = 10_000;
const SUPPLIERS = 500;
const ORDERS = 60_000;
const INVOICES = 20_000;
const PURCHASES = 10_000;
const LEDGER = 10_000;
const AT = '2025-06-01 10:00:00';

const ALL: SearchKind[] = SEARCH_KINDS.map((k) => k.kind);
const WEIGHTS = Object.fromEntries(SEARCH_KINDS.map((k) => [k.kind, k.weight]));

const BRANDS = ['Unilever', 'Nestle', 'Shan', 'National', 'Tapal', 'Dalda', 'Olpers', 'Lipton', 'Surf', 'Peek Freans'];
const WORDS = ['Excel', 'Cooking', 'Oil', 'Tea', 'Masala', 'Biryani', 'Milk', 'Pack', 'Family', 'Gold', 'Super', 'Lemon', 'Rice', 'Soap'];
const FIRST = ['Ali', 'Bilal', 'Hina', 'Sana', 'Usman', 'Ayesha', 'Hamza', 'Zainab', 'Imran', 'Fatima', 'Kashif', 'Nadia'];
const LAST = ['Traders', 'Store', 'General Store', 'Kiryana', 'Brothers', 'Mart', 'Enterprises', 'Sons'];
const SIZES = ['250g', '500g', '1kg', '1.5L'];
const pick = <X,>(list: readonly X[], i: number): X => list[i % list.length] as X;
const pad = (n: number, width: number) => String(n).padStart(width, '0');
const barcodeOf = (n: number) => String(8_964_000_000_000 + n * 7);

/** Rows written as multi-row INSERTs, a few hundred to a statement. */
async function insertRows(table: string, columns: readonly string[], count: number, row: (i: number) => unknown[]): Promise<void> {
  const per = Math.floor(20_000 / (columns.length + 4));
  for (let at = 0; at < count; at += per) {
    const n = Math.min(per, count - at);
    const values: unknown[] = [];
    for (let i = at; i < at + n; i += 1) values.push(TEST_BUSINESS_ID, 'bench-device', AT, ...row(i));
    const one = `(${['?', '?', '?', ...columns.map(() => '?')].join(', ')})`;
    await execute(`INSERT INTO ${table} (business_id, device_id, created_at, ${columns.join(', ')}) VALUES ${Array.from({ length: n }, () => one).join(', ')}`, values);
  }
}

async function seed(): Promise<void> {
  await insertRows('brands', ['id', 'name', 'search_name'], BRANDS.length, (i) => [`b${String(i)}`, pick(BRANDS, i), pick(BRANDS, i).toLowerCase()]);
  const productName = (p: number) => `${pick(BRANDS, p)} ${pick(WORDS, p * 7 + 3)} ${pick(WORDS, p * 3 + 1)} ${String(p)}`;
  await insertRows('products', ['id', 'name', 'search_name', 'brand_id'], PRODUCTS, (p) => [`p${String(p)}`, productName(p), productName(p).toLowerCase(), `b${String(p % BRANDS.length)}`]);
  await insertRows('variants', ['id', 'product_id', 'sku', 'search_name', 'search_sku', 'search_barcode', 'search_barcodes', 'price_cents'], PRODUCTS * PER_PRODUCT, (n) => {
    const p = Math.floor(n / PER_PRODUCT);
    const sku = `${pick(BRANDS, p).slice(0, 3).toUpperCase()}-${String(p)}-${pick(SIZES, n)}`;
    const code = barcodeOf(n);
    return [`v${String(n)}`, `p${String(p)}`, sku, `${productName(p)} ${sku}`.toLowerCase(), sku.toLowerCase(), code, `|${code}|`, 10_000 + (n % 5_000) * 10];
  });
  const customerName = (c: number) => `${pick(FIRST, c)} ${pick(LAST, c * 5 + 1)} ${String(c)}`;
  await insertRows('customers', ['id', 'name', 'search_name', 'phone'], CUSTOMERS, (c) => [`c${String(c)}`, customerName(c), customerName(c).toLowerCase(), `03${pad(c % 50, 2)}-${pad(1_000_000 + c * 37, 7)}`]);
  await insertRows('suppliers', ['id', 'name', 'search_name', 'phone'], SUPPLIERS, (s) => [`s${String(s)}`, `${pick(BRANDS, s)} Distributors ${String(s)}`, `${pick(BRANDS, s)} distributors ${String(s)}`.toLowerCase(), `042-${pad(3_000_000 + s, 7)}`]);
  await insertRows('orders', ['id', 'order_no', 'customer_id', 'total_cents', 'paid_cents', 'status'], ORDERS, (o) => [
    `o${String(o)}`, `REC-${pad(o + 1, 6)}`, o % 3 === 0 ? `c${String(o % CUSTOMERS)}` : null, 5_000 + (o % 900) * 25, 5_000 + (o % 900) * 25, 'paid',
  ]);
  await insertRows('sales_invoices', ['id', 'invoice_no', 'customer_id', 'total_cents'], INVOICES, (i) => [`i${String(i)}`, `INV-2025-${pad(i + 1, 5)}`, `c${String((i * 7) % CUSTOMERS)}`, 50_000 + (i % 400) * 500]);
  await insertRows('purchases', ['id', 'invoice_no', 'supplier_id', 'total_cents'], PURCHASES, (p) => [`pu${String(p)}`, `BILL-${pad(p + 1, 5)}`, `s${String(p % SUPPLIERS)}`, 200_000 + (p % 300) * 1_000]);
  await insertRows('customer_transactions', ['id', 'customer_id', 'type', 'amount_cents', 'txn_no'], LEDGER, (t) => [`t${String(t)}`, `c${String((t * 3) % CUSTOMERS)}`, 'payment', 10_000 + (t % 100) * 100, `CTX-${pad(t + 1, 6)}`]);
  await execute('ANALYZE');
}

const QUERIES: readonly (readonly [string, string])[] = [
  ['a word', 'masala'],
  ['two words', 'tapal tea'],
  ['a barcode', barcodeOf(12_345)],
  ['a number', '4217'],
];

function median(list: number[]): number {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? 0;
}

// Benchmark mode runs no hooks: the figures are measured here, once.
{
  installMemoryStorage();
  const binary = nativeBinaryPath();
  const replay = join(dirname(binary), 'quillmer_sql_replay');
  if (!existsSync(replay)) throw new Error(`the replay runner ${replay} is missing: build it (make build)`);
  const server = await startNativeServer(binary);
  const folder = mkdtempSync(join(tmpdir(), 'quillmer-search-bench-'));
  try {
    const capture = captureStatements(loopbackClient(server.baseUrl));
    configureHost({ baseUrl: server.baseUrl, token: server.token, window: 'main', fetch: capture.fetch });
    const workspace = switchToFreshDatabase();
    // The migration's notes would bury the figures.
    const warn = console.warn;
    console.warn = () => undefined;
    try {
      await freshLedgerDatabase(() => workspace);
    } finally {
      console.warn = warn;
    }
    await seed();
    const key = await invoke<string>('get_or_create_db_key', { workspace });
    const file = join(server.dataDir, `quillmer-ws-${workspace}.db`);
    if (!existsSync(file)) throw new Error(`no database file at ${file}`);

    const search = (text: string) => runGlobalSearch(text, { kinds: ALL, weights: WEIGHTS });
    // Warms the index check (once per page load) and the statement caches.
    for (const [, text] of QUERIES) {
      clearSearchCache();
      await search(text);
    }
    const lines: string[] = [];
    for (const [label, text] of QUERIES) {
      const times: number[] = [];
      let reads: CapturedRead[] = [];
      let hits = 0;
      for (let i = 0; i < RUNS; i += 1) {
        clearSearchCache();
        const start = performance.now();
        const run = await capture.record(() => search(text));
        times.push(performance.now() - start);
        reads = run.reads;
        hits = run.result.length;
      }
      if (hits === 0) throw new Error(`"${text}" found nothing: the seed no longer fits the query`);
      const statements = join(folder, `statements-${String(lines.length)}.json`);
      writeFileSync(statements, JSON.stringify(reads));
      const direct = JSON.parse(execFileSync(replay, [file, key, statements, String(RUNS)], { encoding: 'utf8' })) as { median_ms: number; statements: number; rows: number };
      const bridgeMs = median(times);
      const ratio = bridgeMs / direct.median_ms;
      lines.push(
        `  ${label} ("${text}"): ${bridgeMs.toFixed(2)} ms median, ${String(hits)} hits, ${String(reads.length)} call(s)` +
          ` = ${ratio.toFixed(2)}× the same statement run directly on the file (${direct.median_ms.toFixed(2)} ms, ${String(direct.rows)} rows)` +
          `${ratio > TARGET ? ' — MISSED' : ''}`,
      );
    }
    // The runner keeps a passing file's console lines to itself: the figures go straight to the terminal.
    process.stdout.write(
      `\nrecord search over ${String(PRODUCTS * PER_PRODUCT)} variants, ${String(CUSTOMERS)} customers and ${String(ORDERS + INVOICES + PURCHASES + LEDGER)} documents` +
        ` (target within ${String(TARGET)}×):\n${lines.join('\n')}\n`,
    );
  } finally {
    rmSync(folder, { recursive: true, force: true });
    await server.stop();
  }
}

// The front end's share of a search without the database: scoring the rows one statement answers, beside a bare pass.
const NOW_MS = Date.parse('2025-06-10T00:00:00Z');
const ROWS = Array.from({ length: 400 }, (_, n) => ({
  title: `${pick(BRANDS, n)} ${pick(WORDS, n * 7 + 3)} ${pick(WORDS, n * 3 + 1)} ${String(n)}`,
  code: `${pick(BRANDS, n).slice(0, 3).toUpperCase()}-${String(n)}`,
  subtitle: pick(BRANDS, n),
  status: null,
  ts: AT,
}));
const TYPED = prepareQuery('tapal tea');
describe('record search scoring', () => {
  bench('scoring 400 answered rows (scoreRow)', () => {
    let best = 0;
    for (const row of ROWS) best = Math.max(best, scoreRow(row, TYPED, 1, NOW_MS));
    if (best < 0) throw new Error('unreachable');
  });

  bench('bare pass over the rows (baseline)', () => {
    let n = 0;
    for (const row of ROWS) n += row.title.length + row.code.length;
    if (n < 0) throw new Error('unreachable');
  });
});
