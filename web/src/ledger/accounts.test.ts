/**
 * Ledger accounts, system accounts, defaults per tender and balances,
 * against the real native binary.
 */
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import {
  balanceInNature,
  clearDefaultAccountCache,
  createAccount,
  defaultAccountForMethod,
  deleteAccount,
  getAccountBalances,
  getAccountById,
  getAccounts,
  getDefaultAccountIds,
  getPaymentAccounts,
  getSystemAccountId,
  seedSystemAccounts,
  setDefaultAccount,
  SYSTEM_CASH,
  SYSTEM_OPENING_EQUITY,
  systemAccountId,
  updateAccount,
} from '.';
import { clearLedgerTables, freshEmptyDatabase, freshLedgerDatabase, MIGRATION_TIMEOUT, pinClock, TEST_BUSINESS_ID, TEST_DEVICE_ID } from './testing';
import { execute, selectRows } from '../../test/sql';

startFileNativeServer();
silenceConsoleInEachTest();

const CASH = `sysacct-cash-${TEST_BUSINESS_ID}`;
const BANK = `sysacct-bank-${TEST_BUSINESS_ID}`;
const OBE = `sysacct-obe-${TEST_BUSINESS_ID}`;

beforeAll(() => freshLedgerDatabase(switchToMigratedDatabase), MIGRATION_TIMEOUT);

beforeEach(async () => {
  await clearLedgerTables();
  pinClock('2024-06-01 09:00:00');
});

async function insertOrder(id: string, type: 'sale' | 'return', deleted = false): Promise<void> {
  await execute(
    'INSERT INTO orders (id, business_id, device_id, order_no, type, deleted_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)',
    [id, TEST_BUSINESS_ID, TEST_DEVICE_ID, `REC-${id}`, type, deleted ? '2024-06-01 10:00:00' : null, '2024-06-01 09:00:00'],
  );
}

async function insertPayment(orderId: string, amount: number, accountId: string): Promise<void> {
  await execute(
    'INSERT INTO payments (id, business_id, device_id, order_id, method, amount_cents, account_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
    [crypto.randomUUID(), TEST_BUSINESS_ID, TEST_DEVICE_ID, orderId, 'cash', amount, accountId, '2024-06-01 09:00:00'],
  );
}

async function insertParty(table: 'customers' | 'suppliers', id: string): Promise<void> {
  await execute(`INSERT INTO ${table} (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)`, [
    id,
    TEST_BUSINESS_ID,
    TEST_DEVICE_ID,
    id,
    '2024-01-01 00:00:00',
  ]);
}

async function insertPartyRow(table: 'customer_transactions' | 'supplier_transactions', party: string, type: string, amount: number, accountId: string | null): Promise<void> {
  const column = table === 'customer_transactions' ? 'customer_id' : 'supplier_id';
  await execute(
    `INSERT INTO ${table} (id, business_id, device_id, ${column}, type, amount_cents, account_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)`,
    [crypto.randomUUID(), TEST_BUSINESS_ID, TEST_DEVICE_ID, party, type, amount, accountId, '2024-06-01 09:00:00'],
  );
}

