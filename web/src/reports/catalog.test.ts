/**
 * The report catalogue: badges by the channels the business sells
 * through, which cards a user sees (permissions, capabilities, feature
 * switches, serial units on record), the route gates behind them, and the
 * palette's report commands. Serial-unit presence is read from a real
 * database.
 */
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import {
  canAccessRoute,
  encodeClassification,
  installPermissionRegistry,
  resetActiveCapabilities,
  resetPermissionRegistry,
  setActiveCapabilities,
} from '../access';
import { DEFAULT_FEATURES, type BusinessFeatures } from '../access/businessSettings';
import { allowedCommands, PALETTE_COMMANDS } from '../shell/palette/commands';
import { findReport, REPORT_CATALOG, reportBadge, serialUnitsAvailable, useSerialUnitsPresenceStore, visibleReports } from './catalog';
import { freshReportDatabase, writeItem, writeSerialUnit } from './testing';

startFileNativeServer();

const admin = { id: 'u-a', role: 'admin' };
const reader = { id: 'u-r', role: 'reader' };

const withFeatures = (patch: Partial<{ buyers: boolean; serials: boolean; controlled: boolean }>): BusinessFeatures => ({
  ...structuredClone(DEFAULT_FEATURES),
  buyerDetails: { ...DEFAULT_FEATURES.buyerDetails, enabled: patch.buyers ?? false },
  serializedInventory: { ...DEFAULT_FEATURES.serializedInventory, enabled: patch.serials ?? false },
  controlledItems: { enabled: patch.controlled ?? false },
});

const retail = (overrides: Record<string, boolean>) => {
  setActiveCapabilities(encodeClassification({ models: ['retail'], types: [] }), overrides);
};

function entry(slug: string) {
  const found = findReport(slug);
  if (!found) throw new Error(`no report ${slug}`);
  return found;
}

afterEach(() => {
  resetActiveCapabilities();
  resetPermissionRegistry();
  useSerialUnitsPresenceStore.setState({ serialUnits: null, loading: false });
});

describe('the catalogue', () => {
  it('lists the 18 reports in order, each with title and description keys of one stem', () => {
    expect(REPORT_CATALOG.map((r) => r.slug)).toEqual([
      'sales-summary',
      'product-performance',
      'staff-performance',
      'brand-sales',
      'sales-invoices',
      'customer-ledger',
      'customer-purchases',
      'buyers',
      'transactions',
      'profit-loss',
      'expenses',
      'purchases',
      'exchanges',
      'supplier-ledger',
      'stock-tracking',
      'serial-units',
      'controlled-register',
      'special-reports',
    ]);
    for (const r of REPORT_CATALOG) expect(r.description).toBe(r.title.replace(/\.title$/, '.description'));
    expect(findReport('expenses')?.url).toBe('/expenses');
    expect(findReport('special-reports')?.url).toBe('/reports/special');
    expect(findReport('nope')).toBeUndefined();
  });

  it.each([
    [true, true, 'reports.badges.posB2b', 'reports.badges.pos'],
    [true, false, 'reports.badges.pos', 'reports.badges.pos'],
    [false, true, 'reports.badges.b2b', undefined],
    [false, false, undefined, undefined],
  ])('with pos %s and sales_invoices %s the badges are %s (both channels) and %s (counter only)', (pos, invoices, both, counter) => {
    retail({ pos, sales_invoices: invoices });
    expect(reportBadge(entry('sales-summary'))).toBe(both);
    expect(reportBadge(entry('buyers'))).toBe(counter);
    // A fixed badge ignores the channels.
    expect(reportBadge(entry('transactions'))).toBe('reports.badges.financial');
  });
});

