/**
 * The device's own settings: language, the look of the interface, the last
 * settings section and the local-network mode. The persisted part lives in
 * this device's `meta` row, so it travels with the database and is separate
 * per workspace; the values needed before the database opens are mirrored
 * to key-value storage.
 */
import { eq } from 'drizzle-orm';
import { useCallback } from 'react';
import { create } from 'zustand';
import { db } from '../data/database';
import { schema } from '../data/schema';
import { clearDeviceCache, getDeviceId } from '../data/identity';
import {
  autoArabicFont,
  DEFAULT_LATIN_FONT,
  DEFAULT_MONO_FONT,
  isLatinFont,
  SCRIPT_DEFAULT_FONTS,
} from '../i18n/fonts';
import { DEFAULT_TEXT_DISPLAY_FORMAT, formatDisplayText, type TextDisplayFormat } from '../lib/textFormat';
import { setLocaleSource } from '../i18n/locale';
import { readKey, removeKey, writeKey } from '../workspace/storage';
import { getActiveWorkspaceId, isOwnWorkspace } from '../workspace/workspaces';
import { invoke } from '../host';

export type ThemeChoice = 'light' | 'dark' | 'system';
export type FontSizeChoice = 'sm' | 'md' | 'lg' | 'xl';
export type { TextDisplayFormat };
export type LanMode = 'standalone' | 'server' | 'client';

/** The fields written to `settings_json`, in this order. */
export const PERSISTED_FIELDS = [
  'theme',
  'fontSize',
  'fontLatin',
  'fontArabic',
  'fontArabicAuto',
  'fontMono',
  'textDisplayFormat',
  'locale',
  'activeTab',
] as const;

export interface DeviceSettings {
  theme: ThemeChoice;
  fontSize: FontSizeChoice;
  fontLatin: string;
  fontArabic: string;
  fontArabicAuto: boolean;
  fontMono: string;
  textDisplayFormat: TextDisplayFormat;
  locale: string;
  activeTab: string | null;
  settingsHighlight: string | null;
  lanMode: LanMode;
  serverHost: string;
  sessionToken: string | null;
}

export interface SettingsActions {
  setTheme(theme: ThemeChoice): void;
  setFontSize(size: FontSizeChoice): void;
  setFontLatin(font: string): void;
  setFontMono(font: string): void;
  setFontArabic(font: string): void;
  setTextDisplayFormat(format: TextDisplayFormat): void;
  setActiveTab(tab: string | null): void;
  setSettingsHighlight(id: string | null): void;
  setLocale(locale: string): void;
  applyAutoArabicFont(country?: string | null): void;
  setLanMode(mode: LanMode): void;
  setServerHost(host: string): void;
  setSessionToken(token: string | null): void;
}

export type SettingsState = DeviceSettings & SettingsActions;

const LOCALE_KEY = 'quillmer-locale';
const LAN_MODE_KEY = 'quillmer-lan-mode';
const SERVER_HOST_KEY = 'quillmer-server-host';
/**
 * Only a flag that a session token exists: the token itself is a
 * credential and never goes into key-value storage.
 */
const SESSION_TOKEN_FLAG_KEY = 'quillmer-session-token';

/** The storage entries that decide the language and the place of this device's sign-in. */
export const SIGN_IN_PLACE_KEYS = [LOCALE_KEY, LAN_MODE_KEY, SERVER_HOST_KEY, SESSION_TOKEN_FLAG_KEY] as const;

function asLanMode(value: string | null): LanMode {
  return value === 'server' || value === 'client' ? value : 'standalone';
}

export function defaultSettings(): DeviceSettings {
  const locale = readKey(LOCALE_KEY) ?? 'en';
  return {
    theme: 'system',
    fontSize: 'md',
    fontLatin: DEFAULT_LATIN_FONT,
    // The first renders, before the stored record is read, already use the
    // script font of the language kept on this device.
    fontArabic: SCRIPT_DEFAULT_FONTS[locale] ?? 'Noto Nastaliq Urdu',
    fontArabicAuto: true,
    fontMono: DEFAULT_MONO_FONT,
    textDisplayFormat: DEFAULT_TEXT_DISPLAY_FORMAT,
    locale,
    activeTab: null,
    settingsHighlight: null,
    lanMode: asLanMode(readKey(LAN_MODE_KEY)),
    serverHost: readKey(SERVER_HOST_KEY) ?? '',
    sessionToken: null,
  };
}

