/**
 * Customers, their balances, credit limits and hand-posted ledger rows,
 * against the real native binary.
 */
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { getAccountById, seedSystemAccounts } from '../ledger';
import { clearLedgerTables, freshLedgerDatabase, MIGRATION_TIMEOUT, pinClock, TEST_BUSINESS_ID, TEST_DEVICE_ID, TEST_USER_ID } from '../ledger/testing';
import { execute, selectRows } from '../../test/sql';
import {
  createCustomer,
  createCustomerTransaction,
  customerCategoryCode,
  customerLedger,
  deleteCustomer,
  effectiveFilerStatus,
  findCustomerByName,
  findOrCreateCustomer,
  getCustomerById,
  getCustomerIdByTxnNo,
  getCustomers,
  getCustomerTransactions,
  getLatestTransactionCustomerId,
  getRecentCustomerTransactions,
  reverseCustomerTransaction,
  searchCustomersByName,
  signedPartyAmount,
  updateCustomer,
  updateCustomerTransaction,
} from '.';

startFileNativeServer();
silenceConsoleInEachTest();

const CASH = `sysacct-cash-${TEST_BUSINESS_ID}`;
const BANK = `sysacct-bank-${TEST_BUSINESS_ID}`;

beforeAll(() => freshLedgerDatabase(switchToMigratedDatabase), MIGRATION_TIMEOUT);

beforeEach(async () => {
  await clearLedgerTables();
  await seedSystemAccounts();
  pinClock('2024-06-01 09:00:00');
});

const cashBalance = async () => (await getAccountById(CASH))?.balance_cents;
const post = (customer_id: string, type: Parameters<typeof createCustomerTransaction>[0]['type'], amount_cents: number, extra = {}) =>
  createCustomerTransaction({ customer_id, type, amount_cents, user_id: TEST_USER_ID, ...extra });

describe('balances', () => {
  it('sums invoice 500.00, credit order 200.00 and payment 300.00 to 400.00 owed', async () => {
    const id = await createCustomer({ name: 'Aslam Traders' });
    await post(id, 'invoice', 50000);
    await post(id, 'order', 20000);
    await post(id, 'payment', 30000, { method: 'cash' });
    expect((await getCustomerById(id))?.balance_cents).toBe(40000);
    expect(await cashBalance()).toBe(30000);
  });

  it('lists every customer with the balance its own ledger sums to', async () => {
    const move = pinClock('2024-06-01 09:00:00');
    const a = await createCustomer({ name: 'A', initial_balance_cents: 1500 });
    move('2024-06-01 09:01:00');
    const b = await createCustomer({ name: 'B' });
    move('2024-06-01 09:02:00');
    await createCustomer({ name: 'C' });
    await post(a, 'payment', 2000, { method: 'card' });
    await post(b, 'invoice', 700);
    await post(b, 'credit_note', 200);
    await post(b, 'debit_adjustment', 50, { note: 'missed charge' });
    const listed = await getCustomers();
    expect(listed.map((c) => c.name)).toEqual(['C', 'B', 'A']);
    for (const customer of listed) {
      const rows = await getCustomerTransactions(customer.id);
      expect(customer.balance_cents).toBe(rows.reduce((sum, r) => sum + signedPartyAmount('customer', r), 0));
    }
    expect(listed.map((c) => c.balance_cents)).toEqual([0, 550, -500]);
  });
});

describe('credit limits', () => {
  it('accepts an increase up to the limit and refuses one cent more; payments are never refused', async () => {
    const id = await createCustomer({ name: 'Limited', credit_limit_cents: 100000, initial_balance_cents: 90000 });
    await expect(post(id, 'invoice', 10001)).rejects.toThrow('CREDIT_LIMIT_EXCEEDED');
    await expect(post(id, 'debit_adjustment', 10001, { note: 'x' })).rejects.toThrow('CREDIT_LIMIT_EXCEEDED');
    await post(id, 'invoice', 10000);
    await post(id, 'payment', 500000, { method: 'cash' });
    expect((await getCustomerById(id))?.balance_cents).toBe(-400000);
  });

  it('with a limit of 0 refuses any increase while nothing is owed back, and nothing without a limit', async () => {
    const zero = await createCustomer({ name: 'Cash only', credit_limit_cents: 0 });
    await expect(post(zero, 'invoice', 1)).rejects.toThrow('CREDIT_LIMIT_EXCEEDED');
    await post(zero, 'payment', 300, { method: 'cash' });
    await post(zero, 'invoice', 300);
    const open = await createCustomer({ name: 'Open' });
    await post(open, 'invoice', 99_999_999);
  });

  it('refuses an opening balance above the limit and leaves no customer behind', async () => {
    await expect(createCustomer({ name: 'Too much', credit_limit_cents: 1000, initial_balance_cents: 2000 })).rejects.toThrow('CREDIT_LIMIT_EXCEEDED');
    expect(await findCustomerByName('Too much')).toBeNull();
    expect(await selectRows('SELECT id FROM customer_transactions')).toEqual([]);
  });

  it('refuses increases on a deleted or unknown customer', async () => {
    const id = await createCustomer({ name: 'Gone' });
    await deleteCustomer(id);
    await expect(post(id, 'invoice', 100)).rejects.toThrow('CUSTOMER_NOT_FOUND');
    await expect(post('no-such-customer', 'payment', 100)).rejects.toThrow('CUSTOMER_NOT_FOUND');
  });
});

