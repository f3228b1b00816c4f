/**
 * Backups in a real browser against the real binary: one shop's backup
 * panel (a manual backup, the cooldown kept across reopening, the key), and
 * a second, fresh device brought back from that shop's backup through the
 * restore screens with the key typed in, across a real restart that the
 * open page follows onto the restored shop. The second
 * device's file is chosen through the browser's own picker (there is no
 * native dialog under --serve); its restore screen is also looked at in Arabic.
 * The shop's Settings refuse, each with its reason in the reader's language,
 * another business's backup, a damaged file and a newer version's file.
 */
import { mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ar } from '../web/src/messages/ar/index.ts';
import { en } from '../web/src/messages/en/index.ts';
import { startNativeServer, type NativeServer } from '../web/test/native-server.ts';
import {
  callNativeOk,
  openAtDeviceSetup,
  openBrowser,
  openOwnDevice,
  reload,
  screenshot,
  seedSignedInOwner,
  setUpDeviceThroughScreens,
  signInThroughPinPad,
  sqlNow,
  type Browser,
  type OwnDevice,
} from './browser.ts';

const SHOP = { businessName: 'Al-Noor Pharmacy', name: 'Sana', pin: '24680' };

let shop: OwnDevice | undefined;
let page: Page;
let shopKey = '';
let backupPath = '';

beforeAll(async () => {
  shop = await openOwnDevice();
  page = shop.page;
  await setUpDeviceThroughScreens(page, shop.server.launchUrl, SHOP);
});

afterAll(async () => {
  await shop?.close();
});

describe('the backup panel', () => {
  it('makes a locked manual backup, then holds the next one for an hour, also after reopening', async () => {
    await page.goto(`${shop?.server.baseUrl ?? ''}/#/settings/backup`);
    const panel = page.locator('[data-panel="backup"]');
    await panel.waitFor();
    await panel.locator('[data-backup-now]').click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Back Up Now' }).click();
    await page.getByText('Backup saved.').waitFor();
    const entry = panel.locator('[data-backup-entry^="manual-"]');
    await entry.waitFor();
    await expect.poll(() => entry.locator('[data-backup-locked]').count()).toBe(1);
    await expect.poll(() => panel.locator('[data-backup-now]').isDisabled()).toBe(true);
    await panel.locator('[data-backup-cooldown]').waitFor();

    await reload(page);
    await panel.waitFor();
    await expect.poll(() => panel.locator('[data-backup-now]').isDisabled()).toBe(true);
    expect(await panel.locator('[data-backup-now]').textContent()).toMatch(/Next backup in \d+:\d\d/);
    await screenshot(page, 'backup-panel.png', 'backup');

    const filename = (await entry.getAttribute('data-backup-entry')) ?? '';
    backupPath = join(shop?.server.dataDir ?? '', 'backups', filename);
  });

  it('shows the key every backup is locked with, in groups of five', async () => {
    const card = page.locator('[data-backup-key-card]');
    await card.locator('[data-backup-key-toggle]').click();
    const shown = (await card.locator('[data-backup-key]').getAttribute('data-backup-key')) ?? '';
    expect(shown).toMatch(/^([A-Z0-9]{5} ){4}[A-Z0-9]{5}$/);
    shopKey = shown.replace(/ /g, '');
    expect(await callNativeOk(page, 'get_backup_key')).toBe(shopKey);
  });
});

