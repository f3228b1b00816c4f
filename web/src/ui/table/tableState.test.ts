// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import {
  createTableStateStore,
  GRID_PAGE_SIZES,
  nearestPageSize,
  readStoredTableState,
  TABLE_LISTS,
  TABLE_PAGE_SIZES,
} from './tableState';

afterEach(() => {
  localStorage.clear();
});

function store(name: string, envelope: unknown) {
  localStorage.setItem(`table-state-${name}`, typeof envelope === 'string' ? envelope : JSON.stringify(envelope));
}

describe('page sizes between the views', () => {
  it.each([
    [20, GRID_PAGE_SIZES, 18],
    [50, GRID_PAGE_SIZES, 36],
    [12, TABLE_PAGE_SIZES, 10],
    // 30 lies as near 24 as 36: the smaller wins.
    [30, GRID_PAGE_SIZES, 24],
    [36, TABLE_PAGE_SIZES, 40],
  ])('%s maps to %s', (size, sizes, expected) => {
    expect(nearestPageSize(size, sizes)).toBe(expected);
  });
});

describe('list state store', () => {
  it('starts from the defaults with the list overrides', () => {
    const sales = createTableStateStore('sales', TABLE_LISTS.sales).getState();
    expect(sales).toMatchObject({ pageIndex: 0, pageSize: 10, viewMode: 'table', globalFilter: '', sorting: [{ id: 'created_at', desc: true }] });
    expect(sales.virtualScroll).toBeUndefined();
  });

  it('keeps a column the list hides by default hidden, whatever was stored', () => {
    store('products', { state: { columnVisibility: { category_name: true, sku: false }, pageSize: 30 }, version: 0 });
    const s = createTableStateStore('products', TABLE_LISTS.products).getState();
    expect(s.columnVisibility).toEqual({ category_name: false, base_unit: false, sku: false });
    expect(s.pageSize).toBe(30);
  });

  it('persists only the table state, under "table-state-" and the list name', () => {
    const s = createTableStateStore('brands');
    s.getState().setPagination((p) => ({ pageIndex: p.pageIndex + 2, pageSize: 20 }));
    s.getState().setGlobalFilter('tea');
    const raw = JSON.parse(localStorage.getItem('table-state-brands') ?? 'null') as { state: Record<string, unknown>; version: number };
    expect(raw.version).toBe(0);
    expect(raw.state).toEqual({
      pageIndex: 2,
      pageSize: 20,
      sorting: [],
      rowSelection: {},
      columnVisibility: {},
      globalFilter: 'tea',
      columnFilters: [],
      viewMode: 'table',
    });
  });

  it.each([
    ['text that is not JSON', '{oops'],
    ['a list instead of an object', '[1,2]'],
  ])('starts from the defaults over %s', (_what, text) => {
    store('regions', text);
    expect(createTableStateStore('regions').getState()).toMatchObject({ pageIndex: 0, pageSize: 10, viewMode: 'table' });
  });

  it('drops stored fields of the wrong shape and keeps the rest', () => {
    expect(
      readStoredTableState({
        pageIndex: -1,
        pageSize: 0,
        sorting: [{ id: 'name', desc: false }, { id: 3 }, 'x'],
        rowSelection: { a: true, b: 'yes' },
        globalFilter: 7,
        viewMode: 'cards',
        virtualScroll: true,
        columnFilters: [{ id: 'status', value: ['active'] }, { value: 1 }],
      }),
    ).toEqual({
      sorting: [{ id: 'name', desc: false }],
      rowSelection: { a: true },
      virtualScroll: true,
      columnFilters: [{ id: 'status', value: ['active'] }],
    });
  });

  it('resets to the defaults and overrides but keeps visible columns, view and mode', () => {
    const s = createTableStateStore('promotions', TABLE_LISTS.promotions);
    s.getState().setTableState({
      pageIndex: 3,
      sorting: [{ id: 'name', desc: false }],
      globalFilter: 'eid',
      rowSelection: { p1: true },
      columnVisibility: { code: false },
      viewMode: 'grid',
      virtualScroll: true,
    });
    s.getState().resetTableState();
    expect(s.getState()).toMatchObject({
      pageIndex: 0,
      sorting: [{ id: 'priority', desc: true }],
      globalFilter: '',
      rowSelection: {},
      columnVisibility: { code: false },
      viewMode: 'grid',
      virtualScroll: true,
    });
  });
});
