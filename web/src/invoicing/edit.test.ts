/**
 * Editing an invoice in place (only the differences reach the ledger, the
 * stock and the units) and cancelling it (everything reversed), against the
 * real binary: the worked cases of both, the returned-quantity guards, the
 * restore rule of old invoices, and two cancels at once.
 */
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { postCustomerRows } from '../ledger/partyLedger';
import type { InvoiceLineInput } from './allocation';
import { deleteInvoice } from './cancel';
import { createInvoice, type InvoiceInput } from './create';
import { updateInvoice } from './edit';
import { INVOICE_ERRORS } from './errors';
import { createReturn } from './returns';
import {
  BANK,
  CASH,
  execute,
  freshInvoicingDatabase,
  ledgerOf,
  MIGRATION_TIMEOUT,
  pinClock,
  selectRows,
  serialItem,
  stockOf,
  testCustomer,
  testItem,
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

const line = (variant_id: string, qty: number, price_cents = 1_000, extra: Partial<InvoiceLineInput> = {}): InvoiceLineInput => ({ variant_id, qty, price_cents, ...extra });
const data = (customer_id: string, items: InvoiceLineInput[], extra: Partial<InvoiceInput> = {}): InvoiceInput => ({ customer_id, items, ...extra });

async function invoiced(input: InvoiceInput) {
  const result = await createInvoice({ user_id: TEST_USER_ID, ...input });
  return result;
}

/** A further payment on the invoice through another account, as an earlier edit would have left it. */
async function payAlsoBy(account: string, amount: number, customerId: string, invoiceId: string, invoiceNo: string): Promise<void> {
  await postCustomerRows(customerId, [{ type: 'payment', amount_cents: amount, method: 'card', account_id: account, invoice_id: invoiceId, reference: invoiceNo }]);
  await execute('UPDATE sales_invoices SET paid_cents = paid_cents + ? WHERE id = ?', [amount, invoiceId]);
}

const movementsOf = (invoiceId: string) => selectRows('SELECT batch_no, type, qty_delta, reason FROM stock_movements WHERE ref_id = ? ORDER BY rowid', [invoiceId]);
const edit = (invoiceId: string, input: InvoiceInput) => updateInvoice({ originalInvoiceId: invoiceId, data: input, userId: TEST_USER_ID });
const newRows = async (customerId: string, since: number) => (await ledgerOf(customerId)).slice(since).map((r) => [r.type, r.amount_cents, r.account_id, r.method, r.note]);

describe('updateInvoice', () => {
  it('rewrites an unchanged invoice without a movement or ledger row, taking again the batch it emptied', async () => {
    const v = await testItem([
      { no: 'A', qty: 10, expiry: '2026-04-01' },
      { no: 'B', qty: 10, expiry: '2026-05-01' },
    ]);
    const c = await testCustomer();
    const input = data(c, [line(v, 10)], { paid_cents: 500 });
    const { invoiceId, invoiceNo } = await invoiced(input);
    const ledger = await ledgerOf(c);
    const moves = await movementsOf(invoiceId);
    expect(await stockOf(v)).toMatchObject({ A: 0, B: Q(10) });
    await expect(edit(invoiceId, input)).resolves.toEqual({ invoiceId, invoiceNo, version: { edit_count: 1, updated_at: NOW } });
    expect(await ledgerOf(c)).toEqual(ledger);
    expect(await movementsOf(invoiceId)).toEqual(moves);
    expect(await stockOf(v)).toMatchObject({ A: 0, B: Q(10) });
    expect(await selectRows('SELECT batch_no FROM sales_invoice_items WHERE invoice_id = ?', [invoiceId])).toEqual([{ batch_no: 'A' }]);
    expect((await selectRows('SELECT edit_count, edited_at FROM sales_invoices WHERE id = ?', [invoiceId]))[0]).toEqual({ edit_count: 1, edited_at: NOW });
  });

  it.each([
    // `paid`: paid when created, then the edit's whole paid amount (any `bank` payment counts in it).
    ['a higher total', { total: [10, 12], paid: [0, 0], bank: 0 }, (no: string) => [['debit_adjustment', 2_000, null, null, `Invoice edited – ${no}`]]],
    ['a lower total', { total: [12, 10], paid: [0, 0], bank: 0 }, (no: string) => [['credit_adjustment', 2_000, null, null, `Invoice edited – ${no}`]]],
    [
      'less paid, taken back from the accounts that took it, largest first',
      { total: [10, 10], paid: [3_000, 1_000], bank: 2_000 },
      (no: string) => [
        ['debit_adjustment', 3_000, CASH, null, `Payment reduced – ${no} (invoice edited)`],
        ['debit_adjustment', 1_000, BANK, null, `Payment reduced – ${no} (invoice edited)`],
      ],
    ],
    ['more paid, on the account of the newest payment with its tender', { total: [10, 10], paid: [0, 5_000], bank: 2_000 }, (no: string) => [['payment', 3_000, BANK, 'card', `Payment – ${no} (invoice edited)`]]],
  ])('%s writes only the difference', async (_name, change, expected) => {
    const v = await testItem([], { track_quantity: false });
    const c = await testCustomer();
    const [before, after] = change.total;
    const [paidBefore, paidAfter] = change.paid;
    const { invoiceId, invoiceNo } = await invoiced(data(c, [line(v, before ?? 0)], { paid_cents: paidBefore }));
    if (change.bank) await payAlsoBy(BANK, change.bank, c, invoiceId, invoiceNo);
    const since = (await ledgerOf(c)).length;
    pinClock('2026-03-10 08:00:00');
    await edit(invoiceId, data(c, [line(v, after ?? 0)], { paid_cents: paidAfter }));
    expect(await newRows(c, since)).toEqual(expected(invoiceNo));
    const rows = (await ledgerOf(c)).slice(since);
    expect(rows.map((r) => r.created_at)).toEqual(rows.map((_, i) => `2026-03-10 08:00:0${i}`));
  });

  it('refuses the second of two saves of one opened version, in the same second too, writing nothing', async () => {
    const v = await testItem([], { track_quantity: false });
    const c = await testCustomer();
    const { invoiceId } = await invoiced(data(c, [line(v, 2)]));
    const [opened] = await selectRows<{ edit_count: number; updated_at: string | null }>('SELECT edit_count, updated_at FROM sales_invoices WHERE id = ?', [invoiceId]);
    if (!opened) throw new Error('no invoice');
    const version = { edit_count: opened.edit_count, updated_at: opened.updated_at };
    // Both tabs opened the same version; the clock does not move between the saves.
    await updateInvoice({ originalInvoiceId: invoiceId, data: data(c, [line(v, 3)]), userId: TEST_USER_ID, expectedVersion: version });
    const before = await writtenState();
    await expect(updateInvoice({ originalInvoiceId: invoiceId, data: data(c, [line(v, 7)]), userId: TEST_USER_ID, expectedVersion: version })).rejects.toThrow(INVOICE_ERRORS.editStale);
    expect(await writtenState()).toEqual(before);
    expect(await selectRows('SELECT qty FROM sales_invoice_items WHERE invoice_id = ?', [invoiceId])).toEqual([{ qty: Q(3) }]);
  });

  it("hands back the saved version, so the same editor's next save is its own and passes while another's is refused", async () => {
    const v = await testItem([], { track_quantity: false });
    const c = await testCustomer();
    const { invoiceId } = await invoiced(data(c, [line(v, 2)]));
    const versionOf = async () => (await selectRows<{ edit_count: number; updated_at: string | null }>('SELECT edit_count, updated_at FROM sales_invoices WHERE id = ?', [invoiceId]))[0];
    const opened = await versionOf();
    if (!opened) throw new Error('no invoice');
    pinClock('2026-03-10 08:00:00');
    const first = await updateInvoice({ originalInvoiceId: invoiceId, data: data(c, [line(v, 3)]), userId: TEST_USER_ID, expectedVersion: opened });
    expect(first.version).toEqual(await versionOf());
    // The same second and a later one: this editor's base is what it saved.
    const second = await updateInvoice({ originalInvoiceId: invoiceId, data: data(c, [line(v, 4)]), userId: TEST_USER_ID, expectedVersion: first.version });
    pinClock('2026-03-10 08:05:00');
    const third = await updateInvoice({ originalInvoiceId: invoiceId, data: data(c, [line(v, 5)]), userId: TEST_USER_ID, expectedVersion: second.version });
    expect(third.version).toEqual(await versionOf());
    // Another editor still holding the first saved version is refused.
    await expect(updateInvoice({ originalInvoiceId: invoiceId, data: data(c, [line(v, 9)]), userId: TEST_USER_ID, expectedVersion: first.version })).rejects.toThrow(INVOICE_ERRORS.editStale);
    expect(await selectRows('SELECT qty FROM sales_invoice_items WHERE invoice_id = ?', [invoiceId])).toEqual([{ qty: Q(5) }]);
  });

  it('moves an invoice to another customer: the old one credited and repaid, the new one invoiced and paid on the same accounts', async () => {
    const v = await testItem([], { track_quantity: false });
    const [c1, c2] = [await testCustomer(), await testCustomer()];
    const { invoiceId, invoiceNo } = await invoiced(data(c1, [line(v, 10)], { paid_cents: 3_000 }));
    await payAlsoBy(BANK, 1_000, c1, invoiceId, invoiceNo);
    pinClock('2026-03-10 08:00:00');
    await edit(invoiceId, data(c2, [line(v, 10)], { paid_cents: 4_000 }));
    expect(await newRows(c1, 3)).toEqual([
      ['credit_adjustment', 10_000, null, null, `Invoice moved – ${invoiceNo}`],
      ['debit_adjustment', 3_000, CASH, null, `Payment reversal – invoice moved ${invoiceNo}`],
      ['debit_adjustment', 1_000, BANK, null, `Payment reversal – invoice moved ${invoiceNo}`],
    ]);
    expect(await newRows(c2, 0)).toEqual([
      ['invoice', 10_000, null, null, null],
      ['payment', 3_000, CASH, 'cash', `Partial payment – ${invoiceNo}`],
      ['payment', 1_000, BANK, 'card', `Partial payment – ${invoiceNo}`],
    ]);
    expect((await selectRows('SELECT customer_id FROM sales_invoices WHERE id = ?', [invoiceId]))[0]).toEqual({ customer_id: c2 });
  });

  describe('after 4 of 10 came back', () => {
    let v = '';
    let c = '';
    let invoiceId = '';
    beforeAll(async () => {
      pinClock(NOW);
      v = await testItem([{ no: 'A', qty: 20 }]);
      c = await testCustomer();
      ({ invoiceId } = await invoiced(data(c, [line(v, 10)])));
      await createReturn({ originalInvoiceId: invoiceId, items: [{ variant_id: v, batch_no: 'A', qty: 4, price_cents: 1_000 }], settlement: 'credit', user_id: TEST_USER_ID });
    });

    it.each([
      ['keeping 3 of the line', () => data(c, [line(v, 3)]), INVOICE_ERRORS.editBelowReturnedQty],
      ['dropping the line', () => data(c, []), INVOICE_ERRORS.editBelowReturnedQty],
      ['moving it to another customer', () => data('another', [line(v, 10)]), INVOICE_ERRORS.editCustomerHasReturns],
    ])('refuses %s and writes nothing', async (_name, input, error) => {
      const before = await writtenState();
      await expect(edit(invoiceId, input())).rejects.toThrow(error);
      expect(await writtenState()).toEqual(before);
    });

    it('keeps exactly what came back', async () => {
      await edit(invoiceId, data(c, [line(v, 4)]));
      // 20 − 10 sold + 4 returned + 6 given back by the edit
      expect((await stockOf(v)).A).toBe(Q(20));
      expect((await movementsOf(invoiceId)).at(-1)).toEqual({ batch_no: 'A', type: 'refund', qty_delta: Q(6), reason: 'Invoice edited' });
    });
  });

  it('swaps serial unit X for Y: X back on sale, Y sold; a kept unit is no obstacle', async () => {
    const v = await serialItem(['X', 'Y', 'Z']);
    const c = await testCustomer();
    const { invoiceId } = await invoiced(data(c, [line(v, 1, 5_000, { batch_no: 'X' }), line(v, 1, 5_000, { batch_no: 'Z' })]));
    await edit(invoiceId, data(c, [line(v, 1, 5_000, { batch_no: 'Y' }), line(v, 1, 5_000, { batch_no: 'Z' })]));
    expect(await selectRows('SELECT id, status, sold_invoice_id, sold_at FROM serial_units WHERE variant_id = ? ORDER BY id', [v])).toEqual([
      { id: 'X', status: 'in_stock', sold_invoice_id: null, sold_at: null },
      { id: 'Y', status: 'sold', sold_invoice_id: invoiceId, sold_at: NOW },
      { id: 'Z', status: 'sold', sold_invoice_id: invoiceId, sold_at: NOW },
    ]);
    expect(await stockOf(v)).toMatchObject({ X: Q(1), Y: 0, Z: 0 });
  });

  it.each([
    ['an unknown invoice', () => 'no-such-invoice', INVOICE_ERRORS.invoiceNotFound],
    ['a negative paid amount', null, INVOICE_ERRORS.invalidAmount],
  ])('refuses %s', async (_name, id, error) => {
    const v = await testItem([], { track_quantity: false });
    const c = await testCustomer();
    const { invoiceId } = await invoiced(data(c, [line(v, 1)]));
    const before = await writtenState();
    await expect(edit(id ? id() : invoiceId, data(c, [line(v, 1)], { paid_cents: id ? 0 : -1 }))).rejects.toThrow(error);
    expect(await writtenState()).toEqual(before);
  });

  // The money rule holds for what an edit stores as it does for a new invoice: 999,999,999.99 at most, nothing below 0.
  const CEILING = 99_999_999_999;
  it.each([
    ['a total above the ceiling', (v: string) => [line(v, 1, CEILING), line(v, 1, CEILING)], {}, 'An amount is above 999,999,999.99, the largest one kept. Nothing was stored.'],
    ['a line above the ceiling', (v: string) => [line(v, 2, CEILING)], {}, 'An amount is above 999,999,999.99, the largest one kept. Nothing was stored.'],
    ['a total below 0', (v: string) => [line(v, 1)], { discount_cents: 5_000 }, 'An amount cannot be negative. Nothing was stored.'],
    ['a price above the ceiling', (v: string) => [line(v, 1, CEILING + 1)], {}, INVOICE_ERRORS.invalidAmount],
    ['a price in parts of a paisa', (v: string) => [line(v, 1, 10.5)], {}, INVOICE_ERRORS.invalidAmount],
    ['a discount above the ceiling', (v: string) => [line(v, 1)], { discount_cents: CEILING + 1 }, INVOICE_ERRORS.invalidAmount],
  ])('refuses an edit to %s, writing nothing', async (_name, lines, extra, error) => {
    const v = await testItem([], { track_quantity: false });
    const c = await testCustomer();
    const { invoiceId } = await invoiced(data(c, [line(v, 1)]));
    const before = await writtenState();
    await expect(edit(invoiceId, data(c, lines(v), extra))).rejects.toThrow(error);
    expect(await writtenState()).toEqual(before);
  });

  it('stores an edit to the ceiling itself', async () => {
    const v = await testItem([], { track_quantity: false });
    const c = await testCustomer();
    const { invoiceId } = await invoiced(data(c, [line(v, 1)]));
    await edit(invoiceId, data(c, [line(v, 1, CEILING)]));
    expect(await selectRows('SELECT subtotal_cents, total_cents FROM sales_invoices WHERE id = ?', [invoiceId])).toEqual([{ subtotal_cents: CEILING, total_cents: CEILING }]);
  });
});

describe('deleteInvoice', () => {
  it('cancels an invoice of 11,700 paid 5,000 cash and 2,000 bank with a refunded credit note of 1,000', async () => {
    const a = await testItem([{ no: 'X', qty: 20 }]);
    const b = await testItem([], { track_quantity: false });
    const c = await testCustomer();
    const { invoiceId, invoiceNo } = await invoiced(data(c, [line(a, 10), line(b, 1, 1_700)], { paid_cents: 5_000 }));
    await payAlsoBy(BANK, 2_000, c, invoiceId, invoiceNo);
    const { returnId, returnNo } = await createReturn({ originalInvoiceId: invoiceId, items: [{ variant_id: a, batch_no: 'X', qty: 1, price_cents: 1_000 }], settlement: 'refund', user_id: TEST_USER_ID });
    const since = (await ledgerOf(c)).length;
    pinClock('2026-03-10 09:00:00');
    await deleteInvoice({ invoiceId, reason: 'wrong customer', userId: TEST_USER_ID });

    const rows = (await ledgerOf(c)).slice(since);
    expect(rows.map((r) => [r.type, r.amount_cents, r.account_id, r.reference, r.note])).toEqual([
      ['credit_note', 11_700, null, invoiceNo, `Cancelled – ${invoiceNo}: wrong customer`],
      ['debit_adjustment', 5_000, CASH, invoiceNo, `Payment reversal – ${invoiceNo}`],
      ['debit_adjustment', 2_000, BANK, invoiceNo, `Payment reversal – ${invoiceNo}`],
      ['debit_adjustment', 1_000, null, invoiceNo, `Return reversal – ${returnNo}`],
      ['credit_adjustment', 1_000, BANK, invoiceNo, `Return reversal – ${returnNo}`],
    ]);
    expect(rows.map((r) => r.created_at)).toEqual(['09:00:00', '09:00:01', '09:00:02', '09:00:03', '09:00:04'].map((t) => `2026-03-10 ${t}`));
    expect(await selectRows('SELECT id, status FROM sales_invoices WHERE id IN (?, ?) AND deleted_at IS NOT NULL ORDER BY type', [invoiceId, returnId])).toEqual([
      { id: returnId, status: 'cancelled' },
      { id: invoiceId, status: 'cancelled' },
    ]);
    // 20 − 10 sold + 1 returned − 1 leaving again + 10 back
    expect((await stockOf(a)).X).toBe(Q(20));
    expect((await selectRows("SELECT action, payload FROM audit_logs WHERE action = 'delete_invoice' AND entity_id = ?", [invoiceId]))[0]?.payload).toBe(
      JSON.stringify({ invoice_no: invoiceNo, status_was: 'confirmed', total_cents: 11_700, paid_cents: 7_000, payments_reversed: 1, returns_voided: 1, customer_id: c, items_count: 2, reason: 'wrong customer' }),
    );
  });

  it.each([
    ['an invoice older than 90 days whose sale movement was pruned gets its stock back', '2025-11-01 07:00:00', Q(5), Q(10)],
    ['a recent invoice whose lines never took stock gives none back', NOW, Q(10), Q(10)],
  ])('%s', async (_name, createdAt, stockBefore, stockAfter) => {
    pinClock(createdAt);
    const v = await testItem([{ no: 'A', qty: 10 }]);
    const c = await testCustomer();
    const { invoiceId } = await invoiced(data(c, [line(v, 5)]));
    await execute('DELETE FROM stock_movements WHERE ref_id = ?', [invoiceId]);
    await execute("UPDATE stocks SET qty = ? WHERE variant_id = ? AND batch_no = 'A'", [stockBefore, v]);
    pinClock(NOW);
    await deleteInvoice({ invoiceId });
    expect((await stockOf(v)).A).toBe(stockAfter);
  });

  it('lets only one of two cancels at once through', async () => {
    const v = await testItem([{ no: 'A', qty: 10 }]);
    const c = await testCustomer();
    const { invoiceId } = await invoiced(data(c, [line(v, 4)], { paid_cents: 1_000 }));
    const outcomes = await Promise.allSettled([deleteInvoice({ invoiceId }), deleteInvoice({ invoiceId })]);
    expect(outcomes.map((o) => o.status).sort()).toEqual(['fulfilled', 'rejected']);
    expect((await ledgerOf(c)).map((r) => r.type)).toEqual(['invoice', 'payment', 'credit_note', 'debit_adjustment']);
    expect((await stockOf(v)).A).toBe(Q(10));
  });

  it('reverses every payment on the invoice, also one an edit recorded just before', async () => {
    const v = await testItem([], { track_quantity: false });
    const c = await testCustomer();
    const { invoiceId } = await invoiced(data(c, [line(v, 10)], { paid_cents: 1_000 }));
    // Whichever runs first, the cancel reads the payments as they are when it runs.
    await Promise.allSettled([edit(invoiceId, data(c, [line(v, 10)], { paid_cents: 4_000 })), deleteInvoice({ invoiceId })]);
    const rows = await ledgerOf(c);
    const paid = rows.filter((r) => r.type === 'payment').reduce((sum, r) => sum + r.amount_cents, 0);
    const reversed = rows.filter((r) => r.note?.startsWith('Payment reversal')).reduce((sum, r) => sum + r.amount_cents, 0);
    expect(reversed).toBe(paid);
    expect((await selectRows('SELECT status FROM sales_invoices WHERE id = ?', [invoiceId]))[0]).toEqual({ status: 'cancelled' });
  });

  it('refuses a credit note, writing nothing', async () => {
    const v = await testItem([{ no: 'A', qty: 10 }]);
    const c = await testCustomer();
    const { invoiceId } = await invoiced(data(c, [line(v, 4)]));
    const { returnId } = await createReturn({ originalInvoiceId: invoiceId, items: [{ variant_id: v, batch_no: 'A', qty: 1, price_cents: 1_000 }], settlement: 'credit' });
    const before = await writtenState();
    await expect(deleteInvoice({ invoiceId: returnId })).rejects.toThrow('Cannot cancel a credit note');
    expect(await writtenState()).toEqual(before);
  });
});
