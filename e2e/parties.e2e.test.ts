/**
 * The customer and supplier screens in a real browser against the real
 * binary, on a data folder of this file's own: a business set up and its
 * owner signed in through the PIN pad, a customer with an opening balance
 * and a credit limit, a supplier with an opening payable, payments moving
 * both balances, bad opening balances refused with nothing saved, and the
 * customers page right to left.
 */
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NativeServer } from '../web/test/native-server.ts';
import {
  openOwnDevice,
  reload,
  screenshot as screenshotOf,
  setUpDeviceThroughScreens,
  signInThroughPinPad,
  signOutThroughUserMenu,
  sql as sqlOn,
  visit,
  type OwnDevice,
} from './browser.ts';

const ADMIN = { businessName: 'Al-Noor Traders', name: 'Sana Akhtar', pin: '24680' };

let device: OwnDevice | undefined;
let server: NativeServer;
let page: Page;
let problems: string[];

beforeAll(async () => {
  device = await openOwnDevice();
  ({ server, page, problems } = device);
  // The first run as a new shop goes through it, then a sign-out and a sign-in on the PIN pad.
  await setUpDeviceThroughScreens(page, server.launchUrl, ADMIN);
  await signOutThroughUserMenu(page);
  await signInThroughPinPad(page, ADMIN.pin);
}, 120_000);

afterAll(async () => {
  await device?.close();
});

const screenshot = (name: string) => screenshotOf(page, name);

/** A query on the page's own database session, as the front end makes it. */
const sql = <T = Record<string, unknown>>(query: string, values: unknown[] = []) => sqlOn<T>(page, query, values);

async function count(table: string): Promise<number> {
  const rows = await sql<{ n: number }>(`SELECT COUNT(*) AS n FROM ${table}`);
  return rows[0]?.n ?? -1;
}

type Kind = 'customer' | 'supplier';

/**
 * A row posted to a party's ledger from elsewhere (the point of sale, a
 * purchase, another device), as the ledger table keeps it.
 */
async function postLedgerRow(kind: Kind, partyId: string, type: string, cents: number, at: string): Promise<void> {
  const table = kind === 'customer' ? 'customers' : 'suppliers';
  const [party] = await sql<{ business_id: string; device_id: string }>(`SELECT business_id, device_id FROM ${table} WHERE id = ?`, [partyId]);
  if (!party) throw new Error(`no ${kind} ${partyId}`);
  await sql(
    `INSERT INTO ${kind}_transactions (id, business_id, device_id, ${kind}_id, type, amount_cents, method, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)`,
    [crypto.randomUUID(), party.business_id, party.device_id, partyId, type, cents, type === 'payment' ? 'cash' : null, at],
  );
}

async function openPage(path: string, kind: Kind): Promise<Locator> {
  await visit(page, `${server.baseUrl}/#/${path}`);
  const list = page.locator(`[data-page="${kind}-list"]`);
  await list.waitFor();
  return list;
}

const partyRow = (name: string) => page.locator('tr', { has: page.getByText(name, { exact: true }) });

async function balanceOf(name: string): Promise<number> {
  const value = await partyRow(name).locator('[data-balance]').getAttribute('data-balance');
  return Number(value);
}

async function partyId(kind: Kind, name: string): Promise<string> {
  const [row] = await sql<{ id: string }>(`SELECT id FROM ${kind === 'customer' ? 'customers' : 'suppliers'} WHERE name = ?`, [name]);
  if (!row) throw new Error(`no ${kind} named ${name}`);
  return row.id;
}

const customerForm = () => page.locator('[data-dialog="customer-form"]');
const supplierForm = () => page.locator('[data-dialog="supplier-form"]');

