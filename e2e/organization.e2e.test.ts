/**
 * The organisation tab in a real browser against the real binary and the
 * fake account service: a head office's main device starts an
 * organisation (its login kept), a shop the service lists as a branch is
 * added to this computer, which reloads into that branch; back on the own
 * shop the branch shows as setting up and "Finish setup" opens it again.
 * Once in Urdu, right to left.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startFakeSyncServer, type FakeSyncServer } from '../tests/fakes/sync-server/index.ts';
import type { NativeServer } from '../web/test/native-server.ts';
import { callNativeOk, openOwnDevice, reload, screenshot, seedSignedInOwner, setDeviceKey, type OwnDevice } from './browser.ts';

const BUSINESS_ID = '7a2b3c4d-5e6f-4a1b-8c2d-3e4f5a6b7c8d';
const BRANCH_ID = '8b3c4d5e-6f7a-4b2c-9d3e-4f5a6b7c8d9e';
const USER = { id: 'u-owner-org', name: 'Karim Shah', role: 'admin' };

let fake: FakeSyncServer;
let device: OwnDevice | undefined;
let server: NativeServer;
let page: Page;
let problems: string[];

const panel = () => page.locator('[data-org-panel]');
const shopRow = (id: string) => page.locator(`[data-shop-row="${id}"]`);

async function openTab(): Promise<void> {
  await page.evaluate(() => {
    window.location.hash = '#/settings/organization';
  });
  await reload(page);
  await panel().waitFor({ timeout: 30_000 });
}

beforeAll(async () => {
  fake = await startFakeSyncServer();
  fake.addBusiness(BUSINESS_ID);
  device = await openOwnDevice();
  ({ server, page, problems } = device);
  await page.goto(server.launchUrl);
  // The first migration can be slow on a loaded machine.
  await page.locator('[data-device-setup]').waitFor({ timeout: 90_000 });
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Shah Traders', user: USER, now: '2026-01-01 09:00:00' });
  fake.setPrimary(BUSINESS_ID, deviceId);
  await callNativeOk(page, 'set_device_credential', { token: fake.mintToken(BUSINESS_ID, deviceId), workspace: 'own' });
  // A key is escrowed already (the start deposits this device's own over it), so the service answers no 404 the browser would log.
  fake.account.setEscrowKey(deviceId, 'ab'.repeat(32));
  fake.account.setBusinessName(BUSINESS_ID, 'Shah Traders');
  // The tests' reload waits for the program to keep them.
  await page.evaluate((url) => {
    localStorage.setItem('quillmer-cloud-url', url);
    localStorage.setItem('quillmer-has-online-db', 'true');
  }, fake.url);
}, 120_000);

afterAll(async () => {
  await device?.close();
  await fake.stop();
});

describe('the organisation tab', () => {
  it('starts an organisation, adds a branch from the service and opens it', async () => {
    await openTab();
    await page.locator('[data-org-setup]').waitFor();
    await page.locator('[data-org-start]').click();
    const form = page.locator('[data-org-create]');
    await form.getByLabel('Organization name').fill('  Shah Group  ');
    await form.getByLabel('Email').fill('karim@shah.pk');
    await form.getByLabel('Password').fill('short');
    await page.locator('[data-org-create-submit]').click();
    await expect.poll(() => form.getByRole('alert').innerText()).toBe('Use at least 10 characters.');
    // What was typed stays.
    expect(await form.getByLabel('Organization name').inputValue()).toBe('  Shah Group  ');
    await form.getByLabel('Password').fill('a long password');
    await page.locator('[data-org-create-submit]').click();

    await page.locator('[data-org-membership]').waitFor();
    expect(await page.locator('[data-org-role]').innerText()).toBe('Head office');
    await expect.poll(() => page.locator('[data-org-signed-in]').innerText()).toBe('Signed in as karim@shah.pk');
    expect(fake.account.organizations().map((o) => [o.name, o.headquarters])).toEqual([['Shah Group', BUSINESS_ID]]);
    await expect.poll(() => shopRow(BUSINESS_ID).getAttribute('data-chip')).toBe('openNow');

    const [org] = fake.account.organizations();
    fake.account.addBranch(org?.id ?? '', BRANCH_ID, 'Gulberg Branch');
    await page.locator('[data-org-refresh]').click();
    await expect.poll(() => shopRow(BRANCH_ID).getAttribute('data-chip')).toBe('notOnThisDevice');
    expect(await page.locator('[data-org-shops]').innerText()).toContain('Gulberg Branch');
    await screenshot(page, 'organization-shops-en.png');

    await shopRow(BRANCH_ID).locator('[data-shop-add]').click();
    // The page reloads into the new branch, whose first administrator is still to be set up.
    await page.locator('[data-admin-setup]').waitFor({ timeout: 30_000 });
    expect(await page.evaluate(() => localStorage.getItem('quillmer-active-workspace'))).toBe(BRANCH_ID);
    const registry = (await callNativeOk(page, 'list_workspaces')) as { id: string; kind: string; organizationId: string }[];
    expect(registry.map((w) => [w.id, w.kind, w.organizationId])).toEqual([[BRANCH_ID, 'branch', org?.id]]);

    // Back on the own shop, the branch is on this computer and still setting up.
    await page.evaluate(() => {
      localStorage.removeItem('quillmer-active-workspace');
    });
    await openTab();
    await expect.poll(() => shopRow(BRANCH_ID).getAttribute('data-chip')).toBe('settingUp');
    expect(await page.locator('[data-org-stat="here"]').innerText()).toContain('2');
    await shopRow(BRANCH_ID).locator('[data-shop-open]').click();
    await page.locator('[data-admin-setup]').waitFor({ timeout: 30_000 });
    expect(await page.evaluate(() => localStorage.getItem('quillmer-active-workspace'))).toBe(BRANCH_ID);
    expect(problems).toEqual([]);
  });

  it('reads right to left in Urdu', async () => {
    await page.evaluate(() => {
      localStorage.removeItem('quillmer-active-workspace');
    });
    await setDeviceKey(page, 'quillmer-locale', 'ur');
    await openTab();
    await page.locator('[data-org-membership]').waitFor();
    expect(await page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    expect(await panel().innerText()).toContain('اپنی دکانوں کو جوڑیں');
    expect(await page.locator('[data-org-role]').innerText()).toBe('ہیڈ آفس');
    await expect.poll(() => shopRow(BRANCH_ID).locator('[data-shop-chip]').innerText()).toBe('سیٹ اپ جاری ہے');
    await screenshot(page, 'organization-shops-ur.png');
    expect(problems).toEqual([]);
  });
});
