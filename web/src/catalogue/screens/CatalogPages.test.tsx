// @vitest-environment jsdom
import { DialogHost } from '../../dialogs';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, onTestFinished } from 'vitest';
import { startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { resetActiveCapabilities, resetPermissionRegistry, setActiveCapabilities } from '../../access';
import { useAuthStore } from '../../auth/store';
import { loadCatalogue, setMemoryLocale, translate } from '../../i18n';
import { useSettingsStore } from '../../settings/store';
import { AppFrame } from '../../shell/AppRoot';
import { AppRoutes } from '../../shell/routes';
import { formatMoney } from '../../lib/money';
import { listTableStore } from '../../ui/table';
import { useBrandStore, useCategoryStore } from '../brandStores';
import { createBrand, createCategory } from '../brands';
import { logStockMovement } from '../movements';
import { createBareProduct, createProduct } from '../products';
import { useInventoryStore, useVariantStore } from '../stores';
import { freshCatalogueDatabase, TEST_BUSINESS_ID, TEST_DEVICE_ID } from '../testing';
import { seedTestRole, selectRows } from '../../../test/sql';
import { useRecycleBinStore } from '../../admin/recycleBinStore';
import { catalogTabOf } from './CatalogLayout';
import { setVariantUsageCounter } from './variantUsage';

startFileNativeServer();

const initialVariants = useVariantStore.getState();
const initialBrands = useBrandStore.getState();
const initialCategories = useCategoryStore.getState();

beforeEach(async () => {
  await freshCatalogueDatabase(switchToMigratedDatabase);
  localStorage.setItem('quillmer-local-business-id', TEST_BUSINESS_ID);
  useVariantStore.setState(initialVariants, true);
  useBrandStore.setState(initialBrands, true);
  useCategoryStore.setState(initialCategories, true);
  listTableStore('products').getState().resetTableState();
  resetPermissionRegistry();
  await seedTestRole({ id: 'role-clerk', businessId: TEST_BUSINESS_ID, deviceId: TEST_DEVICE_ID, key: 'clerk', name: 'Clerk', permissions: ['view_products', 'manage_products'] });
  resetActiveCapabilities();
  setActiveCapabilities('retail');
  // As the administration screens install it at start-up: a delete asks the recycle bin.
  setVariantUsageCounter((variantId) => useRecycleBinStore.getState().countUsage('variant', variantId));
});

afterEach(() => {
  cleanup();
  setVariantUsageCounter();
  setMemoryLocale('en');
  useAuthStore.getState().logout();
});

async function openAt(hash: string, role = 'admin') {
  window.location.hash = hash;
  useAuthStore.getState().signIn({ id: 'u1', name: 'Sana Akhtar', role });
  render(
    <AppFrame>
      <AppRoutes />
      <DialogHost />
    </AppFrame>,
  );
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
}

const tabs = () => [...document.querySelectorAll('[data-catalog] [data-tab]')].map((e) => e.getAttribute('data-tab'));
const rowOf = (name: string) => [...document.querySelectorAll('tr')].find((tr) => tr.textContent.includes(name)) as HTMLElement;
const rowNames = () => [...document.querySelectorAll('[data-variant-row]')].map((e) => e.querySelector('.font-medium')?.textContent);

describe('catalogue section', () => {
  it.each([
    ['/catalog', 'variants'],
    ['/catalog/brands', 'brands'],
    ['/catalog/categories/extra', 'categories'],
    ['/catalog/nothing', 'variants'],
  ])('the tab of %s is %s', (path, tab) => {
    expect(catalogTabOf(path)).toBe(tab);
  });

  it('a user without the promotions permission sees three tabs and is turned away from the schemes tab', async () => {
    await openAt('#/catalog/promotions', 'clerk');
    await waitFor(() => { expect(window.location.hash).not.toBe('#/catalog/promotions'); });
    cleanup();
    await openAt('#/catalog', 'clerk');
    await waitFor(() => { expect(window.location.hash).toBe('#/catalog/variants'); });
    expect(tabs()).toEqual(['variants', 'brands', 'categories']);
  });

  it('"/products" lands on the items tab, which lists the items with their category and stock', async () => {
    const dairy = await createCategory({ name: 'Dairy' });
    await createProduct({ name: 'Milk', sku: '1L', price_cents: 25_000, category_id: dairy, track_quantity: true, initial_qty: 4 });
    await createProduct({ name: 'Rice', sku: 'LOOSE', price_cents: 30_000, base_unit: 'kg', track_quantity: true, initial_qty: 0 });
    await openAt('#/products');
    await waitFor(() => { expect(window.location.hash).toBe('#/catalog/variants'); });
    expect(tabs()).toEqual(['variants', 'brands', 'categories', 'promotions']);
    await waitFor(() => { expect(rowNames().sort()).toEqual(['Milk', 'Rice']); });
    const milk = rowOf('Milk');
    const riceRow = rowOf('Rice');
    expect(milk.textContent).toContain('Dairy');
    expect(milk.textContent).toContain(formatMoney(25_000));
    expect(milk.querySelector('[data-stock-level]')?.getAttribute('data-stock-level')).toBe('in');
    expect(riceRow.querySelector('[data-stock-level]')?.getAttribute('data-stock-level')).toBe('out');
    // Base unit kg with no selling unit: the kilogram chip stands beside the stock.
    expect(riceRow.querySelector('[data-base-unit]')).not.toBeNull();
  });

  it('"Hidden only" shows the hidden items and gives back the page number when switched off', async () => {
    for (let i = 0; i < 12; i++) await createProduct({ name: `Item ${String(i).padStart(2, '0')}`, sku: `S${i}`, price_cents: 100, is_sellable: i !== 3 });
    await openAt('#/catalog/variants');
    await waitFor(() => { expect(rowNames()).toHaveLength(10); });
    act(() => { listTableStore('products').getState().setPageIndex(1); });
    await waitFor(() => { expect(rowNames()).toHaveLength(2); });
    const toggle = screen.getByRole('switch', { name: 'Hidden only' });
    fireEvent.click(toggle);
    await waitFor(() => { expect(rowNames()).toEqual(['Item 03']); });
    expect(listTableStore('products').getState().pageIndex).toBe(0);
    fireEvent.click(toggle);
    await waitFor(() => { expect(rowNames()).toHaveLength(2); });
    expect(listTableStore('products').getState().pageIndex).toBe(1);
  });

  it('hiding an item asks first and then takes it off the POS', async () => {
    const { variantId } = await createProduct({ name: 'Tea', sku: 'T1', price_cents: 500 });
    await openAt('#/catalog/variants');
    await waitFor(() => { expect(rowNames()).toEqual(['Tea']); });
    fireEvent.click(screen.getByRole('button', { name: 'Hide from POS' }));
    const dialog = await screen.findByRole('alertdialog');
    expect(dialog.textContent).toContain('T1');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Hide from POS' }));
    await waitFor(async () => {
      expect(await selectRows('SELECT is_sellable FROM variants WHERE id = ?', [variantId])).toEqual([{ is_sellable: 0 }]);
    });
  });

  it('an item never used goes after a plain confirmation; one with stock history needs its name typed', async () => {
    const fresh = await createProduct({ name: 'Soap', sku: 'S1', price_cents: 100 });
    const used = await createProduct({ name: 'Sugar', sku: '1KG', price_cents: 100, track_quantity: true });
    await logStockMovement({ variant_id: used.variantId, type: 'sale', qty_delta: -1 });
    await openAt('#/catalog/variants');
    await waitFor(() => { expect(rowNames().sort()).toEqual(['Soap', 'Sugar']); });

    fireEvent.click(within(rowOf('Soap')).getByRole('button', { name: 'Delete' }));
    let dialog = await screen.findByRole('alertdialog', {}, { timeout: 5000 });
    expect(within(dialog).queryByRole('textbox')).toBeNull();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' }));
    await waitFor(() => { expect(rowNames()).toEqual(['Sugar']); });
    expect(await selectRows('SELECT deleted_at IS NOT NULL AS gone FROM variants WHERE id = ?', [fresh.variantId])).toEqual([{ gone: 1 }]);

    fireEvent.click(within(rowOf('Sugar')).getByRole('button', { name: 'Delete' }));
    dialog = await screen.findByRole('alertdialog');
    expect(dialog.textContent).toContain('has been sold, bought or moved in stock');
    const confirm = within(dialog).getByRole('button', { name: 'Delete' });
    expect(confirm).toHaveProperty('disabled', true);
    fireEvent.change(within(dialog).getByRole('textbox'), { target: { value: 'Sugar 1KG' } });
    expect(confirm).toHaveProperty('disabled', false);
    fireEvent.click(confirm);
    await waitFor(() => { expect(rowNames()).toEqual([]); });
  });

  it('the brands tab lists brands and adds one through its dialog', async () => {
    await openAt('#/catalog/brands');
    await screen.findByText('No brands yet');
    fireEvent.click(screen.getByRole('button', { name: 'Add brand' }));
    fireEvent.change(await screen.findByLabelText('Name'), { target: { value: 'Tapal' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => { expect(document.querySelector('[data-named-row]')?.textContent).toContain('Tapal'); });
    expect(await selectRows('SELECT name FROM brands')).toEqual([{ name: 'Tapal' }]);
  });

  it.each([
    ['brands', 'en'],
    ['categories', 'ur'],
  ] as const)('while the first load of the %s tab runs it says it is loading (%s)', async (tab, locale) => {
    // A load that has not answered yet: the stores hold no rows and say so.
    const pending = new Promise<void>(() => undefined);
    if (tab === 'brands') useBrandStore.setState({ brands: [], loading: true, fetchBrands: () => pending });
    else useCategoryStore.setState({ categories: [], loading: true, fetchCategories: () => pending });
    setMemoryLocale(locale);
    await openAt(`#/catalog/${tab}`);
    const status = await screen.findByRole('status', { name: translate(`catalog.${tab}.loading`) });
    expect(within(status).getByText(translate(`catalog.${tab}.loading`))).toBeTruthy();
    expect(screen.queryByText(translate(`catalog.${tab}.emptyTitle`))).toBeNull();
  });

  it.each(['brands', 'categories'])('in Arabic the actions column of the %s tab is titled from the catalogue', async (tab) => {
    await createProduct({ name: 'Milk', sku: 'M1', price_cents: 100 });
    await createBrand({ name: 'Tapal' });
    await createCategory({ name: 'Dairy' });
    setMemoryLocale('ar');
    await openAt(`#/catalog/${tab}`);
    // The list can draw again as its data arrives: read the headers once they are there.
    await waitFor(() => {
      expect(document.querySelector('tbody tr td')).toBeTruthy();
      const headers = screen.getAllByRole('columnheader', { hidden: true }).map((h) => h.textContent.trim());
      expect(headers).toContain(translate('common.actions'));
      expect(headers).not.toContain('actions');
    });
  });

  it('in Urdu the tabs, the list header and the switch read from the Urdu catalogue', async () => {
    await createProduct({ name: 'دودھ', sku: 'D1', price_cents: 100 });
    setMemoryLocale('ur');
    await openAt('#/catalog/variants');
    await waitFor(() => { expect(rowNames()).toEqual(['دودھ']); });
    const labels = [...document.querySelectorAll('[data-catalog] [data-tab]')].map((e) => e.textContent);
    expect(labels).toEqual(['variants', 'brands', 'categories', 'promotions'].map((tab) => translate(`catalog.tabs.${tab}`)));
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(translate('products.title'));
    expect(screen.getByRole('switch', { name: translate('products.showInactive') })).toBeTruthy();
  });
});

describe('merge count and stock page', () => {
  it('two products of the same name make one duplicate group, shown in warning colours', async () => {
    await createProduct({ name: 'Milk', sku: '1L', price_cents: 100 });
    // A second product of the same name, as two devices may each create one.
    await createProduct({ name: 'Milk', sku: '500ML', price_cents: 60 }, await createBareProduct({ name: 'Milk' }));
    await openAt('#/catalog/variants');
    await waitFor(() => { expect(rowNames()).toHaveLength(2); });
    const button = screen.getByRole('button', { name: '1 Duplicate' });
    expect(button.getAttribute('data-duplicate-groups')).toBe('1');
    expect(button.className).toContain('amber');
  });

  it('an item at 0 with threshold 0 counts as low and stays with "Low stock only"', async () => {
    await createProduct({ name: 'Empty shelf', sku: 'E1', price_cents: 100, track_quantity: true, initial_qty: 0 });
    await createProduct({ name: 'Full shelf', sku: 'F1', price_cents: 100, track_quantity: true, initial_qty: 9, min_qty: 2 });
    await openAt('#/stocks');
    await waitFor(() => { expect(document.querySelectorAll('[data-stock-row]')).toHaveLength(2); });
    expect(document.querySelector('[data-low-count]')?.textContent).toBe('1 low stock item');
    fireEvent.click(screen.getByRole('switch', { name: 'Low stock only' }));
    await waitFor(() => { expect(document.querySelectorAll('[data-stock-row]')).toHaveLength(1); });
    expect(rowOf('Empty shelf')).toBeTruthy();
  });

  it('an item holding a named batch opens its adjustment in batch mode with that batch chosen, and the change is logged', async () => {
    const { variantId } = await createProduct({ name: 'Syrup', sku: 'S1', price_cents: 100, track_quantity: true, initial_qty: 0 });
    await useInventoryStore.getState().addBatch({ variant_id: variantId, batch_no: 'B7', qty: 6 }, null);
    await openAt(`#/stocks?dialog=stock-adjust&dialog_id=${variantId}`);
    const dialog = await waitFor(() => {
      const d = document.querySelector<HTMLElement>('[data-stock-adjust]');
      if (!d?.textContent.includes('B7')) throw new Error(`no batch yet: ${d?.textContent ?? 'no dialog'}`);
      return d;
    });
    expect(dialog.textContent).toContain('In this batch now');
    expect(dialog.querySelector('[data-current-qty]')?.textContent).toBe('6');
    fireEvent.change(within(dialog).getByLabelText('New quantity in batch'), { target: { value: '4' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => { expect(document.querySelector('[data-stock-adjust]')).toBeNull(); });
    expect(await selectRows("SELECT batch_no, qty FROM stocks WHERE variant_id = ? AND batch_no = 'B7'", [variantId])).toEqual([{ batch_no: 'B7', qty: 40_000 }]);
    const moves = await selectRows("SELECT type, qty_delta FROM stock_movements WHERE variant_id = ? AND type = 'adjust'", [variantId]);
    expect(moves).toEqual([{ type: 'adjust', qty_delta: -20_000 }]);
  });

  it.each(['en', 'ur'] as const)('an item holding several batches (%s) asks which to adjust and shows the stock of all of them', async (locale) => {
    const { variantId } = await createProduct({ name: 'Syrup', sku: 'S1', price_cents: 100, track_quantity: true, initial_qty: 0 });
    await useInventoryStore.getState().addBatch({ variant_id: variantId, batch_no: 'B7', qty: 6 }, null);
    await useInventoryStore.getState().addBatch({ variant_id: variantId, batch_no: 'B8', qty: 4 }, null);
    // The page's texts follow the device's language setting.
    await loadCatalogue(locale);
    useSettingsStore.getState().setLocale(locale);
    onTestFinished(() => { useSettingsStore.getState().setLocale('en'); });
    await openAt(`#/stocks?dialog=stock-adjust&dialog_id=${variantId}`);
    const dialog = await waitFor(() => {
      const d = document.querySelector<HTMLElement>('[data-stock-adjust]');
      if (!d?.querySelector('[data-total-stock]')) throw new Error(`no batch list yet: ${d?.textContent ?? 'no dialog'}`);
      return d;
    });
    expect(dialog.querySelector('[data-batch-hint]')?.textContent).toBe(translate('stocks.adjust.selectBatchHint'));
    expect(dialog.querySelector('[data-total-stock]')?.textContent).toBe(`${translate('stocks.adjust.totalStock')}: 10 ${translate('stocks.adjust.totalStockHint')}`);
    if (locale === 'ur') expect(dialog.querySelector('[data-batch-hint]')?.textContent).toBe('جس بیچ میں تبدیلی کرنی ہے وہ چنیں۔');
  });
});
