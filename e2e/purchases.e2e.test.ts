/**
 * The purchase editor in a real browser against the real binary: a delivery
 * typed off the supplier's bill with a simulated wedge scanner, in cartons
 * of 12 with a batch and an expiry in Urdu digits, part paid, received.
 * The stock of that batch and the supplier's balance rise by what the bill
 * says. A save with a line missing its quantity stays on the page with the
 * focus on that box, as does a payment above the bill. The received
 * purchase is then edited; a window narrowed to phone width meanwhile
 * keeps the edit, the line being typed coming back in its own dialog. On a
 * phone the lines are cards, each typed in its dialog ("Item n", "Add
 * another"), a save opens a faulty line at its box, and the bill's date is
 * picked in the application's own date field. Screenshots go to
 * test-results/purchases/.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { goTo, historySettled, type OwnDevice, reload, scanCodes, screenshot as screenshotOf, seedSignedInOwner, sql as sqlOn, openAtDeviceSetup, sqlNow } from './browser.ts';

const BUSINESS_ID = '6a2d8e41-3c5b-4f7a-8d90-1e2f3a4b5c61';
const USER = { id: 'u-owner-pur', name: 'Imran Qureshi', role: 'admin' };
const OIL_CODE = '8964000555123';

let device: OwnDevice | undefined;
let page: Page;
let problems: string[];

beforeAll(async () => {
  device = await openAtDeviceSetup();
  ({ page, problems } = device);
  await seed();
}, 120_000);

afterAll(async () => {
  await device?.close();
});

const sql = <T = Record<string, unknown>>(query: string, values: unknown[] = []) => sqlOn<T>(page, query, values);
const screenshot = (name: string) => screenshotOf(page, name, 'purchases');

/** A business, its owner signed in, one supplier, and cooking oil sold by the bottle or the carton of 12. */
async function seed(): Promise<void> {
  const now = sqlNow();
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Lahore Traders', user: USER, now });
  await sql('INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', ['p-oil', BUSINESS_ID, deviceId, 'Cooking Oil', now]);
  await sql('INSERT INTO variants (id, business_id, device_id, product_id, sku, barcode, price_cents, track_quantity, alt_units, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, ?)', [
    'v-oil',
    BUSINESS_ID,
    deviceId,
    'p-oil',
    'OIL-1',
    OIL_CODE,
    12_500,
    JSON.stringify([{ unit: 'carton', factor: 12 }]),
    now,
  ]);
  await sql('INSERT INTO suppliers (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', ['s-faisal', BUSINESS_ID, deviceId, 'Faisal Distributors', now]);
}

async function go(hash: string): Promise<void> {
  await goTo(page, hash);
}

const scan = (code: string) => scanCodes(page, code);

/** The new-purchase page after a reload, once the start-up reads are done (the shell may still mount it again until then). */
async function openEditor(): Promise<void> {
  await go('#/purchases/new');
  await reload(page);
  await editor().waitFor();
  await page.waitForLoadState('networkidle');
}

const editor = () => page.locator('[data-page="purchase-editor"]');
const row = (i: number) => editor().locator(`tr[data-row="${i}"]`);
/** True once a save has left the editor; else what it shows as failed, so a failure says why. */
const saved = async () => (await editor().count()) === 0 || [await editor().locator('[data-form-error]').allTextContents(), await editor().locator('.text-destructive').allTextContents()].flat().join(' | ');
const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label'));

