/**
 * A shop moving to a new computer, in a real browser against the real
 * binary, two data folders. On the old computer: a backup, then "Use my own
 * key" (the kept backup is locked again with it), a manual backup right
 * after the change, "Last Backup" following it, and the backup files kept
 * owner-only. On the new computer: "Choose a backup file" through the
 * browser's own file picker (there is no native dialog under --serve), the
 * written-down key typed in, the restore and the restart. Back on the old
 * computer: "Restore & Restart" in the backup settings brings back the
 * backup's data, and the sign-in screen offers a restore too.
 */
import { mkdtempSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startNativeServer, type NativeServer } from '../web/test/native-server.ts';
import { callNativeOk, openBrowser, reload, screenshot, setUpDeviceThroughScreens, sql, type Browser } from './browser.ts';

const SHOP = { businessName: 'Madina Medical Store', name: 'Rehana', pin: '13579' };
// The key the owner wrote on paper, typed as a person does.
const OWN_KEY = 'Madina 2026 Store Key';
const OWN_KEY_STORED = 'MADINA2026STOREKEY';

const oldDir = mkdtempSync(join(tmpdir(), 'quillmer-old-computer-'));
let server: NativeServer | undefined;
let browser: Browser | undefined;
let page: Page;
let firstBackup = '';

beforeAll(async () => {
  server = await startNativeServer(undefined, { dataDir: oldDir });
  browser = await openBrowser();
  page = browser.page;
  await setUpDeviceThroughScreens(page, server.launchUrl, SHOP);
}, 120_000);

afterAll(async () => {
  await browser?.close();
  await server?.stop();
});

const panel = () => page.locator('[data-panel="backup"]');
/** The program restarted itself and its start put the staged restore in place (its own report on standard error). */
const restoredBy = (s: NativeServer | undefined) => readFileSync(s?.logFile ?? '', 'utf8').includes('[restore] Database restored successfully.');
const manual = () => panel().locator('[data-backup-entry^="manual-"]');
const rows = (p: Page, query: string) => sql(p, query);

async function backUpNow(): Promise<void> {
  await panel().locator('[data-backup-now]').click();
  await page.getByRole('alertdialog').getByRole('button', { name: 'Back Up Now' }).click();
  await page.getByText('Backup saved.').first().waitFor();
}

describe('the old computer', () => {
  it('re-locks the kept backup with the own key, takes a backup right after, and Last Backup moves', async () => {
    await page.goto(`${server?.baseUrl ?? ''}/#/settings/backup`);
    await panel().waitFor();
    await backUpNow();
    // The start-up backup may be listed too; the manual ones are ours.
    await expect.poll(() => manual().count()).toBe(1);
    firstBackup = (await manual().first().getAttribute('data-backup-entry')) ?? '';
    await expect.poll(() => panel().locator('[data-backup-now]').isDisabled()).toBe(true);

    const card = page.locator('[data-backup-key-card]');
    await card.locator('[data-backup-key-replace]').click();
    await card.locator('[data-backup-key-input]').fill(OWN_KEY);
    await card.locator('[data-backup-key-save]').click();
    await page.getByText(/Backups on this device locked again with the new key: \d+\./).first().waitFor();
    expect(await card.locator('[data-backup-key]').getAttribute('data-backup-key')).toBe('MADIN A2026 STORE KEY');

    // The kept backup opens with the new key only.
    const info = (await callNativeOk(page, 'inspect_local_backup', { filename: firstBackup, backupPassphrase: OWN_KEY_STORED })) as { businessName: string };
    expect(info.businessName).toBe(SHOP.businessName);

    // A manual backup right after the change is taken, and Last Backup follows it.
    await expect.poll(() => panel().locator('[data-backup-now]').isDisabled()).toBe(false);
    const lastBefore = await panel().locator('[data-backup-last]').getAttribute('data-backup-last');
    await backUpNow();
    await expect.poll(() => manual().count()).toBe(2);
    const newest = await manual().first().getAttribute('data-backup-entry');
    expect(newest).not.toBe(firstBackup);
    await expect.poll(() => panel().locator('[data-backup-last]').getAttribute('data-backup-last')).not.toBe(lastBefore);
    await screenshot(page, 'old-computer-panel.png', 'backup-moving');

    // Owner-only, like the database.
    const folder = join(oldDir, 'backups');
    expect(statSync(folder).mode & 0o777).toBe(0o700);
    const files = readdirSync(folder).filter((f) => f.endsWith('.db.gz'));
    expect(files.length).toBeGreaterThanOrEqual(2);
    for (const f of files) expect(statSync(join(folder, f)).mode & 0o777).toBe(0o600);
  });
});

