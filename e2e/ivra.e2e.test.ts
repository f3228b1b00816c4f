/**
 * The assistant's window ("/?ivra", opened as a second page, as the window
 * loads it) in a real browser against the real binary, with tiny models
 * whose answers are known texts: the short one downloaded from the fake
 * model hub and loaded from the model settings page, a never-ending one
 * placed in the data folder. The program paces each token
 * (QUILLMER_AI_TOKEN_PAUSE_MS), so the words are seen arriving and a Stop
 * surely lands mid-answer.
 *
 * Covers: a question with no model loaded ("Error: Model not loaded.");
 * a suggestion answered word by word, the markdown drawn (bold with the
 * amount underlined inside); Stop mid-answer (ready at once, the answer
 * ends short of its 512 tokens when the stopped generation reports done);
 * the history with the arrow keys, and a reload starting it fresh; the
 * window in Urdu, right to left, with the English answer left to right.
 */
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startModelHost, type ModelHost } from '../tests/fakes/model-host.ts';
import { nativeBinaryPath, type NativeServer } from '../web/test/native-server.ts';
import { callNativeOk, openOwnDevice, reload, screenshot as screenshotOf, setUpDeviceThroughScreens, type OwnDevice } from './browser.ts';

const OWNER = { businessName: 'Noor Traders', name: 'Ayesha Malik', pin: '24680' };
const PAUSE_MS = 100;
/** The downloaded tier's whole answer, a token each ("▁" is a leading space). */
const SHORT = ['Sales', '▁today:', '▁**Rs', '▁1,250**', '▁from', '▁3', '▁orders.'];
const SHORT_TEXT = 'Sales today: Rs 1,250 from 3 orders.';
/** The placed tier's answer, started again after its last token until the 512-token limit. */
const LOOP = ['Counting', '▁on', '▁and', '▁on.'];
const LOOP_TEXT = 'Counting on and on.';
const LIMIT = 512;
// Each token's decode waits for every thread of the machine: on a loaded one an answer's words come slowly.
const ANSWER_WAIT = { timeout: 120_000 };
const ANSWER_TEST_MS = 240_000;

let scratch: string;
let host: ModelHost;
let device: OwnDevice | undefined;
let server: NativeServer;
let main: Page;
let ivra: Page;

function writeTinyModel(path: string, tokens: string[], loop = false): void {
  const tool = join(dirname(nativeBinaryPath()), 'quillmer_tiny_model');
  execFileSync(tool, [path, ...(loop ? ['--loop'] : []), ...tokens]);
}

function ivraAddress(): string {
  const token = new URLSearchParams(new URL(server.launchUrl).hash.slice(1)).get('token') ?? '';
  return `${server.baseUrl}/?ivra#token=${token}`;
}

/** Notes every text the answer shows and every emotion the character takes, as the page changes them. */
async function watchIvra(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as { __answers: string[]; __emotions: string[]; __stopShown: boolean };
    w.__answers = [];
    w.__emotions = [];
    w.__stopShown = false;
    const note = () => {
      if (document.querySelector('[data-ivra-action="stop"]')) w.__stopShown = true;
      const text = document.querySelector('[data-ivra-answer]')?.textContent ?? '';
      if (text !== w.__answers.at(-1)) w.__answers.push(text);
      const emotion = document.querySelector('[data-ivra-character]')?.getAttribute('data-ivra-emotion') ?? '';
      if (emotion !== w.__emotions.at(-1)) w.__emotions.push(emotion);
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    note();
  });
}

const seenAnswers = () => ivra.evaluate(() => (window as unknown as { __answers: string[] }).__answers);
const stopWasShown = () => ivra.evaluate(() => (window as unknown as { __stopShown: boolean }).__stopShown);
const seenEmotions = () => ivra.evaluate(() => (window as unknown as { __emotions: string[] }).__emotions);
const answerText = () => ivra.locator('[data-ivra-answer]').textContent();
const statusOf = () => ivra.locator('[data-ivra-status]').getAttribute('data-ivra-status');
const input = () => ivra.locator('[data-ivra-input]');

async function openIvraPage(): Promise<void> {
  // A fresh page load: the same address again would only change its fragment.
  await ivra.goto('about:blank');
  await ivra.goto(ivraAddress());
  await ivra.locator('[data-ivra-character]').waitFor();
  await watchIvra(ivra);
}

async function openPanel(): Promise<void> {
  await ivra.locator('[data-ivra-action="chat"]').click();
  await ivra.locator('[data-ivra-panel]').waitFor();
}

/** The panel open on an awake character: 12 s without activity between two tests put it to sleep and closed it. */
async function awakePanel(): Promise<void> {
  await ivra.mouse.move(20, 20);
  await ivra.mouse.move(30, 30);
  await ivra.locator('[data-ivra-action="chat"]').waitFor();
  if ((await ivra.locator('[data-ivra-panel]').count()) === 0) await openPanel();
}

