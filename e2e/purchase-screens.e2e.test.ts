/**
 * The purchase list, detail and return screens in a real browser against
 * the real binary. A draft (seeded as rows, as a draft changes nothing
 * else) is received from the list: stock and the supplier's account rise.
 * Goods go back as cash back on the unpaid bill: the warning shows, the
 * quantity cannot be typed above what came in, and the return is still
 * made. The printed purchase nets the return into its line (10 → 7,
 * 1000.00 → 700.00) in the print container, and the lists show totals net
 * of returns. The screens are then looked at in Urdu, right to left.
 * Deliveries paid from the bank: one received at once with its bill
 * attached, and a draft that keeps its account through an edit and pays
 * from it when received from the list.
 * Screenshots go to test-results/purchase-screens/.
 */
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { en } from '../web/src/messages/en/index.ts';
import { goTo, countPrintCalls, type OwnDevice, printCalls, reload, scanCodes, screenshot as screenshotOf, seedSignedInOwner, sql as sqlOn, openAtDeviceSetup, sqlNow } from './browser.ts';

const BUSINESS_ID = '4b7c1d2e-8f90-4a1b-9c3d-5e6f7a8b9c0d';
const USER = { id: 'u-owner-ps', name: 'Sana Malik', role: 'admin' };
const PURCHASE_ID = 'pur-draft-1';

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
const screenshot = (name: string) => screenshotOf(page, name, 'purchase-screens');
const prints = () => printCalls(page);

/** A business and its owner, a supplier, rice by the bag, and a draft delivery of 10 bags at 100.00, unpaid. */
async function seed(): Promise<void> {
  const now = sqlNow();
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Multan Grocers', user: USER, now });
  await sql('INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', ['p-rice', BUSINESS_ID, deviceId, 'Basmati Rice', now]);
  await sql('INSERT INTO variants (id, business_id, device_id, product_id, sku, price_cents, track_quantity, created_at) VALUES (?, ?, ?, ?, ?, ?, 1, ?)', ['v-rice', BUSINESS_ID, deviceId, 'p-rice', 'RICE-5KG', 15_000, now]);
  await sql('INSERT INTO suppliers (id, business_id, device_id, name, phone, created_at) VALUES (?, ?, ?, ?, ?, ?)', ['s-hamid', BUSINESS_ID, deviceId, 'Hamid & Sons', '03001234567', now]);
  await sql('INSERT INTO purchases (id, business_id, device_id, supplier_id, invoice_no, status, total_cents, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)', [PURCHASE_ID, BUSINESS_ID, deviceId, 's-hamid', 'PO-101', 'draft', 100_000, now]);
  await sql('INSERT INTO purchase_items (id, business_id, device_id, purchase_id, variant_id, batch_no, qty, unit_factor, cost_cents, total_cents, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)', [
    'pi-rice',
    BUSINESS_ID,
    deviceId,
    PURCHASE_ID,
    'v-rice',
    'LOT-A',
    10 * 10_000,
    10_000,
    10_000,
    100_000,
    now,
  ]);
}

async function go(hash: string): Promise<void> {
  await goTo(page, hash);
}

/** On the editor: Hamid & Sons as supplier, and a first line of rice scanned by its barcode with this quantity and cost. */
async function riceFromHamid(editor: Locator, qty: string, cost: string): Promise<void> {
  const supplier = editor.getByLabel('Supplier', { exact: true });
  await supplier.click();
  await supplier.fill('Hamid');
  await page.getByRole('option', { name: /Hamid & Sons/ }).first().click();
  await editor.locator('[data-add-row]').click();
  await scanCodes(page, '8964000777001');
  const row = editor.locator('tr[data-row="0"]');
  await expect.poll(() => row.getByLabel('Product 1').inputValue()).toContain('Basmati Rice');
  await row.getByLabel('Qty 1').fill(qty);
  await row.getByLabel('Cost 1').fill(cost);
}

const listRow = (no: string) => page.locator('tr', { has: page.locator(`[data-purchase-row="${no}"]`) });

