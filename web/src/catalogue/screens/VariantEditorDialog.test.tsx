// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { createMemoryLocaleSource, loadCatalogue, resetLocaleSource, setLocaleSource, setMemoryLocale } from '../../i18n';
import { createProduct } from '../products';
import { serializeAltUnits } from '../units';
import { useVariantStore } from '../stores';
import { freshCatalogueDatabase, TEST_BUSINESS_ID } from '../testing';
import { selectRows } from '../../../test/sql';
import { VariantEditorDialog } from './VariantEditorDialog';

startFileNativeServer();

const initialVariants = useVariantStore.getState();

beforeEach(async () => {
  // The switches measure themselves; jsdom has no layout to observe.
  vi.stubGlobal('ResizeObserver', class { observe = () => undefined; unobserve = () => undefined; disconnect = () => undefined; });
  await freshCatalogueDatabase(switchToMigratedDatabase);
  localStorage.setItem('quillmer-local-business-id', TEST_BUSINESS_ID);
  useVariantStore.setState(initialVariants, true);
});

afterEach(() => {
  cleanup();
  setMemoryLocale('en');
});

const extrasDialog = () => document.querySelector<HTMLElement>('[data-extra-barcodes-dialog]');
const extraField = () => extrasDialog()?.querySelector<HTMLInputElement>('[data-extra-barcode-field]') ?? document.createElement('input');
const extraError = () => extrasDialog()?.querySelector('[data-extra-barcode-error]')?.textContent ?? null;

async function closeExtras(): Promise<void> {
  fireEvent.click(extrasDialog()?.querySelector('[data-slot="dialog-footer"] button') ?? document.body);
  await waitFor(() => {
    expect(extrasDialog()).toBeNull();
  });
}

async function saveChanges(): Promise<void> {
  const button = screen.getByRole<HTMLButtonElement>('button', { name: 'Save changes' });
  // Saving waits for the main barcode's own duplicate check.
  await waitFor(() => {
    expect(button.disabled).toBe(false);
  });
  fireEvent.click(button);
}

async function addExtra(code: string): Promise<void> {
  fireEvent.change(extraField(), { target: { value: code } });
  fireEvent.keyDown(extraField(), { key: 'Enter' });
  // The answer comes from the database.
  await waitFor(() => {
    expect(extrasDialog()?.querySelector('[data-extra-barcode-add]')?.getAttribute('aria-busy')).toBeNull();
  });
}

describe('the variant editor\'s extra barcodes', () => {
  it('refuses codes other items ring up, saves the added ones with their names, and reads them back', async () => {
    await createProduct({ name: 'Olpers Milk', sku: '1 L', barcode: '1111', barcodes: [{ code: 'X-55' }], price_cents: 32000, track_quantity: false });
    const tea = await createProduct({
      name: 'Tapal Danedar',
      sku: '950 G',
      barcode: '2222',
      price_cents: 145000,
      track_quantity: false,
      alt_units: serializeAltUnits([{ unit: 'BOX', factor: 12, barcode: '9999' }]),
    });
    await useVariantStore.getState().fetchVariants(true);
    const onSave = vi.fn();
    render(<VariantEditorDialog mode="edit" variantId={tea.variantId} onSave={onSave} onClose={vi.fn()} />);
    const extrasButton = await screen.findByRole('button', { name: 'Add another barcode' });
    fireEvent.click(extrasButton);

    // Another item's main barcode (asked of the database), its extra barcode (known to the loaded
    // catalogue), and this item's own box code, which must keep ringing up the box.
    for (const taken of ['1111', 'x55', '9999']) {
      await addExtra(taken);
      expect(extraError()).toBe('Another product already uses that barcode.');
      expect(extraField().value).toBe(taken);
    }
    await addExtra('3333');
    expect(extraError()).toBeNull();
    const name = screen.getByRole('textbox', { name: 'Label (optional): 3333' });
    fireEvent.change(name, { target: { value: ' Blue pack ' } });
    fireEvent.blur(name);
    await closeExtras();
    expect(screen.getByRole('button', { name: '2 barcodes ring up this item' })).toBeTruthy();

    await saveChanges();
    await waitFor(() => {
      expect(onSave).toHaveBeenCalledWith(tea.variantId);
    });
    const [row] = await selectRows('SELECT barcode, barcodes, search_barcodes FROM variants WHERE id = ?', [tea.variantId]);
    expect(row).toEqual({ barcode: '2222', barcodes: '[{"code":"3333","label":"Blue pack"}]', search_barcodes: '|3333|' });

    cleanup();
    render(<VariantEditorDialog mode="edit" variantId={tea.variantId} onClose={vi.fn()} />);
    fireEvent.click(await screen.findByRole('button', { name: '2 barcodes ring up this item' }));
    expect(screen.getByRole<HTMLInputElement>('textbox', { name: 'Label (optional): 3333' }).value).toBe('Blue pack');
    fireEvent.click(screen.getByRole('button', { name: 'Remove: 3333' }));
    await closeExtras();
    await saveChanges();
    await waitFor(async () => {
      const [after] = await selectRows('SELECT barcodes, search_barcodes FROM variants WHERE id = ?', [tea.variantId]);
      expect(after).toEqual({ barcodes: null, search_barcodes: null });
    });
  });
});

