import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type BrowserContext, type Locator, type Page } from 'playwright-core';
import { expect } from 'vitest';
import { startNativeServer, type NativeServer, type ServerOptions } from '../web/test/native-server.ts';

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

export interface OwnDevice {
  server: NativeServer;
  browser: Browser;
  /** A page of its own in the browser, its console watched. */
  page: Page;
  problems: string[];
  close(): Promise<void>;
}

/** A server on a data folder of the calling file's own, and a browser with a watched page on it. */
export async function openOwnDevice(options: ServerOptions = {}): Promise<OwnDevice> {
  const server = await startNativeServer(undefined, options);
  let browser: Browser;
  try {
    browser = await openBrowser();
  } catch (error) {
    await server.stop();
    throw error;
  }
  const page = await browser.context.newPage();
  const problems = watchConsole(page);
  return {
    server,
    browser,
    page,
    problems,
    async close() {
      await browser.close();
      await server.stop();
    },
  };
}

/**
 * A device of its own with its page at the first-run screen, where a test that
 * seeds its own shop starts. `prepare` runs before the page first loads (a
 * window size, print calls counted).
 */
export async function openAtDeviceSetup(prepare?: (page: Page) => Promise<void>, options: ServerOptions = {}): Promise<OwnDevice> {
  const device = await openOwnDevice(options);
  try {
    await prepare?.(device.page);
    await device.page.goto(device.server.launchUrl);
    await device.page.locator('[data-device-setup]').waitFor();
  } catch (error) {
    await device.close();
    throw error;
  }
  return device;
}

const resultsDir = new URL('./test-results/', import.meta.url);

/** A whole-page screenshot kept in test-results/ (or a folder inside it) for a person to look at. */
export async function screenshot(page: Page, name: string, folder = ''): Promise<void> {
  const dir = new URL(folder ? `${folder}/` : './', resultsDir);
  mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: new URL(name, dir).pathname, fullPage: true });
}

/** An element's text as it stands on the screen: its characters read left to right by where they are drawn. */
export function visualOf(el: Locator): Promise<string> {
  return el.evaluate((root) => {
    const out: [number, string][] = [];
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const text = n.textContent ?? '';
      for (let i = 0; i < text.length; i++) {
        if (!text[i]?.trim()) continue;
        const r = document.createRange();
        r.setStart(n, i);
        r.setEnd(n, i + 1);
        out.push([r.getBoundingClientRect().left, text[i] ?? '']);
      }
    }
    return out.sort((a, b) => a[0] - b[0]).map(([, c]) => c).join('');
  });
}

/**
 * Waits until a dialog closed just before has stepped back over its history
 * entry: that step is taken a moment after the dialog closes, and a reload or
 * a visit started meanwhile is cut off by it (a visit is undone: the step
 * lands on the page the dialog was on).
 */
export async function dialogStepsTaken(page: Page): Promise<void> {
  // Not expect.poll: set-up hooks reload too, and it is for tests only.
  await page.waitForFunction(
    () => !document.documentElement.hasAttribute('data-history-pending') && (history.state as Record<string, unknown> | null)?.__dialogId === undefined,
  );
}

/**
 * Waits until no step back is still to come: the page marks one (a closed
 * surface's, or one on its way) with data-history-pending on <html>. The
 * page's queued work goes first (a message through a channel lines up
 * behind the clean-up React queued when a surface left the page just now).
 */
export async function historySettled(page: Page): Promise<void> {
  await page.evaluate(
    () =>
      new Promise<void>((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => setTimeout(resolve, 0);
        setTimeout(() => channel.port2.postMessage(null), 0);
      }),
  );
  await page.waitForFunction(() => !document.documentElement.hasAttribute('data-history-pending'));
}

/**
 * Goes to a hash address of the page as a link would, once no closed
 * surface's step back is still to come: set while that step is on its way,
 * the address is undone by it when it lands.
 */
export async function goTo(page: Page, hash: string): Promise<void> {
  await historySettled(page);
  await page.evaluate((h) => {
    window.location.hash = h;
  }, hash);
}

/** Goes to an address of the page as a person typing it would, once a closed dialog's step back is taken. */
export async function visit(page: Page, url: string): Promise<void> {
  await dialogStepsTaken(page);
  await page.goto(url);
}

