/**
 * View preferences of many screens (the start screen, widths, report
 * toggles, label settings), one map persisted in key-value storage. A
 * preference is addressed by a key and an optional scope (a user id or a
 * report slug); a missing entry reads as the key's default.
 */
import { useCallback } from 'react';
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { readKey, writeKey } from '../workspace/storage';

export const UI_PREF_DEFAULTS = {
  'app.startScreen': '',
  'app.sidebarWidth': 256,
  'pos.view': 'grid',
  'pos.cartWidth': 380,
  'pos.cashCounter.expanded': false,
  'reports.print.showCards': false,
  'reports.print.showAllRows': false,
  'reports.cashCount': false,
  'reports.tab': '',
  'reports.profitLoss.assumedMargin': 0,
  'reports.staff.incentiveBasis': 'revenue',
  'reports.staff.incentiveRate': 0,
  // Shown until switched off on the device, where the business tracks batches at all.
  'purchases.batchExpiry': true,
  'exchanges.batchExpiry': false,
  'barcodeLabels.symbology': 'CODE128',
  'barcodeLabels.preset': 'small',
  'barcodeLabels.showText': true,
  'barcodeLabels.showPrice': true,
  'barcodeLabels.showBusinessName': true,
  'barcodeLabels.widthPct': 100,
  'barcodeLabels.barHeightMm': 13,
  'barcodeLabels.codeLength': 12,
  'barcodeLabels.gapXMm': 4,
  'barcodeLabels.gapYMm': 0,
  'barcodeLabels.marginMm': 0,
  'barcodeLabels.columns': 0,
  'backup.intervalHours': 24,
  'backup.folder': '',
  'devtools.tab': 'perf',
  'devtools.pinned': false,
} as const;

export type UiPrefKey = keyof typeof UI_PREF_DEFAULTS;
type Widen<T> = T extends string ? string : T extends number ? number : T extends boolean ? boolean : T;
export type UiPrefValue<K extends UiPrefKey> = Widen<(typeof UI_PREF_DEFAULTS)[K]>;

interface UiPrefsState {
  values: Record<string, unknown>;
  set(stored: string, value: unknown): void;
  clear(stored: string): void;
  resetAll(): void;
}

const storedKey = (key: string, scope?: string) => (scope ? `${key}@${scope}` : key);

/** Old single-purpose keys folded into scoped preferences, once. */
const LEGACY_PREFS: readonly [string, UiPrefKey, string][] = [
  ['reports.salesInvoices.showCashCount', 'reports.cashCount', 'sales-invoices'],
  ['reports.collectionSheet.showCashCount', 'reports.cashCount', 'customer-ledger'],
];

function migrateLegacy(state: UiPrefsState | undefined): void {
  if (!state) return;
  for (const [oldKey, key, scope] of LEGACY_PREFS) {
    try {
      const old = localStorage.getItem(oldKey);
      if (old === null) continue;
      const target = storedKey(key, scope);
      if (!(target in state.values)) state.set(target, old === '1');
      localStorage.removeItem(oldKey);
    } catch {
      // a storage error skips this pair
    }
  }
}

export const useUiPrefsStore = create<UiPrefsState>()(
  persist(
    (set) => ({
      values: {},
      set: (stored, value) => {
        set((s) => ({ values: { ...s.values, [stored]: value } }));
      },
      clear: (stored) => {
        set((s) => ({ values: Object.fromEntries(Object.entries(s.values).filter(([k]) => k !== stored)) }));
      },
      resetAll: () => {
        set({ values: {} });
      },
    }),
    {
      name: 'ui-prefs',
      version: 1,
      storage: createJSONStorage(() => localStorage),
      partialize: (s) => ({ values: s.values }),
      onRehydrateStorage: () => migrateLegacy,
    },
  ),
);

export function getUiPref<K extends UiPrefKey>(key: K, scope?: string): UiPrefValue<K> {
  const values = useUiPrefsStore.getState().values;
  const stored = storedKey(key, scope);
  return (stored in values ? values[stored] : UI_PREF_DEFAULTS[key]) as UiPrefValue<K>;
}

export function setUiPref<K extends UiPrefKey>(key: K, value: UiPrefValue<K>, scope?: string): void {
  useUiPrefsStore.getState().set(storedKey(key, scope), value);
}

export function clearUiPref(key: UiPrefKey, scope?: string): void {
  useUiPrefsStore.getState().clear(storedKey(key, scope));
}

/** The current value and its setter; re-renders when the value changes. */
export function useUiPref<K extends UiPrefKey>(key: K, scope?: string): [UiPrefValue<K>, (value: UiPrefValue<K>) => void] {
  const stored = storedKey(key, scope);
  const value = useUiPrefsStore((s) => (stored in s.values ? s.values[stored] : UI_PREF_DEFAULTS[key])) as UiPrefValue<K>;
  const setter = useCallback((next: UiPrefValue<K>) => {
    useUiPrefsStore.getState().set(stored, next);
  }, [stored]);
  return [value, setter];
}

// ---- the device's role in its organisation

const PRIMARY_KEY = 'quillmer-is-primary-device';

export function setPrimaryDevice(primary: boolean): void {
  // The flag only decides whether the branch picker is offered; a refused write is no harm.
  writeKey(PRIMARY_KEY, primary ? 'true' : 'false');
}

/** A storage that cannot be read counts as not primary. */
export function isPrimaryDevice(): boolean {
  return readKey(PRIMARY_KEY) === 'true';
}

const IN_ORGANIZATION_KEY = 'quillmer-in-organization';

/** Whether this shop belongs to an organisation, as the account service last said. */
export function setInOrganizationFlag(inOrganization: boolean): void {
  writeKey(IN_ORGANIZATION_KEY, inOrganization ? 'true' : 'false');
}

export function isInOrganizationFlag(): boolean {
  return readKey(IN_ORGANIZATION_KEY) === 'true';
}

/** Shops are collected on the business's main device only, never on a counter of another device. */
export function canManageShops(): boolean {
  return readKey('quillmer-lan-mode') !== 'client' && isPrimaryDevice();
}
