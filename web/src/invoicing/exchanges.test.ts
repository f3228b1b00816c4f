/**
 * Exchanges against the real binary: the party-ledger rows of both kinds of
 * party (a table of the worked cases), the credit limit, stock given and
 * taken (and rolled back when the given side is short), serial units taken
 * at an even share of the line, the batch tag and the tracking switches,
 * numbers drawn inside the transaction, cancelling and the cancels that are
 * refused, bad input that writes nothing, and the reads of the screens.
 */
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { cancelExchange } from './exchangeCancel';
import { createExchange, type ExchangeGetLine, type ExchangeGiveLine, type ExchangeRequest } from './exchangeCreate';
import { getExchangeById, getExchangeIdByNo, getExchanges } from './exchangeQueries';
import { exchangeBatchTag, splitByQuantity } from './exchangeRules';
import { EXCHANGE_ERRORS } from './errors';
import {
  BANK,
  CASH,
  execute,
  freshInvoicingDatabase,
  ledgerOf,
  ledgerRow,
  MIGRATION_TIMEOUT,
  pinClock,
  selectRows,
  serialItem,
  stockOf,
  testCustomer,
  testItem,
  TEST_BUSINESS_ID,
  TEST_DEVICE_ID,
  TEST_USER_ID,
} from './testing';

startFileNativeServer();
silenceConsoleInEachTest();

const Q = (decimal: number) => Math.round(decimal * 10_000);

describe('exchange rules', () => {
  it.each([
    ['EXC-AB12CD-7', 'XAB12CD7'],
    ['exc-ab12cd-07', 'XAB12CD07'],
    ['PUR-AB12CD-7', 'PUR-AB12CD-7'],
    ['EXC-AB12CD', 'EXC-AB12CD'],
  ])('the batch tag of %s is %s', (no, tag) => {
    expect(exchangeBatchTag(no)).toBe(tag);
  });

  it.each([
    [1_000, [1, 1, 1], [333, 334, 333]],
    [1_000, [3, 1], [750, 250]],
    [10, [0, 5], [0, 10]],
  ])('%i shared by quantities %j', (amount, quantities, shares) => {
    const out = splitByQuantity(amount, quantities);
    expect(out).toEqual(shares);
    expect(out.reduce((s, v) => s + v, 0)).toBe(amount);
  });
});

beforeAll(() => freshInvoicingDatabase(switchToMigratedDatabase), MIGRATION_TIMEOUT);
beforeEach(() => {
  pinClock('2026-03-10 07:00:00');
});

let suppliers = 0;
async function testSupplier(): Promise<string> {
  const id = `sup${++suppliers}`;
  await execute('INSERT INTO suppliers (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', [id, TEST_BUSINESS_ID, TEST_DEVICE_ID, `Supplier ${id}`, '2024-01-01 00:00:00']);
  return id;
}

const supplierLedger = (id: string) =>
  selectRows<{ type: string; amount_cents: number; account_id: string | null; method: string | null; note: string | null; reference: string | null; created_at: string }>(
    'SELECT type, amount_cents, account_id, method, note, reference, created_at FROM supplier_transactions WHERE supplier_id = ? ORDER BY created_at, rowid',
    [id],
  );
const balanceOf = async (kind: 'customer' | 'supplier', id: string) => {
  const raising = kind === 'customer' ? "('invoice','debit_adjustment','order')" : "('invoice','debit_adjustment')";
  const table = kind === 'customer' ? 'customer_transactions' : 'supplier_transactions';
  const column = kind === 'customer' ? 'customer_id' : 'supplier_id';
  const rows = await selectRows<{ b: number }>(`SELECT COALESCE(SUM(CASE WHEN type IN ${raising} THEN amount_cents ELSE -amount_cents END), 0) AS b FROM ${table} WHERE ${column} = ?`, [id]);
  return rows[0]?.b ?? 0;
};

const give = (variant_id: string, qty: number, price_cents: number, extra: Partial<ExchangeGiveLine> = {}): ExchangeGiveLine => ({ variant_id, qty, price_cents, ...extra });
const get = (variant_id: string, qty: number, cost_cents: number, extra: Partial<ExchangeGetLine> = {}): ExchangeGetLine => ({ variant_id, qty, cost_cents, ...extra });
const request = (party_type: 'customer' | 'supplier', party_id: string, g: ExchangeGiveLine[], t: ExchangeGetLine[], extra: Partial<ExchangeRequest> = {}): ExchangeRequest => ({
  party_type,
  party_id,
  give: g,
  get: t,
  user_id: TEST_USER_ID,
  ...extra,
});