describe('purchase screens', () => {
  it('receives a draft from the list: stock and the supplier balance rise', async () => {
    await go('#/purchases');
    await reload(page);
    await expect.poll(() => page.evaluate(() => window.location.hash)).toBe('#/purchases/invoices');
    await listRow('PO-101').waitFor();
    expect(await listRow('PO-101').locator('[data-status]').getAttribute('data-status')).toBe('draft');
    await listRow('PO-101').getByRole('button', { name: 'Receive', exact: true }).click();
    const confirm = page.locator('[data-receive-purchase]');
    expect(await confirm.textContent()).toContain('Hamid & Sons');
    await confirm.locator('[data-confirm-receive]').click();
    await confirm.waitFor({ state: 'detached' });

    await expect.poll(() => sql<{ status: string }>('SELECT status FROM purchases WHERE id = ?', [PURCHASE_ID])).toEqual([{ status: 'received' }]);
    expect(await sql("SELECT qty FROM stocks WHERE variant_id = 'v-rice' AND batch_no = 'LOT-A'")).toEqual([{ qty: 10 * 10_000 }]);
    expect(await sql("SELECT type, amount_cents FROM supplier_transactions WHERE supplier_id = 's-hamid' AND deleted_at IS NULL")).toEqual([{ type: 'invoice', amount_cents: 100_000 }]);
    await expect.poll(() => listRow('PO-101').locator('[data-status]').getAttribute('data-status')).toBe('unpaid');
    await screenshot('list-en.png');
  });

  it('sends goods back as cash back on the unpaid bill: the warning shows, the quantity stops at what came in, and the return is made', async () => {
    await go(`#/purchases/invoices?dialog=purchase-detail&dialog_id=${PURCHASE_ID}`);
    const detail = page.locator('[data-purchase-dialog="PO-101"]');
    await detail.locator('[data-return-button]').click();
    const dialog = page.locator('[data-purchase-return]');
    const qty = dialog.locator('[data-return-qty]').first();
    await qty.fill('25');
    expect(await qty.inputValue()).toBe('10');
    await qty.fill('۳');
    await expect.poll(() => dialog.locator('[data-sending-back] bdi').textContent()).toMatch(/^\D*300(\.00)?$/);
    expect(await dialog.locator('label:has(input[data-settlement="refund"])').textContent()).toContain('Cash Back');
    await dialog.locator('input[data-settlement="refund"]').check();
    await dialog.locator('[data-refund-warning]').waitFor();
    await screenshot('return-en.png');
    await dialog.locator('[data-submit-return]').click();
    await dialog.waitFor({ state: 'detached' });

    const back = await sql<{ id: string; total_cents: number; ref_purchase_id: string }>("SELECT id, total_cents, ref_purchase_id FROM purchases WHERE type = 'credit_note'");
    expect(back).toMatchObject([{ total_cents: 30_000, ref_purchase_id: PURCHASE_ID }]);
    expect(await sql("SELECT qty FROM stocks WHERE variant_id = 'v-rice' AND batch_no = 'LOT-A'")).toEqual([{ qty: 7 * 10_000 }]);
  });

  it('prints the purchase with the return netted into its line, and lists the totals net of returns', async () => {
    const detail = page.locator('[data-purchase-dialog="PO-101"]');
    // The dialog loads again after the return.
    await expect.poll(() => detail.locator('[data-returns-summary]').count()).toBe(1);
    const before = await prints();
    await detail.locator('[data-print-button]').click();
    await expect.poll(prints).toBe(before + 1);
    const container = page.locator('#invoice-print-container');
    expect(await container.locator('[data-purchase-print]').getAttribute('data-purchase-print')).toBe('PO-101');
    const line = container.locator('[data-print-row="1"]');
    expect(await line.locator('[data-gross-qty]').textContent()).toBe('10');
    expect((await line.locator('[data-qty]').textContent())?.trim()).toBe('10 7');
    expect((await line.locator('[data-total]').textContent())?.trim()).toBe('1000.00 700.00');
    expect(await container.locator('[data-line="total"]').textContent()).toBe('700.00');
    expect(await container.locator('[data-line="owed"]').textContent()).toBe('700.00');
    expect(await container.locator('[data-print-header]').textContent()).toContain('Multan Grocers');
    // The printed wording: the heading, the netted totals and the returns block.
    expect(await container.locator('[data-print-header]').textContent()).toContain('PURCHASE');
    expect(await container.locator('[data-print-totals]').textContent()).toMatch(/Gross Total:.*Returns:.*Net Total:/);
    expect(await container.locator('[data-returns-summary]').textContent()).toContain('Returns Summary (1 return)');
    await screenshot('detail-en.png');

    await page.keyboard.press('Escape');
    await go('#/purchases/invoices');
    const cell = listRow('PO-101').locator('[data-total-cell]');
    await expect.poll(() => cell.locator('[data-amount]').textContent()).toMatch(/700/);
    expect(await cell.locator('[data-struck]').textContent()).toMatch(/1,000/);

    // The list's own Print prints the bill, with no dialog open first.
    const printsBefore = await prints();
    await listRow('PO-101').getByRole('button', { name: 'Print', exact: true }).click();
    await expect.poll(prints).toBe(printsBefore + 1);
    expect(await page.locator('#invoice-print-container [data-purchase-print]').getAttribute('data-purchase-print')).toBe('PO-101');
    expect(await page.locator('[data-purchase-dialog]').count()).toBe(0);

    await go('#/purchases/returns');
    await page.locator('[data-return-row]').first().waitFor();
    expect(await page.locator('tbody tr').first().textContent()).toContain('PO-101');
    await screenshot('returns-en.png');
    expect(problems.filter((p) => !p.startsWith('[UpdateStore]'))).toEqual([]);
  });

  it('opens the returned bill in the editor as the saved bill says it: 3 of the 10 back, 7 kept, 700.00 owed', async () => {
    await go(`#/purchases/edit/${PURCHASE_ID}`);
    const editor = page.locator('[data-page="purchase-editor"]');
    await editor.waitFor();
    const line = editor.locator('tr[data-row="0"]');
    await line.waitFor();
    await expect.poll(() => line.locator('[data-line-returned]').textContent(), { timeout: 10_000 }).toBe(en.purchases.lineReturned.replace('{n}', '3').replace('{kept}', '7'));
    await expect.poll(() => editor.locator('[data-figure="owed"]').textContent(), { timeout: 10_000 }).toMatch(/(^|\D)700(\.00)?$/);
    expect(await editor.locator('[data-figure="returned"]').textContent()).toMatch(/300(\.00)?$/);
    // The bilty adds to what the goods come to after the return, as the dialog and the print take it: 700 + 50.
    const bilty = editor.locator('#purchase-bilty');
    const typedBefore = await bilty.inputValue();
    await bilty.fill('50');
    await expect.poll(() => editor.locator('[data-figure="total-with-bilty"]').textContent()).toMatch(/(^|\D)750(\.00)?$/);
    await screenshot('editor-after-return-en.png');
    await bilty.fill(typedBefore);
    await go('#/purchases/invoices');
    await editor.waitFor({ state: 'detached', timeout: 10_000 });
  });

  it('shows the lists, the detail and the return dialog in Urdu, right to left', async () => {
    await page.evaluate(() => { localStorage.setItem('quillmer-locale', 'ur'); });
    await go('#/purchases/invoices');
    await reload(page);
    await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    await listRow('PO-101').waitFor();
    await screenshot('list-ur.png');
    await go('#/purchases/returns');
    await page.locator('[data-return-row]').first().waitFor();
    await screenshot('returns-ur.png');
    await go(`#/purchases/invoices?dialog=purchase-detail&dialog_id=${PURCHASE_ID}`);
    const detail = page.locator('[data-purchase-dialog="PO-101"]');
    await detail.locator('[data-print-rows]').waitFor();
    await screenshot('detail-ur.png');
    await detail.locator('[data-return-button]').click();
    await page.locator('[data-purchase-return] [data-return-qty]').first().waitFor();
    await screenshot('return-ur.png');
    await page.keyboard.press('Escape');
    await go('#/purchases/new');
    await page.locator('[data-page="purchase-editor"] [data-bill-uploader]').waitFor();
    await screenshot('editor-ur.png');
    await page.evaluate(() => { localStorage.setItem('quillmer-locale', 'en'); });
    expect(problems.filter((p) => !p.startsWith('[UpdateStore]'))).toEqual([]);
  });

  it('saves a delivery paid from the bank with the bill attached: the payment leaves the bank and the file is kept', async () => {
    await sql("UPDATE businesses SET settings_json = json_set(COALESCE(settings_json, '{}'), '$.features.capabilities.accounts', json('true'))");
    await sql("UPDATE variants SET barcode = '8964000777001' WHERE id = 'v-rice'");
    const [bank] = await sql<{ id: string }>("SELECT id FROM ledger_accounts WHERE payment_kind = 'bank' AND system_key = 'bank' AND business_id = ?", [BUSINESS_ID]);
    await go('#/purchases/new');
    await reload(page);
    const editor = page.locator('[data-page="purchase-editor"]');
    await editor.waitFor();
    await page.waitForLoadState('networkidle');
    await riceFromHamid(editor, '4', '110');
    await editor.getByRole('radio', { name: 'Paid in full' }).click();
    await editor.locator('[data-money-account-picker="out"] [role="combobox"]').click();
    await page.getByRole('option', { name: /Bank/ }).click();
    await editor.locator('[data-bill-files]').setInputFiles([
      { name: 'bill-101.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 bill') },
      { name: 'too-big.pdf', mimeType: 'application/pdf', buffer: Buffer.alloc(5 * 1024 * 1024 + 1) },
    ]);
    await editor.locator('[data-attachment-card="bill-101.pdf"]').waitFor();
    expect(await editor.locator('[data-bill-uploader] [role="alert"]').textContent()).toContain('too-big.pdf');
    await screenshot('editor-bank-en.png');
    await editor.locator('[data-save]').click();
    await editor.waitFor({ state: 'detached' });

    const [saved] = await sql<{ id: string }>("SELECT id FROM purchases WHERE total_cents = 44000 AND type = 'invoice'");
    expect(await sql("SELECT amount_cents, account_id, method FROM supplier_transactions WHERE purchase_id = ? AND type = 'payment'", [saved?.id])).toEqual([
      { amount_cents: 44_000, account_id: bank?.id, method: 'card' },
    ]);
    expect(await sql("SELECT name FROM media_files WHERE entity_type = 'purchases' AND entity_id = ? AND deleted_at IS NULL", [saved?.id])).toEqual([{ name: 'bill-101.pdf' }]);
    expect(problems.filter((p) => !p.startsWith('[UpdateStore]'))).toEqual([]);
  });

  it('keeps the bank a draft is paid from: the edit shows it, and receiving from the list pays from it', async () => {
    const [bank] = await sql<{ id: string }>("SELECT id FROM ledger_accounts WHERE system_key = 'bank' AND business_id = ?", [BUSINESS_ID]);
    await go('#/purchases/new');
    const editor = page.locator('[data-page="purchase-editor"]');
    await editor.waitFor();
    await editor.locator('#purchase-no').fill('PO-202');
    await riceFromHamid(editor, '2', '100');
    await editor.getByRole('radio', { name: 'Part paid' }).click();
    await editor.locator('#purchase-paid').fill('50');
    const picker = editor.locator('[data-purchase-account] [role="combobox"]');
    // The picker starts on the default cash account.
    await expect.poll(() => picker.textContent()).toContain('Cash in Hand');
    await picker.click();
    await page.getByRole('option', { name: /Bank/ }).click();
    await expect.poll(() => picker.textContent()).toContain('Bank');
    await editor.locator('[data-save-draft]').click();
    await editor.waitFor({ state: 'detached' });

    const [draft] = await sql<{ id: string; status: string; paid_cents: number; account_id: string }>("SELECT id, status, paid_cents, account_id FROM purchases WHERE invoice_no = 'PO-202'");
    expect(draft).toMatchObject({ status: 'draft', paid_cents: 5_000, account_id: bank?.id });
    expect(await sql('SELECT COUNT(*) AS n FROM supplier_transactions WHERE purchase_id = ?', [draft?.id])).toEqual([{ n: 0 }]);

    await go(`#/purchases/edit/${draft?.id ?? ''}`);
    const edit = page.locator('[data-page="purchase-editor"]');
    await expect.poll(() => edit.locator('#purchase-paid').inputValue()).toBe('50.00');
    await expect.poll(() => edit.locator('[data-purchase-account] [role="combobox"]').textContent()).toContain('Bank');
    await go('#/purchases/invoices');
    await edit.waitFor({ state: 'detached' });

    await listRow('PO-202').getByRole('button', { name: 'Receive', exact: true }).click();
    const confirm = page.locator('[data-receive-purchase]');
    await confirm.locator('[data-confirm-receive]').click();
    await confirm.waitFor({ state: 'detached' });
    await expect.poll(() => sql("SELECT amount_cents, account_id, method FROM supplier_transactions WHERE purchase_id = ? AND type = 'payment'", [draft?.id])).toEqual([
      { amount_cents: 5_000, account_id: bank?.id, method: 'card' },
    ]);
    expect(problems.filter((p) => !p.startsWith('[UpdateStore]'))).toEqual([]);
  });
});