describe('system accounts', () => {
  it('seeds the seven accounts with ids derived from the business, four of them default', async () => {
    expect(await seedSystemAccounts()).toBe(true);
    const rows = await selectRows<{ id: string; name: string; nature: string; payment_kind: string | null; is_default: number; sort_order: number }>(
      'SELECT id, name, nature, payment_kind, is_default, sort_order FROM ledger_accounts ORDER BY sort_order',
    );
    expect(rows).toEqual([
      { id: CASH, name: 'Cash in Hand', nature: 'asset', payment_kind: 'cash', is_default: 1, sort_order: 0 },
      { id: BANK, name: 'Bank', nature: 'asset', payment_kind: 'bank', is_default: 1, sort_order: 1 },
      { id: `sysacct-wallet-${TEST_BUSINESS_ID}`, name: 'E-Wallet', nature: 'asset', payment_kind: 'wallet', is_default: 1, sort_order: 2 },
      { id: `sysacct-other-${TEST_BUSINESS_ID}`, name: 'Other', nature: 'asset', payment_kind: 'other', is_default: 1, sort_order: 3 },
      { id: OBE, name: 'Opening Balance Equity', nature: 'equity', payment_kind: null, is_default: 0, sort_order: 900 },
      { id: `sysacct-short-${TEST_BUSINESS_ID}`, name: 'Cash Shortage', nature: 'expense', payment_kind: null, is_default: 0, sort_order: 910 },
      { id: `sysacct-over-${TEST_BUSINESS_ID}`, name: 'Cash Surplus', nature: 'income', payment_kind: null, is_default: 0, sort_order: 920 },
    ]);
    expect(systemAccountId(SYSTEM_CASH, TEST_BUSINESS_ID)).toBe(CASH);
  });

  it('inserts only what is missing, and never brings back a deleted one', async () => {
    await seedSystemAccounts();
    expect(await seedSystemAccounts()).toBe(false);
    await execute("UPDATE ledger_accounts SET deleted_at = '2024-06-01 00:00:00' WHERE id = ?", [BANK]);
    await execute('DELETE FROM ledger_accounts WHERE id = ?', [OBE]);
    expect(await seedSystemAccounts()).toBe(true);
    const rows = await selectRows<{ id: string; deleted_at: string | null }>('SELECT id, deleted_at FROM ledger_accounts WHERE id IN (?, ?)', [BANK, OBE]);
    expect(rows.find((r) => r.id === BANK)?.deleted_at).not.toBeNull();
    expect(rows.find((r) => r.id === OBE)?.deleted_at).toBeNull();
  });

  it('is not captured for sync (each device seeds by itself)', async () => {
    await seedSystemAccounts();
    const events = await selectRows("SELECT id FROM event_log WHERE entity_type = 'ledger_accounts'");
    expect(events).toEqual([]);
  });

  it('cannot delete a system account', async () => {
    await seedSystemAccounts();
    await execute('UPDATE ledger_accounts SET is_default = 0 WHERE id = ?', [CASH]);
    await expect(deleteAccount(CASH)).rejects.toThrow('ACCOUNT_IS_SYSTEM');
  });
});

describe('default accounts per tender', () => {
  beforeEach(async () => {
    await seedSystemAccounts();
  });

  it('keeps resolving card to the seeded Bank after a second bank account is created', async () => {
    pinClock('2024-06-02 09:00:00');
    await createAccount({ name: 'HBL Current', nature: 'asset', payment_kind: 'bank' });
    expect(await defaultAccountForMethod('card')).toBe(BANK);
    expect(await defaultAccountForMethod('bank_transfer')).toBe(BANK);
    expect(await defaultAccountForMethod('cash')).toBe(CASH);
    expect(await defaultAccountForMethod('cheque')).toBeNull();
  });

  it('writes no account for a kind with two accounts, none flagged and none a system account', async () => {
    await execute("UPDATE ledger_accounts SET payment_kind = NULL WHERE id = ?", [BANK]);
    await createAccount({ name: 'HBL', nature: 'asset', payment_kind: 'bank' });
    await createAccount({ name: 'Meezan', nature: 'asset', payment_kind: 'bank' });
    expect(await defaultAccountForMethod('card')).toBeNull();
  });

  it('caches the map until an account write clears it', async () => {
    expect((await getDefaultAccountIds()).cash).toBe(CASH);
    await execute('UPDATE ledger_accounts SET active = 0 WHERE id = ?', [CASH]);
    expect((await getDefaultAccountIds()).cash).toBe(CASH);
    clearDefaultAccountCache();
    expect((await getDefaultAccountIds()).cash).toBeUndefined();
  });

  it('moves the default flag within a kind only', async () => {
    const hbl = await createAccount({ name: 'HBL', nature: 'asset', payment_kind: 'bank' });
    await setDefaultAccount(hbl);
    expect(await defaultAccountForMethod('card')).toBe(hbl);
    const flags = await selectRows<{ id: string; is_default: number }>('SELECT id, is_default FROM ledger_accounts WHERE is_default = 1 ORDER BY id');
    expect(flags.map((f) => f.id).sort()).toEqual([CASH, hbl, `sysacct-other-${TEST_BUSINESS_ID}`, `sysacct-wallet-${TEST_BUSINESS_ID}`].sort());
    const audit = await selectRows<{ payload: string }>("SELECT payload FROM audit_logs WHERE action = 'set_default_ledger_account'");
    expect(JSON.parse(audit[0]?.payload ?? '{}')).toEqual({ name: 'HBL', payment_kind: 'bank' });
  });

  it.each([
    ['a heading', { nature: 'equity' as const }, 'ACCOUNT_NOT_A_TENDER'],
    ['an inactive account', { nature: 'asset' as const, payment_kind: 'cash' as const, inactive: true }, 'ACCOUNT_INACTIVE'],
  ])('refuses to make %s the default', async (_label, input, code) => {
    const id = await createAccount({ name: 'Second', ...input });
    if ('inactive' in input) await updateAccount(id, { active: false });
    await expect(setDefaultAccount(id)).rejects.toThrow(code);
    await expect(setDefaultAccount('missing')).rejects.toThrow('ACCOUNT_NOT_FOUND');
  });

  it('refuses to deactivate the default of its kind, and deactivates any other', async () => {
    await expect(updateAccount(CASH, { active: false })).rejects.toThrow('ACCOUNT_IS_DEFAULT');
    const drawer = await createAccount({ name: 'Drawer 2', nature: 'asset', payment_kind: 'cash' });
    await updateAccount(drawer, { active: false });
    expect((await getAccountById(drawer))?.active).toBe(false);
    expect((await getPaymentAccounts()).map((a) => a.id)).not.toContain(drawer);
  });

  it('makes a new account the default when asked, in one step', async () => {
    const wallet = await createAccount({ name: 'jazzcash', nature: 'asset', payment_kind: 'wallet', is_default: true });
    expect(await defaultAccountForMethod('e-wallet')).toBe(wallet);
    const flagged = await selectRows('SELECT id FROM ledger_accounts WHERE payment_kind = ? AND is_default = 1', ['wallet']);
    expect(flagged).toEqual([{ id: wallet }]);
  });
});

