/**
 * A signed-out start draws its sign-in screen before the application's script
 * has run, as the device last showed it, and its pad takes digits at once:
 * in a real browser against the real binary, with the application's script
 * held back until the test lets it through. The application's own pad then
 * takes over the digits typed (its user the same), or drops them (another
 * user), and a start with someone signed in draws nothing ahead. In Urdu the
 * early screen is Urdu and right to left, and a change of language lets the
 * old picture go. The digits typed are checked for the user the screen shows:
 * after a second tab signed a cashier in, on a change of user while typing,
 * and when someone other than the next start's user was left chosen.
 */
import { pbkdf2Sync, randomBytes } from 'node:crypto';
import type { Page, Route } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openOwnDevice, reload, screenshot, setUpDeviceThroughScreens, signInThroughPinPad, signOutThroughUserMenu, sql, watchConsole, type OwnDevice } from './browser.ts';

const OWNER = { businessName: 'Picture Traders', name: 'Saima Rauf', pin: '13579' };
const PICTURE_KEY = 'quillmer-sign-in-picture';
const APP_SCRIPT = /\/assets\/start-[\w-]+\.js$/;

let device: OwnDevice | undefined;
let page: Page;
let problems: string[];

/** Holds the application's script back until the answer is called. */
async function holdAppScript(): Promise<() => Promise<void>> {
  let release: () => void = () => undefined;
  const released = new Promise<void>((resolve) => {
    release = resolve;
  });
  await page.unrouteAll({ behavior: 'wait' });
  await page.route(APP_SCRIPT, async (route: Route) => {
    await released;
    await route.continue();
  });
  return () => {
    release();
    return Promise.resolve();
  };
}

/** Reloads with the application's script held back, until the entry has asked to open the database: by then it has drawn its picture, or not. */
async function reloadHeld(): Promise<() => Promise<void>> {
  const release = await holdAppScript();
  const opening = page.waitForEvent('websocket').then(
    (ws) =>
      new Promise<void>((resolve) => {
        ws.on('framesent', (f) => {
          if (String(f.payload).includes('plugin:sql|load')) resolve();
        });
      }),
  );
  await reload(page);
  await opening;
  return release;
}

const appScreen = () => page.locator('[data-pin-login="list"]');
const dots = () => page.locator('[data-pin-dots]').getAttribute('data-pin-dots');
const pictureKept = () => page.evaluate((key) => localStorage.getItem(key), PICTURE_KEY);

beforeAll(async () => {
  device = await openOwnDevice();
  ({ page, problems } = device);
  await setUpDeviceThroughScreens(page, device.server.launchUrl, OWNER);
  await signOutThroughUserMenu(page);
  // The pad standing idle is kept for the next start.
  await page.waitForFunction((key) => localStorage.getItem(key) !== null, PICTURE_KEY);
}, 120_000);

afterAll(async () => {
  await device?.close();
});

