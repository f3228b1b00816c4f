/**
 * Two shops kept by one person: two programs on two data folders, opened in
 * one browser (cookies are the host's, shared by every port on 127.0.0.1).
 * Each shop keeps its own device and business, and a shop left without its
 * business row is mended at start.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startNativeServer, type NativeServer } from '../web/test/native-server.ts';
import { callNativeOk, openBrowser, reload, setUpDeviceThroughScreens, signInThroughPinPad, sql, type Browser } from './browser.ts';

let browser: Browser;
const servers: NativeServer[] = [];
let shopA: Page;
let shopB: Page;

beforeAll(async () => {
  servers.push(await startNativeServer(), await startNativeServer());
  browser = await openBrowser();
  shopA = await browser.context.newPage();
  shopB = await browser.context.newPage();
});

afterAll(async () => {
  await browser?.close();
  for (const s of servers) await s.stop();
});

interface Held {
  businesses: { id: string; name: string }[];
  meta: { device_id: string; business_id: string }[];
  userBusinesses: string[];
}

async function held(page: Page): Promise<Held> {
  return {
    businesses: await sql<{ id: string; name: string }>(page, 'SELECT id, name FROM businesses'),
    meta: await sql<{ device_id: string; business_id: string }>(page, 'SELECT device_id, business_id FROM meta'),
    userBusinesses: (await sql<{ business_id: string }>(page, 'SELECT DISTINCT business_id FROM users')).map((r) => r.business_id),
  };
}

describe('two shops in one browser', () => {
  it('the second shop asks for its own name and keeps its own device and business', async () => {
    await setUpDeviceThroughScreens(shopA, servers[0]!.launchUrl, { businessName: 'Noor Traders', name: 'Sana Akhtar', pin: '24680' });
    const a = await held(shopA);
    expect(a.businesses.map((b) => b.name)).toEqual(['Noor Traders']);

    await shopB.goto(servers[1]!.launchUrl);
    await shopB.locator('[data-choice="fresh"]').click();
    // A fresh data folder holds no business: its name is asked for, whatever the other shop left in the browser.
    await shopB.locator('[data-device-setup="name"], [data-admin-setup="name"]').first().waitFor();
    expect(await shopB.locator('[data-device-setup="name"]').count()).toBe(1);
    await shopB.getByLabel('Business name').fill('Rehman Store');
    await shopB.keyboard.press('Enter');
    await shopB.locator('[data-admin-setup="name"]').waitFor();
    await shopB.keyboard.type('Bilal Rehman');
    await shopB.keyboard.press('Enter');
    await shopB.locator('[data-admin-setup="pin"]').waitFor();
    await shopB.keyboard.type('13579');
    await shopB.locator('[data-layout]').waitFor({ state: 'attached' });

    const b = await held(shopB);
    expect(b.businesses.map((x) => x.name)).toEqual(['Rehman Store']);
    expect(b.meta).toHaveLength(1);
    expect(b.meta[0]!.business_id).toBe(b.businesses[0]!.id);
    expect(b.businesses[0]!.id).not.toBe(a.businesses[0]!.id);
    expect(b.meta[0]!.device_id).not.toBe(a.meta[0]!.device_id);
    expect(b.userBusinesses).toEqual([b.businesses[0]!.id]);
    // And the first shop is as it was, read again after the second one's start.
    await reload(shopA);
    expect(await held(shopA)).toEqual(a);
  });

  it('a shop whose records have no business row gets it back at start and asks its name', async () => {
    const before = await held(shopB);
    const businessId = before.businesses[0]!.id;
    // The state an earlier version left a second shop in: records under a business with no row, no meta row.
    await sql(shopB, 'DELETE FROM meta');
    await sql(shopB, 'DELETE FROM businesses');
    expect((await held(shopB)).userBusinesses).toEqual([businessId]);

    await reload(shopB);
    await shopB.locator('[data-device-setup="name"]').waitFor();
    await shopB.getByLabel('Business name').fill('Rehman Store');
    await shopB.keyboard.press('Enter');
    // The owner's session of this window survives the reload: the shop opens signed in, or asks the PIN.
    await shopB.locator('[data-pin-login="list"], [data-layout]').first().waitFor();
    if ((await shopB.locator('[data-layout]').count()) === 0) await signInThroughPinPad(shopB, '13579');

    const after = await held(shopB);
    expect(after.businesses).toEqual([{ id: businessId, name: 'Rehman Store' }]);
    expect(after.meta).toEqual([{ device_id: before.meta[0]!.device_id, business_id: businessId }]);
    // Its backups have a business in them again: a backup made now is read as this business's.
    const key = await callNativeOk(shopB, 'get_backup_key');
    await callNativeOk(shopB, 'create_manual_backup', { backupPassphrase: key, workspace: 'own' });
    const listed = (await callNativeOk(shopB, 'list_local_backups')) as { filename: string }[];
    expect(listed.length).toBeGreaterThan(0);
    const { filename } = listed[0]!;
    const info = (await callNativeOk(shopB, 'inspect_local_backup', { filename, backupPassphrase: key })) as { businessId?: string; businessName?: string };
    expect(info).toMatchObject({ businessId, businessName: 'Rehman Store' });
  });
});
