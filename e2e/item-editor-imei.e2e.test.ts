/**
 * A phone counted by its IMEI numbers, typed into the item editor in a real
 * browser against the real binary: Enter in an IMEI box (the end of every
 * scan) moves on to the next device's box and never saves the item; the
 * save takes every device typed and leaves the empty box last out. Codes
 * scanned back to back stay apart (each Enter ends one), and a run of more
 * digits than an IMEI's is refused with words and never stored, in the
 * editor and in the serial units' own entry dialog. The same editor takes a
 * typed expiry by the rule every expiry box follows, "/" typed there is a
 * date's mark and not the record search, and the category and brand hints
 * say a new one is made only when none is picked.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { en } from '../web/src/messages/en/index.ts';
import { fillItem, itemEditor, openNewItem, reload, saveItem, scanCodes, seedSignedInOwner, sql, type OwnDevice, openAtDeviceSetup, sqlNow } from './browser.ts';

const BUSINESS_ID = '9e8d7c6b-5a4f-4e3d-8c2b-1a0f9e8d7c6b';
const USER = { id: 'u-owner-imei', name: 'Usman Ghani', role: 'admin' };

let device: OwnDevice | undefined;
let page: Page;

beforeAll(async () => {
  device = await openAtDeviceSetup();
  ({ page } = device);
  await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Hall Road Mobiles', user: USER, now: sqlNow() });
  await sql(page, "UPDATE businesses SET settings_json = json_set(COALESCE(settings_json, '{}'), '$.features.serializedInventory.enabled', json('true'), '$.features.capabilities.batches_expiry', json('true'))");
  await page.evaluate(() => { window.location.hash = '#/catalog/variants'; });
  await reload(page);
  await page.locator('[data-page="variants"]').waitFor();
}, 120_000);

afterAll(async () => {
  await device?.close();
});

const focusedSerialBox = () => page.evaluate(() => document.activeElement?.getAttribute('data-serial-input') ?? null);

describe('IMEI boxes of the item editor', () => {
  it('Enter moves on to the next device; the save takes both IMEIs', async () => {
    await openNewItem(page);
    await fillItem(page, { name: 'Galaxy A15', sku: '128GB BLACK', price: '45000' });
    const editor = itemEditor(page);
    await editor.getByRole('switch', { name: 'Serial numbers' }).click();
    await editor.getByRole('button', { name: 'Add device' }).click();
    await editor.locator('[data-serial-input="0"]').fill('356789012345671');
    await editor.locator('[data-serial-input="0"]').press('Enter');
    await expect.poll(focusedSerialBox).toBe('1');
    // Still open: nothing was saved by the Enter.
    expect(await editor.count()).toBe(1);
    expect(await sql(page, 'SELECT id FROM serial_units')).toEqual([]);
    await page.keyboard.type('356789012345689');
    await page.keyboard.press('Enter');
    await expect.poll(focusedSerialBox).toBe('2');
    await saveItem(page);
    const units = await sql<{ serial_no: string }>(page, 'SELECT serial_no FROM serial_units ORDER BY serial_no');
    expect(units.map((u) => u.serial_no)).toEqual(['356789012345671', '356789012345689']);
  });
});

describe('codes scanned back to back', () => {
  it('keeps three IMEIs scanned without a pause apart, one per box', async () => {
    await openNewItem(page);
    await fillItem(page, { name: 'Redmi 13C', sku: '64GB BLUE', price: '32000' });
    const editor = itemEditor(page);
    await editor.getByRole('switch', { name: 'Serial numbers' }).click();
    await editor.getByRole('button', { name: 'Add device' }).click();
    await editor.locator('[data-serial-input="0"]').focus();
    const codes = ['356938035643809', '356938035643817', '356938035643825'];
    await scanCodes(page, ...codes);
    await expect.poll(focusedSerialBox).toBe('3');
    for (const [i, code] of codes.entries()) expect(await editor.locator(`[data-serial-input="${i}"]`).inputValue()).toBe(code);
    await saveItem(page);
    const units = await sql<{ serial_no: string }>(page, "SELECT serial_no FROM serial_units WHERE serial_no LIKE '3569380356438%' ORDER BY serial_no");
    expect(units.map((u) => u.serial_no)).toEqual(codes);
  });

  it('refuses a run of more digits than an IMEI has, in words, and stores nothing', async () => {
    await openNewItem(page);
    await fillItem(page, { name: 'Tecno Spark', sku: '128GB GREY', price: '29000' });
    const editor = itemEditor(page);
    await editor.getByRole('switch', { name: 'Serial numbers' }).click();
    await editor.getByRole('button', { name: 'Add device' }).click();
    await editor.locator('[data-serial-input="0"]').fill('356789012345689356789012');
    await expect.poll(() => editor.locator('[data-error-for="units.0.serial_no"]').textContent()).toBe(en.serial.errors.imeiTooLong);
    await editor.locator('[data-save]').click();
    expect(await editor.count()).toBe(1);
    expect(await sql(page, "SELECT id FROM serial_units WHERE serial_no LIKE '356789012345689356%'")).toEqual([]);
    await page.keyboard.press('Escape');
    const discard = page.getByRole('button', { name: /Discard/ });
    if (await discard.count()) await discard.first().click();
    await editor.waitFor({ state: 'detached' });
  });

  it('takes codes scanned back to back into the serial units dialog one by one', async () => {
    const [phone] = await sql<{ variant_id: string }>(page, "SELECT v.id AS variant_id FROM variants v JOIN products p ON p.id = v.product_id WHERE p.name = 'Galaxy A15'");
    await page.evaluate((id) => { window.location.hash = `#/catalog/variants?dialog=serial-units&dialog_id=${id}`; }, phone?.variant_id ?? '');
    await page.getByRole('button', { name: en.serial.addUnits }).click();
    const dialog = page.locator('[data-serial-entry]');
    await dialog.waitFor();
    await expect.poll(() => page.evaluate(() => document.activeElement?.hasAttribute('data-serial-input'))).toBe(true);
    const codes = ['351111111111118', '351111111111126', '351111111111134'];
    await scanCodes(page, ...codes, '356789012345671', '356789012345689356789012');
    await expect.poll(() => dialog.locator('[data-serial-count]').getAttribute('data-serial-count')).toBe('3');
    // The stored IMEI and the merged run are each refused in words; neither joins the list.
    await expect.poll(() => dialog.locator('[data-serial-error]').textContent()).toBe(en.serial.errors.imeiTooLong);
    expect(await dialog.locator('[data-serial-input]').inputValue()).toBe('356789012345689356789012');
    const listed = await dialog.locator('[data-serial-entry-row]').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-serial-entry-row')));
    expect(listed.sort()).toEqual(codes);
    await dialog.locator('[data-serial-input]').fill('');
    await dialog.locator('[data-serial-done]').click();
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(async () => (await sql<{ serial_no: string }>(page, "SELECT serial_no FROM serial_units WHERE serial_no LIKE '3511111111111%' ORDER BY serial_no")).map((u) => u.serial_no)).toEqual(codes);
  });
});

describe('the item editor\'s other boxes', () => {
  it('takes a typed expiry, refuses one that names no day, and "/" typed there never opens the record search', async () => {
    await page.evaluate(() => { window.location.hash = '#/catalog/variants'; });
    await openNewItem(page);
    await fillItem(page, { name: 'Panadol Extra', sku: '20 TAB', price: '250' });
    const editor = itemEditor(page);
    await editor.getByRole('switch', { name: 'Track batches' }).click();
    await editor.getByRole('switch', { name: 'Track expiry' }).click();
    await editor.getByLabel('Batch number').fill('PX-1');
    await editor.getByLabel('Qty', { exact: true }).fill('12');
    const expiry = editor.getByLabel('Expiry date', { exact: true });
    await expiry.click();
    await page.keyboard.type('31/02/2027');
    expect(await page.locator('[data-command-palette]').count()).toBe(0);
    expect(await expiry.inputValue()).toBe('31/02/2027');
    await expect.poll(() => editor.locator('[data-error-for="batches.0.expiry"]').textContent()).toBe(en.stocks.expiryInvalid);
    await editor.locator('[data-save]').click();
    expect(await editor.count()).toBe(1);
    await expiry.fill('28/02/2027');
    await expect.poll(() => editor.locator('[data-error-for="batches.0.expiry"]').count()).toBe(0);
    await saveItem(page);
    expect(await sql(page, "SELECT s.batch_no, s.expiry_date FROM stocks s JOIN variants v ON v.id = s.variant_id WHERE v.sku = '20 TAB' AND s.batch_no = 'PX-1'")).toEqual([{ batch_no: 'PX-1', expiry_date: '2027-02-28' }]);
  });

  it('the batch dialog refuses a typed expiry that names no day instead of keeping the last good one', async () => {
    const [item] = await sql<{ id: string }>(page, "SELECT id FROM variants WHERE sku = '20 TAB'");
    await page.evaluate((id) => { window.location.hash = `#/catalog/variants?dialog=manage-batches&dialog_id=${id}`; }, item?.id ?? '');
    const dialog = page.locator('[data-manage-batches]');
    await dialog.waitFor();
    await dialog.getByRole('button', { name: en.stocks.editBatch }).first().click();
    const expiry = dialog.getByLabel(en.stocks.expiryDate, { exact: true });
    await expiry.fill('30/03/2027');
    await expiry.fill('31/02/2027');
    await expect.poll(() => dialog.locator('[data-expiry-error]').textContent()).toBe(en.stocks.expiryInvalid);
    await expiry.press('Enter');
    expect(await dialog.getByRole('button', { name: en.common.save }).isDisabled()).toBe(true);
    expect(await sql(page, "SELECT expiry_date FROM stocks WHERE batch_no = 'PX-1'")).toEqual([{ expiry_date: '2027-02-28' }]);
    await expiry.fill('31/03/2027');
    await dialog.getByRole('button', { name: en.common.save }).click();
    await expect.poll(() => sql(page, "SELECT expiry_date FROM stocks WHERE batch_no = 'PX-1'")).toEqual([{ expiry_date: '2027-03-31' }]);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  it('says a new category or brand will be made only while none is picked', async () => {
    const [b] = await sql<{ id: string }>(page, 'SELECT id FROM businesses');
    const [u] = await sql<{ device_id: string }>(page, 'SELECT device_id FROM users LIMIT 1');
    await sql(page, "INSERT INTO product_categories (id, business_id, device_id, name, created_at) VALUES ('cat-mob', ?, ?, 'Mobiles', datetime('now'))", [b?.id, u?.device_id]);
    await sql(page, "INSERT INTO brands (id, business_id, device_id, name, created_at) VALUES ('brand-sam', ?, ?, 'Samsung', datetime('now'))", [b?.id, u?.device_id]);
    await reload(page);
    await page.locator('[data-page="variants"]').waitFor();
    await openNewItem(page);
    const editor = itemEditor(page);
    for (const [label, typed, name, hint] of [
      ['Category', 'Mob', 'Mobiles', en.products.variant.newCategoryHint],
      ['Brand', 'Sams', 'Samsung', en.products.variant.newBrandHint],
    ] as const) {
      const box = editor.getByLabel(label, { exact: true });
      await box.fill(typed);
      await expect.poll(() => editor.getByText(hint).count()).toBe(1);
      await page.getByRole('option', { name }).first().click();
      await expect.poll(() => box.inputValue()).toBe(name);
      await expect.poll(() => editor.getByText(hint).count()).toBe(0);
    }
  });
});
