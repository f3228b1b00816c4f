/**
 * Which screens a user may open: one rule per path prefix, the first match
 * deciding, and the screens a user may land on after signing in.
 */
import type { MessageKey } from '../messages/types';
import { isOwnWorkspace } from '../workspace/workspaces';
import { isCapabilityEnabled } from './capabilities';
import type { AccessUser } from './currentUser';
import { userHasPermission } from './permissions';

export interface RouteRule {
  prefix: string;
  permission: string;
  capability?: string;
  ownWorkspaceOnly?: boolean;
}

const rule = (prefix: string, permission: string, capability?: string): RouteRule =>
  capability ? { prefix, permission, capability } : { prefix, permission };

/** More specific prefixes stand before the shorter ones that contain them. */
export const ROUTE_PERMISSIONS: readonly RouteRule[] = Object.freeze([
  rule('/dashboard', 'view_dashboard'),
  rule('/pos/orders', 'view_orders', 'pos'),
  rule('/pos/shifts', 'view_shifts', 'pos'),
  rule('/pos', 'make_sale', 'pos'),
  rule('/catalog/promotions', 'view_promotions'),
  rule('/catalog', 'view_products'),
  rule('/products', 'view_products'),
  rule('/stocks', 'view_inventory'),
  rule('/import', 'import_data'),
  rule('/sales/new', 'manage_sales', 'sales_invoices'),
  rule('/sales/edit', 'manage_sales', 'sales_invoices'),
  rule('/sales', 'view_sales', 'sales_invoices'),
  rule('/customers', 'view_customers'),
  rule('/payments/suppliers', 'view_suppliers'),
  rule('/payments', 'view_customers'),
  rule('/purchases/returns', 'view_purchases'),
  rule('/purchases/new', 'manage_purchases'),
  rule('/purchases/edit', 'manage_purchases'),
  rule('/purchases', 'view_purchases'),
  rule('/suppliers', 'view_suppliers'),
  rule('/exchanges/new', 'manage_exchanges', 'exchanges'),
  rule('/exchanges', 'view_exchanges', 'exchanges'),
  rule('/expenses', 'view_expenses'),
  rule('/accounts', 'view_accounts', 'accounts'),
  rule('/manufacturing', 'view_recipes', 'manufacturing'),
  rule('/recipes', 'view_recipes', 'manufacturing'),
  rule('/reports/sales-invoices', 'view_reports', 'sales_invoices'),
  rule('/reports/brand-sales', 'view_reports', 'sales_invoices'),
  rule('/reports/special', 'view_reports', 'distributor_exports'),
  rule('/reports/controlled-register', 'view_reports'),
  rule('/reports/buyers', 'view_reports'),
  rule('/reports/serial-units', 'view_reports'),
  rule('/reports/purchases', 'view_purchases'),
  rule('/reports/exchanges', 'view_reports', 'exchanges'),
  rule('/reports', 'view_reports'),
  rule('/users', 'view_users'),
  { prefix: '/network', permission: 'manage_settings', ownWorkspaceOnly: true },
  rule('/ai', 'manage_settings'),
  rule('/audit', 'view_audit_logs'),
  rule('/recycle-bin', 'restore_deleted'),
  rule('/settings', 'view_settings'),
  rule('/x/data-tools', 'manage_settings'),
  rule('/x/diagnostics', 'manage_settings'),
]);

export interface LandingEntry {
  path: string;
  labelKey: MessageKey;
}

/** The screens a user may land on, in order of preference. */
export const LANDING_ORDER: readonly LandingEntry[] = Object.freeze([
  { path: '/dashboard', labelKey: 'nav.dashboard' },
  { path: '/pos', labelKey: 'nav.pos' },
  { path: '/sales', labelKey: 'nav.sales' },
  { path: '/customers', labelKey: 'nav.customers' },
  { path: '/stocks', labelKey: 'nav.stocks' },
  { path: '/catalog', labelKey: 'nav.catalog' },
  { path: '/purchases', labelKey: 'nav.purchases' },
  { path: '/suppliers', labelKey: 'nav.suppliers' },
  { path: '/manufacturing/recipes', labelKey: 'nav.recipes' },
  { path: '/reports', labelKey: 'nav.reports' },
  { path: '/expenses', labelKey: 'nav.expenses' },
  { path: '/accounts', labelKey: 'nav.accounts' },
  { path: '/payments', labelKey: 'nav.payments' },
  { path: '/users', labelKey: 'nav.users' },
  { path: '/settings', labelKey: 'nav.settings' },
  { path: '/account', labelKey: 'nav.account' },
] satisfies LandingEntry[]);

/** "" and "/" are "/"; otherwise trailing slashes go (only slashes: "/"). */
export function normaliseRoutePath(path: string): string {
  if (path === '' || path === '/') return '/';
  const trimmed = path.replace(/\/+$/, '');
  return trimmed === '' ? '/' : trimmed;
}

/** The deciding rule: its prefix is the path, or the path continues after it with "/". */
export function findRouteRule(path: string): RouteRule | undefined {
  const normalised = normaliseRoutePath(path);
  return ROUTE_PERMISSIONS.find((r) => normalised === r.prefix || normalised.startsWith(`${r.prefix}/`));
}

export function canAccessRoute(user: AccessUser | null | undefined, path: string): boolean {
  const found = findRouteRule(path);
  if (!found) return true;
  if (found.capability && !isCapabilityEnabled(found.capability)) return false;
  if (found.ownWorkspaceOnly && !isOwnWorkspace()) return false;
  return userHasPermission(user, found.permission);
}
