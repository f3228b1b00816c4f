/**
 * The signed-in frame in a real browser: Back and Escape across dialogs and
 * pages, the right-to-left frame, and a boot that outlasts its time limit.
 * On a data folder of this file's own: its administrator is set up and signs
 * in through the screens a person uses.
 */
import { mkdirSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startNativeServer, type NativeServer } from '../web/test/native-server.ts';
import { historySettled, holdPageTransitions, leavingCopies, openBrowser, releasePageTransitions, reload, setUpDeviceThroughScreens, signInThroughPinPad, watchConsole, type Browser } from './browser.ts';

const resultsDir = new URL('./test-results/', import.meta.url);
const ADMIN = { businessName: 'Al-Noor Pharmacy', name: 'Sana Akhtar', pin: '24680' };
const CUSTOMER = 'Bilal Traders';

let server: NativeServer;
let browser: Browser;
// A customer the editor can open from a pasted address.
let customerId = '';

beforeAll(async () => {
  server = await startNativeServer();
  browser = await openBrowser();
  const page = await browser.context.newPage();
  try {
    await setUpDeviceThroughScreens(page, server.launchUrl, ADMIN);
    await page.evaluate(() => {
      location.hash = '#/customers/list?dialog=customer-add';
    });
    const form = page.locator('[data-dialog="customer-form"]');
    await form.waitFor({ state: 'visible' });
    await form.locator('input').first().fill(CUSTOMER);
    await form.getByLabel('Opening balance').fill('0');
    await form.locator('button[type="submit"]').click();
    await form.waitFor({ state: 'detached' });
    const link = page.locator('[data-party]', { hasText: CUSTOMER });
    await link.waitFor({ state: 'visible' });
    customerId = (await link.getAttribute('data-party')) ?? '';
  } finally {
    await page.close();
  }
}, 120_000);

afterAll(async () => {
  await browser.close();
  await server.stop();
});

/** A page of the set-up device at the sign-in gate. */
async function pageAtSignIn(page: Page, locale?: string): Promise<void> {
  await page.goto(server.launchUrl);
  await page.locator('[data-app-root]').waitFor({ state: 'visible' });
  await page.evaluate((lang) => {
    if (lang) localStorage.setItem('quillmer-locale', lang);
    else localStorage.removeItem('quillmer-locale');
  }, locale);
  await reload(page);
  await page.locator('[data-pin-login="list"]').waitFor({ state: 'visible' });
}

async function signedInPage(options: { locale?: string; width?: number; height?: number } = {}) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: options.width ?? 1280, height: options.height ?? 800 });
  const problems = watchConsole(page);
  await pageAtSignIn(page, options.locale);
  await signInThroughPinPad(page, ADMIN.pin);
  // An administrator starts at the dashboard.
  await page.locator('[data-dashboard]').waitFor({ state: 'visible' });
  return { page, problems };
}

const path = (page: Page) => decodeURIComponent(new URL(page.url()).hash.slice(1));
const palette = (page: Page) => page.locator('[data-command-palette]');
// Both customer dialogs draw the customer editor; the address tells which one is open.
const editor = (page: Page) => page.locator('[data-dialog="customer-form"]');

async function goBack(page: Page): Promise<void> {
  await page.evaluate(
    () =>
      new Promise<void>((resolve) => {
        addEventListener('popstate', () => setTimeout(resolve, 0), { once: true });
        history.back();
      }),
  );
  // What the pop starts (a dialog closing, a marker stepped over) is done when the page says so.
  await historySettled(page);
}