type Persisted = Pick<DeviceSettings, (typeof PERSISTED_FIELDS)[number]>;

function persistedPart(state: DeviceSettings): Persisted {
  const out: Record<string, unknown> = {};
  for (const field of PERSISTED_FIELDS) out[field] = state[field];
  return out as unknown as Persisted;
}

/** The load's fix-ups, in order, on the loaded state (memory only). */
export function fixUpLoaded(state: DeviceSettings): DeviceSettings {
  const next = { ...state };
  if (!isLatinFont(next.fontLatin)) next.fontLatin = DEFAULT_LATIN_FONT;
  if (!isLatinFont(next.fontMono)) next.fontMono = DEFAULT_MONO_FONT;
  const localLocale = readKey(LOCALE_KEY);
  if (localLocale) next.locale = localLocale;
  else if (next.locale) writeKey(LOCALE_KEY, next.locale);
  const scriptFont = SCRIPT_DEFAULT_FONTS[next.locale];
  if (scriptFont) {
    const otherDefault =
      (next.locale === 'ar' && next.fontArabic === SCRIPT_DEFAULT_FONTS.ur) ||
      (next.locale === 'ur' && next.fontArabic === SCRIPT_DEFAULT_FONTS.ar);
    if (next.fontArabicAuto || otherDefault) next.fontArabic = scriptFont;
  }
  return next;
}

// ---- persistence: saves wait for the load, so a change made while the
// database opens never overwrites the stored record with defaults.

let loading: Promise<void> | undefined;
let loaded = false;
/** Fields changed before the load finished: they win over the stored record. */
const changedBeforeLoad = new Set<keyof DeviceSettings>();
let saveChain: Promise<void> = Promise.resolve();

async function saveNow(state: DeviceSettings): Promise<void> {
  try {
    const deviceId = await getDeviceId();
    if (!deviceId) return;
    await db
      .update(schema.meta)
      .set({ settings_json: JSON.stringify(persistedPart(state)) })
      .where(eq(schema.meta.device_id, deviceId));
  } catch (err) {
    console.warn('[settings.service] Failed to save settings:', err);
  }
}

function scheduleSave(): void {
  if (!loaded) return; // the load saves once it has merged
  const state = useSettingsStore.getState();
  saveChain = saveChain.then(() => saveNow(state));
}

async function readStored(): Promise<Partial<DeviceSettings> | undefined> {
  const deviceId = await getDeviceId();
  if (!deviceId) return undefined;
  const rows = await db
    .select({ settings: schema.meta.settings_json })
    .from(schema.meta)
    .where(eq(schema.meta.device_id, deviceId))
    .limit(1);
  const row = rows[0];
  if (!row) return undefined;
  if (!row.settings) return {};
  const parsed: unknown = JSON.parse(row.settings);
  return parsed !== null && typeof parsed === 'object' ? (parsed) : {};
}

/** Loads the stored record once (after the schema is ready); later calls share it. */
export function loadSettings(): Promise<void> {
  loading ??= (async () => {
    let stored: Partial<DeviceSettings> | undefined;
    try {
      stored = await readStored();
    } catch (err) {
      console.warn('[settings.service] Failed to load settings:', err);
    }
    const current = useSettingsStore.getState();
    const merged: DeviceSettings = { ...current };
    if (stored) {
      for (const field of PERSISTED_FIELDS) {
        if (field in stored && !changedBeforeLoad.has(field)) {
          (merged as unknown as Record<string, unknown>)[field] = stored[field];
        }
      }
    }
    useSettingsStore.setState(fixUpLoaded(merged));
    loaded = true;
    if (changedBeforeLoad.size > 0) scheduleSave();
    changedBeforeLoad.clear();
  })();
  return loading;
}

/** Waits for the saves issued so far (tests, and before a reload). */
export function flushSettingsSaves(): Promise<void> {
  return saveChain;
}

// ---- the store

type SetState = (partial: Partial<DeviceSettings>) => void;

function persistingSetter(set: SetState): SetState {
  return (partial) => {
    set(partial);
    if (!loaded) for (const field of Object.keys(partial)) changedBeforeLoad.add(field as keyof DeviceSettings);
    if (Object.keys(partial).some((f) => (PERSISTED_FIELDS as readonly string[]).includes(f))) scheduleSave();
  };
}

