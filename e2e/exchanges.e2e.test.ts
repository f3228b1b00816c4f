/**
 * The exchange screens in a real browser against the real binary: an
 * exchange with a customer typed by keyboard (goods given, goods taken,
 * part of the difference settled), saved and printed with Ctrl+Shift+Enter,
 * then found in the list, opened and cancelled; one exchange shown and
 * printed in Arabic, right to left; and an empty side said so in Urdu. Screenshots go to
 * test-results/exchanges/.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { goTo, countPrintCalls, type OwnDevice, printCalls, reload, scanCodes, screenshot as screenshotOf, seedSignedInOwner, sql as sqlOn, openAtDeviceSetup, sqlNow } from './browser.ts';

const BUSINESS_ID = '7c2d4e61-1a3b-4c5d-8e9f-0a1b2c3d4e5f';
const USER = { id: 'u-owner-exc', name: 'Saima Qureshi', role: 'admin' };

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
const screenshot = (name: string) => screenshotOf(page, name, 'exchanges');
const prints = () => printCalls(page);

/** A business keeping exchanges, its owner signed in, a customer, an item given from stock and one taken in. */
async function seed(): Promise<void> {
  const now = sqlNow();
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Lahore Mobile Mart', user: USER, now });
  await sql("UPDATE businesses SET settings_json = json_set(COALESCE(settings_json, '{}'), '$.features.capabilities.exchanges', json('true'))");
  for (const [pid, name, vid, sku, price, cost] of [
    ['p-cover', 'Silicone Cover', 'v-cover', 'COVER-1', 12_000, 6_000],
    ['p-cable', 'Charging Cable', 'v-cable', 'CABLE-1', 8_000, 4_000],
  ] as const) {
    await sql('INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', [pid, BUSINESS_ID, deviceId, name, now]);
    await sql('INSERT INTO variants (id, business_id, device_id, product_id, sku, price_cents, cost_price_cents, track_quantity, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?)', [
      vid,
      BUSINESS_ID,
      deviceId,
      pid,
      sku,
      price,
      cost,
      now,
    ]);
  }
  await sql("UPDATE variants SET barcode = sku || '-BC', search_barcode = lower(replace(sku, '-', '')) || 'bc'");
  await sql("INSERT INTO stocks (id, business_id, device_id, variant_id, location_id, batch_no, qty, cost_cents, created_at) VALUES ('s-cover', ?, ?, 'v-cover', 'default', 'MAIN', 200000, 6000, ?)", [BUSINESS_ID, deviceId, now]);
  await sql('INSERT INTO customers (id, business_id, device_id, name, phone, created_at) VALUES (?, ?, ?, ?, ?, ?)', ['c-imran', BUSINESS_ID, deviceId, 'Imran Cell Point', '03001234567', now]);
}

async function go(hash: string): Promise<void> {
  await goTo(page, hash);
}

const editor = () => page.locator('[data-page="exchange-editor"]');

/** Tabs on (a few keys at most) until the focus is in the box of that cell. */
async function tabTo(cell: string): Promise<void> {
  for (let i = 0; i < 4; i++) {
    await page.keyboard.press('Tab');
    if ((await page.evaluate(() => document.activeElement?.getAttribute('data-cell'))) === cell) return;
  }
  throw new Error(`Tab never reached ${cell}: ${String(await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 200)))}`);
}

/** Types into a search box and takes the first match with Enter. */
async function choose(box: ReturnType<Page['locator']>, text: string): Promise<void> {
  await box.click();
  // At a person's pace: a word typed as fast as a scanner and ended with Enter is taken as a scan.
  await page.keyboard.type(text, { delay: 80 });
  // Enter only once the list answers the whole text: an earlier list would take another row.
  await page.locator('[role="option"][data-highlighted]', { hasText: text }).first().waitFor();
  await page.keyboard.press('Enter');
  await expect.poll(() => box.inputValue()).toContain(text);
}

/** Opens the editor in that language and throws away what its draft held, through the page's Clear and its question. */
async function openClearedEditor(locale: string, confirmName: string): Promise<void> {
  await page.evaluate((code) => { localStorage.setItem('quillmer-locale', code); }, locale);
  await go('#/exchanges/new');
  await reload(page);
  await editor().waitFor();
  // The party and item boxes have clear buttons of their own; the page's is marked.
  await editor().locator('[data-clear-draft]').click();
  const confirm = page.getByRole('alertdialog');
  await confirm.getByRole('button', { name: confirmName }).click();
  await confirm.waitFor({ state: 'detached' });
}

