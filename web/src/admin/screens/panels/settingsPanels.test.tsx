// @vitest-environment jsdom
/**
 * What the settings panels say, against the real binary and a fresh
 * business: the printing panel's sections and the darkness sample, the
 * weighing scale switched on through its card and linked to a stand-in
 * serial scale, the GST and extra tax details of the features panel, its
 * last price and quick-add cards, the
 * business details' heading and tax numbers, and a backup list that could
 * not be read. In English and in Urdu, right to left.
 */
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer } from '../../../../test/database';
import { startFakeScale, type FakeScale } from '../../../../test/fake-scale';
import { DEFAULT_FEATURES, encodeClassification, loadBusinessSettings, resetActiveCapabilities, setActiveCapabilities, useBusinessSettingsStore } from '../../../access';
import { freshCatalogueDatabase } from '../../../catalogue/testing';
import { createMemoryLocaleSource, loadCatalogue, resetLocaleSource, setLocaleSource } from '../../../i18n';
import { setScaleHostCheck, useScaleStore } from '../../../pos/devices/scale';
import { en } from '../../../messages/en';
import { ur } from '../../../messages/ur';
import { ACTIVE_WORKSPACE_KEY } from '../../../workspace/workspaces';
import { BackupSettingsPanel } from './BackupPanel';
import { FeaturesPanel } from './FeaturesPanel';
import { PrintingPanel } from './PrintingPanel';
import { BusinessDetailsPanel, ProfilePanel } from './ProfilePanels';
import { ScaleSection } from './ScaleSection';

startFileNativeServer();
silenceConsoleInEachTest();

/** Set by a test to make the backup list fail as a lost disk does. */
let listFails = false;
vi.mock('../../backup', async (original) => {
  const real = await original<typeof import('../../backup')>();
  return { ...real, listLocalBackups: () => (listFails ? Promise.reject(new Error('disk gone')) : real.listLocalBackups()) };
});

let fake: FakeScale | undefined;

beforeAll(async () => {
  const quiet = vi.spyOn(console, 'log').mockImplementation(() => undefined);
  try {
    await freshCatalogueDatabase(() => {
      localStorage.removeItem(ACTIVE_WORKSPACE_KEY);
      return 'own';
    });
    await loadCatalogue('ur');
  } finally {
    quiet.mockRestore();
  }
  setScaleHostCheck(() => true);
  fake = await startFakeScale();
}, 60_000);

afterAll(async () => {
  await useScaleStore.getState().disconnect();
  fake?.stop();
  setScaleHostCheck();
});

beforeEach(() => {
  setLocaleSource(createMemoryLocaleSource('en'));
  useBusinessSettingsStore.setState({ features: structuredClone<typeof DEFAULT_FEATURES>(DEFAULT_FEATURES), printInk: 'normal' });
});

afterEach(() => {
  cleanup();
  resetLocaleSource();
  resetActiveCapabilities();
});

function one(selector: string): HTMLElement {
  const found = document.querySelector<HTMLElement>(selector);
  if (!found) throw new Error(`nothing matches ${selector}`);
  return found;
}

const sectionTitles = () => [...document.querySelectorAll('[data-slot="card-title"]')].map((el) => el.textContent);

describe('the printing panel', () => {
  it.each([
    ['en', en],
    ['ur', ur as typeof en],
  ] as const)('names its sections and says what the chosen darkness is for (%s)', (locale, texts) => {
    setLocaleSource(createMemoryLocaleSource(locale));
    render(<PrintingPanel />);
    const p = texts.settings.printing;
    expect(sectionTitles().slice(0, 2)).toEqual([p.kioskSection, p.paperSection]);
    const group = screen.getByRole('group', { name: p.inkLabel });
    expect(one('[data-ink-desc]').textContent).toBe(`${p.inkSampleLabel}: ${p.inkNormalDesc}`);
    fireEvent.click(within(group).getByRole('button', { name: p.inkBold }));
    expect(one('[data-ink-desc]').textContent).toBe(`${p.inkSampleLabel}: ${p.inkBoldDesc}`);
    expect(useBusinessSettingsStore.getState().printInk).toBe('bold');
  });
});