describe('balances', () => {
  beforeEach(async () => {
    await seedSystemAccounts();
    await insertParty('customers', 'cust-1');
    await insertParty('suppliers', 'sup-1');
  });

  it('a return order payment lowers its account and a deleted order does not count', async () => {
    await insertOrder('o1', 'sale');
    await insertOrder('o2', 'return');
    await insertOrder('o3', 'sale', true);
    await insertPayment('o1', 2000, CASH);
    await insertPayment('o2', 500, CASH);
    await insertPayment('o3', 9999, CASH);
    expect((await getAccountBalances(TEST_BUSINESS_ID)).get(CASH)).toBe(1500);
  });

  it('a customer debit adjustment lowers its account; a supplier debit adjustment raises it', async () => {
    await insertPartyRow('customer_transactions', 'cust-1', 'debit_adjustment', 300, CASH);
    await insertPartyRow('supplier_transactions', 'sup-1', 'debit_adjustment', 200, BANK);
    const balances = await getAccountBalances(TEST_BUSINESS_ID);
    expect(balances.get(CASH)).toBe(-300);
    expect(balances.get(BANK)).toBe(200);
  });

  it('sums all five kinds of rows per account, as the row rules say one by one', async () => {
    await insertOrder('o1', 'sale');
    await insertPayment('o1', 10000, CASH);
    await insertPartyRow('customer_transactions', 'cust-1', 'payment', 4000, CASH);
    await insertPartyRow('customer_transactions', 'cust-1', 'invoice', 99999, CASH);
    await insertPartyRow('customer_transactions', 'cust-1', 'credit_adjustment', 100, CASH);
    await insertPartyRow('supplier_transactions', 'sup-1', 'payment', 2500, CASH);
    await insertPartyRow('supplier_transactions', 'sup-1', 'credit_adjustment', 50, CASH);
    await insertPartyRow('customer_transactions', 'cust-1', 'payment', 777, null);
    await execute(
      "INSERT INTO expenses (id, business_id, device_id, amount_cents, account_id, created_at) VALUES ('e1', ?, ?, 1200, ?, '2024-06-01 09:00:00')",
      [TEST_BUSINESS_ID, TEST_DEVICE_ID, CASH],
    );
    // Another account's opening voucher touches only that account and the equity.
    await createAccount({ name: 'Safe', nature: 'asset', payment_kind: 'cash', opening_balance_cents: 5000 });
    // 10000 + 4000 + 100 − 2500 − 50 − 1200; the invoice and the row without an account move nothing.
    expect((await getAccountById(CASH))?.balance_cents).toBe(10350);
  });

  it('opens an account with a balance against Opening Balance Equity', async () => {
    const id = await createAccount({ name: 'savings', nature: 'asset', payment_kind: 'bank', opening_balance_cents: 1000000, opening_date: '2024-05-31' });
    const accounts = await getAccounts(true);
    const account = accounts.find((a) => a.id === id);
    const equity = accounts.find((a) => a.id === OBE);
    expect(account?.balance_cents).toBe(1000000);
    expect(equity?.balance_cents).toBe(-1000000);
    expect(balanceInNature(equity?.balance_cents ?? 0, equity?.nature)).toBe(1000000);
    const [entry] = await selectRows<{ type: string; entry_date: string; reference: string; note: string; voucher_no: string }>(
      'SELECT type, entry_date, reference, note, voucher_no FROM journal_entries',
    );
    expect(entry).toMatchObject({ type: 'opening', entry_date: '2024-05-31', reference: 'Savings', note: 'Opening balance \u2013 Savings' });
    expect(entry?.voucher_no).toMatch(/^JV-/);
  });

  it('skips the opening balance without an Opening Balance Equity account', async () => {
    await execute('DELETE FROM ledger_accounts WHERE id = ?', [OBE]);
    const id = await createAccount({ name: 'Till', nature: 'asset', payment_kind: 'cash', opening_balance_cents: 5000 });
    expect((await getAccountById(id))?.balance_cents).toBe(0);
    expect(await getSystemAccountId(SYSTEM_OPENING_EQUITY)).toBeNull();
  });

  it('deletes an account whose rows net to zero and refuses one that holds money', async () => {
    const id = await createAccount({ name: 'Petty', nature: 'asset', payment_kind: 'cash', opening_balance_cents: 700 });
    await expect(deleteAccount(id)).rejects.toThrow('ACCOUNT_HAS_BALANCE');
    await insertPartyRow('customer_transactions', 'cust-1', 'debit_adjustment', 700, id);
    await deleteAccount(id);
    expect(await getAccountById(id)).toBeNull();
    expect((await selectRows('SELECT id FROM customer_transactions WHERE account_id = ?', [id])).length).toBe(1);
  });
});

