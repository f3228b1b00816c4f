/**
 * The exchange editor's rules without a screen: what a form sends (base
 * quantities, the price of one base unit, the account only when money is
 * settled) and the checks on save.
 */
import { describe, expect, it } from 'vitest';
import { checkExchangeForm, emptyExchangeForm, emptyLine, exchangeRequestOf, type ExchangeForm, type ExchangeLine, type LineFacts } from './exchangeEditor';

let n = 0;
const key = () => `k${++n}`;
const line = (over: Partial<ExchangeLine>): ExchangeLine => ({ ...emptyLine(key()), product_name: 'Item', variant_id: 'v', ...over });
const form = (over: Partial<ExchangeForm>): ExchangeForm => ({ ...emptyExchangeForm(key), party_id: 'c1', party_name: 'Ali', ...over });
const facts: Record<string, LineFacts> = {
  v: { is_serialized: false, is_fractional: false, has_alt_units: true, track_quantity: true, qty: 30 },
  w: { is_serialized: false, is_fractional: true, has_alt_units: false, track_quantity: false, qty: 0 },
  phone: { is_serialized: true, is_fractional: false, has_alt_units: false, track_quantity: true, qty: 2 },
};

describe('exchangeRequestOf', () => {
  it('sends 2 boxes of 12 at 1,200 as 24 base units at 100 for 2,400', () => {
    const request = exchangeRequestOf(form({ give: [line({ unit: 'box', unit_factor: 12, qty: '2', price: '12' })], get: [line({ variant_id: 'w', qty: '1', price: '5' })] }), '2026-03-10', 'manual');
    expect(request.give).toEqual([{ variant_id: 'v', qty: 24, price_cents: 100, total_cents: 2_400, unit: 'box', unit_factor: 12 }]);
    expect(request).toMatchObject({ exchange_date: '2026-03-10', batchFulfillmentMode: 'fefo', settled_cents: 0 });
  });

  it.each([
    ['full with even sides settles nothing and sends no account', 'full', '5', '5', '', 0, null],
    ['full with a difference settles all of it through the account', 'full', '8', '5', '', 300, 'acct'],
    ['partial settles what was typed, at most the difference', 'partial', '8', '5', '9', 300, 'acct'],
    ['unpaid settles nothing', 'unpaid', '8', '5', '', 0, null],
  ] as const)('%s', (_name, mode, givePrice, getPrice, typed, settled, account) => {
    const request = exchangeRequestOf(
      form({ settle_mode: mode, settled: typed, account_id: 'acct', give: [line({ price: givePrice })], get: [line({ variant_id: 'w', price: getPrice, batch_no: ' b 7 ' })] }),
      '2026-03-10',
      'lifo',
    );
    expect([request.settled_cents, request.settle_account_id]).toEqual([settled, account]);
    expect(request.get[0]?.batch_no).toBe('B7');
  });

  it('leaves out lines without an item and sends the units of serialized lines', () => {
    const request = exchangeRequestOf(
      form({
        give: [line({ variant_id: 'phone', qty: '1', price: '100', serials: [{ id: 'U1', serial_no: 'S1', condition: 'new' }] }), line({ variant_id: null, product_name: '' })],
        get: [line({ variant_id: 'phone', qty: '1', price: '90', serials: [{ serial_no: 'IMEI9', condition: 'used' }] })],
      }),
      '2026-03-10',
      undefined,
    );
    expect(request.give.map((l) => l.serial_unit_ids)).toEqual([['U1']]);
    expect(request.get.map((l) => l.serials)).toEqual([[{ serial_no: 'IMEI9', condition: 'used', compliance_status: null }]]);
  });
});

describe('checkExchangeForm', () => {
  const check = (f: ExchangeForm) => {
    const e = checkExchangeForm(f, (id) => facts[id]);
    return { ...e, lines: Object.values(e.lines) };
  };
  const ok = () => [line({ variant_id: 'w', price: '1' })];

  it.each([
    ['a quantity of 0', line({ qty: '0', price: '1' }), { code: 'qty' }],
    ['half a boxed item', line({ qty: '1.5', price: '1' }), { code: 'whole' }],
    ['more than in stock, counted in boxes', line({ qty: '3', unit: 'box', unit_factor: 12, price: '1' }), { code: 'stock', detail: '2' }],
    ['no price and no total', line({ qty: '1', price: '' }), { code: 'price' }],
    ['a typed name without an item', line({ variant_id: null, product_name: 'Soap' }), { code: 'product' }],
    ['a phone without its units', line({ variant_id: 'phone', price: '1' }), { code: 'units' }],
  ])('a given line with %s', (_name, given, error) => {
    expect(check(form({ give: [given], get: ok() })).lines).toEqual([error]);
  });

  it('names the line an item repeats and a unit taken twice', () => {
    const e = check(
      form({
        give: [line({ price: '1' }), line({ price: '2' })],
        get: [line({ variant_id: 'phone', price: '1', qty: '2', serials: [{ serial_no: 'AB-1', condition: 'new' }, { serial_no: 'ab1', condition: 'new' }] })],
      }),
    );
    expect(e.lines).toEqual([{ code: 'duplicate', detail: '1' }, { code: 'unitTwice', detail: 'ab1' }]);
  });

  it.each([
    ['', 'required'],
    ['3', 'tooMuch'],
    ['2', undefined],
  ])('a partial settlement of "%s" on a difference of 3', (typed, error) => {
    const e = check(form({ settle_mode: 'partial', settled: typed, give: [line({ price: '5' })], get: [line({ variant_id: 'w', price: '2' })] }));
    expect(e.settle).toBe(error);
  });

  it('wants a party and a filled line on each side', () => {
    const e = check({ ...emptyExchangeForm(key) });
    expect([e.party, e.give, e.get]).toEqual([true, true, true]);
  });
});
