/**
 * The rules that need no database: directions, tender kinds, natures,
 * reversal splitting, display numbers and reversal markers, default
 * ranking and the note texts.
 */
import { describe, expect, it } from 'vitest';
import {
  accountKindForMethod,
  balanceInNature,
  customerTxnDirection,
  findReversalPairs,
  methodForAccountKind,
  mirrorReversalLegs,
  partyNotes,
  partySignedAmount,
  paymentDirection,
  pickDefaultAccounts,
  reversalSourceRef,
  splitReversalByAccount,
  supplierTxnDirection,
  tenderForAccountKind,
  transactionDisplayCode,
} from '.';

describe('direction of money rows', () => {
  it.each([
    ['payment', 500, 500, -500],
    ['credit_adjustment', 500, 500, -500],
    ['debit_adjustment', 500, -500, 500],
    ['invoice', 500, 0, 0],
    ['credit_note', 500, 0, 0],
    ['order', 500, 0, 0],
  ])('a %s of %i moves the customer account by %i and the supplier account by %i', (type, amount, customer, supplier) => {
    expect(customerTxnDirection(type, amount)).toBe(customer);
    expect(supplierTxnDirection(type, amount)).toBe(supplier);
  });

  it('a return order payment takes money out', () => {
    expect(paymentDirection(500, 'return')).toBe(-500);
    expect(paymentDirection(500, 'sale')).toBe(500);
  });

  it.each([
    ['customer', 'invoice', 1], ['customer', 'order', 1], ['customer', 'debit_adjustment', 1],
    ['customer', 'payment', -1], ['customer', 'credit_note', -1], ['customer', 'credit_adjustment', -1],
    ['supplier', 'invoice', 1], ['supplier', 'debit_adjustment', 1],
    ['supplier', 'payment', -1], ['supplier', 'credit_note', -1], ['supplier', 'credit_adjustment', -1],
  ] as const)('a %s %s moves the balance by %i × amount', (kind, type, sign) => {
    expect(partySignedAmount(kind, type, 700)).toBe(sign * 700);
  });
});

describe('tenders and account kinds', () => {
  it.each([
    ['cash', 'cash'], ['card', 'bank'], ['bank_transfer', 'bank'], ['e-wallet', 'wallet'], ['other', 'other'],
    ['cheque', null], ['', null], [null, null], [undefined, null],
  ])('method %s lands in kind %s', (method, kind) => {
    expect(accountKindForMethod(method)).toBe(kind);
  });

  it.each([
    ['bank', 'bank_transfer', 'card'], ['wallet', 'e-wallet', 'e-wallet'], ['other', 'other', null],
    ['cash', 'cash', 'cash'], [null, 'cash', null],
  ])('kind %s is paid as expense method %s and tender %s', (kind, method, tender) => {
    expect(methodForAccountKind(kind)).toBe(method);
    expect(tenderForAccountKind(kind)).toBe(tender);
  });

  it('a liability with a credit balance of 2,000 shows 2,000 in its nature; an asset shows its balance', () => {
    expect(balanceInNature(-200000, 'liability')).toBe(200000);
    expect(balanceInNature(-1000000, 'equity')).toBe(1000000);
    expect(balanceInNature(1000000, 'asset')).toBe(1000000);
    expect(balanceInNature(300, 'expense')).toBe(300);
  });
});

describe('splitting reversals over accounts', () => {
  it('takes the largest tracked amount first, ties by account id', () => {
    expect(splitReversalByAccount(700, { B: 500, A: 500 })).toEqual([
      { account_id: 'A', amount_cents: 500 },
      { account_id: 'B', amount_cents: 200 },
    ]);
    expect(splitReversalByAccount(700, new Map([['X', 100], ['Y', 900]]))).toEqual([{ account_id: 'Y', amount_cents: 700 }]);
  });

  it('puts money that was never tracked on a leg without an account', () => {
    expect(splitReversalByAccount(1200, { A: 500 })).toEqual([
      { account_id: 'A', amount_cents: 500 },
      { account_id: null, amount_cents: 700 },
    ]);
    expect(splitReversalByAccount(300, {})).toEqual([{ account_id: null, amount_cents: 300 }]);
  });

  it.each([0, -5])('answers no legs for an amount of %i', (amount) => {
    expect(splitReversalByAccount(amount, { A: 500 })).toEqual([]);
    expect(mirrorReversalLegs(amount, [{ account_id: 'A', amount_cents: 5 }], 'A')).toEqual([]);
  });

  it('mirrors new money along old legs, the rest on the fallback account', () => {
    const legs = [
      { account_id: 'A', amount_cents: 300 },
      { account_id: 'B', amount_cents: 300 },
    ];
    expect(mirrorReversalLegs(900, legs, 'A')).toEqual([
      { account_id: 'A', amount_cents: 600 },
      { account_id: 'B', amount_cents: 300 },
    ]);
    expect(mirrorReversalLegs(400, legs, 'C')).toEqual([
      { account_id: 'A', amount_cents: 300 },
      { account_id: 'B', amount_cents: 100 },
    ]);
    expect(mirrorReversalLegs(700, legs, 'C')).toEqual([...legs, { account_id: 'C', amount_cents: 100 }]);
  });
});

