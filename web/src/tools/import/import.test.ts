/**
 * Plan and run against the real native binary and a real encrypted
 * database: matching without duplicates, fills and changes, opening stock
 * and balances only for new records, serial devices, chunk rollback, the
 * refused balances and bundle versions.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { execute, selectRows } from '../../../test/sql';
import { installCatalogueLiveRefresh } from '../../catalogue/liveRefresh';
import { createProduct } from '../../catalogue/products';
import { useVariantStore } from '../../catalogue/stores';
import { loadCatalogue, translate } from '../../i18n';
import { resetLocaleSource, setMemoryLocale } from '../../i18n/locale';
import { formatMoney } from '../../lib/money';
import { freshCatalogueDatabase, TEST_BUSINESS_ID } from '../../catalogue/testing';
import { bundleToImportInput, validateCatalogBundle, type CatalogBundle } from './bundle';
import type { Cell } from './cells';
import { sheetFromGrid } from './grid';
import { IMPORT_CHUNK_SIZE, buildImportPlan, isPlanEmpty } from './plan';
import { applyImportPlan } from './run';
import { importInputFromSheets } from './sheets';
import { useImportStore } from './store';
import type { ImportInput } from './types';

startFileNativeServer();
silenceConsoleInEachTest();

const sheet = (name: string, rows: Cell[][]) => sheetFromGrid(name, rows.map((cells) => cells.map((c): [string, Cell] => [c === null || c === undefined ? '' : String(c), c])));
const inputOf = (...sheets: ReturnType<typeof sheet>[]): ImportInput => importInputFromSheets(sheets).input;

const count = async (table: string) => (await selectRows<{ n: number }>(`SELECT COUNT(*) AS n FROM ${table}`))[0]?.n ?? 0;

const PRODUCT_HEAD = ['Product Name', 'SKU', 'Barcode', 'Sale Price', 'Opening Qty', 'Min Qty', 'Track Batches'];

beforeEach(async () => {
  await freshCatalogueDatabase(switchToMigratedDatabase);
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe('the same file twice', () => {
  it('adds no stock, balance or movement the second time, and plans only skips', async () => {
    const input = () =>
      inputOf(
        sheet('Products', [PRODUCT_HEAD, ['Cola', '1.5 ltr', '8964000201015', '250', '48', '12', 'no'], ['Cola', '500 ml', '', '90', '120', '', '']]),
        sheet('Customers', [['Name', 'Region', 'Opening Balance'], ['Ali Store', 'Saddar', '45,000']]),
      );
    const first = await buildImportPlan(input());
    expect([first.products.create, first.customers.create, first.openingStockLines, first.openingBalanceLines, first.newRegions]).toEqual([2, 1, 2, 1, ['Saddar']]);
    const result = await applyImportPlan(first);
    expect(result).toMatchObject({ productsCreated: 1, variantsCreated: 2, customersCreated: 1, regionsCreated: 1, openingStockLines: 2, openingBalanceLines: 1, failures: [] });
    const movements = await selectRows<{ qty_delta: number; ref_type: string; batch_no: string }>('SELECT qty_delta, ref_type, batch_no FROM stock_movements ORDER BY qty_delta');
    expect(movements).toEqual([
      { qty_delta: 480_000, ref_type: 'import', batch_no: 'MAIN' },
      { qty_delta: 1_200_000, ref_type: 'import', batch_no: 'MAIN' },
    ]);
    const before = [await count('stocks'), await count('stock_movements'), await count('customer_transactions'), await count('products'), await count('variants')];

    const second = await buildImportPlan(input());
    expect(second.products.rows.map((r) => r.action)).toEqual(['skip', 'skip']);
    expect(second.customers.rows.map((r) => r.action)).toEqual(['skip']);
    expect(isPlanEmpty(second)).toBe(true);
    const again = await applyImportPlan(second);
    expect(again).toMatchObject({ productsCreated: 0, variantsCreated: 0, customersCreated: 0, openingStockLines: 0, openingBalanceLines: 0 });
    expect([await count('stocks'), await count('stock_movements'), await count('customer_transactions'), await count('products'), await count('variants')]).toEqual(before);
  });
});

describe('matching rows', () => {
  it('makes one product of two SKUs, and refuses the same name and SKU twice', async () => {
    const plan = await buildImportPlan(inputOf(sheet('Products', [PRODUCT_HEAD, ['Tea', 'small', '', '10'], ['Tea', 'large', '', '20'], ['tea', 'SMALL', '', '30']])));
    expect(plan.products.rows.map((r) => [r.action, r.detail])).toEqual([
      ['create', undefined],
      ['create', undefined],
      ['error', translate('importData.problems.skuEarlier')],
    ]);
    const result = await applyImportPlan(plan);
    expect([result.productsCreated, result.variantsCreated]).toEqual([1, 2]);
    // Listed with the reason its preview gave.
    expect(result.failures).toEqual([{ rowNo: 4, label: 'Tea · SMALL', message: translate('importData.problems.skuEarlier') }]);
    expect(await count('products')).toBe(1);
  });

  it('shows a differing price as a change and leaves 250 when the spreadsheet is run', async () => {
    await createProduct({ name: 'Rice', price_cents: 25_000 });
    const plan = await buildImportPlan(inputOf(sheet('Products', [PRODUCT_HEAD, ['Rice', '', '', '300']])));
    expect(plan.products.rows[0]).toMatchObject({ action: 'change', changes: [{ field: 'price', from: formatMoney(25_000), to: formatMoney(30_000), clear: false }] });
    expect(isPlanEmpty(plan)).toBe(true);
    await applyImportPlan(plan);
    expect(await selectRows('SELECT price_cents FROM variants')).toEqual([{ price_cents: 25_000 }]);
  });

  it('refuses serial devices for an ordinary counted item', async () => {
    await applyImportPlan(await buildImportPlan(inputOf(sheet('Products', [PRODUCT_HEAD, ['Phone X', '128 GB', '', '45000', '3']]))));
    const plan = await buildImportPlan(inputOf(sheet('Serial Items', [['Product Name', 'SKU', 'IMEI'], ['Phone X', '128gb', '350000000000001']])));
    expect(plan.products.rows).toEqual([expect.objectContaining({ action: 'error', detail: translate('importData.problems.alreadyCounted') })]);
    expect(plan.serialUnits).toBe(0);
    const result = await applyImportPlan(plan);
    expect(result.failures.map((f) => f.message)).toEqual([translate('importData.problems.alreadyCounted')]);
    expect(await count('serial_units')).toBe(0);
  });

  it('refuses an item on both the Products and Serial Items sheets, and only that item', async () => {
    const input = inputOf(
      sheet('Products', [PRODUCT_HEAD, ['Phone Z', '256 GB', '', '50000', '2'], ['Charger', '', '', '900', '10']]),
      sheet('Serial Items', [['Product Name', 'SKU', 'IMEI'], ['phone z', '256gb', '350000000000021'], ['Tablet', '', '350000000000022']]),
    );
    const bothSheets = translate('importData.problems.bothSheets');
    const plan = await buildImportPlan(input);
    expect(plan.products.rows.filter((r) => r.detail === bothSheets)).toHaveLength(2);
    // The run holds the rule on its own too, for a plan made before the sheets met.
    const result = await applyImportPlan({ ...plan, refused: new Map() });
    expect(result.failures.filter((f) => f.message === bothSheets).map((f) => f.label)).toEqual(['Phone Z · 256 GB', 'Phone Z · 256 GB']);
    expect((await selectRows<{ name: string }>('SELECT name FROM products ORDER BY name')).map((r) => r.name)).toEqual(['Charger', 'Tablet']);
  });

  it('gives a batch-tracked new item a MAIN row of 0 and no movement', async () => {
    await applyImportPlan(await buildImportPlan(inputOf(sheet('Products', [PRODUCT_HEAD, ['Milk', '', '', '320', '50', '', 'yes']]))));
    expect(await selectRows('SELECT batch_no, qty FROM stocks')).toEqual([{ batch_no: 'MAIN', qty: 0 }]);
    expect(await count('stock_movements')).toBe(0);
  });

  it('adds serial devices with their movements and refuses a serial already held', async () => {
    const input = () =>
      inputOf(
        sheet('Serial Items', [
          ['Product Name', 'SKU', 'Sale Price', 'IMEI / Serial', 'Condition', 'Cost Price'],
          ['Phone Y', '64gb', '30,000', '350000000000011', 'new', '27,000'],
          ['', '', '', '350000000000012', 'used', ''],
        ]),
      );
    const plan = await buildImportPlan(input());
    expect(plan.serialGroups).toEqual([{ label: 'Phone Y · 64 GB', units: 2, conditions: [{ condition: 'new', count: 1 }, { condition: 'used', count: 1 }], existing: false }]);
    const result = await applyImportPlan(plan);
    expect(result).toMatchObject({ variantsCreated: 1, serialUnitsCreated: 2, failures: [] });
    expect(await selectRows('SELECT serial_no, condition, cost_cents FROM serial_units ORDER BY serial_no')).toEqual([
      { serial_no: '350000000000011', condition: 'new', cost_cents: 2_700_000 },
      { serial_no: '350000000000012', condition: 'used', cost_cents: 2_700_000 },
    ]);
    const replan = await buildImportPlan(input());
    expect(replan.products.rows.filter((r) => r.action === 'error')).toHaveLength(2);
    expect(replan.serialUnits).toBe(0);
  });

  it('refuses two IMEIs run together in one cell, in words, and takes the row\'s others', async () => {
    const input = inputOf(
      sheet('Serial Items', [
        ['Product Name', 'SKU', 'Sale Price', 'IMEI / Serial'],
        ['Phone W', '32gb', '20,000', '350000000000031'],
        ['', '', '', '350000000000049350000000000056'],
      ]),
    );
    const words = translate('serial.errors.imeiTooLong');
    const plan = await buildImportPlan(input);
    expect(plan.products.rows.filter((r) => r.detail === words).map((r) => r.label)).toEqual(['Phone W · 32 GB · 350000000000049350000000000056']);
    // The run holds the rule on its own too, for a plan made before it.
    const result = await applyImportPlan({ ...plan, refused: new Map() });
    expect(result.failures.map((f) => f.message)).toEqual([`${words} (350000000000049350000000000056)`]);
    expect(await selectRows('SELECT serial_no FROM serial_units')).toEqual([{ serial_no: '350000000000031' }]);
  });
});

describe('the screens during a run', () => {
  it('refresh the catalogue once for a run of many chunks, when it ends', async () => {
    // Refreshing at once after each notice: a refresh between two chunks shows here as a second read.
    const remove = installCatalogueLiveRefresh(0);
    const { fetchVariants } = useVariantStore.getState();
    const fullReads = vi.fn(fetchVariants);
    useVariantStore.setState({ fetchVariants: fullReads });
    try {
      const rows = Array.from({ length: IMPORT_CHUNK_SIZE * 3 + 5 }, (_, n) => [`Item ${String(n)}`, '', '', '10', '2']);
      const plan = await buildImportPlan(inputOf(sheet('Products', [PRODUCT_HEAD, ...rows])));
      useImportStore.setState({ plan, phase: 'preview' });
      await useImportStore.getState().runImport();
      expect(useImportStore.getState().result).toMatchObject({ variantsCreated: rows.length, failures: [] });
      await vi.waitFor(() => {
        expect(useVariantStore.getState().variants).toHaveLength(rows.length);
      });
      expect(fullReads.mock.calls).toEqual([[true]]);
    } finally {
      remove();
      useVariantStore.setState({ fetchVariants });
      useImportStore.getState().reset();
    }
  });
});

describe('a failing chunk', () => {
  it('fails its 40 rows, saves the other chunks, and forgets what the rolled-back chunk added', async () => {
    await execute("CREATE TRIGGER import_boom BEFORE INSERT ON variants WHEN NEW.sku = 'BOOM' BEGIN SELECT RAISE(ABORT, 'boom'); END");
    const rows: Cell[][] = [PRODUCT_HEAD];
    for (let i = 1; i <= 100; i++) rows.push([`Item ${i}`, i === 50 ? 'BOOM' : '', '', '10', '1']);
    // Row 90 adds a second SKU to the product of row 45, which the failed chunk rolled back.
    rows[90] = ['Item 45', 'second', '', '10', '1'];
    const result = await applyImportPlan(await buildImportPlan(inputOf(sheet('Products', rows))));
    const chunkFailures = result.failures.filter((f) => f.message.includes('boom'));
    expect(chunkFailures.map((f) => f.rowNo)).toEqual(Array.from({ length: 40 }, (_, i) => i + 42));
    expect(result.failures).toHaveLength(40);
    expect([result.variantsCreated, result.productsCreated, result.openingStockLines]).toEqual([60, 60, 60]);
    expect([await count('variants'), await count('products'), await count('stock_movements')]).toEqual([60, 60, 60]);
    expect(await selectRows("SELECT v.sku FROM variants v JOIN products p ON p.id = v.product_id WHERE p.name = 'Item 45'")).toEqual([{ sku: 'SECOND' }]);
  });
});

describe('opening balances', () => {
  it('refuses a negative balance and one above the credit limit, creating neither customer', async () => {
    const input = inputOf(
      sheet('Customers', [
        ['Name', 'Opening Balance', 'Credit Limit'],
        ['Advance Shop', '(5,000)', ''],
        ['Minus Shop', '-5,000', ''],
        ['Limit Shop', '50,000', '10,000'],
        ['Good Shop', '1,000', '10,000'],
      ]),
    );
    const plan = await buildImportPlan(input);
    expect(plan.customers.rows.map((r) => r.action)).toEqual(['error', 'error', 'error', 'create']);
    expect(plan.openingBalanceLines).toBe(1);
    const result = await applyImportPlan(plan);
    expect(result.failures.map((f) => [f.label, f.message])).toEqual([
      ['Advance Shop', translate('importData.problems.negativeBalance')],
      ['Minus Shop', translate('importData.problems.negativeBalance')],
      ['Limit Shop', translate('importData.problems.overCreditLimit')],
    ]);
    expect(result.customersCreated).toBe(1);
    expect(await selectRows('SELECT name FROM customers')).toEqual([{ name: 'Good Shop' }]);
    expect(await selectRows('SELECT type, amount_cents FROM customer_transactions')).toEqual([{ type: 'debit_adjustment', amount_cents: 100_000 }]);
  });

  it('refuses a balance or credit limit it cannot take as written, instead of dropping its sign or its value', async () => {
    const input = inputOf(
      sheet('Customers', [
        ['Name', 'Opening Balance', 'Credit Limit'],
        ['Rupee Shop', 'Rs. 50/-', ''],
        ['Minus Limit', '', '-10,000'],
        ['Huge Shop', '99999999999999', ''],
        ['Fine Shop', 'Rs. 1,250', '5,000'],
      ]),
    );
    const plan = await buildImportPlan(input);
    const result = await applyImportPlan(plan);
    expect(result.failures.map((f) => [f.rowNo, f.message])).toEqual([
      [2, translate('importData.problems.balanceNotANumber')],
      [3, translate('importData.problems.balanceNegative')],
      [4, translate('importData.problems.balanceTooLarge')],
    ]);
    expect(await selectRows('SELECT name, credit_limit_cents FROM customers')).toEqual([{ name: 'Fine Shop', credit_limit_cents: 500_000 }]);
    expect(await selectRows('SELECT amount_cents FROM customer_transactions')).toEqual([{ amount_cents: 125_000 }]);
  });
});

describe('rows the preview refused', () => {
  it('are never saved, though the run alone would take them, and each is listed with the preview\'s reason', async () => {
    const plan = await buildImportPlan(
      inputOf(sheet('Products', [PRODUCT_HEAD, ['Minus Soap', '', '', '-50', '10'], ['', 'x', '', '10', '1'], ['Rupee Soap', '', '', 'Rs. 50/-', '3'], ['Good Soap', '', '', '50', '4']])),
    );
    const result = await applyImportPlan(plan);
    expect(result.failures.map((f) => [f.rowNo, f.message])).toEqual([
      [2, translate('importData.problems.moneyNegative')],
      [3, translate('importData.problems.productNameRequired')],
      [4, translate('importData.problems.moneyNotANumber')],
    ]);
    expect(result.productsCreated).toBe(1);
    expect(await selectRows('SELECT p.name, v.price_cents FROM products p JOIN variants v ON v.product_id = p.id')).toEqual([{ name: 'Good Soap', price_cents: 5_000 }]);
  });

  it('reads a sheet of a hundred and fifty thousand rows', () => {
    const rows: Cell[][] = [['Product Name', 'Sale Price']];
    for (let i = 1; i <= 150_000; i++) rows.push([`Bulk ${i}`, '10']);
    expect(inputOf(sheet('Products', rows)).products).toHaveLength(150_000);
  });
});

describe('bundles', () => {
  const bundle = (over: Partial<CatalogBundle> = {}): CatalogBundle => ({
    format: 'quillmer.catalog-bundle',
    version: 2,
    source: { businessId: TEST_BUSINESS_ID, businessName: 'Test Shop' },
    data: { brands: [], categories: [], products: [], variants: [], customers: [], suppliers: [], expenseCategories: [] },
    ...over,
  });

  it.each([
    [{ version: 3 }, 'format v3'],
    [{ version: '2' as unknown as number }, 'format v2'],
    [{ format: 'other' }, 'not a Quillmer catalog bundle'],
    [{ data: undefined as unknown as Record<string, unknown> }, 'no data'],
  ])('refuses %j', (over, text) => {
    expect(() => { validateCatalogBundle(bundle(over)); }).toThrow(text);
  });

  it('tells in the reader\'s language why a file is refused, with the version it names', async () => {
    await loadCatalogue('ur');
    resetLocaleSource();
    setMemoryLocale('ur');
    try {
      const refusals: [string, string][] = [
        ['{ not json', 'یہ فائل پڑھی نہیں جا سکتی — شاید خراب ہے یا بنڈل نہیں ہے۔'],
        ['[]', 'یہ فائل کیٹلاگ بنڈل نہیں ہے۔'],
        [JSON.stringify(bundle({ version: 7 })), 'یہ بنڈل Quillmer کے نئے ورژن نے بنایا ہے (فارمیٹ v7)۔ پہلے ایپ اپ ڈیٹ کریں۔'],
        [JSON.stringify(bundle()), 'وہ بنڈل خالی ہے — اس میں کچھ ایکسپورٹ نہیں ہوا۔'],
      ];
      for (const [text, error] of refusals) {
        await useImportStore.getState().loadBundle(new File([text], 'catalog.qlmx'));
        expect({ text, phase: useImportStore.getState().phase, error: useImportStore.getState().error }).toEqual({ text, phase: 'error', error });
      }
    } finally {
      setMemoryLocale('en');
      useImportStore.getState().reset();
    }
  });

  it('reads a wrongly typed price or name as null and a list of the wrong shape as not a bundle', () => {
    const input = bundleToImportInput(
      bundle({ data: { brands: [], categories: [], products: [{ id: 'p1', name: 42 }], variants: [{ id: 'v1', productId: 'p1', priceCents: 12.5, taxRateBps: -1 }], customers: [], suppliers: [], expenseCategories: [] } }),
    );
    expect(input.products[0]).toMatchObject({ productName: '', priceCents: null, taxRateBps: null });
    expect(() => bundleToImportInput(bundle({ data: { brands: {}, categories: [], products: [], variants: [], customers: [], suppliers: [], expenseCategories: [] } }))).toThrow(
      'not a catalog bundle',
    );
  });

  it('renames a product of its own business only when the file values are applied', async () => {
    await applyImportPlan(await buildImportPlan(inputOf(sheet('Products', [PRODUCT_HEAD, ['Soap', 'bar', '', '50']]))));
    const [v] = await selectRows<{ id: string; product_id: string }>('SELECT id, product_id FROM variants');
    const edited = bundle({
      data: {
        brands: [], categories: [], customers: [], suppliers: [], expenseCategories: [],
        products: [{ id: v?.product_id, name: 'Soap Deluxe', description: null }],
        variants: [{ id: v?.id, productId: v?.product_id, sku: 'BAR', priceCents: 5000 }],
      },
    });
    const plan = await buildImportPlan(bundleToImportInput(edited));
    expect(plan.matchedById).toBe(true);
    expect(plan.products.rows[0]).toMatchObject({ action: 'change', changes: [expect.objectContaining({ field: 'productName', from: 'Soap', to: 'Soap Deluxe' })] });
    await applyImportPlan(plan);
    expect(await selectRows('SELECT name FROM products')).toEqual([{ name: 'Soap' }]);
    await applyImportPlan(plan, { applyChanges: true });
    expect(await selectRows('SELECT p.name, p.slug, v.search_name FROM products p JOIN variants v ON v.product_id = p.id')).toEqual([
      { name: 'Soap Deluxe', slug: 'soap-deluxe', search_name: 'soap deluxe bar' },
    ]);
  });
});
