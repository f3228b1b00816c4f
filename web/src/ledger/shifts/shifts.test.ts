import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { setAccessClock } from '../../access/clock';
import { createProduct } from '../../catalogue/products';
import { createBatch } from '../../catalogue/stock';
import { freshCatalogueDatabase, insertUser, TEST_BUSINESS_ID, TEST_DEVICE_ID } from '../../catalogue/testing';
import { selectRows } from '../../../test/sql';
import { createOrder } from '../../pos/sale/orders';
import { useShiftStore } from './shiftStore';
import { closeShift, drawerState, getActiveShift, getShiftHistory, getShiftSummary, openShift, shiftDifference, type ShiftSummary } from './shifts';

startFileNativeServer();
silenceConsoleInEachTest();

// 2026-03-10 12:00 in Karachi (UTC+5).
const NOON = Date.parse('2026-03-10T07:00:00Z');

beforeAll(async () => {
  await freshCatalogueDatabase(switchToMigratedDatabase);
}, 60_000);

beforeEach(() => {
  setAccessClock(() => NOON);
});

afterAll(() => {
  setAccessClock();
});

let n = 0;
async function cashier(): Promise<string> {
  n += 1;
  const id = `user-${n}`;
  await insertUser(id, `Cashier ${n}`);
  return id;
}

interface OrderSpec {
  type?: 'sale' | 'return';
  status?: 'paid' | 'voided' | 'refunded';
  total: number;
  pays?: [method: 'cash' | 'card' | 'e-wallet', cents: number][];
  deleted?: boolean;
}

/** Orders and payments written as the sale and the return services store them. */
async function addOrders(shiftId: string | null, specs: readonly OrderSpec[]): Promise<void> {
  for (const spec of specs) {
    n += 1;
    const id = `order-${n}`;
    const paid = (spec.pays ?? []).reduce((s, [, c]) => s + c, 0);
    await selectRows(
      `INSERT INTO orders (id, business_id, device_id, order_no, type, status, subtotal_cents, total_cents, paid_cents, payment_type, shift_id, deleted_at, created_at)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'cash', ?, ?, '2026-03-10 07:30:00') RETURNING id`,
      [id, TEST_BUSINESS_ID, TEST_DEVICE_ID, `NO-${n}`, spec.type ?? 'sale', spec.status ?? 'paid', spec.total, spec.total, paid, shiftId, spec.deleted ? '2026-03-10 08:00:00' : null],
    );
    for (const [method, cents] of spec.pays ?? []) {
      n += 1;
      await selectRows(
        `INSERT INTO payments (id, business_id, device_id, order_id, method, amount_cents, created_at) VALUES (?, ?, ?, ?, ?, ?, '2026-03-10 07:30:00') RETURNING id`,
        [`pay-${n}`, TEST_BUSINESS_ID, TEST_DEVICE_ID, id, method, cents],
      );
    }
  }
}

const sale = (total: number, pays: OrderSpec['pays'] = [['cash', total]], extra: Partial<OrderSpec> = {}): OrderSpec => ({ total, pays, ...extra });
const ret = (total: number, pays: OrderSpec['pays'] = [['cash', total]], extra: Partial<OrderSpec> = {}): OrderSpec => ({ type: 'return', total, pays, ...extra });

const summary = (s: Partial<ShiftSummary>): ShiftSummary => ({
  totalSalesCents: 0,
  cashSalesCents: 0,
  cardSalesCents: 0,
  eWalletSalesCents: 0,
  refundCount: 0,
  refundTotalCents: 0,
  cashRefundsCents: 0,
  expectedCashCents: 0,
  ...s,
});

