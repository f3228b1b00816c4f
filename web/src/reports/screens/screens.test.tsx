// @vitest-environment jsdom
/**
 * The report screens with printing and saving stubbed: the index's search
 * and group chips, the shell's buttons and CSV export, the preview cut at
 * 60 rows while every row prints, columns left off the paper only in print
 * mode, and the P key that prints only when the focus is not in a box.
 */
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setSignedInUserSource } from '../../access/currentUser';
import { installPermissionRegistry, resetPermissionRegistry } from '../../access/permissions';
import { useAuthStore } from '../../auth/store';
import { usePrintColumnsStore } from '../../print/report/printColumns';
import { useReportStore } from '../store';
import { useToastStore } from '../../ui/toasts';
import { PrintableBody, PrintableCell, PrintableHead, PrintableHeader, PrintableRow, PrintableTable, PrintModeContext, VirtualPrintableTable } from '../../print/report/PrintableTable';
import { ReportShell } from './ReportShell';
import { ReportsIndexPage } from './ReportsIndexPage';

const printed = vi.hoisted(() => ({ documents: [] as { title: string; node: unknown }[], files: [] as { content: unknown; filename: string; type: string }[] }));

vi.mock('../../print', async (original) => ({
  ...(await original<typeof import('../../print')>()),
  printDocument: (node: unknown, title: string) => {
    printed.documents.push({ title, node });
    return Promise.resolve();
  },
}));
vi.mock('../../print/exportFile', () => ({
  exportFile: (content: unknown, filename: string, type: string) => {
    printed.files.push({ content, filename, type });
    return Promise.resolve('saved');
  },
}));

function signInAs(role: string) {
  const user = { id: 'u1', role };
  setSignedInUserSource({ current: () => user, subscribe: () => () => undefined });
  useAuthStore.setState({ currentUser: { ...user, name: 'Tester' }, isAuthenticated: true });
}

beforeEach(() => {
  signInAs('admin');
  printed.documents.length = 0;
  useToastStore.setState({ toasts: [] });
  printed.files.length = 0;
  usePrintColumnsStore.setState({ hidden: {}, sort: {} });
  useReportStore.getState().setDateRange({ from: '2024-03-01', to: '2024-03-31' });
});
afterEach(() => {
  cleanup();
  localStorage.clear();
  setSignedInUserSource();
  resetPermissionRegistry();
  useAuthStore.setState({ currentUser: null, isAuthenticated: false });
});

const inRouter = (node: ReactNode) => render(<MemoryRouter>{node}</MemoryRouter>);

function Rows({ n, id }: { n: number; id?: string }) {
  return (
    <PrintableTable {...(id ? { tableId: id } : {})}>
      <PrintableHeader>
        <PrintableHead>Customer</PrintableHead>
        <PrintableHead align="end">Amount</PrintableHead>
        <PrintableHead>Region</PrintableHead>
      </PrintableHeader>
      <PrintableBody>
        {Array.from({ length: n }, (_, i) => (
          <PrintableRow key={i}>
            <PrintableCell>{`Customer ${String(i + 1)}`}</PrintableCell>
            <PrintableCell align="end">{`Rs ${String((n - i) * 10)}`}</PrintableCell>
            <PrintableCell>{`Region ${String(i % 3)}`}</PrintableCell>
          </PrintableRow>
        ))}
        <PrintableRow pinned>
          <PrintableCell>Total</PrintableCell>
          <PrintableCell align="end">-</PrintableCell>
          <PrintableCell>-</PrintableCell>
        </PrintableRow>
      </PrintableBody>
    </PrintableTable>
  );
}

function Page({ rows = 150, csv = [['a', 'b']] as string[][] }: { rows?: number; csv?: string[][] }) {
  return (
    <ReportShell
      title="Test report"
      description="What it shows"
      slug="sales-summary"
      filters={<input aria-label="Filter" data-testid="filter" />}
      buildCsv={() => ({ rows: csv, filename: 'test.csv' })}
      onRun={() => undefined}
    >
      <Rows n={rows} />
      <Rows n={2} id="other" />
    </ReportShell>
  );
}

const preview = () => screen.getByRole('dialog');

/** The n-th of a list, failing the test when there is none. */
function nth<T>(list: readonly T[], n: number): T {
  const found = list.at(n);
  if (found === undefined) throw new Error(`no item ${String(n)}`);
  return found;
}

