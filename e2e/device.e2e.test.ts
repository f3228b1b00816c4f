/**
 * One data folder is one device, whatever browser opens it: the page's
 * key-value storage (device id, business id, settings) is kept by the program
 * in the data folder, so a second browser profile on the same server reaches
 * the same sign-in instead of offering to set up a second business.
 */
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startNativeServer, type NativeServer } from '../web/test/native-server.ts';
import { openBrowser, reload, setUpDeviceThroughScreens, signInThroughPinPad, sql, watchConsole, type Browser } from './browser.ts';

const ADMIN = { businessName: 'Madina Traders', name: 'Bilal Qureshi', pin: '13579' };

let server: NativeServer;
const browsers: Browser[] = [];

beforeAll(async () => {
  server = await startNativeServer();
});

afterAll(async () => {
  for (const b of browsers) await b.close();
  await server.stop();
});

async function freshProfile() {
  const browser = await openBrowser();
  browsers.push(browser);
  const page = browser.page;
  return { page, problems: watchConsole(page) };
}

describe('one data folder, two browser profiles', () => {
  it('the second profile reaches the same sign-in and the same device, and no second business is written', async () => {
    const first = await freshProfile();
    await setUpDeviceThroughScreens(first.page, server.launchUrl, ADMIN);
    const firstDevice = await first.page.evaluate(() => localStorage.getItem('device_id'));
    expect(firstDevice).toBeTruthy();

    const second = await freshProfile();
    await second.page.goto(server.launchUrl);
    await second.page.locator('[data-pin-login="list"]').waitFor();
    expect(await second.page.locator('[data-device-setup="choice"]').count()).toBe(0);
    expect(await second.page.evaluate(() => localStorage.getItem('device_id'))).toBe(firstDevice);
    await signInThroughPinPad(second.page, ADMIN.pin);
    expect(await second.page.locator('[data-app-root]').textContent()).toContain(ADMIN.name);

    const businesses = await sql<{ n: number }>(second.page, 'SELECT COUNT(*) AS n FROM businesses');
    const metas = await sql<{ n: number }>(second.page, 'SELECT COUNT(*) AS n FROM meta');
    const users = await sql<{ n: number }>(second.page, 'SELECT COUNT(*) AS n FROM users');
    expect([businesses[0]?.n, metas[0]?.n, users[0]?.n]).toEqual([1, 1, 1]);
    expect([...first.problems, ...second.problems]).toEqual([]);
  });

  it('a setting changed in one profile is what the other reads after a reload', async () => {
    const [a, b] = browsers.map((x) => x.page);
    if (!a || !b) throw new Error('the first test opens both profiles');
    await a.evaluate(() => localStorage.setItem('quillmer-locale', 'ar'));
    await reload(a);
    await a.locator('html[dir="rtl"]').waitFor({ state: 'attached' });
    await reload(b);
    await b.locator('html[dir="rtl"]').waitFor({ state: 'attached' });
    expect(await b.evaluate(() => document.documentElement.lang)).toMatch(/^ar/);
  });
});
