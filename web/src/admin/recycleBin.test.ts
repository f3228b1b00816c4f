/**
 * The recycle bin against the real native binary: listing with products and
 * their items, restoring and its refusals, usage counts, and purging, which
 * removes only a row that is still deleted and no longer referenced.
 */
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { clearAccessTables, freshAccessDatabase, signInAs, TEST_BUSINESS_ID as B, TEST_DEVICE_ID as D } from '../access/testing';
import { execute, selectRows } from '../../test/sql';
import { countRecordUsage, listDeletedRecords, purgeDeletedRecord, restoreDeletedRecord, type RecycleKind } from './recycleBin';
import { useRecycleBinStore } from './recycleBinStore';

startFileNativeServer();
silenceConsoleInEachTest();

const DAY1 = '2024-05-01 10:00:00';
const DAY2 = '2024-05-02 10:00:00';
const OWNER = { id: 'owner', role: 'admin' };

const TABLES = [
  'order_items', 'orders', 'sales_invoice_items', 'customer_transactions', 'sales_invoices', 'stocks', 'variants', 'products',
  'customers', 'expenses', 'promotions',
];

async function insert(table: string, values: Record<string, unknown>): Promise<void> {
  const row: Record<string, unknown> = { business_id: B, device_id: D, created_at: DAY1, ...values };
  const columns = Object.keys(row);
  await execute(`INSERT INTO ${table} (${columns.join(', ')}) VALUES (${columns.map(() => '?').join(', ')})`, Object.values(row));
}

const deletedAt = async (table: string, id: string) =>
  (await selectRows<{ deleted_at: string | null }>(`SELECT deleted_at FROM ${table} WHERE id = ?`, [id]))[0]?.deleted_at;
const exists = async (table: string, id: string) => (await selectRows(`SELECT 1 FROM ${table} WHERE id = ?`, [id])).length > 0;

/** A product deleted with its three items, and a fourth item of it deleted a day earlier on its own. */
async function productWithItems(): Promise<void> {
  await insert('products', { id: 'p1', name: 'Tea', deleted_at: DAY2, active: 0 });
  for (const v of ['v1', 'v2', 'v3']) await insert('variants', { id: v, product_id: 'p1', sku: `T-${v}`, deleted_at: DAY2, active: 0 });
  await insert('variants', { id: 'v0', product_id: 'p1', sku: 'T-v0', deleted_at: DAY1, active: 0 });
}

beforeAll(async () => {
  await freshAccessDatabase(switchToMigratedDatabase);
});

beforeEach(async () => {
  await clearAccessTables();
  for (const table of TABLES) await execute(`DELETE FROM ${table}`);
  // The audit entries name their user, so the owner is a real row.
  await insert('users', { id: OWNER.id, name: 'Owner', pin_hash: '', role: 'admin' });
  signInAs(OWNER);
});

describe('listing', () => {
  it('lists a product once with the items deleted with it, and an item deleted earlier on its own under its product name', async () => {
    await productWithItems();
    const items = await listDeletedRecords();
    expect(items.map((i) => [i.kind, i.id, i.label, i.detail, i.children])).toEqual([
      ['product', 'p1', 'Tea', null, 3],
      ['variant', 'v0', 'Tea', 'T-v0', 0],
    ]);
  });

  it('shows a deleted customer’s balance and marks cancelled invoices as not restorable', async () => {
    await insert('customers', { id: 'c1', name: 'Ali', phone: '+923001234567', deleted_at: DAY1 });
    await insert('customer_transactions', { id: 't1', customer_id: 'c1', type: 'invoice', amount_cents: 5000 });
    await insert('customer_transactions', { id: 't2', customer_id: 'c1', type: 'payment', amount_cents: 2000, deleted_at: DAY1 });
    await insert('customers', { id: 'c2', name: 'Zero', deleted_at: DAY1 });
    await insert('sales_invoices', { id: 'i1', customer_id: 'c2', invoice_no: 'INV-1', total_cents: 900, deleted_at: DAY2 });
    const items = await listDeletedRecords();
    expect(items.map((i) => [i.kind, i.label, i.detail, i.amount_cents, i.restorable])).toEqual([
      ['sales_invoice', 'INV-1', 'Zero', 900, false],
      ['customer', 'Ali', '+923001234567', 3000, true],
      ['customer', 'Zero', null, null, true],
    ]);
  });
});