const stored = (key: string): { state: Record<string, unknown> } => JSON.parse(localStorage.getItem(key) ?? '{"state":{}}') as { state: Record<string, unknown> };
const tables = (root: HTMLElement) => within(root).getAllByRole('table');
const rowsOf = (table: HTMLElement) => within(table).getAllByRole('row');
const cell = (table: HTMLElement, row: number, col: number) => nth([...nth(rowsOf(table), row).querySelectorAll('td')], col);

describe('the report shell', () => {
  it('shows Export CSV only to users who may export data; Print stays', () => {
    installPermissionRegistry([{ key: 'viewer', permissions: ['view_reports'], full_access: false }]);
    signInAs('viewer');
    inRouter(<Page />);
    expect(screen.queryByRole('button', { name: /Export CSV/ })).toBeNull();
    expect(screen.getByRole('button', { name: /Print/ })).toBeTruthy();
    expect(screen.getByText('31 days')).toBeTruthy();
  });

  it('exports the rows as CSV with a byte-order mark, and makes no file of no rows', async () => {
    const { unmount } = inRouter(<Page />);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: /Export CSV/ }));
      await Promise.resolve();
    });
    expect(printed.files).toEqual([{ content: '\uFEFF"a","b"', filename: 'test.csv', type: 'text/csv' }]);
    unmount();
    inRouter(<Page csv={[]} />);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: /Export CSV/ }));
      await Promise.resolve();
    });
    expect(printed.files).toHaveLength(1);
  });

  it('tells the user when building the CSV fails, besides the log line, and can export again', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    inRouter(
      <ReportShell title="Broken" buildCsv={() => { throw new Error('no rows today'); }}>
        <p>content</p>
      </ReportShell>,
    );
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: /Export CSV/ }));
      await Promise.resolve();
    });
    expect(errors).toHaveBeenCalledWith('[ReportShell] CSV export failed:', expect.any(Error));
    expect(useToastStore.getState().toasts.map((t) => [t.message, t.kind])).toEqual([['Something went wrong. Please try again.', 'error']]);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: /Export CSV/ }).disabled).toBe(false);
    expect(printed.files).toEqual([]);
  });

  it('cuts each table of the preview at 60 rows with a notice, and prints every row', async () => {
    inRouter(<Page />);
    fireEvent.keyDown(window, { key: 'p', ctrlKey: true });
    const dialog = preview();
    const big = nth(tables(dialog), 0);
    expect(within(big).getAllByRole('row')).toHaveLength(1 + 60 + 1);
    expect(within(dialog).getByText('Preview shows 60 of 151 rows · all rows print when you click Print')).toBeTruthy();

    await act(async () => {
      fireEvent.click(within(dialog).getByRole('button', { name: 'Print' }));
      await Promise.resolve();
    });
    expect(printed.documents).toHaveLength(1);
    expect(printed.documents[0]?.title).toBe('Test report 2024-03-01_2024-03-31');
    const paper = render(<MemoryRouter>{printed.documents[0]?.node as ReactNode}</MemoryRouter>);
    const table = paper.container.querySelectorAll('table')[0] as HTMLElement;
    expect(within(table).getAllByRole('row')).toHaveLength(1 + 151);
    expect(paper.container.querySelector('[data-preview-notice]')).toBeNull();

    // Show all rows is remembered for this report only.
    fireEvent.click(within(dialog).getByRole('button', { name: 'Show all rows' }));
    expect(rowsOf(nth(tables(dialog), 0))).toHaveLength(152);
    expect(stored('ui-prefs').state.values).toEqual({ 'reports.print.showAllRows@sales-summary': true });
  });

  it('prints on P, but not while typing P in a box', async () => {
    inRouter(<Page rows={3} />);
    fireEvent.click(screen.getByRole('button', { name: /Print/ }));
    const dialog = preview();
    const box = document.createElement('input');
    dialog.appendChild(box);
    box.focus();
    fireEvent.keyDown(box, { key: 'p' });
    fireEvent.keyDown(box, { key: 'P' });
    expect(printed.documents).toHaveLength(0);
    box.blur();
    await act(async () => {
      fireEvent.keyDown(document.body, { key: 'p' });
      await Promise.resolve();
    });
    expect(printed.documents).toHaveLength(1);
    fireEvent.keyDown(document.body, { key: 'p', ctrlKey: true });
    expect(printed.documents).toHaveLength(1);
  });

  it('sorts by a head and leaves a marked column off the paper of that table only', () => {
    inRouter(<Page rows={4} />);
    const table = nth(screen.getAllByRole('table'), 0);
    fireEvent.click(within(table).getByRole('button', { name: 'Sort by Amount' }));
    const firstCells = () => within(table).getAllByRole('row').slice(1).map((r) => r.querySelector('td')?.textContent);
    expect(firstCells()).toEqual(['Customer 4', 'Customer 3', 'Customer 2', 'Customer 1', 'Total']);
    fireEvent.click(nth(within(table).getAllByRole('button', { name: 'Hide column' }), 2));
    // On screen the column stays, struck through.
    expect(within(table).getByText('Region').closest('th')?.className).toContain('line-through');
    const key = table.getAttribute('data-print-table') ?? '';
    expect(key).toMatch(/^h:[0-9a-z]+$/);
    expect(usePrintColumnsStore.getState().hidden).toEqual({ [key]: [3] });
    expect(stored('print-columns').state.hidden).toEqual({ [key]: [3] });

    fireEvent.click(screen.getByRole('button', { name: /Print/ }));
    const printedBig = nth(tables(preview()), 0);
    const printedOther = nth(tables(preview()), 1);
    expect(getComputedStyle(cell(printedBig, 1, 2)).display).toBe('none');
    expect(getComputedStyle(cell(printedBig, 1, 1)).display).not.toBe('none');
    expect(getComputedStyle(cell(printedOther, 1, 2)).display).not.toBe('none');
    // The printout keeps the sort.
    expect(nth(rowsOf(printedBig), 1).textContent).toContain('Customer 4');
  });
});

