/**
 * A recipe whose output the catalogue does not have yet, in a real browser
 * against the real binary: the output search offers to create it, the small
 * dialog takes its name, SKU (put in its normal form when the field is left)
 * and unit, and the recipe is saved for it. The new item is free, not sold
 * and keeps no stock until its first run, which makes it sellable and tracked.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startNativeServer, type NativeServer } from '../web/test/native-server.ts';
import { addItem, openBrowser, setUpDeviceThroughScreens, sql, watchConsole, type Browser } from './browser.ts';

let server: NativeServer;
let browser: Browser;
let page: Page;
let problems: string[];

beforeAll(async () => {
  server = await startNativeServer();
  browser = await openBrowser();
  page = await browser.context.newPage();
  problems = watchConsole(page);
  await setUpDeviceThroughScreens(page, server.launchUrl, { businessName: 'Lahore Spice Works', name: 'Nadia Karim', pin: '24680' });
}, 120_000);

afterAll(async () => {
  await browser.close();
  await server.stop();
});

interface OutputRow {
  sku: string | null;
  base_unit: string;
  price_cents: number;
  is_sellable: number;
  track_quantity: number;
  track_batches: number;
  track_expiry: number;
}

const outputRow = async (): Promise<OutputRow | undefined> =>
  (await sql<OutputRow>(
    page,
    "SELECT v.sku, v.base_unit, v.price_cents, v.is_sellable, v.track_quantity, v.track_batches, v.track_expiry FROM variants v JOIN products p ON p.id = v.product_id WHERE p.name = 'Chaat Masala'",
  ))[0];

const recipeDialog = () => page.locator('[data-recipe-dialog]');
const createDialog = () => page.locator('[data-create-output-dialog]');

describe('a recipe with a new output', () => {
  it('creates the output from the output search and saves the recipe for it', async () => {
    await page.evaluate(() => { window.location.hash = '#/catalog/variants'; });
    await page.locator('[data-page="variants"]').waitFor();
    await addItem(page, { name: 'Cumin', sku: 'CUMIN', price: '1200' });
    const [cumin] = await sql<{ id: string; business_id: string; device_id: string }>(page, "SELECT id, business_id, device_id FROM variants WHERE sku = 'CUMIN'");
    if (!cumin) throw new Error('no cumin');
    await sql(page, 'UPDATE variants SET track_quantity = 1 WHERE id = ?', [cumin.id]);
    await sql(
      page,
      "INSERT INTO stocks (id, business_id, device_id, variant_id, location_id, batch_no, qty, cost_cents, created_at) VALUES ('stock-cumin', ?, ?, ?, 'default', '', ?, 90000, '2026-01-01 08:00:00')",
      [cumin.business_id, cumin.device_id, cumin.id, 20 * 10000],
    );

    await page.evaluate(() => { window.location.hash = '#/manufacturing/recipes'; });
    await page.locator('[data-page="recipes"]').waitFor();
    await page.locator('[data-add-recipe]').click();
    await recipeDialog().waitFor();
    const makes = recipeDialog().getByRole('combobox', { name: 'Makes' });
    await makes.fill('Chaat Masala');
    const proposal = page.locator('[data-slot="search-select-create"]');
    await expect.poll(() => proposal.textContent()).toContain('Not in your catalog yet? Create the item it makes.');
    await proposal.click();

    await createDialog().waitFor();
    expect(await createDialog().getByRole('heading').textContent()).toBe('Create the item it makes');
    expect(await createDialog().getByText('A new product is added for what this recipe makes.').count()).toBe(1);
    expect(await createDialog().locator('input[name="output_name"]').inputValue()).toBe('Chaat Masala');
    // Nothing in the name: refused in the dialog, nothing written.
    await createDialog().locator('input[name="output_name"]').fill(' ');
    await createDialog().locator('[data-create-output]').click();
    await createDialog().getByText('Product name must be at least 2 characters').waitFor();
    expect(await outputRow()).toBeUndefined();
    await createDialog().locator('input[name="output_name"]').fill('Chaat Masala');

    const sku = createDialog().locator('input[name="output_sku"]');
    await sku.fill('chaat masala 100 grams');
    await sku.press('Tab');
    await expect.poll(() => sku.inputValue()).toBe('CHAAT MASALA 100 GRAMS');
    const normalSku = 'CHAAT MASALA 100 GRAMS';
    await createDialog().getByRole('combobox', { name: 'Base unit' }).click();
    await page.getByRole('option', { name: /^KG · / }).click();
    await createDialog().locator('[data-create-output]').click();
    await createDialog().waitFor({ state: 'detached' });

    // Chosen as the output, counted in its base unit.
    expect(await makes.inputValue()).toBe('Chaat Masala');
    expect(await recipeDialog().locator('[data-yield-unit]').textContent()).toBe('KG');
    expect(await outputRow()).toEqual({ sku: normalSku, base_unit: 'kg', price_cents: 0, is_sellable: 0, track_quantity: 0, track_batches: 0, track_expiry: 0 });

    await recipeDialog().getByRole('combobox', { name: 'Pick an ingredient' }).fill('Cumin');
    await page.getByRole('option', { name: 'Cumin' }).first().click();
    await recipeDialog().locator('input[name="qty-0"]').fill('0.5');
    await recipeDialog().locator('[data-save]').click();
    await recipeDialog().waitFor({ state: 'detached' });
    const recipeRow = page.getByRole('row').filter({ hasText: 'Chaat Masala' });
    await expect.poll(() => recipeRow.textContent()).toContain('Active');
    const [recipe] = await sql<{ yield_unit: string | null; items: number }>(
      page,
      'SELECT r.yield_unit, (SELECT COUNT(*) FROM recipe_items i WHERE i.recipe_id = r.id) AS items FROM recipes r JOIN variants v ON v.id = r.variant_id WHERE v.sku = ?',
      [normalSku],
    );
    expect(recipe).toEqual({ yield_unit: 'kg', items: 1 });
    // Saving the recipe leaves the new output as it was made.
    expect(await outputRow()).toMatchObject({ is_sellable: 0, track_quantity: 0 });

    // The first run prices it and makes it sellable and tracked.
    await recipeRow.getByRole('button', { name: 'Produce' }).click();
    const produce = page.locator('[data-produce-dialog]');
    await produce.waitFor();
    await expect.poll(() => produce.locator('[data-check-state]').getAttribute('data-check-state')).toBe('ok');
    await produce.locator('input[name="price"]').fill('800');
    await produce.locator('[data-produce]').click();
    await produce.waitFor({ state: 'detached' });
    expect(await outputRow()).toMatchObject({ price_cents: 80_000, is_sellable: 1, track_quantity: 1 });
    expect(problems).toEqual([]);
  }, 180_000);
});