describe('a new device restored from that backup', () => {
  let server: NativeServer | undefined;
  let browser: Browser | undefined;
  let fresh: Page;
  const dataDir = mkdtempSync(join(tmpdir(), 'quillmer-restored-'));
  const script = join(dataDir, '..', `${dataDir.split('/').pop() ?? 'x'}-dialogs.txt`);

  beforeAll(async () => {
    writeFileSync(script, '');
    server = await startNativeServer(undefined, { dataDir, env: { QUILLMER_DIALOG_SCRIPT: script } });
    browser = await openBrowser();
    fresh = browser.page;
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('reads the file, asks for its key, refuses a wrong one, and restores with the typed key', async () => {
    await fresh.goto(server?.launchUrl ?? '');
    await fresh.locator('[data-choice="restore"]').click();
    const source = fresh.locator('[data-restore-step="source"]');
    await source.waitFor();

    // A browser has no native file dialog: the browser's own picker is used. Closed without a file, it changes nothing.
    let chooser = fresh.waitForEvent('filechooser');
    await source.locator('[data-restore-source="file"]').click();
    await (await chooser).setFiles([]);
    await expect.poll(() => fresh.locator('[data-restore-error]').count()).toBe(0);
    await source.waitFor();

    chooser = fresh.waitForEvent('filechooser');
    await source.locator('[data-restore-source="file"]').click();
    await (await chooser).setFiles(backupPath);
    const unlock = fresh.locator('[data-restore-step="unlock"]');
    await unlock.waitFor();
    expect(await fresh.locator('[data-restore-error]').count()).toBe(0);

    await unlock.locator('[data-restore-key]').fill('WRONG KEY 12345');
    await unlock.locator('[data-restore-unlock]').click();
    await fresh.getByText("That key doesn't open this backup. Check it and try again.").waitFor();

    // Typed as a person copies it from paper: in groups, in small letters.
    const typed = (shopKey.match(/.{5}/g) ?? []).join(' ').toLowerCase();
    await unlock.locator('[data-restore-key]').fill(typed);
    await fresh.keyboard.press('Enter');
    const own = fresh.locator('[data-restore-step="own"]');
    await own.waitFor();
    expect(await own.locator('[data-restore-business]').textContent()).toBe(SHOP.businessName);
    await screenshot(fresh, 'restore-own.png', 'backup');

    await own.locator('[data-restore-now]').click();
    await fresh.locator('[data-restore-step="working"]').waitFor();
    // The program restarts itself; its start puts the staged restore in place and says so.
    await expect.poll(() => readFileSync(server?.logFile ?? '', 'utf8').includes('[restore] Database restored successfully.'), { timeout: 60_000 }).toBe(true);
  });

  it('ends in the same page on the restored business, and opens on it again at the next launch', async () => {
    // The program restarted itself on the page's port with the token the page holds: the open page follows it.
    await fresh.locator('[data-pin-login="list"]').waitFor({ timeout: 60_000 });
    expect(await fresh.textContent('body')).toContain(SHOP.name);
    expect(new URL(fresh.url()).port).toBe(String(server?.port));
    const restored = (await callNativeOk(fresh, 'plugin:sql|select', {
      db: 'sqlite:quillmer.db',
      query: 'SELECT name FROM businesses',
      values: [],
    })) as { name: string }[];
    expect(restored.map((r) => r.name)).toEqual([SHOP.businessName]);
    // A new start on the same data folder stands for the next launch.
    await server?.stop();
    server = await startNativeServer(undefined, { dataDir, env: { QUILLMER_DIALOG_SCRIPT: script } });
    await fresh.goto(server.launchUrl);
    await fresh.locator('[data-pin-login="list"]').waitFor({ timeout: 30_000 });
    await screenshot(fresh, 'restore-after.png', 'backup');
    expect(await fresh.textContent('body')).toContain(SHOP.name);
    const rows = (await callNativeOk(fresh, 'plugin:sql|select', {
      db: 'sqlite:quillmer.db',
      query: 'SELECT name FROM businesses',
      values: [],
    })) as { name: string }[];
    expect(rows.map((r) => r.name)).toEqual([SHOP.businessName]);
  });
});

describe('the restore screen in Arabic', () => {
  it('reads right to left in Arabic', async () => {
    const other = await startNativeServer();
    const arabic = await openBrowser();
    try {
      await arabic.page.goto(other.launchUrl);
      await arabic.page.locator('[data-choice="restore"]').waitFor();
      await arabic.page.evaluate(() => localStorage.setItem('quillmer-locale', 'ar'));
      await reload(arabic.page);
      await arabic.page.locator('[data-choice="restore"]').click();
      const source = arabic.page.locator('[data-restore-step="source"]');
      await source.waitFor();
      expect(await arabic.page.evaluate(() => document.documentElement.dir)).toBe('rtl');
      expect(await source.textContent()).toContain('الاستعادة من نسخة احتياطية');
      await screenshot(arabic.page, 'restore-arabic.png', 'backup');
    } finally {
      await arabic.close();
      await other.stop();
    }
  });
});

describe('restoring from Settings a file that is not this shop\'s backup', () => {
  const folder = mkdtempSync(join(tmpdir(), 'quillmer-refused-'));
  let otherBackup = '';

  beforeAll(async () => {
    // Another shop on another device, backed up with the key this shop's device holds, so no key is asked for.
    const other = await openAtDeviceSetup();
    try {
      await seedSignedInOwner(other.page, {
        businessId: 'b-other-shop',
        businessName: 'Madina Cloth House',
        user: { id: 'u-other-owner', name: 'Bilal', role: 'admin' },
        now: sqlNow(),
      });
      const name = (await callNativeOk(other.page, 'create_manual_backup', { backupPassphrase: shopKey })) as string;
      otherBackup = join(folder, 'other-shop.db.gz');
      writeFileSync(otherBackup, readFileSync(join(other.server.dataDir, 'backups', name)));
    } finally {
      await other.close();
    }
  });

  /**
   * Chooses the file in Settings › Restore from External File and waits for the panel itself to say `text`:
   * a refusal stays on the screen that asked, not only in a toast that goes.
   */
  async function refusal(path: string, text: string): Promise<void> {
    const panel = page.locator('[data-panel="backup"]');
    await panel.waitFor();
    const chooser = page.waitForEvent('filechooser');
    await panel.locator('[data-backup-restore-file]').click();
    await (await chooser).setFiles(path);
    await expect.poll(() => panel.locator('[role="alert"][data-restore-refusal]').textContent(), { timeout: 20_000 }).toContain(text);
    await expect.poll(() => panel.locator('[data-backup-restore-file]').isEnabled()).toBe(true);
    // Still there once the reading is over, until another restore is asked for.
    expect(await panel.locator('[data-restore-refusal]').textContent()).toContain(text);
  }

  it('says why another business\'s backup, a damaged file and a newer version\'s file are not restored, in English and in Arabic', async () => {
    const own = readFileSync(backupPath);
    const damaged = join(folder, 'cut-short.db.gz');
    writeFileSync(damaged, own.subarray(0, Math.floor(own.length / 2)));
    // The container's header names its format version; a later version writes 2.
    const header = own.indexOf('"v":1,');
    expect(header).toBeGreaterThan(0);
    const newer = Buffer.from(own);
    newer.write('"v":2,', header);
    const newerPath = join(folder, 'newer.db.gz');
    writeFileSync(newerPath, newer);

    await page.goto(`${shop?.server.baseUrl ?? ''}/#/settings/backup`);
    const cases = [
      { path: otherBackup, key: 'errorOtherBusiness' },
      { path: damaged, key: 'errorDamaged' },
      { path: newerPath, key: 'errorNewer' },
    ] as const;
    for (const { path, key } of cases) await refusal(path, en.restoreBackup[key]);

    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'ar'));
    await reload(page);
    await refusal(otherBackup, ar.restoreBackup?.errorOtherBusiness ?? '(no Arabic text)');
    expect(await page.textContent('body')).not.toContain('another business than the one on this device');
    await screenshot(page, 'restore-other-business-ar.png', 'backup');
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'en'));
    await reload(page);

    // Nothing was restored: the shop is still its own.
    const rows = (await callNativeOk(page, 'plugin:sql|select', { db: 'sqlite:quillmer.db', query: 'SELECT name FROM businesses', values: [] })) as { name: string }[];
    expect(rows.map((r) => r.name)).toEqual([SHOP.businessName]);
  });
});

