/**
 * Recipes and production in a real browser against the real binary: a
 * recipe made on "/manufacturing" from two stocked ingredients, a run of two
 * batches produced (ingredients taken, output added as an "MFG-" batch) and
 * seen in the production history, then one of the two runs reversed (half
 * the output back out, half the ingredients into a "REV-" batch); last, the
 * history read in Urdu, right to left.
 */
import { mkdirSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startNativeServer, type NativeServer } from '../web/test/native-server.ts';
import { addItem, historySettled, openBrowser, reload, setUpDeviceThroughScreens, sql, watchConsole, type Browser } from './browser.ts';

const resultsDir = new URL('./test-results/manufacturing/', import.meta.url);

let server: NativeServer;
let browser: Browser;
let page: Page;
let problems: string[];

beforeAll(async () => {
  server = await startNativeServer();
  browser = await openBrowser();
  page = await browser.context.newPage();
  problems = watchConsole(page);
  await setUpDeviceThroughScreens(page, server.launchUrl, { businessName: 'Sweet Oven', name: 'Hina Baig', pin: '13579' });
}, 120_000);

afterAll(async () => {
  await browser.close();
  await server.stop();
});

/** Stock of an item by SKU at the default location, in units, per batch. */
async function stockOf(sku: string): Promise<Record<string, number>> {
  const rows = await sql<{ batch_no: string; qty: number }>(
    page,
    "SELECT s.batch_no, s.qty FROM stocks s JOIN variants v ON v.id = s.variant_id WHERE v.sku = ? AND s.location_id = 'default' ORDER BY s.batch_no",
    [sku],
  );
  return Object.fromEntries(rows.map((r) => [r.batch_no.replace(/-\d{8}-[0-9A-F]{6}.*$/, ''), r.qty / 10000]));
}

/** Puts `qty` units of an item into its plain stock row at `costCents` each, and has it keep stock. */
async function stock(sku: string, qty: number, costCents: number): Promise<void> {
  const [v] = await sql<{ id: string; business_id: string; device_id: string }>(page, 'SELECT id, business_id, device_id FROM variants WHERE sku = ?', [sku]);
  if (!v) throw new Error(`no item ${sku}`);
  await sql(page, 'UPDATE variants SET track_quantity = 1 WHERE id = ?', [v.id]);
  await sql(
    page,
    "INSERT INTO stocks (id, business_id, device_id, variant_id, location_id, batch_no, qty, cost_cents, created_at) VALUES (?, ?, ?, ?, 'default', '', ?, ?, '2026-01-01 08:00:00')",
    [`stock-${sku}`, v.business_id, v.device_id, v.id, qty * 10000, costCents],
  );
}

const recipeDialog = () => page.locator('[data-recipe-dialog]');

/** Picks the item named `name` in a search box of the open dialog. */
async function pick(box: ReturnType<Page['getByRole']>, name: string): Promise<void> {
  await box.fill(name);
  await page.getByRole('option', { name }).first().click();
}

