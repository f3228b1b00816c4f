/**
 * Vouchers, their reversal, balance corrections and account statements,
 * against the real native binary.
 */
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { execute, selectRows } from '../../test/sql';
import {
  balanceInNature,
  createAccount,
  createVoucher,
  getAccountById,
  getAccountStatement,
  reconcileAccount,
  reverseVoucher,
  runningStatement,
  seedSystemAccounts,
  useLedgerAccountStore,
  voucherReversalMarks,
} from '.';
import { clearLedgerTables, freshLedgerDatabase, MIGRATION_TIMEOUT, pinClock, TEST_BUSINESS_ID, TEST_DEVICE_ID, TEST_USER_ID } from './testing';

startFileNativeServer();
silenceConsoleInEachTest();

const B = TEST_BUSINESS_ID;
const D = TEST_DEVICE_ID;
const CASH = `sysacct-cash-${B}`;
const BANK = `sysacct-bank-${B}`;
const OBE = `sysacct-obe-${B}`;
const SHORTAGE = `sysacct-short-${B}`;
const SURPLUS = `sysacct-over-${B}`;

beforeAll(() => freshLedgerDatabase(switchToMigratedDatabase), MIGRATION_TIMEOUT);

beforeEach(async () => {
  await clearLedgerTables();
  await seedSystemAccounts();
  pinClock('2024-06-01 09:00:00');
});

async function linesOf(entryId: string) {
  return selectRows<{ account_id: string; amount_cents: number; note: string | null }>(
    'SELECT account_id, amount_cents, note FROM journal_lines WHERE entry_id = ? ORDER BY rowid',
    [entryId],
  );
}

async function entryCount(): Promise<number> {
  const rows = await selectRows<{ n: number }>('SELECT COUNT(*) AS n FROM journal_entries');
  return rows[0]?.n ?? 0;
}

async function balanceOf(id: string): Promise<number> {
  return (await getAccountById(id))?.balance_cents ?? NaN;
}

describe('createVoucher', () => {
  it('drops zero lines and truncates amounts', async () => {
    const id = await createVoucher({ lines: [{ account_id: CASH, amount_cents: 500 }, { account_id: BANK, amount_cents: -500 }, { account_id: OBE, amount_cents: 0 }] });
    expect(await linesOf(id)).toEqual([
      { account_id: CASH, amount_cents: 500, note: null },
      { account_id: BANK, amount_cents: -500, note: null },
    ]);
    const truncated = await createVoucher({ lines: [{ account_id: CASH, amount_cents: 100.7 }, { account_id: BANK, amount_cents: -100 }] });
    expect((await linesOf(truncated)).map((l) => l.amount_cents)).toEqual([100, -100]);
  });

  it.each([
    ['a single line', [{ account_id: CASH, amount_cents: 500 }], 'VOUCHER_NEEDS_TWO_SIDES'],
    ['unbalanced lines', [{ account_id: CASH, amount_cents: 500 }, { account_id: BANK, amount_cents: -499 }], 'VOUCHER_NOT_BALANCED'],
    ['one account twice', [{ account_id: CASH, amount_cents: 500 }, { account_id: CASH, amount_cents: -500 }], 'VOUCHER_SAME_ACCOUNT'],
    ['an unknown account', [{ account_id: CASH, amount_cents: 500 }, { account_id: 'nope', amount_cents: -500 }], 'ACCOUNT_NOT_FOUND'],
    ['lines above the largest amount', [{ account_id: CASH, amount_cents: 100_000_000_000 }, { account_id: BANK, amount_cents: -100_000_000_000 }], 'An amount is above 999,999,999.99, the largest one kept. Nothing was stored.'],
  ])('refuses %s and writes nothing', async (_name, lines, code) => {
    await expect(createVoucher({ lines })).rejects.toThrow(code);
    expect(await entryCount()).toBe(0);
  });

  it('refuses a deleted account', async () => {
    const id = await createAccount({ name: 'Old Till', nature: 'asset', payment_kind: 'cash' });
    await execute("UPDATE ledger_accounts SET deleted_at = '2024-06-01 09:00:00' WHERE id = ?", [id]);
    await expect(createVoucher({ lines: [{ account_id: CASH, amount_cents: 10 }, { account_id: id, amount_cents: -10 }] })).rejects.toThrow('ACCOUNT_NOT_FOUND');
    expect(await entryCount()).toBe(0);
  });

  it('a Paid voucher of 1,000 from Cash to an equity account moves both', async () => {
    const drawings = await createAccount({ name: 'Drawings', nature: 'equity' });
    await createVoucher({ type: 'payment', lines: [{ account_id: CASH, amount_cents: -100_000 }, { account_id: drawings, amount_cents: 100_000 }] });
    expect(await balanceOf(CASH)).toBe(-100_000);
    expect(await balanceOf(drawings)).toBe(100_000);
  });
});