describe('long tables', () => {
  const rows = Array.from({ length: 150 }, (_, i) => ({ n: i + 1 }));
  const table = (
    <VirtualPrintableTable
      rows={rows}
      rowKey={(r) => String(r.n)}
      header={
        <PrintableHeader>
          <PrintableHead>No.</PrintableHead>
        </PrintableHeader>
      }
      renderRow={(r) => (
        <PrintableRow>
          <PrintableCell>{`Row ${String(r.n)}`}</PrintableCell>
        </PrintableRow>
      )}
    />
  );

  it('draws only the rows in view inside a 600 px box on screen, and every row in print mode', () => {
    const { container, unmount } = inRouter(table);
    const box = container.querySelector<HTMLElement>('[data-virtual-scroll]');
    expect(box?.style.maxHeight).toBe('600px');
    const drawn = container.querySelectorAll('tbody tr td:not(.p-0)').length;
    expect(drawn).toBeGreaterThan(0);
    expect(drawn).toBeLessThan(150);
    unmount();
    const paper = inRouter(<PrintModeContext.Provider value={true}>{table}</PrintModeContext.Provider>);
    expect(paper.container.querySelector('[data-virtual-scroll]')).toBeNull();
    expect(within(paper.container).getAllByText(/^Row \d+$/)).toHaveLength(150);
  });
});

describe('the reports index', () => {
  it('finds every card of a group by the group name, and falls back to All when a query empties the chosen group', () => {
    inRouter(<ReportsIndexPage />);
    const search = screen.getByRole('searchbox');
    fireEvent.change(search, { target: { value: 'Finance' } });
    const cards = () => [...document.querySelectorAll('[data-report-card]')].map((c) => c.getAttribute('data-report-card'));
    // Exchanges stay off until the business chooses a model.
    expect(cards()).toEqual(['profit-loss', 'expenses', 'purchases', 'supplier-ledger']);
    expect(screen.getByText('4 reports')).toBeTruthy();

    fireEvent.change(search, { target: { value: '' } });
    fireEvent.click(screen.getByRole('button', { name: /Inventory/ }));
    expect(cards()).toEqual(['stock-tracking']);
    fireEvent.change(search, { target: { value: 'ledger' } });
    expect(screen.getByRole('button', { name: /^All/ }).getAttribute('aria-pressed')).toBe('true');
    expect(cards()).toEqual(['customer-ledger', 'supplier-ledger']);

    fireEvent.change(search, { target: { value: 'zzzz' } });
    expect(screen.getByText('No reports found')).toBeTruthy();
    fireEvent.click(nth(screen.getAllByRole('button', { name: 'Clear search' }), -1));
    expect(cards().length).toBeGreaterThan(10);
  });
});
