import { describe, expect, it } from 'vitest';
import { en } from '../../messages';
import { AnswerLost } from '../../lib/errorTexts';
import { creditPreview, effectiveTenders, exactAmount, matchedCustomer, paymentErrorText, typedAmount, type PaymentCustomer, type TenderRow } from './payment';

const cash = (amount: string, accountId?: string): TenderRow => ({ method: 'cash', amount, accountId });
const card = (amount: string): TenderRow => ({ method: 'card', amount });
const wallet = (amount: string): TenderRow => ({ method: 'e-wallet', amount });

describe('tenders from the typed rows', () => {
  it.each([
    ['one exact cash row', 1_000, [cash('10')], [['cash', 1_000]], 0],
    ['cash and card split', 1_000, [cash('6'), card('4')], [['cash', 600], ['card', 400]], 0],
    ['typed cents are exact', 2_470, [cash('12.35'), wallet('12.35')], [['cash', 1_235], ['e-wallet', 1_235]], 0],
    ['a half cent rounds up', 1_000, [cash('1.005')], [['cash', 101]], 899],
    ['a row past the total is cut, later rows give nothing', 1_000, [cash('8'), card('5'), wallet('3')], [['cash', 800], ['card', 200]], 0],
    ['the rest goes on credit', 1_000, [cash('3')], [['cash', 300]], 700],
    ['nothing typed: all on credit', 1_000, [cash('')], [], 1_000],
    ['text, negatives and zero count as nothing', 1_000, [cash('abc'), card('-5'), wallet('0'), cash('2')], [['cash', 200]], 800],
    ['grouping commas are read', 500_000, [cash('1,500')], [['cash', 150_000]], 350_000],
  ] as const)('%s', (_label, total, rows, tenders, credit) => {
    const result = effectiveTenders(rows, total);
    expect(result.tenders.map((t) => [t.method, t.amount_cents])).toEqual(tenders);
    expect(result.creditCents).toBe(credit);
    expect(result.tenderedCents + result.creditCents).toBe(total);
  });

  it('books each tender to the row account, none when the row has none', () => {
    const { tenders } = effectiveTenders([cash('5', 'acc-till'), card('5')], 1_000);
    expect(tenders.map((t) => t.account_id)).toEqual(['acc-till', null]);
  });
});

describe('typing an amount', () => {
  it.each([
    ['above what the other rows leave: cut to it', [cash('6'), card('')], 1, '6', '4'],
    ['within it: kept as typed', [cash('6'), card('')], 1, '3.50', '3.50'],
    ['nothing left: "0"', [cash('10'), card('')], 1, '2', '0'],
    ['cents left over are written out', [cash('6.75'), card('')], 1, '9', '3.25'],
    ['not a number: kept, counts as nothing', [cash('6'), card('')], 1, '4x', '4x'],
    ['negative: kept', [cash('6'), card('')], 1, '-1', '-1'],
    ['empty stays empty', [cash('6'), card('9')], 1, '', ''],
  ] as const)('%s', (_label, rows, index, text, kept) => {
    expect(typedAmount(rows, index, text, 1_000)).toBe(kept);
  });

  it('offers the exact rest, empty when nothing remains', () => {
    expect(exactAmount([cash('6'), card('')], 1, 1_000)).toBe('4');
    expect(exactAmount([cash('abc'), card('')], 1, 1_234)).toBe('12.34');
    expect(exactAmount([cash('10'), card('')], 1, 1_000)).toBe('');
  });
});

const customer = (id: string, name: string, extra: Partial<PaymentCustomer> = {}): PaymentCustomer => ({ id, name, active: true, balance_cents: 0, credit_limit_cents: null, ...extra });

describe('the customer who carries the credit', () => {
  const list = [customer('c1', 'Ahmed Raza'), customer('c2', 'Old Client', { active: false }), customer('c3', 'نواز')];

  it('is the chosen one, else an active customer of the same normalised name', () => {
    const chosen = customer('c9', 'Someone');
    expect(matchedCustomer(chosen, 'Ahmed Raza', list)).toBe(chosen);
    expect(matchedCustomer(null, '  ahmed   RAZA ', list)?.id).toBe('c1');
    expect(matchedCustomer(null, 'Old Client', list)).toBeNull();
    expect(matchedCustomer(null, 'Ahmed', list)).toBeNull();
    expect(matchedCustomer(null, 'نواز', list)?.id).toBe('c3');
    expect(matchedCustomer(null, '', list)).toBeNull();
  });

  it.each([
    ['within the limit', customer('c', 'A', { balance_cents: 400, credit_limit_cents: 500 }), null, 100, 500, false],
    ['over the limit', customer('c', 'A', { balance_cents: 400, credit_limit_cents: 500 }), null, 150, 550, true],
    ['no limit', customer('c', 'A', { balance_cents: 400 }), null, 99_999, 100_399, false],
    ['a new customer with an opening balance', null, 50, 700, 750, false],
    ['a new customer without one', null, null, 700, 700, false],
    ['nothing on credit never exceeds', customer('c', 'A', { balance_cents: 900, credit_limit_cents: 500 }), null, 0, 900, false],
  ] as const)('%s', (_label, matched, opening, credit, newBalance, over) => {
    expect(creditPreview(matched, opening, credit)).toMatchObject({ newBalanceCents: newBalance, overLimit: over });
  });
});

describe('sale failures as the dialog shows them', () => {
  const t = ((key: string) => key.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown>)[part], en)) as Parameters<typeof paymentErrorText>[1];
  it.each([
    ['CREDIT_LIMIT_EXCEEDED', en.pos.payment.creditLimitError],
    ['CUSTOMER_REQUIRED_FOR_CREDIT', en.pos.payment.customerRequiredError],
    ['BUYER_REQUIRED', en.buyer.payment.requiredError],
    ['Not enough stock. Only 0 left (requested 1).', 'Not enough stock. Only 0 left (requested 1).'],
  ])('%s', (code, text) => {
    expect(paymentErrorText(new Error(code), t)).toBe(text);
  });

  it('a sale whose commit answer was lost, whatever the cause was called', () => {
    const lost = new AnswerLost(en.layout.answerLost, { cause: new TypeError('fetch failed') });
    expect(paymentErrorText(lost, t)).toBe(en.pos.checkoutAnswerLost);
    expect(paymentErrorText(new Error('LAN transaction failed', { cause: lost }), t)).toBe(en.pos.checkoutAnswerLost);
  });
});
