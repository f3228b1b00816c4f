// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DataTable, type BulkAction } from './DataTable';
import type { DataTableColumnDef } from './engine';
import { FacetedFilter } from './FacetedFilter';
import { RowActions, type RowAction } from './RowActions';
import { SortableHeader } from './SortableHeader';
import { createTableStateStore, TABLE_LISTS, type TableStateStore } from './tableState';

afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.unstubAllGlobals();
});

interface Item {
  id: string;
  name: string;
  sku: string;
  category_name: string;
  status: string;
}

const COLUMNS: DataTableColumnDef<Item>[] = [
  { accessorKey: 'name', header: ({ column }) => <SortableHeader column={column} title="Name" /> },
  { accessorKey: 'sku', header: 'SKU' },
  { accessorKey: 'category_name' },
  { accessorKey: 'status', meta: { title: 'State' } },
];

function items(n: number): Item[] {
  return Array.from({ length: n }, (_, i) => ({
    id: `v${i + 1}`,
    name: `Item ${String(i + 1).padStart(2, '0')}`,
    sku: `SKU-${i + 1}`,
    category_name: i % 2 ? 'Dairy' : 'Snacks',
    status: i % 3 ? 'active' : 'inactive',
  }));
}

function memory(overrides = {}): TableStateStore {
  return createTableStateStore(null, overrides);
}

const names = () => screen.queryAllByRole('row').slice(1).map((r) => within(r).queryAllByRole('cell')[0]?.textContent.replace(/^\d+/, ''));
const page = () => document.querySelector('[data-slot="data-table-page"]')?.textContent;
const search = () => screen.getByRole('searchbox', { name: 'Search…' });

/** Makes the viewport narrow (phones) or wide for `useIsMobile`. */
function viewport(width: number) {
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: width <= Number(/max-width: (\d+)px/.exec(query)?.[1]),
    media: query,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
  }));
}

describe('paging and search', () => {
  it('returns to the first page when a query is typed, and stays there when it is cleared', () => {
    const store = memory();
    render(<DataTable columns={COLUMNS} data={items(25)} tableStore={store} />);
    expect(page()).toBe('1 / 3');
    fireEvent.click(screen.getByRole('button', { name: 'Next page' }));
    fireEvent.click(screen.getByRole('button', { name: 'Next page' }));
    expect(page()).toBe('3 / 3');
    expect(screen.getByRole('button', { name: 'Next page' })).toHaveProperty('disabled', true);
    expect(names()).toEqual(['Item 21', 'Item 22', 'Item 23', 'Item 24', 'Item 25']);
    fireEvent.change(search(), { target: { value: 'item 2' } });
    expect(page()).toBe('1 / 1');
    fireEvent.click(screen.getByRole('button', { name: 'Clear search' }));
    expect(store.getState().pageIndex).toBe(0);
    expect(page()).toBe('1 / 3');
  });

  it('redraws the rows a key finds, not the rows it leaves, when the key is typed', () => {
    let drawn = 0;
    const columns: DataTableColumnDef<Item>[] = [{ accessorKey: 'name', cell: ({ row }) => { drawn += 1; return row.original.name; } }, ...COLUMNS.slice(1)];
    render(<DataTable columns={columns} data={items(25)} tableStore={memory()} />);
    expect(names()).toHaveLength(10);
    drawn = 0;
    fireEvent.change(search(), { target: { value: 'item 2' } });
    const shown = names();
    expect(shown.length).toBeGreaterThan(0);
    expect(shown.length).toBeLessThan(10);
    expect(drawn).toBe(shown.length);
  });

  it('ranks an exact hit on a later field above a prefix hit on the first, ahead of the user sorting', () => {
    const data: Item[] = [
      { id: 'a', name: 'Teapot', sku: 'TP-1', category_name: '', status: '' },
      { id: 'b', name: 'Green', sku: 'tea', category_name: '', status: '' },
      { id: 'c', name: 'Toffee Bar', sku: 'X', category_name: '', status: '' },
    ];
    render(
      <DataTable
        columns={COLUMNS}
        data={data}
        searchFields={['name', 'sku']}
        tableStore={memory({ sorting: [{ id: 'name', desc: false }], globalFilter: 'tea' })}
      />,
    );
    // "Toffee Bar" holds t, e and a only as a loose subsequence: below the floor.
    expect(names()).toEqual(['Green', 'Teapot']);
  });

  it.each([
    ['score', ['Olpers Milk']],
    ['includes', []],
  ] as const)('in %s mode a query whose words match different fields finds %j', (mode, expected) => {
    const data: Item[] = [{ id: 'o', name: 'Olpers Milk', sku: 'SKU-1500ML', category_name: '', status: '' }];
    render(<DataTable columns={COLUMNS} data={data} searchMode={mode} tableStore={memory({ globalFilter: 'olpers 1500ml' })} />);
    expect(names().filter(Boolean)).toEqual(expected);
  });

  it('searches record fields that are not columns', () => {
    const data = [
      { id: '1', name: 'Pen', barcode: '8964000111' },
      { id: '2', name: 'Ink', barcode: '8964000222' },
    ];
    render(
      <DataTable
        columns={[{ accessorKey: 'name' }]}
        data={data}
        searchFields={['name', 'barcode']}
        tableStore={memory({ globalFilter: '8964000222' })}
      />,
    );
    expect(names()).toEqual(['Ink']);
  });

  it('puts the focus into the search field on a wide screen, unless a field already has it', () => {
    render(
      <>
        <input aria-label="elsewhere" />
        <DataTable columns={COLUMNS} data={items(3)} />
      </>,
    );
    expect(document.activeElement).toBe(search());
    cleanup();
    render(<input aria-label="elsewhere" autoFocus />);
    const other = screen.getByLabelText('elsewhere');
    render(<DataTable columns={COLUMNS} data={items(3)} />);
    expect(document.activeElement).toBe(other);
    cleanup();
    // A popover opened before the table arrived keeps the focus, and stays open.
    render(<div role="dialog"><button type="button" autoFocus>day</button></div>);
    const day = screen.getByText('day');
    render(<DataTable columns={COLUMNS} data={items(3)} />);
    expect(document.activeElement).toBe(day);
  });
});