describe('reverseVoucher', () => {
  it.each([
    ['with a reason', 'counted twice', (no: string) => `Reversal of ${no}: counted twice`],
    ['without a reason', undefined, (no: string) => `Reversal of ${no}`],
  ])('posts the negated lines %s, then refuses a second reversal and any reversal of it', async (_name, reason, noteOf) => {
    const id = await createVoucher({ type: 'transfer', lines: [{ account_id: CASH, amount_cents: -700 }, { account_id: BANK, amount_cents: 700, note: 'deposit' }] });
    const [entry] = await selectRows<{ voucher_no: string }>('SELECT voucher_no FROM journal_entries WHERE id = ?', [id]);
    const no = entry?.voucher_no ?? '';
    expect(no).toMatch(/^JV-/);
    pinClock('2024-06-03 10:00:00');
    const reversal = await reverseVoucher(id, reason, TEST_USER_ID);
    const [row] = await selectRows('SELECT type, entry_date, reference, note, user_id FROM journal_entries WHERE id = ?', [reversal]);
    expect(row).toEqual({ type: 'journal', entry_date: '2024-06-03', reference: no, note: noteOf(no), user_id: TEST_USER_ID });
    expect(await linesOf(reversal)).toEqual([
      { account_id: CASH, amount_cents: 700, note: null },
      { account_id: BANK, amount_cents: -700, note: 'deposit' },
    ]);
    expect([await balanceOf(CASH), await balanceOf(BANK)]).toEqual([0, 0]);
    await expect(reverseVoucher(id)).rejects.toThrow('VOUCHER_ALREADY_REVERSED');
    await expect(reverseVoucher(reversal)).rejects.toThrow('VOUCHER_IS_REVERSAL');
    expect(await entryCount()).toBe(2);
    const marks = await voucherReversalMarks([id, reversal]);
    expect([...marks.reversed]).toEqual([id]);
    expect([...marks.reversals]).toEqual([reversal]);
  });

  it('refuses a missing or deleted voucher', async () => {
    await expect(reverseVoucher('nope')).rejects.toThrow('VOUCHER_NOT_FOUND');
    const id = await createVoucher({ lines: [{ account_id: CASH, amount_cents: 5 }, { account_id: BANK, amount_cents: -5 }] });
    await execute("UPDATE journal_entries SET deleted_at = '2024-06-01 10:00:00' WHERE id = ?", [id]);
    await expect(reverseVoucher(id)).rejects.toThrow('VOUCHER_NOT_FOUND');
  });

  it('the store undoes a voucher and reloads the balances', async () => {
    const id = await createVoucher({ lines: [{ account_id: CASH, amount_cents: 300 }, { account_id: OBE, amount_cents: -300 }] });
    const store = useLedgerAccountStore.getState();
    await store.fetchAccounts(true);
    expect(useLedgerAccountStore.getState().getAccount(CASH)?.balance_cents).toBe(300);
    await store.undoVoucher(id, null, TEST_USER_ID);
    expect(useLedgerAccountStore.getState().getAccount(CASH)?.balance_cents).toBe(0);
  });
});

