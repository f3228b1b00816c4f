/**
 * The settings store against the real native binary: what a load does with
 * the stored record, what a save writes, and that a change made before the
 * load finished survives it. Each "page" is a fresh import of the modules.
 */
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { FIXTURE_MIGRATIONS } from '../../test/data-fixture';
import { silenceConsoleInEachTest, startFileNativeServer, switchToFreshDatabase } from '../../test/database';

const server = startFileNativeServer();
silenceConsoleInEachTest();

const DEVICE = 'HW-L-settings0001';
const BIZ = 'biz-settings';

/** A new page: fresh modules talking to the same native server. */
async function newPage() {
  vi.resetModules();
  const host = await import('../host');
  host.configureHost({ baseUrl: server().baseUrl, token: server().token, window: 'main' });
  const store = await import('./store');
  const data = await import('../data/database');
  const i18n = await import('../i18n');
  return { ...store, data, i18n };
}

async function storedRecord(): Promise<unknown> {
  const { data } = await newPage();
  const raw = await data.getRawDbConnection();
  const rows = await raw.select<{ settings_json: string | null }>('SELECT settings_json FROM meta WHERE device_id = ?', [DEVICE]);
  const text = rows[0]?.settings_json;
  return text ? JSON.parse(text) : text;
}

async function setStored(record: unknown): Promise<void> {
  const { data } = await newPage();
  const raw = await data.getRawDbConnection();
  await raw.execute('UPDATE meta SET settings_json = ? WHERE device_id = ?', [JSON.stringify(record), DEVICE]);
}

beforeAll(async () => {
  switchToFreshDatabase();
  localStorage.setItem('device_id', DEVICE);
  const { data } = await newPage();
  const { runMigrations } = await import('../data/migrate');
  await runMigrations(FIXTURE_MIGRATIONS);
  const raw = await data.getRawDbConnection();
  await raw.execute('INSERT INTO businesses (id, name) VALUES (?, ?)', [BIZ, 'Shop']);
});

