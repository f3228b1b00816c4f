/**
 * Two devices of one business, each its own binary and data folder, that
 * each add a different product under the same SKU while neither reaches the
 * sync server (batched mode, the next sync hours away), then sync both ways
 * with "Sync Now" until nothing is left to send or take. Both databases must
 * then hold the same products and variants. The catalogue takes a SKU twice
 * (no unique key on it; duplicates are joined with the merge tool), so both
 * variants keep it on both devices: the replay renames only rows a unique key
 * would refuse.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startFakeSyncServer, type FakeSyncServer } from '../tests/fakes/sync-server/index.ts';
import { addItem, openOwnDevice, sql, type OwnDevice } from './browser.ts';
import { bringUpSyncDevice, type SyncDevice } from './syncDevices.ts';

const BUSINESS_ID = '3c9d1e2f-4a5b-4c6d-8e7f-9a0b1c2d3e4f';
const SKU = 'RICE-5';
/** Enough for every device to send its own and take the other's, with one round to spare. */
const MAX_ROUNDS = 3;

type Device = SyncDevice;

let fake: FakeSyncServer;
const devices: Device[] = [];

// Batched mode with the last sync a minute ago: the timers only count what waits, the next sync is hours away.
const bringUp = (own: OwnDevice, deviceId: string, userId: string) =>
  bringUpSyncDevice(fake, own, {
    businessId: BUSINESS_ID,
    businessName: 'Rice Traders',
    deviceId,
    userId,
    realtime: false,
    beforeReload: (page) =>
      page.evaluate((businessId) => {
        const minuteAgo = String(Date.now() - 60_000);
        localStorage.setItem(`quillmer-cloud-last-sync:push:${businessId}`, minuteAgo);
        localStorage.setItem(`quillmer-cloud-last-sync:pull:${businessId}`, minuteAgo);
      }, BUSINESS_ID),
  });

interface ProductRow {
  id: string;
  name: string;
  deleted_at: string | null;
}
interface VariantRow {
  id: string;
  product_id: string;
  sku: string | null;
  price_cents: number;
  deleted_at: string | null;
}

const products = (page: Page) => sql<ProductRow>(page, 'SELECT id, name, deleted_at FROM products ORDER BY id');
const variants = (page: Page) => sql<VariantRow>(page, 'SELECT id, product_id, sku, price_cents, deleted_at FROM variants ORDER BY id');
const unsent = async (d: Device) =>
  (await sql<{ n: number }>(d.page, 'SELECT COUNT(*) AS n FROM event_log WHERE pushed_at IS NULL AND pulled_from IS NULL AND apply_failed = 0'))[0]?.n ?? -1;
const cursor = async (d: Device) =>
  (await sql<{ c: number | null }>(d.page, 'SELECT cloud_pull_cursor AS c FROM meta WHERE device_id = ?', [d.deviceId]))[0]?.c ?? 0;
const latestOnServer = () => fake.events(BUSINESS_ID).reduce((top, e) => Math.max(top, e.server_seq), 0);
const pullsAnswered = (d: Device) => fake.log.filter((l) => l.route === 'pull' && l.authorization === `Bearer ${d.token}` && l.status === 200).length;

/** Sync Now from the cloud icon's panel, then waits until that sync has pulled, sent everything and gone idle. */
async function syncNow(d: Device): Promise<void> {
  const { page } = d;
  const before = pullsAnswered(d);
  const status = page.locator('[data-sync-status]');
  // Sync Now waits for the engine's first round after a load, which shows as the status leaving "disabled".
  await expect.poll(() => status.getAttribute('data-sync-status'), { timeout: 30_000 }).not.toBe('disabled');
  await status.click();
  const button = page.locator('[data-sync-popover] [data-sync-now]');
  await expect.poll(() => button.isEnabled()).toBe(true);
  await button.click();
  await page.keyboard.press('Escape');
  await expect.poll(() => pullsAnswered(d), { timeout: 30_000 }).toBeGreaterThan(before);
  // The pull's page is applied before the phase leaves "pulling"; the push's rows are marked before it leaves "pushing".
  await expect.poll(() => status.getAttribute('data-sync-status'), { timeout: 30_000 }).toBe('idle');
  await expect.poll(() => unsent(d), { timeout: 30_000 }).toBe(0);
}

/** True once neither device has anything left to send and both have taken every event the server holds. */
async function settled(): Promise<boolean> {
  const latest = latestOnServer();
  for (const d of devices) if ((await unsent(d)) !== 0 || (await cursor(d)) !== latest) return false;
  return true;
}

beforeAll(async () => {
  fake = await startFakeSyncServer();
  fake.addBusiness(BUSINESS_ID);
  fake.setSeeded(BUSINESS_ID, true);
  const opened = await Promise.all([openOwnDevice(), openOwnDevice()]);
  const [a, b] = opened;
  if (!a || !b) throw new Error('two devices expected');
  try {
    devices.push(await bringUp(a, 'DEV-A-clash-00000001', 'u-owner-a'));
    devices.push(await bringUp(b, 'DEV-B-clash-00000002', 'u-owner-b'));
  } catch (error) {
    await Promise.all(opened.map((d) => d.close()));
    devices.length = 0;
    throw error;
  }
}, 240_000);

afterAll(async () => {
  await Promise.all(devices.map((d) => d.close()));
  await fake?.stop();
});

describe('an offline SKU clash', () => {
  it('keeps each device’s product to itself while neither reaches the server', async () => {
    const [a, b] = devices as [Device, Device];
    await addItem(a.page, { name: 'Basmati Rice 5kg', sku: SKU, price: '1800' });
    await addItem(b.page, { name: 'Sella Rice 5kg', sku: SKU, price: '1750' });
    for (const d of devices) {
      expect((await variants(d.page)).map((v) => v.sku)).toEqual([SKU]);
      await expect.poll(() => unsent(d)).toBeGreaterThan(0);
    }
    expect(fake.log.filter((l) => l.route === 'push' || l.route === 'pull')).toEqual([]);
    expect(fake.events(BUSINESS_ID)).toEqual([]);
  });

  it('ends with the same products and variants on both devices once both have synced both ways', async () => {
    const [a, b] = devices as [Device, Device];
    const ownVariant = { a: (await variants(a.page))[0]?.id, b: (await variants(b.page))[0]?.id };
    let rounds = 0;
    while (!(await settled())) {
      rounds += 1;
      if (rounds > MAX_ROUNDS) throw new Error(`not settled after ${String(MAX_ROUNDS)} rounds of Sync Now on both devices`);
      for (const d of devices) await syncNow(d);
    }
    const onA = { products: await products(a.page), variants: await variants(a.page) };
    const onB = { products: await products(b.page), variants: await variants(b.page) };
    expect(onA.variants.map((v) => v.id)).toEqual([ownVariant.a, ownVariant.b].sort());
    expect(onA.products).toHaveLength(2);
    expect(onB).toEqual(onA);
    for (const d of devices) expect(d.problems).toEqual([]);
  });

  it('keeps the SKU on both live variants on both devices, renaming neither', async () => {
    for (const d of devices) {
      const live = (await variants(d.page)).filter((v) => v.deleted_at === null);
      expect(live.map((v) => v.sku)).toEqual([SKU, SKU]);
    }
  });
});
