/**
 * The staff-tools lock against the real binary and the installation file
 * that scripts/staff-lock writes: the passphrase opens it (trimmed), nothing
 * else does, a missing or malformed file keeps it shut; and tap counting.
 */
import { execFileSync } from 'node:child_process';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer } from '../../test/database';
import { countTap, isStaffUnlocked, lockStaffTools, NO_TAPS, verifyStaffPassphrase, type TapCount } from './staffLock';

const server = startFileNativeServer();
silenceConsoleInEachTest();

const SCRIPT = new URL('../../../scripts/staff-lock', import.meta.url).pathname;
const lockFile = () => join(server().dataDir, 'staff-lock.json');
const writeLock = (passphrase: string) => execFileSync(SCRIPT, [server().dataDir], { input: `${passphrase}\n`, stdio: ['pipe', 'ignore', 'inherit'] });

afterEach(() => {
  lockStaffTools();
  rmSync(lockFile(), { force: true });
});

describe('the passphrase', () => {
  it('opens the lock, also with surrounding spaces, and nothing else does', async () => {
    writeLock('Tea at the Mall 7');
    expect(await verifyStaffPassphrase('tea at the mall 7')).toBe(false);
    expect(await verifyStaffPassphrase('   ')).toBe(false);
    expect(isStaffUnlocked()).toBe(false);
    expect(await verifyStaffPassphrase('  Tea at the Mall 7 \n')).toBe(true);
    expect(isStaffUnlocked()).toBe(true);
    lockStaffTools();
    expect(isStaffUnlocked()).toBe(false);
  });

  it.each([
    { what: 'no file', content: null },
    { what: 'a file that is not JSON', content: 'salt=abc' },
    { what: 'a short salt', content: JSON.stringify({ salt: 'short', digest: 'a'.repeat(64) }) },
    { what: 'a digest in capitals', content: JSON.stringify({ salt: 'x'.repeat(23), digest: 'A'.repeat(64) }) },
  ])('stays shut with $what', async ({ content }) => {
    if (content !== null) writeFileSync(lockFile(), content);
    expect(await verifyStaffPassphrase('anything at all')).toBe(false);
    expect(isStaffUnlocked()).toBe(false);
  });

  it('is written readable by the user only', () => {
    writeLock('another phrase');
    const mode = execFileSync('stat', ['-c', '%a', lockFile()]).toString().trim();
    expect(mode).toBe('600');
  });
});

describe('tap counting', () => {
  const run = (times: number[]) => {
    let state: TapCount = NO_TAPS;
    const acted: number[] = [];
    for (const at of times) {
      const tap = countTap(state, at);
      state = tap.next;
      if (tap.act) acted.push(at);
    }
    return acted;
  };

  it.each([
    { what: 'seven quick taps act on the seventh', times: [0, 500, 1000, 1500, 2000, 2500, 3000], acted: [3000] },
    { what: 'a pause over 3 s starts again', times: [0, 500, 1000, 4100, 4600, 5100, 5600, 6100, 6600], acted: [] },
    { what: 'the count after a pause still reaches seven', times: [0, 500, 4000, 4500, 5000, 5500, 6000, 6500, 7000], acted: [7000] },
    { what: 'a pause of exactly 3 s keeps counting', times: [0, 3000, 6000, 9000, 12000, 15000, 18000], acted: [18000] },
    { what: 'fourteen taps act twice', times: Array.from({ length: 14 }, (_, i) => i * 100), acted: [600, 1300] },
  ])('$what', ({ times, acted }) => {
    expect(run(times)).toEqual(acted);
  });
});
