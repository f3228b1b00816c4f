/**
 * Creating an invoice: batch allocation and totals (pure, as tables of the
 * worked cases), then createInvoice against the real binary: what it writes,
 * the credit limit, the advance, the ledger times, retries, stock another
 * sale took in the meantime, local days near midnight, and bad input that
 * writes nothing.
 */
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { resolveInvoiceLines, type AllocationStockRow, type AllocationVariant, type BatchFulfillmentMode, type InvoiceLineInput } from './allocation';
import { createInvoice, type InvoiceInput } from './create';
import { INVOICE_ERRORS } from './errors';
import { getInvoices } from './queries';
import {
  CASH,
  freshInvoicingDatabase,
  ledgerOf,
  ledgerRow,
  MIGRATION_TIMEOUT,
  pinClock,
  selectRows,
  serialItem,
  setTaxation,
  stockOf,
  testCustomer,
  testItem,
  TEST_USER_ID,
  writtenState,
} from './testing';
import { buildInvoiceItemRows, extraTaxFor } from './totals';

startFileNativeServer();
silenceConsoleInEachTest();

const Q = (decimal: number) => Math.round(decimal * 10_000);

// ---- allocation, pure

const TODAY = '2026-03-10';
const tracked: AllocationVariant = { id: 'v', track_quantity: true, track_batches: true, is_serialized: false, cost_price_cents: 7 };

function row(batch_no: string, qty: number, expiry: string | null = null, extra: Partial<AllocationStockRow> = {}): AllocationStockRow {
  return {
    id: batch_no,
    business_id: 'b',
    device_id: 'd',
    variant_id: 'v',
    location_id: 'default',
    batch_no,
    expiry_date: expiry,
    expiry_status: null,
    mfg_date: null,
    cost_cents: 100,
    notes: null,
    qty: Q(qty),
    min_qty: 0,
    last_updated: null,
    created_at: '2026-01-01 00:00:00',
    updated_at: null,
    deleted_at: null,
    ...extra,
  };
}

function allocate(lines: InvoiceLineInput[], rows: AllocationStockRow[], mode: BatchFulfillmentMode = 'fefo') {
  const stock = new Map([['v', rows]]);
  return resolveInvoiceLines(lines, new Map([['v', tracked]]), stock, mode, TODAY).map((l) => [l.batch_no, l.qty, l.discount_cents, l.tax_cents]);
}

describe('resolveInvoiceLines', () => {
  const line = (qty: number, extra: Partial<InvoiceLineInput> = {}): InvoiceLineInput => ({ variant_id: 'v', qty, price_cents: 100, ...extra });

  it.each([
    [
      'fefo takes the nearer expiry first, skips an expired batch and splits the discount by share',
      [line(10, { discount_cents: 100 })],
      [row('B', 10, '2026-05-10'), row('C', 5, '2026-03-01'), row('A', 4, '2026-04-10')],
      [
        ['A', Q(4), 40, 0],
        ['B', Q(6), 60, 0],
      ],
    ],
    ['a batch expiring today is skipped', [line(2)], [row('TODAY', 5, TODAY), row('LATER', 5, '2026-03-11')], [['LATER', Q(2), 0, 0]]],
    ['an undated batch comes after every dated one', [line(3)], [row('UNDATED', 5, null, { expiry_status: 'short' }), row('DATED', 2, '2027-01-01')], [['DATED', Q(2), 0, 0], ['UNDATED', Q(1), 0, 0]]],
    [
      'what no batch covers goes to MAIN with the rest of the discount and tax',
      [line(5, { discount_cents: 50, tax_cents: 25 })],
      [row('MAIN', 0), row('A', 3, '2026-06-01')],
      [
        ['A', Q(3), 30, 15],
        ['MAIN', Q(2), 20, 10],
      ],
    ],
    [
      'two boxes of 12 take 24 base units and store box quantities',
      [line(2, { qty_stock: 24, alt_unit: 'box', alt_factor: 12 })],
      [row('A', 10, '2026-04-01'), row('B', 20, '2026-05-01')],
      [
        ['A', Math.round((Q(10) * 2) / 24), 0, 0],
        ['B', Math.round((Q(14) * 2) / 24), 0, 0],
      ],
    ],
    ['two lines of one item see what the first took', [line(3), line(3)], [row('A', 4, '2026-04-01'), row('B', 10, '2026-05-01')], [['A', Q(3), 0, 0], ['A', Q(1), 0, 0], ['B', Q(2), 0, 0]]],
  ])('%s', (_name, lines, rows, expected) => {
    expect(allocate(lines, rows)).toEqual(expected);
  });

  it.each([
    ['fifo', ['OLD', 'NEW']],
    ['lifo', ['NEW', 'OLD']],
  ] as const)('%s orders by age whatever the expiry', (mode, order) => {
    const rows = [row('NEW', 2, '2026-04-01', { created_at: '2026-02-01 00:00:00' }), row('OLD', 2, '2027-01-01', { created_at: '2025-01-01 00:00:00' })];
    expect(allocate([line(3)], rows, mode).map((l) => l[0])).toEqual(order);
  });

  it('keeps the unit factor of an alternate unit', () => {
    const [resolved] = resolveInvoiceLines([line(2, { qty_stock: 24, alt_unit: 'box', alt_factor: 12 })], new Map([['v', tracked]]), new Map([['v', [row('A', 50)]]]), 'fefo', TODAY);
    expect(resolved).toMatchObject({ unit: 'box', unit_factor: 120_000, qty: Q(2) });
  });
});