describe('display numbers and reversal markers', () => {
  it('shows the transaction number, else eight letters and digits of the id', () => {
    expect(transactionDisplayCode({ id: 'x', txn_no: ' CTX-B1ABCD-07 ' })).toBe('CTX-B1ABCD-07');
    expect(transactionDisplayCode({ id: '3f2a-9c_1d-77e0-aa', txn_no: '' })).toBe('3F2A9C1D');
  });

  it.each([
    [{ type: 'credit_adjustment', reference: 'CTX-1', note: 'Reversal of CTX-1' }, 'CTX-1'],
    [{ type: 'debit_adjustment', reference: ' STX-9 ', note: ' Reversal of STX-9 ' }, 'STX-9'],
    [{ type: 'payment', reference: 'CTX-1', note: 'Reversal of CTX-1' }, null],
    [{ type: 'debit_adjustment', reference: 'CTX-1', note: 'Reversal of CTX-2' }, null],
    [{ type: 'debit_adjustment', reference: '', note: 'Reversal of ' }, null],
  ])('%o is a reversal of %s', (row, ref) => {
    expect(reversalSourceRef(row)).toBe(ref);
  });

  it('pairs reversals with the rows they name', () => {
    const rows = [
      { id: 'r1', type: 'payment', txn_no: 'CTX-1' },
      { id: 'r2', type: 'debit_adjustment', txn_no: 'CTX-2', reference: 'CTX-1', note: 'Reversal of CTX-1' },
      { id: 'r3', type: 'payment', txn_no: 'CTX-3' },
    ];
    const { reversed, reversals } = findReversalPairs(rows);
    expect([...reversals]).toEqual(['r2']);
    expect([...reversed]).toEqual(['r1']);
  });
});

describe('default account of a kind', () => {
  const account = (id: string, kind: string, extra: Partial<{ is_default: boolean; system_key: string | null; sort_order: number; created_at: string }> = {}) => ({
    id,
    payment_kind: kind,
    is_default: false,
    system_key: null,
    sort_order: 0,
    created_at: '2024-01-01 00:00:00',
    ...extra,
  });

  it('keeps the flagged account over a later one of the same kind', () => {
    const map = pickDefaultAccounts([account('sys-bank', 'bank', { is_default: true, system_key: 'bank', sort_order: 1 }), account('hbl', 'bank')]);
    expect(map.bank).toBe('sys-bank');
  });

  it('takes the only account, else a system account, else none', () => {
    expect(pickDefaultAccounts([account('only', 'wallet')]).wallet).toBe('only');
    expect(pickDefaultAccounts([account('a', 'cash'), account('sys', 'cash', { system_key: 'cash_in_hand', sort_order: 5 })]).cash).toBe('sys');
    expect(pickDefaultAccounts([account('a', 'bank'), account('b', 'bank')]).bank).toBeUndefined();
  });

  it('resolves two defaults by sort order, then creation, then id', () => {
    const d = { is_default: true };
    expect(pickDefaultAccounts([account('z', 'cash', { ...d, sort_order: 1 }), account('y', 'cash', { ...d, sort_order: 2 })]).cash).toBe('z');
    expect(pickDefaultAccounts([account('z', 'cash', { ...d, created_at: '2024-02-01 00:00:00' }), account('y', 'cash', { ...d, created_at: '2024-03-01 00:00:00' })]).cash).toBe('z');
    expect(pickDefaultAccounts([account('z', 'cash', d), account('y', 'cash', d)]).cash).toBe('y');
  });
});

describe('ledger notes', () => {
  it('uses an en dash before the document number', () => {
    expect(partyNotes.fullPayment('INV-1')).toBe('Full payment \u2013 INV-1');
    expect(partyNotes.cancelled('INV-1', ' wrong customer ')).toBe('Cancelled \u2013 INV-1: wrong customer');
    expect(partyNotes.cancelled('INV-1')).toBe('Cancelled \u2013 INV-1');
  });

  it.each([
    [0, 10000, null],
    [10000, 10000, 'Paid in advance \u2013 PUR-1'],
    [250050, 500000, '2,500.50 paid in advance \u2013 PUR-1'],
    [300000, 500000, '3,000 paid in advance \u2013 PUR-1'],
  ])('an advance of %i on %i is noted %s', (advance, total, note) => {
    expect(partyNotes.advance(advance, total, 'PUR-1')).toBe(note);
  });
});
