/**
 * What the figure cards read from their sources: the revenue and bills
 * sublines split by channel only when both channels show, the money-owed
 * bars, and the sparks that need more than a day to draw. The texts are the
 * message keys themselves, so the test reads what each part is.
 */
import { describe, expect, it } from 'vitest';
import type { CustomerLedgerReport } from '../../reports/queries/ledger';
import type { SalesSummary } from '../../reports/queries/sales';
import { STAT_SPECS } from './StatCards';

const t = ((key: string) => key) as Parameters<(typeof STAT_SPECS)['revenue_total']>[0]['t'];
const WEEK = { from: '2025-03-01', to: '2025-03-07' };

function sales(part: Partial<SalesSummary>): SalesSummary {
  return {
    total_orders: 0,
    total_invoices: 0,
    pos_revenue_cents: 0,
    invoice_revenue_cents: 0,
    total_revenue_cents: 0,
    daily_breakdown: [],
    ...part,
  } as SalesSummary;
}

const inputs = (over: Partial<Parameters<(typeof STAT_SPECS)['revenue_total']>[0]>) => ({
  S: null,
  P: null,
  R: null,
  I: null,
  L: null,
  T: null,
  userId: null,
  range: WEEK,
  caps: { pos: true, sales_invoices: true },
  t,
  ...over,
});

describe('the split sublines', () => {
  const s = sales({ total_orders: 3, pos_revenue_cents: 45_000, total_revenue_cents: 45_000 });
  it.each([
    ['both channels on', { pos: true, sales_invoices: true }, s, /^dashboard\.pos \D*450(\.00)? • dashboard\.b2b \D*0(\.00)? • dashboard\.taxIncluded$/, /^3 dashboard\.pos • 0 dashboard\.b2b$/],
    ['invoices off and none in the period: no split', { pos: true, sales_invoices: false }, s, /^dashboard\.taxIncluded$/, null],
    [
      'invoices off but one in the period: split',
      { pos: true, sales_invoices: false },
      { ...s, total_invoices: 1, invoice_revenue_cents: 2_000 },
      /^dashboard\.pos \D*450(\.00)? • dashboard\.b2b \D*20(\.00)? • dashboard\.taxIncluded$/,
      /^3 dashboard\.pos • 1 dashboard\.b2b$/,
    ],
  ])('%s', (_name, caps, S, revenue, bills) => {
    const rev = STAT_SPECS.revenue_total?.(inputs({ S, caps }));
    const orders = STAT_SPECS.orders_count?.(inputs({ S, caps }));
    expect(rev?.subline).toMatch(revenue);
    if (bills) expect(orders?.subline).toMatch(bills);
    else expect(orders?.subline).toBeUndefined();
  });
});

describe('sparks and bars', () => {
  it('revenue and bills spark over every day of the range, in date order', () => {
    const S = sales({
      daily_breakdown: [
        { date: '2025-03-05', orders: 2, invoices: 1, pos_revenue_cents: 300, invoice_revenue_cents: 200, revenue_cents: 500, discount_cents: 0, tax_cents: 0 },
        { date: '2025-03-02', orders: 1, invoices: 0, pos_revenue_cents: 100, invoice_revenue_cents: 0, revenue_cents: 100, discount_cents: 0, tax_cents: 0 },
      ],
    });
    expect(STAT_SPECS.revenue_total?.(inputs({ S }))?.spark?.map((p) => p.value)).toEqual([0, 100, 0, 0, 500, 0, 0]);
    expect(STAT_SPECS.orders_count?.(inputs({ S }))?.spark?.map((p) => p.value)).toEqual([0, 1, 0, 0, 3, 0, 0]);
  });

  it('money owed: bars of the areas owed, the "Other" entry named by its key', () => {
    const R = {
      total_outstanding_cents: 0,
      regions: Array.from({ length: 9 }, (_, n) => ({
        region_id: `r${n}`,
        region_name: `Area ${n}`,
        total_outstanding_cents: 900 - n,
        customers: [{ customer_id: `c${n}`, customer_name: `C${n}`, outstanding_cents: 900 - n }],
      })),
    } as unknown as CustomerLedgerReport;
    const bars = STAT_SPECS.receivables_total?.(inputs({ R }))?.bars ?? [];
    expect(bars.map((b) => b.name)).toEqual(['Area 0', 'Area 1', 'Area 2', 'Area 3', 'Area 4', 'Area 5', 'Area 6', 'dashboard.other (2)']);
    expect(STAT_SPECS.receivables_total?.(inputs({ R }))?.subline).toBe('9 dashboard.customersOwing');
  });
});