async function setLanguage(code: 'en' | 'ur'): Promise<void> {
  await main.goto(`${server.baseUrl}/#/settings/appearance`);
  await main.locator(`[data-language="${code}"]`).click();
  await expect.poll(() => main.evaluate(() => document.documentElement.dir)).toBe(code === 'ur' ? 'rtl' : 'ltr');
  // The setting is on its way to the data folder, where the assistant's page reads it back.
  await main.evaluate(() => (window as unknown as { __quillmerFlushStorage?: () => Promise<void> }).__quillmerFlushStorage?.());
}

beforeAll(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'quillmer-ivra-'));
  writeTinyModel(join(scratch, 'short.gguf'), SHORT);
  host = await startModelHost(readFileSync(join(scratch, 'short.gguf')));
  device = await openOwnDevice({ env: { ...host.env, QUILLMER_AI_TOKEN_PAUSE_MS: String(PAUSE_MS) } });
  ({ server, page: main } = device);
  // The model decodes with every thread the program may use, each step waiting for all of them: on a machine
  // busy with other tests that crawls and burns their time too. Two processors keep it quick and light.
  spawnSync('taskset', ['-a', '-p', '-c', '0,1', String(server.pid)], { stdio: 'ignore' });
  await setUpDeviceThroughScreens(main, server.launchUrl, OWNER);
  mkdirSync(join(server.dataDir, 'ai'), { recursive: true });
  writeTinyModel(join(server.dataDir, 'ai', 'standard.gguf'), LOOP, true);
  ivra = await device.browser.context.newPage();
  await ivra.setViewportSize({ width: 320, height: 460 });
}, 120_000);

afterAll(async () => {
  await device?.close();
  await host.stop();
  rmSync(scratch, { recursive: true, force: true });
});

const screenshot = (name: string) => screenshotOf(ivra, name, 'ivra');

