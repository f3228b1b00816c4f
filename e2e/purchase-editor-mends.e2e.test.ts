/**
 * The purchase editor's harder paths in a real browser against the real
 * binary:
 * - a save that fails inside the database (a trigger refuses the purchase
 *   row once) after it has created a typed supplier with its opening payable
 *   and a new product; the retry saves the purchase once and creates neither
 *   of them again, and the page says so in plain words, not with the
 *   refused statement;
 * - a serial-tracked phone received with its IMEIs through the serial entry
 *   dialog: a repeat and a serial already in stock are refused, the line's
 *   quantity is the count of units, a draft is not offered, and each unit
 *   stands in stock on its own;
 * - a purchase kept as a copy of the bill only: the bill total is required
 *   at its box, and no line or stock is written;
 * - the wholesale price of a base line and the price of one piece typed on
 *   a carton line reach the catalogue; the "Batch & expiry" switch asks
 *   before it turns off or on, clears the lines' batches, and this device
 *   still has it off after a reload; Ctrl+Shift+Enter receives.
 * - a taxed item's line carries its GST tag and an untaxed one none; the
 *   save button says it is saving the bill's attachment, and the editor of
 *   the saved bill says its stored attachment stays.
 * - with the business's settings as they come (last prices off for sales,
 *   on for purchases), a supplier's last received cost shows under a line
 *   of that item, and a higher typed cost is marked as a rise.
 * - a line says the stock held now in its own unit (a carton line in
 *   cartons), a new product says "New", an item that counts no stock says
 *   nothing, in English and in Urdu.
 * - a line in boxes of 12 at 5,500 a box: the line, the bill, the saved
 *   purchase and the supplier's books all hold 27,500.00, the price typed
 *   times the boxes, not a piece's rounded cost multiplied back.
 * Screenshots go to test-results/purchase-editor-mends/.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it, onTestFailed } from 'vitest';
import { en } from '../web/src/messages/en/index.ts';
import { ur } from '../web/src/messages/ur/index.ts';
import { goTo, reload, screenshot as screenshotOf, seedSignedInOwner, sql as sqlOn, type OwnDevice, openAtDeviceSetup, sqlNow } from './browser.ts';

const BUSINESS_ID = '7e3f9a52-4d6c-4b8e-9f01-2a3b4c5d6e72';
const USER = { id: 'u-owner-pm', name: 'Ayesha Khan', role: 'admin' };

let device: OwnDevice | undefined;
let page: Page;
let deviceId = '';

beforeAll(async () => {
  device = await openAtDeviceSetup();
  ({ page } = device);
  await seed();
}, 120_000);

afterAll(async () => {
  await device?.close();
});

const sql = <T = Record<string, unknown>>(query: string, values: unknown[] = []) => sqlOn<T>(page, query, values);
const screenshot = (name: string) => screenshotOf(page, name, 'purchase-editor-mends');

/** A business and its owner, one supplier, and a phone tracked by IMEI with one unit already in stock. */
async function seed(): Promise<void> {
  const now = sqlNow();
  deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Saddar Mobiles', user: USER, now });
  await sql('INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', ['p-phone', BUSINESS_ID, deviceId, 'Galaxy A15', now]);
  await sql('INSERT INTO variants (id, business_id, device_id, product_id, sku, price_cents, track_quantity, is_serialized, created_at) VALUES (?, ?, ?, ?, ?, ?, 1, 1, ?)', [
    'v-phone',
    BUSINESS_ID,
    deviceId,
    'p-phone',
    'GA15',
    5_500_000,
    now,
  ]);
  await sql('INSERT INTO serial_units (id, business_id, device_id, variant_id, serial_no, search_serial, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)', [
    'GA15-OLD01',
    BUSINESS_ID,
    deviceId,
    'v-phone',
    'IMEIOLD1',
    'imeiold1',
    now,
  ]);
  await sql('INSERT INTO suppliers (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', ['s-rehman', BUSINESS_ID, deviceId, 'Rehman Telecom', now]);
  // Chargers sold singly (with a wholesale price), and cables sold singly or by the box of 10.
  await sql('INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?), (?, ?, ?, ?, ?)', [
    'p-charger', BUSINESS_ID, deviceId, 'Fast Charger', now,
    'p-cable', BUSINESS_ID, deviceId, 'USB Cable', now,
  ]);
  await sql('INSERT INTO variants (id, business_id, device_id, product_id, sku, price_cents, wholesale_price_cents, track_quantity, alt_units, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, ?), (?, ?, ?, ?, ?, ?, ?, 1, ?, ?)', [
    'v-charger', BUSINESS_ID, deviceId, 'p-charger', 'CHG-20W', 90_000, 80_000, null, now,
    'v-cable', BUSINESS_ID, deviceId, 'p-cable', 'CBL-1M', 25_000, 0, JSON.stringify([{ unit: 'box', factor: 10, price_cents: 220_000 }]), now,
  ]);
  // Cooking oil carries 17 % GST; salt carries none.
  await sql('INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?), (?, ?, ?, ?, ?)', [
    'p-oil', BUSINESS_ID, deviceId, 'Dalda Cooking Oil', now,
    'p-salt', BUSINESS_ID, deviceId, 'National Salt', now,
  ]);
  await sql('INSERT INTO variants (id, business_id, device_id, product_id, sku, price_cents, track_quantity, tax_rate_bps, created_at) VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?), (?, ?, ?, ?, ?, ?, 1, ?, ?)', [
    'v-oil', BUSINESS_ID, deviceId, 'p-oil', 'OIL-5L', 250_000, 1_700, now,
    'v-salt', BUSINESS_ID, deviceId, 'p-salt', 'SALT-800G', 6_000, null, now,
  ]);
  // Cooking oil in litre bottles, bought by the box of 12.
  await sql('INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', ['p-oil-1l', BUSINESS_ID, deviceId, 'Cooking Oil 1L', now]);
  await sql('INSERT INTO variants (id, business_id, device_id, product_id, sku, price_cents, track_quantity, alt_units, created_at) VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?)', [
    'v-oil-1l', BUSINESS_ID, deviceId, 'p-oil-1l', 'OIL-1L', 52_000, JSON.stringify([{ unit: 'BOX', factor: 12, price_cents: 620_000 }]), now,
  ]);
}