/** Reloads the page as a person pressing F5 would, once a closed dialog's step back is taken. */
export async function reload(page: Page): Promise<void> {
  await dialogStepsTaken(page);
  // A setting written just before is on its way to the data folder: the next page reads it back from there.
  await page.evaluate(() => (window as unknown as { __quillmerFlushStorage?: () => Promise<void> }).__quillmerFlushStorage?.());
  await page.reload();
  // Until the page has put the data folder's storage in place, a setting written goes to the browser's and is lost.
  await page.waitForFunction(() => '__quillmerFlushStorage' in window);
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
  await typePin(page, admin.pin);
  await page.locator('[data-layout]').waitFor({ state: 'attached' });
}

/** Types a PIN on the physical keyboard once the pad takes keys, as a cashier does at the till. */
export async function typePin(page: Page, pin: string): Promise<void> {
  await page.locator('[data-pin-pad="ready"]').waitFor();
  await page.keyboard.type(pin);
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
  await typePin(page, pin);
  // The signed-in frame, wide or narrow (the narrow one keeps its user menu in a sheet).
  await page.locator('[data-layout]').waitFor({ state: 'attached' });
}

/** Signs out from the user menu, back to the sign-in gate. */
export async function signOutThroughUserMenu(page: Page): Promise<void> {
  await page.locator('[data-user-menu]').first().click();
  await page.getByRole('menuitem', { name: 'Sign out' }).click();
  await page.locator('[data-pin-login="list"]').waitFor();
}

export interface BridgeAnswer {
  status: number;
  /** The answer's JSON, or its text where it is not JSON. */
  body: unknown;
}

/** A call to the native side with the page's own session, as the front end makes it. */
export async function callNative(page: Page, command: string, args: unknown = {}): Promise<BridgeAnswer> {
  return page.evaluate(
    async ({ command, args }) => {
      const response = await fetch(`/ipc/${encodeURIComponent(command)}`, {
        method: 'POST',
        headers: {
          Authorization: `Bearer ${sessionStorage.getItem('quillmer-ipc-token') ?? ''}`,
          'X-Quillmer-Window': 'main',
          'Content-Type': 'application/json',
        },
        body: JSON.stringify(args),
      });
      const text = await response.text();
      let body: unknown = text;
      try {
        body = JSON.parse(text) as unknown;
      } catch {
        // Kept as text: a failure below the bridge (a proxy, a crash) answers no JSON.
      }
      return { status: response.status, body };
    },
    { command, args },
  );
}

/** Like callNative, for a call that must succeed: anything else throws with what the native side said. */
export async function callNativeOk(page: Page, command: string, args: unknown = {}, what = command): Promise<unknown> {
  const answer = await callNative(page, command, args);
  if (answer.status !== 200) throw new Error(`${what}: ${typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body)}`);
  return answer.body;
}

/**
 * Sets a key of the device's storage from a page of it and waits until the
 * program holds it, so a page opened next reads it (the page writes through
 * to the data folder after the call returns).
 */
export async function setDeviceKey(page: Page, key: string, value: string): Promise<void> {
  await page.evaluate(({ key, value }) => localStorage.setItem(key, value), { key, value });
  await expect
    .poll(async () => ((await callNativeOk(page, 'read_page_storage')) as { entries: Record<string, string> }).entries[key])
    .toBe(value);
}

const DATABASE = 'sqlite:quillmer.db';

/** A query on the page's own database session: a SELECT reads rows, anything else is executed (and answers no rows). */
/** Makes every load's window.print count its calls instead of opening the system's dialog. */
export function countPrintCalls(page: Page): Promise<void> {
  return page.addInitScript(() => {
    (window as unknown as { prints: number }).prints = 0;
    window.print = () => {
      (window as unknown as { prints: number }).prints += 1;
    };
  });
}

/** How often the page called print since it loaded (with countPrintCalls installed). */
export const printCalls = (page: Page): Promise<number> => page.evaluate(() => (window as unknown as { prints: number }).prints);

export async function sql<T = Record<string, unknown>>(page: Page, query: string, values: unknown[] = []): Promise<T[]> {
  const command = /^\s*SELECT/i.test(query) ? 'plugin:sql|select' : 'plugin:sql|execute';
  const body = await callNativeOk(page, command, { db: DATABASE, query, values }, query);
  return (Array.isArray(body) ? body : []) as T[];
}

/** A database time some minutes ago ("YYYY-MM-DD HH:MM:SS"), so seeded rows fall in a report's default range. */
export const minutesAgo = (minutes: number) => new Date(Date.now() - minutes * 60_000).toISOString().slice(0, 19).replace('T', ' ');

