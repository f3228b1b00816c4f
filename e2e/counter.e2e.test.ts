/**
 * The sales counter in a real browser against the real binary, on a data
 * folder of this file's own: a whole sale by keyboard alone (PIN pad, shift,
 * a keyboard-wedge scan, Ctrl+W, the receipt), and a sale weighed on a
 * serial scale that a pseudo-terminal stands in for. The counter is also
 * photographed in English and in Urdu.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startFakeScale, type FakeScale } from '../web/test/fake-scale.ts';
import type { NativeServer } from '../web/test/native-server.ts';
import { addItem, type Browser, holdPageTransitions, itemEditor, openOwnDevice, type OwnDevice, releasePageTransitions, reload, scanCodes, screenshot, setDeviceKey, setUpDeviceThroughScreens, signInThroughPinPad, signOutThroughUserMenu, sql, watchConsole } from './browser.ts';

const ADMIN = { businessName: 'Al-Noor Store', name: 'Sana Akhtar', pin: '24680' };
const TEA_BARCODE = '4006381333931';

let device: OwnDevice | undefined;
let server: NativeServer;
let browser: Browser;
let page: Page;
let problems: string[];
let scale: FakeScale | undefined;

beforeAll(async () => {
  device = await openOwnDevice();
  ({ server, browser, page, problems } = device);
}, 120_000);

afterAll(async () => {
  scale?.stop();
  await device?.close();
});

/** A keyboard-wedge scanner: the code's keys, then Enter. */
const wedge = (target: Page, code: string) => scanCodes(target, code);

const editor = () => itemEditor(page);

/** A stand-in for the desktop window's bridge: commands go over the page's own HTTP session, scale events come from its stream. */
function fakeDesktopBridge(): void {
  const token = () => sessionStorage.getItem('quillmer-ipc-token') ?? '';
  const w = window as unknown as { webkit: unknown; __quillmerDispatch?: (event: string, payload: unknown) => void };
  w.webkit = {
    messageHandlers: {
      quillmer: {
        postMessage: async (text: string) => {
          const { cmd, args, bytes } = JSON.parse(text) as { cmd: string; args?: unknown; bytes?: number[] };
          const response = await fetch(`/ipc/${encodeURIComponent(cmd)}`, {
            method: 'POST',
            headers: {
              Authorization: `Bearer ${token()}`,
              'X-Quillmer-Window': 'main',
              'Content-Type': bytes ? 'application/octet-stream' : 'application/json',
            },
            body: bytes ? new Uint8Array(bytes) : JSON.stringify(args ?? {}),
          });
          const body = await response.text();
          if (response.status === 200) return JSON.stringify({ ok: true, value: JSON.parse(body) as unknown });
          return JSON.stringify({ ok: false, error: response.status === 400 ? (JSON.parse(body) as string) : `HTTP ${String(response.status)}` });
        },
      },
    },
  };
  // The window's native side calls the dispatcher itself; here the event stream does.
  let opened = false;
  const open = () => {
    if (opened || !token()) return;
    opened = true;
    const source = new EventSource(`/events?window=main&token=${encodeURIComponent(token())}`);
    for (const name of ['scale:weight', 'scale:error', 'scale:closed']) {
      source.addEventListener(name, (message) => {
        w.__quillmerDispatch?.(name, JSON.parse(String((message as MessageEvent).data)) as unknown);
      });
    }
  };
  setInterval(open, 100);
}