describe('exchanges', () => {
  it('records an exchange with a customer by keyboard, part settled, and prints it with Ctrl+Shift+Enter', async () => {
    await go('#/exchanges/new');
    await reload(page);
    await editor().waitFor();
    await choose(editor().locator('[data-cell="party"] input'), 'Imran');
    await expect.poll(() => editor().locator('[data-current-balance]').count()).toBe(1);

    const giveLine = editor().locator('[data-side="give"] [data-line]').first();
    await choose(giveLine.locator('[data-cell="product"] input'), 'Silicone');
    await tabTo('qty');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('5');
    await expect.poll(() => giveLine.locator('[data-cell="price"]').inputValue()).toBe('120');
    await expect.poll(() => giveLine.locator('[data-line-total]').textContent()).toContain('600');

    const getLine = editor().locator('[data-side="get"] [data-line]').first();
    await choose(getLine.locator('[data-cell="product"] input'), 'Charging');
    await tabTo('qty');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('2');
    await expect.poll(() => getLine.locator('[data-cell="price"]').inputValue()).toBe('40');
    // The cost comes from the item: 2 cables at 40.
    await expect.poll(() => getLine.locator('[data-line-total]').textContent()).toContain('80');
    // Enter moves on to a new line of the same side; the empty line is never sent.
    await page.keyboard.press('Enter');
    await expect.poll(() => editor().locator('[data-side="get"] [data-line]').count()).toBe(2);

    await expect.poll(() => editor().locator('[data-difference-text]').textContent()).toContain('520');
    await editor().locator('[data-settle="partial"]').focus();
    await page.keyboard.press('Enter');
    await editor().locator('[data-settled]').focus();
    await page.keyboard.type('200');
    await expect.poll(() => editor().locator('[data-left]').textContent()).toContain('320');
    await screenshot('editor-en.png');

    const before = await prints();
    await page.keyboard.press('Control+Shift+Enter');
    await expect.poll(async () => (await prints()) - before || `${(await editor().locator('[data-form-error], [role="alert"]').allTextContents()).join(' | ')} (${JSON.stringify(await sql('SELECT COUNT(*) AS n FROM exchanges'))})`, { timeout: 20_000 }).toBe(1);
    await page.locator('[data-page="exchanges"]').waitFor();
    const [x] = await sql<{ id: string; exchange_no: string; give_total_cents: number; get_total_cents: number; settled_cents: number }>(
      'SELECT id, exchange_no, give_total_cents, get_total_cents, settled_cents FROM exchanges',
    );
    expect(x).toMatchObject({ give_total_cents: 60_000, get_total_cents: 8_000, settled_cents: 20_000 });
    const container = page.locator('#invoice-print-container');
    expect(await container.textContent()).toContain(String(x?.exchange_no));
    expect((await sql<{ type: string; amount_cents: number }>("SELECT type, amount_cents FROM customer_transactions WHERE customer_id = 'c-imran' ORDER BY created_at")).map((r) => [r.type, r.amount_cents])).toEqual([
      ['debit_adjustment', 60_000],
      ['credit_adjustment', 8_000],
      ['payment', 20_000],
    ]);
    expect(await sql("SELECT batch_no, qty FROM stocks WHERE variant_id = 'v-cover'")).toEqual([{ batch_no: 'MAIN', qty: 150_000 }]);
    // The draft is gone once saved.
    expect(await page.evaluate(() => Object.keys(localStorage).filter((k) => k.includes('quillmer-exchange-draft')))).toEqual([]);
  });

  it('opens the exchange from the list and cancels it', async () => {
    const [x] = await sql<{ id: string; exchange_no: string }>('SELECT id, exchange_no FROM exchanges');
    const row = page.locator(`[data-exchange-row="${String(x?.exchange_no)}"]`);
    await row.waitFor();
    await screenshot('list-en.png');
    await row.click();
    const dialog = page.locator('[data-exchange-dialog]');
    await expect.poll(() => dialog.getAttribute('data-exchange-dialog')).toBe(x?.exchange_no);
    await dialog.locator('[data-cancel-button]').click();
    const confirm = page.locator('[data-cancel-exchange]');
    await confirm.locator('[data-cancel-reason]').fill('Wrong colour');
    await confirm.locator('[data-cancel-reason]').press('Enter');
    await expect.poll(async () => (await sql<{ status: string }>('SELECT status FROM exchanges'))[0]?.status).toBe('cancelled');
    await expect.poll(() => dialog.locator('[data-badge="status"]').textContent()).toBe('Cancelled');
    expect(await sql("SELECT qty FROM stocks WHERE variant_id = 'v-cover'")).toEqual([{ qty: 200_000 }]);
    const balance = await sql<{ b: number }>(
      "SELECT SUM(CASE WHEN type IN ('invoice','debit_adjustment','order') THEN amount_cents ELSE -amount_cents END) AS b FROM customer_transactions WHERE customer_id = 'c-imran'",
    );
    expect(balance[0]?.b).toBe(0);
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('[data-status="cancelled"]').count()).toBe(1);
  });

  it('shows and prints an exchange in Arabic, right to left', async () => {
    const [x] = await sql<{ id: string; exchange_no: string }>('SELECT id, exchange_no FROM exchanges');
    await page.evaluate(() => { localStorage.setItem('quillmer-locale', 'ar'); });
    await go(`#/exchanges?dialog=exchange-detail&dialog_id=${String(x?.id)}`);
    await reload(page);
    const dialog = page.locator('[data-exchange-dialog]');
    await expect.poll(() => dialog.getAttribute('data-exchange-dialog')).toBe(x?.exchange_no);
    await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    const before = await prints();
    await dialog.locator('[data-print-button]').click();
    await expect.poll(prints).toBe(before + 1);
    expect(await page.locator('#invoice-print-container').textContent()).toContain(String(x?.exchange_no));
    await screenshot('dialog-ar.png');
    await page.keyboard.press('Escape');
    await go('#/exchanges/new');
    await editor().waitFor();
    await screenshot('editor-ar.png');
    expect(problems).toEqual([]);
  });

  it.each([
    ['ur', 'تبادلے'],
    ['ar', 'الاستبدالات'],
  ] as const)('shows the exchanges report in %s, its words all in that language', async (locale, title) => {
    await page.evaluate((code) => { localStorage.setItem('quillmer-locale', code); }, locale);
    await go('#/reports/exchanges');
    await reload(page);
    const shell = page.locator('[data-report-shell]');
    await shell.waitFor();
    const run = shell.locator('[data-report-run]');
    if (await run.count()) await run.click();
    await page.locator('[data-exchanges-all-cancelled], [data-report-empty], [data-print-table]').first().waitFor();
    expect(await shell.locator('h1').first().textContent()).toContain(title);
    // Names and codes aside ("Imran", "EX-0001"), nothing on the report is written in English.
    const latin = await shell.evaluate((root) => [...root.innerText.matchAll(/[A-Za-z][A-Za-z'-]*[A-Za-z]/g)].map((m) => m[0]));
    expect(latin.filter((w) => !/^[A-Z]{1,6}$/.test(w) && !['Imran', 'Cell', 'Point', 'Saima', 'Qureshi'].includes(w))).toEqual([]);
    await screenshot(`report-${locale}.png`);
    expect(problems).toEqual([]);
  });

  it('fills the focused line from a scanner and says so on the line when a code matches no item', async () => {
    await openClearedEditor('en', 'Clear');
    // Each side says it holds nothing yet, until its first item.
    const sideCount = (side: 'give' | 'get') => editor().locator(`[data-side="${side}"] [data-side-count]`).innerText();
    await expect.poll(() => sideCount('give')).toBe('Nothing given yet.');
    expect(await sideCount('get')).toBe('Nothing received yet.');
    const scan = (code: string) => scanCodes(page, code);
    const getLine = editor().locator('[data-side="get"] [data-line]').first();
    await getLine.locator('[data-cell="product"] input').click();
    await scan('CABLE-1-BC');
    await expect.poll(() => getLine.locator('[data-cell="product"] input').inputValue()).toBe('Charging Cable');
    await expect.poll(() => sideCount('get')).toBe('1 item');
    expect(await sideCount('give')).toBe('Nothing given yet.');
    // The get side takes the item at its cost.
    await expect.poll(() => getLine.locator('[data-cell="price"]').inputValue()).toBe('40');
    // A scan with the quantity box focused fills its line and leaves the quantity as it was.
    const giveLine = editor().locator('[data-side="give"] [data-line]').first();
    await giveLine.locator('[data-cell="qty"]').click();
    await scan('COVER-1-BC');
    await expect.poll(() => giveLine.locator('[data-cell="product"] input').inputValue()).toBe('Silicone Cover');
    expect(await giveLine.locator('[data-cell="qty"]').inputValue()).not.toContain('BC');
    await expect.poll(() => giveLine.locator('[data-cell="price"]').inputValue()).toBe('120');
    await giveLine.locator('[data-cell="product"] input').click();
    await scan('NOPE-42');
    await expect.poll(() => giveLine.locator('[data-unknown-code]').textContent()).toBe('No product has the barcode NOPE-42');
    expect(await giveLine.locator('[data-cell="product"] input').inputValue()).toBe('');
    // The line is empty again: the save names what is missing instead of sending the unknown code.
    expect(await editor().locator('[data-side="give"] [data-line]').count()).toBe(1);
  });

  it('says in Urdu that a side holds nothing yet', async () => {
    await openClearedEditor('ur', 'صاف کریں');
    await expect.poll(() => editor().locator('[data-side="give"] [data-side-count]').innerText()).toBe('ابھی کچھ نہیں دیا۔');
    expect(await editor().locator('[data-side="get"] [data-side-count]').innerText()).toBe('ابھی کچھ وصول نہیں ہوا۔');
    await page.evaluate(() => { localStorage.setItem('quillmer-locale', 'en'); });
    expect(problems).toEqual([]);
  });
});
