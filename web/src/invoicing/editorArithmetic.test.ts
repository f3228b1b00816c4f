/**
 * The invoice screens' arithmetic, as tables of worked cases: the editor's
 * line figures (percentage cap, typed Total or Net, last-price discount),
 * the lines sent to the service (serial split, free lines), the print rows
 * (free-line bonus, serial merge, returns pooled and struck through, the
 * dues with an advance, "—" cells) and the return dialog's scaled lines.
 */
import { describe, expect, it } from 'vitest';
import {
  creditPanel,
  customerNameKey,
  duplicateRowIndexes,
  editorTotals,
  emptyRow,
  paymentFigures,
  rowFigures,
  rowsFromStored,
  saveBlocked,
  serviceLines,
  splitEvenly,
  typedDiscountProblem,
  typedMoneyProblem,
  withTyped,
  withTypedNet,
  withTypedTotal,
  type EditorRow,
} from './editorLines';
import { discPctCell, dueFigures, netUnitCents, printRows, returnsPerLine, totalQty } from './printRows';
import type { PrintItem } from './queries';
import { clampReturnQty, returnLineAmount, returnLineInput } from './returnLines';
import type { ReturnableItem } from './returnable';

const row = (over: Partial<EditorRow> = {}): EditorRow => ({ ...emptyRow('r'), product_name: 'Soap', variant_id: 'v1', sku: 'S1', ...over });

describe('line figures', () => {
  it.each([
    { name: 'percentage 45 is capped at 30', over: { price: '10', qty: '10', discount: '45' }, mode: 'percentage', manual: 3000 },
    { name: 'percentage rounds down: 10 % of 10.01', over: { price: '10.01', qty: '1', discount: '10' }, mode: 'percentage', manual: 100 },
    { name: 'an amount never exceeds the gross', over: { price: '5', qty: '1', discount: '9' }, mode: 'amount', manual: 500 },
    { name: 'Urdu digits read as digits', over: { price: '۱۲', qty: '۲', discount: '' }, mode: 'amount', manual: 0, gross: 2400 },
    { name: 'Arabic digits in the discount', over: { price: '10', qty: '1', discount: '٣' }, mode: 'amount', manual: 300 },
    { name: 'an override wins over the typed discount', over: { price: '10', qty: '1', discount: '1', discount_cents_override: 250 }, mode: 'amount', manual: 250 },
  ] as const)('$name', ({ over, mode, manual, ...rest }) => {
    const f = rowFigures(row(over), mode);
    expect(f.manual).toBe(manual);
    if ('gross' in rest) expect(f.gross).toBe(rest.gross);
  });

  it('taxes only rows of known variants: rate on the gross plus the fixed tax per unit', () => {
    const taxed = row({ price: '10', qty: '3', tax_rate_bps: 1700, tax_amount_cents: 5 });
    expect(rowFigures(taxed, 'amount').tax).toBe(510 + 15);
    expect(rowFigures({ ...taxed, variant_id: null }, 'amount').tax).toBe(0);
  });

  it.each([
    { typed: 900, manual: 100, shown: '1' },
    { typed: 1200, manual: 0, shown: '' },
    { typed: -5, manual: 1000, shown: '10' },
  ])('a typed Total of $typed on gross 1,000 gives discount $manual', ({ typed, manual, shown }) => {
    const next = withTypedTotal(row({ price: '10', qty: '1' }), typed, 'amount');
    expect(next.discount_cents_override).toBe(manual);
    expect(next.discount).toBe(shown);
    expect(rowFigures(next, 'amount').total).toBe(1000 - manual);
  });

  it('a typed Net counts per unit and shows the discount as a percentage in percentage mode', () => {
    const next = withTypedNet(row({ price: '10', qty: '4' }), 900, 'percentage');
    expect(next.discount_cents_override).toBe(400);
    expect(next.discount).toBe('10');
  });

  it('a last price makes the line cost what the customer paid for that quantity, never below 0 discount', () => {
    const last = { source: 'last', invoice_no: 'INV-1', invoice_at: '2026-12-01', total_cents: 900, qty: 1 } as const;
    expect(rowFigures(row({ price: '10', qty: '3', auto_price: last }), 'amount')).toMatchObject({ gross: 3000, manual: 300, total: 2700 });
    expect(rowFigures(row({ price: '8', qty: '1', auto_price: last }), 'amount').manual).toBe(0);
    // Typing a price drops the last price back to the list price; typing a quantity keeps it.
    expect(withTyped(row({ auto_price: last }), 'price', '12').auto_price).toEqual({ source: 'list' });
    expect(withTyped(row({ auto_price: last, discount_cents_override: 5 }), 'qty', '2')).toMatchObject({ auto_price: last, discount_cents_override: null });
  });
});