describe('the sign-in screen drawn ahead of the application', () => {
  it('stands and takes digits before the application’s script runs, and the application’s pad carries them on to sign in', async () => {
    const release = await reloadHeld();
    const early = page.locator('[data-pin-pad="ready"][data-pin-pad-early]');
    await early.waitFor();
    // Only the picture: the application's own screen is not there yet.
    expect(await appScreen().count()).toBe(0);
    await expect.poll(() => page.locator('#root main').textContent()).toContain(OWNER.name);
    await screenshot(page, 'early-pad-en.png', 'sign-in-picture');
    await page.keyboard.type(OWNER.pin.slice(0, 2));
    await expect.poll(dots).toBe('2');
    await page.locator('[data-pin-key="7"]').click();
    await expect.poll(dots).toBe('3');
    await page.keyboard.press('Backspace');
    await expect.poll(dots).toBe('2');
    expect(await page.locator('[data-pin-dots] [data-filled]').count()).toBe(2);

    await release();
    await appScreen().waitFor();
    expect(await page.locator('[data-pin-pad-early]').count()).toBe(0);
    await expect.poll(dots).toBe('2');
    await page.keyboard.type(OWNER.pin.slice(2));
    await page.locator('[data-layout]').waitFor({ state: 'attached' });
    expect(problems).toEqual([]);
  });

  it('draws nothing ahead while someone is signed in on the page', async () => {
    const release = await reloadHeld();
    expect(await page.locator('#root').evaluate((root) => root.childElementCount)).toBe(0);
    await release();
    await page.locator('[data-layout]').waitFor({ state: 'attached' });
  });

  it('drops the digits when the application’s pad shows another user than the picture', async () => {
    await signOutThroughUserMenu(page);
    await expect.poll(pictureKept).not.toBeNull();
    // The pictured user is switched off elsewhere; another user is listed instead.
    const [owner] = await sql<{ id: string; business_id: string; device_id: string }>(page, 'SELECT id, business_id, device_id FROM users WHERE name = ?', [OWNER.name]);
    if (!owner) throw new Error('no owner row');
    await sql(page, "INSERT INTO users (id, business_id, device_id, name, pin_hash, role, created_at) VALUES ('u-other', ?, ?, 'Bilal Khan', 'x', 'cashier', '2026-01-01 09:00:00')", [
      owner.business_id,
      owner.device_id,
    ]);
    await sql(page, 'UPDATE users SET can_login = 0 WHERE id = ?', [owner.id]);
    try {
      const release = await reloadHeld();
      await page.locator('[data-pin-pad-early]').waitFor();
      await page.keyboard.type('13');
      await expect.poll(dots).toBe('2');
      await release();
      await appScreen().waitFor();
      await expect.poll(() => page.locator('[data-user-select]').textContent()).toContain('Bilal Khan');
      expect(await dots()).toBe('0');
    } finally {
      await sql(page, 'UPDATE users SET can_login = 1 WHERE id = ?', [owner.id]);
      await sql(page, "DELETE FROM users WHERE id = 'u-other'");
    }
    expect(problems).toEqual([]);
  });

  it('is Urdu and right to left in Urdu, and a change of language lets the old picture go', async () => {
    await reload(page);
    await appScreen().waitFor();
    await page.keyboard.type(OWNER.pin);
    await page.locator('[data-layout]').waitFor({ state: 'attached' });
    await expect.poll(pictureKept).not.toBeNull();
    await page.locator('[data-settings-gear]').click();
    const dialog = page.locator('[data-dialog="settings"]');
    await dialog.locator('[data-section="appearance"]').click();
    await dialog.locator('[data-language="ur"]').click();
    await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    // The picture in English is gone: the next start would have drawn yesterday's language.
    await expect.poll(pictureKept).toBeNull();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    // The next day's start: a new session, on the sign-in screen.
    await page.evaluate(() => {
      sessionStorage.removeItem('auth-storage');
    });
    await reload(page);
    await appScreen().waitFor();
    const real = await page.locator('#root main').innerText();
    await expect.poll(async () => JSON.parse((await pictureKept()) ?? '{}').look?.locale).toBe('ur');

    const release = await reloadHeld();
    await page.locator('[data-pin-pad-early]').waitFor();
    const drawn = await page.evaluate(() => ({ dir: document.documentElement.dir, lang: document.documentElement.lang, main: document.querySelector('#root main')?.getAttribute('dir') }));
    expect(drawn).toEqual({ dir: 'rtl', lang: 'ur-PK', main: 'rtl' });
    expect(await page.locator('#root main').innerText()).toBe(real);
    await screenshot(page, 'early-pad-ur.png', 'sign-in-picture');
    // An Urdu keyboard types Urdu digits: the same PIN. (The test browser's keyboard has only Latin keys, so
    // the keys are sent as such a keyboard sends them.)
    await page.evaluate(() => {
      for (const key of ['۱', '۳']) window.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    });
    await expect.poll(dots).toBe('2');
    await release();
    await appScreen().waitFor();
    await expect.poll(dots).toBe('2');
    await page.keyboard.type(OWNER.pin.slice(2));
    await page.locator('[data-layout]').waitFor({ state: 'attached' });
    expect(problems).toEqual([]);
  });
});

