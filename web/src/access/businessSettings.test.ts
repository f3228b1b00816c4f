/**
 * Business settings: the document and its defaults, the debounced and
 * serialised save, the store, and the profile push, against the real
 * native binary.
 */
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { getPhoneCountry, setDefaultPhoneCountry } from '../phone';
import {
  BUSINESS_PROFILE_DIRTY_KEY,
  DEFAULT_INVOICE_TERMS_INTL,
  DEFAULT_INVOICE_TERMS_PK,
  flushBusinessProfile,
  flushBusinessSettings,
  flushBusinessSettingsOnHide,
  getSerializedInventoryConfig,
  getTaxationConfig,
  hasPendingBusinessSettings,
  initialBusinessSettings,
  isCapabilityEnabled,
  isPagePaper,
  loadBusinessSettings,
  markBusinessProfileDirty,
  resetActiveCapabilities,
  saveBusinessSettings,
  setAccessClock,
  setBusinessProfilePusher,
  startBusinessSettings,
  useBusinessSettingsStore,
} from '.';
import { mergeIntoDocument } from './businessSettings';
import { clearAccessTables, freshAccessDatabase, TEST_BUSINESS_ID, TEST_DEVICE_ID } from './testing';
import { execute, selectRows } from '../../test/sql';

startFileNativeServer();
silenceConsoleInEachTest();

async function storedRow(): Promise<{ settings_json: string | null; tax_rate: number | null; currency: string | null }> {
  const rows = await selectRows<{ settings_json: string | null; tax_rate: number | null; currency: string | null }>(
    'SELECT settings_json, tax_rate, currency FROM businesses WHERE id = ?',
    [TEST_BUSINESS_ID],
  );
  const row = rows[0];
  if (!row) throw new Error('no business row');
  return row;
}

async function storedDocument(): Promise<Record<string, unknown>> {
  const text = (await storedRow()).settings_json;
  return text ? (JSON.parse(text) as Record<string, unknown>) : {};
}

/** How many times the business row was updated since the test began. */
async function writes(): Promise<number> {
  const rows = await selectRows<{ n: number }>('SELECT COUNT(*) AS n FROM t_business_writes');
  return rows[0]?.n ?? 0;
}

const setStored = (doc: unknown) => execute('UPDATE businesses SET settings_json = ? WHERE id = ?', [typeof doc === 'string' ? doc : JSON.stringify(doc), TEST_BUSINESS_ID]);

beforeAll(async () => {
  await freshAccessDatabase(switchToMigratedDatabase);
  await execute('CREATE TABLE t_business_writes (at TEXT)');
  await execute("CREATE TRIGGER t_count_business_writes AFTER UPDATE ON businesses BEGIN INSERT INTO t_business_writes VALUES ('x'); END");
});

beforeEach(async () => {
  await clearAccessTables();
  await execute('DELETE FROM t_business_writes');
  useBusinessSettingsStore.setState({ ...initialBusinessSettings(), saveError: null });
  resetActiveCapabilities();
  setDefaultPhoneCountry(null);
  setBusinessProfilePusher();
  localStorage.removeItem(BUSINESS_PROFILE_DIRTY_KEY);
});

afterEach(async () => {
  vi.useRealTimers();
  await flushBusinessSettings();
});

