/**
 * The counter's card grid over 20,000 items, in Chromium against `--serve`:
 * - each key typed in the search box, from the key's own event in the page to
 *   the frame after the cards and the picker's options show the text typed so
 *   far (the filters, the drawing and the paint), as a count of a blank page's
 *   frames in the same browser (targets: median 2, p90 3);
 * - scrolling the grid a screen at a time, and a jump to its end: the
 *   longest gap between two frames meanwhile;
 * - the cards in the page, against the 20,000 the grid holds.
 * Each figure beside the same page standing idle in the same run (its
 * longest frame gap over as long) and as a share of one 16 ms frame.
 *
 * Run: cd e2e && npx vitest bench --run --silent=false --dir .. ../bench/counterGrid.bench.ts
 * (QUILLMER_BIN picks the native binary, QUILLMER_CHROMIUM the browser).
 */
import { bench, describe } from 'vitest';
import { blankFrame, median, ms, percentile } from './paint.ts';
import { openOwnDevice, reload, seedCounterItems, seedSignedInOwner } from '../e2e/browser.ts';

const ITEMS = 20_000;
const FRAME_MS = 16;
const RUNS = 5;
const TYPED = ['7', '199', 'Item 1', 'item 19'];
const SCROLL_STEPS = 20;

/** Starts recording frame gaps in the page; `window.__stopGaps()` answers the longest. */
const START_GAPS = () => {
  const w = window as unknown as Record<string, unknown>;
  let last = performance.now();
  let longest = 0;
  let on = true;
  const tick = (now: number) => {
    longest = Math.max(longest, now - last);
    last = now;
    if (on) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  w.__stopGaps = () => {
    on = false;
    return Math.max(longest, performance.now() - last);
  };
};
const STOP_GAPS = () => ((window as unknown as Record<string, () => number>).__stopGaps ?? (() => NaN))();

const p90 = (list: readonly number[]) => percentile(list, 90);

/** Notes in the page when each key goes down (its event's own time, the clock `performance.now()` reads). */
const ARM_KEYS = () => {
  const w = window as unknown as { __keyAt?: number; __keysArmed?: boolean };
  if (w.__keysArmed) return;
  w.__keysArmed = true;
  document.addEventListener('keydown', (e) => { w.__keyAt = e.timeStamp; }, { capture: true });
};
/** From the last key's event to the frame after both lists show the box's text: the change is then painted. */
const KEY_PAINTED = async () => {
  const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
  const box = document.getElementById('pos-search') as HTMLInputElement;
  const caughtUp = () => {
    const typed = box.value;
    const cards = document.querySelector('[data-slot="pos-cards"]')?.getAttribute('data-cards-for');
    const options = document.querySelector('[data-options-for]')?.getAttribute('data-options-for');
    return cards === typed && (options === null || options === undefined || options === typed.trim());
  };
  while (!caughtUp()) await frame();
  await frame();
  const at = (window as unknown as { __keyAt?: number }).__keyAt ?? Number.NaN;
  return performance.now() - at;
};


// Benchmark mode runs no hooks: the figures are measured here, once.
{
  const device = await openOwnDevice();
  try {
    const { page, server } = device;
    await page.setViewportSize({ width: 1366, height: 768 });
    page.setDefaultTimeout(120_000);
    await page.goto(server.launchUrl);
    await page.locator('[data-device-setup]').waitFor();
    const now = '2026-01-01 09:00:00';
    const user = { id: 'u-bench', name: 'Bench Owner', role: 'admin' };
    const deviceId = await seedSignedInOwner(page, { businessId: 'bench-business', businessName: 'Bench Traders', user, now });
    await seedCounterItems(page, { businessId: 'bench-business', deviceId, userId: user.id, count: ITEMS, now });
    await page.evaluate(() => { window.location.hash = '#/pos'; });
    await reload(page);
    const whole = `[data-slot="pos-cards"][data-cards-total="${String(ITEMS)}"]`;
    await page.locator(`${whole} [data-card]`).first().waitFor();
    const search = page.locator('#pos-search');

    // A key pressed as a cashier presses it, from its own event in the page to the frame after both lists show the
    // text typed so far: the cards (their `data-cards-for`) and, when there are any, the picker's options.
    const typeMeasured = async (word: string): Promise<number[]> => {
      await search.fill('');
      await page.locator(`${whole} [data-card]`).first().waitFor();
      await page.evaluate(ARM_KEYS);
      const took: number[] = [];
      for (const char of word) {
        await page.keyboard.press(char === ' ' ? 'Space' : char);
        took.push(await page.evaluate(KEY_PAINTED));
      }
      return took;
    };
    await search.focus();
    const keys = TYPED.map((text) => ({ text, runs: [] as number[] }));
    for (let run = 0; run < RUNS; run += 1) for (const key of keys) key.runs.push(...(await typeMeasured(key.text)));
    const allKeys = keys.flatMap((k) => k.runs);
    const blank = (await blankFrame(page.context())).frame;
    await search.fill('');
    await page.locator(`${whole} [data-card]`).first().waitFor();

    const grid = page.locator('[data-slot="pos-cards"]');
    await page.evaluate(START_GAPS);
    for (let step = 0; step < SCROLL_STEPS; step += 1) {
      await grid.evaluate((el) => {
        el.scrollTop += el.clientHeight;
      });
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    }
    const scrolling = await page.evaluate(STOP_GAPS);
    const drawnScrolled = await page.locator('[data-slot="pos-cards"] [data-card]').count();

    await page.evaluate(START_GAPS);
    const jumpStart = Date.now();
    await grid.evaluate((el) => {
      el.scrollTop = el.scrollHeight;
    });
    await page.locator('[data-card="v-0"]').waitFor();
    const jumpMs = Date.now() - jumpStart;
    const jump = await page.evaluate(STOP_GAPS);
    const drawnEnd = await page.locator('[data-slot="pos-cards"] [data-card]').count();

    await page.evaluate(START_GAPS);
    await page.waitForTimeout(Math.max(1_000, jumpMs));
    const idle = await page.evaluate(STOP_GAPS);

    const lines = [
      `\ncounter grid over ${String(ITEMS)} items in Chromium (${String(RUNS)} runs; a blank page's frame ${ms(blank)} ms; idle page's longest frame gap ${ms(idle)} ms):`,
      ...keys.map(({ text, runs }) => {
        const m = median(runs);
        return `  keys of "${text}", each from its key event to both lists painted: median ${ms(m)} ms = ${(m / blank).toFixed(2)} frames, p90 ${ms(p90(runs))} ms = ${(p90(runs) / blank).toFixed(2)} frames`;
      }),
      `  every key: median ${ms(median(allKeys))} ms = ${(median(allKeys) / blank).toFixed(2)} frames (target 2), p90 ${ms(p90(allKeys))} ms = ${(p90(allKeys) / blank).toFixed(2)} frames (target 3)`,
      `  scrolling ${String(SCROLL_STEPS)} screens: longest frame gap ${ms(scrolling)} ms = ${(scrolling / FRAME_MS).toFixed(2)} of a frame, ${(scrolling / idle).toFixed(2)}× the idle gap; ${String(drawnScrolled)} cards in the page`,
      `  jump to the end: longest frame gap ${ms(jump)} ms = ${(jump / FRAME_MS).toFixed(2)} of a frame, ${(jump / idle).toFixed(2)}× the idle gap; ${String(drawnEnd)} cards in the page of ${String(ITEMS)}\n`,
    ];
    // The runner keeps a passing file's console lines to itself: the figures go straight to the terminal.
    process.stdout.write(lines.join('\n'));
  } finally {
    await device.close();
  }
}

// The cards' own share of a keystroke: the grid's cards of 20,000 variants listed again, as each new search does,
// and a screen of them read.
const { cardList } = await import('../web/src/pos/counter/counterItems.ts');
const variants = Array.from({ length: ITEMS }, (_, i) => ({ variant_id: `v-${String(i)}`, alt_units: i % 4 === 0 ? JSON.stringify([{ unit: 'BOX', factor: 12 }]) : null })) as unknown as Parameters<typeof cardList>[0];
describe('the grid\'s card list of 20,000 variants', () => {
  bench('listed again after a keystroke (the variants unchanged)', () => {
    const cards = cardList(variants, 'grid');
    for (let i = 0; i < 24; i += 1) cards.at(cards.length - 1 - i);
  });
  bench('the variants alone copied (baseline)', () => {
    variants.map((variant) => ({ variant }));
  });
});
