import { describe, expect, it } from 'vitest';
import { matchesTxnSearch } from './txnSearch';

describe('the ledger search', () => {
  const entry = { id: 'abc-123', txn_no: 'CTX-000042', reference: 'INV-A1-7', note: 'Paid by Bilal' };
  it.each([
    ['', true],
    ['ctx-0000', true],
    ['CTX42', true],
    ['#000042', true],
    ['ABC1', true],
    ['inv7', true],
    ['bilal', true],
    ['#Paid by', true],
    ['STX42', false],
    // Digits typed on an Arabic or Urdu keyboard are the same digits.
    ['٤٢', true],
    ['۰۰۰۰۴۲', true],
    ['CTX٤٢', true],
    ['٤٣', false],
  ])('matching %j is %s', (term, expected) => {
    expect(matchesTxnSearch(entry, term)).toBe(expected);
  });

  it('finds a note by words in Urdu rather than showing everything', () => {
    const rent = { id: 'r1', txn_no: 'CTX-1', note: 'دکان کا کرایہ' };
    const salary = { id: 's1', txn_no: 'CTX-2', note: 'تنخواہ' };
    expect([rent, salary].filter((e) => matchesTxnSearch(e, 'کرایہ')).map((e) => e.id)).toEqual(['r1']);
    expect([rent, salary].filter((e) => matchesTxnSearch(e, '#تنخواہ')).map((e) => e.id)).toEqual(['s1']);
  });
});