describe('item rows and extra tax', () => {
  const resolved = (extra: Partial<Parameters<typeof buildInvoiceItemRows>[0][number]>) => ({
    variant_id: 'v',
    batch_no: 'MAIN',
    qty: Q(1),
    price_cents: 1_000,
    discount_cents: 100,
    tax_cents: 0,
    tax_rate_bps: null,
    tax_amount_cents: null,
    cost_cents: 0,
    unit: null,
    unit_factor: 10_000,
    promotion_id: null,
    promo_discount_cents: 0,
    ...extra,
  });
  const where = { businessId: 'b', deviceId: 'd', invoiceId: 'i', now: '2026-03-10 07:00:00' };

  it.each([
    ['a rate taxes the gross before the discount', { tax_rate_bps: 1_700 }, 170, 1_070, 1_070],
    ['a fixed tax per unit', { tax_amount_cents: 500, qty: Q(2), price_cents: 500 }, 1_000, 1_900, 1_900],
    ['a line without tax fields keeps its ready tax', { tax_cents: 33 }, 33, 933, 933],
    ['a zero rate still makes the line taxable', { tax_rate_bps: 0 }, 0, 900, 900],
    ['an untaxed line', {}, 0, 900, 0],
  ])('%s', (_name, extra, tax, total, taxedBase) => {
    const out = buildInvoiceItemRows([resolved(extra)], where);
    expect([out.itemRows[0]?.tax_cents, out.itemRows[0]?.total_cents, out.gstLinesTotal, out.subtotal]).toEqual([tax, total, taxedBase, total - tax]);
  });

  const on = { enabled: true, extraTaxEnabled: true, filerRateBps: 50, nonFilerRateBps: 250, extraTaxLabel: 'Advance Tax' };
  it.each([
    ['a non-filer without numbers pays the non-filer rate', on, {}, 10_700, { extra_tax_cents: 268, extra_tax_rate_bps: 250, extra_tax_label: 'Advance Tax' }],
    ['a tax number makes a filer', on, { tax_number: '123' }, 10_700, { extra_tax_cents: 54, extra_tax_rate_bps: 50, extra_tax_label: 'Advance Tax' }],
    ['the stored status holds over the numbers', on, { filer_status: 'non_filer', tax_number: '123' }, 1_000, { extra_tax_cents: 25, extra_tax_rate_bps: 250, extra_tax_label: 'Advance Tax' }],
    ['no taxed line, no extra tax', on, {}, 0, { extra_tax_cents: 0, extra_tax_rate_bps: null, extra_tax_label: null }],
    ['taxation switched off', { ...on, enabled: false }, {}, 10_700, { extra_tax_cents: 0, extra_tax_rate_bps: null, extra_tax_label: null }],
  ])('%s', (_name, config, customer, base, expected) => {
    expect(extraTaxFor(config, customer, base)).toEqual(expected);
  });
});

// ---- createInvoice against the binary

beforeAll(() => freshInvoicingDatabase(switchToMigratedDatabase), MIGRATION_TIMEOUT);

const clock = { at: '2026-03-10 07:00:00' };
beforeEach(() => {
  clock.at = '2026-03-10 07:00:00';
  pinClock(clock.at);
});

const invoice = (customer_id: string, items: InvoiceLineInput[], extra: Partial<InvoiceInput> = {}): InvoiceInput => ({ customer_id, items, user_id: TEST_USER_ID, ...extra });
const one = (variant_id: string, qty: number, price_cents = 1_000, extra: Partial<InvoiceLineInput> = {}): InvoiceLineInput => ({ variant_id, qty, price_cents, ...extra });

