/**
 * The sales invoice screens in a real browser against the real binary: a
 * whole invoice typed by keyboard with a simulated wedge scanner, saved and
 * printed with Ctrl+Shift+Enter (the print container looked at); a draft
 * back after a reload and gone after the save; a return of 4 of 10 and a
 * cancel seen in the lists; an edit below the returned quantity blocked;
 * one invoice printed in Urdu, right to left. Screenshots go to
 * test-results/sales-invoices/.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { goTo, countPrintCalls, type OwnDevice, printCalls, reload, scanCodes, screenshot as screenshotOf, seedSignedInOwner, sql as sqlOn, openAtDeviceSetup, sqlNow } from './browser.ts';

const BUSINESS_ID = '3b9c1f52-7a4e-4d8b-9e21-5c6d7e8f9a01';
const USER = { id: 'u-owner-inv', name: 'Naveed Akhtar', role: 'admin' };
const SOAP_CODE = '8964000123457';
const TEA_CODE = '8964000765432';
const SALT_CODE = '8964000555552';

let device: OwnDevice | undefined;
let page: Page;
let problems: string[];

beforeAll(async () => {
  // Printing opens no system dialog here: each call is counted instead.
  device = await openAtDeviceSetup(countPrintCalls);
  ({ page, problems } = device);
  await seed();
}, 120_000);

afterAll(async () => {
  await device?.close();
});

const sql = <T = Record<string, unknown>>(query: string, values: unknown[] = []) => sqlOn<T>(page, query, values);
const screenshot = (name: string) => screenshotOf(page, name, 'sales-invoices');
const prints = () => printCalls(page);

/** A business, its owner signed in, a customer and two items with barcodes (stock is not kept). */
async function seed(): Promise<void> {
  const now = sqlNow();
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Karachi Wholesale', user: USER, now });
  for (const [pid, name, vid, sku, price, code] of [
    ['p-soap', 'Lemon Soap', 'v-soap', 'SOAP-1', 12_000, SOAP_CODE],
    ['p-tea', 'Green Tea', 'v-tea', 'TEA-1', 45_000, TEA_CODE],
  ] as const) {
    await sql('INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', [pid, BUSINESS_ID, deviceId, name, now]);
    await sql('INSERT INTO variants (id, business_id, device_id, product_id, sku, barcode, price_cents, track_quantity, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?)', [
      vid,
      BUSINESS_ID,
      deviceId,
      pid,
      sku,
      code,
      price,
      now,
    ]);
  }
  // An item sold without a SKU of its own.
  await sql('INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', ['p-salt', BUSINESS_ID, deviceId, 'Rock Salt', now]);
  await sql('INSERT INTO variants (id, business_id, device_id, product_id, sku, barcode, price_cents, track_quantity, created_at) VALUES (?, ?, ?, ?, NULL, ?, ?, 0, ?)', [
    'v-salt',
    BUSINESS_ID,
    deviceId,
    'p-salt',
    SALT_CODE,
    15_000,
    now,
  ]);
  await sql('INSERT INTO customers (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', ['c-zafar', BUSINESS_ID, deviceId, 'Zafar Stores', now]);
}

async function go(hash: string): Promise<void> {
  await goTo(page, hash);
}

/** A wedge scanner: the code's keys back to back, then Enter, however busy the machine. */
async function scan(code: string): Promise<void> {
  await scanCodes(page, code);
}

const editor = () => page.locator('[data-page="sales-invoice-editor"]');
const row = (i: number) => editor().locator(`tr[data-row="${i}"]`);

async function typeCustomer(name: string): Promise<void> {
  const box = editor().getByRole('combobox', { name: 'Customer' }).or(editor().getByLabel('Customer', { exact: true })).first();
  await box.click();
  await box.fill(name);
  await page.keyboard.press('Escape');
}