describe('Back and Escape', () => {
  it('close the top-most surface first and never leave a stray entry behind', async () => {
    const { page, problems } = await signedInPage();
    try {
      await page.locator('[data-sidebar] [data-nav="catalog"]').click();
      await expect.poll(() => path(page)).toBe('/catalog/variants');
      await page.locator('[data-sidebar] [data-nav="customers"]').click();
      await expect.poll(() => path(page)).toBe('/customers/list');

      // The palette closed with Escape leaves the history as it was: Back leaves the page.
      await page.keyboard.press('Control+k');
      await palette(page).waitFor({ state: 'visible' });
      await page.keyboard.press('Escape');
      await palette(page).waitFor({ state: 'detached' });
      await historySettled(page);
      expect(path(page)).toBe('/customers/list');
      await goBack(page);
      expect(path(page)).toBe('/catalog/variants');
      await page.evaluate(() => {
        history.forward();
      });
      await expect.poll(() => path(page)).toBe('/customers/list');

      // A dialog opened from the palette: Escape closes it back to the page it came from.
      await page.keyboard.press('Control+k');
      await page.locator('[data-palette-input]').fill('new customer');
      await page.keyboard.press('Enter');
      await editor(page).waitFor({ state: 'visible' });
      expect(path(page)).toBe('/customers/list?dialog=customer-add');
      await page.keyboard.press('Escape');
      await editor(page).waitFor({ state: 'detached' });
      expect(path(page)).toBe('/customers/list');
      // Closing replaced the dialog's entry: Back never opens it again.
      await goBack(page);
      expect(path(page)).toBe('/customers/list');
      expect(await editor(page).count()).toBe(0);
      await goBack(page);
      expect(path(page)).toBe('/catalog/variants');
      await page.evaluate(() => {
        history.forward();
      });
      await expect.poll(() => path(page)).toBe('/customers/list');

      // Two surfaces: Back closes the palette over the dialog, a second Back the dialog, a third the page.
      await page.keyboard.press('Control+k');
      await page.locator('[data-palette-input]').fill('new customer');
      await page.keyboard.press('Enter');
      await editor(page).waitFor({ state: 'visible' });
      await page.keyboard.press('Control+k');
      await palette(page).waitFor({ state: 'visible' });
      await goBack(page);
      await palette(page).waitFor({ state: 'detached' });
      expect(await editor(page).isVisible()).toBe(true);
      await goBack(page);
      await editor(page).waitFor({ state: 'detached' });
      expect(path(page)).toBe('/customers/list');
      await goBack(page);
      expect(path(page)).toBe('/catalog/variants');

      // A pasted address: no page to return to, so it closes to its own page, other parameters kept.
      await page.evaluate((id) => {
        location.hash = `#/customers/list?tab=due&dialog=customer-edit&dialog_id=${id}`;
      }, customerId);
      await editor(page).waitFor({ state: 'visible' });
      expect(await editor(page).locator('input').first().inputValue()).toBe(CUSTOMER);
      await page.keyboard.press('Escape');
      await editor(page).waitFor({ state: 'detached' });
      expect(path(page)).toBe('/customers/list?tab=due');
      await goBack(page);
      expect(path(page)).toBe('/catalog/variants');

      expect(problems).toEqual([]);
    } finally {
      await page.close();
    }
  });
});

describe('user menu', () => {
  it('signs out back to the sign-in gate', async () => {
    const { page, problems } = await signedInPage();
    try {
      await page.locator('[data-user-menu]').click();
      await page.getByRole('menuitem', { name: 'Sign out' }).click();
      await page.locator('[data-pin-login], [data-admin-setup]').first().waitFor({ state: 'visible' });
      expect(await page.locator('[data-layout]').count()).toBe(0);
      expect(problems).toEqual([]);
    } finally {
      await page.close();
    }
  });
});

describe('sidebar', () => {
  it('scrolls a screen reached from the palette into view when its entry is below the fold', async () => {
    const { page, problems } = await signedInPage({ height: 420 });
    try {
      const nav = page.locator('[data-sidebar] nav');
      const last = nav.locator('[data-nav]').last();
      const id = (await last.getAttribute('data-nav')) ?? '';
      const name = (await last.textContent()) ?? '';
      const inView = async () => {
        const [entry, list] = await Promise.all([last.boundingBox(), nav.boundingBox()]);
        if (!entry || !list) throw new Error('sidebar not laid out');
        return entry.y >= list.y && entry.y + entry.height <= list.y + list.height;
      };
      // The window is short enough that the entry starts hidden.
      expect(await inView()).toBe(false);
      await page.keyboard.press('Control+k');
      await palette(page).waitFor({ state: 'visible' });
      await page.locator('[data-palette-input]').fill(name);
      await page.locator(`[data-command="go-${id}"]`).click();
      await palette(page).waitFor({ state: 'detached' });
      await expect.poll(() => last.getAttribute('aria-current')).toBe('page');
      await expect.poll(inView).toBe(true);
      expect(problems).toEqual([]);
    } finally {
      await page.close();
    }
  });
});

describe('selection search', () => {
  it('offers to search for selected text and opens the palette with it', async () => {
    const { page, problems } = await signedInPage();
    try {
      await page.locator('[data-dashboard] h1').dblclick();
      const button = page.locator('[data-selection-search]');
      await button.waitFor({ state: 'visible' });
      expect(await button.textContent()).toContain('“Dashboard”');
      await button.click();
      await palette(page).waitFor({ state: 'visible' });
      expect(await page.locator('[data-palette-input]').inputValue()).toBe('Dashboard');
      expect(await page.locator('[data-command="go-dashboard"]').count()).toBe(1);
      await page.keyboard.press('Escape');
      await palette(page).waitFor({ state: 'detached' });
      expect(problems).toEqual([]);
    } finally {
      await page.close();
    }
  });
});

