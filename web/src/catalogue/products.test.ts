import { beforeEach, describe, expect, it } from 'vitest';
import { startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import {
  createBareProduct,
  createProduct,
  deleteVariant,
  findTakenBarcodes,
  findTakenSkus,
  getCatalogVariant,
  getCatalogVariants,
  isBarcodeTaken,
  isSkuTakenInProduct,
  searchProductsByName,
  updateProduct,
  updateVariant,
} from './products';
import { setStockQty } from './stock';
import { freshCatalogueDatabase, type AuditRecord } from './testing';
import { selectRows } from '../../test/sql';

startFileNativeServer();

let audits: AuditRecord[];
beforeEach(async () => {
  audits = await freshCatalogueDatabase(switchToMigratedDatabase);
});

const movementsOf = (variantId: string) =>
  selectRows('SELECT batch_no, type, qty_delta, reason, ref_type FROM stock_movements WHERE variant_id = ? ORDER BY rowid', [variantId]);
const stockOf = (variantId: string) =>
  selectRows('SELECT batch_no, qty, min_qty, cost_cents FROM stocks WHERE variant_id = ? ORDER BY batch_no', [variantId]);

describe('createProduct', () => {
  it('finds the product by its name key and returns the first ids for a SKU it already has', async () => {
    const first = await createProduct({ name: 'Café Latte', sku: '250 ML', price_cents: 25_000 });
    const second = await createProduct({ name: '  cafe   LATTE ', sku: '500 ML', price_cents: 40_000 });
    expect(second.productId).toBe(first.productId);
    expect(second.variantId).not.toBe(first.variantId);
    const again = await createProduct({ name: 'CAFE LATTE', sku: '250 ml', price_cents: 1 });
    expect(again).toEqual(first);
    const rows = await getCatalogVariants();
    expect(rows).toHaveLength(2);
    expect(rows.every((r) => r.id === first.productId)).toBe(true);
    expect(audits.filter((a) => a.action === 'create_product')).toHaveLength(2);
  });

  it('keeps Urdu names that share only their digits apart', async () => {
    const sugar = await createProduct({ name: 'چینی 1kg', sku: '', price_cents: 20_000 });
    const flour = await createProduct({ name: 'آٹا 1kg', sku: '', price_cents: 15_000 });
    expect(flour.productId).not.toBe(sugar.productId);
    const again = await createProduct({ name: 'چینی  1KG', sku: 'B', price_cents: 1 });
    expect(again.productId).toBe(sugar.productId);
  });

  it('writes the search columns from the text keys', async () => {
    const { variantId } = await createProduct({
      name: 'Crème Brûlée',
      barcode: ' 8901-234 ',
      barcodes: [{ code: '555', label: ' Blue ' }, '555', 'ABC'],
    });
    const [v] = await selectRows('SELECT search_name, search_sku, search_barcode, barcodes, search_barcodes FROM variants WHERE id = ?', [variantId]);
    expect(v).toEqual({
      search_name: 'creme brulee',
      search_sku: '',
      search_barcode: '8901234',
      barcodes: JSON.stringify([{ code: '555', label: 'Blue' }, { code: 'ABC' }]),
      search_barcodes: '|555|abc|',
    });
  });

  it.each([
    ['tracked, no batches', { initial_qty: 5, min_qty: 2, initial_cost_cents: 700 }, [{ batch_no: 'MAIN', qty: 50_000, min_qty: 20_000, cost_cents: 700 }], [['MAIN', 'restock', 50_000]]],
    ['untracked', { track_quantity: false, initial_qty: 5 }, [], []],
    [
      'two opening batches',
      { track_batches: true, track_expiry: true, initial_cost_cents: 900, batches: [{ batch_no: 'B1', qty: 3, expiry_date: '2030-01-01', cost_cents: 50 }, { batch_no: 'B2', qty: 4 }] },
      [
        { batch_no: 'B1', qty: 30_000, min_qty: 0, cost_cents: 50 },
        { batch_no: 'B2', qty: 40_000, min_qty: 0, cost_cents: 0 },
        { batch_no: 'MAIN', qty: 0, min_qty: 0, cost_cents: 0 },
      ],
      [['B1', 'restock', 30_000], ['B2', 'restock', 40_000]],
    ],
    // The pool of a serialized item is its units: neither stock nor a movement for a typed quantity.
    ['serialized with an opening quantity', { is_serialized: true, initial_qty: 5 }, [{ batch_no: 'MAIN', qty: 0, min_qty: 0, cost_cents: 0 }], []],
  ] as const)('opening stock: %s', async (_label, extra, expectedStock, expectedMoves) => {
    const { variantId } = await createProduct({ name: 'Item', sku: 'X', ...extra });
    expect(await stockOf(variantId)).toEqual(expectedStock);
    const moves = await movementsOf(variantId);
    expect(moves.map((m) => [m.batch_no, m.type, m.qty_delta])).toEqual(expectedMoves);
    for (const m of moves) expect(m.ref_type).toBe('product_form');
  });

  it('takes in the units of a serialized item with it, so stock and log agree', async () => {
    const { variantId } = await createProduct({ name: 'Phone', sku: 'P1', is_serialized: true, serials: [{ serial_no: 'A1' }, { serial_no: 'A2' }] });
    const [sum] = await selectRows('SELECT SUM(qty) AS q FROM stocks WHERE variant_id = ?', [variantId]);
    const [log] = await selectRows('SELECT SUM(qty_delta) AS q FROM stock_movements WHERE variant_id = ?', [variantId]);
    expect(sum?.q).toBe(20_000);
    expect(log?.q).toBe(20_000);
    expect((await getCatalogVariant(variantId))?.qty).toBe(2);
  });

  it.each([
    ['the stock cost typed on the item', { initial_cost_cents: 3_000_000 }],
    ['the item\'s cost price', { cost_price_cents: 3_000_000 }],
  ])('costs units typed without their own cost, and their stock rows, at %s', async (_label, cost) => {
    const { variantId } = await createProduct({ name: 'Phone', sku: 'P1', is_serialized: true, ...cost, serials: [{ serial_no: 'A1' }, { serial_no: 'A2', cost_cents: 2_900_000 }] });
    const units = await selectRows<{ serial_no: string; cost_cents: number; stock_cost: number }>(
      'SELECT u.serial_no, u.cost_cents, s.cost_cents AS stock_cost FROM serial_units u JOIN stocks s ON s.batch_no = u.id WHERE u.variant_id = ? ORDER BY u.serial_no',
      [variantId],
    );
    expect(units).toEqual([
      { serial_no: 'A1', cost_cents: 3_000_000, stock_cost: 3_000_000 },
      { serial_no: 'A2', cost_cents: 2_900_000, stock_cost: 2_900_000 },
    ]);
  });

  it('creates nothing when one of its units is refused', async () => {
    await expect(
      createProduct({ name: 'Phone', sku: 'P1', is_serialized: true, serials: [{ serial_no: 'A1' }, { serial_no: 'a-1' }] }),
    ).rejects.toThrow('Duplicate serial / IMEI in this batch: a-1');
    expect(await selectRows('SELECT id FROM products')).toEqual([]);
  });

  it('refuses a barcode another live item rings up, as main or extra code', async () => {
    await createProduct({ name: 'Tea', sku: 'A', barcode: '111', barcodes: ['222'] });
    await expect(createProduct({ name: 'Coffee', barcode: '222' })).rejects.toThrow('Another product already uses that barcode.');
    await expect(createProduct({ name: 'Coffee', barcodes: ['1-1-1'] })).rejects.toThrow('Another product already uses that barcode.');
    expect((await getCatalogVariants()).map((r) => r.name)).toEqual(['Tea']);
  });

  it('refuses an empty name', async () => {
    await expect(createProduct({ name: '   ' })).rejects.toThrow('Name is required');
  });
});

describe('reading the catalogue', () => {
  it('combines product, brand, category and stock summary, newest product first', async () => {
    const older = await createProduct({ name: 'Rice', sku: '1 KG', price_cents: 12_345, wholesale_price_cents: 12_000, initial_qty: 2.5, track_batches: false });
    const newer = await createProduct({ name: 'Oil', sku: '1 LTR', track_batches: true, batches: [{ batch_no: 'X', qty: 1 }] });
    const rows = await getCatalogVariants();
    expect(rows.map((r) => r.variant_id)).toEqual([newer.variantId, older.variantId]);
    expect(rows[1]).toMatchObject({ product_name: 'Rice', price: 123.45, wholesale_price: 120, qty: 2.5, batch_count: 0, base_unit: 'pcs', is_manufactured: false, brand_name: null });
    expect(rows[0]).toMatchObject({ qty: 1, batch_count: 1, track_batches: true });
  });

  it('leaves out deleted variants, and inactive ones unless asked', async () => {
    const a = await createProduct({ name: 'A', sku: '1' });
    const b = await createProduct({ name: 'B', sku: '1' });
    await deleteVariant(a.variantId);
    expect((await getCatalogVariants(true)).map((r) => r.variant_id)).toEqual([b.variantId]);
    expect(await getCatalogVariant(a.variantId)).toBeNull();
    expect(audits.at(-1)).toMatchObject({ action: 'delete_variant', payload: { deleted: { name: 'A', sku: '1' } } });
  });

  it('answers the duplicate checks', async () => {
    const { productId, variantId } = await createProduct({ name: 'Soap', sku: 'Red-Bar', barcode: 'X1', barcodes: ['Y2'] });
    expect(await isSkuTakenInProduct('red-bar', productId)).toBe(true);
    expect(await isSkuTakenInProduct('red-bar', productId, variantId)).toBe(false);
    expect(await isSkuTakenInProduct('red bar', productId)).toBe(false);
    expect(await isBarcodeTaken('y-2')).toBe(true);
    expect(await isBarcodeTaken('x1', variantId)).toBe(false);
    expect(await findTakenSkus(['RED-BAR', 'blue'], productId)).toEqual(new Set(['red-bar']));
    expect(await findTakenBarcodes(['x1', 'Y2', 'z3'])).toEqual(new Set(['x1', 'y2']));
    expect(await searchProductsByName('SOAP')).toEqual([{ id: productId, name: 'Soap' }]);
  });
});

describe('updateVariant and updateProduct', () => {
  it('rewrites the search columns of a changed SKU and leaves other fields alone', async () => {
    await createProduct({ name: 'Milk', sku: '1L' });
    const b = await createProduct({ name: 'Milk', sku: '2L', barcode: '77' });
    await updateVariant(b.variantId, { sku: '2 LTR', price_cents: 500 });
    const rows = await getCatalogVariants();
    expect(rows.find((r) => r.variant_id === b.variantId)).toMatchObject({ sku: '2 LTR', search_sku: '2 ltr', search_name: 'milk 2 ltr', price_cents: 500, barcode: '77' });
    expect(audits.at(-1)).toMatchObject({ action: 'update_variant', payload: { sku: { before: '2L', after: '2 LTR' }, price_cents: { before: 0, after: 500 } } });
  });

  it('refuses to make an item with stock serialized, and allows it at zero', async () => {
    const { variantId } = await createProduct({ name: 'Laptop', sku: 'L1', initial_qty: 3 });
    await expect(updateVariant(variantId, { is_serialized: true })).rejects.toThrow(/has stock/);
    expect((await getCatalogVariant(variantId))?.is_serialized).toBe(false);
    await setStockQty(variantId, 0);
    await updateVariant(variantId, { is_serialized: true });
    expect((await getCatalogVariant(variantId))?.is_serialized).toBe(true);
  });

  it('edits the pool without a movement and keeps a single MAIN row', async () => {
    const { variantId } = await createProduct({ name: 'Pen', sku: 'P', track_quantity: false });
    await updateVariant(variantId, { track_quantity: true, initial_qty: 4, min_qty: 1 });
    await updateVariant(variantId, { initial_qty: 6 });
    expect(await stockOf(variantId)).toEqual([{ batch_no: 'MAIN', qty: 60_000, min_qty: 10_000, cost_cents: 0 }]);
    expect(await movementsOf(variantId)).toEqual([]);
  });

  it('rewrites the search key of live variants on a rename, not of deleted ones', async () => {
    const a = await createProduct({ name: 'Biscuit', sku: 'S' });
    const b = await createProduct({ name: 'Biscuit', sku: 'L' });
    await deleteVariant(b.variantId);
    await updateProduct(a.productId, { name: 'Cookie' });
    const rows = await selectRows('SELECT id, search_name FROM variants ORDER BY rowid');
    expect(rows).toEqual([
      { id: a.variantId, search_name: 'cookie s' },
      { id: b.variantId, search_name: 'biscuit l' },
    ]);
  });

  it('creates a bare product without a variant', async () => {
    const id = await createBareProduct({ name: 'Shell' });
    expect(await selectRows('SELECT name, slug, search_name FROM products WHERE id = ?', [id])).toEqual([{ name: 'Shell', slug: 'shell', search_name: 'shell' }]);
  });
});