describe('sales invoices', () => {
  it('writes an invoice by keyboard and scanner, saves and prints it with Ctrl+Shift+Enter', async () => {
    await go('#/sales/new');
    await reload(page);
    await editor().waitFor();
    await typeCustomer('Rashid Traders');
    await editor().locator('[data-add-row]').click();
    await scan(SOAP_CODE);
    // The scanner repeating itself within 800 ms adds nothing.
    await scan(SOAP_CODE);
    await expect.poll(() => row(0).getByLabel('SKU 1').inputValue()).toBe('SOAP-1');
    expect(await editor().locator('tr[data-row]').count()).toBe(1);
    const qty = row(0).getByLabel('Qty 1');
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Qty 1');
    await qty.fill('10');
    // A person's Enter comes well after the scanner's burst.
    await page.waitForTimeout(300);
    await page.keyboard.press('Enter');
    await expect.poll(() => editor().locator('tr[data-row]').count()).toBe(2);
    // The next scan comes after the repeat window of the last one.
    await page.waitForTimeout(850);
    await scan(TEA_CODE);
    await expect.poll(() => row(1).getByLabel('SKU 2').inputValue()).toBe('TEA-1');
    await row(1).getByLabel('Qty 2').fill('2');
    // A typed Total sets the line's discount: 2 teas for 850 instead of 900.
    await row(1).getByLabel('Total 2').fill('850');
    await row(1).getByLabel('Total 2').press('Tab');
    await expect.poll(() => editor().locator('[data-figure="total"]').textContent()).toContain('2,050');
    await screenshot('editor-en.png');

    await page.keyboard.press('Control+Shift+Enter');
    await expect.poll(prints, { timeout: 20_000 }).toBe(1);
    const [inv] = await sql<{ id: string; invoice_no: string; total_cents: number; customer_name: string }>(
      'SELECT s.id, s.invoice_no, s.total_cents, c.name AS customer_name FROM sales_invoices s JOIN customers c ON c.id = s.customer_id',
    );
    expect(inv).toMatchObject({ total_cents: 205_000, customer_name: 'Rashid Traders' });
    const lines = await sql<{ qty: number; discount_cents: number }>('SELECT qty, discount_cents FROM sales_invoice_items WHERE invoice_id = ? ORDER BY rowid', [inv?.id]);
    expect(lines).toEqual([{ qty: 100_000, discount_cents: 0 }, { qty: 20_000, discount_cents: 5_000 }]);

    // The print container holds the invoice's rows as printed.
    const container = page.locator('#invoice-print-container');
    expect(await container.locator('[data-invoice-print]').getAttribute('data-invoice-print')).toBe(inv?.invoice_no);
    const printed = await container.locator('[data-print-row]').evaluateAll((rows) => rows.map((r) => [...r.querySelectorAll('td')].map((td) => td.textContent?.trim())));
    expect(printed).toEqual([
      ['1.', 'Lemon SoapSOAP • 1', '10', '120.00', '—', '120.00', '1200.00'],
      ['2.', 'Green TeaTEA • 1', '2', '450.00', '5.6%', '425.00', '850.00'],
    ]);
    expect(await container.locator('[data-line="total"]').textContent()).toBe('2050.00');
    // A new invoice after printing starts empty again, and its draft is gone.
    await expect.poll(() => editor().locator('tr[data-row]').count()).toBe(0);
    expect(await page.evaluate(() => Object.keys(localStorage).filter((k) => k.includes('sales-invoice-draft')))).toEqual([]);
  });

  it('keeps a draft across a reload and drops it after the save', async () => {
    await page.evaluate(() => {
      for (const k of Object.keys(localStorage)) if (k.includes('sales-invoice-draft')) localStorage.removeItem(k);
    });
    await go('#/sales/new');
    await reload(page);
    await editor().waitFor();
    await typeCustomer('Zafar Stores');
    await editor().locator('[data-add-row]').click();
    await scan(TEA_CODE);
    await expect.poll(() => row(0).getByLabel('SKU 1').inputValue()).toBe('TEA-1');
    const draft = () => page.evaluate(() => localStorage.getItem('quillmer-sales-invoice-draft'));
    await editor().getByRole('radio', { name: 'Paid in full' }).click();
    // Reloaded once the draft holds the choice (it also changes as the scanned line settles).
    await expect.poll(draft).toContain('"paymentMode":"full"');
    await reload(page);
    await editor().waitFor();
    await expect.poll(() => row(0).getByLabel('SKU 1').inputValue()).toBe('TEA-1');
    expect(await editor().getByRole('radio', { name: 'Paid in full' }).getAttribute('aria-checked')).toBe('true');
    await page.keyboard.press('Control+Enter');
    await expect.poll(() => page.evaluate(() => window.location.hash)).toContain('/sales/invoices');
    expect(await page.evaluate(() => Object.keys(localStorage).filter((k) => k.includes('sales-invoice-draft')))).toEqual([]);
    const paid = await sql<{ paid_cents: number; total_cents: number }>('SELECT paid_cents, total_cents FROM sales_invoices ORDER BY created_at DESC, rowid DESC LIMIT 1');
    expect(paid).toEqual([{ paid_cents: 45_000, total_cents: 45_000 }]);
  });

  it('returns 4 of 10, blocks an edit below the returned quantity, and shows a cancel in the lists', async () => {
    const [first] = await sql<{ id: string; invoice_no: string }>("SELECT id, invoice_no FROM sales_invoices WHERE total_cents = 205000");
    await go('#/sales/invoices');
    await reload(page);
    const listRow = page.locator(`[data-invoice-row="${String(first?.invoice_no)}"]`);
    await listRow.waitFor();
    await listRow.click();
    const dialog = page.locator('[data-invoice-dialog]');
    await expect.poll(() => dialog.getAttribute('data-invoice-dialog')).toBe(first?.invoice_no);
    await dialog.getByRole('button', { name: 'New return' }).click();
    const ret = page.locator('[data-sales-return]');
    await ret.locator('[data-return-line="0"] input').fill('4');
    await expect.poll(() => ret.locator('[data-giving-back]').textContent()).toContain('480');
    await ret.locator('[data-submit-return]').click();
    await expect.poll(() => page.locator('[data-sales-return]').count()).toBe(0);
    const notes = await sql<{ total_cents: number }>("SELECT total_cents FROM sales_invoices WHERE type = 'credit_note'");
    expect(notes).toEqual([{ total_cents: 48_000 }]);
    await page.keyboard.press('Escape');

    // The list shows the net after the return with the gross struck through.
    await go('#/sales/invoices');
    await expect.poll(() => listRow.locator('xpath=ancestor::tr').locator('[data-amount]').textContent()).toContain('1,570');

    // Editing below the returned 4 shows the blocking notice, and the service refuses the save.
    await go(`#/sales/edit/${String(first?.id)}`);
    await editor().waitFor();
    await row(0).getByLabel('Qty 1').fill('3');
    await expect.poll(() => editor().locator('[data-returned-notice]').textContent()).toContain('4 returned, 3 entered');
    await editor().locator('[data-save]').click();
    await expect.poll(() => editor().locator('[data-form-error]').textContent()).toContain('Cannot be less than the quantity already returned');
    await row(0).getByLabel('Qty 1').fill('10');

    // The second invoice is cancelled from the list and leaves it.
    await go('#/sales/invoices');
    await page.locator('[data-invoice-row]').first().waitFor();
    const [second] = await sql<{ invoice_no: string }>('SELECT invoice_no FROM sales_invoices WHERE total_cents = 45000');
    const other = page.locator(`[data-invoice-row="${String(second?.invoice_no)}"]`).locator('xpath=ancestor::tr');
    await other.getByRole('button', { name: 'Cancel invoice' }).click();
    await page.locator('[data-delete-invoice] input').fill('Wrong customer');
    await page.locator('[data-confirm-delete]').click();
    await expect.poll(() => page.locator(`[data-invoice-row="${String(second?.invoice_no)}"]`).count()).toBe(0);
    const [cancelled] = await sql<{ status: string }>('SELECT status FROM sales_invoices WHERE invoice_no = ?', [second?.invoice_no]);
    expect(cancelled?.status).toBe('cancelled');

    await go('#/sales/returns');
    await page.locator('[data-return-row]').first().waitFor();
    expect(await page.locator('[data-return-row]').count()).toBe(1);
    await screenshot('returns-en.png');
  });

  it('prints an invoice in Urdu, right to left', async () => {
    const [first] = await sql<{ id: string; invoice_no: string }>("SELECT id, invoice_no FROM sales_invoices WHERE total_cents = 205000");
    await page.evaluate(() => { localStorage.setItem('quillmer-locale', 'ur'); });
    await go(`#/sales/invoices?dialog=invoice-print&dialog_id=${String(first?.id)}`);
    await reload(page);
    const dialog = page.locator('[data-invoice-dialog]');
    await expect.poll(() => dialog.getAttribute('data-invoice-dialog')).toBe(first?.invoice_no);
    await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    const before = await prints();
    await dialog.locator('[data-print-button]').click();
    await expect.poll(prints).toBe(before + 1);
    const container = page.locator('#invoice-print-container');
    expect(await container.locator('[data-print-rows] th').first().textContent()).toBe('#');
    expect(await container.textContent()).toContain(String(first?.invoice_no));
    await screenshot('invoice-ur.png');
    expect(problems).toEqual([]);
  });

  it('leaves the editor after its own save, and a second edit of the same invoice saves as well', async () => {
    const [first] = await sql<{ id: string }>("SELECT id FROM sales_invoices WHERE type = 'invoice' AND total_cents = 205000");
    await page.evaluate(() => { localStorage.setItem('quillmer-locale', 'en'); });
    await go('#/sales/invoices');
    await reload(page);
    await page.locator('[data-invoice-row]').first().waitFor();
    for (const qty of ['11', '12']) {
      await go(`#/sales/edit/${String(first?.id)}`);
      await editor().waitFor();
      await row(0).getByLabel('Qty 1').fill(qty);
      await editor().locator('[data-save]').click();
      // Saved: back on the list, no "unsaved changes" question and no conflict with its own earlier save.
      await editor().waitFor({ state: 'detached' });
      await page.locator('[data-invoice-row]').first().waitFor();
      expect(await page.getByRole('alertdialog').count()).toBe(0);
      expect(await sql<{ qty: number }>("SELECT qty FROM sales_invoice_items WHERE invoice_id = ? AND variant_id = 'v-soap'", [first?.id])).toEqual([{ qty: Number(qty) * 10_000 }]);
    }
    expect(await sql<{ edit_count: number }>('SELECT edit_count FROM sales_invoices WHERE id = ?', [first?.id])).toEqual([{ edit_count: 2 }]);
    expect(problems).toEqual([]);
  });

  it('says a line\'s item has no SKU and names the most discount the line allows, in English and in Urdu', async () => {
    await page.evaluate(() => {
      localStorage.setItem('quillmer-locale', 'en');
      for (const k of Object.keys(localStorage)) if (k.includes('sales-invoice-draft')) localStorage.removeItem(k);
    });
    await go('#/sales/new');
    await reload(page);
    await editor().waitFor();
    await editor().locator('[data-add-row]').click();
    await scan(SALT_CODE);
    // By column, so the same boxes are found under the Urdu labels too.
    const sku = row(0).locator('td').nth(2).locator('input');
    const discount = row(0).locator('td').nth(5).locator('input');
    await expect.poll(() => sku.getAttribute('placeholder')).toBe('No SKU');
    expect(await sku.inputValue()).toBe('');
    // One salt at 150: the line's discount can go up to its whole price, or to the 30 percent cap.
    expect(await discount.getAttribute('title')).toMatch(/^The most discount allowed on this line\. (30%|150(\.00)?)$/);

    // The draft comes back in Urdu with the same line, once it holds the line.
    await expect.poll(() => page.evaluate(() => localStorage.getItem('quillmer-sales-invoice-draft'))).toContain('"variant_id":"v-salt"');
    await page.evaluate(() => { localStorage.setItem('quillmer-locale', 'ur'); });
    await reload(page);
    await editor().waitFor();
    await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    await expect.poll(() => sku.getAttribute('placeholder')).toBe('کوئی SKU نہیں');
    expect(await discount.getAttribute('title')).toMatch(/^اس لائن پر زیادہ سے زیادہ اجازت شدہ رعایت۔ /);
    await screenshot('no-sku-ur.png');
    expect(problems).toEqual([]);
  });

  it('finds the invoice to return by the customer\'s name or phone, its amount or part of its number, and never a deleted one', async () => {
    await sql("UPDATE customers SET phone = '0300-1234567' WHERE name = 'Rashid Traders'");
    const [rashid] = await sql<{ invoice_no: string; total_cents: number }>(
      "SELECT s.invoice_no, s.total_cents FROM sales_invoices s JOIN customers c ON c.id = s.customer_id WHERE c.name = 'Rashid Traders' AND s.type = 'invoice'",
    );
    const [zafar] = await sql<{ invoice_no: string }>("SELECT s.invoice_no FROM sales_invoices s JOIN customers c ON c.id = s.customer_id WHERE c.name = 'Zafar Stores' AND s.type = 'invoice' AND s.status = 'cancelled'");
    const number = String(rashid?.invoice_no);
    await page.evaluate(() => { localStorage.setItem('quillmer-locale', 'en'); });
    await go('#/sales/returns');
    await reload(page);
    await page.locator('[data-create-return]').click();
    const dialog = page.locator('[data-sales-return]');
    const box = dialog.getByRole('combobox');
    const options = () => page.getByRole('option').allTextContents();
    for (const typed of ['rashid', 'Rashid Traders', '03001234567', String((rashid?.total_cents ?? 0) / 100), number.slice(-4), number.slice(0, -1)]) {
      await box.fill(typed);
      await expect.poll(options, { message: typed }).toEqual([expect.stringContaining(number)]);
    }
    // The deleted invoice of Zafar Stores is never offered, by name or by number.
    for (const typed of ['zafar', String(zafar?.invoice_no)]) {
      await box.fill(typed);
      await expect.poll(options, { message: typed }).toEqual([]);
    }
    await box.fill('rashid');
    await page.getByRole('option', { name: new RegExp(number) }).click();
    await dialog.locator('[data-return-line="0"]').waitFor();
    await page.keyboard.press('Escape');

    // In Urdu, right to left, the name finds it too.
    await page.evaluate(() => { localStorage.setItem('quillmer-locale', 'ur'); });
    await reload(page);
    await page.locator('[data-create-return]').click();
    await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    await dialog.getByRole('combobox').fill('rashid');
    await expect.poll(options).toEqual([expect.stringContaining(number)]);
    await screenshot('return-pick-ur.png');
    await page.keyboard.press('Escape');
    await page.evaluate(() => { localStorage.setItem('quillmer-locale', 'en'); });
    expect(problems).toEqual([]);
  });

  it('finds an invoice made after a first search by the same words in a return dialog opened afterwards', async () => {
    await page.evaluate(() => {
      for (const k of Object.keys(localStorage)) if (k.includes('sales-invoice-draft')) localStorage.removeItem(k);
    });
    await go('#/sales/returns');
    await reload(page);
    const dialog = page.locator('[data-sales-return]');
    const options = () => page.getByRole('option').allTextContents();
    const words = ['rashid', '03001234567', 'INV'];
    const before = new Map<string, string[]>();
    await page.locator('[data-create-return]').click();
    for (const typed of words) {
      await dialog.getByRole('combobox').fill(typed);
      await expect.poll(async () => (await options()).length, { message: typed }).toBeGreaterThan(0);
      before.set(typed, await options());
    }
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    // A new invoice for the same customer, made in the same page without a reload.
    await go('#/sales/new');
    await editor().waitFor();
    await typeCustomer('Rashid Traders');
    await editor().locator('[data-add-row]').click();
    await scan(TEA_CODE);
    await expect.poll(() => editor().locator('tr[data-row] input[aria-label^="SKU"]').evaluateAll((boxes) => boxes.map((b) => (b as HTMLInputElement).value))).toContain('TEA-1');
    await page.keyboard.press('Control+Enter');
    await expect.poll(() => page.evaluate(() => window.location.hash)).toContain('/sales/invoices');
    const [made] = await sql<{ invoice_no: string }>('SELECT invoice_no FROM sales_invoices ORDER BY created_at DESC, rowid DESC LIMIT 1');
    const number = String(made?.invoice_no);
    for (const typed of words) expect(before.get(typed)?.some((o) => o.includes(number)), typed).toBe(false);

    await go('#/sales/returns');
    await page.locator('[data-create-return]').click();
    for (const typed of words) {
      await dialog.getByRole('combobox').fill(typed);
      await expect.poll(options, { message: typed }).toContainEqual(expect.stringContaining(number));
    }
    await page.keyboard.press('Escape');
    expect(problems).toEqual([]);
  });
});