describe('customers', () => {
  it('adds a customer with an opening balance, a credit limit and a new region, and lists its balance', async () => {
    const list = await openPage('customers/list', 'customer');
    await list.getByText('No customers yet').waitFor();
    await page.getByRole('button', { name: 'Add customer' }).click();
    const form = customerForm();
    await form.waitFor();
    await form.getByLabel('Name').fill('Bilal Kiryana Store');
    await form.getByLabel('Region').fill('Gulberg');
    await form.getByLabel('Opening balance').fill('1,500');
    await form.getByLabel('Credit limit').fill('5000');
    await screenshot('customer-editor.png');
    await form.getByRole('button', { name: 'Save customer' }).click();
    await form.waitFor({ state: 'detached' });

    const row = partyRow('Bilal Kiryana Store');
    await expect.poll(() => balanceOf('Bilal Kiryana Store')).toBe(150_000);
    const text = (await row.innerText()).replace(/\s+/g, ' ');
    expect(text).toContain('1,500 Owes you');
    expect(text).toContain('5,000');
    expect(text).toContain('Gulberg');
    expect(text).not.toContain('Limit Exceeded');

    // The opening balance is one ledger row that moves no money, and the region was created.
    const id = await partyId('customer', 'Bilal Kiryana Store');
    expect(await sql('SELECT type, amount_cents, reference, account_id FROM customer_transactions WHERE customer_id = ?', [id])).toEqual([
      { type: 'debit_adjustment', amount_cents: 150_000, reference: 'Opening Balance', account_id: null },
    ]);
    expect(await sql('SELECT credit_limit_cents FROM customers WHERE id = ?', [id])).toEqual([{ credit_limit_cents: 500_000 }]);
    expect(await sql('SELECT name FROM regions')).toEqual([{ name: 'Gulberg' }]);
    await screenshot('customers.png');
    expect(problems).toEqual([]);
  });

  it.each([
    // A payment lowers what the customer owes; more than is owed leaves an advance; a bill over the limit marks it.
    { type: 'payment', cents: 40_000, balance: 110_000, meaning: 'Owes you', exceeded: false },
    { type: 'payment', cents: 200_000, balance: -90_000, meaning: 'Advance', exceeded: false },
    { type: 'invoice', cents: 600_000, balance: 510_000, meaning: 'Owes you', exceeded: true },
  ])('shows the balance after a $type of $cents', async ({ type, cents, balance, meaning, exceeded }) => {
    const id = await partyId('customer', 'Bilal Kiryana Store');
    await postLedgerRow('customer', id, type, cents, '2026-03-02 10:00:00');
    await openPage('customers/list', 'customer');
    // The list is read afresh on opening the app.
    await reload(page);
    await expect.poll(() => balanceOf('Bilal Kiryana Store')).toBe(balance);
    const text = await partyRow('Bilal Kiryana Store').innerText();
    expect(text).toContain(meaning);
    expect(text.includes('Limit Exceeded')).toBe(exceeded);
    expect(problems).toEqual([]);
  });

  it('edits the customer: the form shows what is stored, and a raised limit is no longer exceeded', async () => {
    await openPage('customers/list', 'customer');
    const row = partyRow('Bilal Kiryana Store');
    await row.getByRole('button', { name: 'Edit' }).click();
    const form = customerForm();
    await form.waitFor();
    expect(await form.getByLabel('Region').inputValue()).toBe('Gulberg');
    expect(await form.getByLabel('Credit limit').inputValue()).toBe('5000');
    // The opening balance is asked only when the customer is added.
    expect(await form.getByLabel('Opening balance').count()).toBe(0);
    await form.getByLabel('Credit limit').fill('6,000');
    await form.getByRole('button', { name: 'Save customer' }).click();
    await form.waitFor({ state: 'detached' });
    await expect.poll(async () => (await row.innerText()).includes('Limit Exceeded')).toBe(false);
    expect(await row.innerText()).toContain('6,000');
    expect(await balanceOf('Bilal Kiryana Store')).toBe(510_000);
    expect(await sql('SELECT name, credit_limit_cents FROM customers')).toEqual([{ name: 'Bilal Kiryana Store', credit_limit_cents: 600_000 }]);
    expect(problems).toEqual([]);
  });

  it('opens the customer’s ledger from its name as a dialog over the list, and on to the payment desk', async () => {
    await openPage('customers/list', 'customer');
    const id = await partyId('customer', 'Bilal Kiryana Store');
    await partyRow('Bilal Kiryana Store').getByRole('link', { name: 'Bilal Kiryana Store' }).click();
    const dialog = page.locator('[data-party-ledger-dialog="customer"]');
    await dialog.waitFor();
    expect(await dialog.getByRole('heading').first().innerText()).toBe('Bilal Kiryana Store');
    await dialog.locator(`[data-party-ledger="${id}"] [data-ledger-row]`).first().waitFor();
    const hash = decodeURIComponent(new URL(page.url()).hash);
    expect(hash.startsWith('#/customers/list')).toBe(true);
    expect(hash).toContain('dialog=customer-transactions');
    // Closed, the list is where it was.
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(decodeURIComponent(new URL(page.url()).hash)).toBe('#/customers/list');

    await partyRow('Bilal Kiryana Store').getByRole('link', { name: 'Bilal Kiryana Store' }).click();
    await dialog.locator('[data-open-desk]').click();
    await expect.poll(() => new URL(page.url()).hash).toBe(`#/payments/customers?customer=${id}`);
    expect(problems).toEqual([]);
  });
});