const CEILING = 99_999_999_999;
const TOO_LARGE = 'An amount is above 999,999,999.99, the largest one kept. Nothing was stored.';
const NEGATIVE = 'An amount cannot be negative. Nothing was stored.';
const NOT_WHOLE = 'An amount is not a whole number of paisa (0.01). Nothing was stored.';

const EXCHANGE_TABLES = ['exchanges', 'exchange_items', 'customer_transactions', 'supplier_transactions', 'stocks', 'stock_movements', 'serial_units', 'audit_logs'] as const;

/** Row counts and the stock, unit and flag states of every table an exchange writes. */
async function exchangeState(): Promise<Record<string, unknown>> {
  const out: Record<string, unknown> = {};
  for (const t of EXCHANGE_TABLES) out[t] = (await selectRows<{ c: number }>(`SELECT COUNT(*) AS c FROM ${t}`))[0]?.c;
  out.stock = await selectRows('SELECT id, variant_id, batch_no, qty, cost_cents FROM stocks ORDER BY id');
  out.units = await selectRows('SELECT id, status, deleted_at FROM serial_units ORDER BY id');
  out.flags = await selectRows('SELECT id, track_quantity, track_batches, track_expiry FROM variants ORDER BY id');
  out.headers = await selectRows('SELECT id, status FROM exchanges ORDER BY id');
  return out;
}

