/**
 * Creating and receiving purchases against the real native binary: numbers
 * and automatic batches, weighted costs, supplier postings with advances,
 * the bilty expense, tracking switches, drafts, the checks made before any
 * write, retries with a fixed id, double receives, and the attachment files
 * of a failed save. Every case ends with balances and stock equal to their
 * rows.
 */
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { createPurchase, getPurchaseAdvanceAllowance, receivePurchase, updatePurchase, type PurchaseInput } from '.';
import {
  BANK,
  CASH,
  clearPurchasingTables,
  execute,
  expectBooksMatchRows,
  freshPurchasingDatabase,
  MIGRATION_TIMEOUT,
  movementsOf,
  pinPurchaseClock,
  seedStock,
  selectRows,
  stockOf,
  supplierLedger,
  supplierRow,
  testSupplier,
  testVariant,
  transportCategory,
  TEST_BUSINESS_ID,
  TEST_USER_ID,
} from './testing';

const server = startFileNativeServer();
silenceConsoleInEachTest();

// Several builds may share the machine: a migration then takes longer than usual.
beforeAll(() => freshPurchasingDatabase(switchToMigratedDatabase), 3 * MIGRATION_TIMEOUT);
beforeEach(async () => {
  await clearPurchasingTables();
  // 14:00 in Karachi on 10 June.
  pinPurchaseClock('2024-06-10 09:00:00');
});
afterEach(() => expectBooksMatchRows());

const count = async (table: string) => (await selectRows<{ c: number }>(`SELECT COUNT(*) AS c FROM ${table}`))[0]?.c ?? 0;
const header = async (id: string) => (await selectRows('SELECT * FROM purchases WHERE id = ?', [id]))[0];

describe('numbers and batches', () => {
  it.each([
    ['a typed bill number, trimmed and upper-cased, is its own batch', ' inv-0042 ', 'INV-0042', 'INV-0042'],
    ['a PO-style bill number gives its derived batch', 'po-ab12cd-07', 'PO-AB12CD-07', 'AB12CD07'],
  ])('%s', async (_label, typed, number, batch) => {
    const supplier = await testSupplier();
    const v = await testVariant();
    const { purchaseNo } = await createPurchase({ supplier_id: supplier, purchase_no: typed, items: [{ variant_id: v, qty: 2, cost_cents: 100 }] });
    expect(purchaseNo).toBe(number);
    expect(await stockOf(v)).toMatchObject({ [batch]: { qty: 2, cost: 100 } });
  });

  it('without a bill number draws the next PUR number inside the save, and batches by it', async () => {
    const supplier = await testSupplier();
    const v = await testVariant();
    const first = await createPurchase({ supplier_id: supplier, items: [{ variant_id: v, qty: 1, cost_cents: 100 }] });
    const second = await createPurchase({ supplier_id: supplier, items: [{ variant_id: v, qty: 1, cost_cents: 100 }] });
    expect(first.purchaseNo).toMatch(/^PUR-[A-Z0-9]{6}-01$/);
    expect(second.purchaseNo).toBe(first.purchaseNo.replace(/01$/, '02'));
    const [, run] = /^PUR-([A-Z0-9]+)-(\d+)$/.exec(first.purchaseNo) ?? [];
    expect(Object.keys(await stockOf(v)).sort()).toEqual([`${run}01`, `${run}02`]);
  });

  it('a line with a blank batch on a variant that takes batches later still lands on the purchase batch', async () => {
    const supplier = await testSupplier();
    const v = await testVariant();
    await createPurchase({ supplier_id: supplier, purchase_no: 'B-1', items: [{ variant_id: v, qty: 3, cost_cents: 100, batch_no: '   ' }] });
    const [line] = await selectRows<{ batch_no: string }>('SELECT batch_no FROM purchase_items');
    expect(line?.batch_no).toBe('B-1');
  });
});

describe('weighted cost', () => {
  it.each([
    ['10 @ 120 into 30 @ 100 gives 40 @ 105', 100, 120, 105],
    ['into a batch whose cost is 0 the new cost is taken', 0, 120, 120],
    ['10 free units into 30 @ 100 re-average to 75', 100, 0, 75],
  ])('%s', async (_label, heldCost, cost, expected) => {
    const supplier = await testSupplier();
    const v = await testVariant({ track_batches: true });
    await seedStock(v, 'LOT-1', 30, heldCost);
    await createPurchase({ supplier_id: supplier, purchase_no: 'B-2', items: [{ variant_id: v, qty: 10, cost_cents: cost, batch_no: 'LOT-1' }] });
    expect((await stockOf(v))['LOT-1']).toEqual({ qty: 40, cost: expected });
    expect(await movementsOf(v)).toEqual([{ batch_no: 'LOT-1', type: 'restock', qty: 10, ref_type: 'purchase' }]);
  });
});

