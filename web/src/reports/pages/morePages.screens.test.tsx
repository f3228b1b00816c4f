// @vitest-environment jsdom
/**
 * The customer purchases, buyers, brand sales, exchanges, serial units and
 * controlled register pages with their queries replaced by answers the
 * test hands out (each call waits until the test answers it): when each
 * page runs, that only the latest run's answer shows, the serial lookup's
 * delay and term, and the CSV built from what is on screen.
 */
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import type { ComponentType } from 'react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setSignedInUserSource } from '../../access/currentUser';
import { useAuthStore } from '../../auth/store';
import { translate } from '../../i18n';
import type { BuyerEntry, BuyersReport } from '../queries/customers';
import type { ControlledRegister } from '../queries/register';
import type { SerialUnitReportRow, SerialUnitsReport } from '../queries/serials';
import { reportFilterSetters, useReportStore } from '../store';

const fake = vi.hoisted(() => {
  interface Call {
    args: unknown[];
    answer: (value: unknown) => Promise<void>;
    fail: (error: Error) => Promise<void>;
  }
  const calls: Record<string, Call[]> = {};
  const query =
    (name: string) =>
    (...args: unknown[]) =>
      new Promise((resolve, reject) => {
        (calls[name] ??= []).push({
          args,
          // Answered inside act, so the page's update lands before the test reads the screen.
          answer: async (value) => {
            resolve(value);
            await Promise.resolve();
          },
          fail: async (error) => {
            reject(error);
            await Promise.resolve();
          },
        });
      });
  const exported: { content: string; filename: string }[] = [];
  return { calls, query, exported };
});

vi.mock('../queries/customers', async (original) => ({
  ...(await original<typeof import('../queries/customers')>()),
  getCustomerPurchases: fake.query('purchases'),
  getBrandSales: fake.query('brand'),
  getBuyersReport: fake.query('buyers'),
}));
vi.mock('../queries/purchases', async (original) => ({
  ...(await original<typeof import('../queries/purchases')>()),
  getExchangesReport: fake.query('exchanges'),
  getExchangeParties: () => Promise.resolve([]),
}));
vi.mock('../queries/serials', async (original) => ({
  ...(await original<typeof import('../queries/serials')>()),
  getSerialUnitsReport: fake.query('serials'),
  lookupSerialUnits: fake.query('lookup'),
  getSerialReportProducts: () => Promise.resolve([]),
}));
vi.mock('../queries/register', async (original) => ({
  ...(await original<typeof import('../queries/register')>()),
  getControlledRegister: fake.query('register'),
}));
vi.mock('../filters', async (original) => ({
  ...(await original<typeof import('../filters')>()),
  getReportRegions: () => Promise.resolve([{ id: 'r1', name: 'North' }]),
  getReportBrands: () => Promise.resolve([{ id: 'b1', name: 'Leaf' }, { id: 'b2', name: 'Crisp' }]),
  getReportBrandProducts: () => Promise.resolve([{ id: 'v1', name: 'Tea' }]),
  getCustomersByRegion: () => Promise.resolve([]),
}));
vi.mock('../../print/exportFile', () => ({
  exportFile: (content: string, filename: string) => {
    fake.exported.push({ content, filename });
    return Promise.resolve('downloaded');
  },
}));

const { CustomerPurchasesPage } = await import('./CustomerPurchasesPage');
const { BuyersPage } = await import('./BuyersPage');
const { BrandSalesPage } = await import('./BrandSalesPage');
const { ExchangesPage } = await import('./ExchangesPage');
const { SerialUnitsPage } = await import('./SerialUnitsPage');
const { ControlledRegisterPage } = await import('./ControlledRegisterPage');
const { SERIAL_LOOKUP_DELAY_MS } = await import('./search');

const range = { from: '2024-03-01', to: '2024-03-31' };
const april = { from: '2024-04-01', to: '2024-04-30' };
const calls = (name: string) => fake.calls[name] ?? [];
const lastCall = (name: string) => {
  const found = calls(name).at(-1);
  if (!found) throw new Error(`no ${name} call`);
  return found;
};

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  const user = { id: 'u1', role: 'admin' };
  setSignedInUserSource({ current: () => user, subscribe: () => () => undefined });
  useAuthStore.setState({ currentUser: { ...user, name: 'Tester' }, isAuthenticated: true });
  useReportStore.setState(useReportStore.getInitialState(), true);
  useReportStore.getState().setDateRange(range);
  for (const list of Object.values(fake.calls)) list.length = 0;
  fake.exported.length = 0;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  localStorage.clear();
  setSignedInUserSource();
  useAuthStore.setState({ currentUser: null, isAuthenticated: false });
});

