/**
 * The counter's cart in a real browser against the real binary, on a data
 * folder of this file's own: a new device signed in through the PIN pad, a
 * shift opened, an item sold at a typed total, a line discount that is no
 * percentage refused with its reason, the counter right to left in
 * Urdu and Arabic, the phone-sized cart drawer, and a cart renamed in Urdu.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NativeServer } from '../web/test/native-server.ts';
import {
  addItem,
  openOwnDevice,
  reload,
  screenshot as screenshotOf,
  setUpDeviceThroughScreens,
  signInThroughPinPad,
  signOutThroughUserMenu,
  sql,
  type OwnDevice,
} from './browser.ts';

const ADMIN = { businessName: 'Al-Noor Store', name: 'Sana Akhtar', pin: '24680' };

let device: OwnDevice | undefined;
let server: NativeServer;
let page: Page;
let problems: string[];

beforeAll(async () => {
  device = await openOwnDevice();
  ({ server, page, problems } = device);
}, 120_000);

afterAll(async () => {
  await device?.close();
});

const screenshot = (name: string) => screenshotOf(page, name);

const cart = () => page.locator('[data-cart-panel]');
const totalField = () => cart().locator('[data-total-field]');

async function goToCounter(): Promise<void> {
  await page.evaluate(() => { window.location.hash = '#/pos'; });
  await page.locator('[data-counter]').waitFor();
}

/** An item's SKU typed into the search box and rung up with Enter. */
async function pick(name: string): Promise<void> {
  const search = page.locator('#pos-search');
  await search.fill(name);
  await search.press('Enter');
}

async function addTea(): Promise<void> {
  await pick('CH-1');
  await cart().locator('[data-cart-line]').first().waitFor();
}

