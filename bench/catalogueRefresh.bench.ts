/**
 * The catalogue's refresh at the end of a write run, over a held list of
 * 20,000 variants (QUILLMER_REFRESH_VARIANTS sets another size): the rows a
 * change names read again and merged into the list, for several counts of
 * named rows, against a full read of the whole list into the store measured
 * in the same run (the baseline; a narrowed refresh should cost a share of
 * it near the share of rows it reads). Also the merge alone, the part that
 * holds the page's thread.
 *
 * Run: cd web && npx vitest bench --run --silent=false --dir .. ../bench/catalogueRefresh.bench.ts
 * (QUILLMER_BIN picks the native binary, as for the front-end tests).
 */
import { sql } from 'drizzle-orm';
import { bench, describe } from 'vitest';
import { installMemoryStorage } from '../web/test/database';
import { startNativeServer } from '../web/test/native-server';
import { configureHost } from '../web/src/host';
import { db } from '../web/src/data/database';
import { getCatalogVariantsByIds } from '../web/src/catalogue/products';
import { mergeCatalogRows, narrowedReadLimit, NARROWED_READ_FLOOR, setNarrowedReadFloor, useVariantStore } from '../web/src/catalogue/stores';
import { seedCatalogue } from './catalogueSeed';

const VARIANTS = Number(process.env.QUILLMER_REFRESH_VARIANTS ?? 20_000);
const RUNS = 3;
const NAMED = [40, 400, 2_000, 5_000, Math.floor(VARIANTS / 4), Math.floor(VARIANTS / 2)].filter((n, i, all) => n <= VARIANTS && all.indexOf(n) === i);

async function best(work: () => Promise<unknown>): Promise<number> {
  let out = Infinity;
  for (let i = 0; i < RUNS; i++) {
    const start = performance.now();
    await work();
    out = Math.min(out, performance.now() - start);
  }
  return out;
}

/** `count` ids spread over the list. */
const spread = (count: number) => Array.from({ length: count }, (_, i) => `v${Math.floor((i * VARIANTS) / count)}`);

let round = 0;
/** Changes the price of the rows, so the merge has each to replace. */
async function touch(ids: readonly string[]): Promise<void> {
  round++;
  for (let at = 0; at < ids.length; at += 400) {
    const part = ids.slice(at, at + 400);
    await db.run(sql`UPDATE variants SET price_cents = price_cents + ${round} WHERE id IN (${sql.join(part.map((id) => sql`${id}`), sql`, `)})`);
  }
}

{
  installMemoryStorage();
  const server = await startNativeServer();
  const report: string[] = [];
  try {
    configureHost({ baseUrl: server.baseUrl, token: server.token, window: 'main' });
    await seedCatalogue(VARIANTS);
    const store = () => useVariantStore.getState();
    await store().fetchVariants(true);
    const fullMs = await best(() => store().fetchVariants(true));
    report.push(`catalogue refresh over ${VARIANTS} held variants; a full read into the store: ${fullMs.toFixed(0)} ms (baseline)`);
    // Measured narrowed whatever the count, to show where the full read becomes the cheaper one.
    setNarrowedReadFloor(Number.MAX_SAFE_INTEGER);
    for (const count of NAMED) {
      const ids = spread(count);
      let readMs = Infinity;
      let mergeMs = Infinity;
      for (let i = 0; i < RUNS; i++) {
        await touch(ids);
        const start = performance.now();
        await store().refreshRows({ variants: new Set(ids), products: new Set() });
        readMs = Math.min(readMs, performance.now() - start);
        // The merge alone, over rows read again.
        const rows = await getCatalogVariantsByIds(ids);
        const asked = new Set(ids);
        const held = store().variants;
        const m = performance.now();
        mergeCatalogRows(held, (r) => asked.has(r.variant_id), rows.map((r) => ({ ...r, price_cents: r.price_cents + 1 })));
        mergeMs = Math.min(mergeMs, performance.now() - m);
      }
      report.push(
        `  ${String(count).padStart(6)} named rows: ${readMs.toFixed(0).padStart(5)} ms read and merged = ${(readMs / fullMs).toFixed(2)}× the full read` +
          ` (${((100 * count) / VARIANTS).toFixed(1)}% of the rows); merge alone ${mergeMs.toFixed(1)} ms`,
      );
    }
    setNarrowedReadFloor(NARROWED_READ_FLOOR);
    report.push(`  a change naming more than ${narrowedReadLimit(VARIANTS)} rows of this list reads it all`);
  } finally {
    await server.stop();
  }
  console.log(`\n${report.join('\n')}\n`);
}

describe('catalogue refresh', () => {
  bench('figures printed above', () => undefined);
});