/** The database time now ("YYYY-MM-DD HH:MM:SS"), for rows a test seeds. */
export const sqlNow = () => minutesAgo(0);

/**
 * `minutes` ago, but no earlier than the start of the day (the run's zone is pinned): a row a screen shows
 * under "today" stays today when the test runs just after midnight.
 */
export const earlierToday = (minutes: number) => {
  const midnight = new Date();
  midnight.setHours(0, 0, 0, 0);
  return minutesAgo(Math.min(minutes, Math.floor((Date.now() - midnight.getTime()) / 60_000)));
};

/** Writes rows of one business and device, each row's own values over those shared ones. */
export function rowWriter(page: Page, shared: Record<string, unknown>) {
  return async (table: string, values: Record<string, unknown>): Promise<void> => {
    const all = { ...shared, ...values };
    const keys = Object.keys(all);
    await sql(page, `INSERT INTO ${table} (${keys.join(', ')}) VALUES (${keys.map(() => '?').join(', ')})`, Object.values(all));
  };
}

/**
 * Two paid counter sales of the user, 450.00 in cash and 50.00 by card, and
 * an item running low (Green Tea, TEA-1: 2 in stock of at least 5), for
 * pages that show the day's sales and stock.
 */
export async function seedSalesAndLowTea(row: ReturnType<typeof rowWriter>, userId: string): Promise<void> {
  await row('orders', { id: 'o1', order_no: 'S-00001', status: 'paid', type: 'sale', subtotal_cents: 45_000, total_cents: 45_000, discount_cents: 0, user_id: userId });
  await row('payments', { id: 'pay1', order_id: 'o1', method: 'cash', amount_cents: 45_000 });
  await row('orders', { id: 'o2', order_no: 'S-00002', status: 'paid', type: 'sale', subtotal_cents: 5_000, total_cents: 5_000, discount_cents: 0, user_id: userId });
  await row('payments', { id: 'pay2', order_id: 'o2', method: 'card', amount_cents: 5_000 });
  await row('products', { id: 'p-tea', name: 'Green Tea' });
  await row('variants', { id: 'v-tea', product_id: 'p-tea', sku: 'TEA-1', price_cents: 30_000, base_unit: 'pcs', track_quantity: 1 });
  await row('stocks', { id: 's-tea', variant_id: 'v-tea', batch_no: 'MAIN', qty: 2_000, min_qty: 5_000, cost_cents: 20_000 });
}

export interface SeededOwner {
  businessId: string;
  businessName: string;
  user: { id: string; name: string; role: string };
  /** created_at of every row, as the database writes it ("YYYY-MM-DD HH:MM:SS"). */
  now: string;
}

/**
 * A business and its owner written straight through the page's bridge session,
 * for files whose subject is not the setup and sign-in screens, and the owner's
 * session as sign-in leaves it in the window's session storage. The page must
 * stand at the device-setup gate (the boot has migrated the database by then);
 * the app reads the session on its next load. Answers the device's id.
 */
export async function seedSignedInOwner(page: Page, seed: SeededOwner): Promise<string> {
  const key = await callNativeOk(page, 'get_or_create_db_key', { workspace: 'own' });
  await callNativeOk(page, 'plugin:sql|load', { db: DATABASE, key });
  const deviceId = await page.evaluate(() => localStorage.getItem('device_id') ?? 'GEN-L-e2e');
  const { businessId, user, now } = seed;
  await sql(page, 'INSERT INTO businesses (id, name, created_at) VALUES (?, ?, ?)', [businessId, seed.businessName, now]);
  await sql(page, 'INSERT INTO devices (id, business_id, created_at) VALUES (?, ?, ?)', [deviceId, businessId, now]);
  await sql(page, 'INSERT INTO meta (device_id, business_id, created_at) VALUES (?, ?, ?)', [deviceId, businessId, now]);
  await sql(page, 'INSERT INTO users (id, business_id, device_id, name, pin_hash, role, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)', [
    user.id,
    businessId,
    deviceId,
    user.name,
    'x',
    user.role,
    now,
  ]);
  await page.evaluate(
    ({ businessId, user }) => {
      localStorage.setItem('quillmer-local-business-id', businessId);
      sessionStorage.setItem('auth-storage', JSON.stringify({ state: { currentUser: user, isAuthenticated: true }, version: 0 }));
    },
    { businessId, user },
  );
  return deviceId;
}

/**
 * Cloud sync switched on for a business the sync server holds, in realtime or
 * batched mode, written by the page (the next reload keeps it). The cloud
 * credential is the caller's to store.
 */
