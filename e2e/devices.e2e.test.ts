/**
 * The devices tab and the device-removed screen in a real browser against
 * the real binary and the fake account service. The tab lists the
 * business's devices with their badges and the actions each allows, and
 * approving a device waiting to join reloads the list; in Arabic it reads
 * right to left. An eviction marker in the page's storage shows the
 * device-removed screen, at once when the eviction announces itself and
 * after a reload (with no sign-in screen drawn ahead of it, the one kept
 * from before let go); "Continue" wipes the business and restarts the program,
 * which then opens as a new installation with the same device id. Between them, a
 * catch-up left by a restore holds the signed-out device on the setup
 * screen's progress view (here in Urdu) until a pull finds it caught up.
 */
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startFakeSyncServer, type FakeSyncServer } from '../tests/fakes/sync-server/index.ts';
import { startNativeServer, type NativeServer } from '../web/test/native-server.ts';
import { callNativeOk, openOwnDevice, reload, screenshot, seedSignedInOwner, setDeviceKey, watchConsole, type OwnDevice } from './browser.ts';

const BUSINESS_ID = '4c5d6e7f-8a9b-4c0d-9e1f-2a3b4c5d6e7f';
const USER = { id: 'u-owner-devices', name: 'Nadia Iqbal', role: 'admin' };

let fake: FakeSyncServer;
let device: OwnDevice | undefined;
let server: NativeServer;
let page: Page;
let problems: string[];
let thisDevice: string;
// Kept across the restart that ends an eviction.
const dataDir = mkdtempSync(join(tmpdir(), 'quillmer-devices-'));

const row = (deviceId: string) => page.locator(`[data-device-id="${deviceId}"]`);
const actionsOf = (deviceId: string) => row(deviceId).locator('[data-device-action]').evaluateAll((els) => els.map((e) => e.getAttribute('data-device-action')));

async function openTab(): Promise<void> {
  await page.evaluate(() => {
    window.location.hash = '#/settings/devices';
  });
  await reload(page);
  await page.locator('[data-devices-list]').waitFor({ timeout: 30_000 });
}

beforeAll(async () => {
  fake = await startFakeSyncServer();
  fake.addBusiness(BUSINESS_ID);
  device = await openOwnDevice({ dataDir });
  ({ server, page, problems } = device);
  await page.goto(server.launchUrl);
  // The first migration can be slow on a loaded machine.
  await page.locator('[data-device-setup]').waitFor({ timeout: 90_000 });
  fake.mintToken(BUSINESS_ID, 'office-laptop');
  thisDevice = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Iqbal Medical', user: USER, now: '2026-01-01 09:00:00' });
  fake.setPrimary(BUSINESS_ID, 'office-laptop');
  await callNativeOk(page, 'set_device_credential', { token: fake.mintToken(BUSINESS_ID, thisDevice), workspace: 'own' });
  // A key is escrowed already (the start deposits this device's own over it), so the service answers no 404 the browser would log.
  fake.account.setEscrowKey(thisDevice, 'ab'.repeat(32));
  fake.account.setDeviceMeta('office-laptop', { deviceName: 'Office laptop', platform: 'macos' });
  fake.account.setDeviceMeta(thisDevice, { manufacturer: 'Dell', model: 'OptiPlex', platform: 'windows' });
  fake.mintToken(BUSINESS_ID, 'counter-phone');
  fake.account.setDeviceMeta('counter-phone', { platform: 'android' });
  fake.account.setPending('counter-phone', true);
  await page.evaluate((url) => {
    localStorage.setItem('quillmer-cloud-url', url);
    localStorage.setItem('quillmer-has-online-db', 'true');
  }, fake.url);
}, 120_000);

afterAll(async () => {
  await device?.browser.close();
  await server.stop();
  await fake.stop();
  rmSync(dataDir, { recursive: true, force: true });
});

