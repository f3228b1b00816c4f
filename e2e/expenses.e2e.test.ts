/**
 * The expenses page in a real browser against the real binary, on a data
 * folder of this file's own: a cash expense during an open shift carries
 * it and a card expense does not (method list, no payment accounts); with
 * accounts on, a low balance warns and the expense still saves, and editing
 * a card expense preselects a bank account; "salary-pay" proposes the
 * staff member's salary in the salary category; the printed report checked
 * in the DOM; and the page in Urdu with the categories seeded in Urdu.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NativeServer } from '../web/test/native-server.ts';
import { openOwnDevice, reload, setUpDeviceThroughScreens, sql as sqlOn, type OwnDevice } from './browser.ts';

const ADMIN = { businessName: 'Karachi Traders', name: 'Hina Baig', pin: '13579' };

let device: OwnDevice | undefined;
let server: NativeServer;
let page: Page;
let problems: string[];
let businessId = '';
let adminId = '';
let deviceId = '';

const sql = <T = Record<string, unknown>>(query: string, values: unknown[] = []) => sqlOn<T>(page, query, values);

beforeAll(async () => {
  device = await openOwnDevice();
  ({ server, page, problems } = device);
  await setUpDeviceThroughScreens(page, server.launchUrl, ADMIN);
  const [user] = await sql<{ id: string; business_id: string; device_id: string }>('SELECT id, business_id, device_id FROM users WHERE name = ?', [ADMIN.name]);
  adminId = user?.id ?? '';
  businessId = user?.business_id ?? '';
  deviceId = user?.device_id ?? '';
}, 120_000);

afterAll(async () => {
  await device?.close();
});

async function openExpenses(query = ''): Promise<void> {
  await page.goto(`${server.baseUrl}/#/expenses/list${query}`);
  await page.locator('[data-page="expense-list"]').waitFor();
}

const form = () => page.locator('[data-expense-form]');

async function chooseCategory(name: string): Promise<void> {
  await form().locator('#expense-category').click();
  await form().locator('#expense-category').fill(name);
  await page.getByRole('option', { name }).first().click();
}

async function save(): Promise<void> {
  await form().locator('[data-expense-save]').click();
  await form().waitFor({ state: 'detached' });
}

async function newestExpense() {
  const [row] = await sql<{ id: string; amount_cents: number; payment_method: string; shift_id: string | null; account_id: string | null; staff_user_id: string | null; reference: string | null }>(
    'SELECT id, amount_cents, payment_method, shift_id, account_id, staff_user_id, reference FROM expenses WHERE deleted_at IS NULL ORDER BY created_at DESC, rowid DESC LIMIT 1',
  );
  return row;
}

describe('without payment accounts', () => {
  it('records a cash expense against the open shift and a card expense without it', async () => {
    await sql("INSERT INTO shifts (id, business_id, device_id, user_id, status, opening_cash_cents, opened_at, created_at) VALUES ('shift-e2e', ?, ?, ?, 'open', 0, datetime('now'), datetime('now'))", [
      businessId,
      deviceId,
      adminId,
    ]);
    await reload(page);
    await openExpenses('?dialog=expense-add');
    await form().waitFor();
    await form().locator('#expense-amount').fill('۲۵۰');
    await chooseCategory('Fuel');
    await form().locator('[data-petty-cash]').waitFor();
    await save();
    expect(await newestExpense()).toMatchObject({ amount_cents: 25_000, payment_method: 'cash', shift_id: 'shift-e2e' });

    await page.locator('[data-new-expense]').click();
    await form().waitFor();
    await form().locator('#expense-amount').fill('120.505');
    await chooseCategory('Internet');
    await form().locator('[data-expense-method]').click();
    await page.getByRole('option', { name: 'Card' }).click();
    expect(await form().locator('[data-petty-cash]').count()).toBe(0);
    await save();
    expect(await newestExpense()).toMatchObject({ amount_cents: 12_051, payment_method: 'card', shift_id: null });
    await sql("UPDATE shifts SET status = 'closed', closed_at = datetime('now') WHERE id = 'shift-e2e'");
    expect(problems).toEqual([]);
  });

  it('refuses a zero amount, a missing category and a too large amount, and saves nothing', async () => {
    const before = (await sql('SELECT id FROM expenses')).length;
    await openExpenses('?dialog=expense-add');
    await form().waitFor();
    await form().locator('#expense-amount').fill('0');
    await form().locator('[data-expense-save]').click();
    expect(await form().innerText()).toContain('Amount must be greater than 0');
    expect(await form().innerText()).toContain('Pick a category');
    await form().locator('#expense-amount').fill('1000000000');
    await form().locator('[data-expense-save]').click();
    expect(await form().innerText()).toContain('That amount is too large');
    expect(await sql('SELECT id FROM expenses')).toHaveLength(before);
    await page.keyboard.press('Escape');
    expect(problems).toEqual([]);
  });
});

describe('with payment accounts', () => {
  beforeAll(async () => {
    await sql("UPDATE businesses SET settings_json = json_set(COALESCE(settings_json, '{}'), '$.features.capabilities.accounts', json('true'))");
    await reload(page);
  });

  it('warns that the cash account runs low and still saves the expense', async () => {
    await openExpenses('?dialog=expense-add');
    await form().waitFor();
    await form().locator('#expense-amount').fill('500000');
    await chooseCategory('Rent');
    await form().locator('[data-low-balance]').waitFor();
    await save();
    const row = await newestExpense();
    expect(row).toMatchObject({ amount_cents: 50_000_000, payment_method: 'cash' });
    const [cash] = await sql<{ id: string }>("SELECT id FROM ledger_accounts WHERE payment_kind = 'cash' AND is_default = 1 AND business_id = ?", [businessId]);
    expect(row?.account_id).toBe(cash?.id);
    expect(problems).toEqual([]);
  });

  it('preselects a bank account when editing a card expense', async () => {
    const [bank] = await sql<{ id: string; name: string }>("SELECT id, name FROM ledger_accounts WHERE payment_kind = 'bank' AND is_default = 1 AND deleted_at IS NULL AND business_id = ?", [businessId]);
    await sql("INSERT INTO expenses (id, business_id, device_id, amount_cents, payment_method, paid_at, created_at) VALUES ('card-old', ?, ?, 7000, 'card', date('now', 'localtime'), datetime('now'))", [
      businessId,
      deviceId,
    ]);
    await openExpenses('?dialog=expense-edit&dialog_id=card-old');
    await form().waitFor();
    const picker = form().locator('[data-money-account-picker="out"]');
    await expect.poll(() => picker.locator('[role="combobox"]').innerText()).toContain(bank?.name ?? '?');
    await chooseCategory('Internet');
    await save();
    const [row] = await sql<{ account_id: string; payment_method: string }>("SELECT account_id, payment_method FROM expenses WHERE id = 'card-old'");
    // The stored method is kept while it is of the account's kind.
    expect(row).toEqual({ account_id: bank?.id, payment_method: 'card' });
    expect(problems).toEqual([]);
  });

  it('pays a salary: "salary-pay" proposes the salary in the salary category for the person', async () => {
    await sql(
      "INSERT INTO users (id, business_id, device_id, name, pin_hash, role, can_login, job_title, salary_cents, created_at) VALUES ('staff-bilal', ?, ?, 'Bilal Khan', '', 'cashier', 0, 'Driver', 2500000, datetime('now'))",
      [businessId, deviceId],
    );
    await openExpenses('?dialog=salary-pay&dialog_id=staff-bilal');
    await form().waitFor();
    await expect.poll(() => form().locator('#expense-amount').inputValue()).toBe('25000.00');
    expect(await form().locator('#expense-category').inputValue()).toBe('Salaries');
    expect(await form().locator('#expense-employee').inputValue()).toBe('Bilal Khan');
    await save();
    expect(await newestExpense()).toMatchObject({ amount_cents: 2_500_000, staff_user_id: 'staff-bilal', reference: 'Bilal Khan' });
    expect(problems).toEqual([]);
  });
});

describe('paying a salary from the staff list', () => {
  it('fills in the monthly salary and puts the person in Paid to', async () => {
    await sql(
      "INSERT INTO users (id, business_id, device_id, name, pin_hash, role, can_login, job_title, salary_cents, salary_period_days, created_at) VALUES ('staff-sana', ?, ?, 'Sana Mirza', '', 'cashier', 0, 'Packer', 3200000, 30, datetime('now'))",
      [businessId, deviceId],
    );
    await page.goto(`${server.baseUrl}/#/users`);
    await reload(page);
    const row = page.locator('[data-user="Sana Mirza"]');
    await row.getByRole('button', { name: 'Pay salary' }).click();
    await form().waitFor();
    await expect.poll(() => form().locator('#expense-amount').inputValue()).toBe('32000.00');
    expect(await form().locator('#expense-vendor').inputValue()).toBe('Sana Mirza');
    await save();
    expect(await newestExpense()).toMatchObject({ amount_cents: 3_200_000, staff_user_id: 'staff-sana' });
    expect(problems).toEqual([]);
  });
});

describe('the printed report', () => {
  it('shows the cards, the method and category lines and every expense', async () => {
    await sql('DELETE FROM expenses');
    const [fuel] = await sql<{ id: string }>("SELECT id FROM expense_categories WHERE name = 'Fuel'");
    for (const [id, cents, method] of [['r1', 100, 'cash'], ['r2', 100, 'card'], ['r3', 101, 'other']] as const) {
      await sql("INSERT INTO expenses (id, business_id, device_id, amount_cents, payment_method, category_id, paid_at, created_at) VALUES (?, ?, ?, ?, ?, ?, date('now', 'localtime'), datetime('now'))", [
        id,
        businessId,
        deviceId,
        cents,
        method,
        id === 'r3' ? null : fuel?.id,
      ]);
    }
    // The page's list is reloaded: the rows above were written behind its back.
    await openExpenses();
    await reload(page);
    await page.locator('[data-page="expense-list"]').waitFor();
    await page.locator('[data-amount="101"]').waitFor();
    await page.locator('[data-expense-print]').click();
    const doc = page.locator('[data-report-document]');
    await doc.waitFor();
    // The cards print when asked for.
    await page.locator('[data-report-preview]').getByRole('button', { name: 'Data only' }).click();
    expect(await doc.locator('h1').innerText()).toBe('Expenses Report');
    expect(await doc.locator('[data-card="average"]').innerText()).toBe('1');
    expect(await doc.locator('[data-card="count"]').innerText()).toBe('3');
    const methods = await doc.locator('[data-method-line]').allInnerTexts();
    expect(methods).toEqual(['Cash', 'Card', 'Other']);
    const shares = await doc.locator('[data-print-table="expenses-by-method"] [data-share]').allInnerTexts();
    expect(shares).toEqual(['33%', '33%', '34%']);
    const categories = await doc.locator('[data-category-line]').allInnerTexts();
    expect(categories).toEqual(['Fuel', 'No category']);
    expect(await doc.locator('[data-print-table="expenses-transactions"] tbody tr').count()).toBe(3);
    expect(await doc.locator('[data-grand-total]').innerText()).toContain('3.01');
    await page.keyboard.press('Escape');
    expect(problems).toEqual([]);
  });
});

describe('in Urdu', () => {
  it('seeds the categories in Urdu on a business without any and draws the page right to left', async () => {
    await sql('DELETE FROM expenses');
    await sql('DELETE FROM expense_categories');
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'ur'));
    await page.goto(`${server.baseUrl}/#/expenses/categories`);
    await reload(page);
    await page.goto(`${server.baseUrl}/#/expenses/categories`);
    const list = page.locator('[data-page="expense-categories"]');
    await list.waitFor();
    await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    await list.locator('[data-category-row]').first().waitFor();
    const names = await sql<{ name: string; icon: string }>('SELECT name, icon FROM expense_categories ORDER BY sort_order');
    expect(names).toHaveLength(21);
    expect(names[0]?.name).toBe('کرایہ');
    expect(names.find((c) => c.icon === 'Car')?.name).toBe('ٹرانسپورٹ');
    expect(await list.innerText()).toContain('کرایہ');
    expect(await list.innerText()).not.toContain('Expense categories');
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'en'));
    expect(problems).toEqual([]);
  });
});
