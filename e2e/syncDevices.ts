/**
 * One device of a business that syncs through the fake sync server, brought
 * up on its own binary and data folder: set up, signed in as the owner, its
 * own device id (two programs on one machine would otherwise share one), the
 * fake's credential and the sync settings, then reloaded on the item list.
 */
import type { Page } from 'playwright-core';
import type { FakeSyncServer } from '../tests/fakes/sync-server/index.ts';
import { callNativeOk, reload, seedSignedInOwner, writeCloudSyncKeys, type OwnDevice } from './browser.ts';

export interface SyncDevice extends OwnDevice {
  deviceId: string;
  /** The device's credential at the fake. */
  token: string;
}

export interface SyncDeviceOptions {
  businessId: string;
  businessName: string;
  deviceId: string;
  userId: string;
  realtime: boolean;
  /** Last words to the page's storage before the reload that starts sync. */
  beforeReload?: (page: Page) => Promise<void>;
}

export async function bringUpSyncDevice(fake: FakeSyncServer, own: OwnDevice, options: SyncDeviceOptions): Promise<SyncDevice> {
  const { page, server } = own;
  const { businessId, deviceId } = options;
  await page.goto(server.launchUrl);
  // The first migration can be slow on a loaded machine.
  await page.locator('[data-device-setup]').waitFor({ timeout: 90_000 });
  await page.evaluate((id) => {
    localStorage.setItem('device_id', id);
  }, deviceId);
  await seedSignedInOwner(page, { businessId, businessName: options.businessName, user: { id: options.userId, name: 'Owner', role: 'admin' }, now: '2026-01-01 09:00:00' });
  const token = fake.mintToken(businessId, deviceId);
  await callNativeOk(page, 'set_cloud_credential', { token, workspace: 'own' });
  await writeCloudSyncKeys(page, fake.url, businessId, options.realtime);
  await options.beforeReload?.(page);
  await page.evaluate(() => {
    window.location.hash = '#/catalog/variants';
  });
  await reload(page);
  return { ...own, deviceId, token };
}