describe('restoring', () => {
  it('brings a product back with the three items deleted with it and not the one deleted earlier', async () => {
    await productWithItems();
    await restoreDeletedRecord('product', 'p1');
    const rows = await selectRows<{ id: string; deleted_at: string | null; active: number }>('SELECT id, deleted_at, active FROM variants ORDER BY id');
    expect(rows).toEqual([
      { id: 'v0', deleted_at: DAY1, active: 0 },
      { id: 'v1', deleted_at: null, active: 1 },
      { id: 'v2', deleted_at: null, active: 1 },
      { id: 'v3', deleted_at: null, active: 1 },
    ]);
    const audit = await selectRows<{ entity: string; entity_id: string }>("SELECT entity, entity_id FROM audit_logs WHERE action = 'restore_deleted'");
    expect(audit).toEqual([{ entity: 'product', entity_id: 'p1' }]);
  });

  it.each<[string, () => Promise<void>, RecycleKind, string, string]>([
    ['an item whose product is still deleted', productWithItems, 'variant', 'v0', 'PARENT_DELETED'],
    ['a cancelled invoice', async () => {
      await insert('customers', { id: 'c1', name: 'Ali' });
      await insert('sales_invoices', { id: 'i1', customer_id: 'c1', invoice_no: 'INV-1', deleted_at: DAY1 });
    }, 'sales_invoice', 'i1', 'DOCUMENT'],
    ['a promotion whose code a live one uses', async () => {
      await insert('promotions', { id: 'old', name: 'Old', code: 'EID', deleted_at: DAY1 });
      await insert('promotions', { id: 'new', name: 'New', code: 'EID' });
    }, 'promotion', 'old', 'CODE_TAKEN'],
  ])('refuses %s', async (_name, seed, kind, id, code) => {
    await seed();
    await expect(restoreDeletedRecord(kind, id)).rejects.toThrow(code);
  });

  it('leaves the record deleted for a user without restore_deleted', async () => {
    await insert('customers', { id: 'c1', name: 'Ali', deleted_at: DAY1 });
    signInAs({ id: 'cash', role: 'cashier' });
    await expect(restoreDeletedRecord('customer', 'c1')).rejects.toThrow('FORBIDDEN');
    expect(await deletedAt('customers', 'c1')).toBe(DAY1);
  });
});

describe('usage counts and purging', () => {
  it.each<[string, () => Promise<void>, RecycleKind, string, number]>([
    ['a customer referenced only by a soft-deleted order', async () => {
      await insert('customers', { id: 'c1', name: 'Ali', deleted_at: DAY1 });
      await insert('orders', { id: 'o1', order_no: 'O-1', customer_id: 'c1', deleted_at: DAY1 });
    }, 'customer', 'c1', 1],
    ['a role still held by a deleted user', async () => {
      await insert('roles', { id: 'r1', key: 'packer', name: 'Packer', deleted_at: DAY1 });
      await insert('users', { id: 'u1', name: 'Gone', pin_hash: '', role: 'packer', deleted_at: DAY1 });
    }, 'role', 'r1', 1],
    ['a role row that does not exist', () => Promise.resolve(), 'role', 'nope', 0],
    ['an expense', async () => {
      await insert('expenses', { id: 'e1', amount_cents: 100, deleted_at: DAY1 });
    }, 'expense', 'e1', 0],
    ['a product whose item is on an order line', async () => {
      await productWithItems();
      await insert('orders', { id: 'o1', order_no: 'O-1' });
      await insert('order_items', { id: 'oi1', order_id: 'o1', variant_id: 'v2' });
    }, 'product', 'p1', 1],
  ])('counts %s', async (_name, seed, kind, id, count) => {
    await seed();
    expect(await countRecordUsage(kind, id)).toBe(count);
    if (count > 0) await expect(purgeDeletedRecord(kind, id)).rejects.toThrow('IN_USE');
  });

  it('purges a cancelled invoice with its lines once nothing refers to it, and records it', async () => {
    await insert('customers', { id: 'c1', name: 'Ali' });
    await insert('sales_invoices', { id: 'i1', customer_id: 'c1', invoice_no: 'INV-1', deleted_at: DAY1 });
    await insert('products', { id: 'p9', name: 'Soap' });
    await insert('variants', { id: 'v9', product_id: 'p9' });
    await insert('sales_invoice_items', { id: 'ii1', invoice_id: 'i1', variant_id: 'v9' });
    await purgeDeletedRecord('sales_invoice', 'i1');
    expect([await exists('sales_invoices', 'i1'), await exists('sales_invoice_items', 'ii1')]).toEqual([false, false]);
    const audit = await selectRows<{ entity: string }>("SELECT entity FROM audit_logs WHERE action = 'purge_deleted'");
    expect(audit).toEqual([{ entity: 'sales_invoice' }]);
  });

  it('purges a product, its items and their stock rows', async () => {
    await productWithItems();
    await insert('stocks', { id: 's1', variant_id: 'v1', qty: 0 });
    await purgeDeletedRecord('product', 'p1');
    expect(await selectRows('SELECT id FROM variants UNION ALL SELECT id FROM products UNION ALL SELECT id FROM stocks')).toEqual([]);
  });

  it('keeps a live row: one restored meanwhile is not purged', async () => {
    await insert('customers', { id: 'c1', name: 'Ali' });
    await expect(purgeDeletedRecord('customer', 'c1')).rejects.toThrow('NOT_DELETED');
    expect(await exists('customers', 'c1')).toBe(true);
  });

  it('refuses a purge to a user without purge_deleted', async () => {
    await insert('expenses', { id: 'e1', amount_cents: 100, deleted_at: DAY1 });
    signInAs({ id: 'mgr', role: 'manager' });
    await expect(purgeDeletedRecord('expense', 'e1')).rejects.toThrow('FORBIDDEN');
    expect(await exists('expenses', 'e1')).toBe(true);
  });

  it('answers the store’s failures as values: a failed count is 1, a refusal its code', async () => {
    const store = useRecycleBinStore.getState();
    expect(await store.countUsage('nonsense' as RecycleKind, 'x')).toBe(1);
    await insert('customers', { id: 'c1', name: 'Ali' });
    expect(await store.purge('customer', 'c1')).toBe('NOT_DELETED');
    expect(useRecycleBinStore.getState().busyId).toBeNull();
  });
});
