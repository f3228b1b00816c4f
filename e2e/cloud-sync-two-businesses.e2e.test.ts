/**
 * Two devices of two businesses, each its own binary and data folder, with the
 * first holding a cloud credential of the second's business (as an earlier
 * version's sign-in let it keep). Whatever the service hands over, a device
 * writes no row of another business: such events are set aside unapplied and
 * counted on the cloud sync panel.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startFakeSyncServer, type FakeSyncServer } from '../tests/fakes/sync-server/index.ts';
import { addCustomer, callNativeOk, openOwnDevice, reload, sql, type OwnDevice } from './browser.ts';
import { bringUpSyncDevice, type SyncDevice } from './syncDevices.ts';

const BUSINESS_X = '8a1c2d3e-4f5a-4b6c-9d7e-0f1a2b3c4d5e';
const BUSINESS_Y = '2b7e9f0a-1c2d-4e3f-8a4b-5c6d7e8f9a0b';

let fake: FakeSyncServer;
let a: SyncDevice;
let b: SyncDevice;
const opened: OwnDevice[] = [];

const customers = async (page: Page) => (await sql<{ name: string }>(page, 'SELECT name FROM customers ORDER BY name')).map((r) => r.name);
const setAside = (page: Page) =>
  sql<{ business_id: string; entity_type: string }>(page, 'SELECT business_id, entity_type FROM event_log WHERE pulled_from IS NOT NULL AND apply_failed = 1');

async function openCustomers(page: Page): Promise<void> {
  await page.evaluate(() => {
    window.location.hash = '#/customers/list';
  });
  await page.getByRole('button', { name: 'Add customer' }).waitFor();
}

beforeAll(async () => {
  fake = await startFakeSyncServer();
  for (const id of [BUSINESS_X, BUSINESS_Y]) {
    fake.addBusiness(id);
    fake.setSeeded(id, true);
  }
  opened.push(await openOwnDevice(), await openOwnDevice());
  const [ownA, ownB] = opened as [OwnDevice, OwnDevice];
  b = await bringUpSyncDevice(fake, ownB, { businessId: BUSINESS_Y, businessName: 'Yasir Traders', deviceId: 'DEV-Y-two-biz-0000001', userId: 'u-owner-y', realtime: true });
  a = await bringUpSyncDevice(fake, ownA, {
    businessId: BUSINESS_X,
    businessName: 'Xenia Cloth',
    deviceId: 'DEV-X-two-biz-0000001',
    userId: 'u-owner-x',
    realtime: true,
    // The credential the service issued for this device id in the other business.
    beforeReload: async (page) => {
      await callNativeOk(page, 'set_cloud_credential', { token: fake.mintToken(BUSINESS_Y, 'DEV-X-two-biz-0000001'), workspace: 'own' });
    },
  });
}, 240_000);

afterAll(async () => {
  await Promise.all(opened.map((d) => d.close()));
  await fake?.stop();
});

describe('events of another business', () => {
  it('are set aside unapplied on both devices and counted on the panel', async () => {
    await openCustomers(b.page);
    await addCustomer(b.page, 'Bilal of Y');
    await expect.poll(() => fake.events(BUSINESS_Y).some((e) => e.business_id === BUSINESS_Y && e.entity_type === 'customers'), { timeout: 60_000 }).toBe(true);

    // A takes Y's stream with its mixed credential: the customer of Y is never written there.
    await expect.poll(async () => (await setAside(a.page)).map((r) => r.business_id), { timeout: 60_000 }).toContain(BUSINESS_Y);
    expect(await customers(a.page)).toEqual([]);

    // An event of A's business in Y's stream (as A's mixed credential sends its own there): B does not take it either.
    fake.inject(BUSINESS_Y, [
      {
        id: 'evt-x-customer-1',
        business_id: BUSINESS_X,
        device_id: a.deviceId,
        seq: 900,
        schema_version: 1,
        parent_event_id: null,
        entity_type: 'customers',
        entity_id: 'c-x-1',
        op: 'INSERT',
        payload: JSON.stringify({
          statements: [{ sql: 'INSERT INTO customers (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', params: ['c-x-1', BUSINESS_X, a.deviceId, 'Asma of X', '2026-01-01 09:00:00'] }],
        }),
        applied_at: '2026-01-01 09:00:00',
      },
    ]);
    fake.nudge(BUSINESS_Y);
    await expect.poll(async () => (await setAside(b.page)).map((r) => r.business_id), { timeout: 60_000 }).toContain(BUSINESS_X);
    expect(await customers(b.page)).toEqual(['Bilal of Y']);
    // A takes it from the same stream: it is of A's own business.
    await expect.poll(() => customers(a.page), { timeout: 60_000 }).toEqual(['Asma of X']);

    // The panel counts what was set aside.
    await reload(a.page);
    const status = a.page.locator('[data-sync-status]');
    await expect.poll(() => status.getAttribute('data-sync-status'), { timeout: 30_000 }).not.toBe('disabled');
    await status.click();
    const counted = a.page.locator('[data-sync-popover] [data-sync-quarantined]');
    await counted.waitFor();
    expect(await counted.innerText()).toMatch(/^\d+ customers/);
  }, 180_000);
});