describe('loading', () => {
  it('gives every default for a row without a document, with the invoice terms of the country', async () => {
    const pk = await loadBusinessSettings();
    expect(pk).toMatchObject({
      taxRate: 0,
      currencySymbol: '',
      autoPrint: false,
      cartDiscountMode: 'percentage',
      batchFulfillmentMode: 'fefo',
      cartPriceEditable: true,
      receiptWidth: '112mm',
      printInk: 'normal',
      invoiceTerms: DEFAULT_INVOICE_TERMS_PK,
      businessName: 'Test Shop',
      classification: '',
      business: { name: 'Test Shop', country: 'PK', phone: null, iban: null, tax_number: null, logo_url: null },
    });
    expect(pk?.features.auditTrail).toEqual({ retentionDays: 90, maxRows: 5000 });
    expect(pk?.features.specialReports.order).toEqual({ groups: {}, variants: {} });
    await execute("UPDATE businesses SET country = 'AE'");
    expect((await loadBusinessSettings())?.invoiceTerms).toBe(DEFAULT_INVOICE_TERMS_INTL);
  });

  it('lays a stored group over its defaults member by member', async () => {
    await setStored({ features: { gst: { enabled: true }, capabilities: { pos: false } }, invoiceTerms: '', receiptWidth: 'huge' });
    await execute('UPDATE businesses SET tax_rate = 1700');
    const loaded = await loadBusinessSettings();
    expect(loaded?.features.gst).toEqual({ enabled: true, mode: 'value', valueType: 'percentage' });
    expect(loaded?.features.capabilities).toEqual({ pos: false });
    expect(loaded?.invoiceTerms).toBe('');
    expect(loaded?.receiptWidth).toBe('112mm');
    expect(loaded?.taxRate).toBe(0.17);
  });

  it('reads an unreadable document as the defaults, and the next save repairs it', async () => {
    await setStored('{"autoPrint": tr');
    expect((await loadBusinessSettings())?.autoPrint).toBe(false);
    void saveBusinessSettings({ receiptFooter: 'Thank you' });
    await flushBusinessSettings();
    expect(await storedDocument()).toEqual({ receiptFooter: 'Thank you' });
    await setStored('[1, 2]');
    void saveBusinessSettings({ autoPrint: true });
    await flushBusinessSettings();
    expect(await storedDocument()).toEqual({ autoPrint: true });
  });

  it('answers the taxation and serial groups with defaults filled in', async () => {
    await setStored({ features: { taxation: { enabled: true, filerRateBps: 100 } } });
    expect(await getTaxationConfig()).toMatchObject({ enabled: true, filerRateBps: 100, nonFilerRateBps: 250, taxNumberLabel: 'NTN' });
    expect(await getSerializedInventoryConfig()).toEqual({ enabled: false, defaultWarrantyMonths: 12 });
    expect(isPagePaper('A4')).toBe(true);
    expect(isPagePaper('80mm')).toBe(false);
  });
});

describe('the merge of a save into the stored document', () => {
  it('merges most groups member by member, replaces three whole, keeps what the patch does not name', () => {
    const stored = {
      receiptFooter: 'old',
      custom: 'kept',
      features: {
        gst: { enabled: true, mode: 'both' },
        buyerDetails: { enabled: true, extra: 1 },
        capabilities: { pos: false, accounts: true },
        notifications: { sound: false },
      },
    };
    const merged = mergeIntoDocument(stored, {
      autoPrint: true,
      features: { gst: { enabled: false }, buyerDetails: { required: true }, capabilities: { accounts: true } },
    });
    expect(merged).toEqual({
      receiptFooter: 'old',
      custom: 'kept',
      autoPrint: true,
      features: {
        gst: { enabled: false, mode: 'both' },
        buyerDetails: { required: true },
        capabilities: { accounts: true },
        notifications: { sound: false },
      },
    });
  });
});

describe('saving', () => {
  it('stores a tax rate of 0.175 as 1750 and the currency in its column', async () => {
    void saveBusinessSettings({ taxRate: 0.175, currencySymbol: 'Rs' });
    await flushBusinessSettings();
    expect(await storedRow()).toMatchObject({ tax_rate: 1750, currency: 'Rs' });
  });

  it('makes one write of a burst, 600 ms after the last change', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    void saveBusinessSettings({ autoPrint: true });
    vi.advanceTimersByTime(400);
    void saveBusinessSettings({ receiptFooter: 'Shukriya' });
    vi.advanceTimersByTime(599);
    expect(hasPendingBusinessSettings()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(hasPendingBusinessSettings()).toBe(false);
    vi.useRealTimers();
    await flushBusinessSettings();
    expect(await writes()).toBe(1);
    expect(await storedDocument()).toEqual({ autoPrint: true, receiptFooter: 'Shukriya' });
  });

  it('writes in order and never overlaps, later members winning', async () => {
    void saveBusinessSettings({ receiptFooter: 'one' });
    const first = flushBusinessSettings();
    void saveBusinessSettings({ receiptFooter: 'two', printInk: 'dark' });
    await Promise.all([first, flushBusinessSettings()]);
    expect(await writes()).toBe(2);
    expect(await storedDocument()).toEqual({ receiptFooter: 'two', printInk: 'dark' });
  });

  it('writes a pending change when the page is hidden or goes away', async () => {
    const page = new EventTarget();
    const visibility = { visibilityState: 'visible' as DocumentVisibilityState };
    const stop = flushBusinessSettingsOnHide(page, visibility);
    try {
      void saveBusinessSettings({ autoPrint: true });
      page.dispatchEvent(new Event('visibilitychange'));
      expect(hasPendingBusinessSettings()).toBe(true);
      visibility.visibilityState = 'hidden';
      page.dispatchEvent(new Event('visibilitychange'));
      expect(hasPendingBusinessSettings()).toBe(false);
      void saveBusinessSettings({ printInk: 'bold' });
      page.dispatchEvent(new Event('pagehide'));
      expect(hasPendingBusinessSettings()).toBe(false);
    } finally {
      stop();
    }
    await flushBusinessSettings();
    expect(await storedDocument()).toEqual({ autoPrint: true, printInk: 'bold' });
  });
});

