/**
 * The export codes: the allocator's probing table, the reserved region 0,
 * the overflow past 9,999, and the mapper's codes as a function of the set
 * of ids (the same in every file of one data set); the file-name prefix and
 * the category code.
 */
import { describe, expect, it } from 'vitest';
import { createExportCodeMapper, customerCategoryExportCode, ExportCodeAllocator, specialExportFileName } from './codes';
import { fixtureData } from './fixture';

describe('ExportCodeAllocator', () => {
  it.each([
    ['the last four digits, then the next free number', [], ['c-1234', 'x-01234'], ['1234', '1235']],
    ['an id without digits, allocated third, probes from 3', [], ['a-1', 'b-2', 'walk-in'], ['0001', '0002', '0003']],
    ['an id without digits whose count is taken probes on', [], ['a-3', 'b-2', 'walk-in'], ['0003', '0002', '0004']],
    ['a customer id ending 0000 gets 0000', [], ['c-90000'], ['0000']],
    ['a region id ending 0000 gets 0001 when 0 is reserved', [0], ['r-10000'], ['0001']],
    ['probing wraps from 9999 to 0', [9_999], ['z-9999'], ['0000']],
    ['fewer than four digits are used whole', [], ['v-7', 'v-07'], ['0007', '0008']],
  ])('%s', (_case, reserved: number[], ids: string[], codes: string[]) => {
    const allocator = new ExportCodeAllocator(reserved);
    expect(ids.map((id) => allocator.code(id))).toEqual(codes);
    // Asking again answers the same code.
    expect(ids.map((id) => allocator.code(id))).toEqual(codes);
  });

  it('hands out 10000, 10001, … once every four-digit code is taken, and never fails', () => {
    const allocator = new ExportCodeAllocator();
    allocator.seed(Array.from({ length: 10_000 }, (_, i) => `c-${i}`));
    expect(allocator.code('c-0')).toBe('0000');
    expect(allocator.code('c-9999')).toBe('9999');
    expect([allocator.code('late-1'), allocator.code('late'), allocator.code('late-1')]).toEqual(['10000', '10001', '10000']);
  });
});

describe('createExportCodeMapper', () => {
  it('gives every id the same code whatever order the files ask in, "0000" for no region', () => {
    const data = fixtureData();
    const a = createExportCodeMapper(data);
    const b = createExportCodeMapper(data);
    expect(['c-3', 'c-2', 'c-1234'].map((id) => b.customer(id))).toEqual(['0003', '0002', '1234']);
    expect(['c-1234', 'c-2', 'c-3'].map((id) => a.customer(id))).toEqual(['1234', '0002', '0003']);
    expect([a.region('r-7'), a.region(null), a.region('')]).toEqual(['0007', '0000', '0000']);
    expect(['v-13', 'v-10', 'v-12'].map((id) => a.variant(id))).toEqual(['0013', '0010', '0012']);
  });

  it('seeds in code-unit order of the ids, so x-01234 loses 1234 to c-1234 wherever it stands in the data', () => {
    const data = fixtureData();
    data.customers = [
      { id: 'x-01234', name: 'A', category: null, address: null, region_id: null, region_name: null },
      { id: 'c-1234', name: 'B', category: null, address: null, region_id: null, region_name: null },
    ];
    data.salesLines = [];
    const codes = createExportCodeMapper(data);
    expect([codes.customer('x-01234'), codes.customer('c-1234')]).toEqual(['1235', '1234']);
  });
});

describe('names and category codes', () => {
  it.each([
    [' ab12 ', 'CUST.txt', 'AB12CUST.txt'],
    ['ab12', 'SAS.zip', 'AB12SAS.zip'],
    ['', 'INV.txt', 'INV.txt'],
  ])('DSTBID %j before %s gives %s', (dstbid, base, name) => {
    expect(specialExportFileName({ dstbid }, base)).toBe(name);
  });

  it.each([
    ['pharmacy', '05'],
    ['other', '22'],
    ['no-such-category', '00'],
    ['', '00'],
    [null, '00'],
  ])('category %j has the code %s', (category, code) => {
    expect(customerCategoryExportCode(category)).toBe(code);
  });
});