describe('createExchange', () => {
  type Case = [string, 'customer' | 'supplier', number, number, number, [string, number, string | null, string | null, string][], number];
  it.each<Case>([
    [
      'a customer given 5,000, giving 3,000 back and settling 1,000',
      'customer', 5_000, 3_000, 1_000,
      [
        ['debit_adjustment', 5_000, null, null, 'Goods given'],
        ['credit_adjustment', 3_000, null, null, 'Goods received'],
        ['payment', 1_000, CASH, 'cash', 'Difference received'],
      ],
      1_000,
    ],
    [
      'the same with a supplier',
      'supplier', 5_000, 3_000, 1_000,
      [
        ['credit_adjustment', 5_000, null, null, 'Goods given'],
        ['debit_adjustment', 3_000, null, null, 'Goods received'],
        ['debit_adjustment', 1_000, CASH, 'cash', 'Difference received'],
      ],
      -1_000,
    ],
    [
      'a settlement above the difference cut to it',
      'customer', 5_000, 3_000, 9_000,
      [
        ['debit_adjustment', 5_000, null, null, 'Goods given'],
        ['credit_adjustment', 3_000, null, null, 'Goods received'],
        ['payment', 2_000, CASH, 'cash', 'Difference received'],
      ],
      0,
    ],
    [
      'the business owing a customer the difference',
      'customer', 3_000, 5_000, 1_000,
      [
        ['debit_adjustment', 3_000, null, null, 'Goods given'],
        ['credit_adjustment', 5_000, null, null, 'Goods received'],
        ['debit_adjustment', 1_000, CASH, 'cash', 'Difference paid'],
      ],
      -1_000,
    ],
    [
      'the business owing a supplier the difference',
      'supplier', 3_000, 5_000, 1_000,
      [
        ['credit_adjustment', 3_000, null, null, 'Goods given'],
        ['debit_adjustment', 5_000, null, null, 'Goods received'],
        ['payment', 1_000, CASH, 'cash', 'Difference paid'],
      ],
      1_000,
    ],
    [
      'even sides, whatever is asked to be settled',
      'customer', 3_000, 3_000, 500,
      [
        ['debit_adjustment', 3_000, null, null, 'Goods given'],
        ['credit_adjustment', 3_000, null, null, 'Goods received'],
      ],
      0,
    ],
  ])('%s', async (_name, kind, giveTotal, getTotal, settle, rows, balance) => {
    const out = await testItem([{ no: 'A', qty: 10 }]);
    const into = await testItem([], { track_quantity: false });
    const party = kind === 'customer' ? await testCustomer() : await testSupplier();
    const { exchangeId, exchangeNo } = await createExchange(request(kind, party, [give(out, 1, giveTotal)], [get(into, 1, getTotal)], { settled_cents: settle }));
    expect(exchangeNo).toMatch(/^EXC-/);
    const seen = kind === 'customer' ? await ledgerOf(party) : await supplierLedger(party);
    expect(seen.map((r) => [r.type, r.amount_cents, r.account_id, r.method, r.note])).toEqual(rows.map((r) => [...r.slice(0, 4), `${r[4]} – ${exchangeNo}`]));
    // One second apart from the party's slot, each naming the exchange.
    expect(seen.map((r) => r.created_at)).toEqual(['2026-03-10 07:00:00', '2026-03-10 07:00:01', '2026-03-10 07:00:02'].slice(0, rows.length));
    expect(new Set(seen.map((r) => r.reference))).toEqual(new Set([exchangeNo]));
    expect(await balanceOf(kind, party)).toBe(balance);
    const settled = rows[2]?.[1] ?? 0;
    expect((await selectRows('SELECT give_total_cents, get_total_cents, settled_cents, settle_account_id, status FROM exchanges WHERE id = ?', [exchangeId]))[0]).toEqual({
      give_total_cents: giveTotal,
      get_total_cents: getTotal,
      settled_cents: settled,
      settle_account_id: settled ? CASH : null,
      status: 'completed',
    });
  });

  it.each([
    ['the default account of the method', { settle_method: 'card' as const }, BANK, 'card'],
    ['the account named, over the method’s', { settle_method: 'cash' as const, settle_account_id: BANK }, BANK, 'cash'],
  ])('settles through %s', async (_name, extra, account, method) => {
    const out = await testItem([], { track_quantity: false });
    const c = await testCustomer();
    const { exchangeId } = await createExchange(request('customer', c, [give(out, 1, 500)], [get(out, 1, 100)], { settled_cents: 400, ...extra }));
    expect((await selectRows('SELECT settle_account_id FROM exchanges WHERE id = ?', [exchangeId]))[0]).toEqual({ settle_account_id: account });
    expect((await ledgerOf(c)).filter((r) => r.type === 'payment').map((r) => [r.account_id, r.method])).toEqual([[account, method]]);
  });

  it.each([
    [1_000, EXCHANGE_ERRORS.creditLimitExceeded],
    [1_500, null],
  ])('with 500 of credit left, giving 5,000 for 3,000 and settling %i: %s', async (settle, error) => {
    const out = await testItem([], { track_quantity: false });
    const c = await testCustomer({ limit: 10_000 });
    await ledgerRow(c, 'invoice', 9_500);
    const before = await exchangeState();
    const attempt = createExchange(request('customer', c, [give(out, 1, 5_000)], [get(out, 1, 3_000)], { settled_cents: settle }));
    if (error) {
      await expect(attempt).rejects.toThrow(error);
      expect(await exchangeState()).toEqual(before);
    } else {
      expect((await attempt).exchangeNo).toMatch(/^EXC-/);
    }
  });

  it('takes the given goods from their batches and stocks the taken goods under the exchange’s tag', async () => {
    const out = await testItem([
      { no: 'OLD', qty: 3, expiry: '2026-04-01', cost: 80 },
      { no: 'NEW', qty: 10, expiry: '2026-09-01', cost: 90 },
    ]);
    const into = await testItem([], { track_quantity: false });
    const c = await testCustomer();
    // 5 at 1.00 entered as boxes: the amount shared over the batches by quantity.
    const { exchangeId, exchangeNo } = await createExchange(request('customer', c, [give(out, 5, 100, { unit: 'box', unit_factor: 5, total_cents: 499 })], [get(into, 2.5, 120)]));
    expect(await stockOf(out)).toEqual({ MAIN: 0, NEW: Q(8), OLD: 0 });
    const tag = exchangeBatchTag(exchangeNo);
    expect(await stockOf(into)).toEqual({ MAIN: 0, [tag]: Q(2.5) });
    expect(await selectRows('SELECT cost_cents FROM stocks WHERE variant_id = ? AND batch_no = ?', [into, tag])).toEqual([{ cost_cents: 120 }]);
    expect(await selectRows('SELECT direction, batch_no, qty, unit, unit_factor, price_cents, cost_cents, total_cents FROM exchange_items WHERE exchange_id = ? ORDER BY rowid', [exchangeId])).toEqual([
      { direction: 'out', batch_no: 'OLD', qty: Q(3), unit: 'box', unit_factor: Q(5), price_cents: 100, cost_cents: 80, total_cents: 299 },
      { direction: 'out', batch_no: 'NEW', qty: Q(2), unit: 'box', unit_factor: Q(5), price_cents: 100, cost_cents: 90, total_cents: 200 },
      { direction: 'in', batch_no: tag, qty: Q(2.5), unit: null, unit_factor: Q(1), price_cents: 120, cost_cents: 120, total_cents: 300 },
    ]);
    expect(await selectRows('SELECT variant_id, batch_no, type, qty_delta FROM stock_movements WHERE ref_id = ? AND ref_type = ? ORDER BY qty_delta', [exchangeId, 'exchange'])).toEqual([
      { variant_id: out, batch_no: 'OLD', type: 'sale', qty_delta: -Q(3) },
      { variant_id: out, batch_no: 'NEW', type: 'sale', qty_delta: -Q(2) },
      { variant_id: into, batch_no: tag, type: 'restock', qty_delta: Q(2.5) },
    ]);
    expect(await selectRows('SELECT action, payload FROM audit_logs WHERE entity_id = ?', [exchangeId])).toEqual([
      {
        action: 'create_exchange',
        payload: JSON.stringify({ exchange_no: exchangeNo, party_type: 'customer', party_id: c, give_total_cents: 499, get_total_cents: 300, settled_cents: 0 }),
      },
    ]);
  });

  it('counts goods taken in the same exchange toward what may be given, but never an expired batch', async () => {
    const v = await testItem([
      { no: 'A', qty: 2, expiry: '2026-06-01' },
      { no: 'GONE', qty: 50, expiry: '2026-03-10' },
    ]);
    const c = await testCustomer();
    await createExchange(request('customer', c, [give(v, 5, 100)], [get(v, 4, 50)]));
    // 2 of A, then 3 of the 4 just taken; the batch that expires today is left alone.
    expect((await stockOf(v)).A).toBe(0);
    expect((await stockOf(v)).GONE).toBe(Q(50));
  });

  it('rolls back the stocked taken goods when the given side is short', async () => {
    const v = await testItem([{ no: 'A', qty: 2 }]);
    const other = await testItem([], { track_quantity: false });
    const c = await testCustomer();
    const before = await exchangeState();
    await expect(createExchange(request('customer', c, [give(v, 10, 100)], [get(v, 4, 50), get(other, 1, 10)]))).rejects.toThrow(EXCHANGE_ERRORS.outOfStock);
    expect(await exchangeState()).toEqual(before);
  });

  it('takes three phones for 10,000 as units costing 3,334, 3,333 and 3,333', async () => {
    const phone = await serialItem([]);
    await execute('UPDATE variants SET track_quantity = 0 WHERE id = ?', [phone]);
    const out = await testItem([], { track_quantity: false });
    const c = await testCustomer();
    const serials = ['IMEI-1', 'IMEI-2', 'IMEI-3'].map((serial_no) => ({ serial_no, condition: 'used' as const }));
    const { exchangeId } = await createExchange(request('customer', c, [give(out, 1, 10_000)], [get(phone, 3, 0, { total_cents: 10_000, serials })]));
    const units = await selectRows<{ id: string; serial_no: string; cost_cents: number; status: string; condition: string }>(
      'SELECT id, serial_no, cost_cents, status, condition FROM serial_units WHERE variant_id = ? ORDER BY serial_no',
      [phone],
    );
    expect(units.map((u) => [u.serial_no, u.cost_cents, u.status, u.condition])).toEqual([
      ['IMEI-1', 3_334, 'in_stock', 'used'],
      ['IMEI-2', 3_333, 'in_stock', 'used'],
      ['IMEI-3', 3_333, 'in_stock', 'used'],
    ]);
    const rows = await selectRows<{ batch_no: string; qty: number; total_cents: number }>("SELECT batch_no, qty, total_cents FROM exchange_items WHERE exchange_id = ? AND direction = 'in' ORDER BY rowid", [exchangeId]);
    expect(rows).toEqual(units.map((u) => ({ batch_no: u.id, qty: Q(1), total_cents: u.cost_cents })));
    for (const u of units) expect((await stockOf(phone))[u.id]).toBe(Q(1));
    expect((await selectRows('SELECT track_quantity FROM variants WHERE id = ?', [phone]))[0]).toEqual({ track_quantity: 1 });
  });

  it('sells given phones to the customer with the warranty, each at its share of the line', async () => {
    const phone = await serialItem(['GP1', 'GP2', 'GP3']);
    const into = await testItem([], { track_quantity: false });
    const c = await testCustomer();
    const { exchangeId } = await createExchange(request('customer', c, [give(phone, 2, 5_000, { total_cents: 9_999, serial_unit_ids: ['GP3', 'GP1'] })], [get(into, 1, 100)]));
    expect(await selectRows('SELECT id, status, sold_customer_id, warranty_months FROM serial_units WHERE variant_id = ? ORDER BY id', [phone])).toEqual([
      { id: 'GP1', status: 'sold', sold_customer_id: c, warranty_months: 12 },
      { id: 'GP2', status: 'in_stock', sold_customer_id: null, warranty_months: null },
      { id: 'GP3', status: 'sold', sold_customer_id: c, warranty_months: 12 },
    ]);
    expect(await selectRows("SELECT batch_no, qty, unit_factor, total_cents FROM exchange_items WHERE exchange_id = ? AND direction = 'out' ORDER BY rowid", [exchangeId])).toEqual([
      { batch_no: 'GP3', qty: Q(1), unit_factor: Q(1), total_cents: 5_000 },
      { batch_no: 'GP1', qty: Q(1), unit_factor: Q(1), total_cents: 4_999 },
    ]);
    expect(await stockOf(phone)).toMatchObject({ GP1: 0, GP2: Q(1), GP3: 0 });
  });

  it.each([
    ['no batch and no expiry: the tag, and batches stay off', {}, 'TAG', [1, 0, 0]],
    ['an expiry: the tag, with batches and expiry switched on', { expiry_date: '2027-01-31' }, 'TAG', [1, 1, 1]],
    ['an expiry class only', { expiry_status: 'short' as const }, 'TAG', [1, 1, 1]],
    ['a typed batch, trimmed: batches on, expiry off', { batch_no: '  B-77 ' }, 'B-77', [1, 1, 0]],
  ])('a taken line with %s', async (_name, extra, batch, flags) => {
    const v = await testItem([], { track_quantity: false });
    await execute('UPDATE variants SET track_batches = 0, track_expiry = 0 WHERE id = ?', [v]);
    const out = await testItem([], { track_quantity: false });
    const c = await testCustomer();
    const { exchangeNo } = await createExchange(request('customer', c, [give(out, 1, 100)], [get(v, 2, 40, extra)]));
    const stored = batch === 'TAG' ? exchangeBatchTag(exchangeNo) : batch;
    expect((await stockOf(v))[stored]).toBe(Q(2));
    const [f] = await selectRows<{ q: number; b: number; e: number }>('SELECT track_quantity AS q, track_batches AS b, track_expiry AS e FROM variants WHERE id = ?', [v]);
    expect([f?.q, f?.b, f?.e]).toEqual(flags);
  });

  it('draws a fresh number inside its transaction, so exchanges saved at once never clash', async () => {
    const out = await testItem([], { track_quantity: false });
    const c = await testCustomer();
    const made = await Promise.all([1, 2, 3].map(() => createExchange(request('customer', c, [give(out, 1, 100)], [get(out, 1, 50)]))));
    const numbers = made.map((m) => m.exchangeNo);
    expect(new Set(numbers).size).toBe(3);
    // Each batch tag follows its own number.
    const tags = await selectRows<{ batch_no: string }>("SELECT DISTINCT batch_no FROM exchange_items WHERE direction = 'in' AND exchange_id IN (?, ?, ?)", made.map((m) => m.exchangeId));
    expect(tags.map((t) => t.batch_no).sort()).toEqual(numbers.map(exchangeBatchTag).sort());
  });

  it('answers the stored exchange to a retry with the same id', async () => {
    const out = await testItem([{ no: 'A', qty: 5 }]);
    const c = await testCustomer();
    const r = request('customer', c, [give(out, 2, 100)], [get(out, 1, 50)], { id: crypto.randomUUID(), settled_cents: 150 });
    const first = await createExchange(r);
    const after = await exchangeState();
    expect(await createExchange(r)).toEqual({ ...first, alreadyStored: true });
    expect(await exchangeState()).toEqual(after);
  });

  describe('refuses and writes nothing', () => {
    let v = '';
    let phone = '';
    let c = '';
    beforeAll(async () => {
      v = await testItem([{ no: 'A', qty: 5 }]);
      phone = await serialItem(['RP1', 'RP2', 'RP-SOLD']);
      await execute("UPDATE serial_units SET status = 'sold' WHERE id = 'RP-SOLD'");
      c = await testCustomer();
    });
    const one = () => [give(v, 1, 100)];
    const back = () => [get(v, 1, 100)];

    it.each<[string, () => ExchangeRequest, string]>([
      ['both sides empty', () => request('customer', c, [], []), EXCHANGE_ERRORS.empty],
      ['nothing taken', () => request('customer', c, one(), []), EXCHANGE_ERRORS.needsBothSides],
      ['nothing given', () => request('customer', c, [], back()), EXCHANGE_ERRORS.needsBothSides],
      ['a quantity of 0', () => request('customer', c, [give(v, 0, 100)], back()), EXCHANGE_ERRORS.badQty],
      ['a quantity that is not a number', () => request('customer', c, one(), [get(v, Number.NaN, 100)]), EXCHANGE_ERRORS.badQty],
      ['an infinite quantity', () => request('customer', c, [give(v, Number.POSITIVE_INFINITY, 100)], back()), EXCHANGE_ERRORS.badQty],
      ['a quantity below what is stored', () => request('customer', c, [give(v, 0.00001, 100)], back()), EXCHANGE_ERRORS.badQty],
      ['an infinite price', () => request('customer', c, [give(v, 1, Number.POSITIVE_INFINITY)], back()), EXCHANGE_ERRORS.badAmount],
      ['a total that is not a number', () => request('customer', c, one(), [get(v, 1, 100, { total_cents: Number.NaN })]), EXCHANGE_ERRORS.badAmount],
      // The money rule, 999,999,999.99 at most and nothing below 0, holds for what is sent as it is sent.
      ['a price above the ceiling', () => request('customer', c, [give(v, 1, CEILING + 1)], back()), 'Price too large'],
      ['a negative price', () => request('customer', c, [give(v, 1, -100)], back()), 'Price cannot be negative'],
      ['a price in parts of a paisa', () => request('customer', c, [give(v, 1, 10.5)], back()), NOT_WHOLE],
      ['a negative cost', () => request('customer', c, one(), [get(v, 1, -1)]), NEGATIVE],
      ['a typed total above the ceiling', () => request('customer', c, one(), [get(v, 1, 100, { total_cents: CEILING + 1 })]), TOO_LARGE],
      ['a negative typed total', () => request('customer', c, [give(v, 1, 100, { total_cents: -1 })], back()), NEGATIVE],
      ['a negative settled amount', () => request('customer', c, one(), [get(v, 1, 50)], { settled_cents: -1 }), NEGATIVE],
      ['a settled amount in parts of a paisa', () => request('customer', c, one(), [get(v, 1, 50)], { settled_cents: 10.5 }), NOT_WHOLE],
      ['a line that comes to more than the ceiling', () => request('customer', c, [give(v, 2, CEILING)], back()), TOO_LARGE],
      ['lines that add up past the ceiling', () => request('customer', c, [give(v, 1, CEILING), give(v, 1, CEILING)], back()), TOO_LARGE],
      ['an unknown customer', () => request('customer', 'nobody', one(), back()), EXCHANGE_ERRORS.customerNotFound],
      ['an unknown supplier', () => request('supplier', c, one(), back()), EXCHANGE_ERRORS.supplierNotFound],
      ['an unknown item', () => request('customer', c, one(), [get('no-such-item', 1, 100)]), EXCHANGE_ERRORS.variantNotFound],
      ['units given of an item without serials', () => request('customer', c, [give(v, 1, 100, { serial_unit_ids: ['RP1'] })], back()), EXCHANGE_ERRORS.serialNotSerialized],
      ['serials taken of an item without serials', () => request('customer', c, one(), [get(v, 1, 100, { serials: [{ serial_no: 'X1' }] })]), EXCHANGE_ERRORS.serialNotSerialized],
      ['a phone given without its unit', () => request('customer', c, [give(phone, 1, 100)], back()), EXCHANGE_ERRORS.serialUnitsRequired],
      ['two phones given with one unit', () => request('customer', c, [give(phone, 2, 100, { serial_unit_ids: ['RP1'] })], back()), EXCHANGE_ERRORS.serialUnitsRequired],
      [
        'one unit on two lines',
        () => request('customer', c, [give(phone, 1, 100, { serial_unit_ids: ['RP1'] }), give(phone, 1, 100, { serial_unit_ids: ['RP1'] })], back()),
        EXCHANGE_ERRORS.serialDuplicate,
      ],
      ['a phone taken without its serial', () => request('customer', c, one(), [get(phone, 1, 100)]), EXCHANGE_ERRORS.serialUnitsRequired],
      ['a serial of only signs', () => request('customer', c, one(), [get(phone, 1, 100, { serials: [{ serial_no: ' -/- ' }] })]), EXCHANGE_ERRORS.serialUnitsRequired],
      [
        'one serial taken twice, written two ways',
        () => request('customer', c, one(), [get(phone, 2, 100, { serials: [{ serial_no: 'AB-12' }, { serial_no: 'ab12' }] })]),
        EXCHANGE_ERRORS.serialDuplicate,
      ],
      ['a unit already sold', () => request('customer', c, [give(phone, 1, 100, { serial_unit_ids: ['RP-SOLD'] })], back()), EXCHANGE_ERRORS.serialUnavailable],
      ['a unit of another item', () => request('customer', c, [give(phone, 1, 100, { serial_unit_ids: ['A'] })], back()), EXCHANGE_ERRORS.serialUnavailable],
      ['more than is in stock', () => request('customer', c, [give(v, 6, 100)], [get(phone, 1, 100, { serials: [{ serial_no: 'NEW-1' }] })]), EXCHANGE_ERRORS.outOfStock],
    ])('%s', async (_name, make, error) => {
      const before = await exchangeState();
      await expect(createExchange(make())).rejects.toThrow(error);
      expect(await exchangeState()).toEqual(before);
    });
  });
});

