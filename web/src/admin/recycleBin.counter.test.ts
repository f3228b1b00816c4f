/**
 * The recycle bin on a counter of the local network: the server answers
 * bare value lists, so every read of the bin names its columns. A deleted
 * customer with its balance and a deleted item of a product still live (its
 * name read by id) come through as on the server itself. A deleted member
 * of staff comes back, or goes for good, only on the server device.
 */
import { describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest } from '../../test/database';
import { startLanPair } from '../../test/lan-pair';
import { execute } from '../../test/sql';
import { TEST_BUSINESS_ID as B } from '../catalogue/testing';

const DAY = '2024-05-02 10:00:00';

async function insert(table: string, values: Record<string, unknown>): Promise<void> {
  const row: Record<string, unknown> = { business_id: B, device_id: 'HW-L-server', created_at: DAY, ...values };
  const columns = Object.keys(row);
  await execute(`INSERT INTO ${table} (${columns.join(', ')}) VALUES (${columns.map(() => '?').join(', ')})`, Object.values(row));
}

const lan = startLanPair(async () => {
  await insert('customers', { id: 'c-old', name: 'Old Buyer', phone: '0300-1234567', deleted_at: DAY });
  await insert('customer_transactions', { id: 'ct-1', customer_id: 'c-old', type: 'invoice', amount_cents: 50_000 });
  await insert('products', { id: 'p-live', name: 'Green Tea' });
  await insert('variants', { id: 'v-gone', product_id: 'p-live', sku: 'TEA-2', deleted_at: DAY, active: 0 });
  await insert('users', { id: 'u-gone', name: 'Former Cashier', role: 'cashier', pin_hash: '', active: 0, deleted_at: DAY });
});
silenceConsoleInEachTest();

describe('the recycle bin on a counter', () => {
  it('lists deleted records with their names and balances from the server', async () => {
    lan();
    // The counter's copy of the module, loaded after the pair switched the page to counter mode.
    const { listDeletedRecords } = await import('./recycleBin');
    const items = await listDeletedRecords();
    const byId = new Map(items.map((i) => [i.id, i]));
    expect(byId.get('c-old')).toMatchObject({ kind: 'customer', label: 'Old Buyer', detail: '0300-1234567', amount_cents: 50_000 });
    expect(byId.get('v-gone')).toMatchObject({ kind: 'variant', label: 'Green Tea', detail: 'TEA-2' });
  });
});

describe('staff in the recycle bin of a counter', () => {
  it('are brought back or purged only on the server device', async () => {
    lan();
    const { restoreDeletedRecord, purgeDeletedRecord } = await import('./recycleBin');
    const { useAuthStore } = await import('../auth/store');
    useAuthStore.getState().login({ id: 'owner', name: 'Owner', role: 'admin' });
    const failure = (work: Promise<void>) => work.then(() => '', (err: unknown) => (err instanceof Error ? err.message : String(err)));
    expect(await failure(restoreDeletedRecord('user', 'u-gone'))).toBe('SERVER_DEVICE_ONLY');
    expect(await failure(purgeDeletedRecord('user', 'u-gone'))).toBe('SERVER_DEVICE_ONLY');
    expect(await failure(restoreDeletedRecord('customer', 'c-old'))).toBe('');
  });
});