describe('restoring from an external file locked with another key', () => {
  it('asks for the key the file was locked with, refuses a wrong one, and restores with the right one', async () => {
    // This device takes a key of its own: the kept file now stands for another computer's backup.
    await callNativeOk(page, 'set_backup_key', { key: 'OTHERKEY24681357' });
    await page.goto(`${shop?.server.baseUrl ?? ''}/#/settings/backup`);
    const panel = page.locator('[data-panel="backup"]');
    await panel.waitFor();
    const chooser = page.waitForEvent('filechooser');
    await panel.locator('[data-backup-restore-file]').click();
    await (await chooser).setFiles(backupPath);
    const unlock = page.locator('[data-restore-step="unlock"]');
    await unlock.waitFor();
    expect(await page.textContent('body')).not.toContain('BACKUP_KEY_WRONG');

    await unlock.locator('[data-restore-key]').fill('WRONG KEY 12345');
    await unlock.locator('[data-restore-unlock]').click();
    await unlock.getByText("That key doesn't open this backup. Check it and try again.").waitFor();

    // Closed without its key, the file the browser handed over goes with the dialog.
    const incoming = join(shop?.server.dataDir ?? '', 'backups-incoming');
    expect(readdirSync(incoming)).toHaveLength(1);
    await page.keyboard.press('Escape');
    await unlock.waitFor({ state: 'detached' });
    await expect.poll(() => readdirSync(incoming)).toEqual([]);
    // A tab closed on the key dialog after a wrong key lets its file go as the page ends.
    const tab = await page.context().newPage();
    await tab.goto(shop?.server.launchUrl ?? '');
    await signInThroughPinPad(tab, SHOP.pin);
    await tab.goto(`${shop?.server.baseUrl ?? ''}/#/settings/backup`);
    const tabPanel = tab.locator('[data-panel="backup"]');
    await tabPanel.waitFor();
    const tabChooser = tab.waitForEvent('filechooser');
    await tabPanel.locator('[data-backup-restore-file]').click();
    await (await tabChooser).setFiles(backupPath);
    const tabUnlock = tab.locator('[data-restore-step="unlock"]');
    await tabUnlock.locator('[data-restore-key]').fill('WRONG KEY 12345');
    await tabUnlock.locator('[data-restore-unlock]').click();
    await tabUnlock.getByText("That key doesn't open this backup. Check it and try again.").waitFor();
    expect(readdirSync(incoming)).toHaveLength(1);
    await tab.close({ runBeforeUnload: true });
    await expect.poll(() => readdirSync(incoming)).toEqual([]);
    // Chosen again, it is asked for again.
    const again = page.waitForEvent('filechooser');
    await panel.locator('[data-backup-restore-file]').click();
    await (await again).setFiles(backupPath);
    await unlock.waitFor();

    await unlock.locator('[data-restore-key]').fill((shopKey.match(/.{5}/g) ?? []).join(' ').toLowerCase());
    await unlock.locator('[data-restore-unlock]').click();
    // Nothing is replaced before the backup's summary was shown and the restore confirmed.
    const summary = page.locator('[data-backup-file-summary]');
    await summary.waitFor();
    expect(await summary.locator('[data-restore-business]').textContent()).toBe(SHOP.businessName);
    expect(await summary.locator('[data-restore-made-where]').textContent()).toBe('It was made on this device for this business.');
    expect(readFileSync(shop?.server.logFile ?? '', 'utf8')).not.toContain('[restore] Database restored successfully.');
    await screenshot(page, 'restore-file-summary.png', 'backup');
    await summary.locator('[data-backup-file-restore-confirm]').click();
    // The dialog says it restores until the program restarts.
    await page.locator('[data-backup-file-summary="restoring"] [data-backup-restore-progress]').waitFor();
    await expect.poll(() => readFileSync(shop?.server.logFile ?? '', 'utf8').includes('[restore] Database restored successfully.'), { timeout: 60_000 }).toBe(true);
  });
});