describe('cancelExchange', () => {
  /** A customer given 2 of a batch and a phone, who gave back 3 of an untracked item and two phones, settling 1,000. */
  async function recorded() {
    const out = await testItem([{ no: 'A', qty: 5, cost: 70 }]);
    const givenPhone = await serialItem([`G-${crypto.randomUUID()}`]);
    const [unit] = await selectRows<{ id: string }>('SELECT id FROM serial_units WHERE variant_id = ?', [givenPhone]);
    const into = await testItem([], { track_quantity: false });
    const takenPhone = await serialItem([]);
    const c = await testCustomer();
    const imei = () => ({ serial_no: crypto.randomUUID() });
    const x = await createExchange(
      request('customer', c, [give(out, 2, 1_500), give(givenPhone, 1, 2_000, { serial_unit_ids: [unit?.id ?? ''] })], [get(into, 3, 1_000), get(takenPhone, 2, 0, { total_cents: 1_000, serials: [imei(), imei()] })], {
        settled_cents: 1_000,
      }),
    );
    return { ...x, out, givenPhone, unit: unit?.id ?? '', into, takenPhone, c };
  }

  it('mirrors every ledger row and moves the stock and the units back', async () => {
    const x = await recorded();
    const stockBefore = { out: await stockOf(x.out), phone: await stockOf(x.givenPhone) };
    pinClock('2026-03-11 09:00:00');
    await cancelExchange({ exchangeId: x.exchangeId, reason: '  wrong phone ', userId: TEST_USER_ID });
    const no = x.exchangeNo;
    expect((await ledgerOf(x.c)).map((r) => [r.type, r.amount_cents, r.account_id, r.note])).toEqual([
      ['debit_adjustment', 5_000, null, `Goods given – ${no}`],
      ['credit_adjustment', 4_000, null, `Goods received – ${no}`],
      ['payment', 1_000, CASH, `Difference received – ${no}`],
      ['credit_adjustment', 5_000, null, `Exchange cancelled – ${no}: wrong phone`],
      ['debit_adjustment', 4_000, null, `Exchange cancelled – ${no}: wrong phone`],
      ['debit_adjustment', 1_000, CASH, `Exchange cancelled – ${no}: wrong phone`],
    ]);
    expect(await balanceOf('customer', x.c)).toBe(0);
    expect(await stockOf(x.out)).toEqual({ ...stockBefore.out, A: Q(5) });
    expect((await stockOf(x.givenPhone))[x.unit]).toBe(Q(1));
    expect(stockBefore.phone[x.unit]).toBe(0);
    expect((await stockOf(x.into))[exchangeBatchTag(no)]).toBe(0);
    expect(await selectRows('SELECT status, sold_customer_id FROM serial_units WHERE id = ?', [x.unit])).toEqual([{ status: 'in_stock', sold_customer_id: null }]);
    const taken = await selectRows<{ deleted_at: string | null }>('SELECT deleted_at FROM serial_units WHERE variant_id = ?', [x.takenPhone]);
    expect(taken).toHaveLength(2);
    expect(taken.every((u) => u.deleted_at)).toBe(true);
    expect(Object.values(await stockOf(x.takenPhone)).every((q) => q === 0)).toBe(true);
    expect(await selectRows('SELECT status, cancel_reason, cancelled_at FROM exchanges WHERE id = ?', [x.exchangeId])).toEqual([
      { status: 'cancelled', cancel_reason: 'wrong phone', cancelled_at: '2026-03-11 09:00:00' },
    ]);
    const moves = await selectRows<{ type: string; qty_delta: number }>("SELECT type, qty_delta FROM stock_movements WHERE ref_id = ? AND ref_type = 'exchange_cancellation' ORDER BY qty_delta", [x.exchangeId]);
    expect(moves.map((m) => [m.type, m.qty_delta])).toEqual([
      ['adjust', -Q(3)],
      ['adjust', -Q(1)],
      ['adjust', -Q(1)],
      ['adjust', Q(1)],
      ['adjust', Q(2)],
    ]);
    expect((await selectRows<{ payload: string }>("SELECT payload FROM audit_logs WHERE entity_id = ? AND action = 'cancel_exchange'", [x.exchangeId])).map((a) => JSON.parse(a.payload) as unknown)).toEqual([
      { exchange_no: no, party_type: 'customer', party_id: x.c, give_total_cents: 5_000, get_total_cents: 4_000, settled_cents: 1_000, reason: 'wrong phone' },
    ]);
    await expect(cancelExchange({ exchangeId: x.exchangeId })).rejects.toThrow(EXCHANGE_ERRORS.alreadyCancelled);
  });

  it('gives a supplier’s goods back from the own batch first, then the newest', async () => {
    const v = await testItem([
      { no: 'OLDER', qty: 4, created: '2025-01-01 00:00:00' },
      { no: 'NEWER', qty: 4, created: '2025-06-01 00:00:00' },
    ]);
    const out = await testItem([], { track_quantity: false });
    const s = await testSupplier();
    const { exchangeId } = await createExchange(request('supplier', s, [give(out, 1, 100)], [get(v, 3, 10, { batch_no: 'OWN' })]));
    await execute("UPDATE stocks SET qty = ? WHERE variant_id = ? AND batch_no = 'OWN'", [Q(1), v]);
    await cancelExchange({ exchangeId });
    expect(await stockOf(v)).toEqual({ MAIN: 0, NEWER: Q(2), OLDER: Q(4), OWN: 0 });
    expect((await supplierLedger(s)).map((r) => [r.type, r.amount_cents])).toEqual([
      ['credit_adjustment', 100],
      ['debit_adjustment', 30],
      ['debit_adjustment', 100],
      ['credit_adjustment', 30],
    ]);
  });

  it.each([
    ['a taken phone was sold', "UPDATE serial_units SET status = 'sold' WHERE variant_id = ?", 'takenPhone', EXCHANGE_ERRORS.cancelSerialMoved],
    ['a given phone came back on a return', "UPDATE serial_units SET status = 'returned' WHERE variant_id = ?", 'givenPhone', EXCHANGE_ERRORS.cancelSerialMoved],
    ['taken goods were partly sold', "UPDATE stocks SET qty = 20000 WHERE variant_id = ? AND batch_no <> 'MAIN'", 'into', EXCHANGE_ERRORS.cancelStockShort],
  ] as const)('is refused when %s, and nothing changes', async (_name, change, which, error) => {
    const x = await recorded();
    await execute(change, [x[which]]);
    const before = await exchangeState();
    await expect(cancelExchange({ exchangeId: x.exchangeId, reason: 'try' })).rejects.toThrow(error);
    expect(await exchangeState()).toEqual(before);
  });

  it('refuses an exchange that does not exist', async () => {
    await expect(cancelExchange({ exchangeId: 'no-such-exchange' })).rejects.toThrow(EXCHANGE_ERRORS.notFound);
  });
});

