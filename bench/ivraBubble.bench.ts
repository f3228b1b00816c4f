/**
 * How well the assistant's bubble keeps up with the model: one 512-token
 * answer of a tiny model whose every token is known, asked in the
 * assistant's page ("/?ivra") in Chromium against the real binary. Two
 * clocks watch the same answer in the same run:
 * - painted: the page, once a frame, notes how much of the answer the
 *   bubble shows; tokens painted per second run from the first frame with
 *   text to the first frame with the whole answer;
 * - produced (the baseline): a plain event-stream client of the same
 *   program notes each "ai:token" as it arrives; tokens per second run from
 *   the first token to the last.
 * The ratio painted / produced is 1 when the bubble shows every token as
 * fast as the native loop makes it.
 *
 * Run: cd e2e && npx vitest bench --run --silent=false --dir .. ../bench/ivraBubble.bench.ts
 * (QUILLMER_BIN picks the native binary, QUILLMER_CHROMIUM the browser; the
 * tiny-model writer is read from beside the binary).
 */
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { bench, describe } from 'vitest';
import { callNativeOk, openBrowser, setUpDeviceThroughScreens } from '../e2e/browser.ts';
import { closeHttpStream, subscribeHttp } from '../web/src/host/http.ts';
import { splitInlineLists } from '../web/src/assistant/AssistantMarkdown.tsx';
import { nativeBinaryPath, startNativeServer } from '../web/test/native-server.ts';

const TOKENS = ['Counting', '▁on', '▁and', '▁on.'];
const TEXTS = TOKENS.map((t) => t.replace('▁', ' '));
const LIMIT = 512;
const ANSWERS = 1;
// Each decode waits for all of the machine's threads: on a loaded machine an answer takes minutes.
const ANSWER_LIMIT_MS = 600_000;
const ADMIN = { businessName: 'Bench Traders', name: 'Bench Owner', pin: '24680' };

/** How many whole tokens a bubble showing `length` characters of the answer holds. */
function tokensIn(length: number): number {
  let n = 0;
  let at = 0;
  while (n < LIMIT) {
    at += TEXTS[n % TEXTS.length]?.length ?? 0;
    if (at > length) break;
    n += 1;
  }
  return n;
}
const WHOLE = TEXTS.join('').repeat(LIMIT / TEXTS.length).length;

const median = (xs: number[]): number => [...xs].sort((a, b) => a - b)[xs.length >> 1] ?? Number.NaN;

/** Installed in the page before each question: the answer's length once a frame, whenever it changed. */
const WATCH_FRAMES = `(() => {
  window.__frames = [];
  const look = () => {
    const el = document.querySelector('[data-ivra-answer]');
    const len = el ? el.textContent.length : 0;
    const last = window.__frames[window.__frames.length - 1];
    if (!last || last.len !== len) window.__frames.push({ t: performance.now(), len });
    if (len < ${String(WHOLE)}) requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
})()`;

interface Figures {
  painted: number;
  produced: number;
}

async function measure(): Promise<Figures[]> {
  const server = await startNativeServer();
  const browser = await openBrowser();
  try {
    const main = await browser.context.newPage();
    await setUpDeviceThroughScreens(main, server.launchUrl, ADMIN);
    mkdirSync(join(server.dataDir, 'ai'), { recursive: true });
    execFileSync(join(dirname(nativeBinaryPath()), 'quillmer_tiny_model'), [join(server.dataDir, 'ai', 'lite.gguf'), '--loop', ...TOKENS]);
    await callNativeOk(main, 'load_ai_model', { tier: 'lite', promptFormat: 'chatml', nCtx: 4096 });

    let arrivals: number[] = [];
    const target = { baseUrl: server.baseUrl, token: server.token, label: 'main' };
    await subscribeHttp(target, 'ai:token', (event) => {
      if (event === 'ai:token') arrivals.push(performance.now());
    });

    const ivra = await browser.context.newPage();
    await ivra.setViewportSize({ width: 320, height: 460 });
    await ivra.goto(`${server.baseUrl}/?ivra#token=${server.token}`);
    await ivra.locator('[data-ivra-action="chat"]').click();
    const input = ivra.locator('[data-ivra-input]');
    const out: Figures[] = [];
    for (let i = 0; i < ANSWERS; i += 1) {
      arrivals = [];
      await ivra.evaluate(WATCH_FRAMES);
      await input.fill(`Count for me, round ${String(i + 1)}`);
      await input.press('Enter');
      await ivra.waitForFunction((whole) => (document.querySelector('[data-ivra-answer]')?.textContent ?? '').length >= whole, WHOLE, {
        timeout: ANSWER_LIMIT_MS,
      });
      await ivra.locator('[data-ivra-window][data-ivra-busy="false"]').waitFor({ timeout: ANSWER_LIMIT_MS });
      const frames = (await ivra.evaluate(() => (window as unknown as { __frames: { t: number; len: number }[] }).__frames)).filter((f) => f.len > 0);
      const first = frames[0];
      const full = frames.find((f) => f.len >= WHOLE);
      const firstArrival = arrivals[0];
      const lastArrival = arrivals.at(-1);
      if (!first || !full || firstArrival === undefined || lastArrival === undefined || arrivals.length !== LIMIT) {
        throw new Error(`answer ${String(i + 1)} was not watched whole: ${String(frames.length)} frames, ${String(arrivals.length)} tokens`);
      }
      out.push({
        painted: ((LIMIT - tokensIn(first.len)) / (full.t - first.t)) * 1000,
        produced: ((LIMIT - 1) / (lastArrival - firstArrival)) * 1000,
      });
    }
    return out;
  } finally {
    closeHttpStream();
    await browser.close();
    await server.stop();
  }
}

const runs = await measure();
const painted = median(runs.map((r) => r.painted));
const produced = median(runs.map((r) => r.produced));
console.log(
  [
    '',
    `${String(ANSWERS)} answer(s) of ${String(LIMIT)} tokens of the tiny model (the median):`,
    `  tokens painted in the bubble per second: ${painted.toFixed(1)}`,
    `  beside tokens the native loop produced per second: ${produced.toFixed(1)}`,
    `  ratio painted / produced: ${(painted / produced).toFixed(2)}`,
    `  each answer (painted / produced): ${runs.map((r) => `${r.painted.toFixed(1)} / ${r.produced.toFixed(1)}`).join(', ')}`,
    '',
  ].join('\n'),
);

// The run needs one bench of its own: the answer's list splitting, on the whole answer.
const answer = TEXTS.join('').repeat(LIMIT / TEXTS.length);
describe('assistant bubble', () => {
  bench('splitting a 512-token answer into its lines', () => {
    splitInlineLists(answer);
  });
});
