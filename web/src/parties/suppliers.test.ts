/**
 * Suppliers, the supplier ledger and regions, against the real native binary.
 */
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { getAccountById, postSupplierRows, seedSystemAccounts } from '../ledger';
import { clearLedgerTables, freshLedgerDatabase, MIGRATION_TIMEOUT, pinClock, TEST_BUSINESS_ID, TEST_DEVICE_ID, TEST_USER_ID } from '../ledger/testing';
import { execute, selectRows } from '../../test/sql';
import {
  createCustomer,
  createRegion,
  createSupplier,
  createSupplierTransaction,
  deleteRegion,
  deleteSupplier,
  findOrCreateRegion,
  findOrCreateSupplier,
  getCustomerById,
  getRegions,
  getSupplierById,
  getSupplierIdByTxnNo,
  getSuppliers,
  getSupplierTransactions,
  recordSupplierPayment,
  reverseSupplierTransaction,
  searchSuppliersByName,
  signedPartyAmount,
  updateRegion,
  updateSupplier,
  updateSupplierTransaction,
} from '.';

startFileNativeServer();
silenceConsoleInEachTest();

const CASH = `sysacct-cash-${TEST_BUSINESS_ID}`;

beforeAll(() => freshLedgerDatabase(switchToMigratedDatabase), MIGRATION_TIMEOUT);

beforeEach(async () => {
  await clearLedgerTables();
  await seedSystemAccounts();
  pinClock('2024-06-01 09:00:00');
});

const cashBalance = async () => (await getAccountById(CASH))?.balance_cents;

describe('supplier balances', () => {
  it('a bill of 1,000.00 and a payment of 1,200.00 leave an advance of 200.00, paid out of cash', async () => {
    const id = await createSupplier({ name: 'Karachi Wholesale' });
    await createSupplierTransaction({ supplier_id: id, type: 'invoice', amount_cents: 100000 });
    await recordSupplierPayment({ supplier_id: id, amount_cents: 120000, user_id: TEST_USER_ID });
    expect((await getSupplierById(id))?.balance_cents).toBe(-20000);
    expect(await cashBalance()).toBe(-120000);
  });

  it('lists every supplier with the balance its own ledger sums to', async () => {
    const move = pinClock('2024-06-01 09:00:00');
    const a = await createSupplier({ name: 'A', initial_balance_cents: 5000 });
    move('2024-06-01 09:01:00');
    const b = await createSupplier({ name: 'B' });
    await createSupplierTransaction({ supplier_id: a, type: 'credit_note', amount_cents: 700 });
    await createSupplierTransaction({ supplier_id: b, type: 'payment', amount_cents: 300, method: 'e-wallet' });
    await createSupplierTransaction({ supplier_id: b, type: 'debit_adjustment', amount_cents: 100, note: 'missed bill' });
    const listed = await getSuppliers();
    for (const supplier of listed) {
      const rows = await getSupplierTransactions(supplier.id);
      expect(supplier.balance_cents).toBe(rows.reduce((sum, r) => sum + signedPartyAmount('supplier', r), 0));
    }
    expect(listed.map((s) => [s.name, s.balance_cents])).toEqual([
      ['B', -200],
      ['A', 4300],
    ]);
  });
});

describe('suppliers', () => {
  it('refuses a name that differs only in case, accents, punctuation or spacing, and finds it instead', async () => {
    const id = await createSupplier({ name: 'Müller & Sons' });
    await expect(createSupplier({ name: ' MULLER  SONS ' })).rejects.toThrow('DUPLICATE_NAME');
    expect(await findOrCreateSupplier('muller sons')).toBe(id);
    expect(await findOrCreateSupplier('Another one')).not.toBe(id);
    expect((await searchSuppliersByName('sons')).map((s) => s.id)).toEqual([id]);
  });

  it('posts an opening payable without an account and writes nothing for 0', async () => {
    const owed = await createSupplier({ name: 'Owed', initial_balance_cents: 80000 });
    const none = await createSupplier({ name: 'None', initial_balance_cents: 0 });
    expect(await getSupplierTransactions(owed)).toMatchObject([
      { type: 'debit_adjustment', amount_cents: 80000, reference: 'Opening Balance', account_id: null },
    ]);
    expect(await getSupplierTransactions(none)).toEqual([]);
    expect(await cashBalance()).toBe(0);
  });

  it('writes only the fields given and audits the change', async () => {
    const id = await createSupplier({ name: 'Editable', phone: '0300', notes: 'keep' });
    await updateSupplier(id, { phone: ' ', address: ' Saddar ' });
    expect(await getSupplierById(id)).toMatchObject({ phone: null, address: 'Saddar', notes: 'keep' });
    const [audit] = await selectRows<{ payload: string }>("SELECT payload FROM audit_logs WHERE action = 'update_supplier'");
    expect(JSON.parse(audit?.payload ?? '{}')).toEqual({ before: { phone: '0300', address: null }, after: { phone: null, address: 'Saddar' } });
    await expect(updateSupplier('missing', { phone: '1' })).rejects.toThrow('SUPPLIER_NOT_FOUND');
  });

  it('keeps the ledger of a deleted supplier', async () => {
    const id = await createSupplier({ name: 'Leaving', initial_balance_cents: 100 });
    await deleteSupplier(id);
    expect(await getSupplierById(id)).toBeNull();
    expect(await getSupplierTransactions(id)).toHaveLength(1);
  });
});

