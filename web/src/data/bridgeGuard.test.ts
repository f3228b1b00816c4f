/**
 * The SQL bridge's guard, seen from the front end: the whole migration list
 * runs on a new database and a sale is stored through the guarded bridge,
 * while what the front end never sends (ATTACH, VACUUM INTO, the key
 * pragmas, writable_schema, load_extension) is refused and leaves no file.
 */
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToFreshDatabase } from '../../test/database';
import { selectRows } from '../../test/sql';
import { createProduct } from '../catalogue/products';
import { createBatch } from '../catalogue/stock';
import { freshCatalogueDatabase } from '../catalogue/testing';
import { createOrder } from '../pos/sale/orders';
import { getRawDbConnection } from './database';
import { MIGRATIONS } from './migrations';

const server = startFileNativeServer();
silenceConsoleInEachTest();

describe('the guarded bridge', () => {
  it('runs every migration and a sale, and refuses what reaches beyond its database', async () => {
    // A new database, not the run's template: every migration runs here.
    await freshCatalogueDatabase(switchToFreshDatabase);
    const db = await getRawDbConnection();
    const versions = await db.select<{ v: number }>('SELECT MAX(version) AS v FROM _migrations');
    expect(versions[0]?.v).toBe(Math.max(...MIGRATIONS.map((m) => m.version)));

    const { variantId } = await createProduct({ name: 'Tea', sku: 'TEA1', price_cents: 25_000, track_quantity: true, track_batches: true });
    await createBatch({ variant_id: variantId, batch_no: 'A', qty: 5, expiry_date: null, cost_cents: 20_000 });
    const order = await createOrder({ items: [{ variant_id: variantId, price_cents: 25_000, qty: 2 }], payment_type: 'cash' });
    expect(await selectRows('SELECT total_cents FROM orders WHERE id = ?', [order.id])).toEqual([{ total_cents: 50_000 }]);

    const outside = join(server().dataDir, '..', `guard-${String(process.pid)}`);
    const refused = [
      `ATTACH DATABASE '${outside}-a.db' AS x`,
      `VACUUM INTO '${outside}-v.db'`,
      "PRAGMA rekey = 'abc'",
      "PRAGMA key = 'abc'",
      'PRAGMA writable_schema = ON',
      "SELECT load_extension('/nowhere/x.so')",
      'DETACH DATABASE main',
    ];
    for (const sql of refused) await expect(db.execute(sql), sql).rejects.toThrow(/not authorized: the database bridge refuses/);
    expect(existsSync(`${outside}-a.db`)).toBe(false);
    expect(existsSync(`${outside}-v.db`)).toBe(false);
    // Still readable with its own key, and a plain VACUUM still runs.
    await db.execute('VACUUM');
    expect(await selectRows('SELECT COUNT(*) AS c FROM orders')).toEqual([{ c: 1 }]);
  });
});