describe('totals, payment and credit', () => {
  it('subtracts promotion line discounts, adds the bill promotion to the invoice discount, and the extra tax on taxed rows', () => {
    const rows = [row({ price: '10', qty: '10', tax_rate_bps: 1000 }), row({ key: 'b', variant_id: 'v2', sku: 'S2', price: '5', qty: '2' })];
    const t = editorTotals({
      rows,
      mode: 'amount',
      invoiceDiscount: '1',
      promo: { lineDiscounts: [{ key: '1', discount_cents: 100, promotion_id: 'p', promotion_name: 'P', promotion_type: 'x', promotion_value: 0 }], billDiscountCents: 50 },
      taxation: { enabled: true, nonFilerRateBps: 200, filerRateBps: 100 },
      customer: { filer_status: 'non_filer' },
    });
    expect(t.subtotal).toBe(10000 + 1000 - 100);
    expect(t.invoiceDiscount).toBe(150);
    expect(t.gst).toBe(1000);
    expect(t.extra.extra_tax_cents).toBe(220);
    expect(t.total).toBe(10900 - 150 + 1000 + 220);
  });

  it.each([
    { mode: 'full', total: 1000, typed: 0, open: 0, paid: 1000, applied: 0, debt: 0 },
    { mode: 'unpaid', total: 1000, typed: 400, open: 0, paid: 0, applied: 0, debt: 1000 },
    { mode: 'partial', total: 1000, typed: 400, open: 0, paid: 400, applied: 0, debt: 600 },
    { mode: 'advance', total: 1000, typed: 200, open: 700, paid: 200, applied: 700, debt: 100 },
    { mode: 'advance', total: 500, typed: 0, open: 700, paid: 0, applied: 500, debt: 0 },
  ] as const)('$mode of $total with $open open advance', ({ mode, total, typed, open, paid, applied, debt }) => {
    expect(paymentFigures(mode, total, typed, open)).toMatchObject({ paid, appliedAdvance: applied, debt });
  });

  it('the credit panel counts the debt the edited invoice held before and warns near the limit', () => {
    expect(creditPanel(10000, 8000, 0, 3000, 0, 3000)).toMatchObject({ debtAfter: 11000, exceeded: true });
    expect(creditPanel(10000, 8000, 2000, 3000, 0, 3000)).toMatchObject({ debtAfter: 9000, exceeded: false, near: true });
    expect(creditPanel(10000, 1000, 0, 3000, 0, 3000)).toMatchObject({ near: false, remaining: 6000 });
    expect(creditPanel(null, 8000, 0, 3000, 0, 3000)).toBeNull();
  });

  it.each([
    { s: { mode: 'partial', paid: 0, total: 100 }, blocked: true },
    { s: { mode: 'partial', paid: 100, total: 100 }, blocked: true },
    { s: { mode: 'partial', paid: 50, total: 100 }, blocked: false },
    { s: { mode: 'advance', paid: 60, total: 100, appliedAdvance: 50 }, blocked: true },
    { s: { mode: 'full', paid: 100, total: 100, rowCount: 0 }, blocked: true },
    { s: { mode: 'full', paid: 100, total: 100, exceeded: true }, blocked: true },
  ] as const)('save blocked: $s', ({ s, blocked }) => {
    expect(saveBlocked({ saving: false, rowCount: 1, exceeded: false, appliedAdvance: 0, ...s })).toBe(blocked);
  });
});

