// @vitest-environment jsdom
/**
 * The product side of the counter against the real native database: the
 * add rule's batches picked by hand, serial units (and the parked cart that
 * holds one), weighed barcodes against the stock left, and a keyboard-wedge
 * scanner whose first keys land in the search box or whose code arrives
 * twice.
 */
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { setSignedInUserSource } from '../../access/currentUser';
import { useAuthStore } from '../../auth/store';
import { setCameraScannerLoader } from '../../catalogue/cameraScanner';
import { createProduct } from '../../catalogue/products';
import { cameraReading } from '../../catalogue/testing';
import { useVariantStore } from '../../catalogue/stores';
import { useCategoryStore } from '../../catalogue/brandStores';
import { freshLedgerDatabase, MIGRATION_TIMEOUT, TEST_USER_ID } from '../../ledger/testing';
import { selectRows } from '../../../test/sql';
import { useToastStore } from '../../ui/toasts';
import { usePosCartStore } from '../sale/cartStore';
import { usePosCartTabsStore } from '../sale/cartTabs';
import { ean13CheckDigit } from '../devices/weighedBarcode';
import { ProductArea, setCounterClock } from './ProductArea';
import { batchedItem } from '../testing';

startFileNativeServer();

const TEA = '4006381333931';
let oneBatch = '';
let twoBatches = '';
let serialItem = '';

beforeAll(async () => {
  await freshLedgerDatabase(switchToMigratedDatabase);
  await createProduct({ name: 'Green Tea', sku: 'TEA-1', barcode: TEA, price_cents: 1_000, track_quantity: false });
  await createProduct({ name: 'Loose Rice', sku: 'RICE', barcode: '2000123', price_cents: 1_000, base_unit: 'kg', is_fractional: true, track_quantity: true, initial_qty: 5 });
  await createProduct({ name: 'Loose Dates', sku: 'DATES', barcode: '2000456', price_cents: 1_000, base_unit: 'kg', is_fractional: true, track_quantity: true, initial_qty: 0.2 });
  oneBatch = await batchedItem([{ no: 'OLD', qty: 4, expiry: '2020-01-01' }, { no: 'B1', qty: 3 }], { name: 'Syrup', tax_rate_bps: 1_700 });
  twoBatches = await batchedItem([{ no: 'A1', qty: 2 }, { no: 'A2', qty: 5 }], { name: 'Drops', tax_rate_bps: 1_700 });
  await createProduct({ name: 'Printer Ink', sku: 'INK-1', barcode: '8970000000404', price_cents: 500, track_quantity: true, initial_qty: 1 });
  await createProduct({ name: 'Cola', sku: '500 ML', price_cents: 100, track_quantity: false });
  await createProduct({ name: 'Cola', sku: '1.5 LTR', price_cents: 250, track_quantity: false });
  serialItem = (
    await createProduct({
      name: 'Phone',
      sku: 'PH-1',
      price_cents: 50_000,
      is_serialized: true,
      track_quantity: true,
      serials: [{ serial_no: 'IMEI-0001-A' }, { serial_no: 'IMEI-0002-B' }],
    })
  ).variantId;
}, MIGRATION_TIMEOUT);

