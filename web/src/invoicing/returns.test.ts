/**
 * Credit notes, customer payments and the invoice reads, against the real
 * binary: the worked return, returnable quantities over several returns and
 * after a re-allocation, two returns at once, refunds, the customer context
 * of a print, and what the lists, summaries and last prices answer.
 */
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { getPaymentStatus } from '../lib/paymentStatus';
import { lastPriceFor, lastUnitPrice } from '../lib/lastPrices';
import type { InvoiceLineInput } from './allocation';
import { deleteInvoice } from './cancel';
import { createInvoice, type InvoiceInput } from './create';
import { updateInvoice } from './edit';
import { INVOICE_ERRORS } from './errors';
import { getCustomerPreviousBalance, getCustomerPreviousPayments, recordCustomerPayment } from './payments';
import {
  getCustomerInvoiceSummaries,
  getCustomerLastPrices,
  getInvoiceAdvanceAllowance,
  getInvoiceForPrint,
  getInvoiceIdByNo,
  getInvoiceRangeStats,
  getInvoices,
  getInvoiceSummariesByIds,
  lineTaxLabel,
  listInvoiceRefs,
} from './queries';
import { getReturnableItems, getReturnExtraTax, type ReturnableItem } from './returnable';
import { returnGivingBack, returnLineAmount, returnLineInput } from './returnLines';
import { createReturn, type ReturnItemInput } from './returns';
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
  setTaxation,
  stockOf,
  testCustomer,
  testItem,
  TEST_BUSINESS_ID,
  TEST_DEVICE_ID,
  TEST_USER_ID,
  writtenState,
} from './testing';

startFileNativeServer();
silenceConsoleInEachTest();

const Q = (decimal: number) => Math.round(decimal * 10_000);
const NOW = '2026-03-10 07:00:00';

beforeAll(() => freshInvoicingDatabase(switchToMigratedDatabase), MIGRATION_TIMEOUT);
beforeEach(() => {
  pinClock(NOW);
});

const line = (variant_id: string, qty: number, price_cents = 100, extra: Partial<InvoiceLineInput> = {}): InvoiceLineInput => ({ variant_id, qty, price_cents, ...extra });
const invoiced = (customer_id: string, items: InvoiceLineInput[], extra: Partial<InvoiceInput> = {}) => createInvoice({ customer_id, items, user_id: TEST_USER_ID, ...extra });
const giveBack = (originalInvoiceId: string, items: ReturnItemInput[], settlement: 'credit' | 'refund' = 'credit', reason: string | null = null) =>
  createReturn({ originalInvoiceId, items, settlement, reason, user_id: TEST_USER_ID });