describe('right to left', () => {
  it.each(['ur', 'ar'])('the frame of %s runs from the right, the bottom bar keeps its order', async (locale) => {
    const { page, problems } = await signedInPage({ locale });
    try {
      expect(await page.evaluate(() => document.documentElement.dir)).toBe('rtl');
      const sidebar = await page.locator('[data-sidebar]').boundingBox();
      const content = await page.locator('[data-content]').boundingBox();
      if (!sidebar || !content) throw new Error('frame not drawn');
      // The sidebar stands on the start side, which is the right.
      expect(sidebar.x).toBeGreaterThan(content.x);
      mkdirSync(resultsDir, { recursive: true });
      await page.screenshot({ path: new URL(`frame-${locale}.png`, resultsDir).pathname });

      await page.setViewportSize({ width: 390, height: 800 });
      await page.locator('[data-layout="narrow"]').waitFor({ state: 'visible' });
      const buttons = page.locator('[data-bottom-nav] button');
      const first = await buttons.nth(0).boundingBox();
      const second = await buttons.nth(1).boundingBox();
      if (!first || !second) throw new Error('bottom bar not drawn');
      expect(first.x).toBeLessThan(second.x);
      expect(await page.locator('[data-swipe-page][aria-hidden="false"]').getAttribute('dir')).toBe('rtl');
      await page.screenshot({ path: new URL(`frame-${locale}-narrow.png`, resultsDir).pathname });
      expect(problems).toEqual([]);
    } finally {
      await page.close();
    }
  });
});

describe('narrow layout', () => {
  it('swiping the pager moves to the next screen and the address follows', async () => {
    const { page, problems } = await signedInPage({ width: 390, height: 800 });
    try {
      const pager = page.locator('[data-swipe-pager]');
      await pager.waitFor({ state: 'visible' });
      const order = await page.locator('[data-swipe-page]').evaluateAll((els) => els.map((e) => e.getAttribute('data-swipe-page')));
      expect(order[0]).toBe('dashboard');
      // Overlays place themselves below the header and above the bottom bar.
      const heights = await page.evaluate(() => {
        const style = document.documentElement.style;
        return [style.getPropertyValue('--mobile-header-height'), style.getPropertyValue('--mobile-nav-height')];
      });
      expect(heights).toEqual(['48px', '56px']);
      expect(await page.locator('[data-swipe-page]').evaluateAll((els) => els.filter((e) => !e.hasAttribute('inert')).length)).toBe(1);
      await pager.evaluate((el) => {
        el.scrollTo({ left: el.clientWidth, behavior: 'instant' });
      });
      await expect.poll(() => path(page)).toBe('/pos');
      // The counter asks a cashier without an open shift to open one first.
      await page.locator('[data-view="open-shift"]').waitFor({ state: 'visible' });
      // A navigation (here the bottom bar) moves the pager to its screen.
      await page.locator('[data-bottom-nav] [data-nav="dashboard"]').click();
      await expect.poll(() => pager.evaluate((el) => el.scrollLeft)).toBe(0);
      expect(path(page)).toBe('/dashboard');
      expect(problems).toEqual([]);
    } finally {
      await page.close();
    }
  });
});

describe('narrow header and bottom bar', () => {
  it('shows every screen button with its icon, and the shift button only while a shift is open, opening its dialog', async () => {
    const { page, problems } = await signedInPage({ width: 390, height: 800 });
    try {
      const header = page.locator('[data-narrow-header]');
      await header.waitFor({ state: 'visible' });
      // Each button of the bottom bar, "More" too, draws an icon above its label.
      const buttons = page.locator('[data-bottom-nav] button');
      expect(await buttons.count()).toBeGreaterThan(1);
      expect(await buttons.evaluateAll((els) => els.every((el) => el.querySelector('svg') !== null && (el.textContent ?? '').trim() !== ''))).toBe(true);
      // The header carries the sync status and What's New; no shift is open yet.
      await header.locator('[data-sync-status]').waitFor({ state: 'visible' });
      await header.locator('[data-whats-new]').waitFor({ state: 'visible' });
      expect(await header.locator('[data-current-shift-button]').count()).toBe(0);

      await page.locator('[data-bottom-nav] [data-nav="pos"]').click();
      await page.getByLabel('Starting cash').fill('500');
      await page.getByRole('button', { name: 'Start shift' }).click();
      const shiftButton = header.locator('[data-current-shift-button]');
      await shiftButton.waitFor({ state: 'visible' });
      expect(await shiftButton.getAttribute('aria-label')).toBe('Current shift');
      await page.locator('[data-bottom-nav] [data-nav="dashboard"]').click();
      await expect.poll(() => path(page)).toBe('/dashboard');
      // From any screen the button opens the current shift over it.
      await shiftButton.click();
      await expect.poll(() => new URL(page.url()).hash).toContain('dialog=current-shift');
      await page.locator('[role="dialog"]').getByText('Opening cash').first().waitFor({ state: 'visible' });
      expect(path(page).startsWith('/dashboard')).toBe(true);
      expect(problems).toEqual([]);
    } finally {
      await page.close();
    }
  });
});