async function go(hash: string): Promise<void> {
  await goTo(page, hash);
}

async function openEditor(): Promise<void> {
  await go('#/purchases/new');
  await reload(page);
  await editor().waitFor();
  await page.waitForLoadState('networkidle');
}

const editor = () => page.locator('[data-page="purchase-editor"]');
const row = (i: number) => editor().locator(`tr[data-row="${i}"]`);
const saved = async () => (await editor().count()) === 0 || [await editor().locator('[data-form-error]').allTextContents(), await editor().locator('.text-destructive').allTextContents()].flat().join(' | ');
const count = async (query: string, values: unknown[] = []) => (await sql<{ n: number }>(query, values))[0]?.n;

async function chooseSupplier(name: string): Promise<void> {
  const supplier = editor().getByLabel('Supplier', { exact: true });
  await supplier.click();
  await supplier.fill(name.slice(0, 6));
  await page.getByRole('option', { name: new RegExp(name) }).first().click();
}

/** Clears the typed purchase and waits until its draft is gone, so the next case's editor opens without it. */
async function clearEditor(): Promise<void> {
  await editor().locator('header').getByRole('button', { name: en.purchases.clear, exact: true }).click();
  const ask = page.locator('[role="alertdialog"], [role="dialog"]').filter({ hasText: en.purchases.clearDialog.title });
  await ask.getByRole('button', { name: en.purchases.clearDialog.confirm, exact: true }).click();
  await expect.poll(() => page.evaluate(() => localStorage.getItem('quillmer-purchase-draft'))).toBeNull();
}

beforeEach(() => {
  onTestFailed(async ({ task }) => {
    await screenshot(`failed-${task.name.slice(0, 20).replace(/\W+/g, '-')}.png`);
  });
});