describe('the PIN typed is checked for the user the screen shows', () => {
  const CASHIER = { id: 'u-cashier', name: 'Bilal Khan', pin: '24680' };
  let other: Page | undefined;
  const shownUser = (on: Page = page) => on.locator('[data-user-select]').textContent();
  const lockouts = async () => (await sql<{ pin_lockouts: string }>(page, 'SELECT pin_lockouts FROM meta'))[0]?.pin_lockouts;
  /** Whose name the screen drawn ahead of the application shows. */
  const earlyUser = async () => {
    const text = (await page.locator('#root').textContent()) ?? '';
    return [OWNER.name, CASHIER.name].filter((name) => text.includes(name));
  };
  /** Lets the page's idle work run (the kept picture is taken then). */
  const idleWorkDone = () => page.evaluate(() => new Promise((resolve) => requestIdleCallback(() => requestIdleCallback(resolve))));

  beforeAll(async () => {
    // Back to English, where the earlier case left the device in Urdu.
    await page.locator('[data-settings-gear]').click();
    const dialog = page.locator('[data-dialog="settings"]');
    await dialog.locator('[data-section="appearance"]').click();
    await dialog.locator('[data-language="en"]').click();
    await page.waitForFunction(() => document.documentElement.dir === 'ltr');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    const [owner] = await sql<{ business_id: string; device_id: string }>(page, 'SELECT business_id, device_id FROM users WHERE name = ?', [OWNER.name]);
    if (!owner) throw new Error('no owner row');
    const salt = randomBytes(16);
    const hash = `pbkdf2$210000$${salt.toString('base64')}$${pbkdf2Sync(CASHIER.pin, salt, 210_000, 32, 'sha256').toString('base64')}`;
    await sql(page, "INSERT INTO users (id, business_id, device_id, name, pin_hash, role, created_at) VALUES (?, ?, ?, ?, ?, 'cashier', '2026-01-01 09:00:00')", [
      CASHIER.id,
      owner.business_id,
      owner.device_id,
      CASHIER.name,
      hash,
    ]);
  });

  afterAll(async () => {
    await other?.close();
  });

  it('shows, after a sign-out, the user another tab signed in since, as the next start does, and signs that user in', async () => {
    // The owner is signed in on this tab; a cashier then signs in on a second tab of the same device.
    await page.locator('[data-layout]').waitFor({ state: 'attached' });
    other = await device!.browser.context.newPage();
    const otherProblems = watchConsole(other);
    await other.goto(device!.server.launchUrl);
    await signInThroughPinPad(other, CASHIER.pin, CASHIER.name);

    await signOutThroughUserMenu(page);
    await expect.poll(() => shownUser()).toContain(CASHIER.name);
    await idleWorkDone();
    // A reload draws the same user ahead of the application and on its own screen.
    const release = await reloadHeld();
    await page.locator('[data-pin-pad-early]').waitFor();
    expect(await earlyUser()).toEqual([CASHIER.name]);
    await page.keyboard.type(CASHIER.pin.slice(0, 2));
    await release();
    await appScreen().waitFor();
    expect(await shownUser()).toContain(CASHIER.name);
    await expect.poll(dots).toBe('2');
    await page.keyboard.type(CASHIER.pin.slice(2));
    await page.locator('[data-layout]').waitFor({ state: 'attached' });
    expect(await page.locator('[data-user-menu]').first().textContent()).toContain(CASHIER.name);
    expect(await lockouts()).toBe('{}');
    expect([...problems, ...otherProblems]).toEqual([]);
  });

  it('starts the PIN afresh when another user is chosen while digits are typed', async () => {
    await signOutThroughUserMenu(page);
    expect(await shownUser()).toContain(CASHIER.name);
    await page.keyboard.type(OWNER.pin.slice(0, 2));
    await expect.poll(dots).toBe('2');
    await page.locator('[data-user-select]').click();
    await page.locator(`[data-user-option]`).filter({ hasText: OWNER.name }).click();
    await expect.poll(() => shownUser()).toContain(OWNER.name);
    expect(await dots()).toBe('0');
    await page.keyboard.type(OWNER.pin);
    await page.locator('[data-layout]').waitFor({ state: 'attached' });
    expect(await page.locator('[data-user-menu]').first().textContent()).toContain(OWNER.name);
    // Nobody's PIN was counted wrong: not the owner's, not the cashier's the digits were begun on.
    expect(await lockouts()).toBe('{}');
    expect(problems).toEqual([]);
  });

  it('draws ahead only the user the application will choose, not one picked from the list and left standing', async () => {
    await signOutThroughUserMenu(page);
    expect(await shownUser()).toContain(OWNER.name);
    await page.locator('[data-user-select]').click();
    await page.locator(`[data-user-option]`).filter({ hasText: CASHIER.name }).click();
    await expect.poll(() => shownUser()).toContain(CASHIER.name);
    // The screen stands idle with the cashier chosen; the next start still chooses the owner, who signed in last.
    await idleWorkDone();
    const release = await reloadHeld();
    await page.locator('[data-pin-pad-early]').waitFor();
    expect(await earlyUser()).toEqual([OWNER.name]);
    await page.keyboard.type(OWNER.pin.slice(0, 3));
    await release();
    await appScreen().waitFor();
    expect(await shownUser()).toContain(OWNER.name);
    await expect.poll(dots).toBe('3');
    await page.keyboard.type(OWNER.pin.slice(3));
    await page.locator('[data-layout]').waitFor({ state: 'attached' });
    expect(await lockouts()).toBe('{}');
    expect(problems).toEqual([]);
  });
});
