/**
 * The page-state reports and the serial lookup show only their latest
 * answer: a slower earlier run or term never overwrites a newer one. The
 * lookup's timing runs on hand-driven timers (no real waiting): two
 * characters look nothing up, the third starts the lookup 250 ms after the
 * last keystroke, and a failed lookup counts as nothing found.
 */
import { describe, expect, it } from 'vitest';
import { debouncedLookup, latestRunner, pageErrorText, type PageReportState } from './latest';
import { SERIAL_LOOKUP_DELAY_MS, SERIAL_LOOKUP_MIN } from './search';
import { deferred } from '../../../test/deferred';
import { manualTimers } from '../../../test/timers';

/** The n-th of the hand-settled answers. */
function answerOf<T>(answers: readonly { promise: Promise<T> }[], n: number): Promise<T> {
  const found = answers[n];
  if (!found) throw new Error(`no answer ${String(n)}`);
  return found.promise;
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('page-state runs', () => {
  it('drop the answer of an earlier, slower run', async () => {
    const answers = [deferred<string>(), deferred<string>()];
    let calls = 0;
    const seen: Partial<PageReportState<string>>[] = [];
    const runner = latestRunner((_args: number) => answerOf(answers, calls++), (patch) => seen.push(patch));
    const first = runner.run(1);
    const second = runner.run(2);
    answers[1]?.resolve('newer');
    await second;
    answers[0]?.resolve('older');
    await first;
    expect(seen.filter((p) => 'data' in p).map((p) => p.data)).toEqual(['newer']);
    expect(seen.at(-1)).toEqual({ data: 'newer', loading: false });
  });

  it('drop a late failure of an earlier run and show a latest failure by its message', async () => {
    const answers = [deferred<string>(), deferred<string>()];
    let calls = 0;
    const seen: Partial<PageReportState<string>>[] = [];
    const runner = latestRunner(() => answerOf(answers, calls++), (patch) => seen.push(patch));
    const first = runner.run(undefined);
    const second = runner.run(undefined);
    answers[0]?.reject(new Error('old failure'));
    await first;
    answers[1]?.reject(new Error('database is locked'));
    await second;
    expect(seen.filter((p) => p.error).map((p) => p.error)).toEqual(['database is locked']);
  });

  it('show nothing once cancelled (the page closed)', async () => {
    const answer = deferred<string>();
    const seen: Partial<PageReportState<string>>[] = [];
    const runner = latestRunner(() => answer.promise, (patch) => seen.push(patch));
    const run = runner.run(undefined);
    runner.cancel();
    answer.resolve('late');
    await run;
    expect(seen).toEqual([{ loading: true, error: null }]);
  });

  it.each([
    [new Error('no such table: serial_units'), 'no such table: serial_units'],
    ['plain text', 'plain text'],
  ])('an error %j shows %j', (err, text) => {
    expect(pageErrorText(err)).toBe(text);
  });
});

describe('serial lookup', () => {
  const setup = (lookup: (term: string) => Promise<string[]>) => {
    const clock = manualTimers();
    const looked: string[] = [];
    const results: [string, string[]][] = [];
    const box = debouncedLookup<string>({
      delayMs: SERIAL_LOOKUP_DELAY_MS,
      minLength: SERIAL_LOOKUP_MIN,
      timers: clock.timers,
      lookup: (term) => {
        looked.push(term);
        return lookup(term);
      },
      onResult: (term, found) => results.push([term, found]),
    });
    return { clock, looked, results, box };
  };

  it('looks nothing up for two characters and starts 250 ms after the third', async () => {
    const { clock, looked, results, box } = setup((term) => Promise.resolve([`unit of ${term}`]));
    box.type('35');
    clock.advance(1_000);
    expect(looked).toEqual([]);
    expect(results).toEqual([['35', []]]);
    box.type('356');
    clock.advance(SERIAL_LOOKUP_DELAY_MS - 1);
    expect(looked).toEqual([]);
    clock.advance(1);
    expect(looked).toEqual(['356']);
    await flush();
    expect(results.at(-1)).toEqual(['356', ['unit of 356']]);
  });

  it('looks up once, for the last text, when typing goes on', () => {
    const { clock, looked, box } = setup(() => Promise.resolve([]));
    for (const text of ['3567', '35678', '356789']) {
      box.type(text);
      clock.advance(100);
    }
    expect(looked).toEqual([]);
    clock.advance(SERIAL_LOOKUP_DELAY_MS);
    expect(looked).toEqual(['356789']);
    expect(clock.pending()).toBe(0);
  });

  it('hands on only the answer for the latest term, whichever arrives first', async () => {
    const answers = new Map<string, ReturnType<typeof deferred<string[]>>>();
    const { clock, results, box } = setup((term) => {
      const d = deferred<string[]>();
      answers.set(term, d);
      return d.promise;
    });
    box.type('356');
    clock.advance(SERIAL_LOOKUP_DELAY_MS);
    box.type('3569');
    clock.advance(SERIAL_LOOKUP_DELAY_MS);
    answers.get('3569')?.resolve(['newer']);
    answers.get('356')?.resolve(['older']);
    await flush();
    expect(results).toEqual([['3569', ['newer']]]);
  });

  it('clearing the box drops a lookup still running; a failed lookup finds nothing', async () => {
    const slow = deferred<string[]>();
    const { clock, results, box } = setup((term) => (term === 'abc' ? slow.promise : Promise.reject(new Error('offline'))));
    box.type('abc');
    clock.advance(SERIAL_LOOKUP_DELAY_MS);
    box.type('');
    slow.resolve(['stale']);
    await flush();
    expect(results).toEqual([['', []]]);
    box.type('xyz1');
    clock.advance(SERIAL_LOOKUP_DELAY_MS);
    await flush();
    expect(results.at(-1)).toEqual(['xyz1', []]);
  });
});
