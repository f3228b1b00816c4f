/**
 * The developer tools' generators and full reset against the real native
 * binary: counts, that what they write reads back through the services
 * that read it (catalogue, parties), that a failure in the middle of a run
 * leaves nothing, that two runs number their documents apart, and that the
 * reset leaves an empty, migrated database.
 */
import { beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { execute, selectRows } from '../../../test/sql';
import { getCatalogVariants } from '../../catalogue/products';
import { freshCatalogueDatabase, TEST_BUSINESS_ID, TEST_DEVICE_ID } from '../../catalogue/testing';
import { getCustomers } from '../../parties/customers';
import { localTimeDaysBack } from './common';
import { fullReset, NO_SELLABLE_VARIANTS, SEED_PROGRESS, seedFullSystem, seedInvoices, seedOrders, seedProducts } from '.';

startFileNativeServer();
silenceConsoleInEachTest();

/** A repeatable random source (a small linear congruential generator). */
function seeded(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1_664_525) + 1_013_904_223) >>> 0;
    return s / 2 ** 32;
  };
}

const NOW = new Date('2026-03-10T07:00:00Z');
const clock = () => NOW;

async function count(table: string): Promise<number> {
  const [row] = await selectRows<{ n: unknown }>(`SELECT COUNT(*) AS n FROM ${table}`);
  return Number(row?.n ?? 0);
}

beforeEach(async () => {
  await freshCatalogueDatabase(switchToMigratedDatabase);
}, 60_000);

describe('seedProducts', () => {
  it('writes products whose variants and stock the catalogue reads back', async () => {
    const made = await seedProducts(25, { random: seeded(7), now: clock });
    expect(made).toBeGreaterThan(0);
    expect(await count('products')).toBe(made);
    expect(await count('brands')).toBe(20);
    const variants = await getCatalogVariants();
    expect(variants).toHaveLength(await count('variants'));
    expect(variants.length).toBeGreaterThanOrEqual(made);
    // Batch stock sits in its batches; the plain stock row of a batch item holds nothing.
    const batchMains = await selectRows<{ qty: unknown }>(
      `SELECT s.qty FROM stocks s JOIN variants v ON v.id = s.variant_id WHERE v.track_batches = 1 AND s.batch_no = 'MAIN'`,
    );
    for (const row of batchMains) expect(Number(row.qty)).toBe(0);
    const untracked = await selectRows(`SELECT s.id FROM stocks s JOIN variants v ON v.id = s.variant_id WHERE v.track_quantity = 0`);
    expect(untracked).toHaveLength(0);
  });

  it('leaves nothing when it fails in the middle of a run', async () => {
    const random = seeded(3);
    let calls = 0;
    const failing = () => {
      calls += 1;
      if (calls > 400) throw new Error('forced failure');
      return random();
    };
    await expect(seedProducts(200, { random: failing, now: clock })).rejects.toThrow('forced failure');
    for (const table of ['brands', 'products', 'variants', 'stocks', 'stock_movements']) expect(await count(table), table).toBe(0);
  });
});

