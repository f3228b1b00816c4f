/**
 * Report files and table rules that need no database: the CSV bytes, the
 * day count, the table key of a header, sort values of cell texts, the
 * order of sorted rows, and the column preferences.
 */
import { beforeEach, describe, expect, it } from 'vitest';
import { installMemoryStorage } from '../../../test/database';
import { loadCatalogue } from '../../i18n/catalogues';
import { setMemoryLocale } from '../../i18n/locale';
import { csvFileText, rangeDayCount, toCsv } from './csv';
import { headerKey, sortedRowOrder, sortValueOf, usePrintColumnsStore, type RowForSort } from './printColumns';

installMemoryStorage();

describe('CSV', () => {
  it('writes every cell quoted, quotes doubled, CR LF between rows and no line end after the last', () => {
    const rows = [
      ['Name', 'Qty', 'Note'],
      ['Tea "Gold"', 2, null],
      ['چائے', 1.5, undefined],
      [true, '', 'a,b'],
    ];
    expect(toCsv(rows)).toBe('"Name","Qty","Note"\r\n"Tea ""Gold""","2",""\r\n"چائے","1.5",""\r\n"true","","a,b"');
    const bytes = [...new TextEncoder().encode(csvFileText([['x']]))];
    expect(bytes).toEqual([0xef, 0xbb, 0xbf, 0x22, 0x78, 0x22]);
  });

  it.each([
    ['=SUM(A1:A9)', "'=SUM(A1:A9)"],
    ['+92 300 1234567', "'+92 300 1234567"],
    ['-cmd|x', "'-cmd|x"],
    ['@risk', "'@risk"],
    ['\tpadded', "'\tpadded"],
    ['\rreturn', "'\rreturn"],
    ['-12.50', '-12.50'],
    ['+7', '+7'],
    ['-', "'-"],
    ['a=b', 'a=b'],
  ])('writes %j as %j so no spreadsheet runs it', (cell, written) => {
    expect(toCsv([[cell]])).toBe(`"${written.replace(/"/g, '""')}"`);
  });

  it.each([
    ['2024-03-01', '2024-03-01', 1],
    ['2024-03-01', '2024-03-31', 31],
    ['2024-02-01', '2024-03-01', 30],
  ])('%s to %s is %d days', (from, to, days) => {
    expect(rangeDayCount(from, to)).toBe(days);
  });
});

describe('table keys and sorting', () => {
  it('keys a table by the djb2 hash of its header text, in base 36', () => {
    // h = h × 33 + c over "[A]": 5381 → 177664 → 5862977 → 193478334.
    expect(headerKey('[A]')).toBe(`h:${(193478334).toString(36)}`);
    expect(headerKey('[Name][Qty]')).toBe(headerKey('[Name][Qty]'));
    expect(headerKey('[Name][Qty]')).not.toBe(headerKey('[Qty][Name]'));
    // Long headers wrap around 32 bits and still answer an unsigned key.
    expect(headerKey('[Customer][Region][Amount Owed][Payment Received]'.repeat(20))).toMatch(/^h:[0-9a-z]+$/);
  });

  it.each([
    ['15/12/2023', 2023_12_15_0000],
    ['02/01/2024 9:05 PM', 2024_01_02_2105],
    ['02/01/2024 12:10 AM', 2024_01_02_0010],
    ['Rs 1,200.50', 1200.5],
    ['Rs950', 950],
    ['-12%', -12],
    ['12% growth', 12],
    ['7 pcs', 7],
    ['', null],
    ['Ali Khan', 'ali khan'],
  ])('reads %j as %j', (text, value) => {
    expect(sortValueOf(text, 'Rs')).toBe(value);
  });

  it.each([
    ['ur', '02/01/2024 09:05 بعد دوپہر', 2024_01_02_2105],
    ['ur', '02/01/2024 09:05 قبل دوپہر', 2024_01_02_0905],
    ['ar', '02/01/2024 12:10 ص', 2024_01_02_0010],
    ['ar', '02/01/2024 03:30 م', 2024_01_02_1530],
    ['ar', '02/01/2024 03:30 PM', 2024_01_02_1530],
  ])('reads a time written in %s: %j as %j', async (locale, text, value) => {
    await loadCatalogue(locale);
    setMemoryLocale(locale);
    try {
      expect(sortValueOf(text, 'Rs')).toBe(value);
    } finally {
      setMemoryLocale('en');
    }
  });

  const rows = (...cells: (string[] | null)[]): RowForSort[] => cells.map((c) => ({ cells: c }));

  it('sorts dates, amounts and percentages by value, keeping rows of another shape and pinned rows in place', () => {
    const body: RowForSort[] = [
      { cells: ['02/01/2024', 'Rs 1,200', '12%'] },
      { cells: ['15/12/2023', 'Rs 950', '3%'] },
      { cells: ['Subtotal', 'Rs 2,150'] },
      { cells: ['10/01/2024', 'Rs 50', '40%'] },
      { cells: ['01/01/2020', 'Rs 9', '1%'], pinned: true },
      { cells: null },
    ];
    expect(sortedRowOrder(body, { col: 1, dir: 'asc' }, 'Rs')).toEqual([1, 0, 2, 3, 4, 5]);
    expect(sortedRowOrder(body, { col: 2, dir: 'asc' }, 'Rs')).toEqual([3, 1, 2, 0, 4, 5]);
    expect(sortedRowOrder(body, { col: 3, dir: 'desc' }, 'Rs')).toEqual([3, 0, 2, 1, 4, 5]);
    expect(sortedRowOrder(body, undefined)).toEqual([0, 1, 2, 3, 4, 5]);
  });

  it('keeps equal values in their order of arrival in both directions, and compares text without case or accents', () => {
    const body = rows(['b'], ['É'], ['a'], ['e'], ['B']);
    expect(sortedRowOrder(body, { col: 1, dir: 'asc' })).toEqual([2, 0, 4, 1, 3]);
    expect(sortedRowOrder(body, { col: 1, dir: 'desc' })).toEqual([1, 3, 0, 4, 2]);
  });
});

describe('column preferences', () => {
  beforeEach(() => {
    usePrintColumnsStore.setState({ hidden: {}, sort: {} });
  });

  it('keeps hidden columns ascending per table, dropping a table whose list empties', () => {
    const s = usePrintColumnsStore.getState();
    s.toggle('h:one', 3);
    s.toggle('h:one', 1);
    s.toggle('h:two', 2);
    expect(usePrintColumnsStore.getState().hidden).toEqual({ 'h:one': [1, 3], 'h:two': [2] });
    s.toggle('h:two', 2);
    s.clear('h:one');
    expect(usePrintColumnsStore.getState().hidden).toEqual({});
  });

  it('cycles a column through ascending, descending and unsorted; another column starts ascending', () => {
    const s = usePrintColumnsStore.getState();
    const seen = [];
    for (const col of [2, 2, 2, 2, 4]) {
      s.cycleSort('t', col);
      seen.push(usePrintColumnsStore.getState().sort.t ?? null);
    }
    expect(seen).toEqual([{ col: 2, dir: 'asc' }, { col: 2, dir: 'desc' }, null, { col: 2, dir: 'asc' }, { col: 4, dir: 'asc' }]);
  });
});
