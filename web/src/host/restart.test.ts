/**
 * The page's watch for its program's restart, on a hand-driven clock: the
 * launch ids a start answers are scripted, as the page's origin would
 * answer them while the program stops, is away, and comes back.
 */
import { describe, expect, it } from 'vitest';
import { RESTART_POLL_MS, RESTART_WAIT_MS, restartWatch } from './restart';

function scripted(answers: (string | undefined)[]) {
  let now = 0;
  let reloads = 0;
  const asked: number[] = [];
  const watch = restartWatch({
    readLaunch: () => {
      asked.push(now);
      return Promise.resolve(answers.length > 1 ? answers.shift() : answers[0]);
    },
    reload: () => {
      reloads += 1;
    },
    wait: (ms) => {
      now += ms;
      return Promise.resolve();
    },
    now: () => now,
  });
  return { watch, reloads: () => reloads, asked };
}

describe('following a restart', () => {
  it('reloads once a new start answers, past the old one still stopping and the time nothing answers', async () => {
    const { watch, reloads, asked } = scripted(['first', 'first', undefined, undefined, 'second']);
    watch.opened();
    watch.opened();
    expect(await watch.closed()).toBe(true);
    expect(reloads()).toBe(1);
    // Read once at the opening, then every poll until the new start.
    expect(asked).toEqual([0, 0, RESTART_POLL_MS, 2 * RESTART_POLL_MS, 3 * RESTART_POLL_MS]);
  });

  it('leaves the page as it is while the same start goes on, and gives up at the bound', async () => {
    const { watch, reloads, asked } = scripted(['first']);
    watch.opened();
    expect(await watch.closed()).toBe(false);
    expect(reloads()).toBe(0);
    expect(asked.at(-1)).toBeLessThan(RESTART_WAIT_MS);
    expect(asked).toHaveLength(1 + RESTART_WAIT_MS / RESTART_POLL_MS);
  });

  it('does nothing when the start was never known', async () => {
    const { watch, reloads, asked } = scripted([undefined, 'second']);
    watch.opened();
    expect(await watch.closed()).toBe(false);
    expect(reloads()).toBe(0);
    expect(asked).toEqual([0]);
  });
});
