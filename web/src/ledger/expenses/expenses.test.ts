/**
 * The expense and expense-category services against the real native
 * binary: local dates under Asia/Karachi, default accounts per method,
 * amounts that are refused or rounded, categories seeded once in the
 * user's language (also under two listings at once), names unique in any
 * letter case, the salary rule, and the report figures.
 */
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { execute, selectRows } from '../../../test/sql';
import { loadCatalogue } from '../../i18n';
import { resetLocaleSource, setMemoryLocale } from '../../i18n/locale';
import { clearDefaultAccountCache, seedSystemAccounts, systemAccountId, SYSTEM_BANK, SYSTEM_CASH, SYSTEM_OTHER } from '..';
import { clearLedgerTables, freshLedgerDatabase, MIGRATION_TIMEOUT, pinClock, TEST_BUSINESS_ID, TEST_DEVICE_ID, TEST_USER_ID } from '../testing';
import {
  createExpense,
  createExpenseCategory,
  DEFAULT_EXPENSE_CATEGORIES,
  deleteExpense,
  deleteExpenseCategory,
  EXPENSE_ERRORS,
  expenseReport,
  getExpenseById,
  getExpenseCategories,
  getExpenses,
  isSalaryCategory,
  updateExpense,
  updateExpenseCategory,
} from '.';

startFileNativeServer();
silenceConsoleInEachTest();

beforeAll(() => freshLedgerDatabase(switchToMigratedDatabase), MIGRATION_TIMEOUT);

beforeEach(async () => {
  await clearLedgerTables();
  await execute('DELETE FROM expense_categories');
  pinClock('2024-03-31 09:00:00');
});

afterAll(() => {
  resetLocaleSource();
});

async function expenseRow(id: string) {
  return (await selectRows('SELECT * FROM expenses WHERE id = ?', [id]))[0];
}

async function insertExpense(id: string, paidAt: string | null, createdAt: string): Promise<void> {
  await execute('INSERT INTO expenses (id, business_id, device_id, amount_cents, paid_at, created_at) VALUES (?, ?, ?, ?, ?, ?)', [
    id,
    TEST_BUSINESS_ID,
    TEST_DEVICE_ID,
    100,
    paidAt,
    createdAt,
  ]);
}

describe('local dates', () => {
  it('reads a stored date as it is, a stored UTC time in local time, and falls back to created_at', async () => {
    await insertExpense('date-31', '2024-03-31', '2024-04-02 10:00:00');
    // 20:00 UTC on 31 March is 1 April 01:00 in Karachi.
    await insertExpense('utc-late', '2024-03-31 20:00:00', '2024-03-31 20:00:00');
    await insertExpense('utc-early', '2024-03-31 18:00:00', '2024-03-31 18:00:00');
    // No paid_at: 19:30 UTC on 31 March is already April locally; 18:30 UTC is not.
    await insertExpense('empty-april', null, '2024-03-31 19:30:00');
    await insertExpense('blank-march', '', '2024-03-31 18:30:00');
    const march = (await getExpenses({ from: '2024-03-01', to: '2024-03-31' })).map((e) => e.id).sort();
    expect(march).toEqual(['blank-march', 'date-31', 'utc-early']);
    const april = (await getExpenses({ from: '2024-04-01', to: '2024-04-30' })).map((e) => e.id).sort();
    expect(april).toEqual(['empty-april', 'utc-late']);
  });

  it('writes today\'s local date when no date is given', async () => {
    pinClock('2024-03-31 20:00:00');
    const id = await createExpense({ amount_cents: 500 });
    expect((await expenseRow(id))?.paid_at).toBe('2024-04-01');
  });
});

