/**
 * A business's first device seeds its cloud copy with a snapshot, and a new
 * device joins from an empty data folder: it downloads that snapshot, stages
 * it, restarts onto it (a new start on the same data folder stands for the
 * program's own restart) and then gets the first device's next sale through
 * the events that follow.
 */
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startFakeSyncServer, type FakeSyncServer } from '../tests/fakes/sync-server/index.ts';
import { startNativeServer, type NativeServer } from '../web/test/native-server.ts';
import { addItem, callNativeOk, openOwnDevice, reload, screenshot, sql, type OwnDevice } from './browser.ts';
import { bringUpSyncDevice } from './syncDevices.ts';

const BUSINESS_ID = '3c1d9e2f-7a4b-4c5d-8e6f-1a2b3c4d5e6f';
const DEVICE_A = 'DEV-A-join-000000001';
const DEVICE_B = 'DEV-B-join-000000002';

let fake: FakeSyncServer;
let a: OwnDevice;
let b: OwnDevice;
let bServer: NativeServer | undefined;
// Kept across the restart: the joining device's data folder is its own.
const bData = mkdtempSync(join(tmpdir(), 'quillmer-join-'));
// The fake serves its snapshots over plain HTTP on the loopback address.
const env = { QUILLMER_SNAPSHOT_LOOPBACK_HTTP: '1' };

const skus = async (page: Page) => (await sql<{ sku: string }>(page, 'SELECT sku FROM variants ORDER BY sku')).map((v) => v.sku);
const orderTotals = async (page: Page) => (await sql<{ total_cents: number }>(page, 'SELECT total_cents FROM orders ORDER BY created_at')).map((o) => o.total_cents);

beforeAll(async () => {
  fake = await startFakeSyncServer();
  fake.addBusiness(BUSINESS_ID);
  fake.setPrimary(BUSINESS_ID, DEVICE_A);
  [a, b] = await Promise.all([openOwnDevice(), openOwnDevice({ dataDir: bData, env })]);
  // The first device has data of its own and no cloud copy yet: its first push seeds one.
  await bringUpSyncDevice(fake, a, {
    businessId: BUSINESS_ID,
    businessName: 'Joined Shops',
    deviceId: DEVICE_A,
    userId: 'u-owner-join',
    realtime: true,
    beforeReload: async (page) => {
      await page.evaluate((biz) => {
        localStorage.removeItem(`quillmer-cloud-seed-done:${biz}`);
        localStorage.removeItem(`quillmer-cloud-seed-acked:${biz}`);
        localStorage.setItem('quillmer-has-online-db', 'true');
      }, BUSINESS_ID);
    },
  });
}, 180_000);

afterAll(async () => {
  await a.close();
  await b.browser.close();
  await (bServer ?? b.server).stop();
  await fake.stop();
  rmSync(bData, { recursive: true, force: true });
});

describe('a device joining a business', () => {
  it('seeds the cloud copy from the first device', async () => {
    await a.page.locator('[data-page="variants"]').waitFor({ timeout: 60_000 });
    await addItem(a.page, { name: 'Saffron Tea', sku: 'ST-1', price: '300' });
    await expect.poll(() => fake.log.some((e) => e.route === 'snapshot-complete' && e.status === 200), { timeout: 60_000 }).toBe(true);
    await expect.poll(() => fake.log.some((e) => e.route === 'seed-complete'), { timeout: 30_000 }).toBe(true);
    const upload = fake.log.find((e) => e.route === 'snapshot-upload');
    expect(upload?.contentType).toBe('application/octet-stream');
    expect(upload?.bodyLength ?? 0).toBeGreaterThan(1000);
  }, 180_000);

  it('downloads the snapshot onto an empty device, which restarts onto it', async () => {
    const { page, server } = b;
    await page.goto(server.launchUrl);
    await page.locator('[data-device-setup]').waitFor({ timeout: 90_000 });
    // What signing this device in to the account service leaves behind: its business, its credential, the service's address.
    const token = fake.mintToken(BUSINESS_ID, DEVICE_B);
    await page.evaluate(
      ({ biz, device, url }) => {
        localStorage.setItem('device_id', device);
        localStorage.setItem('quillmer-local-business-id', biz);
        localStorage.setItem('quillmer-cloud-url', url);
        localStorage.setItem('quillmer-sync-realtime', 'true');
        localStorage.setItem('quillmer-cloud-sync', 'true');
        localStorage.setItem('quillmer-has-online-db', 'true');
      },
      { biz: BUSINESS_ID, device: DEVICE_B, url: fake.url },
    );
    await callNativeOk(page, 'set_device_credential', { token, workspace: 'own' });
    await callNativeOk(page, 'set_cloud_credential', { token, workspace: 'own' });
    await reload(page);
    // The waiting view, then the download that ends in the restart.
    await page.locator('[data-device-setup]').waitFor({ timeout: 60_000 });
    await screenshot(page, 'join-waiting.png', 'cloud-sync');
    await expect.poll(() => fake.log.some((e) => e.route === 'snapshot-download' && e.status === 200), { timeout: 90_000 }).toBe(true);
    await expect.poll(() => page.evaluate(() => localStorage.getItem('quillmer-pending-snapshot-fixup')), { timeout: 60_000 }).not.toBeNull();
    // Staged, the program starts itself again (the same process, serving anew): the restored file is in place from then on.
    const servings = () => readFileSync(server.logFile, 'utf8').split('\n').filter((line) => line.startsWith('Serving ')).length;
    await expect.poll(servings, { timeout: 120_000 }).toBe(2);
  }, 300_000);

  it('opens the restored business after the restart and gets the next sale', async () => {
    // The restarted program serves where the test cannot follow it; a new start on the same data folder takes its place.
    await b.server.stop();
    bServer = await startNativeServer(undefined, { dataDir: bData, env });
    const page = b.page;
    await page.goto(bServer.launchUrl);
    await expect.poll(() => skus(page).catch(() => []), { timeout: 90_000 }).toEqual(['ST-1']);
    const meta = await sql<{ device_id: string; cloud_pull_cursor: number | null }>(page, 'SELECT device_id, cloud_pull_cursor FROM meta WHERE device_id = ?', [DEVICE_B]);
    expect(meta).toHaveLength(1);
    expect(await page.evaluate(() => localStorage.getItem('quillmer-pending-snapshot-fixup'))).toBeNull();

    // A sale on the first device reaches the joined one.
    await a.page.evaluate(() => {
      window.location.hash = '#/pos';
    });
    const cash = a.page.getByLabel('Starting cash');
    await cash.focus();
    await a.page.keyboard.type('1000');
    await a.page.keyboard.press('Enter');
    await a.page.getByRole('button', { name: 'Saffron Tea ST-1' }).click();
    await a.page.keyboard.press('Control+w');
    const done = a.page.getByRole('dialog', { name: 'Order Complete!' });
    await done.waitFor();
    await a.page.keyboard.press('Escape');
    await expect.poll(() => orderTotals(page), { timeout: 60_000 }).toEqual([30000]);
    await screenshot(page, 'join-after.png', 'cloud-sync');
    expect(a.problems).toEqual([]);
  }, 300_000);
});
