/**
 * Updates in a real browser against the real binary and the fake update
 * feed: the indicator shows the newer version the feed offers, and a package
 * whose signature does not verify is refused with its error, the program
 * left as it was.
 */
import { readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startUpdateFeed, type UpdateFeed } from '../tests/fakes/update-feed.ts';
import { nativeBinaryPath, type NativeServer } from '../web/test/native-server.ts';
import { openOwnDevice, reload, screenshot, seedSignedInOwner, type OwnDevice } from './browser.ts';

const BUSINESS_ID = '2b0c9d5e-7a41-4f3e-9c28-5d6e7f8a9b10';
const USER = { id: 'u-owner-updates', name: 'Hina Qureshi', role: 'admin' };

let feed: UpdateFeed;
let device: OwnDevice | undefined;
let server: NativeServer;
let page: Page;
let problems: string[];

beforeAll(async () => {
  feed = await startUpdateFeed({ version: '1.35.0', badSignature: true, packageBytes: Buffer.alloc(300_000, 3) });
  device = await openOwnDevice({ env: feed.env });
  ({ server, page, problems } = device);
  await page.goto(server.launchUrl);
  // The first migration can be slow on a loaded machine.
  await page.locator('[data-device-setup]').waitFor({ timeout: 90_000 });
  await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Qureshi Medical', user: USER, now: '2026-01-01 09:00:00' });
  await page.evaluate(() => {
    window.location.hash = '#/dashboard';
  });
  await reload(page);
}, 120_000);

afterAll(async () => {
  await device?.close();
  await feed.stop();
});

describe('updates', () => {
  it('shows the available update and refuses a package with a bad signature', async () => {
    const program = readFileSync(nativeBinaryPath());
    const indicator = page.locator('[data-update-indicator]');
    await expect.poll(() => indicator.getAttribute('data-update-indicator')).toBe('available');
    // The sidebar's button fits its row: a taller one made the whole page scroll, and the popover was lost.
    expect(await page.evaluate(() => document.documentElement.scrollHeight - window.innerHeight)).toBe(0);
    expect(await indicator.getAttribute('title')).toBe('Update available');
    await indicator.click();
    const popover = page.locator('[data-update-popover]');
    await popover.waitFor();
    expect(await popover.innerText()).toContain('v1.35.0');
    expect(await popover.innerText()).toContain('v1.34.0');
    await screenshot(page, 'update-available.png');

    await page.locator('[data-update-action="download"]').click();
    await expect.poll(() => indicator.getAttribute('data-update-indicator')).toBe('error');
    const message = await page.locator('[data-update-message]').innerText();
    expect(message).toMatch(/the update was refused: the update's signature does not match the downloaded package/);
    await screenshot(page, 'update-bad-signature.png');
    expect(feed.hits.package).toBe(1);
    expect(readFileSync(nativeBinaryPath()).equals(program)).toBe(true);
    // The only console line is the refusal itself.
    expect(problems.filter((p) => !p.includes('Failed to download update:'))).toEqual([]);
  });

  it("checks for the update again from What's New, whose fixed lines are in the reader's language", async () => {
    await page.keyboard.press('Escape');
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'ur'));
    await page.evaluate(() => {
      window.location.hash = '#/settings/whats-new';
    });
    await reload(page);
    const panel = page.locator('[data-whats-new-panel]');
    await panel.waitFor();
    expect(await panel.locator('p').first().innerText()).toMatch(/^Quillmer میں ہر نئی اور بہتر چیز — آپ کے پاس v[\d.]+ ہے$/);
    const row = panel.locator('[data-update-row]');
    await row.waitFor();
    const checks = feed.hits.manifest;
    await row.locator('[data-update-action]').click();
    await expect.poll(() => feed.hits.manifest).toBeGreaterThan(checks);
    await expect.poll(() => row.getAttribute('data-update-row')).toBe('available');
    expect(await row.innerText()).toContain('v1.35.0');
    await page.evaluate(() => localStorage.setItem('quillmer-locale', 'en'));
    expect(problems.filter((p) => !p.includes('Failed to download update:'))).toEqual([]);
  });
});
