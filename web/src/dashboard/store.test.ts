// @vitest-environment jsdom
/**
 * The dashboard store: layouts per business and user (kept across sign-ins
 * and restarts, and read safely back), the cache of source results (24, in
 * the order their keys came), and when sources are fetched. The sources'
 * queries are counted through their table; the business id comes from a
 * stand-in so that one test can move between businesses.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DashboardSource } from './catalogue';

let business = '';
vi.mock('../access/scope', () => ({ businessOrLocal: () => Promise.resolve(business || 'local') }));
vi.mock('../reports/queries/sales', () => ({ getSalesSummary: vi.fn(() => Promise.resolve({})) }));
const { getSalesSummary } = await import('../reports/queries/sales');

const { useDashboardStore, dashboardSourceQueries, dashboardCacheKey, pruneCache, DASHBOARD_STORAGE_KEY } = await import('./store');

const cashier = { id: 'u-cash', role: 'cashier' };
const admin = { id: 'u-admin', role: 'admin' };
const types = () => {
  const s = useDashboardStore.getState();
  return (s.scope ? s.layouts[s.scope]?.widgets ?? [] : []).map((c) => c.type);
};
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function countQueries(fail: DashboardSource[] = []) {
  const calls: string[] = [];
  for (const source of Object.keys(dashboardSourceQueries) as DashboardSource[]) {
    vi.spyOn(dashboardSourceQueries, source).mockImplementation((range) => {
      calls.push(`${source}|${range.from}|${range.to}`);
      return fail.includes(source) ? Promise.reject(new Error(`${source} broke`)) : Promise.resolve({ source, range });
    });
  }
  return calls;
}

beforeEach(() => {
  business = '';
  localStorage.clear();
  useDashboardStore.setState({ scope: null, layouts: {}, cache: {}, loading: {}, errors: {}, range: { from: '2025-03-01', to: '2025-03-07' } });
});

afterEach(async () => {
  await settle();
});

describe('layouts by scope', () => {
  it('gives a new user the default of their role, and keeps an emptied layout on the next sign-in', async () => {
    await useDashboardStore.getState().initScope(cashier.id, cashier);
    expect(useDashboardStore.getState().scope).toBe('local:u-cash');
    expect(types()).toEqual(['revenue_total', 'orders_count', 'revenue_trend', 'top_products', 'low_stock']);
    const store = useDashboardStore.getState();
    for (const type of types()) store.toggleWidget(type);
    expect(types()).toEqual([]);
    await useDashboardStore.getState().initScope(admin.id, admin);
    await useDashboardStore.getState().initScope(cashier.id, cashier);
    expect(types()).toEqual([]);
  });

  it('keeps two users, and one user in two businesses, apart', async () => {
    const s = () => useDashboardStore.getState();
    await s().initScope(admin.id, admin);
    s().addWidget('stock_value');
    await s().initScope(cashier.id, cashier);
    expect(types()).not.toContain('stock_value');
    business = 'biz-2';
    await s().initScope(admin.id, admin);
    expect(s().scope).toBe('biz-2:u-admin');
    expect(types()).not.toContain('stock_value');
    business = '';
    await s().initScope(admin.id, admin);
    expect(types()).toContain('stock_value');
    await s().initScope(null, null);
    expect(s().scope).toBe('local:anon');
  });

  it('changes nothing before a scope is set', () => {
    useDashboardStore.getState().addWidget('revenue_total');
    expect(useDashboardStore.getState().layouts).toEqual({});
  });

  it('stores only the layouts, under its key, and reads a broken record back as the default', async () => {
    await useDashboardStore.getState().initScope(cashier.id, cashier);
    useDashboardStore.getState().setArrangeMode(true);
    const stored = JSON.parse(localStorage.getItem(DASHBOARD_STORAGE_KEY) ?? 'null') as { state: object; version: number };
    expect(stored.version).toBe(1);
    expect(Object.keys(stored.state)).toEqual(['layouts']);
    expect(Object.keys((stored.state as { layouts: object }).layouts)).toEqual(['local:u-cash']);

    // Setting the state writes it back, so the broken record goes in afterwards.
    useDashboardStore.setState({ scope: null, layouts: {} });
    localStorage.setItem(
      DASHBOARD_STORAGE_KEY,
      JSON.stringify({ state: { layouts: { 'local:u-cash': { version: 1, widgets: 'oops' }, 'local:u-x': { version: 1, widgets: [] } } }, version: 1 }),
    );
    await useDashboardStore.persist.rehydrate();
    expect(useDashboardStore.getState().layouts['local:u-x']).toEqual({ version: 1, widgets: [] });
    await useDashboardStore.getState().initScope(cashier.id, cashier);
    expect(types()).toEqual(['revenue_total', 'orders_count', 'revenue_trend', 'top_products', 'low_stock']);
  });
});

describe('the source cache', () => {
  it('names keys by source, range and business', () => {
    expect(dashboardCacheKey('sales.summary', { from: '2025-03-01', to: '2025-03-07' }, 'local:anon')).toBe(
      'sales.summary|2025-03-01|2025-03-07|local',
    );
  });

  it('keeps the last 24 keys in the order they came; a stored key keeps its place', () => {
    let cache: Record<string, unknown> = {};
    for (let i = 1; i <= 25; i++) cache = pruneCache({ ...cache, [`k${i}`]: i });
    expect(Object.keys(cache)).toHaveLength(24);
    expect(cache).not.toHaveProperty('k1');
    cache = pruneCache({ ...cache, k2: 'again' });
    expect(Object.keys(cache)[0]).toBe('k2');
  });
});

describe('fetching sources', () => {
  it('refetches on refresh, fetches only what is missing on a range change, and never twice at once', async () => {
    const calls = countQueries();
    const s = () => useDashboardStore.getState();
    await s().initScope(cashier.id, cashier);
    s().ensureSources(['sales.summary', 'sales.summaryPrev']);
    s().ensureSources(['sales.summary']);
    s().refresh(['sales.summary']);
    expect(calls).toEqual(['sales.summary|2025-03-01|2025-03-07', 'sales.summaryPrev|2025-03-01|2025-03-07']);
    await settle();
    s().ensureSources(['sales.summary', 'inventory.stock']);
    expect(calls.slice(2)).toEqual(['inventory.stock|2025-03-01|2025-03-07']);
    await settle();
    s().refresh(['sales.summary', 'inventory.stock']);
    expect(calls.slice(3)).toEqual(['sales.summary|2025-03-01|2025-03-07', 'inventory.stock|2025-03-01|2025-03-07']);
    await settle();
    s().setRange({ from: '2025-03-01', to: '2025-03-08' });
    s().ensureSources(['sales.summary']);
    s().setRange({ from: '2025-03-01', to: '2025-03-07' });
    s().ensureSources(['sales.summary', 'inventory.stock']);
    expect(calls.slice(5)).toEqual(['sales.summary|2025-03-01|2025-03-08']);
  });

  it('keeps a failure under its own key only, and clears it when a later fetch succeeds', async () => {
    countQueries(['profit.loss']);
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const s = () => useDashboardStore.getState();
    await s().initScope(admin.id, admin);
    s().ensureSources(['profit.loss', 'sales.summary']);
    await settle();
    const range = s().range;
    const lossKey = dashboardCacheKey('profit.loss', range, 'local:u-admin');
    expect(s().errors).toEqual({ [lossKey]: 'profit.loss broke' });
    expect(s().cache).toHaveProperty(dashboardCacheKey('sales.summary', range, 'local:u-admin'));
    expect(s().loading).toEqual({});
    expect(error).toHaveBeenCalledWith('[dashboard] source "profit.loss" failed:', expect.any(Error));
    countQueries();
    s().refresh(['profit.loss']);
    await settle();
    expect(s().errors).toEqual({});
    expect(s().cache).toHaveProperty(lossKey);
  });

  it('asks the sales summary of the previous period for the comparison source', async () => {
    await dashboardSourceQueries['sales.summaryPrev']({ from: '2025-03-01', to: '2025-03-07' });
    await dashboardSourceQueries['sales.summary']({ from: '2025-03-01', to: '2025-03-07' });
    expect(vi.mocked(getSalesSummary).mock.calls).toEqual([
      [{ dateRange: { from: '2025-02-22', to: '2025-02-28' } }],
      [{ dateRange: { from: '2025-03-01', to: '2025-03-07' } }],
    ]);
  });
});
