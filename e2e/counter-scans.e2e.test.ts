/**
 * Keyboard-wedge scans at the counter in a real browser against the real
 * binary, in the states a cashier scans in: the cursor in the search box, in
 * a cart line's box or on a button, the page stalled drawing in the middle of
 * a code, right after a sale while its receipt shows, and while a dialog
 * fades out with the focus still inside it. Each scan adds its item, or says
 * that no item has its code. The keys are sent back to back (faster than any
 * scanner), and every wait is for what the page shows.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { escapeThenScan, openAtDeviceSetup, reload, scanCodes, seedSignedInOwner, sql as sqlOn, sqlNow, type OwnDevice } from './browser.ts';

const BUSINESS_ID = '3c9a1f52-7b4e-4d18-a6c3-0e5f2b8d9a71';
const USER = { id: 'u-owner-scans', name: 'Hamza Qureshi', role: 'admin' };
const SHIRT = '8970000000312';
const SOAP = '8970000000329';

let device: OwnDevice | undefined;
let page: Page;
let problems: string[];

const sql = (query: string, values: unknown[] = []) => sqlOn(page, query, values);

beforeAll(async () => {
  device = await openAtDeviceSetup();
  ({ page, problems } = device);
  page.setDefaultTimeout(20_000);
  const now = sqlNow();
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Qureshi Garments', user: USER, now });
  for (const [id, name, code, price] of [
    ['shirt', 'Cotton Shirt', SHIRT, 120_000],
    ['soap', 'Lux Soap', SOAP, 15_000],
  ] as const) {
    await sql('INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', [`p-${id}`, BUSINESS_ID, deviceId, name, now]);
    await sql('INSERT INTO variants (id, business_id, device_id, product_id, sku, barcode, search_barcode, price_cents, track_quantity, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?)', [
      `v-${id}`,
      BUSINESS_ID,
      deviceId,
      `p-${id}`,
      id.toUpperCase(),
      code,
      code,
      price,
      now,
    ]);
  }
  await sql("INSERT INTO shifts (id, business_id, device_id, user_id, status, opening_cash_cents, opened_at, created_at) VALUES (?, ?, ?, ?, 'open', 0, ?, ?)", ['s-scans', BUSINESS_ID, deviceId, USER.id, now, now]);
  await page.evaluate(() => { window.location.hash = '#/pos'; });
  await reload(page);
  await page.locator('[data-counter]').waitFor();
}, 120_000);

afterAll(async () => {
  await device?.close();
});

const cart = () => page.locator('[data-cart-panel]');
const qtyOf = (id: string) => cart().locator(`[data-cart-line^="v-${id}"] input[inputmode="numeric"]`);

/** The quantity of an item's line in the cart, null when it has none. */
async function inCart(id: string): Promise<string | null> {
  return (await qtyOf(id).count()) ? await qtyOf(id).inputValue() : null;
}

/** Waits for the cart to show these quantities, naming the state a failure was met in. */
async function expectCart(state: string, shirts: string | null, soaps: string | null = null): Promise<void> {
  await expect.poll(async () => [state, await inCart('shirt'), await inCart('soap')]).toEqual([state, shirts, soaps]);
}

/** Empties the cart through its own button and its confirmation, and brings the cursor back to the search box. */
async function emptyCart(): Promise<void> {
  await cart().waitFor();
  if (!(await cart().locator('[data-cart-line]').count())) return;
  await cart().getByRole('button', { name: 'Clear cart' }).click();
  const confirm = page.getByRole('alertdialog');
  await confirm.getByRole('button', { name: 'Clear cart' }).click();
  await cart().locator('[data-cart-line]').first().waitFor({ state: 'detached' });
  await confirm.waitFor({ state: 'detached' });
  await page.locator('#pos-search').focus();
}

describe('scans at the counter', () => {
  // Each case starts from an empty cart, the cursor in the search box and no dialog up.
  beforeEach(async () => {
    await page.keyboard.press('Escape');
    await page.locator('[role="dialog"], [role="alertdialog"]').first().waitFor({ state: 'detached' });
    await emptyCart();
    await page.locator('#pos-search').focus();
  });

  it('adds every scan wherever the cursor is, and says so of a code no item has', async () => {
    const search = page.locator('#pos-search');
    await search.focus();
    await scanCodes(page, SHIRT, SHIRT, SOAP, SHIRT);
    await expectCart('the search box', '3', '1');
    await qtyOf('soap').focus();
    await scanCodes(page, SOAP, SHIRT);
    await expectCart('a cart line’s box', '4', '2');
    await page.getByRole('button', { name: 'Grid view' }).focus();
    await scanCodes(page, SHIRT, SOAP, SOAP);
    await expectCart('a button', '5', '4');
    await scanCodes(page, '8970000000999');
    await page.getByText('No item has the code 8970000000999.').waitFor();
    await expectCart('a code no item has', '5', '4');
    await emptyCart();
  });

  it('takes a scan whole while the page stalls drawing in the middle of it', async () => {
    // The product list redrawing on a slow machine: the page takes no key for 1.2 s after the sixth of a code.
    await page.evaluate(() => {
      let keys = 0;
      const stall = (e: KeyboardEvent) => {
        if (e.key.length !== 1) return;
        keys += 1;
        if (keys === 6) {
          const end = performance.now() + 1_200;
          while (performance.now() < end) {
            // The page is busy: the scanner's next keys wait in the browser.
          }
          window.removeEventListener('keydown', stall, true);
        }
      };
      window.addEventListener('keydown', stall, true);
    });
    await scanCodes(page, SHIRT, SOAP);
    await expectCart('a stalled page', '1', '1');
    await emptyCart();
  });

  it('takes the next customer’s scans at once after a sale, the receipt still showing', async () => {
    await scanCodes(page, SOAP);
    await expectCart('before the sale', null, '1');
    await cart().getByRole('button', { name: 'Cash', exact: true }).click();
    await page.locator('[data-completed-sale]').waitFor();
    await scanCodes(page, SHIRT, SHIRT);
    await expectCart('right after a sale', '2');
    await page.locator('[data-completed-sale]').waitFor({ state: 'detached' });
    await emptyCart();
  });

  it('takes the scans sent while a dialog closes, the first keys with the focus still on their way back', async () => {
    await scanCodes(page, SOAP);
    await expectCart('before the dialog', null, '1');
    // The cart's "Clear cart?" asked and dismissed, the scanner already typing.
    await cart().getByRole('button', { name: 'Clear cart' }).click();
    const confirm = page.getByRole('alertdialog');
    await confirm.waitFor();
    await expect.poll(() => page.evaluate(() => document.activeElement?.closest('[role="alertdialog"]') !== null)).toBe(true);
    await escapeThenScan(page, SHIRT, SOAP);
    await expectCart('a dialog closing', '1', '2');
    await confirm.waitFor({ state: 'detached' });
    expect(problems).toEqual([]);
  });
});