describe('the counter cart', () => {
  it('signs in through the PIN pad, opens a shift and sells an item at a typed total', async () => {
    await setUpDeviceThroughScreens(page, server.launchUrl, ADMIN);
    // Signed out and back in on the pad, as the cashier starts a day.
    await signOutThroughUserMenu(page);
    await signInThroughPinPad(page, ADMIN.pin);

    // One item in the catalogue.
    await page.evaluate(() => { window.location.hash = '#/catalog/variants'; });
    await addItem(page, { name: 'Chai', sku: 'CH-1', price: '9.99' });

    await page.evaluate(() => { window.location.hash = '#/pos'; });
    await page.getByLabel('Starting cash').fill('1000');
    await page.getByRole('button', { name: 'Start shift' }).click();
    await page.locator('[data-counter]').waitFor();
    await addTea();
    expect(await totalField().inputValue()).toBe('9.99');

    // Enter in the empty search box goes to the total; a total below 70 percent is refused.
    await page.locator('#pos-search').press('Enter');
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('pos-total');
    await page.keyboard.press('Control+A');
    // Typed at a person's pace: a burst as fast as a scanner is ignored in this field.
    await page.keyboard.type('6.99', { delay: 120 });
    await cart().locator('[data-total-error]').waitFor();
    expect(await cart().getByRole('button', { name: 'Cash', exact: true }).isDisabled()).toBe(true);
    await page.keyboard.press('Control+A');
    await page.keyboard.type('7', { delay: 120 });
    await expect.poll(() => cart().locator('[data-total-error]').count()).toBe(0);
    await screenshot('counter-cart-typed-total.png');

    // W in the total field pays in cash.
    await page.keyboard.press('w');
    await page.getByText('Order Complete!').waitFor();
    const [order] = await sql<{ total_cents: number; discount_cents: number; payment_type: string }>(
      page,
      'SELECT total_cents, discount_cents, payment_type FROM orders ORDER BY created_at DESC LIMIT 1',
    );
    expect(order).toEqual({ total_cents: 700, discount_cents: 299, payment_type: 'cash' });
    await screenshot('counter-cart-sale.png');
    await page.keyboard.press('Escape');
    await page.getByText('Order Complete!').waitFor({ state: 'detached' });
    expect(problems).toEqual([]);
  });

  it.each(['ur', 'ar'])('shows the cart right to left in %s, in its own words', async (locale) => {
    await page.evaluate((value) => localStorage.setItem('quillmer-locale', value), locale);
    await reload(page);
    await goToCounter();
    await addTea();
    expect(await page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    // The cart column stands at the start of the row: on the left, right to left.
    const box = await page.locator('[data-cart-column]').boundingBox();
    expect(box?.x ?? 9999).toBeLessThan(200);
    // Nothing in the cart panel falls back on English: only the item's own name, SKU and key names are Latin.
    const text = await cart().innerText();
    const latin = (text.replace(/Chai|CH-1|GST|Ctrl/g, '').match(/[A-Za-z]{2,}/g) ?? []);
    expect(latin).toEqual([]);
    expect(text).toMatch(/[\u0600-\u06FF]{3}/);
    await screenshot(`counter-cart-${locale}.png`);
    await cart().locator('[data-shortcuts-button]').click();
    const shortcuts = page.locator('[data-shortcuts]');
    await shortcuts.waitFor();
    const listed = (await shortcuts.innerText()).replace(/Ctrl|Alt|Enter|Shift/g, '');
    expect(listed.match(/[A-Za-z]{2,}/g) ?? []).toEqual([]);
    await screenshot(`counter-shortcuts-${locale}.png`);
    await page.keyboard.press('Escape');
    await shortcuts.waitFor({ state: 'detached' });
    // A click while the closed panel still holds the page's pointer is lost; it is tried again.
    const confirm = page.getByRole('alertdialog');
    for (let attempt = 0; attempt < 5 && !(await confirm.isVisible()); attempt += 1) {
      await cart().locator('[data-clear-cart]').click({ timeout: 3_000 }).catch(() => undefined);
      await confirm.waitFor({ timeout: 2_000 }).catch(() => undefined);
    }
    await confirm.getByRole('button').last().click();
    await cart().locator('[data-cart-line]').first().waitFor({ state: 'detached' });
  });

  it('shows the completed sale right to left in Urdu, in its own words', async () => {
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'ur'));
    await reload(page);
    await goToCounter();
    await addTea();
    await totalField().focus();
    await page.keyboard.press('w');
    const done = page.getByRole('dialog');
    await done.getByText('CH-1').first().waitFor();
    expect(await page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    // Only the item's name and SKU, the receipt number, the shop's own name (the receipt's header) and the product's own name are Latin.
    const text = (await done.innerText()).replace(/Chai|CH-1|REC-[\w-]+|Quillmer/g, '').replaceAll(ADMIN.businessName, '');
    expect(text.match(/[A-Za-z]{2,}/g) ?? []).toEqual([]);
    await screenshot('counter-sale-ur.png');
    await page.keyboard.press('Escape');
    await done.waitFor({ state: 'detached' });
    // Closing hands the cursor back to the search box; the next test starts once it has.
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('pos-search');
  });

  it('sells at a total typed in Urdu digits on an Urdu keyboard', async () => {
    await goToCounter();
    await addTea();
    await page.locator('#pos-search').press('Enter');
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('pos-total');
    await page.keyboard.press('Control+A');
    // Extended Arabic-Indic digits and the Arabic decimal separator, as that keyboard sends them.
    await page.keyboard.type('۶٫۹۹', { delay: 120 });
    await cart().locator('[data-total-error]').waitFor();
    await page.keyboard.press('Control+A');
    await page.keyboard.type('۷٫۵۰', { delay: 120 });
    expect(await totalField().inputValue()).toBe('۷٫۵۰');
    await expect.poll(() => cart().locator('[data-total-error]').count()).toBe(0);
    await screenshot('counter-cart-urdu-digits.png');
    // A full-page picture resizes the window for a moment; the shortcut goes once the focus is back in the total.
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('pos-total');
    await page.keyboard.press('w');
    const done = page.getByRole('dialog');
    await done.getByText('CH-1').first().waitFor();
    const [order] = await sql<{ total_cents: number; discount_cents: number }>(page, 'SELECT total_cents, discount_cents FROM orders ORDER BY created_at DESC LIMIT 1');
    expect(order).toEqual({ total_cents: 750, discount_cents: 249 });
    await page.keyboard.press('Escape');
    await done.waitFor({ state: 'detached' });
  });

  it('on a phone opens the cart in a drawer, and closing the payment dialog brings it back', async () => {
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'en'));
    await page.setViewportSize({ width: 390, height: 800 });
    await reload(page);
    await goToCounter();
    await pick('CH-1');
    const viewCart = page.locator('[data-view-cart]');
    await expect.poll(() => viewCart.textContent()).toContain('View cart (1)');
    await viewCart.click();
    await cart().waitFor();
    const drawer = await page.locator('[data-slot="drawer-content"]').boundingBox();
    expect(Math.round(drawer?.height ?? 0)).toBe(680);
    await screenshot('counter-cart-drawer.png');
    await cart().getByRole('button', { name: 'Leave the rest on credit' }).click();
    await page.locator('[data-payment-dialog]').waitFor();
    expect(await cart().count()).toBe(0);
    await page.keyboard.press('Escape');
    await page.locator('[data-payment-dialog]').waitFor({ state: 'detached' });
    await cart().waitFor();
    expect(problems).toEqual([]);
  });

  it('shows taxed lines, the trade discount, several carts and the cash counter on a wide screen', async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.evaluate(() => { window.location.hash = '#/catalog/variants'; });
    await addItem(page, { name: 'Syrup', sku: 'SY-1', price: '5' });
    await sql(page, "UPDATE variants SET tax_rate_bps = 1700 WHERE sku = 'SY-1'");
    await sql(
      page,
      `UPDATE businesses SET country = 'PK', settings_json = json_set(coalesce(settings_json, '{}'),
        '$.features.tradeDiscounts', json('{"enabled":true,"normalPct":5,"gstPct":2}'),
        '$.features.cashCounter', json('{"enabled":true}'))`,
    );
    await reload(page);
    await goToCounter();
    // The phone's cart is still there: start from an empty one.
    await cart().locator('[data-clear-cart]').click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Clear cart' }).click();
    await cart().locator('[data-cart-line]').first().waitFor({ state: 'detached' });
    await pick('CH-1');
    await cart().locator('[data-cart-line]').first().waitFor();
    await pick('SY-1');
    await expect.poll(() => cart().locator('[data-cart-line]').count()).toBe(2);
    const trade = cart().locator('[data-trade-discount]');
    expect(await trade.textContent()).toBe('Trade discount (5% / 2% GST)');
    await trade.click();
    expect(await trade.getAttribute('aria-pressed')).toBe('true');
    expect(await cart().locator('[data-gst-badge]').textContent()).toBe('GST 17%');
    // 9.99 less 5% = 9.49; 5.00 less 2% = 4.90, plus 17% GST on 5.00 = 0.85: 15.24.
    expect(await totalField().inputValue()).toBe('15.24');
    // A line's discount box takes a percentage in digits: anything else is refused and said, as the bill's boxes
    // say it, and the line keeps the discount it had. Each case's words differ from the one before, so the note
    // waited for is the one its own text made.
    const syrup = cart().locator('[data-cart-line]').filter({ hasText: 'SY-1' });
    const disc = syrup.getByRole('textbox', { name: /^Disc / });
    expect(await disc.inputValue()).toBe('2');
    for (const [typed, said] of [
      ['abc', 'Type a number in digits, such as 1500 (no letters, Rs. or /-)'],
      ['-5', 'Cannot be negative'],
      ['2x', 'Type a number in digits, such as 1500 (no letters, Rs. or /-)'],
      ['150', 'A discount cannot be more than 100%'],
    ] as const) {
      await disc.fill(typed);
      await expect.poll(() => syrup.locator('[data-line-note="discount"]').textContent()).toBe(said);
      expect(await disc.getAttribute('aria-invalid')).toBe('true');
      expect(await totalField().inputValue()).toBe('15.24');
      await disc.blur();
      expect(await disc.inputValue()).toBe('2');
      expect(await syrup.locator('[data-line-note="discount"]').textContent()).toBe(said);
    }
    // Digits again are taken, and the note goes: 5.00 less 10% = 4.50, plus 0.85 GST.
    await disc.fill('10');
    await expect.poll(() => totalField().inputValue()).toBe('14.84');
    expect(await syrup.locator('[data-line-note]').count()).toBe(0);
    await disc.fill('2');
    await expect.poll(() => totalField().inputValue()).toBe('15.24');
    await page.locator('body').click({ position: { x: 600, y: 400 } });
    await page.keyboard.press('Alt+2');
    await page.keyboard.press('Alt+6');
    await cart().locator('[data-cash-result="change"]').waitFor();
    await screenshot('counter-cart-full.png');
    await page.keyboard.press('Control+N');
    await expect.poll(() => cart().locator('[role="tab"]').count()).toBe(2);
    await screenshot('counter-cart-tabs.png');

    // Enough carts to overflow the strip: the arrows appear and scroll it.
    for (let i = 0; i < 6; i += 1) await page.keyboard.press('Control+N');
    const strip = cart().locator('[role="tablist"]');
    const back = cart().getByRole('button', { name: 'Earlier carts' });
    await back.waitFor();
    const before = await strip.evaluate((el) => el.scrollLeft);
    await back.click();
    await expect.poll(() => strip.evaluate((el) => el.scrollLeft)).toBeLessThan(before);
    await screenshot('counter-cart-many-tabs.png');

    // The column's handle: Home, arrows (Shift for bigger steps), Enter back to the default.
    const handle = page.locator('[data-cart-resize]');
    const column = page.locator('[data-cart-column]');
    const width = async () => Math.round((await column.boundingBox())?.width ?? 0);
    await handle.focus();
    await page.keyboard.press('Home');
    await expect.poll(width).toBe(320);
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('Shift+ArrowLeft');
    await expect.poll(width).toBe(400);
    await page.keyboard.press('End');
    // 720 at most, and the product area keeps 420 pixels of the row.
    const row = Math.round((await page.locator('[data-counter]').boundingBox())?.width ?? 0);
    await expect.poll(width).toBe(Math.min(720, row - 420));
    await page.keyboard.press('Enter');
    await expect.poll(width).toBe(380);
    expect(problems).toEqual([]);
  });

  it('renames a cart with a double click in Urdu, and the name stays after a reload', async () => {
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'ur'));
    await reload(page);
    await goToCounter();
    const tab = cart().locator('[role="tab"][aria-selected="true"]');
    expect(await tab.getAttribute('title')).toContain('نام بدلنے کے لیے دو بار کلک کریں');
    await tab.dblclick();
    const box = cart().getByPlaceholder('کارٹ کا نام');
    await box.fill('علی ٹریڈرز');
    await box.press('Enter');
    await expect.poll(() => cart().locator('[role="tab"][aria-selected="true"]').textContent()).toContain('علی ٹریڈرز');
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('role'))).toBe('combobox');
    await screenshot('counter-cart-renamed-ur.png');
    await reload(page);
    await goToCounter();
    await expect.poll(() => cart().locator('[role="tab"][aria-selected="true"]').textContent()).toContain('علی ٹریڈرز');
    expect(problems).toEqual([]);
  });
});