describe('page transition', () => {
  it('fades the new screen in over 0.18 s while the leaving one stays drawn, inert and unseen, and fades out', async () => {
    const { page, problems } = await signedInPage();
    try {
      // Every animation the panel starts is noted as it starts, whatever the machine's speed.
      await page.evaluate(() => {
        const w = window as unknown as { panelAnimations: unknown[] };
        w.panelAnimations = [];
        const original = Element.prototype.animate;
        Element.prototype.animate = function (this: Element, frames, options) {
          if (this.hasAttribute('data-content') || this.hasAttribute('data-leaving-page')) {
            w.panelAnimations.push({ on: this.hasAttribute('data-content') ? 'panel' : 'leaving', frames, options });
          }
          return original.call(this, frames, options);
        };
      });
      await holdPageTransitions(page);
      const panelBox = await page.locator('[data-content]').boundingBox();
      await page.locator('[data-sidebar] [data-nav="customers"]').click();
      await expect.poll(() => path(page)).toMatch(/^\/customers/);

      // Mid-change: the new screen is drawn and usable, the leaving dashboard is still drawn over the same box.
      const leaving = page.locator('[data-leaving-page]');
      await leaving.waitFor({ state: 'visible' });
      await page.locator('[data-party]', { hasText: CUSTOMER }).waitFor({ state: 'visible' });
      expect(await leaving.evaluate((el) => ({ inert: (el as HTMLElement).inert, hidden: el.getAttribute('aria-hidden') }))).toEqual({
        inert: true,
        hidden: 'true',
      });
      expect(await leaving.boundingBox()).toEqual(panelBox);
      expect(await leavingCopies(page, '[data-dashboard]')).toEqual({ made: 1, holds: true });
      // The copy is a picture only: nothing in the document finds its elements or its texts, and no reader reads it.
      expect(await page.locator('[data-dashboard]').count()).toBe(0);
      const copied = await page.evaluate(() => {
        const held = (window as unknown as { heldTransitions: { roots: ShadowRoot[] } }).heldTransitions;
        return held.roots[0]?.textContent;
      });
      expect(copied).toContain('Revenue over time');
      expect(await page.getByText('Revenue over time').count()).toBe(0);
      expect(await page.getByRole('main').count()).toBe(1);
      // Clicks pass through the leaving copy to the new screen beneath it.
      await page.locator('[data-party]', { hasText: CUSTOMER }).click();
      await expect.poll(() => path(page)).toContain(customerId);
      await page.getByRole('dialog').waitFor({ state: 'visible' });
      await page.keyboard.press('Escape');
      await page.getByRole('dialog').waitFor({ state: 'detached' });

      // Played on, the fade ends and takes the copy away.
      await releasePageTransitions(page);
      await leaving.waitFor({ state: 'detached' });
      const noted = await page.evaluate(() => (window as unknown as { panelAnimations: unknown[] }).panelAnimations);
      expect(noted).toEqual([
        {
          on: 'leaving',
          frames: [
            { opacity: 1, transform: 'scale(1)' },
            { opacity: 0, transform: 'scale(1.01)' },
          ],
          options: { duration: 180, easing: 'cubic-bezier(0.4, 0, 0.2, 1)', fill: 'forwards' },
        },
        {
          on: 'panel',
          frames: [
            { opacity: 0, transform: 'scale(0.99)' },
            { opacity: 1, transform: 'scale(1)' },
          ],
          options: { duration: 180, easing: 'cubic-bezier(0.4, 0, 0.2, 1)' },
        },
      ]);

      // Another tab of the same screen changes in place.
      await page.evaluate(() => {
        location.hash = '#/customers/regions';
      });
      await expect.poll(() => path(page)).toBe('/customers/regions');
      expect(await leaving.count()).toBe(0);
      expect((await leavingCopies(page, '*')).made).toBe(1);

      // A user who asks for less motion sees the screen change at once, and no leaving page is kept.
      await page.emulateMedia({ reducedMotion: 'reduce' });
      await page.locator('[data-sidebar] [data-nav="dashboard"]').click();
      await page.locator('[data-dashboard]').waitFor({ state: 'visible' });
      expect(await leaving.count()).toBe(0);
      expect((await leavingCopies(page, '*')).made).toBe(1);
      expect(await page.evaluate(() => (window as unknown as { panelAnimations: unknown[] }).panelAnimations.length)).toBe(2);
      expect(problems).toEqual([]);
    } finally {
      await page.close();
    }
  });
});

