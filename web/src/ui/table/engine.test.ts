/**
 * The table engine's search and ordering: the prepared search (character
 * masks, each field graded once) answers the same rows and scores as grading
 * every field, in either search mode and in Urdu and Arabic as in Latin;
 * a word typed a key at a time, each key looking among the rows the last
 * one kept where the queries allow it, answers what a search of every row
 * does; and a page ordered alone equals that page of the full order.
 */
import { describe, expect, it } from 'vitest';
import { MATCH_FLOOR, prepareField, prepareQuery, queryNarrows, scoreMatch, type PreparedField } from '../match/textMatch';
import { rowMasksOf, SearchFieldCache, searchRows, sortRows, type DataTableColumn, type DataTableRow } from './engine';
import { FirstKeyAnswers, NarrowingSearch } from './tablePipeline';

interface Item {
  id: string;
  name: string;
  sku: string;
  brand: string;
  qty: number;
}

const NAMES = ['Coca Cola 1.5L', 'Cola Next', 'Dalda Cooking Oil', 'Surf Excel 500g', 'Lipton Yellow Label', 'Café Blend', 'Tapal Danedar', 'احمد علی', 'دودھ پیک', 'كتاب مدرسة'];
const items: Item[] = Array.from({ length: 400 }, (_, i) => ({
  id: `i${String(i)}`,
  name: `${NAMES[i % NAMES.length] ?? ''} ${String(i % 13)}`,
  sku: `SK-${String(i % 37)}${i % 3 === 0 ? 'x' : ''}`,
  brand: i % 5 === 0 ? 'Unilever' : 'Local',
  qty: (i * 7) % 23,
}));
const rows: DataTableRow<Item>[] = items.map((original, index) => ({ id: original.id, index, original }));
const column = (id: keyof Item): DataTableColumn<Item> =>
  ({ id, columnDef: { accessorKey: id }, getValue: (row: Item) => row[id] }) as unknown as DataTableColumn<Item>;
const columnOf = (id: string) => (['name', 'sku', 'brand', 'qty'].includes(id) ? column(id as keyof Item) : undefined);
const fields = new SearchFieldCache<Item>().fieldsOfRows(rows, ['name', 'sku', 'brand'], columnOf);

/** The same fields with their masks cleared of meaning: every field is graded. */
const unmasked = fields.map((list) => list.map((f): PreparedField => ({ f: f.f, c: f.c, weight: f.weight, mask: -1 })));

const QUERIES = ['c', 'co', 'cola', 'cc', 'sk-1', 'sk1x', 'dco', 'uni', 'cafe', 'coca 5', 'lipton label', 'zq', 'oil 12', '500', 'احمد', 'علي', 'کتاب', 'مدرسہ', 'دودھ پ', 'احمد 1', 'ا'];

describe('searchRows over prepared fields', () => {
  it.each(QUERIES)('answers the same rows and scores for %j as grading every field', (text) => {
    const query = prepareQuery(text);
    for (const mode of ['score', 'includes'] as const) {
      const masked = searchRows(rows, query, mode, (row) => fields[row.index] ?? []);
      const graded = searchRows(rows, query, mode, (row) => unmasked[row.index] ?? []);
      // Narrowed by the rows' masks made ahead, as the table does.
      const narrowed = searchRows(rows, query, mode, (row) => fields[row.index] ?? [], rowMasksOf(fields));
      expect(masked.rows.map((r) => r.id)).toEqual(graded.rows.map((r) => r.id));
      expect(masked.scores).toEqual(graded.scores);
      expect(narrowed).toEqual(graded);
    }
  });

  // A name in Urdu or Arabic script is found as a Latin one is, its letter variants and marks folded.
  it.each([
    ['احمد', 'احمد علی'],
    ['علي', 'احمد علی'],
    ['أحمد', 'احمد علی'],
    ['کتاب', 'كتاب مدرسة'],
    ['مدرسہ', 'كتاب مدرسة'],
    ['دودھ پ', 'دودھ پیک'],
  ])('finds %j in rows named %j, and only there', (text, name) => {
    for (const mode of ['score', 'includes'] as const) {
      const found = searchRows(rows, prepareQuery(text), mode, (row) => fields[row.index] ?? []).rows;
      expect(found.length).toBe(items.filter((item) => item.name.startsWith(name)).length);
      expect(found.every((row) => row.original.name.startsWith(name))).toBe(true);
    }
  });

  it('grades a field lacking one typed character as no match, and one holding them all as before', () => {
    const [name] = fields[0] ?? [];
    if (!name) throw new Error('no prepared name');
    expect(scoreMatch(name, prepareQuery('coz'))).toBe(0);
    expect(scoreMatch(name, prepareQuery('coca'))).toBeGreaterThan(0.8);
  });

  it('keeps a row object prepared across a new list and prepares a new object afresh', () => {
    const cache = new SearchFieldCache<Item>();
    const [kept, replaced] = rows;
    if (!kept || !replaced) throw new Error('no rows');
    const first = cache.fieldsOfRows([kept, replaced], ['name'], columnOf);
    const changed: Item = { id: 'i1', name: 'Renamed', sku: 'SK-1', brand: 'Local', qty: 7 };
    const second = cache.fieldsOfRows([kept, { id: 'i1', index: 1, original: changed }], ['name'], columnOf);
    expect(second[0]).toBe(first[0]);
    expect(second[1]?.[0]?.f).toBe('renamed');
  });
});