export async function writeCloudSyncKeys(page: Page, url: string, businessId: string, realtime: boolean): Promise<void> {
  await page.evaluate(
    ({ url, businessId, realtime }) => {
      localStorage.setItem('quillmer-cloud-url', url);
      localStorage.setItem('quillmer-sync-realtime', String(realtime));
      localStorage.setItem(`quillmer-cloud-seed-done:${businessId}`, 'true');
      localStorage.setItem(`quillmer-cloud-seed-acked:${businessId}`, 'true');
      localStorage.setItem('quillmer-cloud-sync', 'true');
    },
    { url, businessId, realtime },
  );
}

/** A new customer with no opening balance, through the customer list's Add customer button (English screens). */
export async function addCustomer(page: Page, name: string): Promise<void> {
  await page.getByRole('button', { name: 'Add customer' }).click();
  const form = page.locator('[data-dialog="customer-form"]');
  await form.waitFor();
  await form.getByLabel('Name').fill(name);
  await form.getByLabel('Opening balance').fill('0');
  await form.getByRole('button', { name: 'Save customer' }).click();
  await form.waitFor({ state: 'detached' });
}

/** The catalogue's item editor. */
export const itemEditor = (page: Page) => page.locator('[data-variant-editor]');

/** Opens the editor on a new item from the Add item button of the page it stands on. */
export async function openNewItem(page: Page): Promise<void> {
  await page.getByRole('button', { name: 'Add item' }).first().click();
  await itemEditor(page).waitFor();
}

export interface ItemFields {
  name: string;
  sku: string;
  price: string;
  barcode?: string;
}

export async function fillItem(page: Page, { name, sku, price, barcode }: ItemFields): Promise<void> {
  const editor = itemEditor(page);
  await editor.getByLabel('Product name').fill(name);
  await editor.locator('input[name="sku"]').fill(sku);
  if (barcode !== undefined) await editor.locator('input[name="barcode"]').fill(barcode);
  await editor.locator('input[name="price"]').fill(price);
}

/** Saves the open editor once its Save button takes clicks, and waits for the editor to close. */
export async function saveItem(page: Page): Promise<void> {
  const save = itemEditor(page).locator('[data-save]');
  await expect.poll(() => save.isEnabled()).toBe(true);
  await save.click();
  await itemEditor(page).waitFor({ state: 'detached' });
}

/** A new item through the editor: its fields, whatever `more` sets besides, then saved. */
export async function addItem(page: Page, fields: ItemFields, more?: () => Promise<void>): Promise<void> {
  await openNewItem(page);
  await fillItem(page, fields);
  await more?.();
  await saveItem(page);
}

/** The key event of one character or of Enter, as a keyboard sends it. */
function keyEvents(key: string): Record<string, unknown>[] {
  if (key === 'Enter') {
    const base = { key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13 };
    return [{ ...base, type: 'keyDown', text: '\r', unmodifiedText: '\r' }, { ...base, type: 'keyUp' }];
  }
  const upper = key.toUpperCase();
  const code = /^[A-Z]$/.test(upper) ? `Key${upper}` : /^[0-9]$/.test(key) ? `Digit${key}` : '';
  const vk = /^[A-Z0-9]$/.test(upper) ? upper.charCodeAt(0) : key === '-' ? 189 : 0;
  const base = { key, code, windowsVirtualKeyCode: vk, nativeVirtualKeyCode: vk };
  return [{ ...base, type: 'keyDown', text: key, unmodifiedText: key }, { ...base, type: 'keyUp' }];
}

/**
 * A keyboard-wedge scanner: each code's keys, then Enter. The page tells a
 * scanner from a person by the time between keys, and a test that sends
 * one key and waits for its answer before the next is slower than any
 * scanner on a loaded machine. Here every key is sent at once, so they
 * arrive back to back however busy the machine is.
 */
export async function scanCodes(page: Page, ...codes: string[]): Promise<void> {
  const session = await page.context().newCDPSession(page);
  try {
    const sent = codes.flatMap((code) => [...code.split(''), 'Enter']).flatMap(keyEvents).map((event) => session.send('Input.dispatchKeyEvent', event));
    await Promise.all(sent);
  } finally {
    await session.detach();
  }
}

