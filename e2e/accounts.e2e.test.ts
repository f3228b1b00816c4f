/**
 * The accounts page in a real browser against the real binary, on a data
 * folder of this file's own: a business set up through the screens with
 * accounts switched on, a Cash to Bank transfer posted through the voucher
 * dialog and seen in both statements, an actual balance set through the
 * correction dialog, the account dialog's hint in English and Urdu, and
 * the page drawn in Arabic, right to left.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NativeServer } from '../web/test/native-server.ts';
import { openOwnDevice, reload, setUpDeviceThroughScreens, sql as sqlOn, type OwnDevice } from './browser.ts';

const ADMIN = { businessName: 'Al-Noor Traders', name: 'Sana Akhtar', pin: '24680' };

let device: OwnDevice | undefined;
let server: NativeServer;
let page: Page;
let problems: string[];
let cashId = '';
let bankId = '';

const sql = <T = Record<string, unknown>>(query: string, values: unknown[] = []) => sqlOn<T>(page, query, values);

beforeAll(async () => {
  device = await openOwnDevice();
  ({ server, page, problems } = device);
  await setUpDeviceThroughScreens(page, server.launchUrl, ADMIN);
  // The owner keeps ledger accounts: the capability is a business setting.
  await sql("UPDATE businesses SET settings_json = json_set(COALESCE(settings_json, '{}'), '$.features.capabilities.accounts', json('true'))");
  await reload(page);
  const rows = await sql<{ id: string; payment_kind: string }>(
    "SELECT id, payment_kind FROM ledger_accounts WHERE payment_kind IN ('cash', 'bank') AND deleted_at IS NULL AND business_id IN (SELECT id FROM businesses)",
  );
  cashId = rows.find((r) => r.payment_kind === 'cash')?.id ?? '';
  bankId = rows.find((r) => r.payment_kind === 'bank')?.id ?? '';
}, 120_000);

afterAll(async () => {
  await device?.close();
});

async function openAccounts(query = ''): Promise<void> {
  await page.goto(`${server.baseUrl}/#/accounts${query}`);
  await page.locator('[data-page="accounts"]').waitFor();
}

async function balances(): Promise<Record<string, number>> {
  const rows = await sql<{ account_id: string; total: number }>('SELECT account_id, SUM(amount_cents) AS total FROM journal_lines GROUP BY account_id');
  return Object.fromEntries(rows.map((r) => [r.account_id, r.total]));
}

describe('accounts', () => {
  it('posts a Cash to Bank transfer that shows in both statements', async () => {
    expect(cashId).not.toBe('');
    await openAccounts();
    await page.locator('[data-new-voucher]').click();
    const dialog = page.locator('[data-voucher-dialog]');
    await dialog.waitFor();
    await dialog.getByRole('button', { name: 'Transfer' }).click();
    await dialog.getByLabel('Amount *').fill('500');
    await dialog.getByRole('combobox', { name: 'Transfer to' }).click();
    await page.getByRole('option', { name: 'Bank' }).click();
    await dialog.locator('[data-voucher-post]').click();
    await dialog.waitFor({ state: 'detached' });
    expect(await balances()).toEqual({ [cashId]: -50_000, [bankId]: 50_000 });

    for (const [id, sign] of [[cashId, '−'], [bankId, '+']] as const) {
      await openAccounts(`?dialog=account-statement&dialog_id=${encodeURIComponent(id)}`);
      const statement = page.locator(`[data-account-statement="${id}"]`);
      const row = statement.locator('[data-statement-row="journal"]');
      await row.waitFor();
      expect(await row.locator('[data-amount]').innerText()).toContain(`${sign}`);
      expect(await row.locator('[data-amount]').innerText()).toContain('500');
      // The statement offers the reversal of a voucher that was neither reversed nor a reversal.
      expect(await row.locator('[data-reverse]').count()).toBe(1);
    }
    expect(problems).toEqual([]);
  });

  it('sets the actual balance of the cash account', async () => {
    await openAccounts(`?dialog=account-reconcile&dialog_id=${encodeURIComponent(cashId)}`);
    const dialog = page.locator('[data-reconcile-dialog]');
    await dialog.waitFor();
    await dialog.getByLabel('Counted *').fill('abc');
    await dialog.locator('[data-reconcile-post]').click();
    expect(await dialog.getByRole('alert').innerText()).toBe('Enter the amount that is actually there.');
    // Urdu digits are read as digits: ۱۲۰۰ counted where −500 is recorded.
    await dialog.getByLabel('Counted *').fill('۱۲۰۰');
    expect(await dialog.locator('[data-difference]').innerText()).toContain('1,700');
    await dialog.locator('[data-reconcile-post]').click();
    await dialog.waitFor({ state: 'detached' });
    expect((await balances())[cashId]).toBe(120_000);
    expect(problems).toEqual([]);
  });
});

describe('the account dialog', () => {
  it('says which payments can use an account, beside the choice', async () => {
    await openAccounts('?dialog=account-add');
    const form = page.locator('[data-account-form]');
    expect(await form.locator('[data-payment-kind-hint]').innerText()).toBe('Which payments can use this account.');
    await page.keyboard.press('Escape');
    await form.waitFor({ state: 'detached' });
    expect(problems).toEqual([]);
  });

  it('says it in Urdu', async () => {
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'ur'));
    await reload(page);
    await openAccounts('?dialog=account-add');
    const form = page.locator('[data-account-form]');
    expect(await form.locator('[data-payment-kind-hint]').innerText()).toBe('کون سی ادائیگیاں یہ اکاؤنٹ استعمال کر سکتی ہیں۔');
    await page.keyboard.press('Escape');
    await form.waitFor({ state: 'detached' });
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'en'));
    await reload(page);
    expect(problems).toEqual([]);
  });
});

describe('right to left', () => {
  it('draws the accounts page in Arabic', async () => {
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'ar'));
    await reload(page);
    await openAccounts();
    const list = page.locator('[data-page="accounts"]');
    await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    expect(await list.evaluate((el) => getComputedStyle(el).direction)).toBe('rtl');
    const text = await list.innerText();
    expect(text).not.toContain('Money on hand');
    expect(text).not.toContain('New voucher');
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'en'));
    expect(problems).toEqual([]);
  });
});
