import { describe, expect, it } from 'vitest';
import { RowTexts } from './rowTexts';

const holding = (texts: RowTexts, needle: string) => {
  const rows: number[] = [];
  texts.forEachHolding(needle, (r) => rows.push(r));
  return rows;
};

describe('RowTexts', () => {
  const texts = new RowTexts(['surf excel', '', 'excel', 'xx surf surf', 'چائے', 'a\u0000b']);

  it.each<[string, string, number[]]>([
    ['each row holding the needle once, in row order', 'surf', [0, 3]],
    ['a row ending and the next starting are not one text', 'lexcel', []],
    ['a whole row', 'excel', [0, 2]],
    ['Urdu text', 'ائ', [4]],
    ['an empty needle: every row', '', [0, 1, 2, 3, 4, 5]],
    ['a needle holding the separator, looked for row by row', 'a\u0000b', [5]],
    ['nothing', 'zz', []],
  ])('%s', (_label, needle, rows) => {
    expect(holding(texts, needle)).toEqual(rows);
  });

  it('keeps the texts of a list whose rows read the same, and makes new ones when one changed', () => {
    const same = RowTexts.of(['surf excel', '', 'excel', 'xx surf surf', 'چائے', 'a\u0000b'], texts);
    expect(same).toBe(texts);
    const changed = RowTexts.of(['surf excel', 'surf'], texts);
    expect(changed).not.toBe(texts);
    expect(holding(changed, 'surf')).toEqual([0, 1]);
    expect(holding(new RowTexts([]), 'a')).toEqual([]);
  });
});
