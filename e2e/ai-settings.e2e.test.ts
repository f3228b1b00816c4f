/**
 * The model settings page ("/ai") in a real browser against the real binary
 * and the fake model hub: a model file placed in the data folder shows as
 * ready; a download shows its progress, a cancel leaves it paused and Resume
 * finishes it; opening the assistant from a file that is no model shows the
 * load's error on its card and, with no window to open under --serve, the
 * open error line; and the page in Urdu, right to left.
 */
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startModelHost, type ModelHost } from '../tests/fakes/model-host.ts';
import type { NativeServer } from '../web/test/native-server.ts';
import { openOwnDevice, screenshot as screenshotOf, setUpDeviceThroughScreens, type OwnDevice } from './browser.ts';

const OWNER = { businessName: 'Noor Traders', name: 'Ayesha Malik', pin: '24680' };
const MODEL = Buffer.alloc(512 * 1024, 7);
const HELD_AT = 128 * 1024;

let host: ModelHost;
let device: OwnDevice | undefined;
let server: NativeServer;
let page: Page;

beforeAll(async () => {
  host = await startModelHost(MODEL);
  device = await openOwnDevice({ env: host.env });
  ({ server, page } = device);
  await setUpDeviceThroughScreens(page, server.launchUrl, OWNER);
  mkdirSync(join(server.dataDir, 'ai'), { recursive: true });
}, 120_000);

afterAll(async () => {
  await device?.close();
  await host.stop();
});

const screenshot = (name: string) => screenshotOf(page, name, 'ai-settings');
const card = (tier: string) => page.locator(`[data-ai-tier="${tier}"]`);
const stateOf = (tier: string) => card(tier).getAttribute('data-ai-tier-state');

async function openAiPage(): Promise<void> {
  await page.goto(`${server.baseUrl}/#/ai`);
  await page.locator('[data-ai-panel]').waitFor();
}

describe('the model settings page', () => {
  it('shows a model file placed in the data folder as ready, with its size', async () => {
    writeFileSync(join(server.dataDir, 'ai', 'max.gguf'), Buffer.alloc(3 * 1024 * 1024));
    await openAiPage();
    await expect.poll(() => stateOf('max')).toBe('readyBadge');
    expect(await card('max').locator('[data-ai-badge]').textContent()).toBe('Ready');
    expect(await card('max').locator('[data-ai-size]').textContent()).toBe('On disk: 3.0 MB');
    expect(await stateOf('lite')).toBe('notInstalled');
    expect(await card('lite').locator('[data-ai-action]').evaluateAll((els) => els.map((e) => e.getAttribute('data-ai-action')))).toEqual(['download']);
  });

  it('downloads with progress, pauses on cancel and finishes on resume', async () => {
    host.setHoldAfter(HELD_AT);
    await openAiPage();
    await card('lite').locator('[data-ai-action="download"]').click();
    const progress = card('lite').locator('[data-ai-progress]');
    await expect.poll(() => progress.getAttribute('data-ai-progress'), { timeout: 30_000 }).toBe('25');
    expect(await progress.textContent()).toBe('0.1 MB / 0.5 MB — 25%');
    await screenshot('downloading.png');

    await card('lite').locator('[data-ai-action="cancel"]').click();
    await expect.poll(() => stateOf('lite'), { timeout: 30_000 }).toBe('paused');
    await card('lite').locator('[data-ai-action="resume"]').waitFor();
    expect(await card('lite').textContent()).toContain('Download paused — will resume from where it left off.');

    host.setHoldAfter(null);
    await card('lite').locator('[data-ai-action="resume"]').click();
    await expect.poll(() => stateOf('lite'), { timeout: 30_000 }).toBe('readyBadge');
    expect(await card('lite').locator('[data-ai-size]').textContent()).toBe('On disk: 0.5 MB');
    expect(host.ranges.at(-1)).toBe(`bytes=${HELD_AT}-`);
  });

  it('shows a failed load on its card and a window that cannot open in the error line', async () => {
    await openAiPage();
    await card('max').locator('[data-ai-action="open"]').click();
    const openError = page.locator('[data-ai-open-error]');
    await openError.waitFor({ timeout: 30_000 });
    expect(await openError.textContent()).toBe('Failed to open IVRA: command plugin:webview|create_webview_window is not available yet');
    expect(await card('max').locator('[data-ai-error]').textContent()).toBe('The model file is not a GGUF model.');
    expect(await stateOf('max')).toBe('readyBadge');
  });

  it('lays the page out right to left in Urdu', async () => {
    writeFileSync(join(server.dataDir, 'ai', 'max.gguf'), Buffer.alloc(1024));
    await page.goto(`${server.baseUrl}/#/settings/appearance`);
    await page.locator('[data-language="ur"]').click();
    await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    await openAiPage();
    expect(await page.locator('[data-ai-settings-page]').getAttribute('dir')).toBe('rtl');
    await page.getByRole('heading', { name: 'مصنوعی ذہانت' }).waitFor();
    await expect.poll(() => card('max').locator('[data-ai-badge]').textContent()).toBe('تیار');
    expect((await card('max').locator('[data-ai-action="remove"]').textContent())?.trim()).toBe('ہٹائیں');
    await card('max').locator('[data-ai-action="remove"]').click();
    const dialog = page.locator('[data-ai-remove-dialog]');
    await dialog.waitFor();
    expect(await dialog.evaluate((el) => getComputedStyle(el).direction)).toBe('rtl');
    expect(await dialog.textContent()).toContain('اے آئی ماڈل ہٹائیں');
    await screenshot('ai-ur.png');
    await dialog.locator('[data-ai-action="confirm-remove"]').click();
    await expect.poll(() => stateOf('max')).toBe('notInstalled');
    await page.goto(`${server.baseUrl}/#/settings/appearance`);
    await page.locator('[data-language="en"]').click();
  });
});