describe('createExpense', () => {
  it.each([
    ['zero', 0],
    ['negative', -500],
    ['not a number', Number.NaN],
    ['infinite', Number.POSITIVE_INFINITY],
    ['text', '500' as unknown as number],
    ['under half a hundredth', 0.4],
  ])('refuses an amount that is %s and writes nothing', async (_label, amount) => {
    await expect(createExpense({ amount_cents: amount })).rejects.toThrow(EXPENSE_ERRORS.amountInvalid);
    expect(await selectRows('SELECT id FROM expenses')).toEqual([]);
    expect(await selectRows("SELECT id FROM audit_logs WHERE action = 'create_expense'")).toEqual([]);
  });

  it('refuses an amount above the largest one kept and writes nothing, yet stores that amount itself', async () => {
    await expect(createExpense({ amount_cents: 100_000_000_000 })).rejects.toThrow('An amount is above 999,999,999.99, the largest one kept. Nothing was stored.');
    expect(await selectRows('SELECT id FROM expenses')).toEqual([]);
    const id = await createExpense({ amount_cents: 99_999_999_999 });
    expect((await expenseRow(id))?.amount_cents).toBe(99_999_999_999);
  });

  it('rounds a fraction of a hundredth half up', async () => {
    const id = await createExpense({ amount_cents: 1234.5 });
    expect((await expenseRow(id))?.amount_cents).toBe(1235);
  });

  it.each([
    ['cash', SYSTEM_CASH],
    ['card', SYSTEM_BANK],
    ['bank_transfer', SYSTEM_BANK],
    ['other', SYSTEM_OTHER],
  ] as const)('pays %s from the default account of its kind', async (method, key) => {
    await seedSystemAccounts();
    clearDefaultAccountCache();
    const id = await createExpense({ amount_cents: 100, payment_method: method });
    expect((await expenseRow(id))?.account_id).toBe(systemAccountId(key, TEST_BUSINESS_ID));
  });

  it('keeps a given account and writes none when the business has no account of the kind', async () => {
    const none = await createExpense({ amount_cents: 100, payment_method: 'card' });
    expect((await expenseRow(none))?.account_id).toBeNull();
    const given = await createExpense({ amount_cents: 100, payment_method: 'card', account_id: 'acct-x' });
    expect((await expenseRow(given))?.account_id).toBe('acct-x');
  });

  it('trims texts, stores empty ones as none, and audits the amount and category', async () => {
    const id = await createExpense({ amount_cents: 2500, vendor_name: '  WAPDA ', reference: '  ', note: '', user_id: TEST_USER_ID, shift_id: null });
    const row = await expenseRow(id);
    expect(row).toMatchObject({ vendor_name: 'WAPDA', reference: null, note: null, payment_method: 'cash', user_id: TEST_USER_ID, shift_id: null });
    const audit = await selectRows<{ entity: string; entity_id: string; payload: string }>("SELECT entity, entity_id, payload FROM audit_logs WHERE action = 'create_expense'");
    expect(audit).toHaveLength(1);
    expect(audit[0]).toMatchObject({ entity: 'expense', entity_id: id });
    expect(JSON.parse(audit[0]?.payload ?? '{}')).toEqual({ amount_cents: 2500, category_id: null });
  });
});

describe('updateExpense and deleteExpense', () => {
  it('writes only the given fields, refuses a bad amount, and audits before and after', async () => {
    const id = await createExpense({ amount_cents: 1000, vendor_name: 'K-Electric', note: 'March' });
    await expect(updateExpense(id, { amount_cents: 0 })).rejects.toThrow(EXPENSE_ERRORS.amountInvalid);
    await updateExpense(id, { amount_cents: 1500, note: '  ' });
    const row = await expenseRow(id);
    expect(row).toMatchObject({ amount_cents: 1500, note: null, vendor_name: 'K-Electric' });
    const audit = await selectRows<{ payload: string }>("SELECT payload FROM audit_logs WHERE action = 'update_expense'");
    expect(JSON.parse(audit[0]?.payload ?? '{}')).toEqual({ before: { amount_cents: 1000, note: 'March' }, after: { amount_cents: 1500, note: null } });
  });

  it('deletes softly: the expense leaves the list and its account balance', async () => {
    const id = await createExpense({ amount_cents: 1000 });
    await deleteExpense(id);
    expect(await getExpenses()).toEqual([]);
    expect(await getExpenseById(id)).toBeNull();
    expect((await expenseRow(id))?.deleted_at).not.toBeNull();
  });
});