describe('the variant editor says what its parts are for', () => {
  const description = () => document.querySelector('[data-slot="dialog-description"]')?.textContent ?? null;
  const altHint = () => document.querySelector('[data-alt-units-hint]')?.textContent ?? null;

  const english = {
    bulkTab: 'Many items',
    altSwitch: 'Other units',
    addDesc: 'Add a new item with its own price, codes and stock.',
    altUnitsHint: 'Stock is kept in the base unit; each other unit holds a number of base units.',
    bulkHint: 'Add several items to one product at once, one row each.',
  };
  const urdu = {
    bulkTab: 'کئی آئٹمز',
    altSwitch: 'دیگر اکائیاں',
    addDesc: 'اپنی قیمت، کوڈز اور اسٹاک کے ساتھ نیا آئٹم شامل کریں۔',
    altUnitsHint: 'اسٹاک بنیادی اکائی میں رکھا جاتا ہے؛ ہر دوسری اکائی میں بنیادی اکائیوں کی ایک تعداد ہوتی ہے۔',
    bulkHint: 'ایک پروڈکٹ میں ایک ساتھ کئی آئٹمز شامل کریں، ہر ایک کی الگ قطار۔',
  };

  it.each([
    ['en', english],
    ['ur', urdu],
  ] as const)('in %s: the many-items tab says it adds rows of one product, and other units say how stock is counted', async (locale, texts) => {
    const { bulkTab, altSwitch } = texts;
    await loadCatalogue(locale);
    setLocaleSource(createMemoryLocaleSource(locale));
    onTestFinished(() => {
      resetLocaleSource();
    });
    render(<VariantEditorDialog mode="add" onSave={vi.fn()} onClose={vi.fn()} />);
    await waitFor(() => {
      expect(description()).toBe(texts.addDesc);
    });
    expect(altHint()).toBeNull();
    fireEvent.click(screen.getByRole('switch', { name: altSwitch }));
    expect(altHint()).toBe(texts.altUnitsHint);
    fireEvent.click(screen.getByRole('switch', { name: altSwitch }));
    expect(altHint()).toBeNull();
    fireEvent.click(screen.getByText(bulkTab));
    await waitFor(() => {
      expect(description()).toBe(texts.bulkHint);
    });
  });
});

describe('the variant editor keeps the SKU as typed', () => {
  it.each(['TS-S-RED', '500ml'])('%j stays as typed when the unit is filled in after it, and the tidier spelling is only offered', async (typed) => {
    render(<VariantEditorDialog mode="add" onSave={vi.fn()} onClose={vi.fn()} />);
    const sku = await screen.findByRole<HTMLInputElement>('textbox', { name: 'SKU' });
    const unit = screen.getByRole<HTMLInputElement>('textbox', { name: 'Unit' });
    fireEvent.focus(sku);
    fireEvent.change(sku, { target: { value: typed } });
    fireEvent.blur(sku);
    fireEvent.focus(unit);
    fireEvent.change(unit, { target: { value: 'pcs' } });
    fireEvent.blur(unit);
    expect(sku.value).toBe(typed);
    const offer = screen.getByRole('button', { name: /^Change to / });
    const offered = offer.textContent;
    fireEvent.mouseDown(offer);
    expect(sku.value).not.toBe(typed);
    expect(offered).toBe(`Change to "${sku.value}"`);
  });
});