describe('the weighing scale card', () => {
  it('is switched on, keeps the chosen port when the system does not list it, and links to the scale', async () => {
    useScaleStore.setState({ enabled: false, port: fake?.port ?? '', connected: false, error: null });
    render(<ScaleSection />);
    expect(screen.getByText('Weighing scale')).toBeTruthy();
    expect(screen.getByText('Connect a scale so weights fill in by themselves at the counter.')).toBeTruthy();
    expect(document.querySelector('[data-scale-port]')).toBeNull();

    fireEvent.click(screen.getByRole('switch', { name: 'Use a scale' }));
    await waitFor(() => {
      expect(one('[data-scale-status]').getAttribute('data-scale-status')).toBe('connected');
    });
    expect(one('[data-scale-status]').textContent).toBe('Connected');
    expect(one('[data-scale-port]').textContent).toBe(fake?.port);
    expect(one('[data-scale-baud]').textContent).toBe('9600');
    expect(screen.getByText('See your scale\'s manual for its speed setting.')).toBeTruthy();
    expect(useScaleStore.getState()).toMatchObject({ enabled: true, port: fake?.port, baud: 9600, error: null });

    fireEvent.click(screen.getByRole('switch', { name: 'Use a scale' }));
    await waitFor(() => {
      expect(useScaleStore.getState().connected).toBe(false);
    });
    expect(document.querySelector('[data-scale-status]')).toBeNull();
  });

  it('says in Urdu why a port could not be opened, with the system\'s reason', async () => {
    setLocaleSource(createMemoryLocaleSource('ur'));
    useScaleStore.setState({ enabled: false, port: '/dev/ttyNOPE9', connected: false, error: null });
    render(<ScaleSection />);
    expect(screen.getByText('وزن کا ترازو')).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole('switch', { name: 'ترازو استعمال کریں' }));
      await Promise.resolve();
    });
    await waitFor(() => {
      expect(one('[data-scale-status]').getAttribute('data-scale-status')).toBe('failed');
    });
    expect(one('[data-scale-status]').textContent).toMatch(/^جڑ نہیں سکا: \/dev\/ttyNOPE9: /);
    await act(async () => {
      await useScaleStore.getState().setEnabled(false);
    });
  });
});

describe('the features panel', () => {
  it('shows how GST shows and is entered while GST is on, and stores the choices', async () => {
    render(<FeaturesPanel />);
    expect(document.querySelector('[data-gst-details]')).toBeNull();
    fireEvent.click(screen.getByRole('switch', { name: 'GST' }));
    const details = one('[data-gst-details]');
    expect(within(details).getByText('How GST shows')).toBeTruthy();
    expect(within(details).getAllByRole('button').map((b) => b.textContent)).toEqual(['Amount', 'Mark only', 'Both', 'Amount', 'Percentage']);
    expect(details.querySelector('[data-gst-mark-desc]')).toBeNull();

    fireEvent.click(within(details).getByRole('button', { name: 'Mark only' }));
    // A mark alone has no amount to enter.
    expect(within(one('[data-gst-details]')).queryByText('GST entered as')).toBeNull();
    expect(one('[data-gst-mark-desc]').textContent).toBe('A small GST mark beside items that carry GST.');
    await waitFor(async () => {
      expect((await loadBusinessSettings())?.features.gst).toEqual({ enabled: true, mode: 'indicator', valueType: 'percentage' });
    });
  });

  it('sets the extra tax in percent, keeps its name when the box is emptied (Urdu)', async () => {
    setLocaleSource(createMemoryLocaleSource('ur'));
    useBusinessSettingsStore.setState({ features: { ...structuredClone(DEFAULT_FEATURES), taxation: { ...DEFAULT_FEATURES.taxation, enabled: true, extraTaxEnabled: true } } });
    render(<FeaturesPanel />);
    const details = one('[data-taxation-details]');
    const filerRate = within(details).getAllByRole('spinbutton')[0];
    if (!filerRate) throw new Error('no rate box');
    fireEvent.change(filerRate, { target: { value: '1.5' } });
    fireEvent.blur(filerRate);
    const name = within(details).getByRole('textbox');
    expect(name.getAttribute('placeholder')).not.toMatch(/[A-Za-z]{3}/);
    fireEvent.change(name, { target: { value: '  ' } });
    fireEvent.blur(name);
    expect((name as HTMLInputElement).value).toBe('Advance Tax');
    await waitFor(async () => {
      expect((await loadBusinessSettings())?.features.taxation).toMatchObject({ filerRateBps: 150, extraTaxLabel: 'Advance Tax' });
    });
  });

  it('keeps the last price on invoices apart from the last cost on purchases, with how far back both look', async () => {
    // A business that writes no sales invoices is offered the purchases' switch only.
    setActiveCapabilities(encodeClassification({ models: ['wholesale'], types: [] }), { sales_invoices: false });
    render(<FeaturesPanel />);
    let card = one('[data-card="last-price"]');
    expect(within(card).queryByRole('switch', { name: 'On sales invoices' })).toBeNull();
    // Last costs are on by default, so the look-back shows with its four choices.
    expect(within(card).getAllByRole('button').map((b) => b.textContent)).toEqual(['15 days', '30 days', '60 days', '90 days']);
    fireEvent.click(within(card).getByRole('switch', { name: 'On purchases' }));
    expect(within(card).queryByText('Look back')).toBeNull();
    await waitFor(async () => {
      expect((await loadBusinessSettings())?.features.lastPrice).toEqual({ enabled: false, purchases: false, days: 30 });
    });
    cleanup();

    // Switched on for invoices, the switch stays offered even where invoices are not written, so it can go off again.
    useBusinessSettingsStore.getState().setLastPrice({ enabled: true });
    render(<FeaturesPanel />);
    card = one('[data-card="last-price"]');
    expect(within(card).getByRole('switch', { name: 'On sales invoices' }).getAttribute('aria-checked')).toBe('true');
    fireEvent.click(within(card).getByRole('button', { name: '60 days' }));
    expect(within(card).getByRole('button', { name: '60 days' }).getAttribute('aria-pressed')).toBe('true');
    await waitFor(async () => {
      expect((await loadBusinessSettings())?.features.lastPrice).toEqual({ enabled: true, purchases: false, days: 60 });
    });
  });

  it.each([
    ['en', ['SKU', 'Barcode', 'Wholesale price', 'Cost price', 'Brand', 'Category', 'Unit']],
    ['ur', ['SKU', 'بارکوڈ', 'ہول سیل قیمت', 'لاگت قیمت', 'برانڈ', 'کیٹیگری', 'اکائی']],
  ] as const)('lists the seven boxes quick add may ask for and stores each one switched (%s)', async (locale, names) => {
    setLocaleSource(createMemoryLocaleSource(locale));
    render(<FeaturesPanel />);
    const card = one('[data-card="quick-create-fields"]');
    const switches = within(card).getAllByRole('switch');
    expect(switches.map((el) => el.getAttribute('aria-label'))).toEqual(names);
    expect(switches.map((el) => el.getAttribute('aria-checked'))).toEqual(['true', 'false', 'false', 'false', 'false', 'false', 'false']);
    fireEvent.click(within(card).getByRole('switch', { name: names[0] }));
    fireEvent.click(within(card).getByRole('switch', { name: names[3] }));
    fireEvent.click(within(card).getByRole('switch', { name: names[6] }));
    await waitFor(async () => {
      expect((await loadBusinessSettings())?.features.quickCreateFields).toEqual({ sku: false, barcode: false, wholesalePrice: false, costPrice: true, brand: false, category: false, unit: true });
    });
  });

  it('offers the plus and minus buttons while the cart takes typed quantities', async () => {
    render(<FeaturesPanel />);
    fireEvent.click(screen.getByRole('switch', { name: 'Plus and minus buttons' }));
    await waitFor(async () => {
      expect((await loadBusinessSettings())?.features.quantityInput).toEqual({ enabled: true, stepButtons: false });
    });
    fireEvent.click(screen.getByRole('switch', { name: 'Quantity box in the cart' }));
    expect(screen.queryByRole('switch', { name: 'Plus and minus buttons' })).toBeNull();
  });
});

