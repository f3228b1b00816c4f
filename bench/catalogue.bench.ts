/**
 * Catalogue figures, each printed against a baseline measured in the same
 * run:
 * - recomputing the promotions of a 50-line cart with 20 active promotions
 *   after one more item is added (target: under 1 ms), against a bare pass
 *   over the same lines and promotions;
 * - loading a catalogue of 20,000 variants into the variant store through
 *   the bridge (target: under 300 ms), against a plain select of the same
 *   variant rows.
 *
 * Run: cd web && npx vitest bench --run --dir .. ../bench/catalogue.bench.ts
 * (QUILLMER_BIN picks the native binary, as for the front-end tests).
 */
import { bench, describe } from 'vitest';
import { installMemoryStorage } from '../web/test/database';
import { startNativeServer } from '../web/test/native-server';
import { configureHost } from '../web/src/host';
import { dbSelectRaw } from '../web/src/data/database';
import { evaluatePromotions, matchesScope, type PromotionLine, type PromotionRow } from '../web/src/catalogue/promo';
import { useVariantStore } from '../web/src/catalogue/stores';
import { TEST_BUSINESS_ID } from '../web/src/catalogue/testing';
import { seedCatalogue } from './catalogueSeed';

const CART_LINES = 50;
const PROMOTIONS = 20;
const VARIANTS = 20_000;
const PROMO_TARGET_MS = 1;
const LOAD_TARGET_MS = 300;

const report: string[] = [];

function time(runs: number, work: () => void): number {
  const start = performance.now();
  for (let i = 0; i < runs; i += 1) work();
  return (performance.now() - start) / runs;
}

async function timeAsync(runs: number, work: () => Promise<unknown>): Promise<number> {
  let best = Infinity;
  for (let i = 0; i < runs; i += 1) {
    const start = performance.now();
    await work();
    best = Math.min(best, performance.now() - start);
  }
  return best;
}

// ---- promotions

const AT = new Date('2024-06-12T19:30:00+05:00');

function cart(): PromotionLine[] {
  return Array.from({ length: CART_LINES }, (_, i) => ({
    key: `line-${i}`,
    variant_id: `v${i}`,
    product_id: `p${i % 17}`,
    category_id: `c${i % 5}`,
    brand_id: `b${i % 7}`,
    qty: 1 + (i % 12),
    price_cents: 100_00 + i * 35,
    altFactor: i % 9 === 0 ? 12 : 1,
    manualDiscountCents: i % 11 === 0 ? 5_00 : 0,
    serialized: i % 23 === 0,
  }));
}

function promotions(): PromotionRow[] {
  const scopes = ['all', 'category', 'brand', 'product', 'variant'] as const;
  return Array.from({ length: PROMOTIONS }, (_, i) => {
    const scope = scopes[i % scopes.length] ?? 'all';
    const type = i % 4 === 0 ? 'bogo' : i % 4 === 1 ? 'fixed' : 'percent';
    return {
      id: `promo-${i}`,
      name: `Scheme ${i}`,
      type,
      value: type === 'fixed' ? 2_00 : 500 + i * 10,
      applies_to: i >= PROMOTIONS - 3 ? 'bill' : 'line',
      scope,
      scope_id: scope === 'category' ? `c${i % 5}` : scope === 'brand' ? `b${i % 7}` : scope === 'product' ? `p${i % 17}` : scope === 'variant' ? `v${i}` : null,
      channel: i % 6 === 0 ? 'pos' : 'all',
      audience: 'all',
      buy_qty: type === 'bogo' ? 60_000 : null,
      get_qty: type === 'bogo' ? 10_000 : null,
      repeats: true,
      min_qty: i % 3 === 0 ? 20_000 : null,
      min_order_cents: i >= PROMOTIONS - 3 ? 1000_00 : null,
      priority: i % 3,
      stackable: i % 5 === 0,
      weekdays: i % 8 === 0 ? '1,2,3,4,5' : null,
      time_from: i % 7 === 0 ? '18:00' : null,
      time_to: i % 7 === 0 ? '23:00' : null,
      valid_from: '2024-01-01',
      valid_until: '2024-12-31',
      active: true,
      created_at: `2024-01-${String(1 + i).padStart(2, '0')} 00:00:00`,
    };
  });
}

const lines = cart();
const promos = promotions();
const added: PromotionLine = { key: 'added', variant_id: 'v3', product_id: 'p3', category_id: 'c3', brand_id: 'b3', qty: 2, price_cents: 250_00 };
const withAdded = [...lines, added];
const recompute = () => evaluatePromotions({ channel: 'pos', lines: withAdded, at: AT }, promos);

/** The same lines × promotions, visited once with nothing decided. */
function barePass(): number {
  let n = 0;
  for (const l of withAdded) for (const p of promos) if (matchesScope(p, l)) n += l.price_cents;
  return n;
}

// ---- catalogue load

const loadStore = async () => {
  await useVariantStore.getState().fetchVariants(true);
  if (useVariantStore.getState().variants.length !== VARIANTS) throw new Error('the store did not load every variant');
};
const plainSelect = () => dbSelectRaw('SELECT * FROM variants WHERE business_id = ?', [TEST_BUSINESS_ID]);

// Benchmark mode runs no hooks: the figures are measured here, once, before
// the benches register; the native server lives only for this part.
{
  const promoMs = time(2000, recompute);
  const bareMs = time(2000, barePass);
  report.push(
    `promotions: ${(promoMs * 1000).toFixed(1)} µs per recompute of ${withAdded.length} lines × ${PROMOTIONS} promotions` +
      ` = ${(promoMs / PROMO_TARGET_MS).toFixed(3)} of the ${PROMO_TARGET_MS} ms target; ${(promoMs / bareMs).toFixed(1)}× a bare pass (${(bareMs * 1000).toFixed(1)} µs)`,
  );
  installMemoryStorage();
  const server = await startNativeServer();
  try {
    configureHost({ baseUrl: server.baseUrl, token: server.token, window: 'main' });
    await seedCatalogue(VARIANTS);
    await plainSelect();
    const plainMs = await timeAsync(5, plainSelect);
    const storeMs = await timeAsync(5, loadStore);
    report.push(
      `catalogue load: ${storeMs.toFixed(0)} ms for ${VARIANTS} variants into the store` +
        ` = ${(storeMs / LOAD_TARGET_MS).toFixed(2)} of the ${LOAD_TARGET_MS} ms target; ${(storeMs / plainMs).toFixed(2)}× a plain select of the same rows (${plainMs.toFixed(0)} ms)`,
    );
  } finally {
    await server.stop();
  }
  console.log(`\n${report.join('\n')}\n`);
}

describe('catalogue', () => {
  bench('promotions: recompute after adding one item', () => {
    recompute();
  });

  bench('promotions: bare pass (baseline)', () => {
    barePass();
  });
});