describe('views', () => {
  it.each([
    [20, 18],
    [50, 36],
  ])('with %s rows per page the card view shows %s', (size, expected) => {
    const store = memory({ pageSize: size, pageIndex: 1 });
    render(<DataTable columns={COLUMNS} data={items(80)} tableStore={store} />);
    fireEvent.click(screen.getByRole('button', { name: 'Grid view' }));
    expect(store.getState()).toMatchObject({ viewMode: 'grid', pageSize: expected, pageIndex: 0 });
    expect(document.querySelectorAll('[data-slot="data-table-card"]')).toHaveLength(expected);
  });

  it('goes back from 12 cards to 10 rows', () => {
    const store = memory({ viewMode: 'grid', pageSize: 12 });
    render(<DataTable columns={COLUMNS} data={items(30)} tableStore={store} />);
    fireEvent.click(screen.getByRole('button', { name: 'Table view' }));
    expect(store.getState().pageSize).toBe(10);
  });

  it('draws only the rows in view in the scroll mode, and counts all of them', () => {
    render(<DataTable columns={COLUMNS} data={items(500)} tableStore={memory({ virtualScroll: true })} />);
    const drawn = screen.getAllByRole('row').length - 1;
    expect(drawn).toBeGreaterThan(0);
    expect(drawn).toBeLessThan(50);
    expect(document.querySelector('[data-slot="data-table-footer"]')?.textContent).toBe('500');
    expect(screen.queryByRole('button', { name: 'Next page' })).toBeNull();
  });

  it('shows placeholders while loading and the empty texts without rows', () => {
    const { rerender } = render(<DataTable columns={COLUMNS} data={[]} loading />);
    expect(document.querySelectorAll('[data-slot="data-table-loading"] tr')).toHaveLength(10);
    // Read out once as loading, not as ten rows of empty cells.
    expect(screen.getByRole('status', { name: 'Loading…' }).getAttribute('data-slot')).toBe('data-table-loading');
    // A page with its own words for its loading list says them.
    rerender(<DataTable columns={COLUMNS} data={[]} loading loadingLabel="Loading items" />);
    expect(screen.getByRole('status', { name: 'Loading items' }).getAttribute('data-slot')).toBe('data-table-loading');
    rerender(<DataTable columns={COLUMNS} data={[]} />);
    expect(screen.getByText('No results')).toBeTruthy();
    expect(screen.getByText('Try another word or clear the filters.')).toBeTruthy();
    rerender(<DataTable columns={COLUMNS} data={[]} emptyState={<p>No brands yet</p>} />);
    expect(screen.getByText('No brands yet')).toBeTruthy();
  });

  it('marks each row with its position across pages', () => {
    render(<DataTable columns={COLUMNS} data={items(15)} tableStore={memory({ pageIndex: 1 })} />);
    const marks = [...document.querySelectorAll('[data-slot="row-position"]')].map((m) => m.textContent);
    expect(marks).toEqual(['11', '12', '13', '14', '15']);
  });
});