describe('the devices tab', () => {
  it('lists the devices with what each allows, and approves a device waiting to join', async () => {
    await openTab();
    const phoneCode = fake.account.deviceCode('counter-phone');
    expect(await row(thisDevice).locator('[data-device-name]').innerText()).toBe('Dell OptiPlex');
    expect(await row('counter-phone').locator('[data-device-name]').innerText()).toBe(`Device #${String(phoneCode)}`);
    // This device is never removed from here; the main device is neither removed nor made main.
    expect(await actionsOf(thisDevice)).toEqual(['makePrimary']);
    expect(await actionsOf('office-laptop')).toEqual([]);
    expect(await actionsOf('counter-phone')).toEqual(['approve', 'deny']);
    expect(await page.locator('[data-devices-pending]').innerText()).toBe('1 device(s) waiting for your approval.');
    await screenshot(page, 'devices-tab-en.png');

    await row('counter-phone').locator('[data-device-action="approve"]').click();
    await expect.poll(() => actionsOf('counter-phone')).toEqual(['makePrimary', 'remove']);
    expect(await page.getByText('Device approved.').count()).toBeGreaterThan(0);
    expect(await page.locator('[data-devices-pending]').count()).toBe(0);
    expect(problems).toEqual([]);
  });

  it('reads right to left in Arabic', async () => {
    fake.mintToken(BUSINESS_ID, 'stock-tablet');
    fake.account.setPending('stock-tablet', true);
    await setDeviceKey(page, 'quillmer-locale', 'ar');
    await openTab();
    expect(await page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    expect(await row(thisDevice).locator('[data-device-badge="current"]').innerText()).toBe('هذا الجهاز');
    expect(await row('office-laptop').locator('[data-device-badge="primary"]').innerText()).toBe('الجهاز الرئيسي');
    expect(await row('stock-tablet').locator('[data-device-seen]').innerText()).toBe('بانتظار موافقتك للانضمام.');
    expect(await page.locator('[data-devices-join-help]').innerText()).toContain('ثبّت التطبيق');
    // The row's start is on the right.
    const icon = await row(thisDevice).locator('[data-device-platform]').boundingBox();
    const name = await row(thisDevice).locator('[data-device-name]').boundingBox();
    expect((icon?.x ?? 0) > (name?.x ?? 0)).toBe(true);
    await screenshot(page, 'devices-tab-ar.png');
    await setDeviceKey(page, 'quillmer-locale', 'en');
    expect(problems).toEqual([]);
  });
});

describe('the setup progress view', () => {
  it('holds a signed-out device with a post-restore catch-up on the progress, right to left in Urdu', async () => {
    await page.evaluate(() => {
      sessionStorage.removeItem('auth-storage');
    });
    await setDeviceKey(page, 'quillmer-post-restore-catchup', JSON.stringify({ businessId: BUSINESS_ID, fromSeq: 0 }));
    await setDeviceKey(page, 'quillmer-locale', 'ur');
    // Pulls fail for now: the device cannot know it is caught up.
    fake.setSwitch('pull', { status: 503 });
    await reload(page);
    await page.locator('[data-device-setup="progress"]').waitFor({ timeout: 30_000 });
    expect(await page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    expect(await page.locator('[data-setup-heading]').innerText()).toBe('تازہ ترین تبدیلیاں لائی جا رہی ہیں');
    const steps = await page.locator('[data-rail-step]').evaluateAll((els) => els.map((e) => [e.textContent, e.getAttribute('data-state')]));
    expect(steps).toEqual([
      ['ڈیٹا', 'done'],
      ['اپ ڈیٹس', 'current'],
      ['تیار', 'upcoming'],
    ]);
    // The first step sits at the right.
    const [data, ready] = await Promise.all(['data', 'ready'].map((s) => page.locator(`[data-rail-step="${s}"]`).boundingBox()));
    expect((data?.x ?? 0) > (ready?.x ?? 0)).toBe(true);
    await screenshot(page, 'setup-progress-ur.png');

    // A pull refused while the progress shows (the view can come up before the first pull is sent).
    const refused = 'Failed to load resource: the server responded with a status of 503 (Service Unavailable)';
    await expect.poll(() => problems.includes(refused), { timeout: 30_000 }).toBe(true);
    // The next pull finds nothing new: the device goes on at once, and the catch-up is over.
    fake.setSwitch('pull', undefined);
    await page.locator('[data-pin-login]').waitFor({ timeout: 30_000 });
    expect(await page.evaluate(() => localStorage.getItem('quillmer-post-restore-catchup'))).toBeNull();
    await setDeviceKey(page, 'quillmer-locale', 'en');
    // The refused pulls are the only thing the browser complained of.
    expect(new Set(problems)).toEqual(new Set([refused]));
    problems.length = 0;
  });
});

describe('the device-removed screen', () => {
  it('shows when the eviction announces itself and after a reload, and Continue starts the device again as a new installation', async () => {
    // Signed out since the progress view's test: the PIN pad is up.
    await reload(page);
    await page.locator('[data-pin-login]').waitFor({ timeout: 30_000 });
    // The idle pad is kept as the next start's first picture.
    const picture = () => page.evaluate(() => localStorage.getItem('quillmer-sign-in-picture'));
    await expect.poll(picture).not.toBeNull();
    const marker = JSON.stringify({ businessId: BUSINESS_ID, businessName: 'Iqbal Medical', at: '2026-01-01 10:00:00' });
    await setDeviceKey(page, 'quillmer-device-evicted', marker);
    await page.evaluate(() => window.dispatchEvent(new Event('quillmer:device-evicted')));
    await page.locator('[data-device-removed]').waitFor();
    expect(await page.locator('[data-device-removed-title]').innerText()).toBe('Removed from business');
    // A removed device starts on this screen, never on a sign-in screen drawn ahead of it.
    await expect.poll(picture).toBeNull();
    await page.addInitScript(() => {
      new MutationObserver(() => {
        if (document.querySelector('[data-pin-pad-early]')) (window as unknown as { __earlyPad: boolean }).__earlyPad = true;
      }).observe(document, { subtree: true, childList: true });
    });

    await reload(page);
    await page.locator('[data-device-removed]').waitFor({ timeout: 30_000 });
    expect(await page.evaluate(() => (window as unknown as { __earlyPad?: boolean }).__earlyPad ?? false)).toBe(false);
    expect(await page.locator('[data-device-removed-desc]').innerText()).toBe('This device is no longer part of "Iqbal Medical". An admin removed its access.');
    expect(await page.locator('[data-devices-panel]').count()).toBe(0);
    await screenshot(page, 'device-removed-en.png');

    // Continue wipes the business and asks for the restart; the data folder shows both.
    const storageFile = join(dataDir, 'page-storage.json');
    const kept = () => {
      try {
        return Object.keys(JSON.parse(readFileSync(storageFile, 'utf8')) as Record<string, string>).sort();
      } catch {
        return ['unreadable'];
      }
    };
    expect(problems, problems.join(' | ')).toEqual([]);
    await page.locator('[data-device-removed-continue]').click();
    const business = ['quillmer-device-evicted', 'quillmer-local-business-id', 'quillmer-cloud-url', 'quillmer-has-online-db'];
    await expect.poll(() => kept().filter((k) => business.includes(k)), { timeout: 30_000 }).toEqual([]);
    expect(kept()).toContain('device_id');

    // A new start on the same data folder stands for the program's own restart: a new installation, the same device.
    await server.stop();
    server = await startNativeServer(undefined, { dataDir });
    // The old page reloads itself once its program goes away, onto an error page, as often as it finds the
    // program gone: the new start opens in a page of its own in the same browser, which no such reload cuts off.
    const old = page;
    page = await old.context().newPage();
    problems = watchConsole(page);
    await old.close();
    await page.goto(server.launchUrl);
    await page.locator('[data-device-setup="choice"]').waitFor({ timeout: 60_000 });
    expect(await page.evaluate(() => localStorage.getItem('device_id'))).toBe(thisDevice);
    await screenshot(page, 'device-removed-after.png');
    expect(problems, problems.join(' | ')).toEqual([]);
  });
});