describe('the assistant window', () => {
  it('answers "Error: Model not loaded." while no model is loaded, and stays usable', async () => {
    await openIvraPage();
    await openPanel();
    expect(await ivra.locator('[data-ivra-status]').textContent()).toBe('IVRA is ready');
    await input().fill('How is today?');
    await input().press('Enter');
    await expect.poll(answerText, { timeout: 30_000 }).toBe('Error: Model not loaded.');
    expect(await statusOf()).toBe('ready');
    expect(await input().isEnabled()).toBe(true);
    expect(await ivra.locator('[data-ivra-action="send"]').isDisabled()).toBe(true);
  });

  it('answers a suggestion word by word with the model downloaded and loaded on the settings page', async () => {
    await main.goto(`${server.baseUrl}/#/ai`);
    const lite = main.locator('[data-ai-tier="lite"]');
    await lite.locator('[data-ai-action="download"]').click();
    await expect.poll(() => lite.getAttribute('data-ai-tier-state'), { timeout: 30_000 }).toBe('readyBadge');
    await lite.locator('[data-ai-action="open"]').click();
    // Under --serve there is no window to open; the model is loaded all the same.
    await expect.poll(() => lite.getAttribute('data-ai-tier-state'), { timeout: 30_000 }).toBe('loaded');

    await openIvraPage();
    await openPanel();
    const chips = await ivra.locator('[data-ivra-suggestion]').evaluateAll((els) => els.map((e) => e.textContent));
    expect(chips).toEqual(["How's today?", 'Low stock?', 'Top sellers?', 'Weekly trend?', 'Best day?']);
    await ivra.locator('[data-ivra-suggestion="todayLabel"]').click();
    await expect.poll(answerText, ANSWER_WAIT).toBe(SHORT_TEXT);
    await expect.poll(statusOf, ANSWER_WAIT).toBe('ready');
    await ivra.locator('[data-ivra-action="send"]').waitFor();

    // Seen growing word by word, every step a beginning of the whole answer, with Stop offered meanwhile.
    const steps = (await seenAnswers()).filter((t) => t !== '');
    expect(steps.length).toBeGreaterThanOrEqual(3);
    // A bold part still open is shown with its asterisks until it closes.
    for (const step of steps) expect(SHORT_TEXT.startsWith(step.replace(/\*/g, ''))).toBe(true);
    expect(await stopWasShown()).toBe(true);
    expect(await seenEmotions()).toEqual(expect.arrayContaining(['thinking', 'talking', 'happy']));
    expect(await ivra.locator('[data-ivra-answer] strong [data-amount]').textContent()).toBe('Rs 1,250');
    expect(await ivra.locator('[data-ivra-cursor]').count()).toBe(0);

    await ivra.locator('[data-ivra-action="expand"]').click();
    const expanded = ivra.locator('[data-ivra-expanded]');
    await expanded.waitFor();
    expect(await expanded.textContent()).toContain(`IVRA Response${SHORT_TEXT}`);
    await screenshot('expanded.png');
    await ivra.locator('[data-ivra-action="close-expanded"]').click();
    await expanded.waitFor({ state: 'detached' });
    expect(await ivra.locator('[data-ivra-bubble]').getAttribute('data-visible')).toBe('true');
  }, ANSWER_TEST_MS);

  it('stops mid-answer: ready at once, and the answer ends short when the stopped generation is done', async () => {
    await callNativeOk(main, 'load_ai_model', { tier: 'standard', promptFormat: 'chatml', nCtx: 4096 });
    await openIvraPage();
    await openPanel();
    await input().fill('Count for me');
    await input().press('Enter');
    await expect.poll(async () => (await answerText())?.length ?? 0, ANSWER_WAIT).toBeGreaterThan(LOOP_TEXT.length);
    await ivra.locator('[data-ivra-action="stop"]').click();
    await expect.poll(statusOf).toBe('ready');
    expect(await input().isEnabled()).toBe(true);
    await ivra.locator('[data-ivra-action="send"]').waitFor();

    await expect.poll(seenEmotions, ANSWER_WAIT).toContain('happy');
    const stopped = (await answerText()) ?? '';
    const whole = LOOP_TEXT.repeat(LIMIT / LOOP.length);
    expect(whole.startsWith(stopped)).toBe(true);
    expect(stopped.length).toBeLessThan(whole.length / 2);
    await screenshot('stopped.png');
  }, ANSWER_TEST_MS);

  it('brings back earlier questions with the arrow keys, and starts with none after a reload', async () => {
    await awakePanel();
    const happyBefore = (await seenEmotions()).filter((e) => e === 'happy').length;
    await input().fill('And yesterday?');
    await input().press('Enter');
    await expect.poll(statusOf, ANSWER_WAIT).toBe('responding');
    await ivra.locator('[data-ivra-action="stop"]').click();
    await ivra.locator('[data-ivra-action="send"]').waitFor();
    // The stopped generation has ended (its done arrived) before the next page asks anything.
    await expect.poll(async () => (await seenEmotions()).filter((e) => e === 'happy').length, ANSWER_WAIT).toBeGreaterThan(happyBefore);
    await input().fill('half typed');
    const seen: string[] = [];
    for (const key of ['ArrowUp', 'ArrowUp', 'ArrowUp', 'ArrowDown', 'ArrowDown', 'ArrowDown']) {
      await input().press(key);
      seen.push(await input().inputValue());
    }
    expect(seen).toEqual(['And yesterday?', 'Count for me', 'Count for me', 'And yesterday?', 'half typed', 'half typed']);

    await reload(ivra);
    await ivra.locator('[data-ivra-character]').waitFor();
    await openPanel();
    expect(await ivra.locator('[data-ivra-bubble]').count()).toBe(0);
    await input().press('ArrowUp');
    expect(await input().inputValue()).toBe('');
  }, ANSWER_TEST_MS);

  it('speaks Urdu right to left, with the English answer left to right', async () => {
    await callNativeOk(main, 'load_ai_model', { tier: 'lite', promptFormat: 'chatml', nCtx: 4096 });
    await setLanguage('ur');
    try {
      await openIvraPage();
      await expect.poll(() => ivra.locator('[data-ivra-window]').getAttribute('dir')).toBe('rtl');
      const chat = ivra.locator('[data-ivra-action="chat"]');
      expect(await chat.getAttribute('title')).toBe('IVRA سے بات کریں');
      // The chat button sits at the window's end: the left in right to left.
      const box = await chat.boundingBox();
      expect((box?.x ?? 320) + (box?.width ?? 0) / 2).toBeLessThan(160);
      await openPanel();
      expect(await ivra.locator('[data-ivra-status]').textContent()).toBe('IVRA تیار ہے');
      const lowStock = ivra.locator('[data-ivra-suggestion="lowStockLabel"]');
      expect(await lowStock.textContent()).toBe('کم اسٹاک؟');
      await lowStock.click();
      await expect.poll(answerText, ANSWER_WAIT).toBe(SHORT_TEXT);
      await expect.poll(statusOf, ANSWER_WAIT).toBe('ready');
      expect(await ivra.locator('[data-ivra-answer]').evaluate((el) => getComputedStyle(el).direction)).toBe('ltr');
      expect(await ivra.locator('[data-ivra-panel]').evaluate((el) => getComputedStyle(el).direction)).toBe('rtl');
      await screenshot('ivra-ur.png');
      await input().press('ArrowUp');
      expect(await input().inputValue()).toBe('کون سے آئٹمز کا اسٹاک کم ہے؟');
    } finally {
      await setLanguage('en');
    }
  }, ANSWER_TEST_MS);
});
