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

describe('RowTexts looking among the rows of an earlier needle', () => {
  const rows = ['surf excel', 'sure', 'excel', 'xx surf surf', 'surfactant', 'چائے', 'چاي', 'علی', 'علي احمد', 'pack ۱۲', 'pack ١٢', 'pack 12', 'a\u0000b', ''];
  /** The rows a text holding the needle is at, found without any kept answer. */
  const fresh = (needle: string) => rows.flatMap((text, r) => (text.includes(needle) ? [r] : []));
  const SEQUENCES: [string, string[]][] = [
    ['a word typed letter by letter', ['s', 'su', 'sur', 'surf', 'surf ', 'surf e']],
    ['letters deleted back to an earlier text, and typed again', ['surf', 'sur', 'su', 's', 'su', 'surfa']],
    ['a text pasted over another', ['surf', 'excel', 'xx surf', 'act']],
    ['Urdu and Arabic letters', ['چ', 'چا', 'چائے', 'چاي', 'ع', 'علی', 'علي', 'علي احمد']],
    ['digits typed as Urdu, Arabic-Indic and Latin digits', ['۱', '۱۲', '١', '١٢', '1', '12', 'pack ۱']],
    ['a needle holding the separator after its parts', ['a', 'b', 'a\u0000b']],
    ['more needles than are kept, then one narrowing the first', ['c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'ex', 'exc']],
    ['an empty needle between others', ['e', '', 'ex', '']],
  ];
  it.each(SEQUENCES)('%s: each needle finds what a look over every row finds', (_label, needles) => {
    const texts = new RowTexts(rows);
    for (const needle of needles) expect(holding(texts, needle), JSON.stringify(needle)).toEqual(fresh(needle));
  });

  it('forgets the rows of texts that changed between two keys', () => {
    const before = new RowTexts(rows);
    expect(holding(before, 'surf')).toEqual([0, 3, 4]);
    const changed = rows.map((text) => (text === 'excel' ? 'surf excel' : text === 'surfactant' ? 'active' : text));
    const after = RowTexts.of(changed, before);
    expect(holding(after, 'surf')).toEqual([0, 2, 3]);
    expect(holding(after, 'surf e')).toEqual([0, 2]);
    // The same texts again keep the kept rows, which still hold.
    expect(RowTexts.of([...changed], after)).toBe(after);
    expect(holding(after, 'surf ex')).toEqual([0, 2]);
  });
});
