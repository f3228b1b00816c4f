/**
 * The administration screens in a real browser against the real binary, on
 * a data folder of this file's own: the language picker turning the page
 * into Urdu and Arabic right to left (and the settings index read in Urdu),
 * the settings search, an owner adding a staff member and a role, changing
 * their own PIN and signing in with it, and a deleted staff member coming
 * back from the recycle bin.
 */
import { execFileSync } from 'node:child_process';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NativeServer } from '../web/test/native-server.ts';
import {
  openOwnDevice,
  reload,
  visit,
  screenshot as screenshotOf,
  setUpDeviceThroughScreens,
  signInThroughPinPad,
  signOutThroughUserMenu,
  sql as sqlOn,
  type OwnDevice,
} from './browser.ts';

const OWNER = { businessName: 'Zam Zam Store', name: 'Farah Naz', pin: '13579' };

let device: OwnDevice | undefined;
let server: NativeServer;
let page: Page;
let problems: string[];

beforeAll(async () => {
  device = await openOwnDevice();
  ({ server, page, problems } = device);
  await setUpDeviceThroughScreens(page, server.launchUrl, OWNER);
}, 120_000);

afterAll(async () => {
  await device?.close();
});

const screenshot = (name: string) => screenshotOf(page, name, 'admin');
const sql = <T = Record<string, unknown>>(query: string, values: unknown[] = []) => sqlOn<T>(page, query, values);

async function open(path: string, pageName: string): Promise<void> {
  // Once a dialog closed just before has taken its step back, which would undo the visit.
  await visit(page, `${server.baseUrl}/#/${path}`);
  await page.locator(`[data-page="${pageName}"]`).waitFor();
}

const documentLanguage = () =>
  page.evaluate(() => ({ lang: document.documentElement.lang, dir: document.documentElement.dir }));

describe('language picker', () => {
  it.each([
    ['ur', { lang: 'ur-PK', dir: 'rtl' }, 'ترتیبات'],
    ['ar', { lang: 'ar-SA', dir: 'rtl' }, 'الإعدادات'],
    ['ur-Latn', { lang: 'ur-Latn-PK', dir: 'ltr' }, 'Settings'],
    ['en', { lang: 'en', dir: 'ltr' }, 'Settings'],
  ])('switches the whole page to %s', async (code, expected, title) => {
    await open('settings/appearance', 'settings-appearance');
    await page.locator(`[data-language="${code}"]`).click();
    await page.waitForFunction((lang) => document.documentElement.lang === lang, expected.lang);
    expect(await documentLanguage()).toEqual(expected);
    await expect.poll(() => page.locator(`[data-language="${code}"]`).getAttribute('aria-pressed')).toBe('true');
    // The choice is kept on this device: a reload opens in the same language.
    await reload(page);
    await page.locator('[data-layout]').waitFor({ state: 'attached' });
    expect(await documentLanguage()).toEqual(expected);
    if (code === 'ur' || code === 'ar') {
      await open('settings', 'settings');
      expect(await page.locator('[data-page="settings"] h1').textContent()).toBe(title);
      await screenshot(`settings-index-${code}.png`);
    }
  });

  it('finds the receivables reminder by "udhaar" in Urdu and marks it on its panel', async () => {
    await open('settings/appearance', 'settings-appearance');
    await page.locator('[data-language="ur"]').click();
    await open('settings', 'settings');
    await page.locator('[data-settings-search]').fill('udhaar');
    await page.locator('[data-settings-hits] [data-hit]').first().waitFor();
    await screenshot('settings-search-ur.png');
    await page.keyboard.press('Enter');
    await page.locator('[data-page="settings-notifications"]').waitFor();
    await page.locator('[data-slot="settings-row"][data-highlighted]').waitFor();
    await open('settings/appearance', 'settings-appearance');
    await page.locator('[data-language="en"]').click();
    await page.waitForFunction(() => document.documentElement.lang === 'en');
  });

  it('sends an unknown section back to the index', async () => {
    await page.goto(`${server.baseUrl}/#/settings/no-such-section`);
    await page.locator('[data-page="settings"]').waitFor();
    expect(new URL(page.url()).hash).toBe('#/settings');
  });
});

