/**
 * What the payment desks decide about a party's ledger: running balances,
 * confirmations, corrections, which rows offer actions, the ledger report
 * and its item details; and, against the real native binary, a desk
 * payment into an account that the account's statement shows and a
 * reversal takes back out.
 */
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { getAccountById, getAccountStatement, seedSystemAccounts } from '../ledger';
import { clearLedgerTables, freshLedgerDatabase, MIGRATION_TIMEOUT, pinClock, TEST_BUSINESS_ID, TEST_USER_ID } from '../ledger/testing';
import { createCustomer, getCustomerById, getCustomerTransactions } from './customers';
import {
  adjustmentNote,
  balanceAfterEntry,
  checkCorrection,
  correctableRowIds,
  defaultReportRange,
  entryCashDirection,
  exceedsCreditLimit,
  invoiceStandings,
  itemDetailPlan,
  ledgerReport,
  loadLedgerItems,
  mergeLedgerItems,
  needsOverpayConfirm,
  runningBalances,
  setLedgerItemSource,
  tooltipSteps,
  type InvoiceStandingFacts,
  type LedgerViewRow,
} from './ledgerView';
import { createPartyTransaction, reversePartyTransaction, updatePartyTransaction } from './partyTransactions';
import { createSupplier, getSupplierById } from './suppliers';

const row = (id: string, type: string, amount_cents: number, created_at: string, extra: Partial<LedgerViewRow> = {}): LedgerViewRow => ({
  id,
  type,
  amount_cents,
  created_at,
  txn_no: `CTX-${id}`,
  reference: null,
  note: null,
  ...extra,
});

describe('running balances', () => {
  it('walks 400.00 back through payment 300, order 200 and invoice 500 as 400, 700, 500', () => {
    const rows = [row('3', 'payment', 30000, '2024-06-03 09:00:00'), row('2', 'order', 20000, '2024-06-02 09:00:00'), row('1', 'invoice', 50000, '2024-06-01 09:00:00')];
    expect(runningBalances('customer', rows, 40000).map((r) => r.balance_cents)).toEqual([40000, 70000, 50000]);
  });

  it('treats a supplier order-less ledger by its own signs', () => {
    const rows = [row('2', 'payment', 10000, '2024-06-02 09:00:00'), row('1', 'invoice', 25000, '2024-06-01 09:00:00')];
    expect(runningBalances('supplier', rows, 15000).map((r) => r.balance_cents)).toEqual([15000, 25000]);
  });
});

describe('a new entry', () => {
  it.each([
    // kind, type, balance, amount, asks first
    ['customer', 'payment', 40000, 50000, true],
    ['customer', 'payment', 40000, 40000, false],
    ['supplier', 'payment', -5000, 10000, false],
    ['customer', 'credit_adjustment', 100, 200, true],
    ['customer', 'invoice', 100, 200, false],
    ['customer', 'debit_adjustment', 100, 200, false],
  ] as const)('%s %s of %i against %i: confirm %s', (_kind, type, balance, amount, asks) => {
    expect(needsOverpayConfirm(type, balance, amount)).toBe(asks);
  });

  it('moves money the way each kind does', () => {
    expect(entryCashDirection('customer', 'payment')).toBe('in');
    expect(entryCashDirection('customer', 'debit_adjustment')).toBe('out');
    expect(entryCashDirection('supplier', 'payment')).toBe('out');
    expect(entryCashDirection('supplier', 'credit_adjustment')).toBe('out');
    expect(entryCashDirection('supplier', 'debit_adjustment')).toBe('in');
    expect(entryCashDirection('customer', 'invoice')).toBeNull();
  });

  it('previews the balance after and refuses what passes the credit limit', () => {
    expect(balanceAfterEntry('customer', 'payment', 40000, 10000)).toBe(30000);
    expect(balanceAfterEntry('supplier', 'invoice', 0, 10000)).toBe(10000);
    expect(exceedsCreditLimit('invoice', 9000, 2000, 10000)).toBe(true);
    expect(exceedsCreditLimit('payment', 9000, 2000, 10000)).toBe(false);
    expect(exceedsCreditLimit('invoice', 9000, 2000, null)).toBe(false);
  });

  it('writes an adjustment note from its reason', () => {
    expect(adjustmentNote('discount', 'Discount', ' loyal ')).toBe('Discount — loyal');
    expect(adjustmentNote('discount', 'Discount', '')).toBe('Discount');
    expect(adjustmentNote('other', 'Other', 'typo on bill')).toBe('typo on bill');
  });
});