/** Escape, then the codes as `scanCodes` sends them, in that order in one stream: a scan that follows a key at once. */
export async function escapeThenScan(page: Page, ...codes: string[]): Promise<void> {
  const session = await page.context().newCDPSession(page);
  try {
    const escape = { key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27, nativeVirtualKeyCode: 27 };
    const keys = [{ ...escape, type: 'rawKeyDown' }, { ...escape, type: 'keyUp' }, ...codes.flatMap((code) => [...code.split(''), 'Enter']).flatMap(keyEvents)];
    await Promise.all(keys.map((event) => session.send('Input.dispatchKeyEvent', event)));
  } finally {
    await session.detach();
  }
}

/** Waits until the page has drawn that many more frames: for work a page does in its next frames (a drag measuring its targets). */
export async function framesDrawn(page: Page, frames: number): Promise<void> {
  await page.evaluate(
    (n) =>
      new Promise<void>((resolve) => {
        const next = (left: number) => {
          if (left === 0) resolve();
          else requestAnimationFrame(() => next(left - 1));
        };
        next(n);
      }),
    frames,
  );
}

/**
 * Many counter items in one statement each: "Item 00000" to "Item n-1" (SKU-0…, price 100.00 plus the number,
 * stock not tracked, with the search forms the catalogue writes beside the names), sharing one creation time, so the counter lists them newest row first ("Item n-1" leads,
 * "Item 00000" ends the grid); and the owner's open shift, so the counter shows its cards.
 */
export async function seedCounterItems(page: Page, seed: { businessId: string; deviceId: string; userId: string; count: number; now: string }): Promise<void> {
  const { businessId, deviceId, userId, count, now } = seed;
  const numbers = `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${String(count - 1)})`;
  await sql(page, `${numbers} INSERT INTO products (id, business_id, device_id, name, search_name, created_at) SELECT 'p-' || i, ?, ?, 'Item ' || printf('%05d', i), 'item ' || printf('%05d', i), ? FROM n`, [businessId, deviceId, now]);
  await sql(
    page,
    `${numbers} INSERT INTO variants (id, business_id, device_id, product_id, sku, search_name, search_sku, price_cents, track_quantity, created_at)
      SELECT 'v-' || i, ?, ?, 'p-' || i, 'SKU-' || i, 'item ' || printf('%05d', i), 'sku-' || i, 10000 + i, 0, ? FROM n`,
    [businessId, deviceId, now],
  );
  await sql(page, "INSERT INTO shifts (id, business_id, device_id, user_id, status, opening_cash_cents, opened_at, created_at) VALUES (?, ?, ?, ?, 'open', 0, ?, ?)", [
    `s-${userId}`,
    businessId,
    deviceId,
    userId,
    now,
    now,
  ]);
}

interface HeldTransitions {
  animations: Animation[];
  roots: ShadowRoot[];
}

/**
 * Holds every screen change from now on at its first frame: the leaving page's fade starts paused, so a test can look
 * at both pages at its own pace on any machine. The closed roots the leaving copies draw into are kept for the test to
 * read (nothing else in the page can). `releasePageTransitions` lets the held fades run to their end.
 */
export async function holdPageTransitions(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as { heldTransitions?: HeldTransitions };
    if (w.heldTransitions) return;
    const held: HeldTransitions = { animations: [], roots: [] };
    w.heldTransitions = held;
    const animate = Element.prototype.animate;
    Element.prototype.animate = function (this: Element, frames, options) {
      const animation = animate.call(this, frames, options);
      if (this.hasAttribute('data-leaving-page')) {
        animation.pause();
        held.animations.push(animation);
      }
      return animation;
    };
    const attach = Element.prototype.attachShadow;
    Element.prototype.attachShadow = function (this: Element, init) {
      const root = attach.call(this, init);
      if (this.hasAttribute('data-leaving-page')) held.roots.push(root);
      return root;
    };
  });
}

/** Whether the newest leaving copy holds an element matching `selector`, and how many copies were made so far. */
export function leavingCopies(page: Page, selector: string): Promise<{ made: number; holds: boolean }> {
  return page.evaluate((sel) => {
    const { roots } = (window as unknown as { heldTransitions: HeldTransitions }).heldTransitions;
    return { made: roots.length, holds: roots.at(-1)?.querySelector(sel) != null };
  }, selector);
}

/** Lets the held fades play on to their own end. */
export async function releasePageTransitions(page: Page): Promise<void> {
  await page.evaluate(() => {
    const held = (window as unknown as { heldTransitions: HeldTransitions }).heldTransitions;
    for (const animation of held.animations.splice(0)) animation.play();
  });
}
