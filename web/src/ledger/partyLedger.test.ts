/**
 * The one writer of party ledger rows: timing, numbers, the account policy,
 * atomicity, and the money a document took in per account.
 */
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { dbTransaction } from '../data/database';
import {
  accountForInvoicePayments,
  accountForPurchasePayments,
  getPartyBalance,
  invoiceTrackedCash,
  ledgerSlots,
  postCustomerRows,
  postSupplierRows,
  purchaseTrackedCash,
  seedSystemAccounts,
  splitReversalByAccount,
} from '.';
import { clearLedgerTables, freshLedgerDatabase, MIGRATION_TIMEOUT, pinClock, TEST_BUSINESS_ID, TEST_DEVICE_ID } from './testing';
import { execute, selectRows } from '../../test/sql';

startFileNativeServer();
silenceConsoleInEachTest();

const CASH = `sysacct-cash-${TEST_BUSINESS_ID}`;
const BANK = `sysacct-bank-${TEST_BUSINESS_ID}`;

beforeAll(() => freshLedgerDatabase(switchToMigratedDatabase), MIGRATION_TIMEOUT);

beforeEach(async () => {
  await clearLedgerTables();
  await seedSystemAccounts();
  for (const [table, id] of [
    ['customers', 'c1'],
    ['customers', 'c2'],
    ['suppliers', 's1'],
  ] as const) {
    await execute(`INSERT INTO ${table} (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, '2024-01-01 00:00:00')`, [
      id,
      TEST_BUSINESS_ID,
      TEST_DEVICE_ID,
      id,
    ]);
  }
});

const rowsOf = (customerId: string) =>
  selectRows<{ type: string; amount_cents: number; created_at: string; txn_no: string; account_id: string | null; method: string | null }>(
    'SELECT type, amount_cents, created_at, txn_no, account_id, method FROM customer_transactions WHERE customer_id = ? ORDER BY created_at',
    [customerId],
  );

describe('timing', () => {
  it('stamps the first row now and each further row one second later', async () => {
    pinClock('2024-06-01 09:00:00');
    await postCustomerRows('c1', [
      { type: 'invoice', amount_cents: 500 },
      { type: 'payment', amount_cents: 300 },
    ]);
    expect((await rowsOf('c1')).map((r) => r.created_at)).toEqual(['2024-06-01 09:00:00', '2024-06-01 09:00:01']);
  });

  it('places a later operation after the newest row when that is at or ahead of now', async () => {
    const move = pinClock('2024-06-01 09:00:00');
    await postCustomerRows('c1', [{ type: 'invoice', amount_cents: 500 }, { type: 'payment', amount_cents: 500 }]);
    // Same second: the next operation queues behind the newest row.
    await postCustomerRows('c1', [{ type: 'order', amount_cents: 100 }]);
    // Another device's clock ran ahead: its row is newer than this device's now.
    await execute(
      "INSERT INTO customer_transactions (id, business_id, device_id, customer_id, type, amount_cents, created_at) VALUES ('ahead', ?, 'other', 'c1', 'invoice', 1, '2024-06-01 09:30:00')",
      [TEST_BUSINESS_ID],
    );
    move('2024-06-01 09:10:00');
    await postCustomerRows('c1', [{ type: 'order', amount_cents: 200 }]);
    // Now has passed every row: back to now.
    move('2024-06-01 10:00:00');
    await postCustomerRows('c1', [{ type: 'order', amount_cents: 300 }]);
    expect((await rowsOf('c1')).map((r) => [r.amount_cents, r.created_at])).toEqual([
      [500, '2024-06-01 09:00:00'],
      [500, '2024-06-01 09:00:01'],
      [100, '2024-06-01 09:00:02'],
      [1, '2024-06-01 09:30:00'],
      [200, '2024-06-01 09:30:01'],
      [300, '2024-06-01 10:00:00'],
    ]);
  });

  it('keeps each party on its own clock', async () => {
    pinClock('2024-06-01 09:00:00');
    await postCustomerRows('c1', [{ type: 'invoice', amount_cents: 1 }, { type: 'invoice', amount_cents: 2 }]);
    expect(await ledgerSlots('customer', 'c2', 2)).toEqual(['2024-06-01 09:00:00', '2024-06-01 09:00:01']);
    expect(await ledgerSlots('customer', 'c1', 1)).toEqual(['2024-06-01 09:00:02']);
  });
});