describe('reconcileAccount', () => {
  // A count of money that differs from the books is a loss or a gain of the business, not capital.
  it.each([
    ['cash counted short', CASH, 1_150_000, -50_000, SHORTAGE],
    ['cash counted over', CASH, 1_230_000, 30_000, SURPLUS],
    ['a bank balance found short', BANK, 1_199_999, -1, SHORTAGE],
  ])('posts %s against the cash difference account the chart gives it', async (_name, account, counted, difference, other) => {
    await createVoucher({ lines: [{ account_id: account, amount_cents: 1_200_000 }, { account_id: OBE, amount_cents: -1_200_000 }] });
    const id = await useLedgerAccountStore.getState().reconcile(account, counted, '');
    expect(id).not.toBeNull();
    expect(await linesOf(id ?? '')).toEqual([
      { account_id: account, amount_cents: difference, note: null },
      { account_id: other, amount_cents: -difference, note: null },
    ]);
    const name = (await getAccountById(account))?.name ?? '';
    const [entry] = await selectRows('SELECT reference, note FROM journal_entries WHERE id = ?', [id]);
    expect(entry).toEqual({ reference: name, note: `Balance corrected – ${name}` });
    // The loss reads as a cost in the expense account, the gain as income; the opening capital is untouched.
    const differenceAccount = await getAccountById(other);
    expect([differenceAccount?.nature, differenceAccount && balanceInNature(differenceAccount.balance_cents, differenceAccount.nature)]).toEqual([
      other === SHORTAGE ? 'expense' : 'income',
      Math.abs(difference),
    ]);
    expect(await balanceOf(OBE)).toBe(-1_200_000);
    expect(await balanceOf(account)).toBe(counted);
    expect(await reconcileAccount({ account_id: account, actual_balance_cents: counted })).toBeNull();
    expect(await entryCount()).toBe(2);
  });

  it('seeds the cash difference accounts a count needs when the device has not yet', async () => {
    await execute('DELETE FROM ledger_accounts WHERE id IN (?, ?)', [SHORTAGE, SURPLUS]);
    await createVoucher({ lines: [{ account_id: CASH, amount_cents: 10_000 }, { account_id: OBE, amount_cents: -10_000 }] });
    const id = await reconcileAccount({ account_id: CASH, actual_balance_cents: 9_000 });
    expect((await linesOf(id ?? '')).map((l) => [l.account_id, l.amount_cents])).toEqual([
      [CASH, -1_000],
      [SHORTAGE, 1_000],
    ]);
  });

  it('reads a liability in its own sign: 3,000 owed counted as 3,500 posts −500', async () => {
    const loan = await createAccount({ name: 'Loan', nature: 'liability' });
    await createVoucher({ lines: [{ account_id: CASH, amount_cents: 300_000 }, { account_id: loan, amount_cents: -300_000 }] });
    const id = await useLedgerAccountStore.getState().reconcile(loan, 350_000, ' short ');
    expect((await linesOf(id ?? '')).map((l) => [l.account_id, l.amount_cents])).toEqual([
      [loan, -50_000],
      [OBE, 50_000],
    ]);
    const [entry] = await selectRows<{ note: string }>('SELECT note FROM journal_entries WHERE id = ?', [id]);
    expect(entry?.note).toBe('short');
    expect(await balanceOf(loan)).toBe(-350_000);
  });

  it.each([
    ['a count that is not a number', { account_id: CASH, actual_balance_cents: Number.NaN }, 'INVALID_AMOUNT'],
    ['an unknown account', { account_id: 'nope', actual_balance_cents: 100 }, 'ACCOUNT_NOT_FOUND'],
  ])('refuses %s', async (_name, input, code) => {
    await expect(reconcileAccount(input)).rejects.toThrow(code);
    expect(await entryCount()).toBe(0);
  });

  it.each([
    ['Opening Balance Equity for an account that holds no money', OBE, 'liability', 'OPENING_EQUITY_MISSING'],
    ['Cash Shortage for a money account counted short', SHORTAGE, 'cash', 'CASH_DIFFERENCE_ACCOUNT_MISSING'],
  ])('needs %s', async (_name, removed, kind, code) => {
    const account = kind === 'cash' ? CASH : await createAccount({ name: 'Loan', nature: 'liability' });
    await execute("UPDATE ledger_accounts SET deleted_at = '2024-06-01 09:00:00' WHERE id = ?", [removed]);
    await expect(reconcileAccount({ account_id: account, actual_balance_cents: -100 })).rejects.toThrow(code);
    expect(await entryCount()).toBe(0);
  });
});