describe('supplier postings', () => {
  it.each<[string, Partial<PurchaseInput>, [string, number, string | null][]]>([
    ['total and paid 0 write nothing', { total_cents_override: 0, paid_cents: 0 }, []],
    ['a total of 0 with a payment writes only the payment, as a full payment', { total_cents_override: 0, paid_cents: 500 }, [['payment', 500, 'Full payment – B-3']]],
    ['a part payment follows the bill one second later', { paid_cents: 400 }, [['invoice', 1000, null], ['payment', 400, 'Partial payment – B-3']]],
  ])('%s', async (_label, extra, expected) => {
    const supplier = await testSupplier();
    const v = await testVariant();
    await createPurchase({ supplier_id: supplier, purchase_no: 'B-3', items: [{ variant_id: v, qty: 10, cost_cents: 100 }], ...extra });
    const rows = await supplierLedger(supplier);
    expect(rows.map((r) => [r.type, r.amount_cents, r.note])).toEqual(expected);
    if (rows.length === 2) expect([rows[0]?.created_at, rows[1]?.created_at]).toEqual(['2024-06-10 09:00:00', '2024-06-10 09:00:01']);
    for (const r of rows.filter((x) => x.type === 'payment')) expect(r.account_id).toBe(CASH);
  });

  it('takes the amount paid now from the chosen account, and on an edit the extra paid too', async () => {
    const supplier = await testSupplier();
    const v = await testVariant();
    const { purchaseId } = await createPurchase({ supplier_id: supplier, purchase_no: 'B-8', items: [{ variant_id: v, qty: 10, cost_cents: 100 }], paid_cents: 300, account_id: BANK });
    await updatePurchase({ originalPurchaseId: purchaseId, data: { supplier_id: supplier, purchase_no: 'B-8', items: [{ variant_id: v, qty: 10, cost_cents: 100 }], paid_cents: 500, account_id: BANK } });
    const payments = await selectRows<{ amount_cents: number; account_id: string; method: string }>(
      "SELECT amount_cents, account_id, method FROM supplier_transactions WHERE supplier_id = ? AND type = 'payment' ORDER BY created_at, rowid",
      [supplier],
    );
    expect(payments.map((r) => [r.amount_cents, r.account_id, r.method])).toEqual([
      [300, BANK, 'card'],
      [200, BANK, 'card'],
    ]);
  });

  it.each([
    ['an account that does not exist', 'missing-account', 'ACCOUNT_NOT_FOUND'],
    ['the equity account, which holds no money', `sysacct-obe-${TEST_BUSINESS_ID}`, 'ACCOUNT_NOT_A_TENDER'],
  ])('refuses a payment from %s and writes nothing', async (_label, account, code) => {
    const supplier = await testSupplier();
    const v = await testVariant();
    await expect(createPurchase({ supplier_id: supplier, items: [{ variant_id: v, qty: 1, cost_cents: 100 }], paid_cents: 100, account_id: account })).rejects.toThrow(code);
    expect(await count('purchases')).toBe(0);
    expect(await supplierLedger(supplier)).toEqual([]);
  });

  it('uses 500 of an advance of 500 on a bill of 800 with 100 paid, and notes it on the bill', async () => {
    const supplier = await testSupplier();
    await supplierRow(supplier, 'payment', 50000, CASH);
    expect(await getPurchaseAdvanceAllowance(supplier)).toBe(50000);
    const { purchaseId } = await createPurchase({ supplier_id: supplier, purchase_no: 'B-4', total_cents_override: 80000, record_type: 'attachment_only', paid_cents: 10000, advance_cents: 80000 });
    expect((await header(purchaseId))?.advance_cents).toBe(50000);
    const bill = (await supplierLedger(supplier)).find((r) => r.type === 'invoice');
    expect(bill?.note).toBe('500 paid in advance – B-4');
    // Once used, the advance is the purchase's own: an edit of it may keep it.
    expect(await getPurchaseAdvanceAllowance(supplier)).toBe(0);
    expect(await getPurchaseAdvanceAllowance(supplier, purchaseId)).toBe(50000);
  });
});

