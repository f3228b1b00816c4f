/**
 * A customer's ledger on the payment desk in a real browser against the
 * real binary: rows of an invoice that had goods returned show its steps
 * ("Invoice" 1,000 then "Invoice now" 800) with the history in their
 * tooltip, rows of a cancelled invoice say "Invoice deleted", the new-entry
 * dialog explains the chosen kind and finds staff by job title; and at
 * phone width (390 px) the ledger is cards that fit the screen, in English
 * and in Urdu, right to left. A ledger of 300 rows draws only those in
 * view and reaches its oldest row by scrolling. On the supplier desk a
 * payment is made and reversed.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NativeServer } from '../web/test/native-server.ts';
import { openOwnDevice, reload, screenshot, setUpDeviceThroughScreens, sql as sqlOn, type OwnDevice } from './browser.ts';

const ADMIN = { businessName: 'Zaib Garments', name: 'Farah Naz', pin: '86420' };
const CUSTOMER = 'Kashif Traders';
const RETURNED = 'INV-ZG-000011';
const CANCELLED = 'INV-ZG-000012';

let device: OwnDevice | undefined;
let server: NativeServer;
let page: Page;
let problems: string[];
let customerId = '';

const sql = <T = Record<string, unknown>>(query: string, values: unknown[] = []) => sqlOn<T>(page, query, values);
/** A database time some hours ago, inside the ledger's default 30 days. */
const hoursAgo = (h: number) => new Date(Date.now() - h * 3_600_000).toISOString().slice(0, 19).replace('T', ' ');

beforeAll(async () => {
  device = await openOwnDevice();
  ({ server, page, problems } = device);
  await setUpDeviceThroughScreens(page, server.launchUrl, ADMIN);
  const [business] = await sql<{ id: string }>('SELECT id FROM businesses');
  const [user] = await sql<{ device_id: string }>('SELECT device_id FROM users LIMIT 1');
  const scope = [business?.id, user?.device_id];
  customerId = crypto.randomUUID();
  await sql('INSERT INTO customers (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', [customerId, ...scope, CUSTOMER, hoursAgo(200)]);
  await sql("INSERT INTO users (id, business_id, device_id, name, pin_hash, role, job_title, created_at) VALUES (?, ?, ?, 'Bilal Ahmed', 'x', 'cashier', 'Recovery officer', ?)", [
    crypto.randomUUID(),
    ...scope,
    hoursAgo(200),
  ]);
  const invoice = "INSERT INTO sales_invoices (id, business_id, device_id, customer_id, invoice_no, type, ref_invoice_id, status, total_cents, created_at, deleted_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  await sql(invoice, ['inv-r', ...scope, customerId, RETURNED, 'invoice', null, 'confirmed', 100_000, hoursAgo(50), null]);
  await sql(invoice, ['cn-r', ...scope, customerId, 'CR-ZG-000001', 'credit_note', 'inv-r', 'confirmed', 20_000, hoursAgo(40), null]);
  await sql(invoice, ['inv-c', ...scope, customerId, CANCELLED, 'invoice', null, 'cancelled', 5_000, hoursAgo(30), hoursAgo(20)]);
  const row = 'INSERT INTO customer_transactions (id, business_id, device_id, customer_id, type, amount_cents, invoice_id, reference, txn_no, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)';
  await sql(row, [crypto.randomUUID(), ...scope, customerId, 'invoice', 100_000, 'inv-r', RETURNED, 'CTX-000001', hoursAgo(50)]);
  await sql(row, [crypto.randomUUID(), ...scope, customerId, 'credit_note', 20_000, 'inv-r', 'CR-ZG-000001', 'CTX-000002', hoursAgo(40)]);
  await sql(row, [crypto.randomUUID(), ...scope, customerId, 'invoice', 5_000, 'inv-c', CANCELLED, 'CTX-000003', hoursAgo(30)]);
  await sql(row, [crypto.randomUUID(), ...scope, customerId, 'credit_note', 5_000, 'inv-c', CANCELLED, 'CTX-000004', hoursAgo(20)]);
  await reload(page);
}, 120_000);

