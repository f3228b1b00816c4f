/**
 * The cloud sync status in a real browser against the real binary and the
 * fake sync server: a device in batched mode whose next sync is not due
 * shows its changes waiting; "Sync Now" sends them at once and the panel
 * then shows nothing waiting. Once in Urdu, right to left.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startFakeSyncServer, type FakeSyncServer } from '../tests/fakes/sync-server/index.ts';
import type { NativeServer } from '../web/test/native-server.ts';
import { callNativeOk, openOwnDevice, reload, screenshot, seedSignedInOwner, setDeviceKey, sql, writeCloudSyncKeys, type OwnDevice } from './browser.ts';

const BUSINESS_ID = '5e1f0a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b';
const USER = { id: 'u-owner-sync', name: 'Sana Malik', role: 'admin' };

let fake: FakeSyncServer;
let device: OwnDevice | undefined;
let server: NativeServer;
let page: Page;
let problems: string[];
let deviceId: string;
let rowNo = 0;

const status = () => page.locator('[data-sync-status]');
const popover = () => page.locator('[data-sync-popover]');
const row = (name: string) => page.locator(`[data-sync-row="${name}"]`);

const unsentCount = async () =>
  (await sql<{ n: number }>(page, 'SELECT COUNT(*) AS n FROM event_log WHERE pushed_at IS NULL AND pulled_from IS NULL AND apply_failed = 0'))[0]?.n ?? -1;

/** Local changes waiting to be sent, as capture writes them; answers their ids. */
async function unsentRows(count: number): Promise<string[]> {
  const ids: string[] = [];
  for (let i = 0; i < count; i++) {
    rowNo += 1;
    await sql(
      page,
      'INSERT INTO event_log (id, business_id, device_id, seq, capture_seq, entity_type, entity_id, op, payload, applied_at, compacted, schema_version) ' +
        "VALUES (?, ?, ?, ?, ?, 'brands', ?, 'INSERT', ?, '2026-12-16 09:00:00', 0, 51)",
      [`e2e-${String(rowNo)}`, BUSINESS_ID, deviceId, 10_000 + rowNo, rowNo, `b-${String(rowNo)}`, '{"statements":[]}'],
    );
    ids.push(`e2e-${String(rowNo)}`);
  }
  return ids;
}

/** Batched mode, the last sync an hour ago: the timers count what waits and send nothing. */
async function notDueYet(): Promise<void> {
  const hourAgo = String(Date.now() - 3_600_000);
  await setDeviceKey(page, `quillmer-cloud-last-sync:push:${BUSINESS_ID}`, hourAgo);
  await setDeviceKey(page, `quillmer-cloud-last-sync:pull:${BUSINESS_ID}`, hourAgo);
}

beforeAll(async () => {
  fake = await startFakeSyncServer();
  fake.addBusiness(BUSINESS_ID);
  fake.setSeeded(BUSINESS_ID, true);
  device = await openOwnDevice();
  ({ server, page, problems } = device);
  await page.goto(server.launchUrl);
  // The first migration can be slow on a loaded machine.
  await page.locator('[data-device-setup]').waitFor({ timeout: 90_000 });
  deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Malik Traders', user: USER, now: '2026-01-01 09:00:00' });
  const token = fake.mintToken(BUSINESS_ID, deviceId);
  await callNativeOk(page, 'set_cloud_credential', { token, workspace: 'own' });
  // The tests' reload waits for the program to keep them.
  await writeCloudSyncKeys(page, fake.url, BUSINESS_ID, false);
}, 120_000);

afterAll(async () => {
  await device?.close();
  await fake.stop();
});

describe('cloud sync status', () => {
  it.each([
    { locale: 'en', dir: 'ltr', waiting: (n: number) => `${String(n)} changes`, none: 'Nothing waiting', title: 'Cloud sync' },
    { locale: 'ur', dir: 'rtl', waiting: () => 'تبدیلیاں', none: 'کچھ انتظار میں نہیں', title: 'کلاؤڈ ہم آہنگی' },
  ])('shows the changes waiting and sends them on Sync Now ($locale)', async ({ locale, dir, waiting, none, title }) => {
    const ids = await unsentRows(3);
    await notDueYet();
    await setDeviceKey(page, 'quillmer-locale', locale);
    await page.evaluate(() => {
      window.location.hash = '#/dashboard';
    });
    await reload(page);

    // The first push cycle runs 2 s after the workers start and only counts.
    await expect.poll(() => page.locator('[data-sync-pending-dot]').count(), { timeout: 30_000 }).toBe(1);
    expect(await status().getAttribute('data-sync-status')).toBe('idle');
    const sent = () => fake.events(BUSINESS_ID).map((e) => e.id);
    expect(sent().filter((id) => ids.includes(id))).toEqual([]);
    await status().click();
    await popover().waitFor();
    expect(await page.evaluate(() => document.documentElement.dir)).toBe(dir);
    expect(await popover().innerText()).toContain(title);
    // Whatever the page itself captured meanwhile waits too: the count is the database's.
    await expect.poll(async () => (await row('outgoing').innerText()).includes(waiting(await unsentCount()))).toBe(true);
    await expect.poll(() => row('next-sync').count()).toBe(1);
    await screenshot(page, `cloud-sync-waiting-${locale}.png`);

    await page.locator('[data-sync-now]').click();
    await expect.poll(() => sent().filter((id) => ids.includes(id))).toEqual(ids);
    await expect.poll(() => page.locator('[data-sync-pending-dot]').count()).toBe(0);
    await expect.poll(() => row('outgoing').innerText()).toContain(none);
    expect(await unsentCount()).toBe(0);
    await expect.poll(() => row('last-sent').innerText()).not.toContain(locale === 'en' ? 'Never' : 'کبھی نہیں');
    await screenshot(page, `cloud-sync-sent-${locale}.png`);
    await page.keyboard.press('Escape');
    expect(problems).toEqual([]);
  });
});
