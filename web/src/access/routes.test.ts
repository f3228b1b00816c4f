import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installMemoryStorage } from '../../test/database';
import {
  LANDING_ORDER,
  ROUTE_PERMISSIONS,
  canAccessRoute,
  encodeClassification,
  findRouteRule,
  installPermissionRegistry,
  normaliseRoutePath,
  resetActiveCapabilities,
  resetPermissionRegistry,
  setActiveCapabilities,
} from '.';

installMemoryStorage();

const cashier = { id: 'u-c', role: 'cashier' };
const admin = { id: 'u-a', role: 'admin' };
const custom = { id: 'u-x', role: 'stock-keeper' };

beforeEach(() => {
  localStorage.clear();
});
afterEach(() => {
  resetActiveCapabilities();
  resetPermissionRegistry();
});

describe('route rules', () => {
  it('has 43 rules, each more specific prefix before any prefix that contains it', () => {
    expect(ROUTE_PERMISSIONS).toHaveLength(43);
    expect(LANDING_ORDER).toHaveLength(16);
    ROUTE_PERMISSIONS.forEach((rule, i) => {
      const shadowedBy = ROUTE_PERMISSIONS.slice(0, i).find((earlier) => rule.prefix.startsWith(`${earlier.prefix}/`));
      expect(shadowedBy).toBeUndefined();
    });
  });

  it.each([
    ['', '/'],
    ['/', '/'],
    ['///', '/'],
    ['/pos/', '/pos'],
    ['/pos//', '/pos'],
  ])('normalises %j to %j', (path, normalised) => {
    expect(normaliseRoutePath(path)).toBe(normalised);
  });

  it.each([
    ['/pos/orders/123', 'view_orders', 'pos'],
    ['/pos/', 'make_sale', 'pos'],
    ['/sales', 'view_sales', 'sales_invoices'],
    ['/sales/new', 'manage_sales', 'sales_invoices'],
    ['/sales/edit/42', 'manage_sales', 'sales_invoices'],
    ['/payments', 'view_customers', undefined],
    ['/payments/suppliers', 'view_suppliers', undefined],
    ['/reports/purchases', 'view_purchases', undefined],
    ['/reports/special', 'view_reports', 'distributor_exports'],
    ['/reports/profit-loss', 'view_reports', undefined],
    ['/ai/models', 'manage_settings', undefined],
    ['/x/diagnostics', 'manage_settings', undefined],
  ])('%s needs %s (capability %s)', (path, permission, capability) => {
    const found = findRouteRule(path);
    expect(found?.permission).toBe(permission);
    expect(found?.capability).toBe(capability);
  });

  it.each(['/posters', '/account', '/x', '/reportsx'])('%s matches no rule and is open', (path) => {
    expect(findRouteRule(path)).toBeUndefined();
    expect(canAccessRoute(custom, path)).toBe(true);
  });
});

describe('canAccessRoute', () => {
  it('before the first registry load: a cashier opens /pos but not /reports; a custom role only open screens', () => {
    expect(canAccessRoute(cashier, '/pos')).toBe(true);
    expect(canAccessRoute(cashier, '/reports')).toBe(false);
    expect(canAccessRoute(custom, '/pos')).toBe(false);
    expect(canAccessRoute(custom, '/account')).toBe(true);
    expect(canAccessRoute(null, '/pos')).toBe(false);
  });

  it('follows the loaded role rows', () => {
    installPermissionRegistry([{ key: 'stock-keeper', permissions: ['view_inventory'], full_access: false }]);
    expect(canAccessRoute(custom, '/stocks')).toBe(true);
    expect(canAccessRoute(custom, '/catalog')).toBe(false);
  });

  it('refuses a screen whose capability is off, even to an admin', () => {
    setActiveCapabilities(encodeClassification({ models: ['wholesale'], types: [] }), {});
    expect(canAccessRoute(admin, '/pos')).toBe(false);
    expect(canAccessRoute(admin, '/sales')).toBe(true);
    expect(canAccessRoute(admin, '/reports/special')).toBe(false);
    expect(canAccessRoute(admin, '/exchanges')).toBe(false);
  });

  it('refuses /network outside the own workspace, even to an admin; other rules ignore the workspace', () => {
    expect(canAccessRoute(admin, '/network')).toBe(true);
    localStorage.setItem('quillmer-active-workspace', 'branch-2');
    expect(canAccessRoute(admin, '/network')).toBe(false);
    expect(canAccessRoute(admin, '/settings')).toBe(true);
  });

  it('lands a cashier on /pos, and on the next allowed entry once pos is switched off', () => {
    const landing = (user: typeof cashier) => LANDING_ORDER.find((entry) => canAccessRoute(user, entry.path))?.path;
    installPermissionRegistry([{ key: 'cashier', permissions: ['make_sale', 'view_sales', 'view_settings'], full_access: false }]);
    expect(landing(cashier)).toBe('/pos');
    setActiveCapabilities(encodeClassification({ models: ['wholesale'], types: [] }), {});
    expect(landing(cashier)).toBe('/sales');
    expect(landing(custom)).toBe('/account');
  });
});
