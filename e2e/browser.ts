import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';

export interface Browser {
  context: BrowserContext;
  page: Page;
  close(): Promise<void>;
}

/** Debian's Chromium with a throwaway profile and home, so runs never share state. */
export async function openBrowser(): Promise<Browser> {
  const root = mkdtempSync(join(tmpdir(), 'quillmer-chromium-'));
  const home = join(root, 'home');
  const profile = join(root, 'profile');
  mkdirSync(home);
  mkdirSync(profile);
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.QUILLMER_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
    env: {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_CACHE_HOME: join(home, '.cache'),
      TZ: 'Asia/Karachi',
    },
    timezoneId: 'Asia/Karachi',
    locale: 'en-US',
    viewport: { width: 1280, height: 800 },
  });
  const page = context.pages()[0] ?? (await context.newPage());
  return {
    context,
    page,
    async close() {
      await context.close();
      rmSync(root, { recursive: true, force: true });
    },
  };
}

/** Collects what a person would see as errors in the console, CSP refusals included. */
export function watchConsole(page: Page): string[] {
  const problems: string[] = [];
  page.on('console', (message) => {
    if (message.type() !== 'error') return;
    // A command that rejects answers 400 by design (the migration runner's
    // tolerated failures, for one); the browser notes each such response.
    const rejectedCall = /\/ipc\//.test(message.location().url) && message.text().includes('status of 400');
    if (!rejectedCall) problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(error.message));
  return problems;
}

export interface FirstAdministrator {
  businessName: string;
  name: string;
  pin: string;
}

/**
 * A device from nothing to its first administrator signed in, through the
 * device setup and administrator screens a person uses, on a server whose
 * data folder holds no business yet.
 */
export async function setUpDeviceThroughScreens(page: Page, launchUrl: string, admin: FirstAdministrator): Promise<void> {
  await page.goto(launchUrl);
  await page.locator('[data-choice="fresh"]').click();
  await page.locator('[data-device-setup="name"]').waitFor();
  await page.locator('[data-device-setup="name"] input').first().fill(admin.businessName);
  await page.keyboard.press('Enter');
  await page.locator('[data-admin-setup="name"]').waitFor();
  await page.keyboard.type(admin.name);
  await page.keyboard.press('Enter');
  await page.locator('[data-admin-setup="pin"]').waitFor();
  await page.locator('[data-pin-pad="ready"]').waitFor();
  await page.keyboard.type(admin.pin);
  await page.locator('[data-layout]').waitFor({ state: 'attached' });
}

/**
 * Signs in at the sign-in gate on its PIN pad, typed on the keyboard as a
 * cashier does; picks the named user first when one is given (otherwise the
 * preselected one, the last user of the device).
 */
export async function signInThroughPinPad(page: Page, pin: string, userName?: string): Promise<void> {
  await page.locator('[data-pin-login="list"]').waitFor();
  if (userName) {
    await page.locator('[data-user-select]').click();
    await page.locator('[data-user-option]').filter({ has: page.getByText(userName, { exact: true }) }).click();
  }
  await page.locator('[data-pin-pad="ready"]').waitFor();
  await page.keyboard.type(pin);
  // The signed-in frame, wide or narrow (the narrow one keeps its user menu in a sheet).
  await page.locator('[data-layout]').waitFor({ state: 'attached' });
}