let now = 0;
beforeEach(() => {
  // The switches measure themselves; jsdom has no layout to observe.
  vi.stubGlobal('ResizeObserver', class { observe = () => undefined; unobserve = () => undefined; disconnect = () => undefined; });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  const user = { id: TEST_USER_ID, role: 'admin' };
  setSignedInUserSource({ current: () => user, subscribe: () => () => undefined });
  useAuthStore.setState({ currentUser: { ...user, name: 'Tester' }, isAuthenticated: true });
  useBusinessSettingsStore.setState({ batchFulfillmentMode: 'manual' });
  usePosCartStore.getState().clear();
  usePosCartTabsStore.setState({ tabs: [{ id: 'cart-1', no: 1, label: '' }], activeId: 'cart-1', parked: {} });
  useVariantStore.getState().invalidate();
  now = 10_000;
  setCounterClock(() => now);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

afterAll(() => {
  setCounterClock();
});

async function openArea() {
  await act(async () => {
    await useVariantStore.getState().fetchVariants(true);
  });
  render(<ProductArea />);
  return screen.getByRole('combobox');
}

/** A keyboard-wedge scanner: the code's keys and Enter, as fast as it types. */
function wedge(target: Element, code: string) {
  for (const key of code) fireEvent.keyDown(target, { key });
  fireEvent.keyDown(target, { key: 'Enter' });
}

const lines = () => usePosCartStore.getState().items;
const qtyOf = (variantId: string) => lines().filter((l) => l.variant_id === variantId).reduce((s, l) => s + l.qty, 0);
const variantOf = (sku: string) => useVariantStore.getState().variants.find((v) => v.sku === sku)?.variant_id ?? '';
const card = (name: RegExp) => screen.getByRole('button', { name });

function weighedCode(itemCode: string, cents: number): string {
  const first12 = `${itemCode}${String(cents).padStart(5, '0')}`;
  return `${first12}${String(ean13CheckDigit(first12))}`;
}

describe('batches picked by hand', () => {
  it('adds the one usable batch at once and opens the picker for two', async () => {
    await openArea();
    fireEvent.click(card(/^Syrup/));
    await waitFor(() => {
      expect(lines()).toHaveLength(1);
    });
    // The expired batch does not count: the one left is taken with the item's GST.
    expect(lines()[0]).toMatchObject({ variant_id: oneBatch, batch_no: 'B1', qty: 1, maxQty: 3, tax_rate_bps: 1_700 });
    expect(screen.queryByRole('dialog')).toBeNull();

    fireEvent.click(card(/^Drops/));
    const dialog = await screen.findByRole('dialog', {}, { timeout: 10_000 });
    expect(within(dialog).getByText('Choose a batch')).toBeTruthy();
    fireEvent.change(within(dialog).getByLabelText('A2'), { target: { value: '9' } });
    expect(within(dialog).getByLabelText<HTMLInputElement>('A2').value).toBe('5');
    fireEvent.change(within(dialog).getByLabelText('A2'), { target: { value: '4' } });
    const [plusA1] = within(dialog).getAllByRole('button', { name: '+' });
    if (plusA1) fireEvent.click(plusA1);
    expect(within(dialog).getByText('5', { selector: '.font-semibold' })).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Add to cart' }));
    await waitFor(() => {
      expect(lines().filter((l) => l.variant_id === twoBatches).map((l) => [l.batch_no, l.qty, l.maxQty, l.tax_rate_bps])).toEqual([
        ['A1', 1, 2, 1_700],
        ['A2', 4, 5, 1_700],
      ]);
    });
    expect(lines()[0]?.batch_no).toBe('A1');
  });
});

describe('serial units', () => {
  it('adds the units picked for a serialized item, and refuses a scanned unit a parked cart holds', async () => {
    const search = await openArea();
    fireEvent.click(card(/^Phone/));
    const picker = await screen.findByRole('dialog', {}, { timeout: 10_000 });
    fireEvent.click(await within(picker).findByRole('option', { name: /IMEI-0001-A/ }, { timeout: 10_000 }));
    fireEvent.click(within(picker).getByRole('button', { name: 'Add to cart' }));
    await waitFor(() => {
      expect(lines()).toHaveLength(1);
    });
    expect(lines()[0]).toMatchObject({ variant_id: serialItem, serial_no: 'IMEI-0001-A', qty: 1, maxQty: 1, name: 'Phone PH-1 [IMEI-0001-A]' });

    // That cart is parked; scanning its unit into the new one is refused with a toast.
    act(() => {
      usePosCartTabsStore.getState().newCart();
    });
    wedge(search, 'IMEI-0001-A');
    await waitFor(() => {
      expect(useToastStore.getState().toasts.map((x) => [x.message, x.kind])).toContainEqual(['That unit is already in another cart.', 'error']);
    });
    expect(lines()).toEqual([]);

    wedge(search, 'IMEI-0002-B');
    await waitFor(() => {
      expect(lines().map((l) => l.serial_no)).toEqual(['IMEI-0002-B']);
    });
    expect((search as HTMLInputElement).value).toBe('');
  });
});

describe('weighed barcodes', () => {
  it('adds 0.25 kg for 250 cents of a 1,000 per kg item; with only 0.2 kg left the weigh pad opens', async () => {
    const search = await openArea();
    wedge(search, weighedCode('2000123', 250));
    await waitFor(() => {
      expect(qtyOf(variantOf('RICE'))).toBe(0.25);
    });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(lines()[0]).toMatchObject({ base_unit: 'kg', price_cents: 1_000 });

    wedge(search, weighedCode('2000456', 250));
    const pad = await screen.findByRole('dialog');
    expect(within(pad).getByText(/Loose Dates/)).toBeTruthy();
    expect(qtyOf(variantOf('DATES'))).toBe(0);
  });
});

describe('a keyboard-wedge scanner', () => {
  it('takes the whole barcode from the box when only its tail was caught as a scan', async () => {
    const search = await openArea();
    // The first keys were typed into the box before the scanner's speed showed.
    fireEvent.change(search, { target: { value: TEA } });
    wedge(search, TEA.slice(-5));
    await waitFor(() => {
      expect(qtyOf(variantOf('TEA-1'))).toBe(1);
    });
    expect((search as HTMLInputElement).value).toBe('');
  });

  it('adds one unit for the same code twice in one burst, and two for two bursts', async () => {
    const search = await openArea();
    const tea = variantOf('TEA-1');
    wedge(search, TEA);
    expect(qtyOf(tea)).toBe(1);
    // The same code reaches the box again without a new key: an echo of the same scan.
    now += 200;
    fireEvent.change(search, { target: { value: TEA } });
    await waitFor(() => {
      expect((search as HTMLInputElement).value).toBe('');
    });
    expect(qtyOf(tea)).toBe(1);

    now += 100;
    wedge(search, TEA);
    expect(qtyOf(tea)).toBe(2);
  });
});

describe('what a scan or a typed code rings up', () => {
  it('says in words that a scanned code rings nothing up, and keeps the cart as it was', async () => {
    const search = await openArea();
    wedge(search, '8970000000999');
    await waitFor(() => {
      expect(useToastStore.getState().toasts.map((t) => t.message)).toContain('No item has the code 8970000000999.');
    });
    expect(lines()).toEqual([]);
  });

  it('says a scan past the stock left adds nothing more, and keeps the line', async () => {
    const search = await openArea();
    wedge(search, '8970000000404');
    expect(qtyOf(variantOf('INK-1'))).toBe(1);
    now += 300;
    wedge(search, '8970000000404');
    expect(useToastStore.getState().toasts.map((t) => t.message)).toContain('Only 1 in stock: the quantity is 1.');
    expect(qtyOf(variantOf('INK-1'))).toBe(1);
  });

  it('offers a typed barcode of a listed item as nothing to create: the cards show the item and it rings up', async () => {
    const search = await openArea();
    fireEvent.focus(search);
    fireEvent.change(search, { target: { value: TEA } });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(screen.queryByText(/not in your catalog/)).toBeNull();
    expect(card(/^Green Tea/)).toBeTruthy();
    // A code no item has is still offered to create.
    fireEvent.change(search, { target: { value: '8970000000999' } });
    expect(screen.getByRole('option', { name: /Create “8970000000999”/ })).toBeTruthy();
  });
});

describe('the category chips', () => {
  it('show only the categories not hidden, and a chosen one hidden later narrows nothing', async () => {
    const store = useCategoryStore.getState();
    const drinks = await store.createCategory('Drinks');
    const old = await store.createCategory('Old Stock');
    await store.toggleCategory(old);
    await openArea();
    const chips = within(screen.getByRole('group', { name: 'Category' }));
    const cardsShown = () => document.querySelector('[data-slot="pos-cards"]')?.getAttribute('data-cards-total');
    const all = cardsShown();
    expect(chips.getAllByRole('button').map((b) => b.textContent)).toEqual(['All categories', 'Drinks']);
    fireEvent.click(chips.getByRole('button', { name: 'Drinks' }));
    expect(cardsShown()).toBe('0');
    await act(async () => {
      await useCategoryStore.getState().toggleCategory(drinks);
    });
    expect(chips.getAllByRole('button').map((b) => b.textContent)).toEqual(['All categories']);
    expect(chips.getByRole('button', { name: 'All categories' }).getAttribute('aria-pressed')).toBe('true');
    expect(cardsShown()).toBe(all);
  });
});

describe('the camera on phones', () => {
  /** A phone-wide viewport, and a camera that reads the given code. */
  function phoneReading(code: string) {
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: query.includes('max-width'), media: query, addEventListener: () => undefined, removeEventListener: () => undefined }));
    cameraReading(code);
  }
  afterEach(() => {
    setCameraScannerLoader();
  });

  it('a scanned code rings up its item like a scanner would, the serial path included', async () => {
    phoneReading(TEA);
    await openArea();
    const camera = screen.getByRole('button', { name: 'Scan with camera' });
    expect(camera.title).toBe('Point camera at a barcode or QR code');
    fireEvent.click(camera);
    await waitFor(() => {
      expect(qtyOf(variantOf('TEA-1'))).toBe(1);
    });
    cleanup();
    phoneReading('IMEI-0002-B');
    await openArea();
    fireEvent.click(screen.getByRole('button', { name: 'Scan with camera' }));
    await waitFor(() => {
      expect(lines().filter((l) => l.variant_id === serialItem).map((l) => l.serial_no)).toEqual(['IMEI-0002-B']);
    });
  });

  it('a wide screen has no camera button', async () => {
    await openArea();
    expect(screen.queryByRole('button', { name: 'Scan with camera' })).toBeNull();
  });
});

