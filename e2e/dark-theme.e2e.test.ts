/**
 * The dark theme reads as the light one does, in a real browser against the
 * real binary: with Dark chosen, the counter (its cards, the cart and the
 * sidebar), the dashboard and a dialog are drawn dark, and every text on
 * them stands out from what is drawn behind it by the WCAG contrast ratio
 * (4.5:1, or 3:1 for large text), both worked out from the computed styles.
 * Screenshots go to test-results/dark-theme/.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it, onTestFailed } from 'vitest';
import { framesDrawn, historySettled, reload, rowWriter, screenshot as screenshotOf, seedSalesAndLowTea, seedSignedInOwner, sqlNow, type OwnDevice, openAtDeviceSetup } from './browser.ts';

const BUSINESS_ID = '5d1e2f3a-4b5c-4d6e-8f70-81a2b3c4d5e6';
const USER = { id: 'u-owner-dark', name: 'Nadia Qureshi', role: 'admin' };

let device: OwnDevice | undefined;
let page: Page;

beforeAll(async () => {
  device = await openAtDeviceSetup();
  ({ page } = device);
  const now = sqlNow();
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Qureshi Traders', user: USER, now });
  const row = rowWriter(page, { business_id: BUSINESS_ID, device_id: deviceId, created_at: now });
  await seedSalesAndLowTea(row, USER.id);
  await row('product_categories', { id: 'c-soap', name: 'Soap' });
  await row('products', { id: 'p-lux', name: 'Lux Soap', category_id: 'c-soap' });
  await row('variants', { id: 'v-lux', product_id: 'p-lux', sku: 'LUX-1', price_cents: 15_000, track_quantity: 0 });
  await row('shifts', { id: 's-dark', user_id: USER.id, status: 'open', opening_cash_cents: 0, opened_at: now });
  await page.evaluate(() => { window.location.hash = '#/pos'; });
  await reload(page);
  await page.locator('[data-counter]').waitFor();
}, 120_000);

afterAll(async () => {
  await device?.close();
});

beforeEach(() => {
  onTestFailed(async ({ task }) => {
    await screenshotOf(page, `failed-${task.name.slice(0, 30).replace(/\W+/g, '-')}.png`, 'dark-theme');
  });
});

interface Reading {
  /** Texts whose contrast falls short: the text, its colour over its background, the ratio. */
  faint: string[];
  /** Large surfaces (a tenth of the window or more) drawn light, by their element. */
  light: string[];
  /** How many texts were measured. */
  texts: number;
}

/**
 * Every visible text under `scope`, its colour and the background drawn
 * behind it as the browser computes them: the backgrounds of its ancestors
 * laid one over another on a one-pixel canvas (which resolves every colour
 * form, oklch included, and their transparency), then the text's colour,
 * faded by its ancestors' opacity, laid over that. Texts over a picture or a
 * gradient, disabled controls and hidden ones are left out, as WCAG leaves
 * them out.
 */
