/**
 * A new device from nothing to signed in and out again, in a real browser
 * against the real binary on a data folder of this file's own (the other
 * browser tests expect a device without a business).
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NativeServer } from '../web/test/native-server.ts';
import {
  callNative,
  openOwnDevice,
  reload,
  screenshot as screenshotOf,
  signOutThroughUserMenu,
  typePin as typePinOn,
  type Browser,
  type OwnDevice,
} from './browser.ts';

const BRANCH_ID = '7f0e4c1a-5b2d-4e8f-9a61-0c3d2b1a4e55';

let device: OwnDevice | undefined;
let server: NativeServer;
let browser: Browser;
// One device through the whole file: each step starts where the last left it.
let page: Page;
let problems: string[];

beforeAll(async () => {
  device = await openOwnDevice();
  ({ server, browser, page, problems } = device);
});

afterAll(async () => {
  await device?.close();
});

const screenshot = (name: string) => screenshotOf(page, name);
const typePin = (pin: string) => typePinOn(page, pin);
const signOut = () => signOutThroughUserMenu(page);
const nativeCall = (command: string, args: unknown) => callNative(page, command, args);

describe('first run', () => {
  it('sets up the business and its first administrator, who is then signed in', async () => {
    await page.goto(server.launchUrl);
    await page.locator('[data-device-setup="choice"]').waitFor();
    expect(await page.textContent('main')).toContain('Set up your business');
    await screenshot('first-run-choice.png');

    // Restoring is offered; its first step leads back.
    await page.locator('[data-choice="restore"]').click();
    await page.locator('[data-restore-step="source"]').waitFor();
    await page.getByRole('button', { name: 'Back', exact: true }).click();

    await page.locator('[data-choice="fresh"]').click();
    await page.locator('[data-device-setup="name"]').waitFor();
    await page.getByRole('button', { name: 'Next' }).click();
    await page.getByText('Business name is required').waitFor();
    await page.getByLabel('Business name').fill('   ');
    await page.getByRole('button', { name: 'Next' }).click();
    await page.getByText('Business name is required').waitFor();
    await page.getByLabel('Business name').fill('  Al-Noor Pharmacy ');
    await page.getByRole('button', { name: 'Next' }).click();

    // Nobody can sign in yet and the business has no users: the first administrator.
    await page.locator('[data-admin-setup="name"]').waitFor();
    expect(await page.textContent('main')).toContain('System Configuration');
    await page.keyboard.press('Enter');
    await page.getByText('Name is required').waitFor();
    await page.keyboard.type('Sana Akhtar');
    await page.keyboard.press('Enter');
    await page.locator('[data-admin-setup="pin"]').waitFor();
    await screenshot('first-run-admin-pin.png');
    await typePin('24680');
    await page.locator('[data-pin-pad="success"]').waitFor();

    await page.locator('[data-user-menu]').first().waitFor();
    expect(await page.locator('[data-user-menu]').first().textContent()).toContain('Sana Akhtar');
    expect(new URL(page.url()).hash).toBe('#/dashboard');

    // The session outlives a reload, never carries the PIN hash, and a new window starts signed out.
    const stored = await page.evaluate(() => sessionStorage.getItem('auth-storage') ?? '');
    expect(JSON.parse(stored)).toMatchObject({ state: { isAuthenticated: true, currentUser: { name: 'Sana Akhtar', role: 'admin' } } });
    expect(stored).not.toContain('pbkdf2');
    expect(stored).not.toContain('pin_hash');
    await reload(page);
    await page.locator('[data-user-menu]').first().waitFor();
    const other = await browser.context.newPage();
    try {
      await other.goto(server.launchUrl);
      await other.locator('[data-pin-login="list"]').waitFor();
    } finally {
      await other.close();
    }
  });

  it('signs out, refuses a wrong PIN with the attempts left, and signs in again', async () => {
    await signOut();
    // The administrator is preselected as the last user of this device.
    expect(await page.locator('[data-user-select]').textContent()).toContain('Sana Akhtar - Admin');

    await typePin('11111');
    await page.getByText('Incorrect PIN. 2 attempt(s) left before lockout.').waitFor();
    expect(await page.locator('[data-pin-dots]').getAttribute('data-pin-dots')).toBe('0');

    await screenshot('sign-in-wrong-pin.png');
    await typePin('24680');
    await page.locator('[data-user-menu]').first().waitFor();
    expect(problems).toEqual([]);
  });

  it.each(['ur', 'ar'])('shows the sign-in right to left in %s, in its own words', async (locale) => {
    if (locale === 'ur') await signOut();
    await page.evaluate((value) => localStorage.setItem('quillmer-locale', value), locale);
    await reload(page);
    await page.locator('[data-pin-login="list"]').waitFor();
    expect(await page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    expect(await page.locator('main').getAttribute('dir')).toBe('rtl');
    // The pad reads left to right in every language.
    expect(await page.locator('[data-pin-pad]').getAttribute('dir')).toBe('ltr');
    // The screen's texts come from the language's own catalogue, not the English fallback.
    const text = await page.locator('main').innerText();
    expect(text).toMatch(/[\u0600-\u06FF]{3}/);
    await screenshot(`sign-in-${locale}.png`);
    // In the open list the role stands apart from the name, on its left, in its own words.
    await page.locator('[data-user-select]').click();
    const option = page.locator('[data-user-option]').first();
    const name = await option.getByText('Sana Akhtar', { exact: true }).boundingBox();
    const role = option.locator('[data-user-role]');
    expect(await role.innerText()).toMatch(/^[\u0600-\u06FF ]+$/);
    const roleBox = await role.boundingBox();
    expect(name && roleBox && name.x - (roleBox.x + roleBox.width)).toBeGreaterThanOrEqual(4);
    await screenshot(`sign-in-users-${locale}.png`);
    await page.keyboard.press('Escape');
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'en'));
    await reload(page);
    await page.locator('[data-pin-login="list"]').waitFor();
  });
});

describe('workspaces', () => {
  it('keeps a branch’s keys apart from the own shop’s, and shares the device-wide ones', async () => {
    // As adding a branch does: the native registry and the page's copy of it.
    const branches = [{ id: BRANCH_ID, kind: 'branch', businessId: BRANCH_ID, name: 'Gulberg Branch', addedAt: '2025-03-01 09:30:00' }];
    const saved = await nativeCall('save_workspaces', { workspaces: branches });
    expect(saved.status).toBe(200);
    await page.evaluate((list) => {
      localStorage.setItem('quillmer-workspaces', JSON.stringify(list));
      localStorage.setItem('quillmer-pos-cart', 'own cart');
      localStorage.setItem('quillmer-scale', 'own scale');
    }, branches);
    await page.evaluate((id) => localStorage.setItem('quillmer-active-workspace', id), BRANCH_ID);
    await reload(page);

    // The branch boots on its own, empty database: nobody there yet, so its first administrator.
    await page.locator('[data-admin-setup="name"]').waitFor();
    const inBranch = await page.evaluate(() => {
      const before = { cart: localStorage.getItem('quillmer-pos-cart'), scale: localStorage.getItem('quillmer-scale') };
      localStorage.setItem('quillmer-pos-cart', 'branch cart');
      return { before, keys: Object.keys(localStorage), signedIn: sessionStorage.getItem('auth-storage') };
    });
    expect(inBranch.before).toEqual({ cart: null, scale: 'own scale' });
    expect(inBranch.keys).toContain('quillmer-pos-cart');
    expect(inBranch.keys).not.toContain('quillmer-scale');
    expect(inBranch.keys.some((k) => k.startsWith('ws:'))).toBe(false);
    // The window session's keys are the branch's own too: the own shop's sign-in state is not there.
    expect(inBranch.signedIn).toBeNull();

    await page.evaluate(() => localStorage.removeItem('quillmer-active-workspace'));
    await reload(page);
    await page.locator('[data-pin-login="list"]').waitFor();
    const inOwn = await page.evaluate(
      (id) => ({
        cart: localStorage.getItem('quillmer-pos-cart'),
        branchCart: localStorage.getItem(`ws:${id}/quillmer-pos-cart`),
        // The branch page went on working until its reload came: never as the own shop, whose business it must not take.
        branchBusiness: localStorage.getItem(`ws:${id}/quillmer-local-business-id`),
        signedIn: sessionStorage.getItem('auth-storage') !== null,
      }),
      BRANCH_ID,
    );
    expect(inOwn).toEqual({ cart: 'own cart', branchCart: 'branch cart', branchBusiness: null, signedIn: true });
  });

  it('offers the head office’s main computer the branch picker once per window session', async () => {
    await page.evaluate(() => {
      localStorage.setItem('quillmer-is-primary-device', 'true');
      sessionStorage.removeItem('quillmer-branch-picked');
    });
    await reload(page);
    // The cards may still move while the list loads (another shop's card added before it): a click waits for the settled list.
    await page.locator('[data-branch-picker][data-loaded]').waitFor();
    const card = page.locator(`[data-branch-card="${BRANCH_ID}"]`);
    expect(await card.getAttribute('data-chip')).toBe('finishSetup');
    expect(await card.textContent()).toContain('Gulberg Branch');
    await screenshot('branch-picker.png');

    await page.getByRole('button', { name: 'Stay on this shop' }).click();
    await page.locator('[data-pin-login="list"]').waitFor();
    await reload(page);
    await page.locator('[data-pin-login="list"]').waitFor();

    // Choosing the branch reloads the window into it; from there the way back is offered.
    await page.evaluate(() => sessionStorage.removeItem('quillmer-branch-picked'));
    await reload(page);
    await page.locator('[data-branch-picker][data-loaded]').waitFor();
    await page.locator(`[data-branch-card="${BRANCH_ID}"]`).click();
    // The branch's new database is migrated first, which a loaded machine takes a while over.
    await page.locator('[data-admin-setup="name"]').waitFor({ timeout: 90_000 }).catch(async (err: unknown) => {
      // Seldom, and only on a loaded machine, the branch never came: say where the page was instead.
      await screenshot('branch-switch-stuck.png');
      const shown = await page.evaluate(() => ({
        url: location.href,
        active: localStorage.getItem('quillmer-active-workspace'),
        marks: [...document.querySelectorAll('[data-branch-picker],[data-pin-login],[data-admin-setup],[data-device-setup],[data-content]')].map((e) => e.outerHTML.slice(0, 160)),
      }));
      throw new Error(`${String(err)}\nthe page showed ${JSON.stringify(shown)}\nits console: ${JSON.stringify(problems)}`);
    });
    expect(await page.evaluate(() => localStorage.getItem('quillmer-active-workspace'))).toBe(BRANCH_ID);
    expect(problems).toEqual([]);
  }, 180_000);
});
