/**
 * A phone counted by its IMEI numbers, typed into the item editor in a real
 * browser against the real binary: Enter in an IMEI box (the end of every
 * scan) moves on to the next device's box and never saves the item; the
 * save takes every device typed and leaves the empty box last out.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { fillItem, itemEditor, openNewItem, reload, saveItem, seedSignedInOwner, sql, type OwnDevice, openAtDeviceSetup, sqlNow } from './browser.ts';

const BUSINESS_ID = '9e8d7c6b-5a4f-4e3d-8c2b-1a0f9e8d7c6b';
const USER = { id: 'u-owner-imei', name: 'Usman Ghani', role: 'admin' };

let device: OwnDevice | undefined;
let page: Page;

beforeAll(async () => {
  device = await openAtDeviceSetup();
  ({ page } = device);
  await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Hall Road Mobiles', user: USER, now: sqlNow() });
  await sql(page, "UPDATE businesses SET settings_json = json_set(COALESCE(settings_json, '{}'), '$.features.serializedInventory.enabled', json('true'))");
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
