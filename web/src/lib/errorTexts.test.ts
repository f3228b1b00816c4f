/**
 * Which failures are the query layer's: their texts hold the statement and
 * its values and must not reach a screen; a service's own code or text may.
 */
import { DrizzleQueryError } from 'drizzle-orm';
import { describe, expect, it } from 'vitest';
import { errorTextWithCauses, isQueryFailure } from './errorTexts';

const refused = new Error('purchase refused by a trigger');
const wrapped = new DrizzleQueryError('insert into "purchases" ("id", "note") values (?, ?)', ['p1', 'a private note'], refused);

describe('isQueryFailure', () => {
  it.each([
    { name: 'the query layer\'s own error', error: wrapped, query: true },
    { name: 'a service error wrapping it', error: new Error('saving failed', { cause: wrapped }), query: true },
    { name: 'the same text passed on without its class', error: new Error(wrapped.message), query: true },
    { name: 'a service code', error: new Error('EDIT_BELOW_RETURNED_QTY'), query: false },
    { name: 'a translated service text', error: new Error('Supplier is required'), query: false },
    { name: 'the database\'s reason on its own', error: refused, query: false },
    { name: 'a thrown string', error: 'Failed query: select 1', query: false },
    { name: 'nothing', error: undefined, query: false },
  ])('$name', ({ error, query }) => {
    expect(isQueryFailure(error)).toBe(query);
  });

  it('keeps the statement, its values and the reason for the log', () => {
    const text = errorTextWithCauses(wrapped);
    expect(text).toContain('insert into "purchases"');
    expect(text).toContain('a private note');
    expect(text).toContain(refused.message);
  });
});