describe('reset', () => {
  const resetButton = () => screen.queryByRole('button', { name: 'Reset' });

  it('is not offered on an untouched list without a default sorting', () => {
    render(<DataTable columns={COLUMNS} data={items(3)} tableStore={memory()} />);
    expect(resetButton()).toBeNull();
  });

  it('is offered on a list with a default sorting and leaves it unsorted, keeping view, mode and columns', () => {
    const store = createTableStateStore('sales', TABLE_LISTS.sales);
    store.getState().setTableState({ viewMode: 'grid', virtualScroll: true, columnVisibility: { sku: false }, globalFilter: 'item' });
    render(<DataTable columns={COLUMNS} data={items(3)} tableStore={store} />);
    fireEvent.click(resetButton() ?? document.body);
    expect(store.getState()).toMatchObject({
      sorting: [],
      globalFilter: '',
      viewMode: 'grid',
      virtualScroll: true,
      columnVisibility: { sku: false },
    });
    expect(resetButton()).toBeNull();
  });
});

describe('columns, sorting and filters', () => {
  it('sorts ascending on the first click and descending on the second', () => {
    const store = memory();
    render(<DataTable columns={COLUMNS} data={items(3)} tableStore={store} />);
    const header = () => screen.getByRole('button', { name: 'Name' });
    fireEvent.click(header());
    expect(store.getState().sorting).toEqual([{ id: 'name', desc: false }]);
    fireEvent.click(header());
    expect(store.getState().sorting).toEqual([{ id: 'name', desc: true }]);
    expect(names()).toEqual(['Item 03', 'Item 02', 'Item 01']);
    expect(screen.getAllByRole('columnheader')[0]?.getAttribute('aria-sort')).toBe('descending');
  });

  it('names the hideable columns by their title, else by their id', () => {
    render(<DataTable columns={COLUMNS} data={items(3)} tableStore={memory()} />);
    fireEvent.keyDown(screen.getByRole('button', { name: 'Columns' }), { key: 'Enter' });
    const menu = screen.getByRole('menu');
    expect(within(menu).getAllByRole('menuitemcheckbox').map((i) => i.textContent)).toEqual(['Name', 'SKU', 'Category Name', 'State']);
    fireEvent.click(within(menu).getByRole('menuitemcheckbox', { name: 'SKU' }));
    // The menu stays open for the next choice, so the table behind it is hidden from the tree.
    expect(screen.getAllByRole('columnheader', { hidden: true }).map((h) => h.textContent)).toEqual(['Name', 'Category Name', 'State']);
  });

  it('filters a column by the checked values and moves to the first page', () => {
    const store = memory({ pageIndex: 1 });
    render(
      <DataTable
        columns={COLUMNS}
        data={items(30)}
        tableStore={store}
        facetedFilter={(table) => (
          <FacetedFilter
            column={table.getColumn('status')}
            title="Status"
            options={[
              { value: 'active', label: 'Active' },
              { value: 'inactive', label: 'Inactive' },
            ]}
          />
        )}
      />,
    );
    fireEvent.keyDown(screen.getByRole('button', { name: 'Status' }), { key: 'Enter' });
    fireEvent.click(screen.getByRole('menuitemcheckbox', { name: /Inactive/ }));
    expect(store.getState()).toMatchObject({ pageIndex: 0, columnFilters: [{ id: 'status', value: ['inactive'] }] });
    expect(document.querySelector('[data-slot="data-table-count"]')?.textContent).toBe('10');
    expect(screen.getByRole('menuitemcheckbox', { name: /Inactive/ }).textContent).toContain('10');
    fireEvent.click(screen.getByRole('menuitemcheckbox', { name: /Inactive/ }));
    expect(store.getState().columnFilters).toEqual([]);
  });
});