describe('useBusinessSettingsStore', () => {
  it('refreshes the state, the capabilities and the phone country from the row', async () => {
    await execute("UPDATE businesses SET country = 'AE', type = 'wholesale'");
    await setStored({ features: { capabilities: { accounts: true } } });
    await useBusinessSettingsStore.getState().refresh();
    const state = useBusinessSettingsStore.getState();
    expect(state.business?.country).toBe('AE');
    expect(state.classification).toBe('wholesale');
    expect(isCapabilityEnabled('pos')).toBe(false);
    expect(isCapabilityEnabled('accounts')).toBe(true);
    expect(getPhoneCountry().iso2).toBe('AE');
  });

  it('flushes a pending change before it reloads, so the reload does not undo it', async () => {
    useBusinessSettingsStore.getState().setReceiptFooter('Visit again');
    await useBusinessSettingsStore.getState().refresh();
    expect(useBusinessSettingsStore.getState().receiptFooter).toBe('Visit again');
    expect((await storedDocument()).receiptFooter).toBe('Visit again');
  });

  it('stores {} once the only override is removed, and switches the capability at once', async () => {
    await execute("UPDATE businesses SET type = 'retail'");
    await useBusinessSettingsStore.getState().refresh();
    useBusinessSettingsStore.getState().setCapabilityOverride('accounts', true);
    expect(isCapabilityEnabled('accounts')).toBe(true);
    await flushBusinessSettings();
    expect((await storedDocument()).features).toMatchObject({ capabilities: { accounts: true } });
    useBusinessSettingsStore.getState().setCapabilityOverride('accounts', null);
    expect(isCapabilityEnabled('accounts')).toBe(false);
    await flushBusinessSettings();
    expect((await storedDocument()).features).toMatchObject({ capabilities: {} });
  });

  it('asks for buyer details of serial units when serial tracking is switched on', async () => {
    useBusinessSettingsStore.getState().setBuyerDetails({ requireForSerialized: false });
    useBusinessSettingsStore.getState().setSerializedInventory({ enabled: true });
    const features = useBusinessSettingsStore.getState().features;
    expect(features.serializedInventory.enabled).toBe(true);
    expect(features.buyerDetails.requireForSerialized).toBe(true);
    await flushBusinessSettings();
    expect(await writes()).toBe(1);
    expect((await storedDocument()).features).toMatchObject({ buyerDetails: { requireForSerialized: true }, serializedInventory: { enabled: true } });
  });

  it('keeps other brands when one brand’s report order is stored', () => {
    const store = useBusinessSettingsStore.getState();
    store.setSpecialReportOrder('b1', { groups: ['g1'], variants: ['v1'] });
    useBusinessSettingsStore.getState().setSpecialReportOrder('b2', { groups: ['g2'], variants: [] });
    expect(useBusinessSettingsStore.getState().features.specialReports.order).toEqual({
      groups: { b1: ['g1'], b2: ['g2'] },
      variants: { b1: ['v1'], b2: [] },
    });
  });

  it('saves the profile settings in one write', async () => {
    await useBusinessSettingsStore.getState().saveProfileSettings({ iban: 'PK36SCBL0000001123456702', taxation: { enabled: true } });
    expect(await writes()).toBe(1);
    expect(await storedDocument()).toMatchObject({ iban: 'PK36SCBL0000001123456702', features: { taxation: { enabled: true, taxNumberLabel: 'NTN' } } });
  });

  it('shows a failed save and puts the stored value back on screen', async () => {
    await setStored({ autoPrint: false, receiptFooter: 'stored' });
    await useBusinessSettingsStore.getState().refresh();
    await execute("CREATE TRIGGER t_refuse BEFORE UPDATE ON businesses BEGIN SELECT RAISE(ABORT, 'disk is read-only'); END");
    try {
      useBusinessSettingsStore.getState().setAutoPrint(true);
      expect(useBusinessSettingsStore.getState().autoPrint).toBe(true);
      await flushBusinessSettings();
      await vi.waitFor(() => {
        expect(useBusinessSettingsStore.getState().saveError).toContain('disk is read-only');
      });
      await vi.waitFor(() => {
        expect(useBusinessSettingsStore.getState().autoPrint).toBe(false);
      });
    } finally {
      await execute('DROP TRIGGER t_refuse');
    }
    expect(await storedDocument()).toEqual({ autoPrint: false, receiptFooter: 'stored' });
    // The failed patch is dropped, not written later.
    await flushBusinessSettings();
    expect((await storedDocument()).autoPrint).toBe(false);
    useBusinessSettingsStore.getState().clearSaveError();
    expect(useBusinessSettingsStore.getState().saveError).toBeNull();
  });

  it('prunes the audit log with the loaded retention, then runs the clean-ups, after the first load', async () => {
    setAccessClock(() => Date.parse('2024-06-30T00:00:00Z'));
    await setStored({ features: { auditTrail: { retentionDays: 10 } } });
    for (const [id, at] of [
      ['old', '2024-06-01 00:00:00'],
      ['new', '2024-06-25 00:00:00'],
    ]) {
      await execute('INSERT INTO audit_logs (id, business_id, device_id, action, entity, created_at) VALUES (?, ?, ?, ?, ?, ?)', [id, TEST_BUSINESS_ID, TEST_DEVICE_ID, 'x', 'y', at]);
    }
    const ran: string[] = [];
    const start = startBusinessSettings([
      async () => {
        ran.push(`movements after prune: ${(await selectRows('SELECT id FROM audit_logs')).length}`);
      },
      () => Promise.reject(new Error('ignored')),
      () => {
        ran.push('untracked');
        return Promise.resolve();
      },
    ]);
    await start.loaded;
    await start.cleaned;
    expect(ran).toEqual(['movements after prune: 1', 'untracked']);
    expect(useBusinessSettingsStore.getState().features.auditTrail).toEqual({ retentionDays: 10, maxRows: 5000 });
  });
});