describe('the account a purchase is paid from', () => {
  const WALLET = `sysacct-wallet-${TEST_BUSINESS_ID}`;
  const line = (v: string) => [{ variant_id: v, qty: 10, cost_cents: 100 }];
  const storedAccount = async (id: string) => (await header(id))?.account_id ?? null;
  const payments = async (supplier: string) =>
    (await selectRows<{ amount_cents: number; account_id: string | null; method: string | null }>(
      "SELECT amount_cents, account_id, method FROM supplier_transactions WHERE supplier_id = ? AND type = 'payment' ORDER BY created_at, rowid",
      [supplier],
    )).map((r) => [r.amount_cents, r.account_id, r.method]);

  // Each case: what the draft is saved with, an optional edit of the draft, the account the draft
  // then holds, and after receiving the payment rows and the account the purchase holds.
  it.each<[string, Partial<PurchaseInput>, Partial<PurchaseInput> | null, string | null, (string | number | null)[][], string | null]>([
    ['paid from the bank: the draft keeps the bank and pays from it', { paid_cents: 300, account_id: BANK }, null, BANK, [[300, BANK, 'card']], BANK],
    ['paid with no account chosen: the default cash account pays', { paid_cents: 300 }, null, null, [[300, CASH, 'cash']], CASH],
    ['nothing paid: a chosen account is not kept', { paid_cents: 0, account_id: BANK }, null, null, [], null],
    ['edited from the bank to the wallet: the wallet pays', { paid_cents: 300, account_id: BANK }, { paid_cents: 400, account_id: WALLET }, WALLET, [[400, WALLET, 'e-wallet']], WALLET],
    ['edited to unpaid: the account is dropped', { paid_cents: 300, account_id: BANK }, { paid_cents: 0, account_id: BANK }, null, [], null],
    ['edited without an account: back to the default cash account', { paid_cents: 300, account_id: BANK }, { paid_cents: 300 }, null, [[300, CASH, 'cash']], CASH],
  ])('a draft %s', async (_label, saved, edit, draftHolds, paid, receivedHolds) => {
    const supplier = await testSupplier();
    const v = await testVariant();
    const base = { supplier_id: supplier, purchase_no: 'D-7', items: line(v) };
    const { purchaseId } = await createPurchase({ ...base, status: 'draft', ...saved });
    if (edit) await updatePurchase({ originalPurchaseId: purchaseId, data: { ...base, ...edit } });
    expect(await storedAccount(purchaseId)).toBe(draftHolds);
    expect(await payments(supplier)).toEqual([]);
    await receivePurchase(purchaseId, TEST_USER_ID);
    expect(await payments(supplier)).toEqual(paid);
    expect(await storedAccount(purchaseId)).toBe(receivedHolds);
  });

  it.each<[string, Partial<PurchaseInput>, string | null]>([
    ['from the bank keeps the bank', { paid_cents: 300, account_id: BANK }, BANK],
    ['with no account chosen keeps the default cash account it was paid from', { paid_cents: 300 }, CASH],
    ['unpaid keeps none', { paid_cents: 0, account_id: BANK }, null],
  ])('a purchase received at once %s', async (_label, extra, holds) => {
    const supplier = await testSupplier();
    const v = await testVariant();
    const { purchaseId } = await createPurchase({ supplier_id: supplier, items: line(v), ...extra });
    expect(await storedAccount(purchaseId)).toBe(holds);
  });

  it('a draft whose account was deactivated since is not received, and nothing is written', async () => {
    const supplier = await testSupplier();
    const v = await testVariant();
    const { purchaseId } = await createPurchase({ supplier_id: supplier, status: 'draft', items: line(v), paid_cents: 300, account_id: WALLET });
    await execute('UPDATE ledger_accounts SET active = 0 WHERE id = ?', [WALLET]);
    await expect(receivePurchase(purchaseId, TEST_USER_ID)).rejects.toThrow('ACCOUNT_INACTIVE');
    expect(await header(purchaseId)).toMatchObject({ status: 'draft', account_id: WALLET });
    expect([await count('supplier_transactions'), await count('stock_movements')]).toEqual([0, 0]);
  });

  it('a draft is refused an account that holds no money, as a received purchase is', async () => {
    const supplier = await testSupplier();
    const v = await testVariant();
    await expect(createPurchase({ supplier_id: supplier, status: 'draft', items: line(v), paid_cents: 100, account_id: `sysacct-obe-${TEST_BUSINESS_ID}` })).rejects.toThrow('ACCOUNT_NOT_A_TENDER');
    expect(await count('purchases')).toBe(0);
  });

  it('on an edit of a received purchase, holds the account of its newest payment', async () => {
    const supplier = await testSupplier();
    const v = await testVariant();
    const base = { supplier_id: supplier, purchase_no: 'R-7', items: line(v) };
    const { purchaseId } = await createPurchase({ ...base, paid_cents: 300, account_id: BANK });
    // The same amount with another account chosen moves no money, so the bank stays.
    await updatePurchase({ originalPurchaseId: purchaseId, data: { ...base, paid_cents: 300, account_id: WALLET } });
    expect(await storedAccount(purchaseId)).toBe(BANK);
    await updatePurchase({ originalPurchaseId: purchaseId, data: { ...base, paid_cents: 500, account_id: WALLET } });
    expect(await storedAccount(purchaseId)).toBe(WALLET);
    expect(await payments(supplier)).toEqual([[300, BANK, 'card'], [200, WALLET, 'e-wallet']]);
    await updatePurchase({ originalPurchaseId: purchaseId, data: { ...base, paid_cents: 0 } });
    expect(await storedAccount(purchaseId)).toBeNull();
  });
});