describe('settings store', () => {
  it('keeps the defaults and writes nothing while the device has no meta row', async () => {
    const page = await newPage();
    await page.loadSettings();
    page.useSettingsStore.getState().setTheme('dark');
    await page.flushSettingsSaves();
    expect(page.useSettingsStore.getState()).toMatchObject({ theme: 'dark', fontSize: 'md', locale: 'en' });
    const raw = await page.data.getRawDbConnection();
    expect(await raw.select('SELECT * FROM meta', [])).toEqual([]);
  });

  it('saves the nine persisted fields and a later page loads them', async () => {
    const setup = await newPage();
    const raw = await setup.data.getRawDbConnection();
    await raw.execute('INSERT INTO devices (id, business_id) VALUES (?, ?)', [DEVICE, BIZ]);
    await raw.execute('INSERT INTO meta (device_id, business_id) VALUES (?, ?)', [DEVICE, BIZ]);

    const page = await newPage();
    await page.loadSettings();
    const s = page.useSettingsStore.getState();
    s.setFontSize('lg');
    s.setTextDisplayFormat('uppercase');
    s.setActiveTab('printing');
    s.setSettingsHighlight('row-1');
    await page.flushSettingsSaves();
    expect(await storedRecord()).toEqual({
      theme: 'system',
      fontSize: 'lg',
      fontLatin: 'Geist',
      fontArabic: 'Noto Nastaliq Urdu',
      fontArabicAuto: true,
      fontMono: 'Geist Mono',
      textDisplayFormat: 'uppercase',
      locale: 'en',
      activeTab: 'printing',
    });
    const later = await newPage();
    await later.loadSettings();
    expect(later.useSettingsStore.getState()).toMatchObject({ fontSize: 'lg', textDisplayFormat: 'uppercase', settingsHighlight: null });
  });

  it('a change made before the load finished is kept, and the rest of the record survives', async () => {
    await setStored({ fontSize: 'xl', theme: 'dark', locale: 'en' });
    const page = await newPage();
    // The business settings store adjusts the font while the database opens.
    page.useSettingsStore.getState().setTheme('light');
    await page.loadSettings();
    await page.flushSettingsSaves();
    expect(page.useSettingsStore.getState()).toMatchObject({ theme: 'light', fontSize: 'xl' });
    expect(await storedRecord()).toMatchObject({ theme: 'light', fontSize: 'xl' });
  });

  it.each([
    ['the local language key wins and picks its font when automatic', { locale: 'en', fontArabicAuto: true }, 'ar', { locale: 'ar', fontArabic: 'Noto Sans Arabic' }],
    ['a font the catalogue lacks falls back', { fontLatin: 'Comic Neue', fontMono: 'Nope Mono' }, null, { fontLatin: 'Geist', fontMono: 'Geist Mono' }],
    ['the other script’s default is replaced even when chosen by hand', { locale: 'ur', fontArabic: 'Noto Sans Arabic', fontArabicAuto: false }, 'ur', { fontArabic: 'Noto Nastaliq Urdu' }],
    ['a hand-picked third font stays', { locale: 'ur', fontArabic: 'Cairo', fontArabicAuto: false }, 'ur', { fontArabic: 'Cairo' }],
  ])('%s', async (_name, record, localLocale, expected) => {
    await setStored(record);
    if (localLocale) localStorage.setItem('quillmer-locale', localLocale);
    else localStorage.removeItem('quillmer-locale');
    const page = await newPage();
    await page.loadSettings();
    expect(page.useSettingsStore.getState()).toMatchObject(expected);
    expect(page.i18n.getCurrentLocale()).toBe(page.useSettingsStore.getState().locale);
  });

  it('changing the local-network mode or session token updates the mirrored keys', async () => {
    const page = await newPage();
    const s = page.useSettingsStore.getState();
    localStorage.setItem('quillmer-local-business-id', BIZ);
    localStorage.setItem('business_id', BIZ);
    s.setLanMode('client');
    expect([localStorage.getItem('quillmer-lan-mode'), localStorage.getItem('quillmer-local-business-id'), localStorage.getItem('business_id')]).toEqual(['client', null, null]);
    localStorage.setItem('quillmer-client-business-id', 'server-biz');
    s.setLanMode('standalone');
    expect(localStorage.getItem('quillmer-client-business-id')).toBeNull();
    s.setSessionToken('secret-token');
    // Only the fact that a token exists is stored in plain storage.
    expect(localStorage.getItem('quillmer-session-token')).toBe('1');
    s.setSessionToken('');
    expect(localStorage.getItem('quillmer-session-token')).toBeNull();
  });
});

describe('text display format', () => {
  it.each([
    ['raw', 'milk powder 1kg', 'milk powder 1kg'],
    // A word is upper-cased at its first character only when that is a letter, so units stay as typed.
    ['pascal', 'milk powder 1kg', 'Milk Powder 1kg'],
    ['pascal', 'Lux Soap 100g', 'Lux Soap 100g'],
    ['pascal', 'panadol 500mg (x10) 500ml', 'Panadol 500mg (x10) 500ml'],
    ['pascal', 'dal 800g\tchana', 'Dal 800g\tChana'],
    ['pascal', 'élan écru', 'Élan Écru'],
    ['pascal', 'چائے پتی 1kg', 'چائے پتی 1kg'],
    ['pascal', 'green  tea', 'Green  Tea'],
    ['capitalize', 'milk powder 1kg', 'Milk powder 1kg'],
    ['uppercase', 'milk powder 1kg', 'MILK POWDER 1KG'],
    ['lowercase', 'Milk Powder', 'milk powder'],
    ['unknown', 'As Typed', 'As Typed'],
    ['pascal', '', ''],
  ])('%s of %j', async (format, text, expected) => {
    const { applyTextDisplayFormat } = await import('./store');
    expect(applyTextDisplayFormat(text, format)).toBe(expected);
  });
});