describe('createInvoice', () => {
  it('writes the header, the allocated lines, the ledger rows, the stock, its movements and the audit entry', async () => {
    const v = await testItem([
      { no: 'A', qty: 4, expiry: '2026-04-10', cost: 80 },
      { no: 'B', qty: 10, expiry: '2026-05-10', cost: 0 },
    ]);
    const c = await testCustomer();
    const { invoiceId, invoiceNo } = await createInvoice(invoice(c, [one(v, 6, 1_000, { discount_cents: 60, tax_rate_bps: 1_000 })], { paid_cents: 2_000, discount_cents: 40, due_date: '2026-04-01' }));
    expect(invoiceNo).toMatch(/^INV-/);
    const [header] = await selectRows('SELECT * FROM sales_invoices WHERE id = ?', [invoiceId]);
    // gross 6,000 − 60 + tax 600 − invoice discount 40
    expect(header).toMatchObject({ type: 'invoice', status: 'confirmed', subtotal_cents: 5_940, tax_cents: 600, total_cents: 6_500, paid_cents: 2_000, discount_cents: 40, due_date: '2026-04-01', created_at: clock.at, edit_count: 0 });
    const lines = await selectRows('SELECT batch_no, qty, discount_cents, tax_cents, total_cents, cost_cents FROM sales_invoice_items WHERE invoice_id = ? ORDER BY rowid', [invoiceId]);
    expect(lines).toEqual([
      { batch_no: 'A', qty: Q(4), discount_cents: 40, tax_cents: 400, total_cents: 4_360, cost_cents: 80 },
      // a batch without a cost takes the MAIN row's
      { batch_no: 'B', qty: Q(2), discount_cents: 20, tax_cents: 200, total_cents: 2_180, cost_cents: 50 },
    ]);
    expect(await stockOf(v)).toEqual({ A: 0, B: Q(8), MAIN: 0 });
    expect(await selectRows("SELECT batch_no, type, qty_delta, ref_type FROM stock_movements WHERE ref_id = ? ORDER BY batch_no", [invoiceId])).toEqual([
      { batch_no: 'A', type: 'sale', qty_delta: -Q(4), ref_type: 'sales_invoice' },
      { batch_no: 'B', type: 'sale', qty_delta: -Q(2), ref_type: 'sales_invoice' },
    ]);
    expect((await ledgerOf(c)).map((r) => [r.type, r.amount_cents, r.note, r.account_id, r.method, r.created_at])).toEqual([
      ['invoice', 6_500, null, null, null, '2026-03-10 07:00:00'],
      ['payment', 2_000, `Partial payment – ${invoiceNo}`, CASH, 'cash', '2026-03-10 07:00:01'],
    ]);
    expect(await selectRows("SELECT action, payload FROM audit_logs WHERE entity_id = ?", [invoiceId])).toEqual([
      { action: 'create_invoice', payload: JSON.stringify({ invoice_no: invoiceNo, total_cents: 6_500, customer_id: c }) },
    ]);
  });

  it.each([
    ['paid in full', 1_000, 1_000, [['invoice', 1_000], ['payment', 1_000, 'Full payment']]],
    ['nothing paid', 1_000, 0, [['invoice', 1_000]]],
    ['a total of 0', 0, 0, []],
  ])('%s writes the rows it needs', async (_name, price, paid, expected) => {
    const v = await testItem([], { track_quantity: false });
    const c = await testCustomer();
    const { invoiceNo } = await createInvoice(invoice(c, [one(v, 1, price)], { paid_cents: paid }));
    expect((await ledgerOf(c)).map((r) => (r.type === 'payment' ? [r.type, r.amount_cents, r.note?.replace(` – ${invoiceNo}`, '')] : [r.type, r.amount_cents]))).toEqual(expected);
  });

  it.each([
    [500, INVOICE_ERRORS.creditLimitExceeded],
    [1_000, null],
  ])('with 1,000 of credit left, an invoice of 2,000 with %i paid: %s', async (paid, error) => {
    const v = await testItem([], { track_quantity: false });
    const c = await testCustomer({ limit: 10_000 });
    await ledgerRow(c, 'invoice', 9_000);
    const before = await writtenState();
    const attempt = createInvoice(invoice(c, [one(v, 2)], { paid_cents: paid }));
    if (error) {
      await expect(attempt).rejects.toThrow(error);
      expect(await writtenState()).toEqual(before);
    } else {
      expect((await attempt).invoiceNo).toMatch(/^INV-/);
    }
  });

  it.each([
    [3_000, 3_000, '30 paid in advance – '],
    [4_000, 4_000, 'Paid in advance – '],
  ])('with %i open, an advance of 5,000 asked on 4,000 applies %i', async (open, applied, note) => {
    const v = await testItem([], { track_quantity: false });
    const c = await testCustomer();
    await ledgerRow(c, 'payment', open);
    const { invoiceId, invoiceNo } = await createInvoice(invoice(c, [one(v, 4)], { advance_cents: 5_000 }));
    expect((await selectRows('SELECT advance_cents FROM sales_invoices WHERE id = ?', [invoiceId]))[0]).toEqual({ advance_cents: applied });
    const rows = await ledgerOf(c);
    expect(rows.filter((r) => r.type === 'invoice').map((r) => r.note)).toEqual([`${note}${invoiceNo}`]);
    // The advance moves no money of its own.
    expect(rows).toHaveLength(2);
  });

  it('dates its rows after a customer row another device dated a minute ahead', async () => {
    const v = await testItem([], { track_quantity: false });
    const c = await testCustomer();
    await ledgerRow(c, 'invoice', 100, '2026-03-10 07:01:00');
    await createInvoice(invoice(c, [one(v, 1)], { paid_cents: 500 }));
    expect((await ledgerOf(c)).map((r) => r.created_at)).toEqual(['2026-03-10 07:01:00', '2026-03-10 07:01:01', '2026-03-10 07:01:02']);
  });

  it('answers the stored invoice to a retry with the same id', async () => {
    const v = await testItem([{ no: 'A', qty: 5 }]);
    const c = await testCustomer();
    const request = invoice(c, [one(v, 2)], { id: crypto.randomUUID(), paid_cents: 100 });
    const first = await createInvoice(request);
    const after = await writtenState();
    expect(await createInvoice(request)).toEqual({ ...first, alreadyStored: true });
    expect(await writtenState()).toEqual(after);
  });

  it('does not allocate again a batch another invoice just emptied', async () => {
    const v = await testItem([{ no: 'A', qty: 4, expiry: '2026-06-01' }]);
    const c = await testCustomer();
    const ids = await Promise.all([createInvoice(invoice(c, [one(v, 4)])), createInvoice(invoice(c, [one(v, 4)]))]);
    const batches = await Promise.all(ids.map(({ invoiceId }) => selectRows('SELECT batch_no FROM sales_invoice_items WHERE invoice_id = ?', [invoiceId])));
    expect(batches.map((rows) => rows.map((r) => r.batch_no)).sort()).toEqual([['A'], ['MAIN']]);
    expect(await stockOf(v)).toEqual({ A: 0, MAIN: 0 });
  });

  it('counts expiry in local days: after local midnight the new day’s batch is already skipped', async () => {
    // 20:30 UTC on the 10th is 01:30 on the 11th in Karachi.
    pinClock('2026-03-10 20:30:00');
    const v = await testItem([
      { no: 'ENDS-11TH', qty: 5, expiry: '2026-03-11' },
      { no: 'ENDS-12TH', qty: 5, expiry: '2026-03-12' },
    ]);
    const c = await testCustomer();
    const { invoiceId } = await createInvoice(invoice(c, [one(v, 1)]));
    expect(await selectRows('SELECT batch_no FROM sales_invoice_items WHERE invoice_id = ?', [invoiceId])).toEqual([{ batch_no: 'ENDS-12TH' }]);
    const ids = async (day: string) => (await getInvoices({ from: day, to: day })).map((i) => i.id);
    expect(await ids('2026-03-11')).toContain(invoiceId);
    expect(await ids('2026-03-10')).not.toContain(invoiceId);
  });

  it('sells serial units with the default warranty', async () => {
    const v = await serialItem(['U1', 'U2']);
    const c = await testCustomer();
    const { invoiceId } = await createInvoice(invoice(c, [one(v, 1, 5_000, { batch_no: 'U2' })]));
    expect(await selectRows("SELECT id, status, sold_invoice_id, sold_customer_id, warranty_months FROM serial_units WHERE variant_id = ? ORDER BY id", [v])).toEqual([
      { id: 'U1', status: 'in_stock', sold_invoice_id: null, sold_customer_id: null, warranty_months: null },
      { id: 'U2', status: 'sold', sold_invoice_id: invoiceId, sold_customer_id: c, warranty_months: 12 },
    ]);
    expect((await stockOf(v)).U2).toBe(0);
  });

  it('charges the extra tax of a non-filer on its taxed lines only', async () => {
    await setTaxation({ enabled: true });
    try {
      const taxed = await testItem([], { track_quantity: false });
      const plain = await testItem([], { track_quantity: false });
      const c = await testCustomer();
      const { invoiceId } = await createInvoice(invoice(c, [one(taxed, 1, 10_000, { tax_rate_bps: 1_700 }), one(plain, 1, 5_000)], { discount_cents: 1_000 }));
      expect((await selectRows('SELECT extra_tax_cents, extra_tax_rate_bps, extra_tax_label, total_cents FROM sales_invoices WHERE id = ?', [invoiceId]))[0]).toEqual({
        extra_tax_cents: 293, // 250 bps of 11,700, the invoice discount not taken off
        extra_tax_rate_bps: 250,
        extra_tax_label: 'Advance Tax',
        total_cents: 15_000 + 1_700 - 1_000 + 293,
      });
    } finally {
      await setTaxation({});
    }
  });

  describe('refuses and writes nothing', () => {
    let v = '';
    let serial = '';
    let c = '';
    beforeAll(async () => {
      v = await testItem([{ no: 'A', qty: 5 }]);
      serial = await serialItem(['S1', 'S2']);
      c = await testCustomer();
      // S2 is sold on another invoice already.
      await createInvoice(invoice(c, [one(serial, 1, 100, { batch_no: 'S2' })]));
    });

    it.each([
      ['a quantity of 0', () => invoice(c, [one(v, 0)]), INVOICE_ERRORS.invalidQuantity],
      ['a quantity that is not a number', () => invoice(c, [one(v, Number.NaN)]), INVOICE_ERRORS.invalidQuantity],
      ['an infinite quantity', () => invoice(c, [one(v, Number.POSITIVE_INFINITY)]), INVOICE_ERRORS.invalidQuantity],
      ['a negative price', () => invoice(c, [one(v, 1, -5)]), INVOICE_ERRORS.invalidAmount],
      ['a negative line discount', () => invoice(c, [one(v, 1, 100, { discount_cents: -1 })]), INVOICE_ERRORS.invalidAmount],
      ['a negative invoice discount', () => invoice(c, [one(v, 1)], { discount_cents: -1 }), INVOICE_ERRORS.invalidAmount],
      ['an unknown customer', () => invoice('nobody', [one(v, 1)]), INVOICE_ERRORS.customerNotFound],
      ['an unknown item', () => invoice(c, [one('no-such-item', 1)]), INVOICE_ERRORS.itemNotFound],
      ['a serialized line without its unit', () => invoice(c, [one(serial, 1)]), INVOICE_ERRORS.serialUnitRequired],
      ['a serialized line of 2', () => invoice(c, [one(serial, 2, 100, { batch_no: 'S1' })]), INVOICE_ERRORS.serialUnitQty],
      ['a unit sold elsewhere', () => invoice(c, [one(serial, 1, 100, { batch_no: 'S2' })]), INVOICE_ERRORS.serialUnitUnavailable],
      ['a unit of another item', () => invoice(c, [one(v, 1, 100, { batch_no: 'A' }), one(serial, 1, 100, { batch_no: 'A' })]), INVOICE_ERRORS.serialUnitUnavailable],
      ['one unit on two lines', () => invoice(c, [one(serial, 1, 100, { batch_no: 'S1' }), one(serial, 1, 100, { batch_no: 'S1' })]), INVOICE_ERRORS.serialUnitUnavailable],
      ['a total below 0', () => invoice(c, [one(v, 1, 100)], { discount_cents: 500 }), 'An amount cannot be negative. Nothing was stored.'],
      // The money rule's ceiling, 999,999,999.99, holds for what a caller hands over and for the totals it makes.
      ['a price above the ceiling', () => invoice(c, [one(v, 1, 100_000_000_000)]), INVOICE_ERRORS.invalidAmount],
      ['an invoice discount above the ceiling', () => invoice(c, [one(v, 1)], { discount_cents: 100_000_000_000 }), INVOICE_ERRORS.invalidAmount],
      [
        'a total above the ceiling',
        () => invoice(c, [one(v, 1, 99_999_999_999), one(v, 1, 99_999_999_999)]),
        'An amount is above 999,999,999.99, the largest one kept. Nothing was stored.',
      ],
    ])('%s', async (_name, request, error) => {
      const before = await writtenState();
      await expect(createInvoice(request())).rejects.toThrow(error);
      expect(await writtenState()).toEqual(before);
    });
  });
});