describe('the sales counter', () => {
  it('sells by keyboard alone: PIN pad, shift, a wedge scan, Ctrl+W and the receipt', async () => {
    // A new device: the business and its administrator.
    await setUpDeviceThroughScreens(page, server.launchUrl, ADMIN);

    // Two items: one with a barcode, one sold loose by the kilogram.
    await page.evaluate(() => { window.location.hash = '#/catalog/variants'; });
    await page.locator('[data-page="variants"]').waitFor();
    await addItem(page, { name: 'Green Tea', sku: 'TEA-1', barcode: TEA_BARCODE, price: '250' });
    await addItem(page, { name: 'Loose Rice', sku: 'RICE', price: '200' }, async () => {
      await editor().getByRole('combobox', { name: 'Base unit' }).click();
      await page.getByRole('option', { name: /^KG ·/ }).click();
    });

    // Signed out and in again on the PIN pad, then the counter: the shift opens from the keyboard.
    await signOutThroughUserMenu(page);
    await signInThroughPinPad(page, ADMIN.pin);
    await page.evaluate(() => { window.location.hash = '#/pos'; });
    const cash = page.getByLabel('Starting cash');
    await cash.focus();
    await page.keyboard.type('1000');
    await page.keyboard.press('Enter');

    const search = page.getByRole('combobox', { name: 'Search products, SKU or barcode...' });
    await search.waitFor();
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('pos-search');
    await wedge(page, TEA_BARCODE);
    const cart = page.getByRole('complementary');
    await cart.getByText('Green Tea TEA-1').waitFor();
    await wedge(page, TEA_BARCODE);
    expect(await search.inputValue()).toBe('');
    await expect.poll(async () => cart.getByLabel('Total').inputValue()).toBe('500.00');
    await screenshot(page, 'counter-en.png');

    await page.keyboard.press('Control+w');
    const done = page.getByRole('dialog', { name: 'Order Complete!' });
    await done.waitFor();
    const receipt = (await done.textContent()) ?? '';
    expect(receipt).toContain('Green Tea TEA-1');
    expect(receipt).toMatch(/250 × 2\s*500/);
    await screenshot(page, 'counter-receipt.png');
    // A press on the page behind the receipt lands on its overlay, and the page keeps its own styles meanwhile: the
    // body's pointer rule and scroll-lock variable, inherited, would restyle every element of the counter.
    const behind = await page.evaluate(() => {
      const layout = document.querySelector('[data-layout]') as Element;
      const cash = (document.querySelector('[data-tender="cash"]') as Element).getBoundingClientRect();
      const hit = document.elementFromPoint(cash.x + cash.width / 2, cash.y + cash.height / 2);
      return {
        hit: hit?.getAttribute('data-slot'),
        body: getComputedStyle(document.body).pointerEvents,
        page: getComputedStyle(layout).pointerEvents,
        scrollLock: getComputedStyle(layout).getPropertyValue('--removed-body-scroll-bar-size'),
      };
    });
    expect(behind).toEqual({ hit: 'dialog-overlay', body: 'none', page: 'auto', scrollLock: '' });
    // Two quick Enters, as a cashier moving on: the next sale starts, and the
    // one just made stands (the first focus is New sale, never Void).
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe('New sale');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await done.waitFor({ state: 'detached' });
    expect(await page.getByRole('dialog').count()).toBe(0);
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('pos-search');
    await expect.poll(async () => cart.getByLabel('Total').inputValue()).toBe('0.00');
    const sales = await sql<{ status: string; total_cents: number }>(page, 'SELECT status, total_cents FROM orders');
    expect(sales).toEqual([{ status: 'paid', total_cents: 50000 }]);
    expect(problems).toEqual([]);
  });

  it('takes the scanner and its shortcuts at once when the counter opens, while the leaving screen still fades', async () => {
    await page.locator('[data-sidebar] [data-nav="dashboard"]').click();
    await page.locator('[data-dashboard]').waitFor({ state: 'visible' });
    await holdPageTransitions(page);
    await page.locator('[data-sidebar] [data-nav="pos"]').click();
    const leaving = page.locator('[data-leaving-page]');
    await leaving.waitFor({ state: 'visible' });
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('pos-search');
    // The dashboard is still drawn over the counter while these keys arrive; they all reach the counter.
    await wedge(page, TEA_BARCODE);
    const cart = page.getByRole('complementary');
    await cart.getByText('Green Tea TEA-1').waitFor();
    await expect.poll(async () => cart.getByLabel('Total').inputValue()).toBe('250.00');
    expect(await leaving.count()).toBe(1);
    await page.keyboard.press('Control+w');
    const done = page.getByRole('dialog', { name: 'Order Complete!' });
    await done.waitFor();
    await page.keyboard.press('Escape');
    await done.waitFor({ state: 'detached' });
    await releasePageTransitions(page);
    await leaving.waitFor({ state: 'detached' });
    const sales = await sql<{ total_cents: number }>(page, 'SELECT total_cents FROM orders ORDER BY created_at');
    expect(sales).toEqual([{ total_cents: 50000 }, { total_cents: 25000 }]);
    expect(problems).toEqual([]);
  });

  it('weighs a loose item on the serial scale and sells it', async () => {
    scale = await startFakeScale();
    const port = scale.port;

    // A desktop window of the same device, whose scale settings name the port.
    const desk = await browser.context.newPage();
    const deskProblems = watchConsole(desk);
    await desk.addInitScript(fakeDesktopBridge);
    await setDeviceKey(page, 'quillmer-scale', JSON.stringify({ state: { enabled: true, port, baud: 9600 }, version: 0 }));
    try {
      await desk.goto(server.launchUrl);
      await signInThroughPinPad(desk, ADMIN.pin);
      await desk.evaluate(() => { window.location.hash = '#/pos'; });
      await desk.getByRole('combobox', { name: 'Search products, SKU or barcode...' }).waitFor();

      await desk.getByRole('button', { name: 'Loose Rice RICE' }).click();
      const pad = desk.getByRole('dialog');
      await pad.waitFor();
      // The reading fills the quantity and the line's amount follows it.
      await expect.poll(() => pad.getByLabel('Quantity').inputValue(), { timeout: 10_000 }).toBe('1.25');
      expect(await pad.getByTestId('weigh-scale-badge').textContent()).toBe('Scale');
      expect(await pad.getByTestId('weigh-result').textContent()).toBe('250');
      await screenshot(desk, 'counter-weigh.png');
      await pad.getByRole('button', { name: /^Add to cart/ }).click();
      const cart = desk.getByRole('complementary');
      await cart.getByText('Loose Rice RICE').waitFor();
      await expect.poll(async () => cart.getByLabel('Total').inputValue()).toBe('250.00');

      await desk.keyboard.press('Control+w');
      const done = desk.getByRole('dialog', { name: 'Order Complete!' });
      await done.waitFor();
      expect((await done.textContent()) ?? '').toContain('Loose Rice');
      await desk.keyboard.press('Escape');
      expect(deskProblems).toEqual([]);
    } finally {
      await desk.close();
    }
  });

  it('shows the counter right to left in Urdu', async () => {
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'ur'));
    await reload(page);
    await page.locator('#pos-search').waitFor();
    expect(await page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    const text = await page.locator('main').innerText();
    expect(text).toMatch(/[\u0600-\u06FF]{3}/);
    await screenshot(page, 'counter-ur.png');
    // The list view and the filters popover, right to left too.
    await page.locator('[aria-pressed="false"]').filter({ has: page.locator('svg.lucide-list') }).click();
    await page.locator('[data-slot="popover-trigger"]:not([data-update-indicator])').click();
    await page.locator('[data-slot="popover-content"]').waitFor();
    expect(await page.locator('[data-slot="popover-content"]').innerText()).toMatch(/[\u0600-\u06FF]{3}/);
    await screenshot(page, 'counter-ur-list.png');
    await page.keyboard.press('Escape');
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'en'));
  });
});