/** Lets the page's effects and already answered promises run. */
const settle = () => act(async () => { await vi.advanceTimersByTimeAsync(0); });

async function open(Page: ComponentType) {
  render(
    <MemoryRouter>
      <Page />
    </MemoryRouter>,
  );
  await settle();
}

const answer = async (call: { answer: (v: unknown) => Promise<void> }, value: unknown) => {
  await act(() => call.answer(value));
  await settle();
};

const receipt = (id: string, no: string) => ({ order_id: id, order_no: no, ts: '2024-03-02 06:00:00', type: 'sale' as const, voided: false, items: 1, total_cents: 5_000, staff: null, customer_id: null, extra: null });
const buyer = (key: string, name: string, receipts = [receipt(`o-${key}`, `S-${key}`)]): BuyerEntry => ({
  key, name, phone: null, cnic: null, address: null, region_id: null, region_name: null, bills: receipts.length, returns: 0, items: receipts.length,
  spent_cents: 5_000 * receipts.length, returned_cents: 0, avg_bill_cents: 5_000, first_at: '2024-03-02 06:00:00', last_at: '2024-03-02 06:00:00', receipts,
});
const buyersReport = (buyers: BuyerEntry[]): BuyersReport => ({ from: range.from, to: range.to, generated_at: '2024-04-01 10:00:00', buyers, named_bills: buyers.length, unnamed_bills: 0, total_spent_cents: 0, total_returned_cents: 0, repeat_buyers: 0 });
const register = (items: ControlledRegister['items'], empty = false): ControlledRegister => ({ from: range.from, to: range.to, generated_at: '2024-04-01 10:00:00', empty, items });
const unit = (id: string, serial: string): SerialUnitReportRow => ({
  unit_id: id, serial_no: serial, status: 'sold', condition: null, note: null, variant_id: 'v1', product_id: 'p1', product_name: 'Phone X', sku: null, brand_id: null, brand_name: null,
  received_at: '2024-03-01 06:00:00', intake_channel: null, intake_doc_id: null, intake_doc_no: null, intake_party_name: null, intake_party_type: null, cost_cents: 0, removed: false,
  sold_at: '2024-03-03 06:00:00', channel: 'pos', doc_id: 'o1', doc_no: 'S-1', doc_voided: false, customer_id: null, customer_name: null, customer_phone: null, sold_supplier_name: null,
  buyer: null, staff_name: null, sale_cents: 0, tax_cents: 0, discount_cents: 0, costed: false, profit_cents: null, warranty_months: null, warranty_until: null, days_held: 2, earning: false,
});
const serialReport = (sold: SerialUnitReportRow[]): SerialUnitsReport => ({
  from: range.from, to: range.to, generated_at: '2024-04-01 10:00:00', sold, held: [], products: [], sold_truncated: false, held_truncated: false, empty: false,
  totals: { sold: sold.length, uncosted: 0, returned: 0, revenue_cents: 0, costed_revenue_cents: 0, cogs_cents: 0, profit_cents: 0, margin_pct: 0, held: 0, held_cost_cents: 0, avg_days_to_sell: null, received: 0 },
});

const text = (selector: string) => [...document.querySelectorAll(selector)].map((e) => e.textContent);
const button = (selector: string) => {
  const found = document.querySelector<HTMLButtonElement>(selector);
  if (!found) throw new Error(`no ${selector}`);
  return found;
};
const prompt = () => document.querySelector('[data-report-prompt]')?.textContent ?? null;