describe('the bilty', () => {
  it('goes to the transport category, is soft-deleted at 0 and revived by a later edit', async () => {
    const supplier = await testSupplier();
    await transportCategory('Car', true);
    const category = await transportCategory('Car');
    const input: PurchaseInput = { supplier_id: supplier, purchase_no: 'B-5', purchase_date: '2024-06-09', record_type: 'attachment_only', total_cents_override: 1000, freight_cents: 300 };
    const { purchaseId } = await createPurchase(input);
    const expense = async () => (await selectRows('SELECT * FROM expenses'))[0];
    expect(await expense()).toMatchObject({ id: `frt-${purchaseId}`, category_id: category, amount_cents: 300, note: 'Bilty – B-5', paid_at: '2024-06-09', account_id: CASH, deleted_at: null });
    await updatePurchase({ originalPurchaseId: purchaseId, data: { ...input, freight_cents: 0 } });
    expect((await expense())?.deleted_at).not.toBeNull();
    await updatePurchase({ originalPurchaseId: purchaseId, data: { ...input, freight_cents: 200, purchase_date: null } });
    expect(await count('expenses')).toBe(1);
    expect(await expense()).toMatchObject({ id: `frt-${purchaseId}`, amount_cents: 200, deleted_at: null, paid_at: '2024-06-10' });
  });

  it('has no category until the transport category exists, and never enters the bill', async () => {
    const supplier = await testSupplier();
    await transportCategory('Truck');
    await createPurchase({ supplier_id: supplier, purchase_no: 'B-6', record_type: 'attachment_only', total_cents_override: 1000, freight_cents: 300 });
    expect((await selectRows<{ category_id: string | null }>('SELECT category_id FROM expenses'))[0]?.category_id).toBeNull();
    expect((await supplierLedger(supplier)).map((r) => r.amount_cents)).toEqual([1000]);
  });
});

describe('tracking switches', () => {
  it('a line with an expiry switches batches and expiry on, moving blank-batch stock to MAIN first', async () => {
    const supplier = await testSupplier();
    const v = await testVariant({ track_quantity: false });
    await seedStock(v, '', 5, 80);
    await createPurchase({ supplier_id: supplier, purchase_no: 'B-7', items: [{ variant_id: v, qty: 2, cost_cents: 100, expiry_date: '2025-01-31' }] });
    const [flags] = await selectRows('SELECT track_quantity, track_batches, track_expiry FROM variants WHERE id = ?', [v]);
    expect(flags).toEqual({ track_quantity: 1, track_batches: 1, track_expiry: 1 });
    expect(await stockOf(v)).toMatchObject({ '': { qty: 0 }, MAIN: { qty: 5 }, 'B-7': { qty: 2, cost: 100 } });
  });

  it('an automatic batch alone switches only quantity tracking on', async () => {
    const supplier = await testSupplier();
    const v = await testVariant({ track_quantity: false });
    await createPurchase({ supplier_id: supplier, purchase_no: 'B-8', items: [{ variant_id: v, qty: 2, cost_cents: 100 }] });
    const [flags] = await selectRows('SELECT track_quantity, track_batches, track_expiry FROM variants WHERE id = ?', [v]);
    expect(flags).toEqual({ track_quantity: 1, track_batches: 0, track_expiry: 0 });
  });
});

