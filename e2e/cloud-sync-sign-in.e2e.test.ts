/**
 * Signing a device in to the cloud service from Settings › Cloud sync, in a
 * real browser against the real binary and the fake sync server: a device
 * set up from an empty data folder through its screens takes the service's
 * address and the credential it issued, checks them against the service,
 * saves them and makes its first sync, which the screen reports and the
 * server saw; a change made afterwards reaches the server. A refused
 * credential, an address where nothing answers, an address that is not the
 * service and plain http to another machine each say so in the reader's
 * language and store nothing. Signing out forgets the credential.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startFakeSyncServer, type FakeSyncServer } from '../tests/fakes/sync-server/index.ts';
import type { NativeServer } from '../web/test/native-server.ts';
import { freePort } from '../web/test/ports.ts';
import { addCustomer, callNativeOk, openOwnDevice, reload, screenshot, setDeviceKey, setUpDeviceThroughScreens, sql, type OwnDevice } from './browser.ts';

let fake: FakeSyncServer;
let device: OwnDevice | undefined;
let server: NativeServer;
let page: Page;
let businessId: string;
let deviceId: string;
let closedPort: number;
/** Another business at the service, with a sale of its own. */
const OTHER_BUSINESS = '5e0b7d2c-4f1a-4b9e-8c3d-2a6f1e9b0c47';
/** Every console line of the page, to show that no credential is ever logged. */
const consoleLines: string[] = [];

const panel = () => page.locator('[data-panel="cloud-sync"]');
const form = () => panel().locator('[data-sync-signin]');
const tile = (name: string) => panel().locator(`[data-sync-tile="${name}"]`);

const storedKeys = async () => ((await callNativeOk(page, 'read_page_storage')) as { entries: Record<string, string> }).entries;
const deviceCredential = () => callNativeOk(page, 'get_device_credential', { workspace: 'own' });
const cloudCredential = () => callNativeOk(page, 'get_cloud_credential', { workspace: 'own' });

async function openPanel(locale: string): Promise<void> {
  await setDeviceKey(page, 'quillmer-locale', locale);
  await page.evaluate(() => {
    window.location.hash = '#/settings/cloud-sync';
  });
  await reload(page);
  await panel().waitFor();
}

/** Types the address and the credential and presses Check; answers the result line's kind once it shows. */
async function check(address: string, credential: string): Promise<string> {
  await form().locator('[data-sync-signin-url]').fill(address);
  await form().locator('[data-sync-signin-token]').fill(credential);
  await form().locator('[data-sync-signin-check]').click();
  const result = form().locator('[data-sync-signin-result]');
  await result.waitFor();
  return (await result.getAttribute('data-sync-signin-result')) ?? '';
}

beforeAll(async () => {
  fake = await startFakeSyncServer();
  // Free when asked and never listened on: nothing answers there.
  closedPort = await freePort();
  device = await openOwnDevice();
  ({ server, page } = device);
  page.on('console', (m) => consoleLines.push(m.text()));
  await setUpDeviceThroughScreens(page, server.launchUrl, { businessName: 'Hamid Cloth House', name: 'Hamid Raza', pin: '24681' });
  const meta = await sql<{ device_id: string; business_id: string }>(page, 'SELECT device_id, business_id FROM meta LIMIT 1');
  businessId = meta[0]?.business_id ?? '';
  deviceId = meta[0]?.device_id ?? '';
  expect(businessId).not.toBe('');
  fake.addBusiness(businessId);
  fake.addBusiness(OTHER_BUSINESS);
  fake.inject(OTHER_BUSINESS, [
    {
      id: 'evt-other-sale-1',
      business_id: OTHER_BUSINESS,
      device_id: 'DEV-other-shop',
      seq: 1,
      schema_version: 1,
      parent_event_id: null,
      entity_type: 'customers',
      entity_id: 'c-other-1',
      op: 'INSERT',
      payload: JSON.stringify({ statements: [{ sql: 'INSERT INTO customers (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', params: ['c-other-1', OTHER_BUSINESS, 'DEV-other-shop', 'Other Shop Customer', '2026-01-01 09:00:00'] }] }),
      applied_at: '2026-01-01 09:00:00',
    },
  ]);
}, 150_000);

afterAll(async () => {
  await device?.close();
  await fake.stop();
});

