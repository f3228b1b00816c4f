/**
 * The diagnostics page in a real browser against the real binary: 450
 * matching entries shown 300 at a time in a virtual list that draws only
 * the rows in view, the saved file starting with its
 * header line, clearing that asks first and empties the list, the data
 * check on a healthy book, and the page in Urdu, right to left.
 */
import { readFileSync } from 'node:fs';
import { gunzipSync } from 'node:zlib';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NativeServer } from '../web/test/native-server.ts';
import { openOwnDevice, screenshot as screenshotOf, setUpDeviceThroughScreens, type OwnDevice } from './browser.ts';

const OWNER = { businessName: 'City Corner Store', name: 'Farah Naz', pin: '13579' };

let device: OwnDevice | undefined;
let server: NativeServer;
let page: Page;

beforeAll(async () => {
  device = await openOwnDevice();
  ({ server, page } = device);
  await setUpDeviceThroughScreens(page, server.launchUrl, OWNER);
}, 120_000);

afterAll(async () => {
  await device?.close();
});

const screenshot = (name: string) => screenshotOf(page, name, 'diagnostics');
const rows = () => page.locator('[data-log-entry]');
/** How many entries the list holds, drawn or not. */
const listed = async () => Number(await page.locator('[data-log-list]').getAttribute('data-rows'));

/** How many of the test's tagged lines the logger has stored in the page's diagnostics database. */
function loggedChecks(): Promise<number> {
  return page.evaluate(
    () =>
      new Promise<number>((resolve) => {
        const request = indexedDB.open('quillmer-diagnostics');
        request.onerror = () => resolve(0);
        request.onsuccess = () => {
          const db = request.result;
          if (!db.objectStoreNames.contains('logs')) {
            db.close();
            resolve(0);
            return;
          }
          const all = db.transaction('logs').objectStore('logs').getAll();
          all.onerror = () => resolve(0);
          all.onsuccess = () => {
            db.close();
            resolve((all.result as { msg?: string }[]).filter((e) => e.msg?.includes('checking entry')).length);
          };
        };
      }),
  );
}

/** Scrolls the list to its end and answers the message of the last entry drawn there. */
async function lastDrawn(): Promise<string> {
  const list = page.locator('[data-log-list]');
  // Rows drawn at the end are measured and may move the end again: scroll until it holds still.
  await expect
    .poll(async () =>
      list.evaluate((el) => {
        const end = el.scrollHeight;
        el.scrollTop = end;
        return el.scrollTop > 0 && el.scrollHeight === end;
      }),
    )
    .toBe(true);
  return (await rows().last().textContent()) ?? '';
}

async function openDiagnostics(): Promise<void> {
  await page.goto(`${server.baseUrl}/#/x/diagnostics`);
  await page.locator('[data-diagnostics-page]').waitFor();
}

describe('the diagnostics page', () => {
  it('shows 450 matching entries 300 at a time, saves a file that starts with its header, and clears after asking', async () => {
    await openDiagnostics();
    // Tagged console lines are what the logger records; in small bursts so its buffer never drops any.
    for (let start = 0; start < 450; start += 90) {
      await page.evaluate((from) => {
        for (let i = from; i < from + 90; i += 1) console.warn(`[e2e] checking entry ${i}`);
      }, start);
      // The next burst waits until this one is in the log's files, so the logger's buffer never overflows.
      await expect.poll(loggedChecks, { timeout: 30_000 }).toBeGreaterThanOrEqual(start + 90);
    }
    // The areas come from a summary kept for 10 s: refresh, so the new one is offered however late the last batch came.
    await page.getByRole('button', { name: 'Refresh' }).click();
    await page.locator('[data-scope-filter]').selectOption('e2e');
    // The list of the last read before the filter may show for a moment: wait for the filtered one, newest first.
    await expect.poll(() => rows().first().textContent(), { timeout: 15_000 }).toContain('checking entry 449');
    await expect.poll(listed, { timeout: 15_000 }).toBe(300);
    // Only the rows in view are drawn; the 300th is entry 150.
    expect(await rows().count()).toBeLessThan(60);
    await expect.poll(lastDrawn).toContain('checking entry 150');
    await page.locator('[data-show-more]').click();
    await expect.poll(listed).toBe(450);
    await expect.poll(() => page.locator('[data-show-more]').count()).toBe(0);
    await expect.poll(lastDrawn).toContain('checking entry 0');
    expect(await rows().count()).toBeLessThan(60);
    await screenshot('diagnostics-en.png');

    const download = page.waitForEvent('download');
    await page.locator('[data-save-log]').click();
    const file = await download;
    expect(file.suggestedFilename()).toMatch(/^quillmer-log_city-corner-store_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}\.jsonl\.gz$/);
    const text = gunzipSync(readFileSync(await file.path())).toString('utf8');
    const [head, ...lines] = text.trimEnd().split('\n');
    const meta = (JSON.parse(head ?? '{}') as { _meta?: Record<string, unknown> })._meta;
    expect(meta).toMatchObject({ type: 'quillmer-diagnostics', v: 1, business: { name: 'City Corner Store' } });
    expect(lines.filter((l) => l.includes('checking entry'))).toHaveLength(450);
    await expect.poll(() => page.getByText(/^Saved \d+ entries — quillmer-log_/).count()).toBe(1);

    await page.locator('[data-clear-log]').click();
    await page.getByText('Clear the device log?').waitFor();
    await page.getByRole('button', { name: 'Keep' }).click();
    expect(await listed()).toBe(450);
    await page.locator('[data-clear-log]').click();
    await page.locator('[data-confirm-clear]').click();
    await page.locator('[data-log-empty]').waitFor();
    expect(await rows().count()).toBe(0);
    await page.getByText('Device log cleared').waitFor();
  });

  it('runs the data check on a healthy book', async () => {
    await openDiagnostics();
    await page.locator('[data-run-check]').click();
    await page.getByText('All 9 checks passed — nothing inconsistent found.').waitFor();
    await expect.poll(() => page.locator('[data-run-check]').textContent()).toBe('Run again');
  });

  it('lays the page out right to left in Urdu', async () => {
    await page.goto(`${server.baseUrl}/#/settings/appearance`);
    await page.locator('[data-language="ur"]').click();
    await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    await openDiagnostics();
    expect(await page.locator('[data-diagnostics-page]').getAttribute('dir')).toBe('rtl');
    // The page speaks Urdu around the log's own lines, the data check's outcome included.
    await page.getByRole('heading', { name: 'تشخیص' }).waitFor();
    expect((await page.locator('[data-save-log]').textContent())?.trim()).toBe('فائل محفوظ کریں');
    await page.locator('[data-run-check]').click();
    // The English run's outcome is still shown while this one runs: wait for the button to come back.
    await expect.poll(() => page.locator('[data-run-check]').textContent(), { timeout: 30_000 }).toBe('دوبارہ چلائیں');
    await page.getByText('تمام 9 جانچیں کامیاب — کوئی بے ترتیبی نہیں ملی۔').waitFor();
    await page.locator('[data-clear-log]').click();
    await page.getByText('ڈیوائس کا لاگ صاف کریں؟').waitFor();
    const dialog = page.getByRole('alertdialog');
    expect(await dialog.getAttribute('dir')).toBe('rtl');
    await dialog.getByRole('button', { name: 'رہنے دیں' }).click();
    await screenshot('diagnostics-ur.png');
    await page.goto(`${server.baseUrl}/#/settings/appearance`);
    await page.locator('[data-language="en"]').click();
  });
});