describe('createReturn', () => {
  it('credits 4 of a line of 10 at 100 with its share of discount and tax, and puts the goods back', async () => {
    const v = await testItem([{ no: 'A', qty: 10 }]);
    const c = await testCustomer();
    const { invoiceId } = await invoiced(c, [line(v, 10, 100, { discount_cents: 50, tax_cents: 170 })]);
    const { returnId, returnNo } = await giveBack(invoiceId, [{ variant_id: v, batch_no: 'A', qty: 4, price_cents: 100, discount_cents: 20, tax_cents: 68 }], 'credit', 'damaged');
    expect(returnNo).toMatch(/^CR-/);
    expect((await selectRows('SELECT type, ref_invoice_id, subtotal_cents, tax_cents, total_cents, note FROM sales_invoices WHERE id = ?', [returnId]))[0]).toEqual({
      type: 'credit_note',
      ref_invoice_id: invoiceId,
      subtotal_cents: 380,
      tax_cents: 68,
      total_cents: 448,
      note: 'damaged',
    });
    expect(await selectRows('SELECT qty, total_cents, cost_cents FROM sales_invoice_items WHERE invoice_id = ?', [returnId])).toEqual([{ qty: Q(4), total_cents: 448, cost_cents: 0 }]);
    expect((await ledgerOf(c)).at(-1)).toMatchObject({ type: 'credit_note', amount_cents: 448, reference: returnNo, note: `Return – ${returnNo}: damaged` });
    expect((await stockOf(v)).A).toBe(Q(4));
    expect(await selectRows("SELECT type, qty_delta, ref_type FROM stock_movements WHERE ref_id = ?", [returnId])).toEqual([{ type: 'refund', qty_delta: Q(4), ref_type: 'sales_return' }]);
  });

  it.each([
    ['4, 6, then 0.001 more', [4, 6, 0.001], [true, true, false]],
    ['4 then 6.00005, within a ten-thousandth', [4, 6.00005], [true, true]],
    ['7 and 4 in one request', [[7, 4]], [false]],
  ])('returns %s of 10', async (_name, rounds, passes) => {
    const v = await testItem([{ no: 'A', qty: 10 }]);
    const c = await testCustomer();
    const { invoiceId } = await invoiced(c, [line(v, 10)]);
    for (const [i, round] of rounds.entries()) {
      const qtys = Array.isArray(round) ? round : [round];
      const items = qtys.map((qty) => ({ variant_id: v, batch_no: 'A', qty, price_cents: 100 }));
      if (passes[i]) await giveBack(invoiceId, items);
      else {
        const before = await writtenState();
        await expect(giveBack(invoiceId, items)).rejects.toThrow(INVOICE_ERRORS.exceedsReturnableQty);
        expect(await writtenState()).toEqual(before);
      }
    }
  });

  it('lets only one of two returns of 6 at once through', async () => {
    const v = await testItem([{ no: 'A', qty: 10 }]);
    const c = await testCustomer();
    const { invoiceId } = await invoiced(c, [line(v, 10)]);
    const six = [{ variant_id: v, batch_no: 'A', qty: 6, price_cents: 100 }];
    const outcomes = await Promise.allSettled([giveBack(invoiceId, six), giveBack(invoiceId, six)]);
    expect(outcomes.map((o) => (o.status === 'rejected' ? String(o.reason) : 'ok')).sort()).toEqual([`Error: ${INVOICE_ERRORS.exceedsReturnableQty}`, 'ok']);
    expect((await getReturnableItems(invoiceId)).map((i) => [i.returned_qty, i.returnable_qty])).toEqual([[6, 4]]);
  });

  it('counts a return on batch A against the line an edit moved to batch B', async () => {
    const v = await testItem([
      { no: 'A', qty: 10, expiry: '2026-04-01' },
      { no: 'B', qty: 10, expiry: '2026-05-01' },
    ]);
    const c = await testCustomer();
    const { invoiceId } = await invoiced(c, [line(v, 10)]);
    await giveBack(invoiceId, [{ variant_id: v, batch_no: 'A', qty: 4, price_cents: 100 }]);
    await updateInvoice({ originalInvoiceId: invoiceId, data: { customer_id: c, items: [line(v, 10, 100, { batch_no: 'B' })] }, userId: TEST_USER_ID });
    expect((await getReturnableItems(invoiceId)).map((i) => [i.batch_no, i.original_qty, i.returned_qty, i.returnable_qty])).toEqual([['B', 10, 4, 6]]);
  });

  it.each([
    ['pays back through the account of the invoice’s newest payment', true, BANK],
    ['pays back an invoice never paid from cash', false, CASH],
  ])('a refund %s, one second after the credit', async (_name, paid, account) => {
    const v = await testItem([{ no: 'A', qty: 10 }]);
    const c = await testCustomer();
    const { invoiceId } = await invoiced(c, [line(v, 10)], paid ? { paid_cents: 500, payment_method: 'card' } : {});
    pinClock('2026-03-10 08:00:00');
    const { returnNo } = await giveBack(invoiceId, [{ variant_id: v, batch_no: 'A', qty: 2, price_cents: 100 }], 'refund');
    expect((await ledgerOf(c)).slice(-2).map((r) => [r.type, r.amount_cents, r.account_id, r.note, r.created_at])).toEqual([
      ['credit_note', 200, null, `Return – ${returnNo}`, '2026-03-10 08:00:00'],
      ['debit_adjustment', 200, account, `Cash refund – ${returnNo}`, '2026-03-10 08:00:01'],
    ]);
  });

  it('marks a returned serial unit returned, and no other', async () => {
    const v = await serialItem(['R1', 'R2']);
    const c = await testCustomer();
    const { invoiceId } = await invoiced(c, [line(v, 1, 100, { batch_no: 'R1' }), line(v, 1, 100, { batch_no: 'R2' })]);
    await giveBack(invoiceId, [{ variant_id: v, batch_no: 'R1', qty: 1, price_cents: 100 }]);
    expect(await selectRows('SELECT id, status FROM serial_units WHERE variant_id = ? ORDER BY id', [v])).toEqual([
      { id: 'R1', status: 'returned' },
      { id: 'R2', status: 'sold' },
    ]);
  });

  it.each([
    ['an unknown invoice', () => 'nothing', INVOICE_ERRORS.invoiceNotFound],
    ['a credit note', (ids: { returnId: string }) => ids.returnId, 'Cannot return a credit note'],
  ])('refuses %s', async (_name, target, error) => {
    const v = await testItem([{ no: 'A', qty: 10 }]);
    const c = await testCustomer();
    const { invoiceId } = await invoiced(c, [line(v, 10)]);
    const { returnId } = await giveBack(invoiceId, [{ variant_id: v, batch_no: 'A', qty: 1, price_cents: 100 }]);
    const before = await writtenState();
    await expect(giveBack(target({ returnId }), [{ variant_id: v, batch_no: 'A', qty: 1, price_cents: 100 }])).rejects.toThrow(error);
    expect(await writtenState()).toEqual(before);
  });
});