describe('getShiftSummary', () => {
  it.each<[string, number, OrderSpec[], ShiftSummary]>([
    [
      'cash and card sales with a cash return',
      500_000,
      [sale(120_000), sale(80_000, [['card', 80_000]]), ret(20_000)],
      summary({ totalSalesCents: 180_000, cashSalesCents: 120_000, cardSalesCents: 80_000, refundCount: 1, refundTotalCents: 20_000, cashRefundsCents: 20_000, expectedCashCents: 600_000 }),
    ],
    [
      'a voided sale and a voided return count for nothing',
      10_000,
      [sale(5_000), sale(7_000, [['cash', 7_000]], { status: 'voided' }), ret(2_000, [['cash', 2_000]], { status: 'voided' })],
      summary({ totalSalesCents: 5_000, cashSalesCents: 5_000, expectedCashCents: 15_000 }),
    ],
    [
      'a refunded sale counts like a voided one',
      0,
      [sale(3_000, [['card', 3_000]], { status: 'refunded' }), sale(1_000)],
      summary({ totalSalesCents: 1_000, cashSalesCents: 1_000, expectedCashCents: 1_000 }),
    ],
    [
      'a return credited to an account counts as a return but leaves the drawer alone',
      2_000,
      [sale(9_000), ret(4_000, [])],
      summary({ totalSalesCents: 5_000, cashSalesCents: 9_000, refundCount: 1, refundTotalCents: 4_000, expectedCashCents: 11_000 }),
    ],
    [
      'a return paid back by card reduces card sales',
      0,
      [sale(6_000, [['card', 6_000]]), ret(1_500, [['card', 1_500]])],
      summary({ totalSalesCents: 4_500, cardSalesCents: 4_500, refundCount: 1, refundTotalCents: 1_500 }),
    ],
    [
      'split tenders and e-wallet; a sale partly on credit adds only its cash',
      100,
      [
        sale(10_000, [
          ['cash', 3_000],
          ['card', 2_000],
          ['e-wallet', 5_000],
        ]),
        sale(4_000, [['cash', 1_000]]),
      ],
      summary({ totalSalesCents: 14_000, cashSalesCents: 4_000, cardSalesCents: 2_000, eWalletSalesCents: 5_000, expectedCashCents: 4_100 }),
    ],
    [
      'deleted orders count for nothing',
      0,
      [sale(8_000, [['cash', 8_000]], { deleted: true }), ret(500, [['cash', 500]], { deleted: true }), sale(1)],
      summary({ totalSalesCents: 1, cashSalesCents: 1, expectedCashCents: 1 }),
    ],
    ['a shift without orders expects its opening cash', 75_050, [], summary({ expectedCashCents: 75_050 })],
  ])('%s', async (_name, opening, specs, expected) => {
    const shift = await openShift(await cashier(), opening, null);
    await addOrders(shift.id, specs);
    // Another shift's orders and orders of no shift stay out.
    await addOrders(null, [sale(99_900)]);
    const other = await openShift(await cashier(), 0, null);
    await addOrders(other.id, [sale(12_300), ret(300)]);
    expect(await getShiftSummary(shift.id)).toEqual(expected);
  });

  it('adds up sales stored by the sale service with the shift id', async () => {
    const shift = await openShift(await cashier(), 50_000, null);
    const { variantId } = await createProduct({ name: 'Tea', sku: 'TEA-1', price_cents: 1_250, track_quantity: true, track_batches: true });
    await createBatch({ variant_id: variantId, batch_no: 'A', qty: 20, cost_cents: 800 });
    const line = { variant_id: variantId, price_cents: 1_250, qty: 3 };
    await createOrder({ items: [line], payment_type: 'cash', shift_id: shift.id });
    await createOrder({
      items: [line],
      payment_type: 'card',
      shift_id: shift.id,
      tenders: [
        { method: 'cash', amount_cents: 1_000 },
        { method: 'card', amount_cents: 2_750 },
      ],
    });
    expect(await getShiftSummary(shift.id)).toEqual(
      summary({ totalSalesCents: 7_500, cashSalesCents: 4_750, cardSalesCents: 2_750, expectedCashCents: 54_750 }),
    );
  });

  it('refuses a shift that does not exist', async () => {
    await expect(getShiftSummary('no-such-shift')).rejects.toThrow('Shift not found.');
  });
});

