/**
 * Payments to suppliers from the purchasing side and the suppliers' last
 * costs, against the real native binary.
 */
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { getAccountById, seedSystemAccounts } from '../ledger';
import { clearLedgerTables, freshLedgerDatabase, MIGRATION_TIMEOUT, pinClock, TEST_BUSINESS_ID, TEST_DEVICE_ID, TEST_USER_ID } from '../ledger/testing';
import { execute, selectRows } from '../../test/sql';
import { getSupplierById } from '../parties';
import { getSupplierLastCosts, lastCostWindowStart, recordSupplierPayment } from '.';

startFileNativeServer();
silenceConsoleInEachTest();

const CASH = `sysacct-cash-${TEST_BUSINESS_ID}`;
const BANK = `sysacct-bank-${TEST_BUSINESS_ID}`;
const S = [TEST_BUSINESS_ID, TEST_DEVICE_ID] as const;

beforeAll(async () => {
  await freshLedgerDatabase(switchToMigratedDatabase);
  await execute("INSERT INTO products (id, business_id, device_id, name, created_at) VALUES ('p1', ?, ?, 'Tea', '2024-01-01 00:00:00')", [...S]);
  for (const v of ['v1', 'v2']) {
    await execute("INSERT INTO variants (id, business_id, device_id, product_id, sku, created_at) VALUES (?, ?, ?, 'p1', ?, '2024-01-01 00:00:00')", [v, ...S, v]);
  }
}, MIGRATION_TIMEOUT);

beforeEach(async () => {
  await clearLedgerTables();
  await execute('DELETE FROM purchase_items');
  await seedSystemAccounts();
  await execute("INSERT INTO suppliers (id, business_id, device_id, name, created_at) VALUES ('s1', ?, ?, 'Punjab Traders', '2024-01-01 00:00:00')", [...S]);
  await execute("INSERT INTO suppliers (id, business_id, device_id, name, created_at) VALUES ('s2', ?, ?, 'Other', '2024-01-01 00:00:00')", [...S]);
  // 14:00 in Karachi on 10 June.
  pinClock('2024-06-10 09:00:00');
});

interface PurchaseFixture {
  id: string;
  at: string;
  supplier?: string;
  type?: string;
  status?: string;
  record_type?: string;
  deleted?: boolean;
  /** [variant, quantity in the unit, line total in cents, unit, factor] */
  lines: [string, number, number, string?, number?][];
}

async function purchase(p: PurchaseFixture): Promise<void> {
  await execute(
    'INSERT INTO purchases (id, business_id, device_id, supplier_id, invoice_no, type, status, record_type, deleted_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',
    [p.id, ...S, p.supplier ?? 's1', `PUR-${p.id}`, p.type ?? 'invoice', p.status ?? 'received', p.record_type ?? 'full', p.deleted ? p.at : null, p.at],
  );
  for (const [i, [variant, qty, total, unit, factor]] of p.lines.entries()) {
    const f = factor ?? 1;
    await execute(
      'INSERT INTO purchase_items (id, business_id, device_id, purchase_id, variant_id, qty, unit, unit_factor, total_cents, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',
      [`${p.id}-${i}`, ...S, p.id, variant, Math.round(qty * f * 10_000), unit ?? null, Math.round(f * 10_000), total, p.at],
    );
  }
}

const costOf = async (variant: string, days = 30, exclude?: string) =>
  (await getSupplierLastCosts('s1', days, exclude)).filter((l) => l.variant_id === variant).map((l) => [l.unit, l.price_cents, l.qty, l.doc_id]);