describe('signing in to the cloud service from the settings', () => {
  it.each([
    { name: 'a refused credential', locale: 'en', address: () => fake.url, credential: () => 'tok-not-issued', kind: 'refused', text: 'The service refused this credential' },
    { name: 'a refused credential', locale: 'ur', address: () => fake.url, credential: () => 'tok-not-issued', kind: 'refused', text: 'سروس نے یہ اسناد قبول نہیں کیں' },
    { name: 'an unreachable address', locale: 'en', address: () => `http://127.0.0.1:${String(closedPort)}`, credential: () => 'tok-x', kind: 'unreachable', text: 'Nothing answered at this address' },
    { name: 'an address that is not the service', locale: 'en', address: () => `${fake.url}/not-here`, credential: () => 'tok-x', kind: 'notService', text: 'is not the cloud service' },
    { name: "another device's credential", locale: 'en', address: () => fake.url, credential: () => fake.mintToken(businessId, 'DEV-another-till'), kind: 'otherDevice', text: 'issued for another device' },
    // This device's id, but issued in another business: its sales would go there, and that one's come here.
    { name: "another business's credential", locale: 'en', address: () => fake.url, credential: () => fake.mintToken(OTHER_BUSINESS, deviceId), kind: 'otherBusiness', text: 'belongs to another business' },
    { name: "another business's credential", locale: 'ur', address: () => fake.url, credential: () => fake.mintToken(OTHER_BUSINESS, deviceId), kind: 'otherBusiness', text: 'کسی اور کاروبار کی' },
    { name: 'plain http to another machine', locale: 'en', address: () => 'http://192.168.10.20:8080', credential: () => 'tok-x', kind: 'plainHttp', text: 'must begin with https://' },
    { name: 'an address that is not a web address', locale: 'ar', address: () => 'ftp://sync.example.com', credential: () => 'tok-x', kind: 'invalidAddress', text: 'عنوان' },
  ])('says so and stores nothing for $name ($locale)', async ({ locale, address, credential, kind, text }) => {
    await openPanel(locale);
    await panel().locator('[data-sync-no-credential]').waitFor();
    fake.clearLog();
    expect(await check(address(), credential())).toBe(kind);
    expect(await form().locator('[data-sync-signin-result]').innerText()).toContain(text);
    expect(await form().locator('[data-sync-signin-save]').isDisabled()).toBe(true);
    // A refused address is refused before anything is sent.
    if (kind === 'plainHttp' || kind === 'invalidAddress') expect(fake.log.length).toBe(0);
    expect(await deviceCredential()).toBeNull();
    expect(await cloudCredential()).toBeNull();
    const keys = await storedKeys();
    expect(keys['quillmer-cloud-url']).toBeUndefined();
    expect(keys['quillmer-cloud-sync']).not.toBe('true');
    await screenshot(page, `cloud-sign-in-${kind}-${locale}.png`);
  });

  it('checks, saves and makes the first sync, which the screen reports and the server saw', async () => {
    const token = fake.mintToken(businessId, deviceId);
    await openPanel('en');
    fake.clearLog();
    // Typed with a trailing slash and spaces, as people paste it.
    expect(await check(`  ${fake.url}/ `, token)).toBe('ok');
    const asked = fake.log.find((e) => e.path === '/api/devices/me');
    expect(asked?.authorization).toBe(`Bearer ${token}`);
    // Checking alone stores nothing.
    expect(await deviceCredential()).toBeNull();
    expect((await storedKeys())['quillmer-cloud-url']).toBeUndefined();

    await form().locator('[data-sync-signin-save]').click();
    await panel().locator('[data-sync-signed-in]').waitFor();
    await expect.poll(() => panel().getAttribute('data-sync-phase'), { timeout: 60_000 }).toBe('idle');
    expect(await panel().locator('[data-sync-signed-in]').innerText()).toContain(fake.url);
    // The business's first sync: its snapshot became the cloud copy, and the screen says everything went.
    await expect.poll(() => fake.latestSnapshot(businessId)?.bytes.length ?? 0, { timeout: 60_000 }).toBeGreaterThan(0);
    await expect.poll(() => tile('last-sent').innerText(), { timeout: 30_000 }).not.toContain('Never');
    expect(await tile('waiting').innerText()).toContain('Everything sent');
    expect(await panel().locator('[data-sync-no-credential]').count()).toBe(0);
    expect(await deviceCredential()).toBe(token);
    await expect.poll(() => cloudCredential()).toBe(token);
    // The stored credential sent this device's database key to the escrow, so its snapshots open elsewhere.
    await expect.poll(() => fake.account.escrowKey(deviceId) ?? '').toMatch(/^[0-9a-fA-F]{64}$/);
    const keys = await storedKeys();
    expect(keys['quillmer-cloud-url']).toBe(fake.url);
    expect(keys['quillmer-cloud-sync']).toBe('true');
    expect(keys['quillmer-has-online-db']).toBe('true');
    // The credential is kept by the credential store only: never in the page's storage, on screen or in the log.
    expect(Object.values(keys).some((v) => v.includes(token))).toBe(false);
    expect(await page.content()).not.toContain(token);
    await screenshot(page, 'cloud-sign-in-saved.png');

    // A change made on the device now reaches the server.
    await page.evaluate(() => {
      window.location.hash = '#/customers/list';
    });
    await addCustomer(page, 'Nadia Qureshi');
    await expect
      .poll(() => fake.events(businessId).some((e) => e.entity_type === 'customers' && e.payload.includes('Nadia Qureshi')), { timeout: 60_000 })
      .toBe(true);
    await openPanel('en');
    await expect.poll(() => tile('waiting').innerText(), { timeout: 30_000 }).toContain('Everything sent');
    expect(consoleLines.some((line) => line.includes(token))).toBe(false);
  });

  it('signs the device out of the service, forgetting the credential', async () => {
    await openPanel('en');
    await panel().locator('[data-sync-signout]').click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Sign out' }).click();
    await panel().locator('[data-sync-no-credential]').waitFor();
    await expect.poll(() => panel().getAttribute('data-sync-phase')).toBe('disabled');
    // Forgetting writes an empty text over each entry: the secret itself is gone.
    expect([null, '']).toContain(await deviceCredential());
    expect([null, '']).toContain(await cloudCredential());
    await expect.poll(async () => (await storedKeys())['quillmer-cloud-sync']).toBe('false');
    // The form offers the address it was signed in with, for signing in again.
    expect(await form().locator('[data-sync-signin-url]').inputValue()).toBe(fake.url);
    await screenshot(page, 'cloud-sign-in-signed-out.png');
  });
});