describe('numbers', () => {
  it('draws consecutive numbers inside the transaction, also across two postings of one operation', async () => {
    pinClock('2024-06-01 09:00:00');
    await dbTransaction(async (tx) => {
      await postCustomerRows('c1', [{ type: 'invoice', amount_cents: 1 }], { conn: tx });
      await postCustomerRows('c2', [{ type: 'invoice', amount_cents: 2 }, { type: 'payment', amount_cents: 2 }], { conn: tx });
    });
    const numbers = (await selectRows<{ txn_no: string }>('SELECT txn_no FROM customer_transactions ORDER BY txn_no')).map((r) => r.txn_no);
    expect(new Set(numbers).size).toBe(3);
    const running = numbers.map((n) => Number(n.split('-').pop()));
    expect(running.sort((a, b) => a - b)).toEqual([1, 2, 3]);
    expect(numbers.every((n) => n.startsWith('CTX-'))).toBe(true);
    const [supplierRow] = await postSupplierRows('s1', [{ type: 'invoice', amount_cents: 9 }]);
    expect(supplierRow?.txn_no).toMatch(/^STX-.*-01$/);
  });

  it('writes nothing when the operation fails part-way', async () => {
    await expect(
      dbTransaction(async (tx) => {
        await postCustomerRows('c1', [{ type: 'invoice', amount_cents: 100 }], { conn: tx });
        throw new Error('stock ran out');
      }),
    ).rejects.toThrow('stock ran out');
    expect(await rowsOf('c1')).toEqual([]);
  });

  it.each([
    [{ type: 'invoice', amount_cents: 0 }, 'INVALID_AMOUNT'],
    [{ type: 'invoice', amount_cents: 10.5 }, 'INVALID_AMOUNT'],
    // The largest amount stored is 999,999,999.99, whoever posts the row.
    [{ type: 'payment', amount_cents: 100_000_000_000, method: 'cash' }, 'An amount is above 999,999,999.99, the largest one kept. Nothing was stored.'],
    [{ type: 'payment', amount_cents: 10, method: 'cheque' }, 'INVALID_METHOD'],
    [{ type: 'refund', amount_cents: 10 }, 'INVALID_TYPE'],
  ])('refuses %o with %s before writing anything', async (row, code) => {
    await expect(postCustomerRows('c1', [{ type: 'invoice', amount_cents: 5 }, row as never])).rejects.toThrow(code);
    expect(await rowsOf('c1')).toEqual([]);
  });

  it('has no "order" type on a supplier ledger', async () => {
    await expect(postSupplierRows('s1', [{ type: 'order' as never, amount_cents: 5 }])).rejects.toThrow('INVALID_TYPE');
  });
});

describe('which account a row names', () => {
  it.each([
    ['a payment without an account lands on the default of its method', { type: 'payment', method: 'card' }, BANK],
    ['a payment without a method is cash', { type: 'payment' }, CASH],
    ['an explicit account is kept', { type: 'payment', method: 'cash', account_id: BANK }, BANK],
    ['no_account moves no money, even for a payment', { type: 'payment', method: 'cash', no_account: true }, null],
    ['a balance increase moves no money by itself', { type: 'debit_adjustment', method: 'cash' }, null],
    ['a balance decrease moves no money by itself', { type: 'credit_adjustment', method: 'cash' }, null],
    ['a cash refund moves money when its account is named', { type: 'debit_adjustment', account_id: CASH }, CASH],
    ['an invoice moves no money', { type: 'invoice', method: 'cash' }, null],
  ])('%s', async (_label, row, expected) => {
    const [posted] = await postCustomerRows('c1', [{ amount_cents: 400, ...(row as { type: 'payment' }) }]);
    expect(posted?.account_id).toBe(expected);
    expect((await rowsOf('c1'))[0]?.account_id).toBe(expected);
  });
});

