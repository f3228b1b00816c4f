/**
 * Signing out with a shift open, and the shell on a 390 px phone, in a real
 * browser against the real binary. "Close your shift first?" does only what
 * the user chose: Escape, its close button and a click outside leave the
 * user signed in with the shift open (Arabic, 1366 px); its own button signs
 * out. On the phone the bottom bar's labels are whole in English, Urdu and
 * Arabic, nothing covers a row of the More sheet (the counter's floating
 * "View cart" button included), and signing out is reached from that sheet.
 * Screenshots go to test-results/sign-out-narrow/.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it, onTestFailed } from 'vitest';
import { ar } from '../web/src/messages/ar/index.ts';
import { dialogStepsTaken, framesDrawn, historySettled, reload, rowWriter, screenshot as screenshotOf, seedSignedInOwner, sqlNow, visualOf, type OwnDevice, openAtDeviceSetup } from './browser.ts';

const BUSINESS_ID = '6e2f3a4b-5c6d-4e7f-8a91-92b3c4d5e6f7';
const USER = { id: 'u-owner-narrow', name: 'Sana Javed', role: 'admin' };

let device: OwnDevice | undefined;
let page: Page;

beforeAll(async () => {
  device = await openAtDeviceSetup();
  ({ page } = device);
  const now = sqlNow();
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Javed Store', user: USER, now });
  const row = rowWriter(page, { business_id: BUSINESS_ID, device_id: deviceId, created_at: now });
  await row('products', { id: 'p-lux', name: 'Lux Soap' });
  await row('variants', { id: 'v-lux', product_id: 'p-lux', sku: 'LUX-1', price_cents: 15_000, track_quantity: 0 });
  await row('shifts', { id: 's-narrow', user_id: USER.id, status: 'open', opening_cash_cents: 0, opened_at: now });
}, 120_000);

afterAll(async () => {
  await device?.close();
});

beforeEach(() => {
  onTestFailed(async ({ task }) => {
    await screenshotOf(page, `failed-${task.name.slice(0, 30).replace(/\W+/g, '-')}.png`, 'sign-out-narrow');
  });
});

/** The owner's session back in the window (as the seed wrote it) and the page at `address` in `locale`. */
async function signedInAt(address: string, locale: string): Promise<void> {
  // A dialog closed just before (the sign-out question) steps back over its entry a moment later: set while that
  // step is on its way, the address would be undone by it, and the page reloaded where it was. No dialog is open
  // here, so the wait is for the entry on top to be no dialog's too.
  await dialogStepsTaken(page);
  await page.evaluate(
    ({ user, locale, address }) => {
      sessionStorage.setItem('auth-storage', JSON.stringify({ state: { currentUser: user, isAuthenticated: true }, version: 0 }));
      localStorage.setItem('quillmer-locale', locale);
      window.location.hash = `#${address}`;
    },
    { user: USER, locale, address },
  );
  await reload(page);
  await page.locator('[data-layout]').waitFor();
}

const intercept = () => page.locator('[data-shift-intercept]');

/** Whether the user is still signed in once the page has done what a closed dialog set off. */
async function stillSignedIn(): Promise<boolean> {
  await intercept().waitFor({ state: 'detached' });
  await historySettled(page);
  await framesDrawn(page, 4);
  return (await page.locator('[data-pin-login]').count()) === 0 && (await page.locator('[data-layout]').count()) === 1;
}

