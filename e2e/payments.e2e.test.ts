/**
 * The customer payment desk in a real browser against the real binary, on
 * a data folder of this file's own, with ledger accounts switched on: a
 * customer who owes 700 is found in the search, a payment of 300 received
 * into the bank shows on the customer's balance and in the bank account's
 * statement, and reversing it puts both back; each kind of entry says what
 * its note is for; then the desk in Urdu, right to left.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NativeServer } from '../web/test/native-server.ts';
import { en } from '../web/src/messages/en/index.ts';
import { dialogStepsTaken, openOwnDevice, type OwnDevice, reload, setUpDeviceThroughScreens, sql as sqlOn, visit } from './browser.ts';

const ADMIN = { businessName: 'Noor Cloth House', name: 'Imran Qureshi', pin: '13579' };
const CUSTOMER = 'Rehana Boutique';

let device: OwnDevice | undefined;
let server: NativeServer;
let page: Page;
let problems: string[];
let bankId = '';
let customerId = '';

const sql = <T = Record<string, unknown>>(query: string, values: unknown[] = []) => sqlOn<T>(page, query, values);

beforeAll(async () => {
  device = await openOwnDevice();
  ({ server, page, problems } = device);
  await setUpDeviceThroughScreens(page, server.launchUrl, ADMIN);
  await sql("UPDATE businesses SET settings_json = json_set(COALESCE(settings_json, '{}'), '$.features.capabilities.accounts', json('true'))");
  const [business] = await sql<{ id: string }>('SELECT id FROM businesses');
  const [user] = await sql<{ device_id: string }>('SELECT device_id FROM users LIMIT 1');
  // The business's own bank account (the seeded "local" accounts stand for a business not yet made).
  const [bank] = await sql<{ id: string }>("SELECT id FROM ledger_accounts WHERE payment_kind = 'bank' AND deleted_at IS NULL AND business_id = ?", [business?.id]);
  bankId = bank?.id ?? '';
  customerId = crypto.randomUUID();
  await sql('INSERT INTO customers (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', [customerId, business?.id, user?.device_id, CUSTOMER, '2026-01-01 00:00:00']);
  // What the customer bought on credit earlier: an invoice row moves no money.
  await sql(
    "INSERT INTO customer_transactions (id, business_id, device_id, customer_id, type, amount_cents, txn_no, created_at) VALUES (?, ?, ?, ?, 'invoice', 70000, 'CTX-000001', ?)",
    [crypto.randomUUID(), business?.id, user?.device_id, customerId, new Date(Date.now() - 3_600_000).toISOString().slice(0, 19).replace('T', ' ')],
  );
  await reload(page);
}, 120_000);

afterAll(async () => {
  await device?.close();
});

async function openDesk(query = ''): Promise<void> {
  await page.goto(`${server.baseUrl}/#/payments/customers${query}`);
  await page.locator('[data-payment-desk="customer"]').waitFor();
}

const bankBalance = async () =>
  (await sql<{ total: number | null }>("SELECT SUM(amount_cents) AS total FROM customer_transactions WHERE account_id = ? AND type = 'payment'", [bankId]))[0]?.total ?? 0;

const balanceShown = () => page.locator('[data-party-ledger] [data-party-balance]').innerText();

describe('the customer payment desk', () => {
  it('receives a payment into the bank: the balance and the bank statement show it', async () => {
    expect(bankId).not.toBe('');
    await openDesk();
    await page.locator('[data-recent-feed]').getByText(CUSTOMER).waitFor();
    const search = page.locator('[data-party-search] input');
    await search.fill('Rehana');
    await page.getByRole('option', { name: new RegExp(CUSTOMER) }).click();
    await expect.poll(() => new URL(page.url()).hash).toBe(`#/payments/customers?customer=${customerId}`);
    await expect.poll(balanceShown).toContain('700');
    expect(await page.locator('[data-desk-subtitle]').innerText()).toBe('Record what customers pay you and what they owe.');
    await expect.poll(() => page.locator('[data-ledger-shown]').innerText()).toBe('Showing 1 / 1');

    await page.locator('[data-add-entry]').click();
    const dialog = page.locator('[data-entry-dialog="customer"]');
    await dialog.waitFor();
    await dialog.getByLabel('Amount *').fill('300');
    await dialog.locator('[data-money-account-picker="in"] [role="combobox"]').click();
    await page.getByRole('option', { name: /Bank/ }).click();
    expect(await dialog.locator('[data-preview-after]').innerText()).toContain('400');
    await dialog.locator('[data-entry-save]').click();
    await dialog.waitFor({ state: 'detached' });
    // Saving returns the desk to the feed.
    await expect.poll(() => new URL(page.url()).hash).toBe('#/payments/customers');
    expect(await sql('SELECT type, amount_cents, account_id, method FROM customer_transactions WHERE type = ?', ['payment'])).toEqual([
      { type: 'payment', amount_cents: 30000, account_id: bankId, method: 'card' },
    ]);

    await openDesk(`?customer=${customerId}`);
    await expect.poll(balanceShown).toContain('400');
    // The ledger's rows come in on a read of their own, after the balance.
    const running = async () => (await page.locator('[data-ledger-row] [data-running]').allInnerTexts()).map((t) => t.replace(/\D/g, ''));
    await expect.poll(running).toEqual(['400', '700']);

    await page.goto(`${server.baseUrl}/#/accounts?dialog=account-statement&dialog_id=${encodeURIComponent(bankId)}`);
    const statement = page.locator(`[data-account-statement="${bankId}"]`);
    const row = statement.locator('[data-statement-row="customer"]');
    await row.waitFor();
    expect(await row.innerText()).toContain(CUSTOMER);
    expect(await row.locator('[data-amount]').innerText()).toContain('300');
    expect(problems).toEqual([]);
  });

  it('answers an amount the money rule refuses as it is typed, with the rule\'s words, and saves nothing', async () => {
    await openDesk(`?customer=${customerId}`);
    await page.locator('[data-add-entry]').click();
    const dialog = page.locator('[data-entry-dialog="customer"]');
    await dialog.waitFor();
    const amount = dialog.getByLabel('Amount *');
    for (const [typed, words] of [['99,999,999,999,999', en.products.variant.tooLarge], ['0.001', en.products.variant.belowPaisa], ['12abc', en.products.variant.notANumber]] as const) {
      await amount.fill(typed);
      await expect.poll(() => dialog.locator('[data-amount-error]').textContent()).toBe(words);
      expect(await amount.getAttribute('aria-invalid')).toBe('true');
    }
    await amount.fill('250');
    await expect.poll(() => dialog.locator('[data-amount-error]').count()).toBe(0);
    const before = await sql('SELECT COUNT(*) AS n FROM customer_transactions');
    await amount.fill('99,999,999,999,999');
    await dialog.locator('[data-entry-save]').click();
    expect(await dialog.locator('[data-amount-error]').textContent()).toBe(en.products.variant.tooLarge);
    expect(await sql('SELECT COUNT(*) AS n FROM customer_transactions')).toEqual(before);
    // What Save said goes with the amount it checked: the box answers what is typed after it.
    await amount.fill('-5');
    await expect.poll(() => dialog.locator('[data-amount-error]').textContent()).toBe(en.products.variant.cannotBeNegative);
    await amount.fill('');
    await dialog.locator('[data-entry-save]').click();
    await expect.poll(() => dialog.locator('[data-amount-error]').textContent()).toBe(en.payments.amountRequired);
    await amount.fill('40');
    await expect.poll(() => dialog.locator('[data-amount-error]').count()).toBe(0);
    expect(await sql('SELECT COUNT(*) AS n FROM customer_transactions')).toEqual(before);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  it('reverses the payment: the customer owes 700 again and the bank is back at 0', async () => {
    await openDesk(`?customer=${customerId}`);
    const payment = page.locator('[data-ledger-row]').first();
    await payment.locator('[data-reverse]').click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Reverse' }).click();
    await page.getByRole('status').getByText('Entry reversed.').waitFor();
    await expect.poll(balanceShown).toContain('700');
    // Neither the reversal nor the reversed payment offers actions any more.
    expect(await page.locator('[data-ledger-row] [data-reverse]').count()).toBe(0);
    const [reversal] = await sql<{ type: string; account_id: string; note: string }>(
      "SELECT type, account_id, note FROM customer_transactions WHERE note LIKE 'Reversal of %'",
    );
    expect(reversal).toMatchObject({ type: 'debit_adjustment', account_id: bankId });
    expect(await bankBalance()).toBe(30000);
    const [net] = await sql<{ total: number }>(
      "SELECT SUM(CASE WHEN type = 'payment' THEN amount_cents WHEN type = 'debit_adjustment' THEN -amount_cents ELSE 0 END) AS total FROM customer_transactions WHERE account_id = ?",
      [bankId],
    );
    expect(net?.total).toBe(0);

    // Once the closed question's step back is taken, which would undo the visit.
    await visit(page, `${server.baseUrl}/#/accounts?dialog=account-statement&dialog_id=${encodeURIComponent(bankId)}`);
    const statement = page.locator(`[data-account-statement="${bankId}"]`);
    await expect.poll(() => statement.locator('[data-statement-row="customer"]').count()).toBe(2);
    expect((await statement.locator('[data-statement-balance]').innerText()).replace(/\D/g, '')).toBe('0');
    expect(problems).toEqual([]);
  });

  it('says what the note of each kind of entry is for', async () => {
    await openDesk(`?customer=${customerId}`);
    await page.locator('[data-add-entry]').click();
    const dialog = page.locator('[data-entry-dialog="customer"]');
    const note = dialog.locator('[data-entry-note]');
    await note.waitFor();
    expect(await note.getAttribute('placeholder')).toBe('Reference or note (optional)');
    await dialog.locator('[data-entry-type]').click();
    await page.locator('[data-entry-kind="debit_adjustment"]').click();
    await expect.poll(() => note.getAttribute('placeholder')).toBe('Why? (optional)');
    // "Other" needs the note itself, so it offers nothing to skip.
    await dialog.locator('#entry-reason').click();
    await page.getByRole('option', { name: 'Other' }).click();
    await expect.poll(() => note.getAttribute('placeholder')).toBeNull();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await dialogStepsTaken(page);
    expect(problems).toEqual([]);
  });

  it('prints the ledger with its opening and closing balance', async () => {
    await openDesk(`?customer=${customerId}`);
    await page.locator('[data-ledger-print]').click();
    const preview = page.locator('[data-report-preview]');
    await preview.waitFor();
    expect((await preview.locator('[data-figure="opening"] .font-semibold').innerText()).replace(/\D/g, '')).toBe('0');
    expect(await preview.locator('[data-figure="closing"]').innerText()).toContain('700');
    expect(await preview.locator('[data-report-row]').count()).toBe(3);
    expect(await preview.locator('[data-ledger-report-heading="rows"]').innerText()).toBe('Transactions');
    expect(await preview.locator('[data-ledger-report-types] thead').innerText()).toMatch(/Type\s+Transactions\s+Amount/);
    await page.keyboard.press('Escape');
    await preview.waitFor({ state: 'detached' });
    expect(problems).toEqual([]);
  });
});

describe('right to left', () => {
  it('draws the desk in Urdu', async () => {
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'ur'));
    await reload(page);
    await openDesk(`?customer=${customerId}`);
    const desk = page.locator('[data-payment-desk="customer"]');
    await desk.locator('[data-ledger-row]').first().waitFor();
    await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    expect(await desk.evaluate((el) => getComputedStyle(el).direction)).toBe('rtl');
    const text = await page.locator('[data-payments]').innerText();
    expect(text).not.toContain('Customers');
    expect(text).not.toContain('Search customers');
    expect(await desk.locator('[data-desk-subtitle]').innerText()).toBe('درج کریں کہ گاہک آپ کو کیا ادا کرتے ہیں اور ان کے ذمے کیا ہے۔');
    await expect.poll(() => desk.locator('[data-ledger-shown]').innerText()).toBe('دکھا رہے ہیں 3 / 3');
    await page.goto(`${server.baseUrl}/#/payments/suppliers`);
    await expect
      .poll(() => page.locator('[data-payment-desk="supplier"] [data-desk-subtitle]').innerText())
      .toBe('درج کریں کہ آپ سپلائرز کو کیا ادا کرتے ہیں اور آپ کے ذمے ان کا کیا ہے۔');
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'en'));
    expect(problems).toEqual([]);
  });
});