describe('a word typed a key at a time', () => {
  const WORDS = ['cola', 'coca 5', 'sk-12x', 'sk1x', 'dalda', 'dco', 'uni', 'cafe', '500g', 'احمد', 'مدرسہ', 'lipton label'];
  it.each(WORDS)('answers for every key of %j the rows and scores of a search of every row', (word) => {
    const masks = rowMasksOf(fields);
    // The table's own search, which looks among the rows the last key kept where the queries allow it.
    const search = new NarrowingSearch<Item>();
    for (let end = 1; end <= word.length; end += 1) {
      const query = prepareQuery(word.slice(0, end));
      const narrowed = search.search(rows, query, 'includes', (row) => fields[row.index] ?? [], masks);
      expect(narrowed).toEqual(searchRows(rows, query, 'includes', (row) => unmasked[row.index] ?? []));
    }
  });

  it.each([
    ['co', 'cola', true],
    ['199', '1998', true],
    ['ا', 'احمد', true],
    ['sk-12', 'sk-12x', true],
    ['sk-1', 'sk-12', false],
    // Three characters in two runs are not graded by their segments, as four are: "ab12" may match where "ab1" does not.
    ['ab1', 'ab12', false],
    ['cola', 'col', false],
    ['coca', 'coca 5', false],
    ['', 'c', false],
  ])('%j narrows to %j: %s', (prev, next, narrows) => {
    expect(queryNarrows(prepareQuery(prev), prepareQuery(next))).toBe(narrows);
  });

  it('finds the field that "ab12" matches and "ab1" does not when the keys are typed in turn', () => {
    const field = prepareField('AB-X-12');
    expect(scoreMatch(field, prepareQuery('ab12'))).toBeGreaterThanOrEqual(MATCH_FLOOR);
    expect(scoreMatch(field, prepareQuery('ab1'))).toBeLessThan(MATCH_FLOOR);
    const one: DataTableRow<Item>[] = [{ id: 'abx', index: 0, original: { id: 'abx', name: 'AB-X-12', sku: '', brand: '', qty: 0 } }];
    const search = new NarrowingSearch<Item>();
    const typed = ['a', 'ab', 'ab1', 'ab12'].map((text) => search.search(one, prepareQuery(text), 'includes', () => [field]).rows.length);
    expect(typed).toEqual([1, 1, 0, 1]);
  });
});

