// @vitest-environment jsdom
/**
 * The pages' run rules with the report queries replaced by counters: the
 * customer ledger without a region shows its prompt and runs nothing,
 * "All Regions" runs it for every customer; the transactions search runs
 * the report once, 350 ms after the last keystroke.
 */
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setSignedInUserSource } from '../../access/currentUser';
import { useAuthStore } from '../../auth/store';
import { createMemoryLocaleSource, loadCatalogue, resetLocaleSource, setLocaleSource, translate } from '../../i18n';
import type { en } from '../../messages/en';
import { ur } from '../../messages/ur';
import type { ReportArgs } from '../query';
import { useReportStore } from '../store';

const calls = vi.hoisted(() => ({ ledger: [] as ReportArgs[], transactions: [] as ReportArgs[] }));

const range = { from: '2024-03-01', to: '2024-03-31' };
vi.mock('../queries/ledger', () => ({
  getCustomerLedgerReport: (args: ReportArgs) => {
    calls.ledger.push(args);
    return Promise.resolve({ range, regions: [], total_invoiced_cents: 0, total_paid_cents: 0, total_credits_cents: 0, total_outstanding_cents: 0, generated_at: '2024-04-01 10:00:00' });
  },
  getSupplierLedgerReport: () => Promise.reject(new Error('not used')),
}));
vi.mock('../queries/transactions', async (original) => ({
  ...(await original<typeof import('../queries/transactions')>()),
  getTransactionsReport: (args: ReportArgs) => {
    calls.transactions.push(args);
    return Promise.resolve({ range, rows: [], daily: [], by_method: [], by_staff: [], by_type: [], collected_cents: 0, charges_cents: 0, credits_cents: 0, net_cents: 0, txn_count: 0, customer_count: 0, generated_at: '2024-04-01 10:00:00' });
  },
}));
// The picker lists come from the database; these pages only need them empty.
vi.mock('../filters', async (original) => ({
  ...(await original<typeof import('../filters')>()),
  getReportRegions: () => Promise.resolve([]),
  getReportCustomers: () => Promise.resolve([]),
  getReportUsers: () => Promise.resolve([]),
  getCustomersByRegion: () => Promise.resolve([]),
}));

const { CustomerLedgerPage } = await import('./LedgerPages');
const { TransactionsPage, TXN_SEARCH_DELAY_MS } = await import('./TransactionsPage');

beforeEach(() => {
  // The search's delay runs on the test's clock, not the wall's.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  const user = { id: 'u1', role: 'admin' };
  setSignedInUserSource({ current: () => user, subscribe: () => () => undefined });
  useAuthStore.setState({ currentUser: { ...user, name: 'Tester' }, isAuthenticated: true });
  calls.ledger.length = 0;
  calls.transactions.length = 0;
  useReportStore.getState().setDateRange(range);
  useReportStore.getState().setFilter('regionFilters', []);
  useReportStore.getState().setFilter('txnSearch', '');
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  localStorage.clear();
  setSignedInUserSource();
  useAuthStore.setState({ currentUser: null, isAuthenticated: false });
});

const settle = () => act(async () => { await vi.advanceTimersByTimeAsync(0); });
const wait = (ms: number) => act(async () => { await vi.advanceTimersByTimeAsync(ms); });

describe('customer ledger page', () => {
  it('without a region shows the prompt and runs nothing; All Regions runs it for every customer', async () => {
    render(
      <MemoryRouter>
        <CustomerLedgerPage />
      </MemoryRouter>,
    );
    await settle();
    expect(screen.getByText(translate('reports.customerLedger.selectRegionPrompt'))).toBeTruthy();
    expect(calls.ledger).toEqual([]);

    act(() => {
      useReportStore.getState().setFilter('regionFilters', ['__all__']);
    });
    await settle();
    expect(calls.ledger).toEqual([{ dateRange: range }]);
    expect(screen.getByText(translate('reports.customerLedger.empty'))).toBeTruthy();
  });
});

describe('transactions page', () => {
  it('runs on opening, then once 350 ms after the last keystroke of the search', async () => {
    render(
      <MemoryRouter>
        <TransactionsPage />
      </MemoryRouter>,
    );
    await settle();
    expect(calls.transactions).toHaveLength(1);
    const box = document.querySelector<HTMLInputElement>('[data-txn-search]');
    if (!box) throw new Error('no search box');
    for (const text of ['P', 'PA', 'PAY']) {
      await wait(100);
      fireEvent.change(box, { target: { value: text } });
    }
    await wait(TXN_SEARCH_DELAY_MS - 1);
    expect(calls.transactions).toHaveLength(1);
    await wait(1);
    expect(calls.transactions).toHaveLength(2);
    expect(calls.transactions[1]).toMatchObject({ search: 'PAY' });
    await wait(TXN_SEARCH_DELAY_MS);
    expect(calls.transactions).toHaveLength(2);
  });
});

describe('a filter with nothing to choose', () => {
  afterEach(() => {
    resetLocaleSource();
  });

  it.each(['en', 'ur'] as const)('says there are no customers before anything is typed, and "no results" after (%s)', async (lang) => {
    if (lang === 'ur') {
      vi.useRealTimers();
      await loadCatalogue('ur');
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
      setLocaleSource(createMemoryLocaleSource('ur'));
    }
    render(
      <MemoryRouter>
        <TransactionsPage />
      </MemoryRouter>,
    );
    await settle();
    const listOf = async (label: string) => {
      const box = screen.getByRole('combobox', { name: label });
      fireEvent.focus(box);
      await settle();
      return { box, list: screen.getByRole('listbox') };
    };
    const customer = await listOf(translate('reports.filters.byCustomer'));
    expect(customer.list.textContent).toBe(translate('reports.filters.noCustomers'));
    fireEvent.change(customer.box, { target: { value: 'Ali' } });
    await settle();
    expect(customer.list.textContent).toBe(translate('common.noResults'));
    if (lang === 'ur') expect(translate('reports.filters.noCustomers')).toBe((ur as typeof en).reports.filters.noCustomers);
  });
});