describe('the backup list', () => {
  it('says the list could not be read rather than that there are no backups', async () => {
    listFails = true;
    try {
      render(<BackupSettingsPanel />);
      expect((await screen.findByRole('alert')).textContent).toBe('Failed to list backups.');
      expect(document.querySelector('[data-backup-empty]')).toBeNull();
      expect(one('[data-backup-auto-count]').getAttribute('title')).toBe('Automatic backups: No automatic backups yet.');
      expect(screen.getByRole('group', { name: '0 backups' })).toBeTruthy();
    } finally {
      listFails = false;
    }
  });
});

describe('the business profile', () => {
  it.each([
    ['en', en],
    ['ur', ur as typeof en],
  ] as const)('heads the details form and groups the tax numbers with what they are for (%s)', async (locale, texts) => {
    setLocaleSource(createMemoryLocaleSource(locale));
    const l = texts.settings.license;
    const f = texts.settings.features;
    render(<BusinessDetailsPanel open={() => undefined} />);
    expect((await screen.findByRole('heading', { name: l.editTitle })).textContent).toBe(l.editTitle);
    const taxNumbers = one('[data-tax-numbers]');
    expect(taxNumbers.querySelector('legend')?.textContent).toBe(`${l.taxNumbers}${l.taxNumbersHelp}`);
    expect(within(taxNumbers).getByText(f.taxationTaxNumberLabelDesc)).toBeTruthy();
    expect(within(taxNumbers).getByText(f.taxationSalesTaxNumberLabelDesc)).toBeTruthy();
  });

  it('names the business identity badges', async () => {
    render(<ProfilePanel open={() => undefined} />);
    const identity = await screen.findByRole('group', { name: 'Identity' });
    expect(identity.getAttribute('title')).toBe('What kind of business this is.');
    expect(identity.textContent).toBe('Generic Retail');
  });
});