describe('opening balances and adjustments move no money', () => {
  it('posts an opening balance as a balance increase without an account', async () => {
    const id = await createCustomer({ name: 'Opened', initial_balance_cents: 25000, user_id: TEST_USER_ID });
    const [row] = await getCustomerTransactions(id);
    expect(row).toMatchObject({ type: 'debit_adjustment', amount_cents: 25000, reference: 'Opening Balance', account_id: null });
    expect(await cashBalance()).toBe(0);
  });

  it('writes no ledger row for an opening balance of 0 and refuses a negative one', async () => {
    const id = await createCustomer({ name: 'Zero', initial_balance_cents: 0 });
    expect(await getCustomerTransactions(id)).toEqual([]);
    await expect(createCustomer({ name: 'Negative', initial_balance_cents: -100 })).rejects.toThrow('INVALID_AMOUNT');
  });

  it.each(['write_off', 'discount', 'payment_correction'])('a %s adjustment leaves every account as it was unless an account is picked', async (reason) => {
    const id = await createCustomer({ name: 'Adjusted', initial_balance_cents: 10000 });
    await post(id, 'credit_adjustment', 4000, { method: 'cash', note: reason });
    expect(await cashBalance()).toBe(0);
    await post(id, 'credit_adjustment', 1000, { method: 'cash', account_id: CASH, note: reason });
    expect(await cashBalance()).toBe(1000);
    expect((await getCustomerById(id))?.balance_cents).toBe(5000);
  });

  it('needs a note or a reference on an adjustment', async () => {
    const id = await createCustomer({ name: 'Reasons' });
    await expect(post(id, 'debit_adjustment', 100, { note: '  ', reference: '' })).rejects.toThrow('ADJUSTMENT_REASON_REQUIRED');
    await post(id, 'debit_adjustment', 100, { reference: 'Opening Balance' });
    await expect(post(id, 'payment', 0)).rejects.toThrow('INVALID_AMOUNT');
    await expect(post(id, 'payment', 100, { account_id: 'no-such-account' })).rejects.toThrow('ACCOUNT_NOT_FOUND');
  });
});

describe('a payment saved again under its kept id', () => {
  it('answers the stored row, marked, and moves the money once', async () => {
    const id = await createCustomer({ name: 'Kept Id Traders', initial_balance_cents: 50000 });
    const before = await cashBalance();
    const kept = { value: null as string | null };
    const slot = { read: () => kept.value, keep: (v: string) => { kept.value = v; } };
    const input = { customer_id: id, type: 'payment' as const, amount_cents: 20000, method: 'cash' as const, user_id: TEST_USER_ID };
    const first = await customerLedger.createOnce(input, slot);
    const again = await customerLedger.createOnce(input, slot);
    expect(first).toEqual({ id: kept.value });
    expect(again).toEqual({ id: kept.value, alreadyStored: true });
    expect(await selectRows('SELECT COUNT(*) AS n FROM customer_transactions WHERE customer_id = ? AND type = ?', [id, 'payment'])).toEqual([{ n: 1 }]);
    expect(await cashBalance()).toBe((before ?? 0) + 20000);
  });
});

