/**
 * From page load to the PIN pad taking digits, in Chromium against `--serve`
 * on a set-up shop with its PIN user signed out: the time from the start of
 * the navigation until the pad stands ready (`data-pin-pad="ready"`, its key
 * listener in place), against a blank page of the same server loaded in the
 * same browser (target: under 350 ms and within 3× the blank page).
 * Beside it, where the time goes: the page's first script fetched, the page
 * storage read, the application's script fetched and run, the first screen
 * drawn, the application's own pad in place of the one drawn ahead of it; and
 * the same page with its preload hints taken out (as it was before them), in
 * the same run.
 *
 * Run: cd e2e && npx vitest bench --run --silent=false --dir .. ../bench/pinPad.bench.ts
 * (QUILLMER_BIN picks the native binary, QUILLMER_CHROMIUM the browser).
 */
import type { Page } from 'playwright-core';
import { bench, describe } from 'vitest';
import { openOwnDevice, seedSignedInOwner } from '../e2e/browser.ts';

const RUNS = 7;
const TARGET_MS = 350;
const TARGET_RATIO = 3;

const READY_SIGNAL = 'bench:pin-pad-ready';

/** Notes, against the navigation's start, when the root first holds a screen and when the pad is ready. */
const WATCH = (signal: string) => {
  const w = window as unknown as Record<string, number>;
  const look = () => {
    const root = document.getElementById('root');
    if (root && root.childElementCount > 0 && !w.__firstScreenAt) w.__firstScreenAt = performance.now();
    if (!w.__pinReadyAt && document.querySelector('[data-pin-pad="ready"]')) {
      w.__pinReadyAt = performance.now();
      console.debug(signal);
    }
    if (!w.__appPadAt && document.querySelector('[data-pin-pad="ready"]:not([data-pin-pad-early])')) w.__appPadAt = performance.now();
  };
  new MutationObserver(look).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-pin-pad'] });
};

interface Run {
  ready: number;
  appPad: number;
  firstScreen: number;
  firstScript: number;
  storage: number;
  appScript: number;
}

async function pinPadRun(page: Page, url: string): Promise<Run> {
  // Told by the page itself: a wait that polls would run the harness's own script in the page while it starts.
  const ready = page.waitForEvent('console', { predicate: (m) => m.text() === READY_SIGNAL, timeout: 60_000 });
  await page.goto(url);
  await ready;
  // The application's own pad follows the one drawn ahead of it.
  await page.locator('[data-pin-pad="ready"]:not([data-pin-pad-early])').waitFor();
  return page.evaluate(() => {
    const w = window as unknown as Record<string, number>;
    const scripts = performance.getEntriesByType('resource').filter((e) => e.name.endsWith('.js')) as PerformanceResourceTiming[];
    const main = scripts[0];
    // Named, not the largest: a script the browser kept from an earlier load reports no size.
    const app = scripts.find((e) => /\/assets\/start-[\w-]+\.js$/.test(new URL(e.name).pathname));
    const storage = performance.getEntriesByName('quillmer:page-storage')[0];
    return {
      ready: w.__pinReadyAt ?? NaN,
      appPad: w.__appPadAt ?? NaN,
      firstScreen: w.__firstScreenAt ?? NaN,
      firstScript: main?.responseEnd ?? NaN,
      storage: storage?.startTime ?? NaN,
      appScript: app?.responseEnd ?? NaN,
    };
  });
}

async function blankRun(page: Page, url: string): Promise<number> {
  await page.goto(url);
  return page.evaluate(() => {
    const nav = performance.getEntriesByType('navigation')[0] as PerformanceNavigationTiming | undefined;
    return nav ? nav.loadEventEnd : NaN;
  });
}

const median = (list: number[]) => [...list].sort((a, b) => a - b)[list.length >> 1] ?? Number.NaN;
const ms = (x: number) => x.toFixed(0);

// Benchmark mode runs no hooks: the figures are measured here, once.
{
  const device = await openOwnDevice();
  try {
    const { page, server } = device;
    await page.goto(server.launchUrl);
    await page.locator('[data-device-setup]').waitFor();
    await seedSignedInOwner(page, { businessId: 'bench-business', businessName: 'Bench Traders', user: { id: 'u-bench', name: 'Bench Owner', role: 'admin' }, now: '2026-01-01 09:00:00' });
    // Signed out: the next load stops at the PIN pad.
    await page.evaluate(() => { sessionStorage.removeItem('auth-storage'); });
    await page.addInitScript(WATCH, READY_SIGNAL);
    const origin = new URL(server.launchUrl).origin;
    const pads: Run[] = [];
    const unhinted: Run[] = [];
    const blanks: number[] = [];
    // A first load of each warms the browser's cache, as a shop's second start finds it.
    await pinPadRun(page, `${origin}/`);
    await blankRun(page, `${origin}/favicon.svg`);
    for (let i = 0; i < RUNS; i += 1) {
      pads.push(await pinPadRun(page, `${origin}/`));
      blanks.push(await blankRun(page, `${origin}/favicon.svg`));
    }
    // The same page without its preload hints, for what fetching the application's script beside the storage
    // read gains. Measured last: a routed page no longer uses the browser's cache, which the loads above do.
    const bare = `${origin}/?bench-unhinted`;
    await page.route(bare, async (route) => {
      const response = await route.fetch();
      const html = (await response.text()).replace(/<link rel="modulepreload"[^>]*>/g, '');
      await route.fulfill({ response, body: html });
    });
    await pinPadRun(page, bare);
    for (let i = 0; i < RUNS; i += 1) unhinted.push(await pinPadRun(page, bare));
    // Each load against the blank page loaded right after it: the machine's pace drifts less within a pair.
    const paired = median(pads.map((r, i) => r.ready / (blanks[i] ?? NaN)));
    const pad = median(pads.map((r) => r.ready));
    const blank = median(blanks);
    const part = (key: keyof Run) => ms(median(pads.map((r) => r[key])));
    const ratio = pad / blank;
    const missed = pad > TARGET_MS || ratio > TARGET_RATIO;
    process.stdout.write(
      `\nPIN pad from page load to taking digits (median of ${String(RUNS)}): ${ms(pad)} ms against a blank page's ${ms(blank)} ms = ${ratio.toFixed(1)}×` +
        ` (target under ${String(TARGET_MS)} ms and within ${String(TARGET_RATIO)}×${missed ? ' — MISSED' : ''}; load by load ${paired.toFixed(1)}×);` +
        ` first script fetched at ${part('firstScript')} ms, page storage read at ${part('storage')} ms, the application's script fetched at ${part('appScript')} ms,` +
        ` first screen drawn at ${part('firstScreen')} ms, the application's own pad at ${part('appPad')} ms; without the preload hints and the browser's cache` +
        ` ${ms(median(unhinted.map((r) => r.ready)))} ms (${(median(unhinted.map((r) => r.ready)) / blank).toFixed(1)}× the blank page)\n`,
    );
  } finally {
    await device.close();
  }
}

// The entry's own work before the application's script may run: the storage answered by the program put in place.
const { createPageStorage } = await import('../web/src/workspace/pageStorage.ts');
const entries = Object.fromEntries(Array.from({ length: 200 }, (_, i) => [`quillmer-key-${String(i)}`, JSON.stringify({ value: i, note: 'x'.repeat(40) })]));
describe('the page storage put in place', () => {
  bench('createPageStorage over 200 entries', () => {
    createPageStorage(entries, () => undefined);
  });
  bench('a plain map of the same entries (baseline)', () => {
    new Map(Object.entries(entries));
  });
});
