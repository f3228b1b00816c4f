/**
 * The signed-in application's editors, refreshers and commands arrive with its
 * own script, which the page loads while the PIN pad waits for digits: a page
 * that opens signed out at the pad (its first script holding none of them)
 * and is signed in through the pad has, at once, every kind of dialog behind
 * its address, the palette's commands that open them, and the stores' refresh
 * when the data changed elsewhere.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { dialogStepsTaken, historySettled, openOwnDevice, setUpDeviceThroughScreens, signInThroughPinPad, signOutThroughUserMenu, sql, type OwnDevice } from './browser.ts';

const ADMIN = { businessName: 'Rehman Traders', name: 'Sadia Rehman', pin: '13579' };

let device: OwnDevice | undefined;
let page: Page;
let origin = '';

beforeAll(async () => {
  device = await openOwnDevice();
  ({ page } = device);
  origin = new URL(device.server.launchUrl).origin;
  await setUpDeviceThroughScreens(page, device.server.launchUrl, ADMIN);
  // Every area on, so the dialogs a capability guards are reached too.
  await sql(page, 'UPDATE businesses SET type = ?', [JSON.stringify({ models: ['retail', 'wholesale', 'distribution', 'manufacturing', 'services'], types: [] })]);
  // Ledger accounts are a business setting of their own.
  await sql(page, "UPDATE businesses SET settings_json = json_set(COALESCE(settings_json, '{}'), '$.features.capabilities.accounts', json('true'))");
  await signOutThroughUserMenu(page);
  // A new page signed out: it starts from the first script alone, at the pad.
  await page.goto(`${origin}/`);
  await page.locator('[data-pin-pad="ready"]').waitFor();
  await signInThroughPinPad(page, ADMIN.pin);
  await historySettled(page);
}, 120_000);

afterAll(async () => {
  await device?.close();
});

const pathOf = () => decodeURIComponent(new URL(page.url()).hash.slice(1));

async function openAddress(address: string): Promise<void> {
  await page.evaluate((a) => {
    window.location.hash = `#${a}`;
  }, address);
  await historySettled(page);
}

async function closeDialog(): Promise<void> {
  await page.keyboard.press('Escape');
  await page.locator('[role="dialog"]').waitFor({ state: 'detached' });
  await dialogStepsTaken(page);
}

describe('signed in through the pad of a page that opened signed out', () => {
  // One dialog of each owner that plugs its editors in with the signed-in application.
  it.each([
    ['customer-add', 'parties'],
    ['expense-add', 'expenses'],
    ['voucher-add', 'ledger'],
    ['user-add', 'administration'],
    ['collection-sheet', 'reports'],
    ['current-shift', 'shifts'],
    ['invoice-return', 'invoices'],
    ['purchase-return', 'purchases'],
    ['order-return', 'counter orders'],
  ])('opens the %s dialog by its address (%s), not a "coming" frame', async (dialog) => {
    await openAddress('/dashboard');
    await openAddress(`/dashboard?dialog=${dialog}`);
    await page.locator('[role="dialog"]').first().waitFor();
    expect(await page.locator('[data-coming]').count()).toBe(0);
    await closeDialog();
  });

  it('opens an editor through a palette command', async () => {
    await openAddress('/dashboard');
    await page.keyboard.press('Control+k');
    await page.locator('[data-palette-input]').fill('New expense');
    await page.locator('[data-command-palette]').getByText('New expense', { exact: true }).first().click();
    await expect.poll(pathOf).toContain('dialog=expense-add');
    await page.locator('[role="dialog"]').first().waitFor();
    expect(await page.locator('[data-coming]').count()).toBe(0);
    await closeDialog();
  });

  it('shows a customer written elsewhere in the open list once the stores refresh', async () => {
    await openAddress('/customers/list');
    await page.getByText('No customers yet').waitFor();
    // Written straight into the database, as another device's change lands: the page's own store knows nothing of it.
    const [business] = await sql<{ id: string }>(page, 'SELECT id FROM businesses');
    const deviceId = await page.evaluate(() => localStorage.getItem('device_id'));
    await sql(page, "INSERT INTO customers (id, business_id, device_id, name, created_at) VALUES ('c-elsewhere', ?, ?, 'Tariq Karyana', '2026-01-02 10:00:00')", [business?.id, deviceId]);
    const row = page.locator('[data-page="customer-list"] tr', { has: page.getByText('Tariq Karyana', { exact: true }) });
    // The window coming back refreshes every store whose refresh is registered (at most once in 5 s, so asked again until it runs).
    await expect
      .poll(
        async () => {
          await page.evaluate(() => window.dispatchEvent(new Event('focus')));
          return row.count();
        },
        { timeout: 30_000, intervals: [500] },
      )
      .toBe(1);
  });
});