describe('last costs', () => {
  it.each([
    ['equal quantities go to the higher price', [[5, 50000], [5, 45000]], 10000],
    ['the larger quantity wins', [[6, 54000], [5, 50000]], 9000],
    ['lines of one price are added up first', [[3, 27000], [3, 27000], [5, 50000]], 9000],
  ] as const)('within the newest purchase %s', async (_label, lines, price) => {
    await purchase({ id: 'old', at: '2024-06-01 09:00:00', lines: [['v1', 1, 1000]] });
    await purchase({ id: 'new', at: '2024-06-09 09:00:00', lines: lines.map(([q, t]) => ['v1', q, t] as [string, number, number]) });
    const [line] = await costOf('v1');
    expect(line?.[1]).toBe(price);
    expect(line?.[3]).toBe('new');
  });

  it('skips what is not a received full purchase of this supplier, and the purchase being edited', async () => {
    await purchase({ id: 'kept', at: '2024-06-01 09:00:00', lines: [['v1', 2, 2000]] });
    await purchase({ id: 'draft', at: '2024-06-02 09:00:00', status: 'draft', lines: [['v1', 1, 9900]] });
    await purchase({ id: 'cancelled', at: '2024-06-03 09:00:00', status: 'cancelled', lines: [['v1', 1, 9800]] });
    await purchase({ id: 'photo', at: '2024-06-04 09:00:00', record_type: 'attachment_only', lines: [['v1', 1, 9700]] });
    await purchase({ id: 'return', at: '2024-06-05 09:00:00', type: 'credit_note', lines: [['v1', 1, 9600]] });
    await purchase({ id: 'deleted', at: '2024-06-06 09:00:00', deleted: true, lines: [['v1', 1, 9500]] });
    await purchase({ id: 'elsewhere', at: '2024-06-07 09:00:00', supplier: 's2', lines: [['v1', 1, 9400]] });
    await purchase({ id: 'editing', at: '2024-06-08 09:00:00', lines: [['v1', 1, 9300]] });
    await purchase({ id: 'free', at: '2024-06-09 09:00:00', lines: [['v1', 4, 0]] });
    expect(await costOf('v1', 30, 'editing')).toEqual([['', 1000, 2, 'kept']]);
  });

  it('keeps an alternate unit apart from the base unit, priced per unit bought', async () => {
    await purchase({ id: 'p', at: '2024-06-09 09:00:00', lines: [['v1', 2, 24000, 'box', 12], ['v1', 10, 10500], ['v2', 1, 700]] });
    expect(await costOf('v1')).toEqual([
      ['box', 12000, 2, 'p'],
      ['', 1050, 10, 'p'],
    ]);
    const [box] = await getSupplierLastCosts('s1', 30);
    expect(box).toMatchObject({ unit_factor: 12, total_cents: 24000, doc_no: 'PUR-p', doc_at: '2024-06-09 09:00:00' });
  });

  it.each([
    [1, ['today']],
    [0, ['today']],
    [Number.NaN, ['today']],
    [2, ['today', 'yesterday']],
  ])('with days %s looks back to local midnight', async (days, expected) => {
    // 19:30 UTC on 8 June is already 9 June in Karachi.
    await purchase({ id: 'today', at: '2024-06-09 19:30:00', lines: [['v1', 1, 100]] });
    await purchase({ id: 'yesterday', at: '2024-06-08 19:30:00', lines: [['v2', 1, 100]] });
    await purchase({ id: 'older', at: '2024-06-08 18:59:59', lines: [['v2', 1, 200]] });
    const docs = (await getSupplierLastCosts('s1', days)).map((l) => l.doc_id);
    expect(docs).toEqual(expected);
  });

  it('starts the window at local midnight, as database time', () => {
    expect(lastCostWindowStart(3, '2024-06-10')).toBe('2024-06-07 19:00:00');
  });
});

describe('payments from purchasing', () => {
  it.each<[string, { method?: 'cash' | 'card'; account_id?: string }, string]>([
    ['cash by default', {}, CASH],
    ['a card payment from the bank', { method: 'card' }, BANK],
    ['the account the user picked', { method: 'cash', account_id: BANK }, BANK],
  ])('pays %s, with no reason needed', async (_label, extra, account) => {
    const id = await recordSupplierPayment({ supplier_id: 's1', amount_cents: 25000, user_id: TEST_USER_ID, ...extra });
    const [row] = await selectRows<{ type: string; account_id: string; txn_no: string; method: string }>(
      'SELECT type, account_id, txn_no, method FROM supplier_transactions WHERE id = ?',
      [id],
    );
    expect(row).toMatchObject({ type: 'payment', account_id: account, method: extra.method ?? 'cash' });
    expect(row?.txn_no).toMatch(/^STX-/);
    expect((await getAccountById(account))?.balance_cents).toBe(-25000);
    expect((await getSupplierById('s1'))?.balance_cents).toBe(-25000);
    const [audit] = await selectRows<{ payload: string; entity: string }>("SELECT payload, entity FROM audit_logs WHERE action = 'supplier_payment'");
    expect(audit?.entity).toBe('supplier_transaction');
    expect(JSON.parse(audit?.payload ?? '{}')).toEqual({ amount_cents: 25000, method: extra.method ?? 'cash' });
  });
});