describe('correcting and reversing', () => {
  async function paidCustomer() {
    const id = await createCustomer({ name: 'Reverser', initial_balance_cents: 50000 });
    const payment = await post(id, 'payment', 30000, { method: 'card' });
    return { id, payment };
  }

  it('reverses a payment with a balance increase on the same account', async () => {
    const { id, payment } = await paidCustomer();
    const [original] = await selectRows<{ txn_no: string }>('SELECT txn_no FROM customer_transactions WHERE id = ?', [payment]);
    const reversal = await reverseCustomerTransaction(payment, TEST_USER_ID);
    const [row] = await selectRows('SELECT * FROM customer_transactions WHERE id = ?', [reversal]);
    expect(row).toMatchObject({
      type: 'debit_adjustment',
      amount_cents: 30000,
      method: 'card',
      account_id: BANK,
      reference: original?.txn_no,
      note: `Reversal of ${original?.txn_no}`,
    });
    expect((await getCustomerById(id))?.balance_cents).toBe(50000);
    expect((await getAccountById(BANK))?.balance_cents).toBe(0);
    const [audit] = await selectRows<{ payload: string }>("SELECT payload FROM audit_logs WHERE action = 'reverse_customer_transaction'");
    expect(JSON.parse(audit?.payload ?? '{}')).toEqual({ id: payment, txn_no: original?.txn_no, type: 'payment', amount_cents: 30000 });
  });

  it('reverses a balance increase with a balance decrease, keeping its account', async () => {
    const id = await createCustomer({ name: 'Refunded' });
    const refund = await post(id, 'debit_adjustment', 1200, { account_id: CASH, note: 'cash refund' });
    const reversal = await reverseCustomerTransaction(refund);
    const [row] = await selectRows<{ type: string; account_id: string | null }>('SELECT type, account_id FROM customer_transactions WHERE id = ?', [reversal]);
    expect(row).toEqual({ type: 'credit_adjustment', account_id: CASH });
    expect(await cashBalance()).toBe(0);
  });

  it('refuses to reverse twice, to reverse a reversal, and to correct either', async () => {
    const { payment } = await paidCustomer();
    const reversal = await reverseCustomerTransaction(payment);
    await expect(reverseCustomerTransaction(payment)).rejects.toThrow('TRANSACTION_ALREADY_REVERSED');
    await expect(reverseCustomerTransaction(reversal)).rejects.toThrow('TRANSACTION_NOT_EDITABLE');
    await expect(updateCustomerTransaction(payment, { amount_cents: 100 })).rejects.toThrow('TRANSACTION_ALREADY_REVERSED');
    await expect(updateCustomerTransaction(reversal, { amount_cents: 100 })).rejects.toThrow('TRANSACTION_NOT_EDITABLE');
    const amounts = await selectRows<{ amount_cents: number }>('SELECT amount_cents FROM customer_transactions WHERE id IN (?, ?)', [payment, reversal]);
    expect(amounts.map((a) => a.amount_cents)).toEqual([30000, 30000]);
  });

  it('corrects the amount of a payment in place and marks it edited', async () => {
    const { id, payment } = await paidCustomer();
    pinClock('2024-06-02 10:00:00');
    await updateCustomerTransaction(payment, { amount_cents: 20000, note: ' counted again ' });
    const [row] = await selectRows<{ amount_cents: number; note: string; updated_at: string }>(
      'SELECT amount_cents, note, updated_at FROM customer_transactions WHERE id = ?',
      [payment],
    );
    expect(row).toEqual({ amount_cents: 20000, note: 'counted again', updated_at: '2024-06-02 10:00:00' });
    expect((await getCustomerById(id))?.balance_cents).toBe(30000);
    await expect(updateCustomerTransaction(payment, { amount_cents: 0 })).rejects.toThrow('INVALID_AMOUNT');
    await expect(updateCustomerTransaction('missing', { amount_cents: 5 })).rejects.toThrow('TRANSACTION_NOT_FOUND');
  });

  it('keeps a reason on an adjustment through an edit', async () => {
    const id = await createCustomer({ name: 'Edited' });
    const adjustment = await post(id, 'debit_adjustment', 100, { note: 'missed charge' });
    await expect(updateCustomerTransaction(adjustment, { note: '' })).rejects.toThrow('ADJUSTMENT_REASON_REQUIRED');
  });

  it.each([
    ['an invoice row', { type: 'invoice' }],
    ['a credit note row', { type: 'credit_note' }],
    ['a row written by a counter order', { type: 'payment', order: true }],
  ])('refuses to correct or reverse %s', async (_label, row) => {
    const id = await createCustomer({ name: 'Tied' });
    let rowId: string;
    if ('order' in row) {
      await execute("INSERT INTO orders (id, business_id, device_id, order_no, created_at) VALUES ('o1', ?, ?, 'REC-1', '2024-06-01 09:00:00')", [
        TEST_BUSINESS_ID,
        TEST_DEVICE_ID,
      ]);
      rowId = crypto.randomUUID();
      await execute(
        "INSERT INTO customer_transactions (id, business_id, device_id, customer_id, type, amount_cents, order_id, created_at) VALUES (?, ?, ?, ?, 'payment', 100, 'o1', '2024-06-01 09:00:00')",
        [rowId, TEST_BUSINESS_ID, TEST_DEVICE_ID, id],
      );
    } else {
      rowId = await post(id, row.type as 'invoice', 100);
    }
    await expect(updateCustomerTransaction(rowId, { amount_cents: 50 })).rejects.toThrow('TRANSACTION_NOT_EDITABLE');
    await expect(reverseCustomerTransaction(rowId)).rejects.toThrow('TRANSACTION_NOT_EDITABLE');
    if ('order' in row) {
      await execute('DELETE FROM customer_transactions');
      await execute('DELETE FROM orders');
    }
  });
});