describe('exchange reads', () => {
  it('answers one exchange with its party, items, account and the balance before it', async () => {
    const v = await testItem([{ no: 'B1', qty: 30 }]);
    const phone = await serialItem(['READ-1']);
    const c = await testCustomer();
    await ledgerRow(c, 'invoice', 2_000);
    const { exchangeId, exchangeNo } = await createExchange(
      request('customer', c, [give(v, 24, 100, { unit: 'box', unit_factor: 12, batch_no: 'B1' }), give(phone, 1, 500, { serial_unit_ids: ['READ-1'] })], [get(v, 1, 300)], {
        settled_cents: 1_000,
        note: '  swap  ',
        exchange_date: '2026-03-10',
      }),
    );
    const x = await getExchangeById(exchangeId);
    expect(typeof x?.settle_account_name).toBe('string');
    expect(x).toMatchObject({
      exchange_no: exchangeNo,
      party_name: `Customer ${c}`,
      give_total_cents: 2_900,
      get_total_cents: 300,
      settled_cents: 1_000,
      party_balance_before_cents: 2_000,
      note: 'swap',
      exchange_date: '2026-03-10',
    });
    expect(x?.items.map((i) => [i.direction, i.product_name, i.qty, i.unit, i.unit_factor, i.serial_no])).toEqual([
      ['out', expect.stringMatching(/^Item /), 24, 'box', 12, null],
      ['out', expect.stringMatching(/^Item /), 1, null, 1, 'SN-READ-1'],
      ['in', expect.stringMatching(/^Item /), 1, null, 1, null],
    ]);
    expect(await getExchangeIdByNo(` ${exchangeNo} `)).toBe(exchangeId);
    expect(await getExchangeIdByNo('EXC-NONE-1')).toBeNull();
    expect(await getExchangeById('missing')).toBeNull();
  });

  it('lists the exchanges of local days, newest first, with the party and the line count', async () => {
    const v = await testItem([], { track_quantity: false });
    const w = await testItem([], { track_quantity: false });
    const s = await testSupplier();
    // 20:30 UTC on the 12th is already the 13th in Karachi.
    pinClock('2026-03-12 20:30:00');
    const late = await createExchange(request('supplier', s, [give(v, 1, 100), give(v, 2, 100)], [get(w, 1, 50)]));
    pinClock('2026-03-12 10:00:00');
    const early = await createExchange(request('supplier', s, [give(v, 1, 100)], [get(w, 1, 50)]));
    const day = async (ymd: string) => (await getExchanges({ from: ymd, to: ymd })).map((r) => [r.id, r.party_name, r.items_count]);
    expect(await day('2026-03-13')).toEqual([[late.exchangeId, `Supplier ${s}`, 3]]);
    expect(await day('2026-03-12')).toEqual([[early.exchangeId, `Supplier ${s}`, 2]]);
    expect((await getExchanges({ from: '2026-03-12', to: '2026-03-13' })).map((r) => r.id)).toEqual([late.exchangeId, early.exchangeId]);
    await cancelExchange({ exchangeId: early.exchangeId });
    expect((await getExchanges({ from: '2026-03-12', to: '2026-03-12' }))[0]?.status).toBe('cancelled');
  });
});