describe('lines for the service', () => {
  it('splits evenly, the first parts taking the extra cents', () => {
    expect(splitEvenly(10, 4)).toEqual([3, 3, 2, 2]);
    expect(splitEvenly(0, 2)).toEqual([0, 0]);
  });

  it('sends four serial units with a 10-cent discount as four lines of 3, 3, 2 and 2', () => {
    const serial = row({ price: '10', qty: '4', discount: '0.1', serials: ['a', 'b', 'c', 'd'].map((id) => ({ id, label: id.toUpperCase() })) });
    const lines = serviceLines([serial], 'amount', { lineDiscounts: [], freeLines: [] }, false, (r) => r.variant_id ?? '');
    expect(lines.map((l) => [l.batch_no, l.qty, l.discount_cents])).toEqual([['a', 1, 3], ['b', 1, 3], ['c', 1, 2], ['d', 1, 2]]);
  });

  it('adds the promotion discount, sends taxes only for known variants and appends free lines', () => {
    const rows = [row({ price: '10', qty: '2', discount: '1', tax_rate_bps: 500, unit: 'box', unit_factor: 12 }), row({ key: 'n', variant_id: null, product_name: 'New', price: '3', qty: '1' })];
    const promo = {
      lineDiscounts: [{ key: '0', discount_cents: 5000, promotion_id: 'p1', promotion_name: 'P', promotion_type: 'x', promotion_value: 0 }],
      freeLines: [{ sourceKey: '0', variant_id: 'v1', qty: 1, promotion_id: 'p2', promotion_name: 'Free' }],
    };
    const lines = serviceLines(rows, 'amount', promo, false, (r) => r.variant_id ?? 'created');
    expect(lines[0]).toMatchObject({ discount_cents: 2000, promo_discount_cents: 1900, promotion_id: 'p1', qty_stock: 24, alt_unit: 'box', alt_factor: 12, batch_no: null, tax_rate_bps: 500 });
    expect(lines[1]).toMatchObject({ variant_id: 'created', promotion_id: null });
    expect(lines[1]).not.toHaveProperty('tax_rate_bps');
    expect(lines[2]).toMatchObject({ variant_id: 'v1', qty: 1, price_cents: 0, promotion_id: 'p2' });
  });

  it('flags the same variant and unit twice except in manual batch mode with other batches', () => {
    const a = row({ key: 'a' });
    const b = row({ key: 'b', sku: 'S1-other' });
    expect([...duplicateRowIndexes([a, b], false)]).toEqual([1]);
    expect([...duplicateRowIndexes([{ ...a, batch_no: 'B1' }, { ...b, batch_no: 'B2' }], true)]).toEqual([]);
  });

  it('keys customer names without accents, case or punctuation', () => {
    expect(customerNameKey('  Café   Ålí & Sons ')).toBe('cafe ali sons');
  });

  it('rebuilds rows of a stored invoice: free lines dropped, serial units merged, manual discount kept', () => {
    const base = { batch_no: null, unit: null, unit_factor: 1, promo_discount_cents: 0, promotion_id: null, tax_rate_bps: null, tax_amount_cents: null, product_name: 'Phone', sku: 'P', serial_label: null };
    const rows = rowsFromStored(
      [
        { ...base, variant_id: 'ph', batch_no: 'u1', serial_label: 'SN1', qty: 1, price_cents: 1000, discount_cents: 100 },
        { ...base, variant_id: 'ph', batch_no: 'u2', serial_label: 'SN2', qty: 1, price_cents: 1000, discount_cents: 100 },
        { ...base, variant_id: 'so', batch_no: 'B1', qty: 2, price_cents: 500, discount_cents: 150, promo_discount_cents: 50, promotion_id: 'p' },
        { ...base, variant_id: 'so', batch_no: 'B2', qty: 3, price_cents: 500, discount_cents: 0 },
        { ...base, variant_id: 'so', qty: 1, price_cents: 0, discount_cents: 0, promotion_id: 'p' },
      ],
      'amount',
      false,
      (v) => v === 'ph',
      (() => { let n = 0; return () => `k${++n}`; })(),
    );
    expect(rows.map((r) => [r.variant_id, r.qty, r.serial_label, r.discount_cents_override, r.batch_no])).toEqual([
      ['ph', '2', 'SN1, SN2', 200, null],
      ['so', '5', '', 100, null],
    ]);
  });
});

const printItem = (over: Partial<PrintItem>): PrintItem =>
  ({
    id: 'i',
    invoice_id: 'inv',
    variant_id: 'v1',
    batch_no: 'MAIN',
    qty: 5,
    unit: null,
    unit_factor: 1,
    price_cents: 100,
    discount_cents: 0,
    promo_discount_cents: 0,
    tax_cents: 0,
    total_cents: 500,
    promotion_id: null,
    product_name: 'Soap',
    sku: 'S1',
    tax_rate_bps: null,
    tax_amount_cents: null,
    serial_label: null,
    expiry_date: null,
    promotion_name: null,
    ...over,
  }) as PrintItem;