describe('serial units', () => {
  it('a received serialized line becomes one unit per serial at the line cost', async () => {
    const supplier = await testSupplier();
    const v = await testVariant({ is_serialized: true });
    const { purchaseId } = await createPurchase({ supplier_id: supplier, purchase_no: 'B-9', items: [{ variant_id: v, qty: 2, cost_cents: 5000, serials: [{ serial_no: 'AA-1' }, { serial_no: 'AA-2', cost_cents: 6000 }] }] });
    const units = await selectRows<{ serial_no: string; cost_cents: number; purchase_id: string; status: string }>('SELECT serial_no, cost_cents, purchase_id, status FROM serial_units ORDER BY serial_no');
    expect(units).toEqual([
      { serial_no: 'AA-1', cost_cents: 5000, purchase_id: purchaseId, status: 'in_stock' },
      { serial_no: 'AA-2', cost_cents: 6000, purchase_id: purchaseId, status: 'in_stock' },
    ]);
    expect((await header(purchaseId))?.total_cents).toBe(11000);
  });
});

describe('refused before any write', () => {
  const v = 'missing-variant';
  it.each<[string, PurchaseInput, string]>([
    ['a draft with serials', { supplier_id: 'x', status: 'draft', items: [{ variant_id: v, qty: 1, cost_cents: 1, serials: [{ serial_no: 'S1' }] }] }, 'DRAFT_NO_SERIALS'],
    ['a serial count that differs from the quantity', { supplier_id: 'x', items: [{ variant_id: v, qty: 2, cost_cents: 1, serials: [{ serial_no: 'S1' }, { serial_no: 'S2' }, { serial_no: 'S3' }] }] }, "Serial count doesn't match the line quantity."],
    ['a quantity of 0', { supplier_id: 'x', items: [{ variant_id: v, qty: 0, cost_cents: 1 }] }, 'INVALID_QUANTITY'],
    ['a negative quantity', { supplier_id: 'x', items: [{ variant_id: v, qty: -1, cost_cents: 1 }] }, 'INVALID_QUANTITY'],
    ['a quantity that is not a number', { supplier_id: 'x', items: [{ variant_id: v, qty: 'two' as unknown as number, cost_cents: 1 }] }, 'INVALID_QUANTITY'],
    ['a negative cost', { supplier_id: 'x', items: [{ variant_id: v, qty: 1, cost_cents: -5 }] }, 'INVALID_AMOUNT'],
    ['a paid amount that is not whole cents', { supplier_id: 'x', paid_cents: 1.5 }, 'INVALID_AMOUNT'],
    // The money rule's ceiling, 999,999,999.99, holds for what a caller hands over and for the total it makes.
    ['a cost above the ceiling', { supplier_id: 'x', items: [{ variant_id: v, qty: 1, cost_cents: 100_000_000_000 }] }, 'INVALID_AMOUNT'],
    ['a paid amount above the ceiling', { supplier_id: 'x', paid_cents: 100_000_000_000 }, 'INVALID_AMOUNT'],
    ['a typed total above the ceiling', { supplier_id: 'x', record_type: 'attachment_only', total_cents_override: 100_000_000_000 }, 'INVALID_AMOUNT'],
    [
      'a total above the ceiling',
      { supplier_id: 'x', items: [{ variant_id: v, qty: 2, cost_cents: 99_999_999_999 }] },
      'An amount is above 999,999,999.99, the largest one kept. Nothing was stored.',
    ],
    ['a received bill with a total but no supplier', { items: [{ variant_id: v, qty: 1, cost_cents: 100 }] }, 'Supplier is required'],
    ['a received bill with only a payment and no supplier', { record_type: 'attachment_only', paid_cents: 100 }, 'Supplier is required'],
  ])('%s', async (_label, input, message) => {
    await expect(createPurchase(input)).rejects.toThrow(message);
    for (const t of ['purchases', 'purchase_items', 'supplier_transactions', 'stock_movements', 'media_files']) expect(await count(t), t).toBe(0);
  });

  it('a draft without a supplier is kept, and a bill number with quotes comes back unchanged', async () => {
    const { purchaseId, purchaseNo } = await createPurchase({ status: 'draft', purchase_no: "o'brien; drop table purchases", record_type: 'attachment_only', total_cents_override: 100 });
    expect(purchaseNo).toBe("O'BRIEN; DROP TABLE PURCHASES");
    expect((await header(purchaseId))?.invoice_no).toBe(purchaseNo);
  });
});