export const useSettingsStore = create<SettingsState>()((rawSet, get) => {
  const set = persistingSetter((partial) => {
    rawSet(partial);
  });
  return {
    ...defaultSettings(),
    setTheme: (theme) => {
      set({ theme });
    },
    setFontSize: (fontSize) => {
      set({ fontSize });
    },
    setFontLatin: (fontLatin) => {
      set({ fontLatin });
    },
    setFontMono: (fontMono) => {
      set({ fontMono });
    },
    setFontArabic: (fontArabic) => {
      set({ fontArabic, fontArabicAuto: false });
    },
    setTextDisplayFormat: (textDisplayFormat) => {
      set({ textDisplayFormat });
    },
    setActiveTab: (activeTab) => {
      set({ activeTab });
    },
    setSettingsHighlight: (settingsHighlight) => {
      set({ settingsHighlight });
    },
    setLocale: (locale) => {
      writeKey(LOCALE_KEY, locale);
      const scriptFont = SCRIPT_DEFAULT_FONTS[locale];
      set(scriptFont ? { locale, fontArabic: scriptFont, fontArabicAuto: true } : { locale });
    },
    applyAutoArabicFont: (country) => {
      const state = get();
      if (!state.fontArabicAuto) return;
      const font = autoArabicFont(state.locale, country);
      if (font !== state.fontArabic) set({ fontArabic: font });
    },
    setLanMode: (lanMode) => {
      writeKey(LAN_MODE_KEY, lanMode);
      if (lanMode === 'client') {
        removeKey('quillmer-local-business-id');
        removeKey('business_id');
        if (isOwnWorkspace() && typeof document !== 'undefined') {
          document.cookie = 'business_id=; expires=Thu, 01 Jan 1970 00:00:00 GMT; path=/; SameSite=Lax';
        }
      } else {
        removeKey('quillmer-client-business-id');
      }
      set({ lanMode });
      clearDeviceCache();
    },
    setServerHost: (serverHost) => {
      writeKey(SERVER_HOST_KEY, serverHost);
      removeKey('quillmer-client-business-id');
      set({ serverHost });
      clearDeviceCache();
    },
    setSessionToken: (sessionToken) => {
      if (sessionToken) writeKey(SESSION_TOKEN_FLAG_KEY, '1');
      else removeKey(SESSION_TOKEN_FLAG_KEY);
      set({ sessionToken: sessionToken ?? null });
      storeSessionToken(sessionToken ?? '');
    },
  };
});

// ---- the counter's session token

let tokenWrites: Promise<unknown> = Promise.resolve();

/** Writes in the order they were asked for; an empty token clears the entry. A failure is logged, never thrown. */
function storeSessionToken(token: string): void {
  tokenWrites = tokenWrites
    .then(() => invoke('set_lan_session_token', { token, workspace: getActiveWorkspaceId() }))
    .catch((err: unknown) => {
      console.warn('[settings] session token not kept:', err instanceof Error ? err.message : String(err));
    });
}

/** Waits for the token writes issued so far (before a reload, and in tests). */
export function flushSessionTokenWrites(): Promise<unknown> {
  return tokenWrites;
}

/**
 * Reads the counter's session token back from the credential store when
 * the flag says one was kept; a flag without a token is dropped. A failed
 * read leaves the store without a token (the sign-in to the server shows).
 */
export async function loadSessionToken(): Promise<void> {
  if (readKey(SESSION_TOKEN_FLAG_KEY) === null) return;
  let token: string | null = null;
  try {
    token = await invoke<string | null>('get_lan_session_token', { workspace: getActiveWorkspaceId() });
  } catch (err) {
    console.warn('[settings] session token not read:', err instanceof Error ? err.message : String(err));
  }
  if (typeof token === 'string' && token) useSettingsStore.setState({ sessionToken: token });
  else removeKey(SESSION_TOKEN_FLAG_KEY);
}

// The message lookup follows the store's language.
setLocaleSource({
  get: () => useSettingsStore.getState().locale,
  subscribe: (listener) => useSettingsStore.subscribe(listener),
});

// ---- text display format

/** Applies a display format (the device's, unless one is given) to a name; "" for an empty value. */
export function applyTextDisplayFormat(
  text: string | null | undefined,
  format: string = useSettingsStore.getState().textDisplayFormat,
): string {
  return formatDisplayText(text, format);
}

/** The same, bound to the current format; re-renders when it changes. */
export function useTextDisplayFormat(): (text: string | null | undefined) => string {
  const format = useSettingsStore((s) => s.textDisplayFormat);
  return useCallback((text: string | null | undefined) => applyTextDisplayFormat(text, format), [format]);
}