describe('openShift and closeShift', () => {
  it('opens a shift with the counted cash, refuses a second one for the same user and lets another user open', async () => {
    const [a, b] = [await cashier(), await cashier()];
    const shift = await openShift(a, 250_000, 'Float from the safe');
    expect(shift).toMatchObject({ user_id: a, status: 'open', opening_cash_cents: 250_000, notes: 'Float from the safe', opened_at: '2026-03-10 07:00:00', closed_at: null, business_id: TEST_BUSINESS_ID });
    await expect(openShift(a, 1_000, null)).rejects.toThrow('User already has an active shift.');
    const other = await openShift(b, 0, '  ');
    expect(other.notes).toBeNull();
    expect(await getActiveShift(a)).toEqual(shift);
    expect(await getActiveShift(b)).toEqual(other);
    expect((await selectRows('SELECT COUNT(*) AS c FROM shifts WHERE user_id = ?', [a]))[0]?.c).toBe(1);
    const audit = await selectRows("SELECT user_id, payload FROM audit_logs WHERE action = 'shift_open' AND entity = 'shift' AND entity_id = ?", [shift.id]);
    expect(audit).toEqual([{ user_id: a, payload: '{"opening_cash_cents":250000}' }]);
  });

  it('lets only one of two opens pressed at once succeed', async () => {
    const a = await cashier();
    const results = await Promise.allSettled([openShift(a, 100, null), openShift(a, 200, null)]);
    expect(results.map((r) => r.status).sort()).toEqual(['fulfilled', 'rejected']);
    expect((await selectRows("SELECT COUNT(*) AS c FROM shifts WHERE user_id = ? AND status = 'open'", [a]))[0]?.c).toBe(1);
  });

  it.each<[string, number, number, 'short' | 'over' | 'balanced']>([
    ['short by 10.00', 599_000, -1_000, 'short'],
    ['over by 0.01', 600_001, 1, 'over'],
    ['balanced', 600_000, 0, 'balanced'],
    ['an empty drawer', 0, -600_000, 'short'],
  ])('closes %s against the expected 6,000.00', async (_name, counted, difference, state) => {
    const a = await cashier();
    const shift = await openShift(a, 500_000, null);
    await addOrders(shift.id, [sale(120_000), sale(80_000, [['card', 80_000]]), ret(20_000)]);
    expect((await getShiftSummary(shift.id)).expectedCashCents).toBe(600_000);
    setAccessClock(() => NOON + 8 * 3_600_000);
    const closed = await closeShift(shift.id, counted, null);
    expect(closed).toMatchObject({ status: 'closed', closing_cash_cents: counted, closed_at: '2026-03-10 15:00:00' });
    expect(await getActiveShift(a)).toBeNull();
    const row = (await getShiftHistory({ from: '2026-03-10', to: '2026-03-10' })).find((r) => r.id === shift.id);
    expect(row).toMatchObject({ user_name: expect.stringMatching(/^Cashier /) as string, total_sales_cents: 180_000, order_count: 2, cash_sales_cents: 100_000, closing_cash_cents: counted });
    if (!row) throw new Error('no history row');
    expect(shiftDifference(row)).toBe(difference);
    expect(drawerState(shiftDifference(row))).toBe(state);
  });

  it.each<[string, string | null, string | null, string | null]>([
    ['keeps the opening notes under the closing notes', 'Float 5,000', 'Till jammed at 3', 'Float 5,000\n---\nTill jammed at 3'],
    ['stores the closing notes alone when none were taken at opening', null, 'All good', 'All good'],
    ['keeps the opening notes without closing notes', 'Float 5,000', '', 'Float 5,000'],
  ])('%s', async (_name, opening, closing, stored) => {
    const shift = await openShift(await cashier(), 0, opening);
    expect((await closeShift(shift.id, 0, closing)).notes).toBe(stored);
  });

  it('refuses a missing shift and a second close, and audits the close as the cashier', async () => {
    const a = await cashier();
    const shift = await openShift(a, 1_000, null);
    await expect(closeShift('no-such-shift', 0, null)).rejects.toThrow('Shift not found.');
    await closeShift(shift.id, 1_200, null);
    await expect(closeShift(shift.id, 5, 'again')).rejects.toThrow('Shift is already closed.');
    expect(await selectRows('SELECT closing_cash_cents, notes FROM shifts WHERE id = ?', [shift.id])).toEqual([{ closing_cash_cents: 1_200, notes: null }]);
    const audit = await selectRows("SELECT user_id, payload FROM audit_logs WHERE action = 'shift_close' AND entity_id = ?", [shift.id]);
    expect(audit).toEqual([{ user_id: a, payload: '{"closing_cash_cents":1200}' }]);
  });

  it('answers the newest open shift of the business when no user is named', async () => {
    await openShift(await cashier(), 0, null);
    setAccessClock(() => NOON + 60_000);
    const newer = await openShift(await cashier(), 0, null);
    expect((await getActiveShift())?.id).toBe(newer.id);
  });
});