describe('suppliers', () => {
  it('adds a supplier with an opening payable and shows a payment to it', async () => {
    const list = await openPage('suppliers', 'supplier');
    await list.getByText('No suppliers yet').waitFor();
    await page.getByRole('button', { name: 'Add supplier' }).click();
    const form = supplierForm();
    await form.waitFor();
    await form.getByLabel('Name').fill('Hamza Wholesale');
    await form.getByLabel('Opening balance').fill('20000.50');
    await form.getByRole('button', { name: 'Save supplier' }).click();
    await form.waitFor({ state: 'detached' });
    await expect.poll(() => balanceOf('Hamza Wholesale')).toBe(2_000_050);
    expect(await partyRow('Hamza Wholesale').innerText()).toContain('You owe');

    const id = await partyId('supplier', 'Hamza Wholesale');
    await postLedgerRow('supplier', id, 'payment', 500_000, '2026-03-02 11:00:00');
    await reload(page);
    await expect.poll(() => balanceOf('Hamza Wholesale')).toBe(1_500_050);
    expect((await partyRow('Hamza Wholesale').innerText()).replace(/\s+/g, ' ')).toContain('15,000.50 You owe');
    await screenshot('suppliers.png');
    expect(problems).toEqual([]);
  });
});

describe('hiding and deleting', () => {
  it('hides a supplier, shows it among the hidden, and deletes it only once its name is typed', async () => {
    const list = await openPage('suppliers', 'supplier');
    await page.getByRole('button', { name: 'Add supplier' }).click();
    const form = supplierForm();
    await form.getByLabel('Name').fill('Karachi Packaging');
    await form.getByLabel('Opening balance').fill('0');
    await form.getByRole('button', { name: 'Save supplier' }).click();
    await form.waitFor({ state: 'detached' });
    await partyRow('Karachi Packaging').waitFor();
    // An opening of 0 writes no ledger row.
    const fresh = await partyId('supplier', 'Karachi Packaging');
    expect(await sql('SELECT id FROM supplier_transactions WHERE supplier_id = ?', [fresh])).toEqual([]);

    const hamza = partyRow('Hamza Wholesale');
    await hamza.getByRole('button', { name: 'Hide' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Hide' }).click();
    await expect.poll(async () => (await sql<{ active: number }>('SELECT active FROM suppliers WHERE name = ?', ['Hamza Wholesale']))[0]?.active).toBe(0);
    // Off, every supplier is listed; on, only the hidden ones.
    expect(await list.locator('tbody tr').count()).toBe(2);
    await list.getByRole('switch', { name: 'Show hidden' }).click();
    await expect.poll(() => list.locator('tbody tr').count()).toBe(1);
    expect(await hamza.count()).toBe(1);

    // Hamza has a ledger: the delete asks for its name to be typed.
    await hamza.getByRole('button', { name: 'Delete' }).click();
    const confirm = page.getByRole('alertdialog');
    await confirm.waitFor();
    expect((await confirm.innerText()).replace(/\s+/g, ' ')).toContain('You still owe this person money. 15,000.50');
    const remove = confirm.getByRole('button', { name: 'Delete' });
    expect(await remove.isDisabled()).toBe(true);
    await confirm.getByRole('textbox').fill('Hamza');
    expect(await remove.isDisabled()).toBe(true);
    await confirm.getByRole('textbox').fill('Hamza Wholesale');
    await screenshot('supplier-delete.png');
    await remove.click();
    await confirm.waitFor({ state: 'detached' });
    await expect.poll(() => hamza.count()).toBe(0);
    const id = await partyId('supplier', 'Hamza Wholesale');
    expect(await sql('SELECT deleted_at IS NOT NULL AS gone FROM suppliers WHERE id = ?', [id])).toEqual([{ gone: 1 }]);
    // Its ledger stays.
    expect(await sql('SELECT COUNT(*) AS n FROM supplier_transactions WHERE supplier_id = ?', [id])).toEqual([{ n: 2 }]);

    // One without any use is deleted after a plain confirmation.
    await list.getByRole('switch', { name: 'Show hidden' }).click();
    await partyRow('Karachi Packaging').getByRole('button', { name: 'Delete' }).click();
    expect(await confirm.getByRole('textbox').count()).toBe(0);
    await confirm.getByRole('button', { name: 'Delete' }).click();
    await expect.poll(() => partyRow('Karachi Packaging').count()).toBe(0);
    await list.getByText('No suppliers yet').waitFor();
    expect(problems).toEqual([]);
  });
});

describe('opening balances that cannot be saved', () => {
  // The one money rule's words, as every money box says them.
  it.each([
    { kind: 'customer' as const, path: 'customers/list', add: 'Add customer', save: 'Save customer', opening: '-500', message: 'Cannot be negative' },
    { kind: 'customer' as const, path: 'customers/list', add: 'Add customer', save: 'Save customer', opening: '', message: 'Enter the opening balance — type 0 if this customer doesn\'t owe you anything yet.' },
    { kind: 'customer' as const, path: 'customers/list', add: 'Add customer', save: 'Save customer', opening: '12abc', message: 'Type a number in digits, such as 1500 (no letters, Rs. or /-)' },
    { kind: 'supplier' as const, path: 'suppliers', add: 'Add supplier', save: 'Save supplier', opening: '1e5', message: 'Type a number in digits, such as 1500 (no letters, Rs. or /-)' },
    { kind: 'supplier' as const, path: 'suppliers', add: 'Add supplier', save: 'Save supplier', opening: '99999999999999999', message: 'Too large' },
    { kind: 'supplier' as const, path: 'suppliers', add: 'Add supplier', save: 'Save supplier', opening: '-0.01', message: 'Cannot be negative' },
  ])('refuses the $kind opening balance "$opening" with its message and saves nothing', async ({ kind, path, add, save, opening, message }) => {
    const table = kind === 'customer' ? 'customers' : 'suppliers';
    const before = { parties: await count(table), rows: await count(`${kind}_transactions`) };
    await openPage(path, kind);
    await page.getByRole('button', { name: add }).click();
    const form = kind === 'customer' ? customerForm() : supplierForm();
    await form.waitFor();
    await form.getByLabel('Name').fill('Rashid Goods');
    await form.getByLabel('Opening balance').fill(opening);
    await form.getByRole('button', { name: save }).click();
    const field = form.getByLabel('Opening balance');
    await expect.poll(() => field.getAttribute('aria-invalid')).toBe('true');
    expect(await form.locator('[data-slot="field-error"]').allInnerTexts()).toEqual([message]);
    if (opening === '-500') await screenshot('customer-editor-negative.png');
    // The form stays open with what was typed; nothing reached the database.
    expect(await form.getByLabel('Name').inputValue()).toBe('Rashid Goods');
    expect(await field.inputValue()).toBe(opening);
    expect({ parties: await count(table), rows: await count(`${kind}_transactions`) }).toEqual(before);
    await form.getByRole('button', { name: 'Cancel' }).click();
    await form.waitFor({ state: 'detached' });
    expect(await partyRow('Rashid Goods').count()).toBe(0);
    expect(problems).toEqual([]);
  });
});

describe('customers the business cannot take', () => {
  it.each([
    // The name is compared as the search form: case and spacing do not make it new.
    { name: 'bilal  KIRYANA store', opening: '0', limit: '', message: 'A customer with this name already exists.' },
    // The opening balance counts against the limit, and a refused one leaves no customer behind.
    { name: 'Usman Medical', opening: '6000', limit: '5000', message: 'This entry exceeds the customer\'s credit limit.' },
  ])('refuses "$name" with "$message" and saves nothing', async ({ name, opening, limit, message }) => {
    const before = { customers: await count('customers'), rows: await count('customer_transactions') };
    await openPage('customers/list', 'customer');
    await page.getByRole('button', { name: 'Add customer' }).click();
    const form = customerForm();
    await form.waitFor();
    await form.getByLabel('Name').fill(name);
    await form.getByLabel('Opening balance').fill(opening);
    await form.getByLabel('Credit limit').fill(limit);
    await form.getByRole('button', { name: 'Save customer' }).click();
    await form.getByText(message).waitFor();
    expect({ customers: await count('customers'), rows: await count('customer_transactions') }).toEqual(before);
    // Still open, still as typed, and saving can be tried again.
    expect(await form.getByLabel('Name').inputValue()).toBe(name);
    expect(await form.getByRole('button', { name: 'Save customer' }).isEnabled()).toBe(true);
    await form.getByRole('button', { name: 'Cancel' }).click();
    await form.waitFor({ state: 'detached' });
    expect(problems).toEqual([]);
  });
});

describe('right to left', () => {
  it('draws the customers page and its editor in Urdu, right to left', async () => {
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'ur'));
    await reload(page);
    const list = await openPage('customers/list', 'customer');
    await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    expect(await list.evaluate((el) => getComputedStyle(el).direction)).toBe('rtl');
    // The page's own words, not the English fallback.
    const text = await list.innerText();
    expect(text).toContain('گاہک');
    expect(text).not.toContain('Owes you');
    expect(await balanceOf('Bilal Kiryana Store')).toBe(510_000);
    // The name column starts at the right edge: the first header cell lies right of the last.
    const cells = list.locator('thead th');
    // Every header is in Urdu, the actions column's too.
    expect(await list.locator('thead').innerText()).not.toMatch(/[A-Za-z]/);
    const first = await cells.first().boundingBox();
    const last = await cells.last().boundingBox();
    expect(first && last && first.x > last.x).toBe(true);
    await screenshot('customers-ur.png');

    await page.locator('[data-customers] [data-tab="regions"]').click();
    await page.locator('[data-page="region-list"]').waitFor();
    expect(await page.locator('[data-page="region-list"]').innerText()).toContain('Gulberg');
    expect(await page.locator('[data-page="region-list"] thead').innerText()).not.toMatch(/[A-Za-z]/);
    await screenshot('regions-ur.png');

    await page.locator('[data-customers] [data-tab="list"]').click();
    await list.waitFor();
    await list.locator('header button').last().click();
    const form = customerForm();
    await form.waitFor();
    expect(await form.evaluate((el) => getComputedStyle(el).direction)).toBe('rtl');
    await screenshot('customer-editor-ur.png');
    // An empty region box shows its hint from the right, as the fields around it do.
    const regionBox = form.getByRole('combobox', { name: 'علاقہ' });
    expect(await regionBox.evaluate((el) => getComputedStyle(el).direction)).toBe('rtl');
    await page.keyboard.press('Escape');
    await form.waitFor({ state: 'detached' });

    const suppliers = await openPage('suppliers', 'supplier');
    expect(await suppliers.evaluate((el) => getComputedStyle(el).direction)).toBe('rtl');
    // No supplier is left by now: the empty list speaks Urdu too.
    const empty = await suppliers.innerText();
    expect(empty).toMatch(/[\u0600-\u06FF]{3}/);
    expect(empty).not.toContain('No suppliers yet');
    await screenshot('suppliers-ur.png');
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'en'));
    await reload(page);
    expect(problems).toEqual([]);
  });

  it('says in Urdu, not as a code, that a customer deleted elsewhere cannot be deleted again', async () => {
    await sql(
      "INSERT INTO customers (id, business_id, device_id, name, active, created_at) SELECT ?, business_id, device_id, 'Tariq Sons', 1, created_at FROM customers LIMIT 1",
      [crypto.randomUUID()],
    );
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'ur'));
    await reload(page);
    const list = await openPage('customers/list', 'customer');
    await partyRow('Tariq Sons').waitFor();
    // Another device deletes it while this list still shows it.
    await sql("UPDATE customers SET deleted_at = created_at WHERE name = 'Tariq Sons'");
    await partyRow('Tariq Sons').getByRole('button', { name: 'حذف کریں' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'حذف کریں' }).click();
    const alert = list.getByRole('alert');
    await alert.waitFor();
    expect(await alert.innerText()).toBe('وہ گاہک یا سپلائر اب موجود نہیں۔');
    await screenshot('customers-ur-delete-failed.png');
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'en'));
    await reload(page);
  });
});