afterAll(async () => {
  await device?.close();
});

async function openLedger(): Promise<void> {
  await page.goto(`${server.baseUrl}/#/payments/customers?customer=${customerId}`);
  await page.locator('[data-party-ledger] [data-ledger-row]').first().waitFor();
}

const markOf = (code: string) => page.locator(`[data-ledger-row="${code}"] [data-invoice-mark]`);
const digits = (text: string) => text.replace(/\D/g, '');

describe('invoice standing on the customer desk', () => {
  it('steps a returned invoice from 1,000 to 800 now and marks a cancelled one deleted', async () => {
    await openLedger();
    await expect.poll(() => markOf('CTX-000002').count()).toBe(1);
    expect(await markOf('CTX-000001').getAttribute('data-invoice-mark')).toBe('step');
    expect(await markOf('CTX-000001').innerText()).toMatch(/^Invoice 1,000/);
    expect(await markOf('CTX-000002').getAttribute('data-invoice-mark')).toBe('now');
    expect(await markOf('CTX-000002').innerText()).toMatch(/^Invoice now 800/);
    for (const code of ['CTX-000003', 'CTX-000004']) expect(await markOf(code).innerText()).toBe('Invoice deleted');
    const tip = (await markOf('CTX-000002').getAttribute('title')) ?? '';
    const lines = tip.split('\n');
    expect(lines[0]).toBe(RETURNED);
    expect(lines[1]).toMatch(/^.+ \+1,000 → 1,000 • \d\d\/\d\d\/\d{4}$/);
    expect(lines[2]).toMatch(/^.+ −200 → 800 • \d\d\/\d\d\/\d{4}$/);
    expect(lines.at(-1)).toBe('Invoice now 800');
    expect((await markOf('CTX-000004').getAttribute('title'))?.split('\n').at(-1)).toBe('Invoice deleted');
    // The page's own tooltip shows the history line by line.
    await markOf('CTX-000002').hover();
    const shown = page.locator('[data-slot="title-tooltip"]');
    await expect.poll(() => shown.innerText()).toContain('Invoice now 800');
    await screenshot(page, 'standing-en.png', 'ledger-standing');
    // The reference column opens the invoice it names.
    await page.locator(`[data-ledger-row="CTX-000001"] [data-doc-ref="${RETURNED}"]`).click();
    const opened = page.getByRole('dialog');
    await expect.poll(() => opened.innerText()).toContain(RETURNED);
    await page.keyboard.press('Escape');
    await opened.waitFor({ state: 'detached' });
    // The closed dialog steps back over its history entry a moment later; the next test's page load must not meet that step.
    await page.waitForFunction(() => (history.state as Record<string, unknown> | null)?.__dialogId === undefined);
    expect(problems).toEqual([]);
  });

  it('explains the chosen kind and finds the staff member by job title', async () => {
    await openLedger();
    await page.locator('[data-add-entry]').click();
    const dialog = page.locator('[data-entry-dialog="customer"]');
    await dialog.waitFor();
    expect(await dialog.locator('[data-entry-help]').innerText()).toBe('The customer paid you. Lowers what they owe.');
    await dialog.locator('[data-entry-type]').click();
    await page.locator('[data-entry-kind="credit_adjustment"]').click();
    expect(await dialog.locator('[data-entry-help]').innerText()).toBe('Take off an amount — e.g. a discount, a write-off or a wrong entry.');
    // The closing kind menu hands the focus back to a select of the dialog; type once it has, as a person would.
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('data-slot'))).toBe('select-trigger');
    await dialog.locator('[data-handled-by] input').fill('recovery');
    await page.getByRole('option', { name: /Bilal Ahmed/ }).click();
    expect(await dialog.locator('[data-handled-by] input').inputValue()).toBe('Bilal Ahmed');
    await screenshot(page, 'entry-en.png', 'ledger-standing');
    await dialog.getByLabel('Amount *').fill('50');
    await dialog.locator('[data-entry-save]').click();
    await dialog.waitFor({ state: 'detached' });
    expect(await sql("SELECT type, amount_cents, reference FROM customer_transactions WHERE type = 'credit_adjustment'")).toEqual([
      { type: 'credit_adjustment', amount_cents: 5000, reference: 'Bilal Ahmed' },
    ]);
    expect(problems).toEqual([]);
  });
});