describe('print rows', () => {
  it('folds a free line of the same item and batch into its row as a bonus; a free line alone is its own FREE row', () => {
    const rows = printRows(
      [printItem({}), printItem({ price_cents: 0, total_cents: 0, qty: 1, promotion_id: 'p' }), printItem({ variant_id: 'v2', price_cents: 0, total_cents: 0, qty: 2, promotion_id: 'p' })],
      [],
    );
    expect(rows.map((r) => [r.item.variant_id, r.qty, r.bonus_qty, r.free])).toEqual([['v1', 5, 1, false], ['v2', 2, 0, true]]);
    expect(totalQty(rows)).toBe(8);
  });

  it('merges three serial units at one price into one row listing them', () => {
    const units = ['SN1', 'SN2', 'SN3'].map((s, i) => printItem({ id: s, batch_no: `u${i}`, qty: 1, total_cents: 100, serial_label: s }));
    const rows = printRows(units, []);
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({ qty: 3, total_cents: 300, serial_labels: ['SN1', 'SN2', 'SN3'] });
  });

  it('pools returns per key over the lines in order and strikes a row whose whole quantity came back', () => {
    const lines = [printItem({ id: 'a', qty: 2, total_cents: 200 }), printItem({ id: 'b', qty: 5, total_cents: 500 })];
    const back = returnsPerLine(lines, [
      { variant_id: 'v1', batch_no: 'MAIN', unit: null, qty: 3, total_cents: 300 },
      { variant_id: 'v1', batch_no: 'MAIN', unit: 'pcs', qty: 1, total_cents: 100 },
    ]);
    // The credit line with unit "pcs" joins the only key of that variant and batch.
    expect(back).toEqual([{ qty: 2, amount: 200 }, { qty: 2, amount: 200 }]);
    const rows = printRows(lines, back);
    expect(rows.map((r) => r.struck)).toEqual([true, false]);
    expect(totalQty(rows)).toBe(3);
  });

  it('shows "—" for Disc% and Net on a row whose price or quantity is 0', () => {
    expect(discPctCell({ discount_cents: 50, price_cents: 0, qty: 3 })).toBe('—');
    expect(discPctCell({ discount_cents: 50, price_cents: 100, qty: 0 })).toBe('—');
    expect(discPctCell({ discount_cents: 50, price_cents: 100, qty: 4 })).toBe('12.5%');
    expect(netUnitCents({ total_cents: 0, tax_cents: 0, qty: 0, price_cents: 100 })).toBeNull();
    expect(netUnitCents({ total_cents: 0, tax_cents: 0, qty: 2, price_cents: 0 })).toBeNull();
    expect(netUnitCents({ total_cents: 450, tax_cents: 50, qty: 4, price_cents: 100 })).toBe(100);
  });

  it('counts the advance this invoice used in the previous balance', () => {
    expect(dueFigures(-3000, 5000, 0, 3000)).toEqual({ previousBalance: 0, invoiceDue: 2000, totalDue: 2000 });
    expect(dueFigures(1000, 5000, 1000, 0)).toEqual({ previousBalance: 1000, invoiceDue: 4000, totalDue: 5000 });
  });
});

describe('return lines', () => {
  const sold: ReturnableItem = { variant_id: 'v', batch_no: 'MAIN', product_name: 'Soap', sku: 'S', unit: null, original_qty: 10, returned_qty: 0, returnable_qty: 10, price_cents: 100, discount_cents: 50, tax_cents: 170, refundable_cents: 1_120, unit_factor: 1 };

  it('returning 4 of 10 with a 50-cent discount and 170 cents tax sends discount 20 and tax 68', () => {
    expect(returnLineInput(sold, 4)).toMatchObject({ qty: 4, discount_cents: 20, tax_cents: 68 });
    expect(returnLineAmount(sold, 4)).toBe(400 - 20 + 68);
    expect(returnLineAmount(sold, 0)).toBe(0);
  });

  it.each([
    ['all that is left, which the note credits', { returned_qty: 7, returnable_qty: 3, refundable_cents: 337 }, 3, 337],
    ['part of it, never above what is owed', { returned_qty: 7, returnable_qty: 3, refundable_cents: 200 }, 2, 200],
    ['part of it, as shares', { returned_qty: 7, returnable_qty: 3, refundable_cents: 337 }, 2, 200 - 10 + 34],
  ])('the amount of returning %s', (_name, state, qty, amount) => {
    expect(returnLineAmount({ ...sold, ...state }, qty)).toBe(amount);
  });

  it.each([
    [12, 10],
    [-1, 0],
    [Number.NaN, 0],
    [2.5, 2.5],
  ])('a typed %s is held to %s', (typed, held) => {
    expect(clampReturnQty(typed, 10)).toBe(held);
  });
});

describe('typed money and discounts that cannot stand', () => {
  it.each([
    ['', null],
    ['1,250.50', null],
    ['abc', 'products.variant.notANumber'],
    ['-250', 'products.variant.cannotBeNegative'],
    ['0.001', 'products.variant.belowPaisa'],
    ['999999999.99', null],
    ['999999999999999', 'products.variant.tooLarge'],
  ] as const)('price %j: %j', (text, key) => {
    expect(typedMoneyProblem(text)).toBe(key);
  });

  it.each([
    ['45', 'percentage', null],
    ['100', 'percentage', null],
    ['150', 'percentage', 'sales.discountOverHundred'],
    ['-5', 'percentage', 'products.variant.cannotBeNegative'],
    ['x', 'percentage', 'products.variant.notANumber'],
    ['150', 'amount', null],
    ['0.004', 'amount', 'products.variant.belowPaisa'],
  ] as const)('discount %j in %s mode: %j', (text, mode, key) => {
    expect(typedDiscountProblem(text, mode)).toBe(key);
  });
});