describe('credit notes pay back what was paid', () => {
  // Each round returns [item index, quantity] pairs through the dialog's own arithmetic and is paid what it lists.
  interface Round {
    back: [number, number][];
    paid: number;
  }
  it.each<[string, (a: string, b: string) => InvoiceLineInput[], Partial<InvoiceInput>, number, Round[]]>([
    ['one key sold on two lines at 150 and 100', (a) => [line(a, 2, 150), line(a, 2, 100)], {}, 500, [{ back: [[0, 1]], paid: 125 }, { back: [[0, 3]], paid: 375 }]],
    ['three soaps at 150 and a free one', (a) => [line(a, 3, 150), line(a, 1, 0)], {}, 450, [{ back: [[0, 1]], paid: 112 }, { back: [[0, 3]], paid: 338 }]],
    ['two lines of a key, one with a line discount', (a) => [line(a, 2, 100, { discount_cents: 50 }), line(a, 2, 100)], {}, 350, [{ back: [[0, 1]], paid: 87 }, { back: [[0, 3]], paid: 263 }]],
    [
      'an invoice discount spread over its keys',
      (a, b) => [line(a, 4, 100), line(b, 2, 300)],
      { discount_cents: 100 },
      900,
      [{ back: [[0, 1]], paid: 90 }, { back: [[0, 3], [1, 2]], paid: 810 }],
    ],
    [
      'tax, a line discount and an invoice discount over three returns',
      (a, b) => [line(a, 3, 100, { discount_cents: 30, tax_cents: 51 }), line(a, 1, 0), line(b, 1, 200)],
      { discount_cents: 21 },
      500,
      [{ back: [[0, 1]], paid: 77 }, { back: [[1, 1]], paid: 192 }, { back: [[0, 3]], paid: 231 }],
    ],
  ])('%s: partial returns add up to the invoice total', async (_name, lines, extra, total, rounds) => {
    const a = await testItem([{ no: 'A', qty: 10 }]);
    const b = await testItem([{ no: 'A', qty: 10 }]);
    const c = await testCustomer();
    const { invoiceId } = await invoiced(c, lines(a, b), extra);
    expect((await selectRows('SELECT total_cents FROM sales_invoices WHERE id = ?', [invoiceId]))[0]?.total_cents).toBe(total);
    const credited: number[] = [];
    for (const round of rounds) {
      const items = await getReturnableItems(invoiceId);
      const pick = (i: number): ReturnableItem => {
        const it = items[i];
        if (!it) throw new Error(`no returnable item ${i}`);
        return it;
      };
      const asked = round.back.map(([i, qty]) => returnLineInput(pick(i), qty));
      // The dialog shows what the note will credit.
      expect(round.back.reduce((sum, [i, qty]) => sum + returnLineAmount(pick(i), qty), 0)).toBe(round.paid);
      const { returnId } = await giveBack(invoiceId, asked);
      const note = (await selectRows('SELECT subtotal_cents, tax_cents, total_cents FROM sales_invoices WHERE id = ?', [returnId]))[0];
      const rows = await selectRows('SELECT price_cents, qty, discount_cents, tax_cents, total_cents FROM sales_invoice_items WHERE invoice_id = ?', [returnId]);
      // The note's lines, its header and the customer's credit all say the same amount.
      expect(rows.reduce((sum, r) => sum + Number(r.total_cents), 0)).toBe(note?.total_cents);
      for (const r of rows) expect(Number(r.total_cents)).toBe(Math.round((Number(r.price_cents) * Number(r.qty)) / 10_000) - Number(r.discount_cents) + Number(r.tax_cents));
      expect((await ledgerOf(c)).at(-1)?.amount_cents).toBe(round.paid);
      credited.push(Number(note?.total_cents));
    }
    expect(credited).toEqual(rounds.map((r) => r.paid));
    expect(credited.reduce((s, x) => s + x, 0)).toBe(total);
    expect((await getReturnableItems(invoiceId)).every((i) => i.returnable_qty === 0)).toBe(true);
  });

  // 3 taxed at 10.00 with 17% (35.10) and 2 plain at 5.00, 1.00 off the invoice: 44.10 for the lines, 0.88 extra tax (2.5% of 35.10).
  it.each<[string, Round[]]>([
    ['one taxed item, then the rest', [{ back: [[0, 1]], paid: 1_144 + 23 }, { back: [[0, 2], [1, 2]], paid: 2_288 + 978 + 65 }]],
    ['the plain items, then the taxed ones over two returns', [{ back: [[1, 2]], paid: 978 + 20 }, { back: [[0, 2]], paid: 2_288 + 46 }, { back: [[0, 1]], paid: 1_144 + 22 }]],
    ['everything at once', [{ back: [[0, 3], [1, 2]], paid: 4_498 }]],
  ])('an invoice with extra tax: %s gives back exactly its total', async (_name, rounds) => {
    await setTaxation({ enabled: true });
    try {
      const a = await testItem([{ no: 'A', qty: 10 }]);
      const b = await testItem([{ no: 'A', qty: 10 }]);
      const c = await testCustomer();
      const { invoiceId } = await invoiced(c, [line(a, 3, 1_000, { tax_rate_bps: 1_700 }), line(b, 2, 500)], { discount_cents: 100 });
      const [invoice] = await selectRows<{ total_cents: number; extra_tax_cents: number }>('SELECT total_cents, extra_tax_cents FROM sales_invoices WHERE id = ?', [invoiceId]);
      expect(invoice).toEqual({ total_cents: 4_498, extra_tax_cents: 88 });
      const credited: number[] = [];
      for (const round of rounds) {
        const [items, extra] = [await getReturnableItems(invoiceId), await getReturnExtraTax(invoiceId)];
        const pick = (i: number): ReturnableItem => {
          const it = items[i];
          if (!it) throw new Error(`no returnable item ${i}`);
          return it;
        };
        // The dialog shows what the note will credit, its part of the extra tax with it.
        const shown = returnGivingBack(items, items.map((it, i) => returnLineAmount(it, round.back.find(([j]) => j === i)?.[1] ?? 0)), extra);
        expect(shown.totalCents).toBe(round.paid);
        const { returnId } = await giveBack(invoiceId, round.back.map(([i, qty]) => returnLineInput(pick(i), qty)));
        const [note] = await selectRows<{ tax_cents: number; extra_tax_cents: number; extra_tax_label: string | null; total_cents: number }>(
          'SELECT tax_cents, extra_tax_cents, extra_tax_label, total_cents FROM sales_invoices WHERE id = ?',
          [returnId],
        );
        const lines = await selectRows<{ total_cents: number }>('SELECT total_cents FROM sales_invoice_items WHERE invoice_id = ?', [returnId]);
        // The header carries the extra tax beside its lines, as the invoice does; the customer is credited the whole.
        expect(note && [note.total_cents, note.extra_tax_cents, note.extra_tax_label]).toEqual([round.paid, shown.extraCents, 'Advance Tax']);
        expect(lines.reduce((sum, l) => sum + l.total_cents, 0) + (note?.extra_tax_cents ?? 0)).toBe(round.paid);
        expect((await ledgerOf(c)).at(-1)?.amount_cents).toBe(round.paid);
        credited.push(note?.total_cents ?? 0);
      }
      expect(credited.reduce((sum, x) => sum + x, 0)).toBe(4_498);
      expect(await getReturnExtraTax(invoiceId)).toMatchObject({ totalCents: 88, leftCents: 0 });
    } finally {
      await setTaxation({});
    }
  });

  it.each<[string, [number, Partial<ReturnItemInput>][], number]>([
    ['the listed price of the paid line', [[4, {}]], 450],
    ['a price above any sold, with a tax never charged', [[4, { price_cents: 900, tax_cents: 10 }]], 450],
    ['the listed price, as 3 and 1 in one request', [[3, {}], [1, {}]], 450],
    ['a lowered price', [[4, { price_cents: 100 }]], 400],
  ])('never credits more on a key than it took: all four soaps back at %s', async (_name, sent, credited) => {
    const a = await testItem([{ no: 'A', qty: 10 }]);
    const c = await testCustomer();
    const { invoiceId } = await invoiced(c, [line(a, 3, 150), line(a, 1, 0)]);
    const { returnId } = await giveBack(invoiceId, sent.map(([qty, extra]) => ({ variant_id: a, batch_no: 'A', qty, price_cents: 150, ...extra })));
    expect((await selectRows('SELECT tax_cents, total_cents FROM sales_invoices WHERE id = ?', [returnId]))[0]).toEqual({ tax_cents: 0, total_cents: credited });
    // Whatever was credited, nothing more is owed on the key once every unit is back.
    await expect(giveBack(invoiceId, [{ variant_id: a, batch_no: 'A', qty: 0.001, price_cents: 150 }])).rejects.toThrow(INVOICE_ERRORS.exceedsReturnableQty);
  });
});