describe('selection', () => {
  it('selects the page from the header box, shows the mixed state, and hands the rows to a bulk action', () => {
    const archive = vi.fn<BulkAction<Item>['onClick']>();
    const store = memory();
    render(
      <DataTable
        columns={COLUMNS}
        data={items(12)}
        tableStore={store}
        bulkActions={[{ label: 'Archive', onClick: archive }]}
      />,
    );
    const all = screen.getByRole('checkbox', { name: 'Select all' });
    fireEvent.click(all);
    expect(Object.keys(store.getState().rowSelection)).toHaveLength(10);
    fireEvent.click(screen.getAllByRole('checkbox', { name: 'Select row' })[0] ?? document.body);
    expect(all.getAttribute('data-state')).toBe('indeterminate');
    const menu = screen.getByRole('button', { name: '9 selected' });
    fireEvent.keyDown(menu, { key: 'Enter' });
    fireEvent.click(screen.getByRole('menuitem', { name: 'Archive' }));
    const [rows, clear] = archive.mock.calls[0] ?? [];
    expect(rows?.map((r) => r.id)).toEqual(['v2', 'v3', 'v4', 'v5', 'v6', 'v7', 'v8', 'v9', 'v10']);
    act(() => {
      clear?.();
    });
    expect(store.getState().rowSelection).toEqual({});
    expect(screen.queryByRole('button', { name: /selected/ })).toBeNull();
  });
});

describe('RowActions', () => {
  const actions: RowAction[] = [
    { label: 'Edit', onClick: vi.fn() },
    { label: 'Delete', onClick: vi.fn(), tone: 'destructive' },
    { label: 'Hidden', onClick: vi.fn(), hidden: true },
  ];

  it('collapses into one menu on a narrow screen outside a card', () => {
    viewport(400);
    render(<RowActions actions={actions} />);
    const trigger = screen.getByRole('button', { name: 'Row actions' });
    fireEvent.keyDown(trigger, { key: 'Enter' });
    expect(screen.getAllByRole('menuitem').map((i) => i.textContent)).toEqual(['Edit', 'Delete']);
    expect(screen.getByRole('menuitem', { name: 'Delete' }).dataset.variant).toBe('destructive');
  });

  it('shows each visible action as a button on a wide screen, and nothing when none is visible', () => {
    viewport(1200);
    const { rerender } = render(<RowActions actions={actions} />);
    expect(screen.getAllByRole('button').map((b) => b.getAttribute('title'))).toEqual(['Edit', 'Delete']);
    rerender(<RowActions actions={[{ label: 'Gone', onClick: vi.fn(), hidden: true }]} />);
    expect(screen.queryAllByRole('button')).toHaveLength(0);
  });

  it('stays buttons inside a card on a narrow screen', () => {
    viewport(400);
    render(
      <DataTable
        columns={[...COLUMNS, { id: 'actions', cell: () => <RowActions actions={actions} /> }]}
        data={items(1)}
        tableStore={memory({ viewMode: 'grid', pageSize: 12 })}
      />,
    );
    const card = document.querySelector<HTMLElement>('[data-slot="data-table-card"]');
    expect(card ? within(card).getAllByRole('button').map((b) => b.getAttribute('title')) : []).toEqual(['Edit', 'Delete']);
  });
});
