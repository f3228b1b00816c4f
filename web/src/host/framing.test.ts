import { describe, expect, it } from 'vitest';
import { argumentsJson } from './framing';

/** The arguments' text as every call wrote it before: byte arrays as number lists, wherever they are. */
const withReplacer = (args: Record<string, unknown> | undefined) =>
  JSON.stringify(args ?? {}, (_key, value: unknown) => (value instanceof Uint8Array ? [...value] : value));

describe('a call\'s arguments as JSON text', () => {
  it.each<[string, Record<string, unknown> | undefined]>([
    ['none', undefined],
    ['a statement and its values', { txId: 7, query: 'INSERT INTO t (a, b) VALUES (?, ?)', values: ['چائے', null, 12.5, true, -0, '"q"'] }],
    ['bytes at the top', { file: new Uint8Array([0, 1, 255]) }],
    ['bytes deep in a list', { values: [1, [2, { blob: new Uint8Array([9, 8]) }]] }],
    ['a date', { at: new Date(Date.UTC(2026, 11, 25, 10, 0, 0)) }],
    ['undefined values and empty lists', { a: undefined, b: [], c: {}, d: [undefined] }],
    ['another typed array', { ints: new Int16Array([1, -2]) }],
  ])('%s: the same text as the replacer wrote', (_name, args) => {
    expect(argumentsJson(args)).toBe(withReplacer(args));
  });
});