describe('who sees which card', () => {
  it('a user with view_reports but not view_purchases sees no purchases card and is refused its route', () => {
    installPermissionRegistry([{ key: 'reader', permissions: ['view_reports'], full_access: false }]);
    const slugs = visibleReports(reader, DEFAULT_FEATURES).map((r) => r.slug);
    expect(slugs).not.toContain('purchases');
    expect(slugs).not.toContain('expenses');
    expect(slugs).toContain('sales-summary');
    expect(canAccessRoute(reader, '/reports/purchases')).toBe(false);
    expect(canAccessRoute(reader, '/reports/supplier-ledger')).toBe(true);
    installPermissionRegistry([{ key: 'reader', permissions: ['view_purchases'], full_access: false }]);
    expect(canAccessRoute(reader, '/reports/purchases')).toBe(true);
    expect(canAccessRoute(reader, '/reports/sales-summary')).toBe(false);
  });

  it('feature switches hide cards and palette commands but never the routes', () => {
    const off = withFeatures({});
    const on = withFeatures({ buyers: true, controlled: true });
    const gated = ['buyers', 'controlled-register'];
    expect(visibleReports(admin, off).map((r) => r.slug)).not.toEqual(expect.arrayContaining(gated));
    expect(visibleReports(admin, on).map((r) => r.slug)).toEqual(expect.arrayContaining(gated));
    const commandIds = (features: BusinessFeatures) => allowedCommands(admin, PALETTE_COMMANDS, features).map((c) => c.id);
    expect(commandIds(off)).not.toContain('report-buyers');
    expect(commandIds(on)).toEqual(expect.arrayContaining(['report-buyers', 'report-controlled-register']));
    for (const path of ['/reports/buyers', '/reports/controlled-register', '/reports/serial-units']) expect(canAccessRoute(admin, path)).toBe(true);
  });

  it('gives every report a palette command with its slug words, own keywords and "report"', () => {
    const purchases = PALETTE_COMMANDS.find((c) => c.id === 'report-purchases');
    expect(purchases).toMatchObject({ path: '/reports/purchases', labelKey: 'reports.purchases.title', permission: 'view_purchases', group: 'report' });
    expect(purchases?.keywords.slice(0, 3)).toEqual(['purchases', 'purchase', 'purchases']);
    expect(purchases?.keywords.slice(-2)).toEqual(['report', 'reports']);
    expect(PALETTE_COMMANDS.find((c) => c.id === 'report-profit-loss')?.keywords).toEqual(['profit', 'loss', 'report', 'reports']);
    // One command per report, and the collection sheet among them (a dialog, not a report page).
    const reportGroup = PALETTE_COMMANDS.filter((c) => c.group === 'report').map((c) => c.id);
    expect(reportGroup.filter((id) => id !== 'collection-sheet')).toEqual(REPORT_CATALOG.map((r) => `report-${r.slug}`));
    expect(reportGroup).toContain('collection-sheet');
  });
});

describe('serial units on record', () => {
  beforeAll(async () => {
    await freshReportDatabase(switchToMigratedDatabase);
  });

  it('keeps the serial-units card hidden until the first unit exists and the index asks again', async () => {
    const features = withFeatures({ serials: true });
    const shown = () => visibleReports(admin, features).some((r) => r.slug === 'serial-units');
    // The first question goes out in the background and finds nothing.
    expect(serialUnitsAvailable()).toBe(false);
    await expect.poll(() => useSerialUnitsPresenceStore.getState().serialUnits).toBe(false);
    expect(shown()).toBe(false);

    const { variantId } = await writeItem({ name: 'Handset' });
    await writeSerialUnit(variantId, 'IMEI-0001', { deleted_at: '2024-03-02 00:00:00' });
    await useSerialUnitsPresenceStore.getState().refresh();
    expect(shown()).toBe(false);

    await writeSerialUnit(variantId, 'IMEI-0002');
    expect(shown()).toBe(false);
    await useSerialUnitsPresenceStore.getState().refresh();
    expect(shown()).toBe(true);
    // Switched off, a recorded unit does not bring the card back.
    expect(visibleReports(admin, withFeatures({})).some((r) => r.slug === 'serial-units')).toBe(false);
  });
});