describe('settings dialog and missing records', () => {
  it('opens the two-pane settings dialog, whose Ctrl+S goes to its search', async () => {
    await open('users', 'users');
    await page.goto(`${server.baseUrl}/#/users?dialog=settings`);
    const dialog = page.locator('[data-dialog="settings"]');
    await dialog.waitFor();
    await dialog.locator('[data-section="printing"]').click();
    await dialog.locator('[data-panel="printing"]').waitFor();
    await page.keyboard.press('Control+s');
    expect(await page.evaluate(() => document.activeElement?.hasAttribute('data-settings-search'))).toBe(true);
    await screenshot('settings-dialog.png');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  it.each(['user-edit', 'role-edit'])('closes a %s dialog for a record that does not exist', async (id) => {
    await open('users', 'users');
    await page.goto(`${server.baseUrl}/#/users?dialog=${id}&dialog_id=missing`);
    await expect.poll(() => new URL(page.url()).hash).toBe('#/users');
    // The address goes back first; the dialog leaves after it.
    await expect.poll(() => page.locator('[role="dialog"]').count()).toBe(0);
  });
});

describe('staff and roles', () => {
  it('adds a staff member who signs in as a cashier', async () => {
    await open('users', 'users');
    await page.locator('[data-add-staff]').click();
    const form = page.locator('[data-dialog="user-form"]');
    await form.waitFor();
    await form.getByLabel('Full name').fill('Bilal Ahmed');
    // Saving without a PIN is refused with the form's message, nothing stored.
    await form.locator('[data-save-user]').click();
    await form.getByText('Set a PIN so they can sign in').waitFor();
    expect(await sql("SELECT id FROM users WHERE name = 'Bilal Ahmed'")).toEqual([]);
    await form.locator('input[type="password"]').nth(0).fill('24680');
    await form.locator('input[type="password"]').nth(1).fill('24680');
    await form.locator('[data-save-user]').click();
    await form.waitFor({ state: 'detached' });
    await page.locator('tr[data-user="Bilal Ahmed"]').waitFor();
    const [row] = await sql<{ role: string; can_login: number; has_pin: number }>(
      "SELECT role, can_login, pin_hash <> '' AS has_pin FROM users WHERE name = 'Bilal Ahmed'",
    );
    expect(row).toEqual({ role: 'cashier', can_login: 1, has_pin: 1 });
    await screenshot('staff.png');
  });

  it('adds a role with the products group and shows its count', async () => {
    await open('users', 'users');
    await page.locator('[data-tab="roles"]').click();
    await page.locator('[data-new-role]').click();
    const form = page.locator('[data-dialog="role-form"]');
    await form.waitFor();
    await form.getByLabel('Name').first().fill('Store keeper');
    await form.locator('[data-permission-group="products"] label').first().click();
    expect(await form.locator('[data-permission-counter]').textContent()).toMatch(/^3\//);
    await screenshot('role-dialog.png');
    await form.locator('[data-save-role]').click();
    await form.waitFor({ state: 'detached' });
    const card = page.locator('[data-role-card="store-keeper"]');
    await card.waitFor();
    expect(await card.locator('[data-permission-count]').textContent()).toMatch(/^3\/\d+ permissions$/);
    const [role] = await sql<{ permissions: string }>("SELECT permissions FROM roles WHERE key = 'store-keeper'");
    expect(JSON.parse(role?.permissions ?? '[]')).toEqual(['view_products', 'manage_products', 'print_barcodes']);
    await screenshot('roles.png');
  });

  it('keeps the owner’s own row from being deactivated or deleted', async () => {
    await open('users', 'users');
    await page.getByRole('tab', { name: 'Staff' }).click();
    const own = page.locator(`tr[data-user="${OWNER.name}"]`);
    await own.waitFor();
    expect(await own.getByRole('button', { name: 'Deactivate' }).isDisabled()).toBe(true);
    expect(await own.getByRole('button', { name: 'Delete' }).isDisabled()).toBe(true);
  });

  it('changes the owner’s own PIN, refusing a wrong current one, and signs in with the new PIN', async () => {
    await open('account', 'account');
    const fill = async (current: string, next: string, confirm: string) => {
      await page.locator('[data-pin="current"]').fill(current);
      await page.locator('[data-pin="next"]').fill(next);
      await page.locator('[data-pin="confirm"]').fill(confirm);
      await page.locator('[data-update-pin]').click();
    };
    await fill('00000', '97531', '97531');
    await page.getByText('Current PIN is incorrect').waitFor();
    await fill(OWNER.pin, '97531', '97531');
    await page.getByText('PIN updated successfully').waitFor();
    expect(await page.locator('[data-pin="current"]').inputValue()).toBe('');
    await signOutThroughUserMenu(page);
    await signInThroughPinPad(page, '97531', OWNER.name);
    const actions = await sql<{ action: string }>("SELECT action FROM audit_logs WHERE action IN ('update_pin') ");
    expect(actions).toEqual([{ action: 'update_pin' }]);
  });

  it('brings a deleted staff member back from the recycle bin', async () => {
    await open('users', 'users');
    const row = page.locator('tr[data-user="Bilal Ahmed"]');
    await row.getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Delete' }).click();
    await row.waitFor({ state: 'detached' });
    await open('recycle-bin', 'recycle-bin');
    const item = page.locator('tr[data-bin-item="Bilal Ahmed"]');
    await item.waitFor();
    await screenshot('recycle-bin.png');
    await item.locator('[data-restore]').click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Restore' }).click();
    await item.waitFor({ state: 'detached' });
    const [user] = await sql<{ deleted_at: string | null; active: number }>("SELECT deleted_at, active FROM users WHERE name = 'Bilal Ahmed'");
    expect(user).toEqual({ deleted_at: null, active: 1 });
  });

  it('shows the audit log of the day with readable labels', async () => {
    await open('audit', 'audit');
    await page.locator('[data-audit-entry="create_role"]').waitFor();
    expect(await page.locator('[data-audit-entry="create_role"]').first().textContent()).toContain('Added a role');
    await screenshot('audit.png');
    expect(problems).toEqual([]);
  });
});

describe('hidden shortcuts on the What\'s New line', () => {
  const tapSevenTimes = async (target: string) => {
    const spot = page.locator(`[data-whats-new-panel] [data-tap-target="${target}"]`);
    for (let i = 0; i < 7; i += 1) await spot.click();
  };

  it('opens diagnostics after seven taps on the product name', async () => {
    await open('settings/whats-new', 'settings-whats-new');
    await tapSevenTimes('diagnostics');
    await page.waitForURL(/#\/x\/diagnostics$/);
  });

  it('opens the data tools only with the installation passphrase', async () => {
    const script = new URL('../scripts/staff-lock', import.meta.url).pathname;
    execFileSync(script, [server.dataDir], { input: 'Chai at Liberty 9\n', stdio: ['pipe', 'ignore', 'inherit'] });
    await open('settings/whats-new', 'settings-whats-new');
    await tapSevenTimes('staff-tools');
    const dialog = page.locator('[data-staff-tools-dialog]');
    await dialog.waitFor();
    await dialog.locator('[data-staff-passphrase]').fill('chai at liberty 9');
    await dialog.locator('[data-staff-passphrase]').press('Enter');
    await expect.poll(() => dialog.locator('[data-staff-passphrase]').inputValue()).toBe('');
    expect(page.url()).toMatch(/#\/settings\/whats-new$/);
    await dialog.locator('[data-staff-passphrase]').fill('Chai at Liberty 9');
    await dialog.locator('[data-staff-passphrase]').press('Enter');
    await page.waitForURL(/#\/x\/data-tools$/);
  });
});