describe('when a page runs', () => {
  it.each([
    ['customer purchases', CustomerPurchasesPage, 'purchases', 0, () => { reportFilterSetters.setPurchaseRegionFilter('r1'); }, [{ dateRange: range, regionId: 'r1' }]],
    ['brand sales', BrandSalesPage, 'brand', 0, () => { reportFilterSetters.setBrandFilter('b1'); }, [{ dateRange: range, brandId: 'b1' }]],
    ['exchanges', ExchangesPage, 'exchanges', 1, () => { reportFilterSetters.setExchStatusFilter('cancelled'); }, [{ dateRange: range, status: 'cancelled' }]],
    ['buyers', BuyersPage, 'buyers', 1, () => { useReportStore.getState().setDateRange(april); }, [april.from, april.to]],
    ['the controlled register', ControlledRegisterPage, 'register', 1, () => { useReportStore.getState().setDateRange(april); }, [april.from, april.to]],
    ['serial units', SerialUnitsPage, 'serials', 1, () => { useReportStore.getState().setDateRange(april); }, [{ dateRange: april }]],
  ] as const)('%s: runs on opening only as its rule says, and again when its input changes', async (_name, Page, query, onOpening, change, args) => {
    await open(Page);
    expect(calls(query)).toHaveLength(onOpening);
    act(change);
    await settle();
    expect(calls(query)).toHaveLength(onOpening + 1);
    expect(lastCall(query).args).toEqual(args);
  });

  it('customer purchases with no filter asks for Run, and Run loads every customer', async () => {
    await open(CustomerPurchasesPage);
    expect(prompt()).toBe(translate('reports.shell.runPrompt'));
    fireEvent.click(button('[data-report-run]'));
    await settle();
    expect(calls('purchases').map((c) => c.args)).toEqual([[{ dateRange: range }]]);
  });

  it('brand sales without a brand asks for one; a new brand clears the chosen products and runs without them', async () => {
    await open(BrandSalesPage);
    expect(prompt()).toBe(translate('reports.brandSales.selectBrandPrompt'));
    act(() => { reportFilterSetters.setBrandFilter('b1'); });
    act(() => { reportFilterSetters.setBrandProductFilters(['v1']); });
    await settle();
    expect(lastCall('brand').args).toEqual([{ dateRange: range, brandId: 'b1', productIds: ['v1'] }]);
    act(() => { reportFilterSetters.setBrandFilter('b2'); });
    await settle();
    expect(useReportStore.getState().brandProductFilters).toEqual([]);
    expect(lastCall('brand').args).toEqual([{ dateRange: range, brandId: 'b2' }]);
  });
});

describe('only the latest answer shows', () => {
  it.each([
    ['buyers', BuyersPage, 'buyers', buyersReport([buyer('a', 'Old Answer')]), buyersReport([buyer('b', 'New Answer')]), 'tbody tr'],
    ['the controlled register', ControlledRegisterPage, 'register',
      register([{ variant_id: 'v-old', product_name: 'Old Answer', sku: null, base_unit: 'pcs', tags: [], opening: 1, closing: 1, total_in: 0, total_out: 0, rows: [] }]),
      register([{ variant_id: 'v-new', product_name: 'New Answer', sku: null, base_unit: 'pcs', tags: [], opening: 2, closing: 2, total_in: 0, total_out: 0, rows: [] }]),
      '[data-report-section] h2'],
    ['serial units', SerialUnitsPage, 'serials', serialReport([unit('u-old', 'OLD-ANSWER')]), serialReport([unit('u-new', 'NEW-ANSWER')]), 'tbody tr'],
  ] as const)('%s: a slower earlier run answering last is dropped, and so is its failure', async (_name, Page, query, older, newer, rows) => {
    await open(Page);
    act(() => { useReportStore.getState().setDateRange(april); });
    await settle();
    const [first, second] = calls(query);
    if (!first || !second) throw new Error('two runs expected');
    await answer(second, newer);
    await answer(first, older);
    await act(() => first.fail(new Error('late failure')));
    await settle();
    expect(text(rows).join(' ')).toMatch(/New Answer|NEW-ANSWER/);
    expect(text(rows).join(' ')).not.toMatch(/Old Answer|OLD-ANSWER/);
    expect(document.querySelector('[data-report-error]')).toBeNull();
  });
});