describe('the supplier ledger', () => {
  it('refuses a balance decrease with a blank note and reference, and accepts one with a reference', async () => {
    const id = await createSupplier({ name: 'Adjusted' });
    await expect(createSupplierTransaction({ supplier_id: id, type: 'credit_adjustment', amount_cents: 100, note: ' ', reference: ' ' })).rejects.toThrow(
      'ADJUSTMENT_REASON_REQUIRED',
    );
    await createSupplierTransaction({ supplier_id: id, type: 'credit_adjustment', amount_cents: 100, reference: 'Opening Balance' });
    await expect(createSupplierTransaction({ supplier_id: 'nobody', type: 'payment', amount_cents: 100 })).rejects.toThrow('SUPPLIER_NOT_FOUND');
  });

  it('reverses a payment of 300.00 once, putting the money back into its account', async () => {
    const id = await createSupplier({ name: 'Paid' });
    const payment = await recordSupplierPayment({ supplier_id: id, amount_cents: 30000, method: 'cash' });
    expect(await cashBalance()).toBe(-30000);
    const reversal = await reverseSupplierTransaction(payment, TEST_USER_ID);
    const rows = await getSupplierTransactions(id);
    const original = rows.find((r) => r.id === payment);
    expect(rows.find((r) => r.id === reversal)).toMatchObject({
      type: 'debit_adjustment',
      amount_cents: 30000,
      account_id: CASH,
      reference: original?.txn_no,
      note: `Reversal of ${original?.txn_no}`,
    });
    expect(await cashBalance()).toBe(0);
    expect((await getSupplierById(id))?.balance_cents).toBe(0);
    await expect(reverseSupplierTransaction(payment)).rejects.toThrow('TRANSACTION_ALREADY_REVERSED');
    await expect(reverseSupplierTransaction(reversal)).rejects.toThrow('TRANSACTION_NOT_EDITABLE');
    await expect(updateSupplierTransaction(payment, { amount_cents: 1 })).rejects.toThrow('TRANSACTION_ALREADY_REVERSED');
    expect(await getSupplierIdByTxnNo(original?.txn_no ?? '')).toBe(id);
  });

  it('reverses a row that has no transaction number by its id code', async () => {
    const id = await createSupplier({ name: 'Old data' });
    await execute(
      "INSERT INTO supplier_transactions (id, business_id, device_id, supplier_id, type, amount_cents, created_at) VALUES ('ab-12cd-34ef-56', ?, ?, ?, 'payment', 500, '2024-01-01 00:00:00')",
      [TEST_BUSINESS_ID, TEST_DEVICE_ID, id],
    );
    const reversal = await reverseSupplierTransaction('ab-12cd-34ef-56');
    const [row] = await selectRows<{ reference: string; note: string; account_id: string | null }>(
      'SELECT reference, note, account_id FROM supplier_transactions WHERE id = ?',
      [reversal],
    );
    expect(row).toEqual({ reference: 'AB12CD34', note: 'Reversal of AB12CD34', account_id: null });
    await expect(reverseSupplierTransaction('ab-12cd-34ef-56')).rejects.toThrow('TRANSACTION_ALREADY_REVERSED');
  });

  it('refuses to correct or reverse a payment a purchase wrote', async () => {
    const id = await createSupplier({ name: 'Purchased' });
    await execute("INSERT INTO purchases (id, business_id, device_id, supplier_id, invoice_no, created_at) VALUES ('p1', ?, ?, ?, 'PUR-1', '2024-06-01 00:00:00')", [
      TEST_BUSINESS_ID,
      TEST_DEVICE_ID,
      id,
    ]);
    const [row] = await postSupplierRows(id, [{ type: 'payment', amount_cents: 500, method: 'cash', purchase_id: 'p1' }]);
    await expect(updateSupplierTransaction(row?.id ?? '', { amount_cents: 100 })).rejects.toThrow('TRANSACTION_NOT_EDITABLE');
    await expect(reverseSupplierTransaction(row?.id ?? '')).rejects.toThrow('TRANSACTION_NOT_EDITABLE');
  });
});

describe('regions', () => {
  it('finds a region whose name differs only in letter case, else creates one', async () => {
    const id = await createRegion(' Saddar ', TEST_USER_ID);
    expect(await findOrCreateRegion('SADDAR')).toBe(id);
    const other = await findOrCreateRegion('Clifton');
    expect(other).not.toBe(id);
    expect((await getRegions()).map((r) => [r.name, r.salesman_id])).toEqual(
      expect.arrayContaining([
        ['Saddar', TEST_USER_ID],
        ['Clifton', null],
      ]),
    );
    await expect(createRegion('  ')).rejects.toThrow('NAME_REQUIRED');
  });

  it('renames and deletes a region; its customers keep their region id', async () => {
    const region = await createRegion('North');
    const customer = await createCustomer({ name: 'Northern', region_id: region });
    await updateRegion(region, 'North Zone', null);
    expect((await getRegions())[0]).toMatchObject({ name: 'North Zone', salesman_id: null });
    await deleteRegion(region);
    expect(await getRegions()).toEqual([]);
    expect((await getCustomerById(customer))?.region_id).toBe(region);
  });
});