describe('customer payments and the print’s customer context', () => {
  it('posts a payment on the default account of its tender, with its audit entry', async () => {
    const c = await testCustomer();
    const id = await recordCustomerPayment({ customer_id: c, amount_cents: 2_500, method: 'card', reference: 'chq 12', user_id: TEST_USER_ID });
    expect((await ledgerOf(c)).map((r) => [r.type, r.amount_cents, r.account_id, r.method, r.reference])).toEqual([['payment', 2_500, BANK, 'card', 'chq 12']]);
    expect(await selectRows("SELECT entity_id, payload FROM audit_logs WHERE action = 'customer_payment' AND entity_id = ?", [c])).toEqual([
      { entity_id: c, payload: JSON.stringify({ amount_cents: 2_500, method: 'card' }) },
    ]);
    expect(id).toBeTruthy();
  });

  it.each([
    ['an unknown customer', { customer_id: 'nobody', amount_cents: 100 }, INVOICE_ERRORS.customerNotFound],
    ['an amount of 0', { amount_cents: 0 }, 'INVALID_AMOUNT'],
    ['an unknown tender', { amount_cents: 100, method: 'cheque' }, INVOICE_ERRORS.invalidMethod],
  ])('refuses %s, writing nothing', async (_name, input, error) => {
    const c = await testCustomer();
    const before = await writtenState();
    await expect(recordCustomerPayment({ customer_id: c, ...input } as Parameters<typeof recordCustomerPayment>[0])).rejects.toThrow(error);
    expect(await writtenState()).toEqual(before);
  });

  it('gives the balance before an invoice and the payments before it, never its own', async () => {
    const v = await testItem([], { track_quantity: false });
    const c = await testCustomer();
    const first = await invoiced(c, [line(v, 10)], { paid_cents: 300 });
    expect(await getCustomerPreviousBalance(c, first.invoiceId, NOW)).toBe(0);
    pinClock('2026-03-10 08:00:00');
    const second = await invoiced(c, [line(v, 5)], { paid_cents: 100 });
    expect(await getCustomerPreviousBalance(c, second.invoiceId, NOW)).toBe(700);
    const payments = await getCustomerPreviousPayments(c, '2026-03-10 09:00:00', second.invoiceId);
    expect(payments.map((p) => [p.amount_cents, p.reference])).toEqual([[300, first.invoiceNo]]);
  });
});