describe('serial lookup', () => {
  const box = () => {
    const input = document.querySelector<HTMLInputElement>('input[data-page-search="serial"]');
    if (!input) throw new Error('no serial search box');
    return input;
  };

  it('two characters look nothing up; the third looks up 250 ms after typing stops; only the latest term shows apart', async () => {
    await open(SerialUnitsPage);
    await answer(lastCall('serials'), serialReport([unit('u1', 'IMEI-111')]));
    fireEvent.change(box(), { target: { value: '35' } });
    await act(() => vi.advanceTimersByTimeAsync(SERIAL_LOOKUP_DELAY_MS * 2));
    expect(calls('lookup')).toHaveLength(0);

    fireEvent.change(box(), { target: { value: '356' } });
    await act(() => vi.advanceTimersByTimeAsync(SERIAL_LOOKUP_DELAY_MS - 1));
    expect(calls('lookup')).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(calls('lookup').map((c) => c.args[0])).toEqual(['356']);

    fireEvent.change(box(), { target: { value: '3567' } });
    await act(() => vi.advanceTimersByTimeAsync(SERIAL_LOOKUP_DELAY_MS));
    const [older, newer] = calls('lookup');
    if (!older || !newer) throw new Error('two lookups expected');
    await answer(newer, [unit('u-new', '35678-NEW')]);
    await answer(older, [unit('u-old', '35600-OLD')]);
    expect(text('[data-found-elsewhere] tbody tr').join(' ')).toContain('35678-NEW');
    expect(text('[data-found-elsewhere] tbody tr').join(' ')).not.toContain('35600-OLD');
  });
});

describe('CSV of what is on screen', () => {
  const exportNow = async () => {
    fireEvent.click(button('[data-report-export]'));
    await settle();
    const file = fake.exported.at(-1);
    if (!file) throw new Error('nothing exported');
    return { filename: file.filename, lines: file.content.replace(/^\uFEFF/, '').split('\r\n') };
  };

  it('says when a report was made and for which days as every screen writes a day', async () => {
    await open(BuyersPage);
    await answer(lastCall('buyers'), buyersReport([buyer('a', 'Hamid Ali')]));
    expect(text('[data-generated-at] span')).toEqual(['01/04/2024 · 01/03/2024 → 31/03/2024']);
  });

  it('buyers: the search narrows the list without a new run, and the CSV holds only the buyers shown', async () => {
    await open(BuyersPage);
    await answer(lastCall('buyers'), buyersReport([buyer('a', 'Hamid Ali'), buyer('b', 'Zara Qureshi')]));
    const search = document.querySelector<HTMLInputElement>('input[data-page-search="buyers"]');
    if (!search) throw new Error('no buyers search box');
    fireEvent.change(search, { target: { value: 'zara' } });
    await settle();
    expect(calls('buyers')).toHaveLength(1);
    const { filename, lines } = await exportNow();
    expect(filename).toBe('buyers-2024-03-01-to-2024-03-31.csv');
    expect(lines.slice(1).map((l) => l.split(',')[0])).toEqual(['"Zara Qureshi"']);
  });

  it('the controlled register: the opening row is dated like the movements, dd/MM/yyyy', async () => {
    await open(ControlledRegisterPage);
    await answer(
      lastCall('register'),
      register([
        {
          variant_id: 'v1', product_name: 'Codeine Syrup', sku: 'COD-1', base_unit: 'btl', tags: [], opening: 5, closing: 4, total_in: 0, total_out: 1,
          rows: [{ variant_id: 'v1', ts: '2024-03-05 14:30:00', source: 'sale', doc_no: 'S-7', doc_id: 'o7', in_qty: 0, out_qty: 1, batch_no: null, party: null, buyer: null, balance: 4 }],
        },
      ]),
    );
    const { lines } = await exportNow();
    const dates = lines.slice(1).map((l) => l.split(',')[2]);
    expect(dates).toHaveLength(2);
    for (const date of dates) expect(date).toMatch(/^"\d{2}\/\d{2}\/\d{4}/);
    expect(dates[0]).toBe('"01/03/2024"');
    expect(text('[data-report-section] tbody tr')[0]).toContain('01/03/2024');
  });

  it('the register with no controlled item says so and makes no file', async () => {
    await open(ControlledRegisterPage);
    await answer(lastCall('register'), register([], true));
    expect(text('[data-report-empty]')).toEqual([translate('reports.controlledRegister.noTaggedItems')]);
    fireEvent.click(button('[data-report-export]'));
    await settle();
    expect(fake.exported).toEqual([]);
  });
});
