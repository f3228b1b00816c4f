// @vitest-environment jsdom
/**
 * The import preview's serial-tracked devices: when the business has serial
 * tracking off, it says the import turns it on; with it on, it says nothing
 * of the kind. In English and in Urdu.
 */
import { cleanup, render } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { DEFAULT_FEATURES, useBusinessSettingsStore } from '../../../access';
import { createMemoryLocaleSource, loadCatalogue, resetLocaleSource, setLocaleSource } from '../../../i18n';
import type { en } from '../../../messages/en';
import { ur as urdu } from '../../../messages/ur';
import type { EntityPlan, ImportPlan } from '../types';
import { ImportPreview } from './panels';

const ur = urdu as typeof en;
const none: EntityPlan = { create: 0, fill: 0, change: 0, skip: 0, error: 0, rows: [] };
const plan = {
  products: { ...none, create: 1 },
  customers: none,
  suppliers: none,
  serialGroups: [{ label: 'Phone Y · 64 GB', units: 2, conditions: [{ condition: 'new', count: 2 }], existing: false }],
  serialUnits: 2,
  newBrands: [],
  newCategories: [],
  newRegions: [],
  newExpenseCategories: [],
  openingStockLines: 0,
  openingBalanceLines: 0,
  matchedById: false,
  refused: new Map(),
} as unknown as ImportPlan;

const serialsOn = (enabled: boolean) => {
  useBusinessSettingsStore.setState({ features: { ...DEFAULT_FEATURES, serializedInventory: { ...DEFAULT_FEATURES.serializedInventory, enabled } } });
};

beforeAll(async () => {
  await loadCatalogue('ur');
});

afterEach(() => {
  cleanup();
  resetLocaleSource();
  serialsOn(DEFAULT_FEATURES.serializedInventory.enabled);
});

describe('the devices of an import', () => {
  it.each([
    ['en', 'Serial tracking will be turned on for these items.'],
    ['ur', ur.importData.preview.serialWillEnable],
  ])('say serial tracking will be turned on while it is off (%s)', (lang, text) => {
    if (lang === 'ur') setLocaleSource(createMemoryLocaleSource('ur'));
    serialsOn(false);
    const off = render(<ImportPreview plan={plan} applyChanges={false} />);
    expect(off.container.querySelector('[data-serial-will-enable]')?.textContent).toBe(text);
    off.unmount();

    serialsOn(true);
    const on = render(<ImportPreview plan={plan} applyChanges={false} />);
    expect(on.container.querySelector('[data-serial-will-enable]')).toBeNull();
    expect(on.container.textContent).not.toContain(text);
  });
});