describe('getAccountStatement', () => {
  it('lists an expense on the day it was paid, even when entered later', async () => {
    pinClock('2024-02-02 06:00:00');
    await execute(
      "INSERT INTO expense_categories (id, business_id, device_id, name, created_at) VALUES ('cat1', ?, ?, 'Rent', '2024-01-01 00:00:00')",
      [B, D],
    );
    await execute(
      "INSERT INTO expenses (id, business_id, device_id, category_id, amount_cents, paid_at, account_id, created_at) VALUES ('e1', ?, ?, 'cat1', 4000, '2024-01-31', ?, '2024-02-02 06:00:00')",
      [B, D, CASH],
    );
    const january = await getAccountStatement(CASH, { from: '2024-01-01', to: '2024-01-31' });
    expect(january).toEqual([
      expect.objectContaining({ id: 'e1', source: 'expense', entry_date: '2024-01-31', amount_cents: -4000, counterparty: 'Rent', doc_no: null, ref_id: 'e1' }),
    ]);
    expect(await getAccountStatement(CASH, { from: '2024-02-01' })).toEqual([]);
  });

  it('merges the sources and keeps the newest 500 across them', async () => {
    await execute("INSERT INTO customers (id, business_id, device_id, name, created_at) VALUES ('c1', ?, ?, 'Bilal', '2024-01-01 00:00:00')", [B, D]);
    await execute('INSERT INTO journal_entries (id, business_id, device_id, voucher_no, type, entry_date, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)', [
      'je',
      B,
      D,
      'JV-9',
      'journal',
      '2024-03-01',
      '2024-03-01 00:00:00',
    ]);
    // 600 journal lines on odd seconds and 600 customer payments on even seconds of one local morning.
    const stamp = (second: number) => `2024-03-01 04:${String(Math.floor(second / 60)).padStart(2, '0')}:${String(second % 60).padStart(2, '0')}`;
    const journal: unknown[] = [];
    const customer: unknown[] = [];
    for (let i = 0; i < 600; i++) {
      journal.push(`l${String(i).padStart(4, '0')}`, B, D, 'je', CASH, 10, stamp(2 * i + 1));
      customer.push(`p${String(i).padStart(4, '0')}`, B, D, 'c1', 'payment', 10, CASH, stamp(2 * i));
    }
    await execute(
      `INSERT INTO journal_lines (id, business_id, device_id, entry_id, account_id, amount_cents, created_at) VALUES ${Array(600).fill('(?, ?, ?, ?, ?, ?, ?)').join(', ')}`,
      journal,
    );
    await execute(
      `INSERT INTO customer_transactions (id, business_id, device_id, customer_id, type, amount_cents, account_id, created_at) VALUES ${Array(600).fill('(?, ?, ?, ?, ?, ?, ?, ?)').join(', ')}`,
      customer,
    );
    const rows = await getAccountStatement(CASH);
    expect(rows).toHaveLength(500);
    // The newest 500 of 1,200 alternating rows: the last 250 of each source.
    expect(rows.filter((r) => r.source === 'journal')).toHaveLength(250);
    expect(rows[0]).toEqual(expect.objectContaining({ id: 'l0599', doc_no: 'JV-9' }));
    expect(rows[1]).toEqual(expect.objectContaining({ id: 'p0599', counterparty: 'Bilal', ref_id: 'c1' }));
    expect(rows.at(-1)?.id).toBe('p0350');
  });

  it('drops deleted vouchers and payments of deleted orders, and names the other side', async () => {
    const kept = await createVoucher({ type: 'transfer', lines: [{ account_id: CASH, amount_cents: -200 }, { account_id: BANK, amount_cents: 200 }] });
    const gone = await createVoucher({ lines: [{ account_id: CASH, amount_cents: 50 }, { account_id: OBE, amount_cents: -50 }] });
    await execute("UPDATE journal_entries SET deleted_at = '2024-06-01 10:00:00' WHERE id = ?", [gone]);
    await execute("INSERT INTO orders (id, business_id, device_id, order_no, created_at) VALUES ('o1', ?, ?, 'REC-1', '2024-06-01 09:00:00')", [B, D]);
    await execute("INSERT INTO orders (id, business_id, device_id, order_no, type, created_at) VALUES ('o2', ?, ?, 'RET-1', 'return', '2024-06-01 09:00:01')", [B, D]);
    await execute("INSERT INTO orders (id, business_id, device_id, order_no, created_at, deleted_at) VALUES ('o3', ?, ?, 'REC-3', '2024-06-01 09:00:02', '2024-06-01 09:10:00')", [B, D]);
    for (const [id, order, amount] of [['pay1', 'o1', 900], ['pay2', 'o2', 300], ['pay3', 'o3', 400]] as const) {
      await execute('INSERT INTO payments (id, business_id, device_id, order_id, amount_cents, account_id, txn_no, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)', [
        id,
        B,
        D,
        order,
        amount,
        CASH,
        `PAY-${id}`,
        '2024-06-01 09:05:00',
      ]);
    }
    const rows = await getAccountStatement(CASH);
    expect(rows.map((r) => [r.source, r.amount_cents, r.counterparty])).toEqual(
      expect.arrayContaining([
        ['journal', -200, 'Bank'],
        ['pos', 900, 'REC-1'],
        ['pos', -300, 'RET-1'],
      ]),
    );
    expect(rows).toHaveLength(3);
    expect(rows.find((r) => r.source === 'journal')?.ref_id).toBe(kept);
  });

  it('running balances walk back from the current balance and bring the rest forward', () => {
    const row = (id: string, amount: number) => ({
      id,
      source: 'journal' as const,
      created_at: '',
      entry_date: '2024-06-01',
      amount_cents: amount,
      doc_no: null,
      counterparty: null,
      reference: null,
      note: null,
      ref_id: id,
    });
    const { rows, broughtForward } = runningStatement([row('c', -300), row('b', 200), row('a', 500)], 1_000);
    expect(rows.map((r) => r.balance_cents)).toEqual([1_000, 1_300, 1_100]);
    expect(broughtForward).toBe(600);
    expect(runningStatement([row('a', 500)]).broughtForward).toBe(0);
  });
});