describe('balances and tracked cash', () => {
  it('sums a customer worked example: invoice 500.00, credit order 200.00, payment 300.00 owe 400.00', async () => {
    await postCustomerRows('c1', [
      { type: 'invoice', amount_cents: 50000 },
      { type: 'order', amount_cents: 20000 },
      { type: 'payment', amount_cents: 30000 },
    ]);
    expect(await getPartyBalance('customer', 'c1')).toBe(40000);
  });

  it('sums a supplier worked example: bill 1,000.00 and payment 1,200.00 leave an advance of 200.00', async () => {
    await postSupplierRows('s1', [{ type: 'invoice', amount_cents: 100000 }, { type: 'payment', amount_cents: 120000 }]);
    expect(await getPartyBalance('supplier', 's1')).toBe(-20000);
    // A row deleted on another device and synced here no longer counts.
    await execute("UPDATE supplier_transactions SET deleted_at = '2024-06-02 00:00:00' WHERE supplier_id = 's1' AND type = 'payment'");
    expect(await getPartyBalance('supplier', 's1')).toBe(100000);
  });

  it('knows what an invoice took in per account, and splits a reversal over it', async () => {
    await execute(
      "INSERT INTO sales_invoices (id, business_id, device_id, customer_id, invoice_no, created_at) VALUES ('inv1', ?, ?, 'c1', 'INV-1', '2024-06-01 00:00:00')",
      [TEST_BUSINESS_ID, TEST_DEVICE_ID],
    );
    const move = pinClock('2024-06-01 09:00:00');
    await postCustomerRows('c1', [
      { type: 'invoice', amount_cents: 11700, invoice_id: 'inv1', reference: 'INV-1' },
      { type: 'payment', amount_cents: 5000, method: 'cash', invoice_id: 'inv1' },
      { type: 'payment', amount_cents: 2000, method: 'card', invoice_id: 'inv1' },
    ]);
    move('2024-06-01 09:05:00');
    // A refund under a credit note's number is not the invoice's own money.
    await postCustomerRows('c1', [{ type: 'debit_adjustment', amount_cents: 1000, account_id: CASH, invoice_id: 'inv1', reference: 'CR-1' }]);
    const tracked = await invoiceTrackedCash('inv1');
    expect(Object.fromEntries(tracked)).toEqual({ [CASH]: 5000, [BANK]: 2000 });
    expect(Object.fromEntries(await invoiceTrackedCash('inv1', 'CR-1'))).toEqual({ [CASH]: 4000, [BANK]: 2000 });
    expect(splitReversalByAccount(7000, tracked)).toEqual([
      { account_id: CASH, amount_cents: 5000 },
      { account_id: BANK, amount_cents: 2000 },
    ]);
    expect(await accountForInvoicePayments('inv1')).toBe(BANK);
  });

  it('knows what a purchase paid out per account', async () => {
    await execute(
      "INSERT INTO purchases (id, business_id, device_id, supplier_id, invoice_no, created_at) VALUES ('p1', ?, ?, 's1', 'PUR-1', '2024-06-01 00:00:00')",
      [TEST_BUSINESS_ID, TEST_DEVICE_ID],
    );
    await postSupplierRows('s1', [
      { type: 'invoice', amount_cents: 9000, purchase_id: 'p1' },
      { type: 'payment', amount_cents: 6000, method: 'cash', purchase_id: 'p1' },
      { type: 'debit_adjustment', amount_cents: 1000, account_id: CASH, purchase_id: 'p1', note: 'Payment reduced' },
    ]);
    expect(Object.fromEntries(await purchaseTrackedCash('p1'))).toEqual({ [CASH]: 5000 });
    expect(await accountForPurchasePayments('p1')).toBe(CASH);
    expect(await accountForPurchasePayments('none')).toBeNull();
  });
});