describe('"Close your shift first?" on signing out', () => {
  beforeAll(async () => {
    await page.setViewportSize({ width: 1366, height: 768 });
  });

  /** Asks to sign out from the user menu, signed in again first should a case before have signed out. */
  const askToSignOut = async () => {
    if ((await page.locator('[data-user-menu]').count()) === 0) await signedInAt('/dashboard', 'ar');
    await page.locator('[data-user-menu]').click();
    await page.getByRole('menuitem', { name: ar.layout.logoutAccount, exact: true }).click();
    await intercept().waitFor();
    await framesDrawn(page, 2);
  };

  const DISMISSALS: [string, () => Promise<void>][] = [
    ['Escape', () => page.keyboard.press('Escape')],
    ['its close button', () => intercept().locator('[data-slot="dialog-close"]').last().click()],
    ['a click outside', () => page.mouse.click(8, 400)],
  ];

  it.each(DISMISSALS)('is cancelled by %s: the user stays signed in, the shift open', async (how, dismiss) => {
    await askToSignOut();
    if (how === 'Escape') await screenshotOf(page, 'intercept-ar-1366.png', 'sign-out-narrow');
    await dismiss();
    expect(await stillSignedIn()).toBe(true);
  });

  it("draws the shift's start with its day mark after the time, as Arabic reads (right to left)", async () => {
    await signedInAt('/dashboard?dialog=current-shift', 'ar');
    const started = page.locator('[data-view="current-shift"] p bdi').first();
    await started.waitFor();
    await screenshotOf(page, 'current-shift-ar.png', 'sign-out-narrow');
    // Read left to right as drawn, the mark ("ص" or "م") stands left of every digit: a reader from the right meets it last.
    const drawn = await visualOf(started);
    expect(drawn.search(/[صم]/)).toBeGreaterThanOrEqual(0);
    expect(drawn.search(/[صم]/)).toBeLessThan(drawn.search(/\d/));
    // Back on the dashboard for the cases after, the shift's panel closed.
    await signedInAt('/dashboard', 'ar');
  });

  it('signs out only by its own button', async () => {
    await askToSignOut();
    await intercept().locator('[data-shift-skip]').click();
    await page.locator('[data-pin-login="list"]').waitFor();
  });
});

describe('the shell on a 390 px phone', () => {
  beforeAll(async () => {
    await page.setViewportSize({ width: 390, height: 844 });
  });

  it.each(['en', 'ur', 'ar'])('draws every bottom bar label whole and covers no row of the More sheet (%s)', async (locale) => {
    await signedInAt('/pos', locale);
    await page.locator('[data-view-cart]').waitFor({ timeout: 60_000 });
    await page.locator('[data-bottom-nav] [data-nav="more"]').click();
    await page.locator('[data-more-drawer]').waitFor();
    await framesDrawn(page, 2);
    await screenshotOf(page, `more-${locale}.png`, 'sign-out-narrow');
    const reading = await page.evaluate(() => {
      const cut: string[] = [];
      const nav = document.querySelector('[data-bottom-nav]');
      for (const label of nav?.querySelectorAll<HTMLElement>('[data-nav] span') ?? []) {
        const button = label.closest('[data-nav]')?.getBoundingClientRect();
        const box = label.getBoundingClientRect();
        const whole = label.scrollWidth <= label.clientWidth + 1 && label.scrollHeight <= label.clientHeight + 1;
        const inside = !!button && box.left >= button.left - 1 && box.right <= button.right + 1 && box.top >= button.top - 1 && box.bottom <= button.bottom + 1;
        if (!whole || !inside) cut.push(label.innerText);
      }
      const covered: string[] = [];
      const rows = [...document.querySelectorAll<HTMLElement>('[data-more-drawer] button')];
      for (const row of rows) {
        const box = row.getBoundingClientRect();
        // The middle of each edge, a little in (a rounded corner is no part of the row), and the centre.
        const [midX, midY] = [(box.left + box.right) / 2, (box.top + box.bottom) / 2];
        const points = [
          [box.left + 4, midY],
          [box.right - 4, midY],
          [midX, box.top + 4],
          [midX, box.bottom - 4],
          [midX, midY],
        ] as const;
        const over = points.map(([x, y]) => document.elementFromPoint(x, y)).find((hit) => !row.contains(hit));
        if (over !== undefined) covered.push(`${row.innerText} under ${over?.tagName.toLowerCase() ?? 'nothing'}.${over?.className.toString().slice(0, 50) ?? ''}`);
      }
      return { cut, covered, rows: rows.length };
    });
    expect(reading.rows).toBeGreaterThan(3);
    expect(reading.cut).toEqual([]);
    expect(reading.covered).toEqual([]);
  });

  it('reaches signing out from the More sheet (Arabic), asking first about the open shift', async () => {
    await signedInAt('/pos', 'ar');
    await page.locator('[data-bottom-nav] [data-nav="more"]').click();
    await page.locator('[data-more-drawer]').getByRole('button', { name: ar.layout.logoutAccount, exact: true }).click();
    await intercept().waitFor();
    await page.keyboard.press('Escape');
    expect(await stillSignedIn()).toBe(true);
    await page.locator('[data-bottom-nav] [data-nav="more"]').click();
    await page.locator('[data-more-drawer]').getByRole('button', { name: ar.layout.logoutAccount, exact: true }).click();
    await intercept().locator('[data-shift-skip]').click();
    await page.locator('[data-pin-login="list"]').waitFor();
  });
});
