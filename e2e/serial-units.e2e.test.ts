/**
 * Serial units through the screens, in a real browser against the real
 * binary: a phone shop adds three handsets to an item created earlier,
 * writes one off as damaged, and finds another by its IMEI on the Serial
 * Lookup page.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { reload, rowWriter, screenshot, seedSignedInOwner, sql, type OwnDevice, openAtDeviceSetup } from './browser.ts';

const BUSINESS_ID = '2b7d9e40-6c1a-4f83-a5e2-9d0c1b2a3f64';
const USER = { id: 'u-owner-serial', name: 'Hamza Sheikh', role: 'admin' };
const IMEIS = ['356938035643809', '356938035643817', '356938035643825'];

let device: OwnDevice | undefined;
let page: Page;

beforeAll(async () => {
  device = await openAtDeviceSetup();
  ({ page } = device);
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Hamza Mobiles', user: USER, now: '2026-01-01 09:00:00' });
  const row = rowWriter(page, { business_id: BUSINESS_ID, device_id: deviceId, created_at: '2026-01-01 09:00:00' });
  await row('products', { id: 'p-a15', name: 'Samsung Galaxy A15' });
  await row('variants', { id: 'v-a15', product_id: 'p-a15', sku: 'A15-128', price_cents: 4_500_000, cost_price_cents: 4_000_000, base_unit: 'pcs', track_quantity: 1, is_serialized: 1 });
  await page.evaluate(() => { window.location.hash = '#/stocks'; });
  await reload(page);
  await page.locator('[data-page="stocks"]').waitFor();
}, 120_000);

afterAll(async () => {
  await device?.close();
});

const unitsDialog = () => page.locator('[data-serial-units-dialog="v-a15"]');

describe('serial units', () => {
  it('adds three units to an existing item, writes one off and finds one by IMEI', async () => {
    const item = page.locator('tr', { hasText: 'Samsung Galaxy A15' });
    await item.getByRole('button', { name: 'Serial units' }).click();
    await unitsDialog().waitFor();
    await unitsDialog().locator('[data-serial-empty]').waitFor();

    await unitsDialog().locator('[data-serial-add]').click();
    const input = page.locator('[data-serial-input]');
    for (const imei of IMEIS) {
      await input.fill(imei);
      await input.press('Enter');
      await page.locator(`[data-serial-entry-row="${imei}"]`).waitFor();
    }
    await page.locator('[data-serial-count="3"]').waitFor();
    await page.locator('[data-serial-done]').click();
    await unitsDialog().locator('[data-serial-list="3"]').waitFor();
    await unitsDialog().locator('[data-serial-chip="in_stock"]', { hasText: '3' }).waitFor();

    const units = await sql<{ id: string; serial_no: string; status: string; cost_cents: number }>(
      page,
      "SELECT id, serial_no, status, cost_cents FROM serial_units WHERE variant_id = 'v-a15' ORDER BY serial_no",
    );
    expect(units.map((u) => [u.serial_no, u.status, u.cost_cents])).toEqual(IMEIS.map((s) => [s, 'in_stock', 4_000_000]));
    for (const u of units) expect(u.id).toMatch(/^A15128-[0-9A-Z]{5}$/);
    const stock = await sql<{ n: number; qty: number }>(page, "SELECT COUNT(*) AS n, SUM(qty) AS qty FROM stocks WHERE variant_id = 'v-a15'");
    expect(stock).toEqual([{ n: 3, qty: 30_000 }]);
    await screenshot(page, 'serial-units-dialog.png');

    // The second handset came back with a cracked screen: it leaves stock as a loss.
    const damaged = units[1];
    if (!damaged) throw new Error('no unit');
    await unitsDialog().locator(`[data-serial-unit="${damaged.id}"]`).click();
    const editor = page.locator(`[data-serial-unit-editor="${damaged.id}"]`);
    await editor.waitFor();
    await editor.locator('#serial-note').fill('Cracked screen');
    await editor.locator('[data-serial-write-off]').click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Write off' }).click();
    await editor.waitFor({ state: 'detached' });
    await unitsDialog().locator('[data-serial-chip="written_off"]', { hasText: '1' }).waitFor();
    await unitsDialog().locator('[data-serial-chip="in_stock"]', { hasText: '2' }).waitFor();
    const after = await sql<{ status: string; note: string }>(page, 'SELECT status, note FROM serial_units WHERE id = ?', [damaged.id]);
    expect(after).toEqual([{ status: 'written_off', note: 'Cracked screen' }]);
    const loss = await sql<{ type: string; qty_delta: number; reason: string }>(page, "SELECT type, qty_delta, reason FROM stock_movements WHERE ref_id = ? AND type = 'loss'", [damaged.id]);
    expect(loss).toEqual([{ type: 'loss', qty_delta: -10_000, reason: 'Cracked screen' }]);

    // A note typed and the dialog closed unsaved: it asks first; staying keeps the text, saving stores it.
    const first = units[0];
    if (!first) throw new Error('no unit');
    await unitsDialog().locator(`[data-serial-unit="${first.id}"]`).click();
    const firstEditor = page.locator(`[data-serial-unit-editor="${first.id}"]`);
    await firstEditor.locator('#serial-note').fill('Box opened');
    await firstEditor.getByRole('button', { name: 'Cancel' }).click();
    const unsaved = firstEditor.locator('[data-serial-unit-unsaved]');
    await unsaved.getByRole('button', { name: 'Keep editing' }).click();
    await unsaved.waitFor({ state: 'detached' });
    expect(await firstEditor.locator('#serial-note').inputValue()).toBe('Box opened');
    await page.keyboard.press('Escape');
    await unsaved.getByRole('button', { name: 'Save changes' }).click();
    await firstEditor.waitFor({ state: 'detached' });
    expect(await sql<{ note: string }>(page, 'SELECT note FROM serial_units WHERE id = ?', [first.id])).toEqual([{ note: 'Box opened' }]);

    // The status chip filters; pressing it again shows all.
    await unitsDialog().locator('[data-serial-chip="written_off"]').click();
    await unitsDialog().locator('[data-serial-list="1"]').waitFor();
    await unitsDialog().locator('[data-serial-chip="written_off"]').click();
    await unitsDialog().locator('[data-serial-list="3"]').waitFor();
    await page.keyboard.press('Escape');
    await unitsDialog().waitFor({ state: 'detached' });

    await page.evaluate(() => { window.location.hash = '#/stocks/serial'; });
    const lookup = page.locator('[data-page="serial-lookup"][data-loaded]');
    await lookup.waitFor();
    await expect.poll(() => lookup.locator('[data-serial-row]').count()).toBe(3);
    await lookup.locator('[data-slot="data-table-toolbar"] input').first().fill('5643817');
    await expect.poll(() => lookup.locator('[data-serial-row]').count()).toBe(1);
    await lookup.locator(`[data-serial-row="${damaged.id}"]`).waitFor();
    expect(await lookup.locator('tr', { has: page.locator(`[data-serial-row="${damaged.id}"]`) }).innerText()).toContain('Samsung Galaxy A15');
    await lookup.locator('[data-slot="data-table-toolbar"] input').first().fill('356938035643825');
    await expect.poll(() => lookup.locator('[data-serial-row]').count()).toBe(1);
    await lookup.locator(`[data-serial-row="${units[2]?.id ?? ''}"]`).waitFor();
    await screenshot(page, 'serial-lookup.png');
  });
});