describe('customers', () => {
  it('refuses a name that differs only in case, accents, punctuation or spacing', async () => {
    const id = await createCustomer({ name: 'José  Traders' });
    for (const name of ['jose traders', 'JOSÉ TRADERS', ' Jose, Traders! ', 'José Traders.']) {
      await expect(createCustomer({ name })).rejects.toThrow('DUPLICATE_NAME');
    }
    expect(await findOrCreateCustomer('JOSE traders')).toBe(id);
    expect((await getCustomers()).length).toBe(1);
  });

  it('tells names in another script apart and finds them', async () => {
    const a = await createCustomer({ name: 'احمد ٹریڈرز' });
    const b = await createCustomer({ name: 'بلال اسٹور' });
    await expect(createCustomer({ name: ' احمد ٹریڈرز ' })).rejects.toThrow('DUPLICATE_NAME');
    expect(await findOrCreateCustomer('بلال اسٹور')).toBe(b);
    expect((await searchCustomersByName('احمد')).map((c) => c.id)).toEqual([a]);
  });

  it('refuses a rename onto another customer and allows keeping its own name', async () => {
    await createCustomer({ name: 'First' });
    const second = await createCustomer({ name: 'Second' });
    await expect(updateCustomer(second, { name: 'first' })).rejects.toThrow('DUPLICATE_NAME');
    await updateCustomer(second, { name: 'SECOND', phone: ' 0300 1234567 ', region_id: '' });
    expect(await getCustomerById(second)).toMatchObject({ name: 'SECOND', search_name: 'second', phone: '0300 1234567', region_id: null });
    await expect(createCustomer({ name: '  ' })).rejects.toThrow('NAME_REQUIRED');
  });

  it('searches active customers by the search form of the text, newest first', async () => {
    pinClock('2024-06-01 09:00:00');
    const older = await createCustomer({ name: 'Khan General Store' });
    pinClock('2024-06-01 10:00:00');
    const newer = await createCustomer({ name: 'Khan Brothers' });
    const hidden = await createCustomer({ name: 'Khan Hidden' });
    await updateCustomer(hidden, { active: false });
    expect((await searchCustomersByName('KHAN')).map((c) => c.id)).toEqual([newer, older]);
    expect((await searchCustomersByName('khan', 1)).map((c) => c.id)).toEqual([newer]);
    expect(await searchCustomersByName(' ... ')).toEqual([]);
  });

  it('keeps the ledger of a deleted customer and audits the deletion', async () => {
    const id = await createCustomer({ name: 'Leaving', phone: '0300', initial_balance_cents: 500 });
    await deleteCustomer(id);
    expect(await getCustomerById(id)).toBeNull();
    expect((await selectRows('SELECT id FROM customer_transactions WHERE customer_id = ?', [id])).length).toBe(1);
    const [audit] = await selectRows<{ payload: string }>("SELECT payload FROM audit_logs WHERE action = 'delete_customer'");
    expect(JSON.parse(audit?.payload ?? '{}')).toEqual({ deleted: { name: 'Leaving', phone: '0300' } });
  });

  it('finds a customer by transaction number and by the newest row', async () => {
    const a = await createCustomer({ name: 'A' });
    const b = await createCustomer({ name: 'B' });
    await post(a, 'invoice', 100);
    pinClock('2024-06-01 11:00:00');
    await post(b, 'invoice', 100);
    const [row] = await getRecentCustomerTransactions(1);
    expect(row?.customer_id).toBe(b);
    expect(await getLatestTransactionCustomerId()).toBe(b);
    const [first] = await getCustomerTransactions(a);
    expect(await getCustomerIdByTxnNo(` ${first?.txn_no?.toLowerCase()} `)).toBe(a);
    expect(await getCustomerIdByTxnNo('CTX-NOPE-01')).toBeNull();
  });

  it('stores the tax status and works it out when none is chosen', async () => {
    const id = await createCustomer({ name: 'Taxed', tax_number: '1234567-8', filer_status: null, category: 'pharmacy' });
    const customer = await getCustomerById(id);
    expect(customer?.filer_status).toBeNull();
    expect(effectiveFilerStatus(customer ?? {})).toBe('filer');
    expect(effectiveFilerStatus({ tax_number: ' ', sales_tax_number: '' })).toBe('non_filer');
    expect(effectiveFilerStatus({ tax_number: '1', filer_status: 'non_filer' })).toBe('non_filer');
    expect(customerCategoryCode(customer?.category)).toBe('05');
    expect(customerCategoryCode('unknown')).toBe('00');
    expect(customerCategoryCode(null)).toBe('00');
    await expect(createCustomer({ name: 'Odd', filer_status: 'maybe' as never })).rejects.toThrow('INVALID_FILER_STATUS');
  });
});