describe('purchases', () => {
  it('types a delivery in cartons with a batch and expiry, receives it, and stock and the supplier balance rise', async () => {
    await openEditor();

    const supplier = editor().getByLabel('Supplier', { exact: true });
    await supplier.click();
    await supplier.fill('Faisal');
    await page.getByRole('option', { name: /Faisal Distributors/ }).first().click();

    await editor().locator('[data-add-row]').click();
    await scan(OIL_CODE);
    await expect.poll(() => row(0).getByLabel('Product 1').inputValue()).toContain('Cooking Oil');
    await expect.poll(focused).toBe('Qty 1');

    // A line without its quantity is refused at the field.
    await row(0).getByLabel('Cost 1').fill('1,200.00');
    await editor().locator('[data-save]').click();
    await expect.poll(focused).toBe('Qty 1');
    expect(await row(0).textContent()).toContain('Qty required');
    expect(await sql('SELECT id FROM purchases')).toEqual([]);

    await row(0).getByLabel('Unit 1').selectOption('carton');
    await row(0).getByLabel('Qty 1').fill('۲');
    await row(0).getByLabel('Batch 1').fill('LOT-9');
    await row(0).getByLabel('Expiry 1').fill('۰۳/۲۸');
    await expect.poll(() => editor().locator('[data-figure="total"]').textContent()).toContain('2,400');
    expect(await row(0).locator('[data-alt-adds]').textContent()).toContain('24');

    await editor().getByRole('radio', { name: 'Part paid' }).click();
    await editor().locator('#purchase-paid').fill('3,000');
    await editor().locator('[data-save]').click();
    // More than the bill is refused, with the focus on the amount.
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('purchase-paid');
    await editor().locator('#purchase-paid').fill('500');
    await screenshot('editor-en.png');
    await editor().locator('[data-save]').click();
    await expect.poll(saved).toBe(true);

    await expect.poll(() => sql<{ status: string; total_cents: number; paid_cents: number }>('SELECT status, total_cents, paid_cents FROM purchases')).toEqual([
      { status: 'received', total_cents: 240_000, paid_cents: 50_000 },
    ]);
    const [line] = await sql<{ qty: number; cost_cents: number; unit: string; batch_no: string; expiry_date: string }>('SELECT qty, cost_cents, unit, batch_no, expiry_date FROM purchase_items');
    expect(line).toMatchObject({ cost_cents: 10_000, unit: 'carton', batch_no: 'LOT-9', expiry_date: '2028-03-31' });
    expect(line?.qty).toBe(24 * 10_000);
    await expect.poll(() => sql<{ qty: number }>("SELECT qty FROM stocks WHERE variant_id = 'v-oil' AND batch_no = 'LOT-9'")).toEqual([{ qty: 24 * 10_000 }]);
    const rows = await sql<{ type: string; amount_cents: number }>("SELECT type, amount_cents FROM supplier_transactions WHERE supplier_id = 's-faisal' ORDER BY type");
    expect(rows).toEqual([
      { type: 'invoice', amount_cents: 240_000 },
      { type: 'payment', amount_cents: 50_000 },
    ]);
    // The update check has no network here; it is no fault of these screens.
    expect(problems.filter((p) => !p.startsWith('[UpdateStore]'))).toEqual([]);
  });

  // The edit posts the difference on the supplier's ledger; the balance is what is owed.
  it('edits the received purchase: a third carton raises stock and the bill', async () => {
    const [stored] = await sql<{ id: string }>('SELECT id FROM purchases');
    await go(`#/purchases/edit/${String(stored?.id)}`);
    await expect.poll(() => row(0).getByLabel('Qty 1').inputValue()).toBe('2');
    expect(await row(0).getByLabel('Unit 1').inputValue()).toBe('carton');
    expect(await row(0).getByLabel('Batch 1').inputValue()).toBe('LOT-9');
    await row(0).getByLabel('Qty 1').fill('3');
    await expect.poll(() => editor().locator('[data-figure="total"]').textContent()).toContain('3,600');
    // A window narrowed to phone width and widened again swaps the layout, not the page: an edit keeps no
    // draft, so a page mounted afresh would have lost the third carton.
    // At phone width the line being typed comes back in its own dialog, its box keeping the focus.
    await page.setViewportSize({ width: 600, height: 800 });
    await page.locator('[data-layout="narrow"]').waitFor();
    const lineDialog = page.locator('[data-line-dialog]');
    await expect.poll(() => lineDialog.getByLabel('Qty 1').inputValue()).toBe('3');
    await expect.poll(focused).toBe('Qty 1');
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.locator('[data-layout="wide"]').waitFor();
    await lineDialog.waitFor({ state: 'detached' });
    // The closed dialog steps back over its history entry a moment later; a save's move to the list made
    // while that step is on its way would be undone by it, back onto this editor.
    await historySettled(page);
    expect(await row(0).getByLabel('Qty 1').inputValue()).toBe('3');
    await expect.poll(focused).toBe('Qty 1');
    await editor().locator('[data-save]').click();
    await expect.poll(saved).toBe(true);
    await expect.poll(() => sql<{ total_cents: number; paid_cents: number }>('SELECT total_cents, paid_cents FROM purchases')).toEqual([{ total_cents: 360_000, paid_cents: 50_000 }]);
    await expect.poll(() => sql<{ qty: number }>("SELECT qty FROM stocks WHERE variant_id = 'v-oil' AND batch_no = 'LOT-9'")).toEqual([{ qty: 36 * 10_000 }]);
    const [owed] = await sql<{ owed: number }>(
      "SELECT SUM(CASE WHEN type IN ('invoice', 'debit_adjustment') THEN amount_cents ELSE -amount_cents END) AS owed FROM supplier_transactions WHERE supplier_id = 's-faisal' AND deleted_at IS NULL",
    );
    expect(owed?.owed).toBe(310_000);
  });

  it('on a phone, types each line in its own dialog: "Item n", "Add another", the lines as cards, a faulty line opened at its box', async () => {
    await page.setViewportSize({ width: 390, height: 844 });
    await openEditor();
    await page.locator('[data-layout="narrow"]').waitFor();
    expect(await editor().locator('[data-purchase-rows]').count()).toBe(0);
    await editor().locator('#purchase-no').fill('PH-1');
    const supplier = editor().getByLabel('Supplier', { exact: true });
    await supplier.click();
    await supplier.fill('Faisal');
    await page.getByRole('option', { name: /Faisal Distributors/ }).first().click();

    const lineDialog = page.locator('[data-line-dialog]');
    const title = lineDialog.locator('[data-slot="dialog-title"]');
    await editor().locator('[data-add-row]').click();
    await expect.poll(() => title.textContent()).toBe('Item 1');
    await expect.poll(focused).toBe('Product 1');
    // The camera beside the product box; this build has no camera, so a tap reads nothing and the line stays blank.
    const camera = lineDialog.locator('[data-cell$=":product"] [data-camera-scan]');
    expect(await camera.getAttribute('title')).toBe('Scan barcode');
    await camera.click();
    await expect.poll(() => camera.getAttribute('aria-busy')).toBeNull();
    expect(await lineDialog.getByLabel('Product 1').inputValue()).toBe('');
    // Picked from the list that opens inside the dialog (a scan into it is the scanner's own test).
    await lineDialog.getByLabel('Product 1').fill('Cooking');
    await lineDialog.getByRole('option', { name: /Cooking Oil/ }).first().click();
    await expect.poll(() => lineDialog.getByLabel('Product 1').inputValue()).toContain('Cooking Oil');
    await expect.poll(focused).toBe('Qty 1');
    await lineDialog.getByLabel('Qty 1').fill('2');
    await lineDialog.getByLabel('Cost 1').fill('125');

    await lineDialog.locator('[data-line-add-another]').click();
    await expect.poll(() => title.textContent()).toBe('Item 2');
    await expect.poll(focused).toBe('Product 2');
    await lineDialog.getByLabel('Product 2').fill('Cooking');
    await lineDialog.getByRole('option', { name: /Cooking Oil/ }).first().click();
    await lineDialog.getByLabel('Unit 2').selectOption('carton');
    await lineDialog.getByLabel('Qty 2').fill('1');
    await lineDialog.getByLabel('Cost 2').fill('1,440');
    await lineDialog.locator('[data-line-done]').click();
    await lineDialog.waitFor({ state: 'detached' });

    const card = (i: number) => editor().locator(`[data-line-card="${i}"]`);
    await expect.poll(() => card(0).locator('[data-card-total]').textContent()).toMatch(/^\D*250(\.00)?$/);
    expect(await card(1).locator('[data-card-total]').textContent()).toMatch(/^\D*1,440(\.00)?$/);
    expect(await card(1).locator('[data-card-qty]').textContent()).toBe('1 carton × 1,440');

    // A third line named but without its SKU: the save opens that line at the SKU box.
    await editor().locator('[data-add-row]').click();
    await expect.poll(() => title.textContent()).toBe('Item 3');
    await lineDialog.getByLabel('Product 3').fill('Mystery Tea');
    await lineDialog.locator('[data-line-done]').click();
    await lineDialog.waitFor({ state: 'detached' });
    await editor().locator('[data-save]').click();
    await expect.poll(() => title.textContent()).toBe('Item 3');
    await expect.poll(focused).toBe('SKU 3');
    expect(await lineDialog.textContent()).toContain('SKU required');
    expect(await card(2).getAttribute('aria-invalid')).toBe('true');
    await screenshot('editor-phone-line.png');
    await lineDialog.locator('[data-line-remove]').click();
    await lineDialog.waitFor({ state: 'detached' });
    expect(await editor().locator('[data-line-card]').count()).toBe(2);

    // A card opens its line again.
    await card(0).click();
    await expect.poll(() => lineDialog.getByLabel('Qty 1').inputValue()).toBe('2');
    await page.keyboard.press('Escape');
    await lineDialog.waitFor({ state: 'detached' });
    // The bill's date through the application's own date field (dd/mm/yyyy), not the browser's date box.
    expect(await editor().locator('input[type="date"]').count()).toBe(0);
    await editor().locator('#purchase-date').click();
    const calendar = page.locator('[data-day-calendar]');
    await calendar.waitFor();
    const firstOfMonth = await page.evaluate(() => {
      const d = new Date();
      return `${String(d.getFullYear())}-${String(d.getMonth() + 1).padStart(2, '0')}-01`;
    });
    await calendar.locator(`[data-day="${firstOfMonth}"]`).click();
    await calendar.waitFor({ state: 'detached' });
    expect(await editor().locator('#purchase-date').textContent()).toBe(`01/${firstOfMonth.slice(5, 7)}/${firstOfMonth.slice(0, 4)}`);
    await screenshot('editor-phone.png');
    await editor().locator('[data-save]').click();
    await expect.poll(saved).toBe(true);
    expect(await sql("SELECT purchase_date FROM purchases WHERE invoice_no = 'PH-1'")).toEqual([{ purchase_date: firstOfMonth }]);
    const items = await sql<{ qty: number; unit: string | null; total_cents: number }>(
      "SELECT i.qty, i.unit, i.total_cents FROM purchase_items i JOIN purchases p ON p.id = i.purchase_id WHERE p.invoice_no = 'PH-1' ORDER BY i.created_at, i.rowid",
    );
    expect(items).toEqual([
      { qty: 2 * 10_000, unit: null, total_cents: 25_000 },
      { qty: 12 * 10_000, unit: 'carton', total_cents: 144_000 },
    ]);
    await page.setViewportSize({ width: 1280, height: 800 });
    expect(problems.filter((p) => !p.startsWith('[UpdateStore]'))).toEqual([]);
  });
});