describe('invoice reads', () => {
  it('lists live invoices with their side data; a cancelled one stays only in the summaries', async () => {
    const v = await testItem([{ no: 'A', qty: 50 }]);
    const c = await testCustomer();
    pinClock('2026-03-12 05:00:00');
    const kept = await invoiced(c, [line(v, 10), line(v, 2, 50)]);
    // The key's 12 units sold for 1,100 (0.92 each), so 3 asked back at 1.00 are credited 2.76.
    const { returnId, returnNo } = await giveBack(kept.invoiceId, [{ variant_id: v, batch_no: 'A', qty: 3, price_cents: 100 }]);
    pinClock('2026-03-12 06:00:00');
    const gone = await invoiced(c, [line(v, 1)]);
    await deleteInvoice({ invoiceId: gone.invoiceId });

    const listed = await getInvoices({ from: '2026-03-12', to: '2026-03-12' });
    expect(listed.map((i) => [i.id, i.items_count, i.customer_name, i.total_cents, i.returns_total_cents])).toEqual([[kept.invoiceId, 2, `Customer ${c}`, 1_100, 276]]);
    expect(await getInvoiceRangeStats({ from: '2026-03-12', to: '2026-03-12' })).toEqual({ count: 1, total_cents: 1_100, returns_total_cents: 276 });
    expect((await listInvoiceRefs(gone.invoiceId)).map((r) => r.id)).not.toContain(gone.invoiceId);
    expect(await getInvoiceIdByNo(returnNo)).toBe(returnId);
    expect(await getInvoiceIdByNo(gone.invoiceNo)).toBeNull();
    const summaries = await getCustomerInvoiceSummaries(c);
    expect(summaries.map((s) => [s.invoice_id, s.net_cents, s.cancelled])).toEqual([
      [gone.invoiceId, 100, true],
      [kept.invoiceId, 824, false],
    ]);
    expect(await getInvoiceSummariesByIds([kept.invoiceId, kept.invoiceId, '', null])).toHaveLength(1);
  });

  it('lists the neighbours of an invoice from newest to oldest', async () => {
    const v = await testItem([], { track_quantity: false });
    const c = await testCustomer();
    const ids: string[] = [];
    for (const hour of ['10', '11', '12', '13', '14']) {
      pinClock(`2026-04-01 ${hour}:00:00`);
      ids.push((await invoiced(c, [line(v, 1)])).invoiceId);
    }
    const [, b, mid, d, e] = ids;
    const refs = await listInvoiceRefs(mid ?? '', 1, 1);
    expect(refs.map((r) => r.id)).toEqual([d, mid, b]);
    expect((await listInvoiceRefs('unknown', 1, 1)).slice(0, 3).map((r) => r.id)).toEqual([e, d, mid]);
  });

  it('prints a credit note with its invoice’s number, names, expiries and serial numbers', async () => {
    const v = await testItem([{ no: 'LOT1', qty: 5, expiry: '2027-01-31' }]);
    const s = await serialItem(['P1']);
    const c = await testCustomer();
    const { invoiceId, invoiceNo } = await invoiced(c, [line(v, 2), line(s, 1, 100, { batch_no: 'P1' })]);
    const { returnId } = await giveBack(invoiceId, [
      { variant_id: v, batch_no: 'LOT1', qty: 1, price_cents: 100 },
      { variant_id: s, batch_no: 'P1', qty: 1, price_cents: 100 },
    ]);
    const print = await getInvoiceForPrint(returnId);
    expect(print?.ref_invoice_no).toBe(invoiceNo);
    expect(print?.items.map((i) => [i.product_name, i.qty, i.expiry_date, i.serial_label])).toEqual([
      [expect.stringMatching(/^Item /), 1, '2027-01-31', null],
      [expect.stringMatching(/^Item /), 1, null, 'SN-P1'],
    ]);
  });

  it.each([
    ['without a region', null],
    ['in a region', 'Gulberg'],
  ])('names the customer of a printed invoice %s', async (_name, region) => {
    const v = await testItem([], { track_quantity: false });
    const c = await testCustomer();
    if (region) {
      await execute('INSERT INTO regions (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', [`r-${c}`, TEST_BUSINESS_ID, TEST_DEVICE_ID, region, '2024-01-01 00:00:00']);
      await execute('UPDATE customers SET region_id = ?, phone = ? WHERE id = ?', [`r-${c}`, '03001234567', c]);
    }
    const { invoiceId } = await invoiced(c, [line(v, 1)]);
    const print = await getInvoiceForPrint(invoiceId);
    expect([print?.customer_name, print?.region_name]).toEqual([`Customer ${c}`, region]);
  });

  it('gives the last prices: the newest invoice’s larger group, before promotions, never a free line', async () => {
    const v = await testItem([], { track_quantity: false });
    const promo = await testItem([], { track_quantity: false });
    const free = await testItem([], { track_quantity: false });
    const c = await testCustomer();
    pinClock('2026-05-01 07:00:00');
    await invoiced(c, [line(v, 9, 90)]);
    pinClock('2026-05-02 07:00:00');
    const newest = await invoiced(c, [line(v, 5, 120), line(v, 3, 100), line(promo, 2, 500, { discount_cents: 100, promo_discount_cents: 100 }), line(free, 1, 0)]);
    const prices = async (days: number | undefined, exclude?: string) => (await getCustomerLastPrices(c, { days, excludeInvoiceId: exclude })).map((l) => [l.variant_id, l.price_cents, l.qty, l.total_cents]);
    expect(await prices(30)).toEqual([
      [v, 120, 5, 600],
      [promo, 500, 2, 1_000],
    ]);
    expect(await prices(30, newest.invoiceId)).toEqual([[v, 90, 9, 810]]);
    // Today only: 1, and 0 or none taken as 1.
    pinClock('2026-05-03 07:00:00');
    for (const days of [1, 0, undefined]) expect(await prices(days)).toEqual([]);
    expect(await prices(2)).toHaveLength(2);
  });

  it('allows the advance still open, and on its own invoice at least what it applies', async () => {
    const v = await testItem([], { track_quantity: false });
    const c = await testCustomer();
    await ledgerRow(c, 'payment', 3_000);
    const { invoiceId } = await invoiced(c, [line(v, 20)], { advance_cents: 2_000 });
    expect(await getInvoiceAdvanceAllowance(c)).toBe(1_000);
    expect(await getInvoiceAdvanceAllowance(c, invoiceId)).toBe(3_000);
  });
});