describe('a confirmation closed just before', () => {
  beforeAll(async () => {
    await sql(
      "INSERT INTO customers (id, business_id, device_id, name, active, created_at) SELECT ?, id, (SELECT device_id FROM users LIMIT 1), 'Waqar Stores', 1, '2026-01-01 00:00:00' FROM businesses LIMIT 1",
      [crypto.randomUUID()],
    );
    // The page is still on the customers list the last test reloaded, and may have read it before this row
    // went in; going to the same address again only moves within the page, so it reads the list afresh here.
    await reload(page);
  });

  // Closing a confirmation steps back over its history entry a moment later;
  // a second one opened while that step is on its way was closed by it.
  it('keeps a second confirmation opened in that moment open, and Back closes it', async () => {
    await openPage('customers/list', 'customer');
    await partyRow('Waqar Stores').getByRole('button', { name: 'Hide' }).click();
    const confirm = page.getByRole('alertdialog');
    await confirm.waitFor();
    await page.evaluate(() => {
      const realBack = history.back.bind(history);
      history.back = () => {
        history.back = realBack;
        realBack();
        // Asked for and not yet taken: the second one opens now.
        const row = [...document.querySelectorAll('[data-page="customer-list"] tbody tr')].find((tr) => tr.textContent.includes('Waqar Stores'));
        row?.querySelector<HTMLElement>('button[aria-label="Hide"]')?.click();
      };
    });
    await confirm.getByRole('button', { name: 'Cancel' }).click();
    const marker = () => page.evaluate(() => typeof (history.state as Record<string, unknown> | null)?.__dialogId);
    await expect.poll(marker).toBe('number');
    await confirm.waitFor();
    await page.goBack();
    await confirm.waitFor({ state: 'detached' });
    await expect.poll(marker).toBe('undefined');
    expect(await partyRow('Waqar Stores').count()).toBe(1);
    expect(problems).toEqual([]);
  });
});
