/**
 * The expense dialog and the audit log in a real browser against the real
 * binary: their dates go through the application's own date field, written
 * dd/mm/yyyy whatever the browser's language, never the browser's date box.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NativeServer } from '../web/test/native-server.ts';
import { openOwnDevice, setUpDeviceThroughScreens, sql as sqlOn, type OwnDevice } from './browser.ts';

const ADMIN = { businessName: 'Karachi Traders', name: 'Hina Baig', pin: '13579' };

let device: OwnDevice | undefined;
let server: NativeServer;
let page: Page;
let problems: string[];

const sql = <T = Record<string, unknown>>(query: string, values: unknown[] = []) => sqlOn<T>(page, query, values);

beforeAll(async () => {
  device = await openOwnDevice();
  ({ server, page, problems } = device);
  await setUpDeviceThroughScreens(page, server.launchUrl, ADMIN);
}, 120_000);

afterAll(async () => {
  await device?.close();
});

/** The first of the page's current month, as stored ("YYYY-MM-01") and as written ("01/MM/YYYY"). */
async function firstOfMonth(): Promise<{ ymd: string; shown: string }> {
  const ymd = await page.evaluate(() => {
    const d = new Date();
    return `${String(d.getFullYear())}-${String(d.getMonth() + 1).padStart(2, '0')}-01`;
  });
  return { ymd, shown: `01/${ymd.slice(5, 7)}/${ymd.slice(0, 4)}` };
}

/** Opens a date field's calendar and picks a day in it. */
async function pickDay(field: ReturnType<Page['locator']>, ymd: string): Promise<void> {
  await field.click();
  const calendar = page.locator('[data-day-calendar]');
  await calendar.waitFor();
  await calendar.locator(`[data-day="${ymd}"]`).click();
  await calendar.waitFor({ state: 'detached' });
}

describe('date fields', () => {
  it('dates an expense through the dd/mm/yyyy field and stores the picked day', async () => {
    await page.goto(`${server.baseUrl}/#/expenses/list?dialog=expense-add`);
    const form = page.locator('[data-expense-form]');
    await form.waitFor();
    expect(await form.locator('input[type="date"]').count()).toBe(0);
    const today = await page.evaluate(() => new Date().toLocaleDateString('en-GB'));
    expect(await form.locator('#expense-date').textContent()).toBe(today);

    const first = await firstOfMonth();
    await pickDay(form.locator('#expense-date'), first.ymd);
    expect(await form.locator('#expense-date').textContent()).toBe(first.shown);
    await form.locator('#expense-amount').fill('250');
    await form.locator('#expense-category').click();
    await form.locator('#expense-category').fill('Fuel');
    await page.getByRole('option', { name: 'Fuel' }).first().click();
    await form.locator('[data-expense-save]').click();
    await form.waitFor({ state: 'detached' });
    const [row] = await sql<{ paid_at: string }>('SELECT paid_at FROM expenses WHERE deleted_at IS NULL ORDER BY created_at DESC LIMIT 1');
    expect(row?.paid_at.slice(0, 10)).toBe(first.ymd);
    expect(problems).toEqual([]);
  }, 120_000);

  it('filters the audit log from a day picked in the dd/mm/yyyy field', async () => {
    await page.goto(`${server.baseUrl}/#/audit`);
    const audit = page.locator('[data-page="audit"]');
    await audit.waitFor();
    expect(await audit.locator('input[type="date"]').count()).toBe(0);
    // The filter opens on the last month: its calendar shows the month of the day it holds.
    const from = audit.getByRole('button', { name: 'From', exact: true });
    const held = (await from.getAttribute('data-date-field')) ?? '';
    expect(await from.textContent()).toBe(`${held.slice(8, 10)}/${held.slice(5, 7)}/${held.slice(0, 4)}`);
    const day = `${held.slice(0, 8)}01`;
    await pickDay(from, day);
    expect(await from.textContent()).toBe(`01/${day.slice(5, 7)}/${day.slice(0, 4)}`);
    expect(await from.getAttribute('data-date-field')).toBe(day);
    expect(problems).toEqual([]);
  }, 120_000);
});