describe('one-character answers made ahead', () => {
  const fieldsOf = (row: DataTableRow<Item>) => fields[row.index] ?? [];
  // Every character the fields hold, and typed forms that fold to one of them (capitals, marks, Arabic and Urdu letters).
  const held = [...new Set(fields.flatMap((list) => list.flatMap((f) => f.c.split(''))))];
  const typed = [...held, 'C', 'É', 'ي', 'ی', 'ك', 'ک', 'ہ', 'ة', 'q', '-', ' '];
  /** Made as the page makes them, over as many idle steps as it takes when each step lets `slices` slices through. */
  function madeAhead(mode: 'score' | 'includes', slices: number, list = rows) {
    const answers = new FirstKeyAnswers<Item>(list, mode, fieldsOf, () => rowMasksOf(fields));
    let steps = 0;
    for (;;) {
      let left = slices;
      steps += 1;
      if (answers.make(() => (left-- > 0 ? 10 : 0))) return { answers, steps };
      if (steps > 10_000) throw new Error('never made');
    }
  }

  it.each([
    ['score', 1],
    ['includes', 1],
    ['includes', 1000],
  ] as const)('answer every one-character query in %s mode as a search of every row does (%i slices a step)', (mode, slices) => {
    // Many small lists of rows: more rows than one slice holds.
    const many = Array.from({ length: 5 }, (_, k) => rows.map((r) => ({ ...r, id: `${r.id}-${String(k)}` }))).flat();
    const { answers, steps } = madeAhead(mode, slices, many);
    if (slices === 1) expect(steps).toBeGreaterThan(held.length);
    for (const ch of typed) {
      const query = prepareQuery(ch);
      const made = answers.answer(query);
      if (!held.includes(query.text) || query.compact !== query.text) {
        expect(made, ch).toBeUndefined();
        continue;
      }
      expect(made, ch).toEqual(searchRows(many, query, mode, (row) => unmasked[row.index] ?? []));
    }
  });

  it('answers nothing before it is made, and nothing for a query longer than one character', () => {
    const answers = new FirstKeyAnswers<Item>(rows, 'includes', fieldsOf);
    expect(answers.answer(prepareQuery('c'))).toBeUndefined();
    answers.make(() => 0);
    expect(answers.answer(prepareQuery('c'))).toBeUndefined();
    while (!answers.make(() => 10));
    expect(answers.answer(prepareQuery('c'))?.rows.length).toBeGreaterThan(0);
    expect(answers.answer(prepareQuery('co'))).toBeUndefined();
    expect(answers.answer(prepareQuery('c o'))).toBeUndefined();
  });

  it('a first key takes its rows from them without reading a row, and the keys after it narrow as before', () => {
    const { answers } = madeAhead('includes', 1000);
    const masks = rowMasksOf(fields);
    for (const word of ['cola', 'sk-12x', 'احمد', '500g']) {
      let read = 0;
      const counted = (row: DataTableRow<Item>) => {
        read += 1;
        return fields[row.index] ?? [];
      };
      const search = new NarrowingSearch<Item>();
      search.search(rows, prepareQuery(''), 'includes', counted, masks, answers);
      for (let end = 1; end <= word.length; end += 1) {
        const query = prepareQuery(word.slice(0, end));
        read = 0;
        const found = search.search(rows, query, 'includes', counted, masks, answers);
        expect(found, word.slice(0, end)).toEqual(searchRows(rows, query, 'includes', (row) => unmasked[row.index] ?? []));
        if (end === 1) expect(read, word).toBe(0);
      }
    }
  });
});

describe('sortRows with a limit', () => {
  const query = prepareQuery('co');
  const searched = searchRows(rows, query, 'score', (row) => fields[row.index] ?? []);
  it.each([
    ['by score', []],
    ['by score, then quantity descending', [{ id: 'qty', desc: true }]],
    ['by score, then brand', [{ id: 'brand', desc: false }]],
  ])('orders the first rows %s exactly as the full order', (_name, sorting) => {
    const full = sortRows(searched.rows, sorting, columnOf, searched.scores);
    for (const limit of [1, 25, 60, searched.rows.length + 5]) {
      expect(sortRows(searched.rows, sorting, columnOf, searched.scores, limit).map((r) => r.id)).toEqual(
        full.slice(0, limit).map((r) => r.id),
      );
    }
  });

  it('keeps rows that tie in their given order', () => {
    const all = sortRows(rows, [{ id: 'brand', desc: false }], columnOf);
    const locals = all.filter((r) => r.original.brand === 'Local').map((r) => r.index);
    expect(locals).toEqual([...locals].sort((a, b) => a - b));
    expect(sortRows(rows, [{ id: 'brand', desc: false }], columnOf, undefined, 10).map((r) => r.id)).toEqual(all.slice(0, 10).map((r) => r.id));
  });
});