describe('corrections and row actions', () => {
  it('refuses the same amount and turns 0 into a reversal', () => {
    expect(checkCorrection(5000, 5000)).toBe('same');
    expect(checkCorrection(5000, 0)).toBe('zero');
    expect(checkCorrection(5000, 4000)).toBe('ok');
    expect(checkCorrection(5000, null)).toBe('invalid');
  });

  it('offers actions only on free-standing rows that are neither reversed nor reversals', () => {
    const rows = [
      row('r', 'debit_adjustment', 1000, '2024-06-05 09:00:00', { reference: 'CTX-p', note: 'Reversal of CTX-p' }),
      row('p', 'payment', 1000, '2024-06-04 09:00:00'),
      row('q', 'payment', 2000, '2024-06-03 09:00:00'),
      row('i', 'payment', 3000, '2024-06-02 09:00:00', { invoice_id: 'inv-1' }),
      row('o', 'order', 3000, '2024-06-01 09:00:00'),
    ];
    expect([...correctableRowIds(rows)]).toEqual(['q']);
  });
});

describe('invoice standing', () => {
  const facts = (over: Partial<InvoiceStandingFacts> = {}): InvoiceStandingFacts => ({
    invoice_no: 'INV-A1-7',
    net_cents: 100000,
    returns_total_cents: 0,
    edit_count: 0,
    cancelled: false,
    ...over,
  });
  const on = (id: string, type: string, cents: number, at: string, note: string | null = null, invoice_id = 'inv') =>
    row(id, type, cents, `2024-06-0${at}`, { invoice_id, note });
  const edited = 'Invoice edited – INV-A1-7';

  it.each([
    [
      'a cancelled invoice marks every row of it, and no row of another invoice',
      [on('c', 'credit_note', 100000, '3 09:00:00', 'Cancelled'), on('p', 'payment', 40000, '2 09:00:00'), on('i', 'invoice', 100000, '1 09:00:00'), on('x', 'invoice', 5000, '1 09:00:00', null, 'other')],
      { inv: facts({ cancelled: true }), other: facts({ invoice_no: 'INV-A1-8', net_cents: 5000 }) },
      { c: 'deleted', p: 'deleted', i: 'deleted' },
    ],
    [
      'a return of 200 on 1,000 steps from 1,000 to 800 now; the payment has no step',
      [on('r', 'credit_note', 20000, '3 09:00:00'), on('p', 'payment', 30000, '2 09:00:00'), on('i', 'invoice', 100000, '1 09:00:00')],
      { inv: facts({ net_cents: 80000, returns_total_cents: 20000 }) },
      { i: 'step 100000', r: 'now 80000' },
    ],
    [
      'an edit that raised it by 300 steps through its adjustment; a cash refund is no step',
      [
        on('e', 'debit_adjustment', 30000, '3 09:00:00', edited),
        on('f', 'debit_adjustment', 1000, '2 10:00:00', 'Cash refund – CR-A1-2'),
        on('i', 'invoice', 100000, '1 09:00:00'),
      ],
      { inv: facts({ net_cents: 130000, edit_count: 1 }) },
      { i: 'step 100000', e: 'now 130000' },
    ],
    [
      'an invoice never edited nor returned gets no marks',
      [on('p', 'payment', 30000, '2 09:00:00'), on('i', 'invoice', 100000, '1 09:00:00')],
      { inv: facts() },
      {},
    ],
    [
      'steps that miss the net show it on each step row but an invoice row that equals it',
      [on('r', 'credit_note', 20000, '3 09:00:00'), on('i', 'invoice', 100000, '1 09:00:00')],
      { inv: facts({ net_cents: 70000, returns_total_cents: 30000 }) },
      { r: 'now 70000', i: 'now 70000' },
    ],
    [
      'an edit that left the total alone has one step, equal to the net: no marks',
      [on('i', 'invoice', 100000, '1 09:00:00')],
      { inv: facts({ edit_count: 2 }) },
      {},
    ],
    [
      'at the same second the invoice row comes first, whatever the order rows arrive in',
      [on('i', 'invoice', 100000, '1 09:00:00'), on('r', 'credit_note', 20000, '1 09:00:00')],
      { inv: facts({ net_cents: 80000, returns_total_cents: 20000 }) },
      { i: 'step 100000', r: 'now 80000' },
    ],
    [
      'an invoice whose standing is unknown gets no marks',
      [on('r', 'credit_note', 20000, '3 09:00:00'), on('i', 'invoice', 100000, '1 09:00:00')],
      {},
      {},
    ],
  ] as const)('%s', (_name, rows, standings, expected) => {
    const marks = invoiceStandings(rows, standings);
    const shown = Object.fromEntries([...marks].map(([id, m]) => [id, m.label === 'deleted' ? 'deleted' : `${m.label} ${String(m.amount_cents)}`]));
    expect(shown).toEqual(expected);
  });

  it('lists the steps oldest first with their running amounts in the tip', () => {
    const rows = [on('e', 'credit_adjustment', 5000, '4 09:00:00', 'invoice EDITED – INV-A1-7'), on('r', 'credit_note', 20000, '3 09:00:00'), on('i', 'invoice', 100000, '1 09:00:00')];
    const tip = invoiceStandings(rows, { inv: facts({ net_cents: 75000, returns_total_cents: 20000, edit_count: 1 }) }).get('r')?.tip;
    expect(tip?.steps.map((s) => [s.row_id, s.signed_cents, s.running_cents])).toEqual([
      ['i', 100000, 100000],
      ['r', -20000, 80000],
      ['e', -5000, 75000],
    ]);
    expect([tip?.invoice_no, tip?.deleted, tip?.net_cents]).toEqual(['INV-A1-7', false, 75000]);
  });

  it.each([
    [12, ['0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '10', '11']],
    [13, ['0', '…', '3', '4', '5', '6', '7', '8', '9', '10', '11', '12']],
    [30, ['0', '…', '20', '21', '22', '23', '24', '25', '26', '27', '28', '29']],
  ] as const)('a tip of %i steps lists %j', (count, expected) => {
    const steps = Array.from({ length: count }, (_, i) => ({ row_id: String(i), type: 'credit_note', signed_cents: -1, running_cents: -i, created_at: '' }));
    expect(tooltipSteps(steps).map((s) => (s ? s.row_id : '…'))).toEqual(expected);
  });
});

describe('the ledger report', () => {
  const rows = [
    row('4', 'payment', 5000, '2024-06-12 06:00:00'),
    row('3', 'payment', 20000, '2024-06-05 06:00:00'),
    row('2', 'invoice', 30000, '2024-06-02 06:00:00'),
    row('1', 'invoice', 10000, '2024-05-28 06:00:00'),
    row('0', 'payment', 4000, '2024-05-20 06:00:00'),
  ];

  it('opens the 1st to the 10th at the signed sum of the rows before it', () => {
    const report = ledgerReport('customer', rows, { from: '2024-06-01', to: '2024-06-10' });
    expect(report.openingCents).toBe(6000);
    expect(report.rows.map((r) => [r.row.id, r.balance_cents])).toEqual([
      ['2', 36000],
      ['3', 16000],
    ]);
    expect([report.debitsCents, report.creditsCents, report.closingCents]).toEqual([30000, 20000, 16000]);
    expect(report.byType).toEqual([
      { type: 'invoice', count: 1, cents: 30000 },
      { type: 'payment', count: 1, cents: 20000 },
    ]);
  });

  it('runs from the oldest row to today without a range, and is empty before any row', () => {
    expect(defaultReportRange(rows, '2024-06-15')).toEqual({ from: '2024-05-20', to: '2024-06-15' });
    const empty = ledgerReport('customer', rows, { from: '2024-01-01', to: '2024-01-31' });
    expect([empty.openingCents, empty.rows.length, empty.closingCents]).toEqual([0, 0, 0]);
  });

  it('lists the items of an invoice named by two rows once, under the newer', async () => {
    const named = [
      row('b', 'payment', 100, '2024-06-02 06:00:00', { reference: 'INV-A1-7' }),
      row('a', 'payment', 100, '2024-06-01 06:00:00', { reference: 'inv-a1-7' }),
      row('c', 'payment', 100, '2024-05-01 06:00:00'),
    ];
    const plan = itemDetailPlan('customer', named);
    expect(plan.get('b')?.listedOn).toBeNull();
    expect(plan.get('a')?.listedOn).toBe('CTX-b');
    expect(plan.has('c')).toBe(false);
    const asked: string[] = [];
    setLedgerItemSource('invoice', {
      items: (doc) => {
        asked.push(doc.value);
        return Promise.resolve([
          { variant_id: 'v1', name: 'Phone', qty: 1, unit: null, price_cents: 5000, serials: ['S1'] },
          { variant_id: 'v1', name: 'Phone', qty: 1, unit: null, price_cents: 5000, serials: ['S2'] },
        ]);
      },
    });
    try {
      const items = await loadLedgerItems(plan);
      expect(asked).toEqual(['INV-A1-7']);
      expect([...items.values()]).toEqual([[{ variant_id: 'v1', name: 'Phone', qty: 2, unit: null, price_cents: 5000, serials: ['S1', 'S2'] }]]);
    } finally {
      setLedgerItemSource('invoice');
    }
  });

  it('keeps lines of another price apart when merging', () => {
    const merged = mergeLedgerItems([
      { variant_id: 'v1', name: 'Cable', qty: 2, unit: 'pc', price_cents: 100 },
      { variant_id: 'v1', name: 'Cable', qty: 1, unit: 'pc', price_cents: 120 },
    ]);
    expect(merged.map((m) => m.qty)).toEqual([2, 1]);
  });
});

describe('a desk entry against the real binary', () => {
  startFileNativeServer();
  silenceConsoleInEachTest();
  const BANK = `sysacct-bank-${TEST_BUSINESS_ID}`;

  beforeAll(() => freshLedgerDatabase(switchToMigratedDatabase), MIGRATION_TIMEOUT);
  beforeEach(async () => {
    await clearLedgerTables();
    await seedSystemAccounts();
    pinClock('2024-06-01 09:00:00');
  });

  it('puts a received payment on the customer and the bank statement, and a reversal takes it back', async () => {
    const customer = await createCustomer({ name: 'Nadia Stores' });
    await createPartyTransaction('customer', customer, { type: 'invoice', amount_cents: 70000, user_id: TEST_USER_ID });
    const paid = await createPartyTransaction('customer', customer, { type: 'payment', amount_cents: 30000, method: 'card', account_id: BANK, user_id: TEST_USER_ID });
    expect((await getCustomerById(customer))?.balance_cents).toBe(40000);
    expect((await getAccountById(BANK))?.balance_cents).toBe(30000);
    expect((await getAccountStatement(BANK)).map((r) => [r.source, r.amount_cents, r.counterparty])).toEqual([['customer', 30000, 'Nadia Stores']]);

    await reversePartyTransaction('customer', paid, TEST_USER_ID);
    expect((await getCustomerById(customer))?.balance_cents).toBe(70000);
    expect((await getAccountById(BANK))?.balance_cents).toBe(0);
    const rows = await getCustomerTransactions(customer);
    expect(correctableRowIds(rows).size).toBe(0);
    expect(runningBalances('customer', rows, 70000).map((r) => r.balance_cents)).toEqual([70000, 40000, 70000]);
    await expect(updatePartyTransaction('customer', paid, { amount_cents: 100 })).rejects.toThrow();
  });

  it('leaves an account untouched by a correction posted on "No money moved"', async () => {
    const supplier = await createSupplier({ name: 'Hafiz Wholesale' });
    await createPartyTransaction('supplier', supplier, { type: 'credit_adjustment', amount_cents: 5000, no_account: true, note: 'Discount', user_id: TEST_USER_ID });
    expect((await getSupplierById(supplier))?.balance_cents).toBe(-5000);
    expect(await getAccountStatement(BANK)).toEqual([]);
  });
});