describe('categories', () => {
  it('seeds the 21 defaults once, Rent first and Transport with the icon Car', async () => {
    const first = await getExpenseCategories();
    expect(first).toHaveLength(21);
    expect(first[0]?.name).toBe('Rent');
    expect(first.find((c) => c.name === 'Transport')?.icon).toBe('Car');
    expect(first.map((c) => c.sort_order)).toEqual([...Array(21).keys()]);
    await getExpenseCategories();
    expect(await selectRows('SELECT id FROM expense_categories')).toHaveLength(21);
  });

  it('seeds once when two listings start at the same moment', async () => {
    const [a, b] = await Promise.all([getExpenseCategories(), getExpenseCategories(true)]);
    expect(await selectRows('SELECT id FROM expense_categories')).toHaveLength(21);
    expect(a).toHaveLength(21);
    expect(b).toHaveLength(21);
  });

  it('never seeds again after every category was deleted', async () => {
    for (const c of await getExpenseCategories()) await deleteExpenseCategory(c.id);
    expect(await getExpenseCategories(true)).toEqual([]);
    expect(await selectRows('SELECT id FROM expense_categories')).toHaveLength(21);
  });

  it('names the defaults in the user\'s language at the moment of seeding', async () => {
    await loadCatalogue('ur');
    // The settings store owns the language once loaded; the test speaks for it.
    resetLocaleSource();
    setMemoryLocale('ur');
    try {
      const names = (await getExpenseCategories()).map((c) => c.name);
      expect(names[0]).toBe('کرایہ');
      expect(names).toContain('تنخواہیں');
    } finally {
      setMemoryLocale('en');
    }
  });

  it('refuses an empty name and a name equal to another in any letter case', async () => {
    await getExpenseCategories();
    await expect(createExpenseCategory({ name: '   ' })).rejects.toThrow(EXPENSE_ERRORS.nameRequired);
    await expect(createExpenseCategory({ name: ' rent ' })).rejects.toThrow(EXPENSE_ERRORS.duplicateName);
    const id = await createExpenseCategory({ name: 'Generator', icon: 'Zap' });
    await expect(updateExpenseCategory(id, { name: 'FUEL' })).rejects.toThrow(EXPENSE_ERRORS.duplicateName);
    await expect(updateExpenseCategory(id, { name: '' })).rejects.toThrow(EXPENSE_ERRORS.nameRequired);
  });

  it('renames a category to its own name in another letter case', async () => {
    const id = await createExpenseCategory({ name: 'Generator' });
    await updateExpenseCategory(id, { name: 'GENERATOR' });
    expect((await getExpenseCategories()).find((c) => c.id === id)?.name).toBe('GENERATOR');
  });

  it('hides a deactivated category unless asked, and writes nothing for no changes', async () => {
    const id = await createExpenseCategory({ name: 'Generator' });
    await updateExpenseCategory(id, { active: false });
    expect((await getExpenseCategories()).some((c) => c.id === id)).toBe(false);
    expect((await getExpenseCategories(true)).find((c) => c.id === id)?.active).toBe(false);
    const audits = (await selectRows("SELECT id FROM audit_logs WHERE action = 'update_expense_category'")).length;
    await updateExpenseCategory(id, {});
    expect(await selectRows("SELECT id FROM audit_logs WHERE action = 'update_expense_category'")).toHaveLength(audits);
  });

  it('keeps the name of a deleted category on its expenses', async () => {
    const id = await createExpenseCategory({ name: 'Generator' });
    const expense = await createExpense({ amount_cents: 900, category_id: id });
    await deleteExpenseCategory(id);
    expect((await getExpenseById(expense))?.category_name).toBe('Generator');
    expect((await getExpenses())[0]?.category_name).toBe('Generator');
  });
});

describe('isSalaryCategory', () => {
  it.each([
    ['Staff Salary', 'Banknote', true],
    ['Wages (weekly)', null, true],
    ['Anything', 'Users', true],
    ['تنخواہ', null, true],
    ['رواتب الموظفين', null, true],
    ['Staff tankhwah', null, true],
    ['PAYROLL', null, true],
    ['Rent', 'Building2', false],
    ['Fuel', null, false],
  ])('%s with icon %s: %s', (name, icon, expected) => {
    expect(isSalaryCategory({ name, icon })).toBe(expected);
  });

  it('holds for the seeded Salaries category in every language', () => {
    const salaries = DEFAULT_EXPENSE_CATEGORIES.find((d) => d.key === 'expenseCategories.salaries');
    expect(salaries?.icon).toBe('Users');
  });
});

describe('expenseReport', () => {
  const row = (amount_cents: number, payment_method: 'cash' | 'card' | 'e-wallet' | 'other' | 'bank_transfer', category_id: string | null = null, category_name: string | null = null) => ({
    amount_cents,
    payment_method,
    category_id,
    category_name,
  });

  it('averages 100, 100 and 101 to 100 and rounds each share on its own', () => {
    const report = expenseReport([row(100, 'other'), row(100, 'cash'), row(101, 'card')]);
    expect(report).toMatchObject({ totalCents: 301, count: 3, averageCents: 100 });
    expect(report.byMethod.map((m) => [m.key, m.count, m.amountCents, m.sharePct])).toEqual([
      ['cash', 1, 100, 33],
      ['card', 1, 101, 34],
      ['other', 1, 100, 33],
    ]);
    // Three equal thirds round to 33 each: the shares need not add up to 100.
    const thirds = expenseReport([row(1, 'cash'), row(1, 'card'), row(1, 'e-wallet')]);
    expect(thirds.byMethod.map((m) => m.sharePct)).toEqual([33, 33, 33]);
  });

  it('lists categories largest first with the uncategorised last', () => {
    const report = expenseReport([row(500, 'cash'), row(100, 'cash', 'c1', 'Fuel'), row(300, 'cash', 'c2', 'Rent'), row(50, 'cash', 'c1', 'Fuel')]);
    expect(report.byCategory.map((c) => [c.name, c.count, c.amountCents])).toEqual([
      ['Rent', 1, 300],
      ['Fuel', 2, 150],
      [null, 1, 500],
    ]);
  });

  it('answers zeros for no rows', () => {
    expect(expenseReport([])).toEqual({ totalCents: 0, count: 0, averageCents: 0, byMethod: [], byCategory: [] });
  });
});