describe('shared pure helpers', () => {
  it.each([
    [{ tax_rate_bps: 1_700, tax_amount_cents: null }, '17%'],
    [{ tax_rate_bps: 1_250, tax_amount_cents: null }, '12.5%'],
    [{ tax_rate_bps: 0, tax_amount_cents: 500 }, '+5'],
    [{ tax_rate_bps: 0, tax_amount_cents: null }, 'exempt'],
    [{ tax_rate_bps: null, tax_amount_cents: null }, null],
  ])('lineTaxLabel(%o) is %s', (taxes, label) => {
    expect(lineTaxLabel(taxes, (cents) => String(cents / 100), 'exempt')).toBe(label);
  });

  it.each([
    [1_000, 1_000, 'paid'],
    [1_200, 1_000, 'paid'],
    [1, 1_000, 'partial'],
    [0, 1_000, 'unpaid'],
    [0, 0, 'paid'],
  ] as const)('getPaymentStatus(%i, %i) is %s', (paid, total, status) => {
    expect(getPaymentStatus(paid, total)).toBe(status);
  });

  it.each([
    [{ total_cents: 1_000, qty: 3 }, 2, 333, 667],
    [{ total_cents: 1_000, qty: 0 }, 2, 0, 0],
    [{ total_cents: 1_000, qty: 4 }, 0, 250, 0],
  ])('a last price of %o: %i cost %i per unit, %i in all', (last, qty, unit, forQty) => {
    expect([lastUnitPrice(last), lastPriceFor(last, qty)]).toEqual([unit, forQty]);
  });
});