describe('business profile push', () => {
  it('waits while offline, pushes at once when online, and spaces failed pushes by 300 s', async () => {
    let now = Date.parse('2024-06-01T00:00:00Z');
    setAccessClock(() => now);
    const answers: boolean[] = [];
    let calls = 0;
    setBusinessProfilePusher(() => {
      calls++;
      return Promise.resolve(answers.shift() ?? false);
    });
    markBusinessProfileDirty();
    vi.stubGlobal('navigator', { onLine: false });
    await flushBusinessProfile();
    expect(calls).toBe(0);
    vi.stubGlobal('navigator', { onLine: true });
    answers.push(false);
    await flushBusinessProfile();
    expect(calls).toBe(1);
    expect(localStorage.getItem(BUSINESS_PROFILE_DIRTY_KEY)).toBe('1');
    now += 299_000;
    await flushBusinessProfile();
    expect(calls).toBe(1);
    now += 1_000;
    answers.push(true);
    await flushBusinessProfile();
    expect(calls).toBe(2);
    expect(localStorage.getItem(BUSINESS_PROFILE_DIRTY_KEY)).toBeNull();
    await flushBusinessProfile();
    expect(calls).toBe(2);
  });

  it('pushes again at once after a new change, even within 300 s of a failure', async () => {
    setAccessClock(() => Date.parse('2024-06-01T00:00:00Z'));
    let calls = 0;
    setBusinessProfilePusher(() => {
      calls++;
      return Promise.reject(new Error('offline server'));
    });
    markBusinessProfileDirty();
    await flushBusinessProfile();
    await flushBusinessProfile();
    expect(calls).toBe(1);
    void saveBusinessSettings({ receiptFooter: 'new' });
    await flushBusinessSettings();
    await vi.waitFor(() => {
      expect(calls).toBe(2);
    });
  });

  it('does nothing without a pusher or a dirty flag', async () => {
    let calls = 0;
    setBusinessProfilePusher(() => {
      calls++;
      return Promise.resolve(true);
    });
    await flushBusinessProfile();
    expect(calls).toBe(0);
  });
});
