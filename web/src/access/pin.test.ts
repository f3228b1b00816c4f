import { createHash, pbkdf2Sync } from 'node:crypto';
import { afterEach, describe, expect, it } from 'vitest';
import { installMemoryStorage } from '../../test/database';
import {
  MAX_PIN_HASH_ITERATIONS,
  checkPinHash,
  clearLockoutMirror,
  formatLockoutRemaining,
  hashPin,
  isLockedOut,
  pinLockoutDelay,
  readLockoutMirror,
  recordLockoutMirrorFailure,
  setAccessClock,
} from '.';

installMemoryStorage();

afterEach(() => {
  setAccessClock();
});

/** An independent PBKDF2 (Node's) for the expected texts. */
function referenceHash(pin: string, salt: Buffer, iterations: number): string {
  return `pbkdf2$${iterations}$${salt.toString('base64')}$${pbkdf2Sync(pin, salt, iterations, 32, 'sha256').toString('base64')}`;
}

describe('PIN hashes', () => {
  it('writes pbkdf2, 210000 iterations, a 16-byte salt and a 32-byte key in padded base64', async () => {
    const hash = await hashPin('12345');
    const [scheme, count, salt = '', key = ''] = hash.split('$');
    expect(scheme).toBe('pbkdf2');
    expect(count).toBe('210000');
    expect(Buffer.from(salt, 'base64')).toHaveLength(16);
    expect(salt).toMatch(/==$/);
    expect(key).toMatch(/=$/);
    expect(hash).toBe(referenceHash('12345', Buffer.from(salt, 'base64'), 210_000));
    expect(await hashPin('12345')).not.toBe(hash);
  });

  it.each([
    ['a hash of today', '12345', referenceHash('12345', Buffer.alloc(16, 7), 210_000), { ok: true, needsRehash: false }],
    ['a weaker hash', '12345', referenceHash('12345', Buffer.alloc(16, 1), 1000), { ok: true, needsRehash: true }],
    ['a wrong PIN', '54321', referenceHash('12345', Buffer.alloc(16, 7), 1000), { ok: false, needsRehash: false }],
    ['the legacy digest', '12345', createHash('sha256').update('12345').digest('hex'), { ok: true, needsRehash: true }],
    ['the legacy digest, wrong PIN', '12346', createHash('sha256').update('12345').digest('hex'), { ok: false, needsRehash: false }],
    ['an empty iteration field', '12345', 'pbkdf2$$AAAAAAAAAAAAAAAAAAAAAA==$AAAA', { ok: false, needsRehash: false }],
    ['a zero count', '12345', 'pbkdf2$0$AAAAAAAAAAAAAAAAAAAAAA==$AAAA', { ok: false, needsRehash: false }],
    ['a count that is not a number', '12345', 'pbkdf2$1e3$AAAAAAAAAAAAAAAAAAAAAA==$AAAA', { ok: false, needsRehash: false }],
    ['an empty salt', '12345', 'pbkdf2$1000$$AAAA', { ok: false, needsRehash: false }],
    ['a salt that is not base64', '12345', 'pbkdf2$1000$*$AAAA', { ok: false, needsRehash: false }],
    ['an empty hash', '12345', '', { ok: false, needsRehash: false }],
  ])('%s', async (_name, pin, stored, expected) => {
    expect(await checkPinHash(pin, stored)).toEqual(expected);
  });

  it('refuses, without deriving, a hash that asks for an absurd number of iterations', async () => {
    const crafted = `pbkdf2$${MAX_PIN_HASH_ITERATIONS + 1}$AAAAAAAAAAAAAAAAAAAAAA==$AAAA`;
    expect(await checkPinHash('12345', crafted)).toEqual({ ok: false, needsRehash: false });
    expect(await checkPinHash('12345', 'pbkdf2$99999999999999$AAAAAAAAAAAAAAAAAAAAAA==$AAAA')).toEqual({ ok: false, needsRehash: false });
  });
});

describe('lockout delays', () => {
  it.each([
    [1, 0],
    [2, 0],
    [3, 30_000],
    [4, 60_000],
    [5, 120_000],
    [6, 300_000],
    [7, 600_000],
    [8, 1_800_000],
    [40, 1_800_000],
  ])('after wrong PIN %i: %i ms', (attempts, delay) => {
    expect(pinLockoutDelay(attempts)).toBe(delay);
  });

  it.each([
    [61_000, '1m 1s'],
    [120_000, '2m'],
    [1_500, '2s'],
    [59_001, '1m'],
    [0, '0s'],
  ])('%i ms reads %s', (ms, text) => {
    expect(formatLockoutRemaining(ms)).toBe(text);
  });
});

describe('the sign-in screen mirror', () => {
  it('counts failures per context and user, locks at the third, and clears', () => {
    let now = 1_700_000_000_000;
    setAccessClock(() => now);
    expect(readLockoutMirror('standalone', 'u1')).toEqual({ attempts: 0, lockedUntil: 0 });
    recordLockoutMirrorFailure('standalone', 'u1');
    expect(recordLockoutMirrorFailure('standalone', 'u1')).toEqual({ attempts: 2, lockedUntil: 0 });
    const third = recordLockoutMirrorFailure('standalone', 'u1');
    expect(third).toEqual({ attempts: 3, lockedUntil: now + 30_000 });
    expect(isLockedOut(third)).toBe(true);
    expect(localStorage.getItem('quillmer-pin-lockout:standalone:u1')).not.toBeNull();
    expect(readLockoutMirror('client:10.0.0.2:7420', 'u1').attempts).toBe(0);
    now += 30_000;
    expect(isLockedOut(third)).toBe(false);
    clearLockoutMirror('standalone', 'u1');
    expect(readLockoutMirror('standalone', 'u1').attempts).toBe(0);
  });

  it('reads an unreadable record as empty', () => {
    localStorage.setItem('quillmer-pin-lockout:standalone:u2', '{not json');
    expect(readLockoutMirror('standalone', 'u2')).toEqual({ attempts: 0, lockedUntil: 0 });
  });
});