describe('getShiftHistory', () => {
  // Local midnight between 11 and 12 March in Karachi is 19:00 UTC on the 11th.
  const MIDNIGHT = Date.parse('2026-03-11T19:00:00Z');

  async function closedShiftAt(ms: number, orders: OrderSpec[] = []): Promise<string> {
    setAccessClock(() => ms);
    const shift = await openShift(await cashier(), 1_000, null);
    await addOrders(shift.id, orders);
    setAccessClock(() => ms + 3_600_000);
    await closeShift(shift.id, 1_000, null);
    return shift.id;
  }

  it('puts a shift opened at midnight on the new day only', async () => {
    const before = await closedShiftAt(MIDNIGHT - 1_000);
    const atMidnight = await closedShiftAt(MIDNIGHT);
    const ids = async (from: string, to: string) => (await getShiftHistory({ from, to })).map((r) => r.id).filter((id) => id === before || id === atMidnight);
    expect(await ids('2026-03-11', '2026-03-11')).toEqual([before]);
    expect(await ids('2026-03-12', '2026-03-12')).toEqual([atMidnight]);
    expect(await ids('2026-03-11', '2026-03-12')).toEqual([atMidnight, before]);
  });

  it('counts sales, cash net of cash returns, and leaves out open shifts', async () => {
    const day = Date.parse('2026-03-20T05:00:00Z');
    const id = await closedShiftAt(day, [
      sale(5_000, [
        ['cash', 2_000],
        ['card', 3_000],
      ]),
      sale(1_000),
      sale(4_000, [['cash', 4_000]], { status: 'voided' }),
      ret(500),
    ]);
    setAccessClock(() => day + 60_000);
    const open = await openShift(await cashier(), 0, null);
    const rows = await getShiftHistory({ from: '2026-03-20', to: '2026-03-20' });
    expect(rows.map((r) => r.id)).toEqual([id]);
    expect(rows[0]).toMatchObject({ total_sales_cents: 5_500, order_count: 2, cash_sales_cents: 2_500, opening_cash_cents: 1_000 });
    expect(rows.some((r) => r.id === open.id)).toBe(false);
  });

  it('names a missing cashier "Unknown"', async () => {
    const day = Date.parse('2026-03-25T05:00:00Z');
    const id = await closedShiftAt(day);
    await selectRows('PRAGMA foreign_keys = OFF');
    await selectRows("UPDATE users SET id = 'gone' WHERE id = (SELECT user_id FROM shifts WHERE id = ?) RETURNING id", [id]);
    await selectRows('PRAGMA foreign_keys = ON');
    expect((await getShiftHistory({ from: '2026-03-25', to: '2026-03-25' }))[0]?.user_name).toBe('Unknown');
  });
});

describe('useShiftStore', () => {
  it('loads the open shift of a user and nothing for a user without one', async () => {
    const a = await cashier();
    const shift = await openShift(a, 0, null);
    await useShiftStore.getState().loadActiveShift(a);
    expect(useShiftStore.getState()).toMatchObject({ activeShift: shift, isLoading: false });
    await useShiftStore.getState().loadActiveShift(await cashier());
    expect(useShiftStore.getState().activeShift).toBeNull();
  });
});