describe('seedOrders', () => {
  it('makes nothing on an empty catalogue and only warns', async () => {
    const warn = console.warn as unknown as { mock: { calls: unknown[][] } };
    expect(await seedOrders(50, { random: seeded(1), now: clock })).toBe(0);
    expect(await count('orders')).toBe(0);
    expect(warn.mock.calls.some((call) => call[0] === NO_SELLABLE_VARIANTS)).toBe(true);
  });

  it('writes paid orders whose totals, payments and movements agree, numbered apart on a second run', async () => {
    await seedProducts(10, { random: seeded(11), now: clock });
    const [shelfBefore] = await selectRows<{ qty: unknown }>('SELECT SUM(qty) AS qty FROM stocks');
    expect(await seedOrders(250, { random: seeded(5), now: clock })).toBe(250);
    // As at the counter, tracked items leave the shelf by what was sold, and only what was there is sold.
    const [soldTracked] = await selectRows<{ qty: unknown }>(
      'SELECT SUM(i.qty) AS qty FROM order_items i JOIN variants v ON v.id = i.variant_id WHERE v.track_quantity = 1',
    );
    const [shelfAfter] = await selectRows<{ qty: unknown }>('SELECT SUM(qty) AS qty FROM stocks');
    expect(Number(soldTracked?.qty)).toBeGreaterThan(0);
    expect(Number(shelfAfter?.qty)).toBe(Number(shelfBefore?.qty) - Number(soldTracked?.qty));
    expect(await count('stocks WHERE qty < 0')).toBe(0);
    const unmatched = await selectRows(`
      SELECT i.id FROM order_items i JOIN variants v ON v.id = i.variant_id
      WHERE v.track_quantity = 1 AND NOT EXISTS (
        SELECT 1 FROM stocks s WHERE s.variant_id = i.variant_id AND s.batch_no = i.batch_no)`);
    expect(unmatched).toHaveLength(0);
    const later = new Date(NOW.getTime() + 1);
    expect(await seedOrders(30, { random: seeded(5), now: () => later })).toBe(30);
    expect(await count('orders')).toBe(280);
    const bad = await selectRows(`
      SELECT o.id FROM orders o
      WHERE o.total_cents <> MAX(0, o.subtotal_cents + o.tax_cents - o.discount_cents)
         OR o.paid_cents <> o.total_cents
         OR o.total_cents <> (SELECT COALESCE(SUM(amount_cents), 0) FROM payments p WHERE p.order_id = o.id)
         OR o.subtotal_cents <> (SELECT SUM(price_cents * qty / 10000) FROM order_items i WHERE i.order_id = o.id)
         OR (o.payment_type = 'mixed') <> ((SELECT COUNT(*) FROM payments p WHERE p.order_id = o.id) = 2)`);
    expect(bad).toHaveLength(0);
    expect(await count('stock_movements WHERE ref_type = \'order\'')).toBe(
      await count('order_items i JOIN variants v ON v.id = i.variant_id WHERE v.track_quantity = 1'),
    );
    const [moved] = await selectRows<{ n: unknown }>(
      `SELECT COUNT(*) AS n FROM stock_movements m JOIN order_items i ON i.order_id = m.ref_id AND i.variant_id = m.variant_id AND m.qty_delta = -i.qty`,
    );
    expect(Number(moved?.n)).toBeGreaterThanOrEqual(await count('order_items i JOIN variants v ON v.id = i.variant_id WHERE v.track_quantity = 1'));
    // Within the last four local days, 08:00 to 21:59.
    const [span] = await selectRows<{ lo: string; hi: string }>('SELECT MIN(created_at) AS lo, MAX(created_at) AS hi FROM orders');
    expect((span?.lo ?? "") >= localTimeDaysBack(NOW, 3, 8, 0)).toBe(true);
    expect((span?.hi ?? "~") <= localTimeDaysBack(NOW, 0, 21, 59, 59)).toBe(true);
  });

  it('leaves nothing when a later group of rows fails', async () => {
    await seedProducts(5, { random: seeded(2), now: clock });
    // Shelves deep enough that every one of the 300 orders finds its goods: this test is about the failure.
    await execute('UPDATE stocks SET qty = 100000000');
    const before = await count('stock_movements');
    // With the random source fixed at 0 every order falls today; the 151st order's number is taken already,
    // so the second group of orders fails after the first was written.
    const today = localTimeDaysBack(NOW, 0, 0, 0).slice(0, 10);
    const stamp = NOW.toLocaleDateString('en-CA', { timeZone: 'Asia/Karachi' }).replaceAll('-', '');
    await execute('INSERT INTO orders (id, business_id, device_id, order_no, created_at) VALUES (?, ?, ?, ?, ?)', [
      'taken', TEST_BUSINESS_ID, TEST_DEVICE_ID, `ORD-${stamp}-S${NOW.getTime()}-150`, `${today} 09:00:00`,
    ]);
    await expect(seedOrders(300, { random: () => 0, now: clock })).rejects.toThrow(/UNIQUE constraint failed: orders\.business_id, orders\.order_no/);
    expect(await count('orders')).toBe(1);
    for (const table of ['order_items', 'payments']) expect(await count(table), table).toBe(0);
    expect(await count('stock_movements')).toBe(before);
  });
});

describe('seedInvoices', () => {
  it('makes customers when there are none and posts ledgers whose balances the party service reads', async () => {
    await seedProducts(8, { random: seeded(9), now: clock });
    expect(await seedInvoices(60, { random: seeded(4), now: clock })).toBe(60);
    expect(await count('sales_invoices')).toBe(60);
    const customers = await getCustomers();
    expect(customers).toHaveLength(10);
    const owed = await selectRows<{ customer_id: string; due: unknown }>(
      'SELECT customer_id, SUM(total_cents - paid_cents) AS due FROM sales_invoices GROUP BY customer_id',
    );
    const dueOf = new Map(owed.map((r) => [r.customer_id, Number(r.due)]));
    for (const c of customers) expect(c.balance_cents, c.name).toBe(dueOf.get(c.id) ?? 0);
    const [numbers] = await selectRows<{ n: unknown; distinct_n: unknown }>(
      'SELECT COUNT(*) AS n, COUNT(DISTINCT txn_no) AS distinct_n FROM customer_transactions WHERE txn_no IS NOT NULL',
    );
    expect(Number(numbers?.distinct_n)).toBe(await count('customer_transactions'));
    expect(await count('stock_movements WHERE ref_type = \'sales_invoice\'')).toBe(0);
  });

  it('answers 0 with no sellable item', async () => {
    expect(await seedInvoices(10, { random: seeded(1), now: clock })).toBe(0);
    expect(await count('customers')).toBe(0);
  });
});

