import { sql } from 'drizzle-orm';
import { beforeAll, describe, expect, it } from 'vitest';
import { FIXTURE_MIGRATIONS } from '../../test/data-fixture';
import { switchToFreshDatabase, startFileNativeServer } from '../../test/database';
import { dbTransaction, getRawDbConnection, resetDbConnection } from './database';
import { clearDeviceCache } from './identity';
import { runMigrations } from './migrate';
import { nextDocumentNumber, nextTransactionNumber, nextTransactionNumbers, numberStem } from './numbers';

startFileNativeServer();

const BIZ = '7fa3c2d1-0000-4000-8000-000000000002';
const THIS = 'HW-L-00aa11e41b';
const OTHER = 'HW-L-00aa11ffff';

beforeAll(async () => {
  switchToFreshDatabase();
  resetDbConnection();
  clearDeviceCache();
  localStorage.setItem('device_id', THIS);
  localStorage.setItem('quillmer-local-business-id', BIZ);
  await runMigrations(FIXTURE_MIGRATIONS);
});

async function store(table: string, column: string, values: string[], deleted = false, business = BIZ): Promise<void> {
  const raw = await getRawDbConnection();
  for (const v of values) {
    await raw.execute(`INSERT INTO ${table} (id, business_id, ${column}${deleted ? ', deleted_at' : ''}) VALUES (?, ?, ?${deleted ? ", '2026-01-01 00:00:00'" : ''})`, [
      crypto.randomUUID(),
      business,
      v,
    ]);
  }
}

describe('number stems', () => {
  it.each([
    ['INV', BIZ, THIS, 'INV-7FE41B'],
    ['INV', '', THIS, 'INV-LOE41B'],
    ['CTX', BIZ, 'HW-L-zz1', 'CTX-7F0001'],
    ['JV', 'ab-cd', 'GEN-L-ffff', 'JV-ABFFFF'],
  ])('%s of %s / %s', (prefix, business, device, stem) => {
    expect(numberStem(prefix, business, device)).toBe(stem);
  });
});

describe('document numbers', () => {
  it('start at 01, pad to two digits, grow past 99, count soft-deleted rows and ignore other devices', async () => {
    expect(await nextDocumentNumber('invoice', BIZ, THIS)).toBe('INV-7FE41B-01');
    await store('sales_invoices', 'invoice_no', ['INV-7FE41B-09']);
    expect(await nextDocumentNumber('invoice', BIZ, THIS)).toBe('INV-7FE41B-10');
    await store('sales_invoices', 'invoice_no', ['INV-7FE41B-99'], true);
    expect(await nextDocumentNumber('invoice', BIZ, THIS)).toBe('INV-7FE41B-100');
    await store('sales_invoices', 'invoice_no', ['INV-7FFFFF-500', 'CR-7FE41B-700']);
    expect(await nextDocumentNumber('invoice', BIZ, THIS)).toBe('INV-7FE41B-100');
    // The other device's numbers run on their own stem.
    expect(await nextDocumentNumber('invoice', BIZ, OTHER)).toBe('INV-7FFFFF-501');
  });

  it('continue the retired prefix and the older forms', async () => {
    await store('purchases', 'invoice_no', ['PO-7FE41B-07']);
    expect(await nextDocumentNumber('purchase', BIZ, THIS)).toBe('PUR-7FE41B-08');
    // Four business characters, four device characters, a six-digit date.
    await store('purchases', 'invoice_no', ['DN-7FA3E41B261201-12']);
    expect(await nextDocumentNumber('purchase_return', BIZ, THIS)).toBe('DN-7FE41B-13');
  });

  it('drawn inside the saving transaction count its own uncommitted rows', async () => {
    const numbers = await dbTransaction(async (tx) => {
      const n1 = await nextTransactionNumber('customer_txn', tx);
      await tx.run(sql`INSERT INTO customer_transactions (id, business_id, txn_no) VALUES (${'t1'}, ${BIZ}, ${n1})`);
      return [n1, await nextTransactionNumber('customer_txn', tx)];
    });
    expect(numbers).toEqual(['CTX-7FE41B-01', 'CTX-7FE41B-02']);
  });
});

describe('transaction numbers', () => {
  it('answer consecutive numbers after the highest of the current form', async () => {
    await store('customer_transactions', 'txn_no', ['CTX-7FE41B-12', 'CTX-7FA3E41B-90']);
    expect(await nextTransactionNumbers('customer_txn', 3)).toEqual(['CTX-7FE41B-13', 'CTX-7FE41B-14', 'CTX-7FE41B-15']);
    expect(await nextTransactionNumbers('customer_txn', 0)).toEqual([]);
  });
});