describe('the ledger search', () => {
  it('finds rows by a number typed in Arabic or Urdu digits, by letters and digits and by reference, in Arabic', async () => {
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'ar'));
    await reload(page);
    await openLedger();
    await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    const box = page.locator('[data-ledger-search]');
    const shown = () => page.locator('[data-party-ledger] [data-ledger-row]').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-ledger-row')));
    // The entry made through the dialog above takes a number drawn from this device's id ("CTX-4E0461-01"): one
    // whose second part begins with a 4 begins with "ctx4" as typed, and is rightly found too, as the newest row.
    const [made] = await sql<{ txn_no: string }>("SELECT txn_no FROM customer_transactions WHERE type = 'credit_adjustment'");
    const code = made?.txn_no ?? '';
    const beginsCtx4 = code.replace(/-/g, '').toLowerCase().startsWith('ctx4');
    const cases: [string, string[]][] = [
      ['٠٠٠٠٠٢', ['CTX-000002']],
      ['۰۰۰۰۰۳', ['CTX-000003']],
      ['ctx4', beginsCtx4 ? [code, 'CTX-000004'] : ['CTX-000004']],
      ['inv12', ['CTX-000004', 'CTX-000003']],
      ['CR-ZG-000001', ['CTX-000002']],
    ];
    for (const [typed, codes] of cases) {
      await box.fill(typed);
      await expect.poll(shown, { message: typed }).toEqual(codes);
    }
    await box.fill('٠٠٠٠٠٢');
    await expect.poll(shown).toEqual(['CTX-000002']);
    await screenshot(page, 'search-ar.png', 'ledger-standing');
    // A search that finds nothing in a period that has rows says so, not that the period is empty.
    await box.fill('لا شيء');
    await expect.poll(shown).toEqual([]);
    expect(await page.locator('[data-party-ledger] [data-ledger-empty]').innerText()).toBe('لا توجد معاملات في هذه الفترة تطابق البحث.');
    await screenshot(page, 'search-none-ar.png', 'ledger-standing');
    await page.locator('[data-party-ledger] [data-show-all]').click();
    await expect.poll(async () => (await shown()).length).toBeGreaterThan(0);
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'en'));
    expect(problems).toEqual([]);
  });
});

describe('at phone width', () => {
  it.each(['en', 'ur'] as const)('draws the ledger as cards that fit 390 px (%s)', async (locale) => {
    await page.setViewportSize({ width: 390, height: 844 });
    await page.evaluate((code) => localStorage.setItem('quillmer-locale', code), locale);
    await reload(page);
    await openLedger();
    const ledger = page.locator('[data-party-ledger]');
    await expect.poll(() => ledger.locator('[data-ledger-card]').count()).toBe(5);
    expect(await ledger.locator('table').count()).toBe(0);
    expect(digits(await ledger.locator('[data-ledger-row="CTX-000002"] [data-running]').innerText())).toBe('800');
    if (locale === 'ur') {
      expect(await ledger.evaluate((el) => getComputedStyle(el).direction)).toBe('rtl');
      expect(await markOf('CTX-000002').innerText()).toMatch(/^انوائس اب/);
    }
    // Nothing sticks out sideways: the page does not scroll horizontally.
    expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(390);
    await screenshot(page, `phone-${locale}.png`, 'ledger-standing');
    expect(problems).toEqual([]);
  });
});

