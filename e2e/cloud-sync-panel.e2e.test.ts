/**
 * The Cloud sync section of the settings in a real browser against the
 * real binary and the fake sync server: without a credential it says so
 * plainly; with one, in English and in Urdu, it shows what waits and sends
 * it on "Sync now"; with the server stopped it says the cloud cannot be
 * reached and keeps the changes counted. The mode choice writes the two
 * settings and switches sync off and on.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startFakeSyncServer, type FakeSyncServer } from '../tests/fakes/sync-server/index.ts';
import type { NativeServer } from '../web/test/native-server.ts';
import { callNativeOk, openOwnDevice, reload, screenshot, seedSignedInOwner, setDeviceKey, sql, writeCloudSyncKeys, type OwnDevice } from './browser.ts';

const BUSINESS_ID = '4d2c8b10-9e7f-4a6b-b5c4-3d2e1f0a9b8c';
const USER = { id: 'u-owner-cloud-panel', name: 'Usman Tariq', role: 'admin' };

let fake: FakeSyncServer;
let fakeStopped = false;
let device: OwnDevice | undefined;
let server: NativeServer;
let page: Page;
let deviceId: string;
let rowNo = 0;

const panel = () => page.locator('[data-panel="cloud-sync"]');
const tile = (name: string) => panel().locator(`[data-sync-tile="${name}"]`);

async function unsentRows(count: number): Promise<string[]> {
  const ids: string[] = [];
  for (let i = 0; i < count; i++) {
    rowNo += 1;
    const id = `panel-${String(rowNo)}`;
    await sql(
      page,
      'INSERT INTO event_log (id, business_id, device_id, seq, capture_seq, entity_type, entity_id, op, payload, applied_at, compacted, schema_version) ' +
        "VALUES (?, ?, ?, ?, ?, 'brands', ?, 'INSERT', ?, '2026-12-16 09:00:00', 0, 51)",
      [id, BUSINESS_ID, deviceId, 20_000 + rowNo, 5_000 + rowNo, `b-${String(rowNo)}`, '{"statements":[]}'],
    );
    ids.push(id);
  }
  return ids;
}

const unsentCount = async () =>
  (await sql<{ n: number }>(page, 'SELECT COUNT(*) AS n FROM event_log WHERE pushed_at IS NULL AND pulled_from IS NULL AND apply_failed = 0'))[0]?.n ?? -1;

async function openPanel(locale: string): Promise<void> {
  await setDeviceKey(page, 'quillmer-locale', locale);
  await page.evaluate(() => { window.location.hash = '#/settings/cloud-sync'; });
  await reload(page);
  await panel().waitFor();
}

beforeAll(async () => {
  fake = await startFakeSyncServer();
  fake.addBusiness(BUSINESS_ID);
  fake.setSeeded(BUSINESS_ID, true);
  device = await openOwnDevice();
  ({ server, page } = device);
  await page.goto(server.launchUrl);
  await page.locator('[data-device-setup]').waitFor({ timeout: 90_000 });
  deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Tariq Electronics', user: USER, now: '2026-01-01 09:00:00' });
}, 120_000);

afterAll(async () => {
  await device?.close();
  if (!fakeStopped) await fake.stop();
});

describe('the cloud sync settings panel', () => {
  it('says plainly when the device has no credential', async () => {
    await openPanel('en');
    await panel().locator('[data-sync-no-credential]').waitFor();
    expect(await panel().locator('[data-sync-no-credential]').innerText()).toContain('not signed in to the cloud service');
    expect(await panel().getAttribute('data-sync-phase')).toBe('disabled');
    expect(await panel().locator('[data-sync-mode-choice]').getAttribute('data-sync-mode-choice')).toBe('offline');
    expect(await panel().locator('[data-sync-panel-now]').isDisabled()).toBe(true);
    await screenshot(page, 'cloud-sync-panel-no-credential.png');
  });

  it.each([
    {
      locale: 'en',
      dir: 'ltr',
      sent: 'Everything sent',
      mode: 'Every 8 hours',
      chip: 'Cloud synced',
      line: 'Your data is saved to the cloud every 8 hours, and any time you press Sync Now.',
    },
    {
      locale: 'ur',
      dir: 'rtl',
      sent: 'سب کچھ بھیج دیا گیا',
      mode: 'ہر 8 گھنٹے',
      chip: 'کلاؤڈ سے ہم آہنگ',
      line: 'آپ کا ڈیٹا ہر 8 گھنٹے بعد، اور جب بھی آپ «ابھی ہم آہنگ کریں» دبائیں، کلاؤڈ میں محفوظ ہو جاتا ہے۔',
    },
  ])('shows what waits and sends it on Sync now with the server running ($locale)', async ({ locale, dir, sent, mode, chip, line }) => {
    if (rowNo === 0) {
      await callNativeOk(page, 'set_cloud_credential', { token: fake.mintToken(BUSINESS_ID, deviceId), workspace: 'own' });
      await writeCloudSyncKeys(page, fake.url, BUSINESS_ID, false);
      await setDeviceKey(page, 'quillmer-has-online-db', 'true');
    }
    // Batched mode with the last sync an hour ago: nothing goes before Sync now.
    const hourAgo = String(Date.now() - 3_600_000);
    await setDeviceKey(page, `quillmer-cloud-last-sync:push:${BUSINESS_ID}`, hourAgo);
    await setDeviceKey(page, `quillmer-cloud-last-sync:pull:${BUSINESS_ID}`, hourAgo);
    const ids = await unsentRows(2);
    await openPanel(locale);
    expect(await page.evaluate(() => document.documentElement.dir)).toBe(dir);
    expect(await panel().locator('[data-sync-no-credential]').count()).toBe(0);
    await expect.poll(() => panel().locator('[data-sync-mode-choice]').getAttribute('data-sync-mode-choice')).toBe('cloud');
    expect(await panel().locator('[data-sync-mode-choice]').innerText()).toContain(mode);
    await expect.poll(async () => (await tile('waiting').innerText()).includes(String(await unsentCount())), { timeout: 30_000 }).toBe(true);
    expect(await tile('next-sync').innerText()).toMatch(/\dh \d+m/);
    await screenshot(page, `cloud-sync-panel-waiting-${locale}.png`);

    await panel().locator('[data-sync-panel-now]').click();
    await expect.poll(() => fake.events(BUSINESS_ID).map((e) => e.id).filter((id) => ids.includes(id))).toEqual(ids);
    await expect.poll(() => tile('waiting').innerText()).toContain(sent);
    expect(await unsentCount()).toBe(0);
    await expect.poll(() => panel().getAttribute('data-sync-phase')).toBe('idle');
    await screenshot(page, `cloud-sync-panel-sent-${locale}.png`);

    // The status button beside the sidebar says how batched sync runs, in the reader's language.
    await page.locator('[data-sidebar] [data-sync-status]').click();
    const popover = page.locator('[data-sync-popover]');
    await popover.waitFor();
    expect(await popover.locator('[data-sync-mode]').innerText()).toBe(chip);
    await expect.poll(() => popover.locator('[data-sync-line]').innerText()).toBe(line);
    await page.keyboard.press('Escape');
    await popover.waitFor({ state: 'detached' });
  });

  it('says the cloud cannot be reached with the server stopped, and keeps the changes counted', async () => {
    await fake.stop();
    fakeStopped = true;
    await unsentRows(1);
    await openPanel('en');
    await panel().locator('[data-sync-panel-now]').click();
    await expect.poll(() => panel().getAttribute('data-sync-phase'), { timeout: 30_000 }).toBe('error');
    expect(await panel().locator('[data-sync-headline]').innerText()).toContain("Can't reach the cloud");
    await panel().locator('[data-sync-notice="error"]').waitFor();
    await expect.poll(() => tile('waiting').innerText(), { timeout: 40_000 }).toContain('1 changes');
    await screenshot(page, 'cloud-sync-panel-stopped.png');
  });

  it('switches sync off from the mode choice', async () => {
    await panel().getByRole('button', { name: 'Off' }).click();
    await expect.poll(() => panel().getAttribute('data-sync-phase')).toBe('disabled');
    await expect.poll(async () => ((await callNativeOk(page, 'read_page_storage')) as { entries: Record<string, string> }).entries['quillmer-cloud-sync']).toBe('false');
    const keys = (await callNativeOk(page, 'read_page_storage')) as { entries: Record<string, string> };
    expect(keys.entries['quillmer-has-online-db']).toBe('false');
    expect(keys.entries['quillmer-sync-realtime']).toBe('false');
  });
});