describe('search picks', () => {
  const typeInto = (box: HTMLElement, text: string) => {
    fireEvent.focus(box);
    fireEvent.change(box, { target: { value: text } });
  };

  it('opens the SKU picker for a product, and a new SKU there is created under the same product and sold', async () => {
    const search = await openArea();
    // The product's name matches best: its header comes first and opens the SKU picker.
    typeInto(search, 'Cola');
    expect(screen.getAllByRole('option')[0]?.getAttribute('data-kind')).toBe('product');
    fireEvent.keyDown(search, { key: 'Enter' });
    let picker = await screen.findByRole('dialog', { name: 'Pick an item' });
    expect((search as HTMLInputElement).value).toBe('');
    typeInto(within(picker).getByRole('combobox'), '500');
    fireEvent.click(await within(picker).findByRole('option', { name: '500 ML' }));
    await waitFor(() => {
      expect(lines().map((l) => [l.name, l.price_cents])).toEqual([['Cola 500 ML', 100]]);
    });

    typeInto(search, 'Cola');
    fireEvent.keyDown(search, { key: 'Enter' });
    picker = await screen.findByRole('dialog', { name: 'Pick an item' });
    typeInto(within(picker).getByRole('combobox'), '330ml');
    fireEvent.click(within(picker).getByText(/Create/));
    const quick = await screen.findByRole('dialog', { name: 'Add a new item' });
    // The SKU is taken from the picker in the catalogue's form; it is not asked again.
    expect(within(quick).getByText('Cola — 330 ML')).toBeTruthy();
    expect(within(quick).queryByLabelText('SKU')).toBeNull();
    fireEvent.click(within(quick).getByRole('button', { name: 'Add to cart' }));
    expect(await within(quick).findByText('Price is required')).toBeTruthy();
    fireEvent.change(within(quick).getByLabelText('Price'), { target: { value: '1.2' } });
    fireEvent.click(within(quick).getByRole('button', { name: 'Add to cart' }));
    await waitFor(() => {
      expect(lines().map((l) => [l.name, l.price_cents])).toEqual([['Cola 330 ML', 120], ['Cola 500 ML', 100]]);
    }, { timeout: 10_000 });
    const products = await selectRows<{ n: number }>("SELECT COUNT(DISTINCT product_id) AS n FROM variants WHERE sku IN ('500 ML', '330 ML')");
    expect(products[0]?.n).toBe(1);
  });

  it('creates a typed name with quick add under the GST settings, and a cancelled one creates nothing', async () => {
    const features = useBusinessSettingsStore.getState().features;
    useBusinessSettingsStore.setState({ features: { ...features, gst: { enabled: true, mode: 'both', valueType: 'percentage' } } });
    try {
      const search = await openArea();
      typeInto(search, 'Masala Chai');
      fireEvent.keyDown(search, { key: 'Enter' });
      const quick = await screen.findByRole('dialog', { name: 'Add a new item' });
      fireEvent.change(within(quick).getByLabelText('Price'), { target: { value: '100' } });
      // A positive rate switches GST on.
      fireEvent.change(within(quick).getByLabelText('GST %'), { target: { value: '17' } });
      expect(within(quick).getByRole('switch', { name: 'GST' }).getAttribute('aria-checked')).toBe('true');
      fireEvent.click(within(quick).getByRole('button', { name: 'Add to cart' }));
      await waitFor(() => {
        expect(lines().map((l) => [l.name, l.price_cents, l.tax_rate_bps, l.tax_amount_cents])).toEqual([['Masala Chai', 10_000, 1_700, null]]);
      }, { timeout: 10_000 });

      typeInto(search, 'Never Made');
      fireEvent.keyDown(search, { key: 'Enter' });
      const again = await screen.findByRole('dialog', { name: 'Add a new item' });
      fireEvent.click(within(again).getByRole('button', { name: 'Cancel' }));
      await waitFor(() => {
        expect(screen.queryByRole('dialog')).toBeNull();
      });
      expect(await selectRows("SELECT id FROM products WHERE name = 'Never Made'")).toEqual([]);
      expect(lines()).toHaveLength(1);
    } finally {
      useBusinessSettingsStore.setState({ features });
    }
  });
});