describe('seedFullSystem', () => {
  it('builds the light week: every table filled, stock equal to its movements, ledgers the party service reads', async () => {
    const progress: string[] = [];
    const made = await seedFullSystem('light', (text) => progress.push(text), { random: seeded(21), now: clock });
    expect(progress).toEqual([...SEED_PROGRESS]);
    // 30 ordinary products and the four bulk and pack items, which are always made.
    expect(made).toMatchObject({ products: 34, variants: 34, customers: 8, suppliers: 12, brands: 18 });
    expect(made.orders).toBeGreaterThan(0);
    expect(made.invoices).toBeGreaterThan(0);
    expect(made.productions).toBeGreaterThan(0);
    for (const table of ['regions', 'price_lists', 'price_list_items', 'promotions', 'purchases', 'purchase_items', 'supplier_transactions', 'sales_invoices', 'sales_invoice_items', 'orders', 'order_items', 'payments', 'customer_transactions', 'recipes', 'recipe_items', 'productions', 'expenses', 'stock_movements', 'audit_logs']) {
      expect(await count(table), table).toBeGreaterThan(0);
    }
    // No user in this business: no shift, and orders carry none.
    expect(await count('shifts')).toBe(0);
    expect(await count('stocks WHERE qty < 0')).toBe(0);
    // Every piece on the shelf came in and went out through a movement.
    const off = await selectRows(`
      SELECT v.id FROM variants v
      WHERE (SELECT COALESCE(SUM(qty), 0) FROM stocks s WHERE s.variant_id = v.id) <>
            (SELECT COALESCE(SUM(qty_delta), 0) FROM stock_movements m WHERE m.variant_id = v.id)`);
    expect(off).toHaveLength(0);
    const customers = await getCustomers();
    const owed = await selectRows<{ customer_id: string; due: unknown }>(`
      SELECT customer_id, SUM(CASE WHEN type IN ('invoice', 'order') THEN amount_cents ELSE -amount_cents END) AS due
      FROM customer_transactions GROUP BY customer_id`);
    const dueOf = new Map(owed.map((r) => [r.customer_id, Number(r.due)]));
    for (const c of customers) expect(c.balance_cents, c.name).toBe(dueOf.get(c.id) ?? 0);
    const variants = await getCatalogVariants();
    expect(variants.filter((v) => v.name.includes('5kg Pack'))).toHaveLength(2);
  });

  it('adds a second set with its own document numbers on a second run', async () => {
    await seedFullSystem('light', undefined, { random: seeded(3), now: clock });
    const later = new Date(NOW.getTime() + 60_000);
    await seedFullSystem('light', undefined, { random: seeded(3), now: () => later });
    expect(await count('products')).toBe(68);
    const [orders] = await selectRows<{ n: unknown; d: unknown }>('SELECT COUNT(*) AS n, COUNT(DISTINCT order_no) AS d FROM orders');
    expect(Number(orders?.d)).toBe(Number(orders?.n));
    const [invoices] = await selectRows<{ n: unknown; d: unknown }>('SELECT COUNT(*) AS n, COUNT(DISTINCT invoice_no) AS d FROM sales_invoices');
    expect(Number(invoices?.d)).toBe(Number(invoices?.n));
  });
});

describe('fullReset', () => {
  it('leaves an empty database of the current schema and an empty storage', async () => {
    await seedProducts(5, { random: seeded(6), now: clock });
    localStorage.setItem('some-setting', 'x');
    const [before] = await selectRows<{ v: unknown }>('SELECT MAX(version) AS v FROM _migrations');
    const workspace = localStorage.getItem('quillmer-active-workspace') ?? '';
    await fullReset();
    expect(localStorage.getItem('some-setting')).toBeNull();
    // The test's database lives in a test workspace, whose name was a stored key too.
    localStorage.setItem('quillmer-active-workspace', workspace);
    for (const table of ['products', 'variants', 'stocks', 'brands', 'businesses', 'meta']) expect(await count(table), table).toBe(0);
    const [after] = await selectRows<{ v: unknown }>('SELECT MAX(version) AS v FROM _migrations');
    expect(Number(after?.v)).toBe(Number(before?.v));
    expect(Number(after?.v)).toBeGreaterThan(0);
  });
});