describe('manufacturing', () => {
  it('makes a recipe, produces two runs and reverses one, with stock following', async () => {
    await page.evaluate(() => { window.location.hash = '#/catalog/variants'; });
    await page.locator('[data-page="variants"]').waitFor();
    await addItem(page, { name: 'Flour', sku: 'FLOUR', price: '90' });
    await addItem(page, { name: 'Sugar', sku: 'SUGAR', price: '160' });
    await addItem(page, { name: 'Sponge Cake', sku: 'CAKE', price: '700' });
    await stock('FLOUR', 10, 8000);
    await stock('SUGAR', 5, 15000);

    await page.evaluate(() => { window.location.hash = '#/manufacturing'; });
    await page.locator('[data-page="recipes"]').waitFor();
    expect(await page.evaluate(() => window.location.hash)).toBe('#/manufacturing/recipes');
    await page.getByText('No recipes yet').waitFor();

    await page.locator('[data-add-recipe]').click();
    await recipeDialog().waitFor();
    await pick(recipeDialog().getByRole('combobox', { name: 'Makes' }), 'Sponge Cake');
    await recipeDialog().locator('input[name="yield"]').fill('2');
    await pick(recipeDialog().getByRole('combobox', { name: 'Pick an ingredient' }).nth(0), 'Flour');
    await recipeDialog().locator('input[name="qty-0"]').fill('1.5');
    await recipeDialog().locator('[data-add-ingredient]').click();
    await pick(recipeDialog().getByRole('combobox', { name: 'Pick an ingredient' }).nth(1), 'Sugar');
    await recipeDialog().locator('input[name="qty-1"]').fill('0.5');
    await recipeDialog().locator('[data-save]').click();
    await recipeDialog().waitFor({ state: 'detached' });
    // A closed dialog steps the history back; a navigation before that step is undone by it.
    await historySettled(page);
    const recipeRow = page.getByRole('row').filter({ hasText: 'Sponge Cake' });
    await expect.poll(() => recipeRow.textContent()).toContain('Active');
    expect(await recipeRow.textContent()).toContain('CAKE');

    // Two runs of 2 cakes each use 3 flour (3 × 80.00) and 1 sugar (150.00): 390.00 for 4 cakes, 97.50 a cake.
    await recipeRow.getByRole('button', { name: 'Produce' }).click();
    const produce = page.locator('[data-produce-dialog]');
    await produce.waitFor();
    await produce.locator('input[name="runs"]').fill('2');
    await expect.poll(() => produce.locator('[data-expected-output]').textContent()).toContain('4');
    await expect.poll(() => produce.locator('[data-check-state]').getAttribute('data-check-state')).toBe('ok');
    await expect.poll(() => produce.locator('[data-total-cost]').textContent()).toContain('390');
    expect(await produce.locator('[data-cost-per-unit]').textContent()).toContain('97.50');
    await produce.locator('[data-produce]').click();
    await produce.waitFor({ state: 'detached' });
    await historySettled(page);

    expect(await stockOf('FLOUR')).toEqual({ '': 7 });
    expect(await stockOf('SUGAR')).toEqual({ '': 4 });
    expect(await stockOf('CAKE')).toEqual({ MFG: 4 });

    await page.getByRole('tab', { name: 'Productions' }).click();
    await page.locator('[data-page="productions"]').waitFor();
    expect(await page.evaluate(() => window.location.hash)).toBe('#/manufacturing/productions');
    const runRow = page.getByRole('row').filter({ hasText: 'Sponge Cake' });
    await expect.poll(() => runRow.locator('[data-run-state]').getAttribute('data-run-state')).toBe('active');
    expect(await runRow.textContent()).toContain('390');

    // One of the two runs back: 2 cakes out, half the flour and sugar back in.
    await runRow.getByRole('button', { name: 'Reverse' }).click();
    const reverse = page.locator('[data-reverse-dialog]');
    await reverse.waitFor();
    expect(await reverse.locator('input[name="qty"]').inputValue()).toBe('2');
    await reverse.locator('input[name="qty"]').fill('1');
    await expect.poll(() => reverse.locator('[data-restore-line]').count()).toBe(2);
    await expect.poll(() => reverse.locator('[data-restored-value]').textContent()).toContain('195');
    await reverse.locator('input[name="notes"]').fill('Burnt tray');
    await reverse.locator('[data-reverse]').click();
    await reverse.waitFor({ state: 'detached' });
    await historySettled(page);

    await expect.poll(() => runRow.locator('[data-run-state]').getAttribute('data-run-state')).toBe('partial');
    expect(await runRow.locator('[data-reversed-qty]').textContent()).toContain('1');
    expect(await stockOf('CAKE')).toEqual({ MFG: 2 });
    expect(await stockOf('FLOUR')).toEqual({ '': 7, REV: 1.5 });
    expect(await stockOf('SUGAR')).toEqual({ '': 4, REV: 0.5 });
  }, 120_000);

  it('reads the history in Urdu, right to left', async () => {
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'ur'));
    await reload(page);
    await page.locator('[data-page="productions"]').waitFor();
    expect(await page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    expect(await page.locator('[data-page="productions"] h1').textContent()).toBe('پیداوار کا تاریخچہ');
    mkdirSync(resultsDir, { recursive: true });
    await page.screenshot({ path: new URL('productions-ur.png', resultsDir).pathname });
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'en'));
    expect(problems).toEqual([]);
  }, 60_000);
});