describe('drafts and receiving', () => {
  it('a draft writes its row and lines only; receiving writes stock, rows and bilty once', async () => {
    const supplier = await testSupplier();
    const v = await testVariant({ track_quantity: false });
    const { purchaseId } = await createPurchase({ supplier_id: supplier, status: 'draft', purchase_no: 'D-1', items: [{ variant_id: v, qty: 4, cost_cents: 250, batch_no: 'LOT-9' }], paid_cents: 300, freight_cents: 100 });
    expect([await count('supplier_transactions'), await count('stock_movements'), await count('expenses')]).toEqual([0, 0, 0]);
    expect((await selectRows<{ track_quantity: number }>('SELECT track_quantity FROM variants'))[0]?.track_quantity).toBe(0);
    const results = await Promise.allSettled([receivePurchase(purchaseId, TEST_USER_ID), receivePurchase(purchaseId, TEST_USER_ID)]);
    expect(results.map((r) => r.status).sort()).toEqual(['fulfilled', 'rejected']);
    expect(String((results.find((r): r is PromiseRejectedResult => r.status === 'rejected'))?.reason)).toContain('PURCHASE_ALREADY_RECEIVED');
    expect(await stockOf(v)).toMatchObject({ 'LOT-9': { qty: 4, cost: 250 } });
    expect((await supplierLedger(supplier)).map((r) => [r.type, r.amount_cents])).toEqual([['invoice', 1000], ['payment', 300]]);
    expect(await header(purchaseId)).toMatchObject({ status: 'received', received_at: '2024-06-10 09:00:00' });
    expect(await count('expenses')).toBe(1);
    const [flags] = await selectRows('SELECT track_quantity, track_batches FROM variants WHERE id = ?', [v]);
    expect(flags).toEqual({ track_quantity: 1, track_batches: 1 });
  });

  it('a retry with the same id answers the stored purchase and writes nothing more', async () => {
    const supplier = await testSupplier();
    const v = await testVariant();
    const input: PurchaseInput = { id: 'fixed-id', supplier_id: supplier, items: [{ variant_id: v, qty: 1, cost_cents: 100 }] };
    const first = await createPurchase(input);
    const again = await createPurchase(input);
    expect(again).toEqual({ ...first, alreadyStored: true });
    expect([await count('purchases'), await count('supplier_transactions'), await count('stock_movements')]).toEqual([1, 1, 1]);
  });
});

describe('attachments', () => {
  const mediaFiles = () => {
    const out: string[] = [];
    const walk = (dir: string) => {
      for (const e of readdirSync(dir, { withFileTypes: true })) {
        if (e.isDirectory()) walk(join(dir, e.name));
        else if (dir.includes('media')) out.push(join(dir, e.name));
      }
    };
    walk(server().dataDir);
    return out;
  };
  const file = () => Object.assign(new Blob(['bill scan'], { type: 'text/plain' }), { name: 'bill.txt' });

  it('are saved with the purchase', async () => {
    const supplier = await testSupplier();
    const { purchaseId } = await createPurchase({ supplier_id: supplier, record_type: 'attachment_only', total_cents_override: 100, files: [file()] });
    const rows = await selectRows<{ entity_type: string; entity_id: string; purpose: string }>('SELECT entity_type, entity_id, purpose FROM media_files');
    expect(rows).toEqual([{ entity_type: 'purchases', entity_id: purchaseId, purpose: 'attachment' }]);
  });

  it('stored for a save that fails are removed again', async () => {
    const supplier = await testSupplier();
    const v = await testVariant({ is_serialized: true });
    await createPurchase({ supplier_id: supplier, items: [{ variant_id: v, qty: 1, cost_cents: 100, serials: [{ serial_no: 'DUP-1' }] }] });
    const before = mediaFiles();
    // The serial is already in stock: the save fails inside its transaction, after the file was stored.
    await expect(createPurchase({ supplier_id: supplier, items: [{ variant_id: v, qty: 1, cost_cents: 100, serials: [{ serial_no: 'dup1' }] }], files: [file(), file()] })).rejects.toThrow();
    expect(mediaFiles()).toEqual(before);
    expect(await count('media_files')).toBe(0);
    expect(await count('purchases')).toBe(1);
  });
});

