/**
 * The catalogue's items page over 20,000 variants, in Chromium against
 * `--serve`: a keystroke in the list's search box, from the input event to the
 * paint of the first frame showing its hits, at 1, 3 and 6 typed characters
 * and on each key of a word typed one key at a time. Beside a blank page's
 * frame in the same run (the target: a median within 2 frames, the 90th
 * percentile within 3).
 *
 * Run: cd e2e && npx vitest bench --run --silent=false --dir .. ../bench/catalogueSearch.bench.ts
 * (QUILLMER_BIN picks the native binary, QUILLMER_CHROMIUM the browser).
 */
import { bench, describe } from 'vitest';
import { openOwnDevice, reload, seedCounterItems, seedSignedInOwner } from '../e2e/browser.ts';
import { blankFrame, INSTALL_UNTIL_PAINTED, median, ms, percentile } from './paint.ts';

const ITEMS = 20_000;
const RUNS = Number(process.env.RUNS ?? 7);
const TYPED = ['7', '199', 'Item 1'];
// Each key of it narrows the list, so each changes the count the page shows.
const WORD = '19987';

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
    await page.evaluate(() => { window.location.hash = '#/catalog/variants'; });
    await reload(page);
    const count = page.locator('[data-page="variants"] [data-slot="data-table-count"]');
    const search = page.locator('[data-page="variants"] input[type="search"]');
    const showsAll = async () => {
      await page.waitForFunction((all) => document.querySelector('[data-page="variants"] [data-slot="data-table-count"]')?.textContent === all, String(ITEMS));
    };
    await count.waitFor();
    await showsAll();
    await page.evaluate(INSTALL_UNTIL_PAINTED);

    // From the input event to the paint of the first frame whose row count is no longer `before`.
    const keystroke = (text: string, before: string) =>
      page.evaluate(
        ({ text, before }) => {
          const box = document.querySelector('[data-page="variants"] input[type="search"]') as HTMLInputElement;
          const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')?.set;
          const shown = () => document.querySelector('[data-page="variants"] [data-slot="data-table-count"]')?.textContent ?? '';
          const until = (window as unknown as { __untilPainted: (t: () => boolean, s: number) => Promise<number> }).__untilPainted;
          const start = performance.now();
          setValue?.call(box, text);
          box.dispatchEvent(new Event('input', { bubbles: true }));
          return until(() => shown() !== before, start);
        },
        { text, before },
      );
    const countNow = () => page.evaluate(() => document.querySelector('[data-page="variants"] [data-slot="data-table-count"]')?.textContent ?? '');

    const keys = TYPED.map((text) => ({ text, runs: [] as number[] }));
    const word: number[] = [];
    // The first search prepares the rows' fields: timed on its own.
    const first = await keystroke(TYPED[0] ?? '7', String(ITEMS));
    for (let run = 0; run < RUNS; run += 1) {
      for (const key of keys) {
        await search.fill('');
        await showsAll();
        key.runs.push(await keystroke(key.text, String(ITEMS)));
      }
      await search.fill('');
      await showsAll();
      for (let end = 1; end <= WORD.length; end += 1) word.push(await keystroke(WORD.slice(0, end), await countNow()));
    }
    const blank = await blankFrame(device.browser.context);
    const all = [...keys.flatMap((k) => k.runs), ...word];
    const frames = (x: number) => (x / blank.frame).toFixed(2);
    const lines = [
      `\ncatalogue items page over ${String(ITEMS)} variants in Chromium, key to paint (median of ${String(RUNS)}; a blank page's frame ${ms(blank.frame)} ms, its input to paint ${ms(blank.change)} ms):`,
      `  the first search (its fields prepared): ${ms(first)} ms = ${frames(first)} frames`,
      ...keys.map(({ text, runs }) => `  "${text}" typed into an empty box: ${ms(median(runs))} ms = ${frames(median(runs))} frames`),
      `  "${WORD}" a key at a time: median ${ms(median(word))} ms = ${frames(median(word))} frames, p90 ${ms(percentile(word, 90))} ms`,
      `  every key: median ${ms(median(all))} ms = ${frames(median(all))} frames (target 2), p90 ${ms(percentile(all, 90))} ms = ${frames(percentile(all, 90))} frames (target 3)\n`,
    ];
    // The runner keeps a passing file's console lines to itself: the figures go straight to the terminal.
    process.stdout.write(lines.join('\n'));
  } finally {
    await device.close();
  }
}

// The search's own share: the rows of 20,000 prepared variants that a query of 3 characters keeps.
const { prepareField, prepareQuery } = await import('../web/src/ui/match/textMatch.ts');
const { searchRows } = await import('../web/src/ui/table/engine.ts');
const rows = Array.from({ length: ITEMS }, (_, i) => ({ id: `v-${String(i)}`, index: i, original: { name: `Item ${String(i).padStart(5, '0')}`, sku: `SKU-${String(i)}` } }));
const prepared = rows.map(({ original }) => [prepareField(original.name, 1), prepareField(original.sku, 0.94)]);
const query = prepareQuery('199');
describe('the search of 20,000 prepared variants', () => {
  bench('searchRows for "199"', () => {
    searchRows(rows, query, 'includes', (row) => prepared[row.index] ?? []);
  });
  bench('the names alone scanned for it (baseline)', () => {
    rows.filter((row) => row.original.name.includes('199'));
  });
});
