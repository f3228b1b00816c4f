import { describe, expect, it } from 'vitest';
import { rankSuggestions, type SuggestionItem } from './suggestions';

const people: SuggestionItem[] = [
  { id: 'a', name: 'محمد احمد', meta: '03001112223' },
  { id: 'b', name: 'احمد علی', meta: '03211234567' },
  { id: 'c', name: 'Ahmad Traders' },
  { id: 'd', name: 'عَلِیّ حسن' },
  { id: 'e', name: 'أحمد الخطيب' },
];

describe('rankSuggestions in Urdu and Arabic script', () => {
  it.each([
    // Vowel marks and the hamza over alif do not count: أحمد and احمد are one name.
    ['احمد', ['b', 'e', 'a']],
    ['أحمد', ['b', 'e', 'a']],
    ['علی', ['d', 'b']],
    [' حسن ', ['d']],
    ['زید', []],
  ])('%j lists %j: the name that starts with it first', (text, ids) => {
    expect(rankSuggestions(people, text, (p) => p).map((p) => p.id)).toEqual(ids);
  });

  it('still finds Latin names and phone numbers as before, and lists all for a blank text', () => {
    expect(rankSuggestions(people, 'ahmad', (p) => p).map((p) => p.id)).toEqual(['c']);
    expect(rankSuggestions(people, '0321', (p) => p).map((p) => p.id)).toEqual(['b']);
    expect(rankSuggestions(people, '  ', (p) => p)).toHaveLength(5);
  });
});
