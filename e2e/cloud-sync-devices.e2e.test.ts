/**
 * Two devices of one business, each its own binary and data folder, synced
 * in realtime mode through the fake sync server: an item added on one shows
 * on the other after the socket's nudge, with no timer between; with pushes
 * dropped after storing and pulls repeated and reordered, both databases
 * still end equal.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startFakeSyncServer, type FakeSyncServer } from '../tests/fakes/sync-server/index.ts';
import { addItem, openOwnDevice, sql, type OwnDevice } from './browser.ts';
import { bringUpSyncDevice } from './syncDevices.ts';

const BUSINESS_ID = '7a2b3c4d-5e6f-4a1b-9c2d-3e4f5a6b7c8d';

let fake: FakeSyncServer;
const devices: OwnDevice[] = [];

const variants = (page: Page) => sql<{ id: string; sku: string; price_cents: number }>(page, 'SELECT id, sku, price_cents FROM variants ORDER BY id');
const skus = async (page: Page) => (await variants(page)).map((v) => v.sku).sort();

beforeAll(async () => {
  fake = await startFakeSyncServer();
  fake.addBusiness(BUSINESS_ID);
  fake.setSeeded(BUSINESS_ID, true);
  devices.push(...(await Promise.all([openOwnDevice(), openOwnDevice()])));
  const [a, b] = devices;
  if (!a || !b) throw new Error('two devices expected');
  const common = { businessId: BUSINESS_ID, businessName: 'Two Shops', realtime: true };
  await bringUpSyncDevice(fake, a, { ...common, deviceId: 'DEV-A-e2e-0000000001', userId: 'u-owner-a' });
  await bringUpSyncDevice(fake, b, { ...common, deviceId: 'DEV-B-e2e-0000000002', userId: 'u-owner-b' });
}, 180_000);

afterAll(async () => {
  await Promise.all(devices.map((d) => d.close()));
  await fake.stop();
});

describe('two devices', () => {
  it('shows an item added on A on B after the nudge', async () => {
    const [a, b] = devices as [OwnDevice, OwnDevice];
    // Both sockets connected: from here the nudges carry the changes, the timers being 20 minutes apart.
    await expect.poll(() => fake.socketCount(BUSINESS_ID), { timeout: 30_000 }).toBe(2);
    await addItem(a.page, { name: 'Cardamom Tea', sku: 'CT-1', price: '150' });
    await expect.poll(() => skus(b.page), { timeout: 20_000 }).toEqual(['CT-1']);
  });

  it('ends with both databases equal when pushes drop after storing and pulls come twice over and reordered', async () => {
    const [a, b] = devices as [OwnDevice, OwnDevice];
    fake.setSwitch('push', { drop: 'reset-after', every: 2 });
    fake.setSwitch('pull', { duplicate: true, reorder: true });
    await addItem(a.page, { name: 'Ginger Tea', sku: 'GT-1', price: '120' });
    await addItem(b.page, { name: 'Mint Tea', sku: 'MT-1', price: '110' });
    await addItem(a.page, { name: 'Lemon Tea', sku: 'LT-1', price: '130' });
    const all = ['CT-1', 'GT-1', 'LT-1', 'MT-1'];
    await expect.poll(() => skus(a.page), { timeout: 30_000 }).toEqual(all);
    await expect.poll(() => skus(b.page), { timeout: 30_000 }).toEqual(all);
    expect(await variants(a.page)).toEqual(await variants(b.page));
    for (const d of devices) expect(d.problems).toEqual([]);
  });
});