describe('the new computer', () => {
  const newDir = mkdtempSync(join(tmpdir(), 'quillmer-new-computer-'));
  let fresh: NativeServer | undefined;
  let other: Browser | undefined;

  afterAll(async () => {
    await other?.close();
    await fresh?.stop();
  });

  it('restores the copied backup chosen in the browser with the written-down key', async () => {
    fresh = await startNativeServer(undefined, { dataDir: newDir });
    other = await openBrowser();
    const p = other.page;
    await p.goto(fresh.launchUrl);
    await p.locator('[data-choice="restore"]').click();
    const source = p.locator('[data-restore-step="source"]');
    await source.waitFor();

    // Closing the picker without a file changes nothing.
    let chooser = p.waitForEvent('filechooser');
    await source.locator('[data-restore-source="file"]').click();
    await (await chooser).setFiles([]);
    await source.waitFor();
    expect(await p.locator('[data-restore-error]').count()).toBe(0);

    chooser = p.waitForEvent('filechooser');
    await source.locator('[data-restore-source="file"]').click();
    await (await chooser).setFiles(join(oldDir, 'backups', firstBackup));
    const unlock = p.locator('[data-restore-step="unlock"]');
    await unlock.waitFor();
    await unlock.locator('[data-restore-key]').fill(OWN_KEY.toLowerCase());
    await p.keyboard.press('Enter');
    const own = p.locator('[data-restore-step="own"]');
    await own.waitFor();
    expect(await own.locator('[data-restore-business]').textContent()).toBe(SHOP.businessName);
    // Made on the old computer: the screen says so, naming that device, rather than "this device".
    const madeOn = await own.locator('h2 + p').first().textContent();
    expect(madeOn).toMatch(/^It was made on another device \(.+\)\.$/);
    await own.locator('[data-restore-now]').click();
    await p.locator('[data-restore-step="working"]').waitFor();
    await expect.poll(() => restoredBy(fresh), { timeout: 60_000 }).toBe(true);

    // A new start on the same folder stands for the next launch, with a page of its own.
    await fresh.stop();
    fresh = await startNativeServer(undefined, { dataDir: newDir });
    await p.goto(fresh.launchUrl);
    await p.locator('[data-pin-login="list"]').waitFor({ timeout: 30_000 });
    expect(await p.textContent('body')).toContain(SHOP.name);
    expect((await rows(p, 'SELECT name FROM businesses')).map((r) => r.name)).toEqual([SHOP.businessName]);
    // The uploaded copy is kept owner-only.
    expect(statSync(join(newDir, 'backups-incoming')).mode & 0o777).toBe(0o700);
  });

  it('offers a restore on the sign-in screen, and Back returns to it', async () => {
    const p = other?.page;
    if (!p) throw new Error('no page');
    await p.locator('[data-action="restore-backup"]').click();
    await p.locator('[data-restore-step="source"]').waitFor();
    await p.locator('[data-restore-step="source"]').getByRole('button', { name: 'Back', exact: true }).click();
    await p.locator('[data-pin-login="list"] [data-user-select]').waitFor();
  });
});

describe('Restore & Restart on the old computer', () => {
  it('brings back the backup data in the same page after the restart, and at the next launch', async () => {
    await rows(page, "INSERT INTO regions (id, business_id, device_id, name, created_at) SELECT 'r-later', id, 'x', 'Added after the backup', '2026-01-01 00:00:00' FROM businesses");
    expect((await rows(page, "SELECT id FROM regions WHERE id = 'r-later'")).length).toBe(1);
    await reload(page);
    await panel().waitFor();
    const entry = panel().locator(`[data-backup-entry="${firstBackup}"]`);
    await entry.locator('[data-backup-restore]').click();
    const dialog = page.locator('[data-backup-restore-dialog]');
    await dialog.locator('[data-backup-restore-confirm]').click();
    await dialog.getByText('Restoring', { exact: false }).waitFor();
    await expect.poll(() => restoredBy(server), { timeout: 60_000 }).toBe(true);
    // Begun in Settings, it ends in the same page, on the restored shop, which lacks the later row.
    await expect.poll(() => rows(page, "SELECT id FROM regions WHERE id = 'r-later'").catch(() => 'restarting'), { timeout: 60_000 }).toEqual([]);
    await panel().waitFor();
    expect(await dialog.count()).toBe(0);
    expect(new URL(page.url()).port).toBe(String(server?.port));

    await server?.stop();
    server = await startNativeServer(undefined, { dataDir: oldDir });
    await page.goto(server.launchUrl);
    await page.locator('[data-pin-login="list"]').waitFor({ timeout: 30_000 });
    expect(await rows(page, "SELECT id FROM regions WHERE id = 'r-later'")).toEqual([]);
  });
});