describe('purchase editor mends', () => {
  it('says a typed SKU is new under its box until an item is chosen on the line', async () => {
    await openEditor();
    await editor().locator('[data-add-row]').click();
    await row(0).getByLabel('Product 1').fill('Rooh Afza 800ml');
    await row(0).getByLabel('SKU 1').fill('RA-800');
    const hint = row(0).locator('[data-new-sku]');
    await expect.poll(() => hint.textContent()).toBe(en.purchases.newSkuHint);
    await row(0).getByLabel('Product 1').fill('National');
    await page.getByRole('option', { name: /National Salt/ }).first().click();
    await expect.poll(() => row(0).getByLabel('SKU 1').inputValue()).toBe('SALT-800G');
    expect(await hint.count()).toBe(0);
    await clearEditor();
  }, 120_000);

  it('retries a save that failed in the database without a second supplier, opening payable or product', async () => {
    await openEditor();
    const supplier = editor().getByLabel('Supplier', { exact: true });
    await supplier.click();
    await supplier.fill('Karachi Tea House');
    await editor().locator('#purchase-no').click();
    await editor().locator('#purchase-opening').fill('1,000');
    await editor().locator('[data-add-row]').click();
    await row(0).getByLabel('Product 1').fill('Green Tea');
    await row(0).getByLabel('SKU 1').click();
    await row(0).getByLabel('SKU 1').fill('TEA-100');
    await row(0).getByLabel('Qty 1').fill('5');
    await row(0).getByLabel('Cost 1').fill('200');
    await row(0).getByLabel('Price 1').fill('300');

    // The purchase row is refused once, after the supplier and the product are made.
    await sql("CREATE TRIGGER e2e_refuse_purchase BEFORE INSERT ON purchases BEGIN SELECT RAISE(ABORT, 'purchase refused for the test'); END");
    try {
      await editor().locator('[data-save]').click();
      // The failure stays on the page in plain words; the refused statement and its values go to the log only.
      await expect.poll(() => editor().locator('[data-form-error]').textContent()).toBe(en.common.somethingWentWrong);
      expect(await editor().textContent()).not.toMatch(/insert into|Failed query/i);
      expect(await count('SELECT COUNT(*) AS n FROM purchases')).toBe(0);
      expect(await count("SELECT COUNT(*) AS n FROM suppliers WHERE name = 'Karachi Tea House'")).toBe(1);
      expect(await count("SELECT COUNT(*) AS n FROM products WHERE name = 'Green Tea'")).toBe(1);
      await screenshot('failed-save-en.png');
    } finally {
      await sql('DROP TRIGGER IF EXISTS e2e_refuse_purchase');
    }

    await editor().locator('[data-save]').click();
    await expect.poll(saved).toBe(true);
    const [stored] = await sql<{ supplier_id: string; total_cents: number }>('SELECT supplier_id, total_cents FROM purchases');
    expect(stored?.total_cents).toBe(100_000);
    const suppliers = await sql<{ id: string }>("SELECT id FROM suppliers WHERE name = 'Karachi Tea House'");
    expect(suppliers).toEqual([{ id: stored?.supplier_id }]);
    expect(await count("SELECT COUNT(*) AS n FROM products WHERE name = 'Green Tea'")).toBe(1);
    expect(await count("SELECT COUNT(*) AS n FROM variants WHERE sku = 'TEA-100'")).toBe(1);
    const ledger = await sql<{ type: string; amount_cents: number }>('SELECT type, amount_cents FROM supplier_transactions WHERE supplier_id = ? ORDER BY type', [stored?.supplier_id]);
    expect(ledger.filter((r) => r.type !== 'invoice')).toHaveLength(1);
    expect(ledger.filter((r) => r.type === 'invoice')).toEqual([{ type: 'invoice', amount_cents: 100_000 }]);
  }, 180_000);

  it('receives phones by IMEI: repeats and stocked serials are refused, the quantity is the count, and each unit is stocked', async () => {
    await openEditor();
    await chooseSupplier('Rehman Telecom');
    await editor().locator('[data-add-row]').click();
    await row(0).getByLabel('Product 1').fill('Galaxy');
    await page.getByRole('option', { name: /Galaxy A15/ }).first().click();

    const dialog = page.locator('[data-serial-entry]');
    await dialog.waitFor();
    const box = dialog.locator('[data-serial-input]');
    await expect.poll(() => page.evaluate(() => document.activeElement?.hasAttribute('data-serial-input'))).toBe(true);
    await page.keyboard.type('3560 0000 0001');
    expect(await box.inputValue()).toBe('356000000001');
    await page.keyboard.press('Enter');
    await expect.poll(() => dialog.locator('[data-serial-count]').getAttribute('data-serial-count')).toBe('1');
    await page.keyboard.type('356000000001');
    await page.keyboard.press('Enter');
    await expect.poll(() => dialog.locator('[data-serial-error]').textContent()).toBe('That serial / IMEI is already in the list.');
    await box.fill('imei-old-1');
    await page.keyboard.press('Enter');
    await expect.poll(() => dialog.locator('[data-serial-error]').textContent()).toBe('That serial / IMEI already exists in inventory.');
    await box.fill('356000000002');
    await screenshot('serials-en.png');
    // Done takes in the serial still in the box.
    await page.keyboard.press('Control+Enter');
    await dialog.waitFor({ state: 'detached' });

    const units = row(0).locator('[data-serials]');
    expect(await units.getAttribute('data-serials')).toBe('2');
    await row(0).getByLabel('Cost 1').fill('50,000');
    await expect.poll(() => editor().locator('[data-figure="total"]').textContent()).toContain('100,000');
    expect(await editor().locator('[data-save-draft]').isDisabled()).toBe(true);
    await editor().locator('[data-save]').click();
    await expect.poll(saved).toBe(true);

    const [line] = await sql<{ id: string; qty: number; purchase_id: string }>("SELECT id, qty, purchase_id FROM purchase_items WHERE variant_id = 'v-phone'");
    expect(line?.qty).toBe(2 * 10_000);
    const stored = await sql<{ serial_no: string; status: string; cost_cents: number; purchase_item_id: string }>(
      'SELECT serial_no, status, cost_cents, purchase_item_id FROM serial_units WHERE purchase_id = ? ORDER BY serial_no',
      [line?.purchase_id],
    );
    expect(stored).toEqual([
      { serial_no: '356000000001', status: 'in_stock', cost_cents: 5_000_000, purchase_item_id: line?.id },
      { serial_no: '356000000002', status: 'in_stock', cost_cents: 5_000_000, purchase_item_id: line?.id },
    ]);
    expect(await count("SELECT COUNT(*) AS n FROM stocks WHERE variant_id = 'v-phone' AND qty = 10000")).toBe(2);
  }, 180_000);

  it('refuses an amount paid, discount or bilty the money rule refuses, with its words, as it is typed', async () => {
    await openEditor();
    await chooseSupplier('Rehman Telecom');
    await editor().locator('[data-add-row]').click();
    await row(0).getByLabel('Product 1').fill('National');
    await page.getByRole('option', { name: /National Salt/ }).first().click();
    await row(0).getByLabel('Qty 1').fill('500');
    await row(0).getByLabel('Cost 1').fill('60');
    await expect.poll(() => editor().locator('[data-figure="total"]').textContent()).toMatch(/30,000$/);
    await editor().getByRole('radio', { name: en.purchases.partial, exact: true }).click();
    const paid = editor().locator('#purchase-paid');
    await paid.fill('Rs. 20,000/-');
    const alert = editor().locator('[data-totals] [role="alert"]');
    await expect.poll(() => alert.textContent()).toBe(en.products.variant.notANumber);
    expect(await paid.getAttribute('aria-invalid')).toBe('true');
    await paid.fill('20,000');
    await expect.poll(() => alert.count()).toBe(0);
    await expect.poll(() => editor().locator('[data-figure="owed"]').textContent()).toMatch(/10,000$/);
    await paid.fill('99999999999');
    await expect.poll(() => alert.textContent()).toBe(en.products.variant.tooLarge);
    await editor().locator('#purchase-discount').fill('-50');
    await expect.poll(() => editor().locator('[data-totals]').textContent()).toContain(en.products.variant.cannotBeNegative);
    await clearEditor();
  }, 120_000);

  it('keeps a copy of the bill only: the total is asked for at its box, and no line or stock is written', async () => {
    await openEditor();
    await editor().locator('[data-record-type-option="attachment_only"]').click();
    expect(await editor().locator('[data-purchase-rows]').count()).toBe(0);
    await chooseSupplier('Rehman Telecom');
    await editor().locator('#purchase-no').fill('RT-77');
    await editor().locator('[data-save]').click();
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('purchase-manualTotal');
    expect(await editor().textContent()).toContain('Enter the invoice total');
    await editor().locator('#purchase-manualTotal').fill('7,500');
    await editor().locator('[data-save]').click();
    await expect.poll(saved).toBe(true);
    const [bill] = await sql<{ id: string; record_type: string; status: string; total_cents: number }>("SELECT id, record_type, status, total_cents FROM purchases WHERE invoice_no = 'RT-77'");
    expect(bill).toMatchObject({ record_type: 'attachment_only', status: 'received', total_cents: 750_000 });
    expect(await count('SELECT COUNT(*) AS n FROM purchase_items WHERE purchase_id = ?', [bill?.id])).toBe(0);
  }, 120_000);

  it('shows a taxed item\'s GST tag on its line, and a saved bill\'s editor says its stored attachment stays', async () => {
    await openEditor();
    await chooseSupplier('Rehman Telecom');
    await editor().locator('[data-add-row]').click();
    await row(0).getByLabel('Product 1').fill('Dalda');
    await page.getByRole('option', { name: /Dalda Cooking Oil/ }).first().click();
    const tag = row(0).locator('[data-gst-tag]');
    await expect.poll(() => tag.textContent()).toBe(`${en.purchases.gstTag} 17%`);
    expect(await tag.getAttribute('title')).toBe(en.purchases.gstTagTitle);
    // A line of an untaxed item has none.
    await editor().locator('[data-add-row]').click();
    await row(1).getByLabel('Product 2').fill('National');
    await page.getByRole('option', { name: /National Salt/ }).first().click();
    await expect.poll(() => row(1).getByLabel('SKU 2').inputValue()).toBe('SALT-800G');
    expect(await row(1).locator('[data-gst-tag]').count()).toBe(0);
    for (const i of [0, 1]) {
      await row(i).getByLabel(`Qty ${String(i + 1)}`).fill('2');
      await row(i).getByLabel(`Cost ${String(i + 1)}`).fill(i === 0 ? '2000' : '50');
    }
    await screenshot('gst-tag-en.png');
    await editor().locator('[data-bill-files]').setInputFiles({ name: 'dalda-bill.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4\n% bill\n') });
    expect(await editor().locator('[data-attachments-kept]').count()).toBe(0);
    // Every label the save button takes while it saves, however quickly.
    await page.evaluate(() => {
      const button = document.querySelector('[data-page="purchase-editor"] [data-save]');
      const seen: string[] = [];
      (window as unknown as { saveLabels: string[] }).saveLabels = seen;
      if (button) new MutationObserver(() => { seen.push(button.textContent ?? ''); }).observe(button, { childList: true, characterData: true, subtree: true });
    });
    await editor().locator('[data-save]').click();
    await expect.poll(saved).toBe(true);
    expect(await page.evaluate(() => (window as unknown as { saveLabels: string[] }).saveLabels)).toContain(en.purchases.savingAttachments);
    const [purchase] = await sql<{ id: string }>("SELECT p.id FROM purchases p JOIN purchase_items i ON i.purchase_id = p.id WHERE i.variant_id = 'v-oil'");
    expect(purchase).toBeDefined();

    await go(`#/purchases/edit/${purchase?.id ?? ''}`);
    await editor().waitFor();
    const kept = editor().locator('[data-attachments-kept]');
    await expect.poll(() => kept.textContent()).toBe(en.purchases.edit.attachmentsKept.replace('{n}', '1'));
    await expect.poll(() => row(0).locator('[data-gst-tag]').textContent()).toBe(`${en.purchases.gstTag} 17%`);
    await screenshot('attachments-kept-en.png');
  }, 180_000);

  it('bills a line in boxes at the box price typed: 5 boxes of 12 at 5,500 are 27,500.00 on the line, the bill and the supplier', async () => {
    await openEditor();
    await chooseSupplier('Rehman Telecom');
    await editor().locator('[data-add-row]').click();
    await row(0).getByLabel('Product 1').fill('Cooking Oil 1');
    await page.getByRole('option', { name: /Cooking Oil 1L/ }).first().click();
    await row(0).getByLabel('Unit 1').selectOption('BOX');
    await row(0).getByLabel('Qty 1').fill('5');
    await row(0).getByLabel('Cost 1').fill('5,500');
    await expect.poll(() => row(0).getByLabel(`${en.purchases.totalHeader} 1`, { exact: true }).getAttribute('placeholder')).toBe('27500.00');
    await expect.poll(() => editor().locator('[data-figure="subtotal"]').textContent()).toMatch(/(^|\D)27,500(\.00)?$/);
    expect(await editor().locator('[data-figure="total"]').textContent()).toMatch(/(^|\D)27,500(\.00)?$/);
    await screenshot('boxes-total-en.png');

    await editor().locator('#purchase-no').fill('OIL-BOX-1');
    await page.keyboard.press('Control+Shift+Enter');
    await expect.poll(saved).toBe(true);
    const [bill] = await sql<{ total_cents: number; line_total: number; cost_cents: number }>(
      "SELECT p.total_cents, i.total_cents AS line_total, i.cost_cents FROM purchases p JOIN purchase_items i ON i.purchase_id = p.id WHERE p.invoice_no = 'OIL-BOX-1'",
    );
    // The stock's cost of one bottle may carry the rounding; the money may not.
    expect(bill).toEqual({ total_cents: 2_750_000, line_total: 2_750_000, cost_cents: 45_833 });
    const owed = await sql<{ amount_cents: number }>(
      "SELECT t.amount_cents FROM supplier_transactions t JOIN purchases p ON p.id = t.purchase_id WHERE p.invoice_no = 'OIL-BOX-1' AND t.type = 'invoice'",
    );
    expect(owed).toEqual([{ amount_cents: 2_750_000 }]);
  }, 180_000);

  it('refuses an expiry that names no day that exists, with the box\'s words as it is typed and on saving', async () => {
    await openEditor();
    await chooseSupplier('Rehman Telecom');
    await editor().locator('[data-add-row]').click();
    await row(0).getByLabel('Product 1').fill('Fast Char');
    await page.getByRole('option', { name: /Fast Charger/ }).first().click();
    await row(0).getByLabel('Qty 1').fill('2');
    await row(0).getByLabel('Cost 1').fill('700');
    const expiry = row(0).getByLabel(`${en.purchases.expiryHeader} 1`, { exact: true });
    const said = () => row(0).locator('[data-expiry-error]').allTextContents();
    for (const typed of ['31/02/2027', '29/02/2027', '00/05/2027', '13/2027', '31/04/27']) {
      await expiry.fill(typed);
      await expect.poll(said).toEqual([en.stocks.expiryInvalid]);
      expect(await expiry.getAttribute('aria-invalid')).toBe('true');
    }
    for (const typed of ['28/02/2027', '29/02/2028', '02/2027', '']) {
      await expiry.fill(typed);
      await expect.poll(said).toEqual([]);
    }
    await expiry.fill('31/02/2027');
    await editor().locator('#purchase-no').fill('EXP-BAD-1');
    await page.keyboard.press('Control+Shift+Enter');
    await expect.poll(saved).toContain(en.stocks.expiryInvalid);
    await screenshot('expiry-refused-en.png');
    expect(await count("SELECT COUNT(*) AS n FROM purchases WHERE invoice_no = 'EXP-BAD-1'")).toBe(0);
    await clearEditor();
  }, 180_000);

  it('writes the wholesale and one-piece prices back, and the batch switch asks, clears and stays off on this device', async () => {
    await openEditor();
    await chooseSupplier('Rehman Telecom');
    await editor().locator('[data-add-row]').click();
    await row(0).getByLabel('Product 1').fill('Fast Char');
    await page.getByRole('option', { name: /Fast Charger/ }).first().click();
    const wholesale = row(0).locator('[data-cell$=":wholesale"]');
    // The catalogue's prices come onto the line.
    await expect.poll(() => wholesale.inputValue()).toBe('800.00');
    await row(0).getByLabel('Qty 1').fill('6');
    await row(0).getByLabel('Cost 1').fill('700');
    await row(0).getByLabel('Price 1').fill('950');
    await wholesale.fill('850');
    await row(0).getByLabel('Batch 1').fill('LOT-A');

    await editor().locator('[data-add-row]').click();
    await row(1).getByLabel('Product 2').fill('USB Ca');
    await page.getByRole('option', { name: /USB Cable/ }).first().click();
    await row(1).getByLabel('Unit 2').selectOption('box');
    const piece = row(1).locator('[data-cell$=":basePrice"]');
    await expect.poll(() => piece.inputValue()).toBe('250.00');
    await expect.poll(() => row(1).getByLabel('Price 2').inputValue()).toBe('2200.00');
    // A line in boxes has no wholesale box: the wholesale price is a piece's.
    expect(await row(1).locator('[data-cell$=":wholesale"]').count()).toBe(0);
    await row(1).getByLabel('Qty 2').fill('3');
    await row(1).getByLabel('Cost 2').fill('1,800');
    await row(1).getByLabel('Price 2').fill('2,400');
    await piece.fill('260');

    // Switching batches off asks first and says what it will clear.
    const batchSwitch = editor().locator('[data-batch-switch]');
    expect(await batchSwitch.isChecked()).toBe(true);
    await batchSwitch.click();
    const ask = page.getByRole('alertdialog');
    await expect.poll(() => ask.textContent()).toContain(en.purchases.batchExpiryOffTitle);
    expect(await ask.textContent()).toContain(en.purchases.batchExpiryOffClears.replace('{n}', '1'));
    await ask.getByRole('button', { name: en.purchases.batchExpiryOffConfirm }).click();
    await ask.waitFor({ state: 'detached' });
    await expect.poll(() => editor().locator('[data-batch-cleared]').getAttribute('data-batch-cleared')).toBe('1');
    expect(await editor().locator('[data-batch-column]').count()).toBe(0);
    expect(await batchSwitch.isChecked()).toBe(false);
    await screenshot('batch-switch-off-en.png');

    // This device remembers it: after a reload the draft (once kept as it stands now) comes back without batch columns.
    const draftLines = () =>
      page.evaluate(() => (JSON.parse(localStorage.getItem('quillmer-purchase-draft') ?? '{"form":{"items":[]}}') as { form: { items: { batch: string; basePrice?: string }[] } }).form.items.map((r) => [r.batch, r.basePrice]));
    await expect.poll(draftLines).toEqual([['', ''], ['', '260']]);
    await reload(page);
    await editor().waitFor();
    await expect.poll(() => row(1).locator('[data-cell$=":basePrice"]').inputValue()).toBe('260');
    expect(await editor().locator('[data-batch-switch]').isChecked()).toBe(false);
    expect(await editor().locator('[data-batch-column]').count()).toBe(0);

    // Switching it on asks too, and the columns come back empty.
    await editor().locator('[data-batch-switch]').click();
    await expect.poll(() => ask.textContent()).toContain(en.purchases.batchExpiryOnTitle);
    await ask.getByRole('button', { name: en.purchases.batchExpiryOnConfirm }).click();
    await ask.waitFor({ state: 'detached' });
    await expect.poll(() => editor().locator('[data-batch-column]').count()).toBe(1);
    expect(await row(0).getByLabel('Batch 1').inputValue()).toBe('');

    await editor().locator('#purchase-no').click();
    await page.keyboard.press('Control+Shift+Enter');
    await expect.poll(saved).toBe(true);
    const prices = await sql<{ id: string; price_cents: number; wholesale_price_cents: number; alt_units: string | null }>(
      "SELECT id, price_cents, wholesale_price_cents, alt_units FROM variants WHERE id IN ('v-charger', 'v-cable') ORDER BY id",
    );
    expect(prices.map((v) => ({ ...v, alt_units: v.alt_units ? (JSON.parse(v.alt_units) as unknown) : null }))).toEqual([
      { id: 'v-cable', price_cents: 26_000, wholesale_price_cents: 0, alt_units: [{ unit: 'box', factor: 10, price_cents: 240_000 }] },
      { id: 'v-charger', price_cents: 95_000, wholesale_price_cents: 85_000, alt_units: null },
    ]);
    const lines = await sql<{ variant_id: string; qty: number; cost_cents: number }>(
      "SELECT i.variant_id, i.qty, i.cost_cents FROM purchase_items i JOIN purchases p ON p.id = i.purchase_id WHERE p.status = 'received' AND i.variant_id IN ('v-charger', 'v-cable') ORDER BY i.variant_id",
    );
    expect(lines).toEqual([
      { variant_id: 'v-cable', qty: 30 * 10_000, cost_cents: 18_000 },
      { variant_id: 'v-charger', qty: 6 * 10_000, cost_cents: 70_000 },
    ]);
    // The batch typed before the switch went off was cleared, not saved.
    expect(await count("SELECT COUNT(*) AS n FROM purchase_items WHERE batch_no = 'LOT-A'")).toBe(0);
  }, 180_000);

  it("shows the supplier's last cost under a line with the settings as they come, and marks a higher cost", async () => {
    const now = sqlNow();
    await sql('INSERT INTO suppliers (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', ['s-lahori', BUSINESS_ID, deviceId, 'Lahori Traders', now]);
    // Ten packets of salt came in from this supplier at 55.00 each.
    await sql('INSERT INTO purchases (id, business_id, device_id, supplier_id, invoice_no, status, total_cents, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)', ['pur-lahori-1', BUSINESS_ID, deviceId, 's-lahori', 'LT-7', 'received', 55_000, now]);
    await sql('INSERT INTO purchase_items (id, business_id, device_id, purchase_id, variant_id, qty, unit_factor, cost_cents, total_cents, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)', [
      'pi-lahori-1', BUSINESS_ID, deviceId, 'pur-lahori-1', 'v-salt', 100_000, 10_000, 5_500, 55_000, now,
    ]);
    await openEditor();
    await chooseSupplier('Lahori Traders');
    await editor().locator('[data-add-row]').click();
    await row(0).getByLabel('Product 1').fill('National');
    await page.getByRole('option', { name: /National Salt/ }).first().click();
    const tag = row(0).locator('[data-last-cost]');
    await expect.poll(() => tag.getAttribute('data-last-cost')).toBe('5500');
    expect(await tag.textContent()).toContain(en.purchases.lastCostTag);
    await row(0).getByLabel('Qty 1').fill('4');
    await row(0).getByLabel('Cost 1').fill('60');
    await expect.poll(() => tag.locator('[data-last-cost-change]').getAttribute('data-last-cost-change')).toBe('up');
    await screenshot('last-cost-en.png');
    await clearEditor();
  }, 120_000);

  it('shows the stock held now in the line\'s unit, "New" for a new product, and nothing for an item that counts no stock', async () => {
    const now = sqlNow();
    await sql('INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?), (?, ?, ?, ?, ?), (?, ?, ?, ?, ?)', [
      'p-soap', BUSINESS_ID, deviceId, 'Lux Soap', now,
      'p-tissue', BUSINESS_ID, deviceId, 'Rose Tissue', now,
      'p-bag', BUSINESS_ID, deviceId, 'Paper Bag', now,
    ]);
    // Soap by the piece; tissue by the piece or the carton of 10; paper bags counted nowhere.
    await sql('INSERT INTO variants (id, business_id, device_id, product_id, sku, price_cents, track_quantity, alt_units, created_at) VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?), (?, ?, ?, ?, ?, ?, 1, ?, ?), (?, ?, ?, ?, ?, ?, 0, ?, ?)', [
      'v-soap', BUSINESS_ID, deviceId, 'p-soap', 'LUX-100', 12_000, null, now,
      'v-tissue', BUSINESS_ID, deviceId, 'p-tissue', 'ROSE-T', 15_000, JSON.stringify([{ unit: 'carton', factor: 10, price_cents: 140_000 }]), now,
      'v-bag', BUSINESS_ID, deviceId, 'p-bag', 'BAG-S', 500, null, now,
    ]);
    await sql("INSERT INTO stocks (id, business_id, device_id, variant_id, batch_no, qty, cost_cents, created_at) VALUES (?, ?, ?, ?, 'MAIN', ?, 100, ?), (?, ?, ?, ?, 'MAIN', ?, 100, ?)", [
      's-soap', BUSINESS_ID, deviceId, 'v-soap', 12 * 10_000, now,
      's-tissue', BUSINESS_ID, deviceId, 'v-tissue', 35 * 10_000, now,
    ]);
    await openEditor();
    await chooseSupplier('Rehman Telecom');
    const pick = async (i: number, typed: string, name: RegExp) => {
      await editor().locator('[data-add-row]').click();
      await row(i).getByLabel(`Product ${i + 1}`).fill(typed);
      await page.getByRole('option', { name }).first().click();
    };
    const stock = (i: number) => row(i).locator('[data-line-stock]');
    await pick(0, 'Lux', /Lux Soap/);
    await expect.poll(() => stock(0).getAttribute('data-line-stock')).toBe('12');
    expect(await stock(0).textContent()).toBe(`12${en.stocks.inStockSuffix}`);

    // 35 pieces are 3.5 cartons.
    await pick(1, 'Rose', /Rose Tissue/);
    await expect.poll(() => stock(1).getAttribute('data-line-stock')).toBe('35');
    await row(1).getByLabel('Unit 2').selectOption('carton');
    await expect.poll(() => stock(1).getAttribute('data-line-stock')).toBe('3.5');
    expect(await stock(1).textContent()).toBe(`3.5${en.stocks.inStockSuffix}`);

    await pick(2, 'Paper', /Paper Bag/);
    await expect.poll(() => row(2).getByLabel('SKU 3').inputValue()).toBe('BAG-S');
    expect(await stock(2).count()).toBe(0);

    await editor().locator('[data-add-row]').click();
    await row(3).getByLabel('Product 4').fill('Fresh Mint');
    await expect.poll(() => stock(3).getAttribute('data-line-stock')).toBe('new');
    expect(await stock(3).textContent()).toBe(en.purchases.stockNew);
    await screenshot('line-stock-en.png');

    // The draft comes back in Urdu with the same tags in Urdu.
    const draftNames = () => page.evaluate(() => (JSON.parse(localStorage.getItem('quillmer-purchase-draft') ?? '{"form":{"items":[]}}') as { form: { items: { product_name: string; unit: string | null }[] } }).form.items.map((r) => [r.product_name, r.unit]));
    await expect.poll(draftNames).toEqual([['Lux Soap', null], ['Rose Tissue', 'carton'], ['Paper Bag', null], ['Fresh Mint', null]]);
    try {
      await page.evaluate(() => { localStorage.setItem('quillmer-locale', 'ur'); });
      await reload(page);
      await editor().waitFor();
      await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('rtl');
      await expect.poll(() => stock(1).textContent()).toBe(`3.5${ur.stocks.inStockSuffix}`);
      expect(await stock(0).textContent()).toBe(`12${ur.stocks.inStockSuffix}`);
      expect(await stock(2).count()).toBe(0);
      expect(await stock(3).textContent()).toBe(ur.purchases.stockNew);
      await screenshot('line-stock-ur.png');
    } finally {
      await page.evaluate(() => { localStorage.setItem('quillmer-locale', 'en'); localStorage.removeItem('quillmer-purchase-draft'); });
    }
  }, 120_000);
});
