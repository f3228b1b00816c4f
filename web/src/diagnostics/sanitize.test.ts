import { describe, expect, it } from 'vitest';
import { cutText, isSecretKey, redactText, REDACTED, sanitize, shortForm } from './sanitize';

describe('secret key names', () => {
  it.each([
    ['dbKey', true],
    ['api_key', true],
    ['sessionToken', true],
    ['pins', true],
    ['PIN', true],
    ['passphrase', true],
    ['Authorization', true],
    ['x-auth-token', true],
    ['keyboard', false],
    ['monkey', false],
    ['authorName', false],
    ['name', false],
    ['pinned', false],
  ])('%s → %s', (key, secret) => {
    expect(isSecretKey(key)).toBe(secret);
  });
});

describe('secrets inside texts', () => {
  it.each([
    ['token=abc123', `token=${REDACTED}`],
    ['launch #token=9f8e7d&window=main', `launch #token=${REDACTED}&window=main`],
    ['pin: 12345 rejected', `pin: ${REDACTED} rejected`],
    ['{"passphrase":"open sesame","name":"Ali"}', `{"passphrase":"${REDACTED} sesame","name":"Ali"}`],
    ['Authorization: Bearer eyJhbGciOi.xyz', `Authorization: Bearer ${REDACTED}`],
    ['GET /ipc with Bearer abc.def-123', `GET /ipc with Bearer ${REDACTED}`],
    [`key ${'ab'.repeat(32)} loaded`, `key ${REDACTED} loaded`],
    ['sessionToken=zzz; path=/', `sessionToken=${REDACTED}; path=/`],
    ['Incorrect PIN. 2 attempts left', 'Incorrect PIN. 2 attempts left'],
    ['keyboard=us, author: Ali, at 12:30', 'keyboard=us, author: Ali, at 12:30'],
  ])('%s', (input, output) => {
    expect(redactText(input)).toBe(output);
  });
});

class Cart {
  items: string[] = [];
}

describe('sanitising values', () => {
  it('redacts secret keys and keeps the others', () => {
    expect(sanitize({ sessionToken: 'abc', name: 'Ali', nested: { dbKey: 'k', ok: 1 } })).toEqual({
      sessionToken: REDACTED,
      name: 'Ali',
      nested: { dbKey: REDACTED, ok: 1 },
    });
  });

  it('redacts secrets written into text values', () => {
    expect(sanitize({ url: 'http://127.0.0.1:5000/#token=secret' })).toEqual({ url: `http://127.0.0.1:5000/#token=${REDACTED}` });
  });

  it('marks a circular reference and stops at depth four', () => {
    const loop: Record<string, unknown> = { a: 1 };
    loop.self = loop;
    expect(sanitize(loop)).toEqual({ a: 1, self: '[circular]' });
    const deep = { l1: { l2: { l3: { l4: { l5: { l6: 1 } } } } } };
    expect(sanitize(deep)).toEqual({ l1: { l2: { l3: { l4: '[depth limit]' } } } });
    // The same object twice side by side is not a cycle.
    const shared = { v: 1 };
    expect(sanitize({ a: shared, b: shared })).toEqual({ a: { v: 1 }, b: { v: 1 } });
  });

  it('bounds texts, lists and objects', () => {
    expect(sanitize('x'.repeat(450))).toBe(`${'x'.repeat(400)}…(+50)`);
    const list = sanitize(Array.from({ length: 35 }, (_, i) => i)) as unknown[];
    expect(list).toHaveLength(31);
    expect(list[30]).toBe('…(+5 more)');
    const wide = sanitize(Object.fromEntries(Array.from({ length: 45 }, (_, i) => [`k${i}`, i]))) as Record<string, unknown>;
    expect(Object.keys(wide)).toHaveLength(41);
    expect(wide['…']).toBe('(more keys omitted)');
  });

  it.each([
    ['a big integer', 12n, '12n'],
    ['a named function', function save() {
      return 0;
    }, '[function save]'],
    ['an anonymous function', (() => () => 0)(), '[function anonymous]'],
    ['a symbol', Symbol('s'), 'Symbol(s)'],
    ['a date', new Date(Date.UTC(2024, 2, 1)), '2024-03-01T00:00:00.000Z'],
    ['a map', new Map([[1, 1], [2, 2], [3, 3]]), '[Map size=3]'],
    ['a set', new Set([1]), '[Set size=1]'],
    ['a class instance', new Cart(), '[Cart]'],
  ])('turns %s into text', (_case, value, expected) => {
    expect(sanitize(value)).toBe(expected);
  });

  it('keeps an error as name, message, stack, code and cause', () => {
    const cause = new Error('disk');
    const err = Object.assign(new TypeError('bad pin=1234', { cause }), { code: 'E1' });
    const out = sanitize(err) as Record<string, unknown>;
    expect(out).toMatchObject({ name: 'TypeError', message: `bad pin=${REDACTED}`, code: 'E1' });
    expect(typeof out.stack).toBe('string');
    expect(out.cause).toMatchObject({ name: 'Error', message: 'disk' });
  });
});

describe('cut marker and short forms', () => {
  it('says how many characters were cut', () => {
    expect(cutText('a'.repeat(1500), 1000)).toBe(`${'a'.repeat(1000)}…(+500)`);
    expect(cutText('short', 1000)).toBe('short');
  });

  it.each([
    [null, 'null'],
    [undefined, 'undefined'],
    ['text', 'text'],
    [3, '3'],
    [false, 'false'],
    [new RangeError('too far'), 'RangeError: too far'],
    [{ a: 1, token: 'x' }, `{"a":1,"token":"${REDACTED}"}`],
  ])('%s', (value, expected) => {
    expect(shortForm(value)).toBe(expected);
  });
});