describe('account writes', () => {
  it('stores the name in the display format and refuses an empty one', async () => {
    const id = await createAccount({ name: '  hbl current  ', nature: 'asset', payment_kind: 'bank', code: ' ', bank_name: ' HBL ' });
    const account = await getAccountById(id);
    expect(account).toMatchObject({ name: 'Hbl Current', search_name: 'hbl current', code: null, bank_name: 'HBL', is_default: false });
    await expect(createAccount({ name: '   ', nature: 'asset' })).rejects.toThrow('ACCOUNT_NAME_REQUIRED');
    await expect(updateAccount(id, { name: '' })).rejects.toThrow('ACCOUNT_NAME_REQUIRED');
    await expect(updateAccount('nope', { note: 'x' })).rejects.toThrow('ACCOUNT_NOT_FOUND');
  });

  it('audits the fields an update changed', async () => {
    const id = await createAccount({ name: 'Till', nature: 'asset', payment_kind: 'cash' });
    await updateAccount(id, { name: 'Till', note: 'back room' });
    const [row] = await selectRows<{ payload: string }>("SELECT payload FROM audit_logs WHERE action = 'update_ledger_account'");
    expect(JSON.parse(row?.payload ?? '{}')).toEqual({ before: { note: null }, after: { note: 'back room' } });
  });
});

describe('before the business exists', () => {
  beforeAll(() => freshEmptyDatabase(switchToMigratedDatabase), MIGRATION_TIMEOUT);
  afterAll(() => freshLedgerDatabase(switchToMigratedDatabase), MIGRATION_TIMEOUT);

  it('createAccount is refused by the data layer while the business id is still empty', async () => {
    const failure = await createAccount({ name: 'Early', nature: 'asset' }).then(
      () => null,
      (err: unknown) => err as Error & { cause?: Error },
    );
    expect(failure?.cause?.message ?? failure?.message).toMatch(/empty business_id/);
    expect(await getAccounts()).toEqual([]);
  });
});
