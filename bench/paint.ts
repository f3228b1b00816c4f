/**
 * Timing in the page up to the paint, for the e2e benches: a change is timed
 * from its event to the end of the first frame that shows it (a frame
 * callback that sees it, then a task queued from there, which runs after that
 * frame's paint). The yardstick is a blank page's frame in the same browser.
 */
import type { BrowserContext, Page } from 'playwright-core';

export const median = (list: readonly number[]) => [...list].sort((a, b) => a - b)[list.length >> 1] ?? Number.NaN;
export const percentile = (list: readonly number[], p: number) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)] ?? Number.NaN;
};
export const ms = (x: number) => x.toFixed(1);

/** Installs `window.__untilPainted(test, start)`: resolves with ms from `start` to the paint of the first frame where `test()` holds. */
export const INSTALL_UNTIL_PAINTED = () => {
  const w = window as unknown as Record<string, unknown>;
  w.__untilPainted = (test: () => boolean, start: number) =>
    new Promise<number>((resolve) => {
      const tick = () => {
        if (test()) setTimeout(() => { resolve(performance.now() - start); }, 0);
        else requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
};

/**
 * A blank page's frame in the same browser: the median time from an input
 * event on an empty page to the paint after it, and the median gap between
 * two frames there.
 */
export async function blankFrame(context: BrowserContext, runs = 15): Promise<{ change: number; frame: number }> {
  const blank: Page = await context.newPage();
  try {
    await blank.setContent('<input id="box">');
    await blank.evaluate(INSTALL_UNTIL_PAINTED);
    const changes: number[] = [];
    for (let run = 0; run < runs; run += 1) {
      changes.push(
        await blank.evaluate(() => {
          const box = document.getElementById('box') as HTMLInputElement;
          const start = performance.now();
          box.value = String(Math.random());
          box.dispatchEvent(new Event('input', { bubbles: true }));
          const until = (window as unknown as { __untilPainted: (t: () => boolean, s: number) => Promise<number> }).__untilPainted;
          return until(() => true, start);
        }),
      );
    }
    const frame = await blank.evaluate(
      () =>
        new Promise<number>((resolve) => {
          const gaps: number[] = [];
          let last = 0;
          const tick = (now: number) => {
            if (last) gaps.push(now - last);
            last = now;
            if (gaps.length < 30) requestAnimationFrame(tick);
            else resolve([...gaps].sort((a, b) => a - b)[gaps.length >> 1] ?? Number.NaN);
          };
          requestAnimationFrame(tick);
        }),
    );
    return { change: median(changes), frame };
  } finally {
    await blank.close();
  }
}