describe('splash', () => {
  it('is dark before the application loads once the user picked dark, in the chosen palette', async () => {
    const { page, problems } = await signedInPage();
    const splash = await browser.context.newPage();
    try {
      await page.evaluate(() => {
        location.hash = '#/settings/appearance';
      });
      await page.getByRole('button', { name: 'Dark', exact: true }).click();
      await page.getByRole('button', { name: 'Slate', exact: true }).click();
      await expect.poll(() => page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(true);
      await page.evaluate(() => (window as unknown as { __quillmerFlushStorage?: () => Promise<void> }).__quillmerFlushStorage?.());

      // A start whose script has not run yet: only the page's own inline script has painted.
      await splash.route(/\/assets\/index-[\w-]+\.js$/, (route) => route.abort());
      await splash.goto(server.launchUrl);
      const painted = await splash.evaluate(() => ({
        dark: document.documentElement.classList.contains('dark'),
        bootBg: document.documentElement.style.getPropertyValue('--boot-bg'),
        background: getComputedStyle(document.documentElement).backgroundColor,
      }));
      expect(painted).toEqual({ dark: true, bootBg: 'oklch(0.129 0.042 264.695)', background: 'oklch(0.129 0.042 264.695)' });
      expect(problems).toEqual([]);
    } finally {
      await splash.close();
      await page.getByRole('button', { name: 'Light', exact: true }).click();
      await page.getByRole('button', { name: 'Zinc', exact: true }).click();
      await page.evaluate(() => (window as unknown as { __quillmerFlushStorage?: () => Promise<void> }).__quillmerFlushStorage?.());
      await page.close();
    }
  });
});

describe('boot time limit', () => {
  it.each([
    { pendingFixup: false, limitMs: 15_000 },
    { pendingFixup: true, limitMs: 300_000 },
  ])('a boot that hangs is cut off after its limit (fix-up pending: $pendingFixup)', async ({ pendingFixup, limitMs }) => {
    const page = await browser.context.newPage();
    try {
      await pageAtSignIn(page);
      await page.evaluate((pending) => {
        if (pending) localStorage.setItem('quillmer-pending-snapshot-fixup', '1');
        else localStorage.removeItem('quillmer-pending-snapshot-fixup');
      }, pendingFixup);
      // The database never opens: the migrations wait for ever, over the
      // page's socket as over the POST route it falls back to.
      await page.route(
        (url) => url.pathname.endsWith('/ipc/plugin%3Asql%7Cload'),
        () => undefined,
      );
      await page.routeWebSocket(/\/ws\?/, (socket) => {
        const server = socket.connectToServer();
        socket.onMessage((message) => {
          if (typeof message === 'string' && message.includes('"cmd":"plugin:sql|load"')) return;
          server.send(message);
        });
      });
      await page.clock.install();
      await reload(page);
      await page.locator('[data-boot-splash]').waitFor({ state: 'visible' });
      await page.clock.runFor(limitMs - 1_000);
      // With a restore's fix-up waiting, the root holds the device on its setup screen rather than the sign-in.
      const root = pendingFixup ? '[data-device-setup]' : '[data-pin-login], [data-admin-setup]';
      expect(await page.locator('[data-boot-splash]').count()).toBeGreaterThan(0);
      expect(await page.locator(root).count()).toBe(0);
      await page.clock.runFor(2_000);
      // The root shows anyway, while the boot goes on behind it.
      await page.locator(root).first().waitFor({ state: 'visible' });
    } finally {
      await page.evaluate(() => {
        localStorage.removeItem('quillmer-pending-snapshot-fixup');
      });
      await page.close();
    }
  });
});