function readContrast(scope: string, dark: boolean): Promise<Reading> {
  return page.evaluate(
    ({ scope, dark }) => {
      const canvas = document.createElement('canvas');
      canvas.width = 1;
      canvas.height = 1;
      const ctx = canvas.getContext('2d', { willReadFrequently: true });
      if (!ctx) throw new Error('no canvas');
      const paint = (colour: string, alpha = 1) => {
        ctx.globalAlpha = alpha;
        ctx.fillStyle = colour;
        ctx.fillRect(0, 0, 1, 1);
        ctx.globalAlpha = 1;
      };
      const pixel = () => [...ctx.getImageData(0, 0, 1, 1).data].slice(0, 3) as [number, number, number];
      const luminance = ([r, g, b]: [number, number, number]) => {
        const lin = (c: number) => {
          const s = c / 255;
          return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
        };
        return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
      };
      /** The element's ancestors from the page down, or null when one draws a picture or gradient. */
      const chain = (el: Element): Element[] | null => {
        const out: Element[] = [];
        for (let e: Element | null = el; e; e = e.parentElement) {
          if (getComputedStyle(e).backgroundImage !== 'none') return null;
          out.unshift(e);
        }
        return out;
      };
      const backdrop = (els: Element[]) => {
        paint('#ffffff');
        for (const e of els) paint(getComputedStyle(e).backgroundColor);
        return pixel();
      };
      const opacityOf = (els: Element[]) => els.reduce((o, e) => o * Number(getComputedStyle(e).opacity), 1);
      const ratio = (a: number, b: number) => (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
      const root = document.querySelector(scope);
      if (!root) throw new Error(`nothing at ${scope}`);
      const faint: string[] = [];
      const seen = new Set<Element>();
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const el = n.parentElement;
        // A text that says something: a lone bullet or sign between words is decoration.
        if (!el || seen.has(el) || !/[\p{L}\p{N}]/u.test(n.textContent ?? '')) continue;
        seen.add(el);
        if (el.closest('[aria-hidden="true"], [disabled], [aria-disabled="true"], [data-disabled], .sr-only, script, style')) continue;
        const box = el.getBoundingClientRect();
        if (box.width <= 1 || box.height <= 1 || getComputedStyle(el).visibility === 'hidden') continue;
        const els = chain(el);
        if (!els) continue;
        const style = getComputedStyle(el);
        const behind = backdrop(els);
        paint(style.color, opacityOf(els));
        const text = pixel();
        const size = parseFloat(style.fontSize);
        const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
        const r = ratio(luminance(text), luminance(behind));
        if (r < (large ? 3 : 4.5)) faint.push(`"${(n.textContent ?? '').trim().slice(0, 30)}" ${style.color} on rgb(${behind.join(',')}): ${r.toFixed(2)}`);
      }
      const light: string[] = [];
      if (dark) {
        const area = window.innerWidth * window.innerHeight;
        for (const el of [root, ...root.querySelectorAll('*')]) {
          const box = el.getBoundingClientRect();
          if (box.width * box.height < area / 10 || getComputedStyle(el).backgroundColor === 'rgba(0, 0, 0, 0)') continue;
          const els = chain(el);
          if (!els) continue;
          if (luminance(backdrop(els)) > 0.2) light.push(`${el.tagName.toLowerCase()}.${el.className.toString().slice(0, 60)}`);
        }
      }
      return { faint, light, texts: seen.size };
    },
    { scope, dark },
  );
}

/** Waits until the page's animations (a dialog's fade, a page's entrance) have run to their end. */
async function settled(): Promise<void> {
  await historySettled(page);
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity));
  await framesDrawn(page, 2);
}

async function visitScreen(address: string, ready: string): Promise<void> {
  await page.evaluate((a) => { window.location.hash = `#${a}`; }, address);
  await page.locator(ready).first().waitFor();
  await settled();
}

/** Chooses the mode in Settings › Appearance, as a user does, and waits until the page wears it. */
async function chooseTheme(mode: 'dark' | 'light'): Promise<void> {
  await visitScreen('/dashboard?dialog=settings', '[role="dialog"]');
  await page.locator('[role="dialog"] [data-section="appearance"]').first().click();
  await page.locator('[role="dialog"] [data-slot="segmented-control"] button').getByText(mode === 'dark' ? 'Dark' : 'Light', { exact: true }).click();
  await page.waitForFunction((dark) => document.documentElement.classList.contains('dark') === dark, mode === 'dark');
  await page.keyboard.press('Escape');
  await page.locator('[role="dialog"]').waitFor({ state: 'detached' });
}

const SCREENS: { name: string; address: string; ready: string; scope: string; open?: () => Promise<void> }[] = [
  {
    name: 'counter',
    address: '/pos',
    ready: '[data-card-price]',
    scope: 'body',
    // A line in the cart, so the cart's own texts are read too.
    open: async () => {
      await page.locator('[data-card-price]').first().click();
      await page.locator('[data-cart-line]').first().waitFor();
      await settled();
    },
  },
  { name: 'dashboard', address: '/dashboard', ready: '[data-figure]', scope: 'body' },
  {
    name: 'settings dialog',
    address: '/dashboard?dialog=settings',
    ready: '[role="dialog"]',
    scope: '[role="dialog"]',
  },
];

describe.each(['dark'] as const)('in the %s theme', (mode) => {
  beforeAll(async () => {
    await chooseTheme(mode);
  });

  it.each(SCREENS)('every text on the $name reads clearly', async ({ name, address, ready, scope, open }) => {
    await visitScreen(address, ready);
    await open?.();
    await screenshotOf(page, `${name.replace(/\W+/g, '-')}-${mode}.png`, 'dark-theme');
    const reading = await readContrast(scope, mode === 'dark');
    expect(reading.texts).toBeGreaterThan(5);
    expect(reading.light).toEqual([]);
    expect(reading.faint).toEqual([]);
  });
});