describe('a long ledger', () => {
  it('draws only the rows in view and scrolls down to the oldest of 300', async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'en'));
    const [owner] = await sql<{ business_id: string; device_id: string }>('SELECT business_id, device_id FROM customers WHERE id = ?', [customerId]);
    const longId = crypto.randomUUID();
    await sql('INSERT INTO customers (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', [longId, owner?.business_id, owner?.device_id, 'Long Ledger Co', hoursAgo(400)]);
    // 300 payments of 1.00, one a minute, the oldest numbered LNG-0001.
    await sql(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
       INSERT INTO customer_transactions (id, business_id, device_id, customer_id, type, amount_cents, txn_no, created_at)
       SELECT 'long-' || i, ?, ?, ?, 'payment', 100, printf('LNG-%04d', i), datetime('now', '-' || (400 - i) || ' minutes') FROM n`,
      [owner?.business_id, owner?.device_id, longId],
    );
    await reload(page);
    await page.goto(`${server.baseUrl}/#/payments/customers?customer=${longId}`);
    const table = page.locator('[data-ledger-table="virtual"]');
    await table.locator('[data-ledger-row="LNG-0300"]').waitFor();
    const drawn = await table.locator('[data-ledger-row]').count();
    expect(drawn).toBeGreaterThan(5);
    expect(drawn).toBeLessThan(100);
    await expect
      .poll(async () => {
        await table.evaluate((el) => el.scrollTo(0, el.scrollHeight));
        return table.locator('[data-ledger-row="LNG-0001"]').count();
      })
      .toBe(1);
    // The oldest payment leaves the customer 1.00 in advance: 300 paid, 299 of them after it.
    expect(await table.locator('[data-ledger-row="LNG-0001"] [data-running]').innerText()).toMatch(/^[-−]?1(\.00)?$/);
    expect(problems).toEqual([]);
  });
});

describe('the supplier desk', () => {
  it('makes a payment of 200 against 500 owed and reverses it', async () => {
    const [owner] = await sql<{ business_id: string; device_id: string }>('SELECT business_id, device_id FROM customers WHERE id = ?', [customerId]);
    const supplierId = crypto.randomUUID();
    await sql('INSERT INTO suppliers (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', [supplierId, owner?.business_id, owner?.device_id, 'Shafiq Fabrics', hoursAgo(100)]);
    await sql("INSERT INTO supplier_transactions (id, business_id, device_id, supplier_id, type, amount_cents, txn_no, created_at) VALUES (?, ?, ?, ?, 'invoice', 50000, 'STX-000001', ?)", [
      crypto.randomUUID(),
      owner?.business_id,
      owner?.device_id,
      supplierId,
      hoursAgo(10),
    ]);
    await reload(page);
    await page.goto(`${server.baseUrl}/#/payments/suppliers?supplier=${supplierId}`);
    const ledger = page.locator('[data-party-ledger]');
    await expect.poll(() => ledger.locator('[data-party-balance]').innerText()).toContain('500');
    await page.locator('[data-add-entry]').click();
    const dialog = page.locator('[data-entry-dialog="supplier"]');
    await dialog.waitFor();
    expect(await dialog.locator('[data-entry-help]').innerText()).toBe('You paid the supplier. Lowers what you owe them.');
    await dialog.getByLabel('Amount *').fill('200');
    await dialog.locator('[data-entry-save]').click();
    await dialog.waitFor({ state: 'detached' });
    const paid = await sql<{ txn_no: string }>("SELECT txn_no FROM supplier_transactions WHERE supplier_id = ? AND type = 'payment'", [supplierId]);
    expect(paid).toHaveLength(1);

    await page.goto(`${server.baseUrl}/#/payments/suppliers?supplier=${supplierId}`);
    await expect.poll(() => ledger.locator('[data-party-balance]').innerText()).toContain('300');
    await ledger.locator(`[data-ledger-row="${paid[0]?.txn_no ?? ''}"] [data-reverse]`).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Reverse' }).click();
    await page.getByRole('status').getByText('Entry reversed.').waitFor();
    await expect.poll(() => ledger.locator('[data-party-balance]').innerText()).toContain('500');
    expect(await ledger.locator('[data-reverse]').count()).toBe(0);
    expect(await ledger.locator(`[data-ledger-row="${paid[0]?.txn_no ?? ''}"] [data-reversed]`).count()).toBe(1);
    expect(problems).toEqual([]);
  });
});
