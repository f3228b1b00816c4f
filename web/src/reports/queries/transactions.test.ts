/**
 * The transactions report against a real database (Karachi time): the
 * search over numbers, ids, references and notes (typed terms only ever
 * bound), the region and customer filters, the days and breakdowns; and the
 * ledger screens' number rules as plain tables.
 */
import { beforeAll, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { freshReportDatabase, writeCustomer, writeCustomerTxn, writeRegion, writeRow, TEST_BUSINESS_ID, TEST_DEVICE_ID } from '../testing';
import { displayTxnNo, getTransactionsReport, matchesTxnSearch } from './transactions';

startFileNativeServer();
silenceConsoleInEachTest();

const NOW = new Date('2024-12-31T07:00:00Z');
const MARCH = { from: '2024-03-01', to: '2024-03-31' };

let north = '';
let ali = '';
let sara = '';

beforeAll(async () => {
  await freshReportDatabase(switchToMigratedDatabase);
  north = await writeRegion('north');
  ali = await writeCustomer('ali khan', { region_id: north });
  sara = await writeCustomer('sara');
  await writeRow('users', { id: 'u1', business_id: TEST_BUSINESS_ID, device_id: TEST_DEVICE_ID, name: 'bilal', pin_hash: '', created_at: '2024-01-01 00:00:00' });
  await writeCustomerTxn(ali, 'invoice', 5_000, { txn_no: 'INV-0007', created_at: '2024-03-02 06:00:00', reference: 'PO 991' });
  await writeCustomerTxn(ali, 'payment', 2_000, { txn_no: 'PAY-0012', method: 'cash', user_id: 'u1', created_at: '2024-03-02 08:00:00' });
  await writeCustomerTxn(sara, 'payment', 1_000, { txn_no: 'PAY-0013', method: 'card', created_at: '2024-03-03 06:00:00', note: 'cheque 4471 cleared' });
  await writeCustomerTxn(sara, 'order', 3_000, { txn_no: null, id: 'ab-cd-ef12-3456', created_at: '2024-03-03 07:00:00' });
  await writeCustomerTxn(sara, 'credit_note', 500, { txn_no: 'CN-0001', created_at: '2024-03-03 08:00:00' });
  // 00:30 on 1 April in Karachi is still 31 March in UTC: outside March.
  await writeCustomerTxn(sara, 'payment', 9_999, { txn_no: 'PAY-0099', created_at: '2024-03-31 19:30:00' });
  await writeCustomerTxn(sara, 'payment', 7_777, { txn_no: 'PAY-0098', created_at: '2024-03-04 06:00:00', deleted_at: '2024-03-05 00:00:00' });
}, 120_000);

describe('getTransactionsReport', () => {
  it('totals charges, collections and credits per day and breaks them down by method, staff and type', async () => {
    const r = await getTransactionsReport({ dateRange: MARCH }, NOW);
    expect(r.rows.map((x) => x.txn_no)).toEqual(['CN-0001', null, 'PAY-0013', 'PAY-0012', 'INV-0007']);
    expect(r).toMatchObject({ collected_cents: 3_000, charges_cents: 8_000, credits_cents: 500, net_cents: 4_500, txn_count: 5, customer_count: 2 });
    expect(r.daily).toEqual([
      { date: '2024-03-03', collected_cents: 1_000, charges_cents: 3_000, credits_cents: 500, net_cents: 1_500, count: 3 },
      { date: '2024-03-02', collected_cents: 2_000, charges_cents: 5_000, credits_cents: 0, net_cents: 3_000, count: 2 },
    ]);
    expect(r.by_method).toEqual([
      { key: 'cash', label: 'cash', amount_cents: 2_000, count: 1, share_pct: 66.67 },
      { key: 'card', label: 'card', amount_cents: 1_000, count: 1, share_pct: 33.33 },
    ]);
    expect(r.by_staff).toEqual([
      { key: 'u1', label: 'Bilal', amount_cents: 2_000, count: 1, share_pct: 66.67 },
      { key: '__unspecified__', label: '', amount_cents: 1_000, count: 1, share_pct: 33.33 },
    ]);
    expect(r.by_type.map((t) => [t.key, t.amount_cents, t.share_pct])).toEqual([
      ['invoice', 5_000, 43.48],
      ['order', 3_000, 26.09],
      ['payment', 3_000, 26.09],
      ['credit_note', 500, 4.35],
    ]);
    const order = r.rows.find((x) => x.type === 'order');
    expect(order).toMatchObject({ customer_name: 'Sara', region_id: null, signed_cents: 3_000, user_name: null });
    expect(r.rows.find((x) => x.txn_no === 'CN-0001')?.signed_cents).toBe(-500);
    expect(r.rows.find((x) => x.txn_no === 'PAY-0012')).toMatchObject({ customer_name: 'Ali Khan', region_name: 'North', user_name: 'Bilal' });
  });

  it.each([
    ['letters then digits across the dash and zeros', 'PAY12', ['PAY-0012']],
    ['a whole number with its dash', 'pay-0013', ['PAY-0013']],
    ['the start of an entry id without its dashes', 'abcdef', [null]],
    ['a reference written without its blank', 'po991', ['INV-0007']],
    ['a note, the leading hash ignored', '#4471', ['PAY-0013']],
    ['a term that would break out of a quoted string', "' OR '1'='1", []],
    ['LIKE wildcards taken literally in notes', 'cheque%', []],
    ['no letters or digits at all, like an empty search', '#%', ['CN-0001', null, 'PAY-0013', 'PAY-0012', 'INV-0007']],
    ['words in another script that no note holds', 'کرایہ', []],
  ])('finds %s', async (_case, search, expected) => {
    const r = await getTransactionsReport({ dateRange: MARCH, search }, NOW);
    expect(r.rows.map((x) => x.txn_no)).toEqual(expected);
  });

  it.each([
    ['customers without a region', { regionId: '__none__' }, ['CN-0001', null, 'PAY-0013']],
    ['one region', { regionId: 'REGION' }, ['PAY-0012', 'INV-0007']],
    ['one customer and a type', { customerId: 'SARA', type: 'payment' }, ['PAY-0013']],
    ['a method', { method: 'cash' }, ['PAY-0012']],
    ['a user', { userId: 'u1' }, ['PAY-0012']],
    ['an unknown customer', { customerId: 'nobody' }, []],
    ['an unknown region', { regionId: 'nowhere' }, []],
  ])('filters by %s', async (_case, filter, expected) => {
    const resolved = Object.fromEntries(Object.entries(filter).map(([k, v]) => [k, v === 'REGION' ? north : v === 'SARA' ? sara : v]));
    const r = await getTransactionsReport({ dateRange: MARCH, ...resolved }, NOW);
    expect(r.rows.map((x) => x.txn_no)).toEqual(expected);
    if (expected.length === 0) expect(r).toMatchObject({ daily: [], by_type: [], txn_count: 0, customer_count: 0 });
  });
});

describe('transaction numbers in the ledger screens', () => {
  it.each([
    [{ id: 'x', txn_no: '  PAY-7 ' }, 'PAY-7'],
    [{ id: 'ab-cd_ef-12-3456-789', txn_no: '' }, 'ABCDEF12'],
    [{ id: 'a1b2', txn_no: null }, 'A1B2'],
  ])('shows %j as %s', (entry, shown) => {
    expect(displayTxnNo(entry)).toBe(shown);
  });

  const entry = { id: 'f00d-cafe', txn_no: 'PAY-0012', reference: 'Bank ref 88-1', note: 'Paid for #INV-44 in full' };
  it.each([
    ['', true],
    ['  #  ', true],
    ['PAY12', true],
    ['pay 0012', true],
    ['PAY13', false],
    ['12PAY', false],
    ['F00DCA', true],
    ['CAFE', false],
    ['ref881', true],
    ['#inv-44', true],
    ['in full', true],
    ['INV45', false],
  ])('matching %j is %s', (term, expected) => {
    expect(matchesTxnSearch(entry, term)).toBe(expected);
  });
});
