/** The screens of the signed-in application and how paths map onto them. */
import { isCapabilityEnabled, userHasPermission, type AccessUser } from '../access';
import { isOwnWorkspace } from '../workspace/workspaces';
import type { MessageKey } from '../messages/types';

export interface ScreenEntry {
  id: string;
  path: string;
  permission?: string;
  capability?: string;
  ownShopOnly?: boolean;
  devOnly?: boolean;
}

export const SCREENS: readonly ScreenEntry[] = [
  { id: 'dashboard', path: '/dashboard', permission: 'view_dashboard' },
  { id: 'pos', path: '/pos', permission: 'make_sale', capability: 'pos' },
  { id: 'posOrders', path: '/pos/orders', permission: 'view_orders', capability: 'pos' },
  { id: 'sales', path: '/sales', permission: 'view_sales', capability: 'sales_invoices' },
  { id: 'catalog', path: '/catalog', permission: 'view_products' },
  { id: 'stocks', path: '/stocks', permission: 'view_inventory' },
  { id: 'purchases', path: '/purchases', permission: 'view_purchases' },
  { id: 'suppliers', path: '/suppliers', permission: 'view_suppliers' },
  { id: 'exchanges', path: '/exchanges', permission: 'view_exchanges', capability: 'exchanges' },
  { id: 'expenses', path: '/expenses', permission: 'view_expenses' },
  { id: 'accounts', path: '/accounts', permission: 'view_accounts', capability: 'accounts' },
  { id: 'payments', path: '/payments', permission: 'view_customers' },
  { id: 'customers', path: '/customers', permission: 'view_customers' },
  { id: 'reports', path: '/reports', permission: 'view_reports' },
  { id: 'users', path: '/users', permission: 'view_users' },
  { id: 'shifts', path: '/pos/shifts', permission: 'view_shifts', capability: 'pos' },
  { id: 'network', path: '/network', permission: 'manage_settings', ownShopOnly: true },
  { id: 'audit', path: '/audit', permission: 'view_audit_logs' },
  { id: 'recipes', path: '/recipes', permission: 'view_recipes', capability: 'manufacturing' },
  { id: 'account', path: '/account' },
  { id: 'settings', path: '/settings', permission: 'view_settings' },
  { id: 'ai', path: '/ai', permission: 'manage_settings', devOnly: true },
];

const byId = (id: string): ScreenEntry => {
  const found = SCREENS.find((s) => s.id === id);
  if (!found) throw new Error(`no screen ${id}`);
  return found;
};

export interface SidebarGroup {
  labelKey?: MessageKey;
  entries: ScreenEntry[];
}

const recipesIn = (path: string, id: string): ScreenEntry => ({ id, path, permission: 'view_recipes', capability: 'manufacturing' });

export const SIDEBAR_GROUPS: readonly SidebarGroup[] = [
  { entries: [byId('dashboard')] },
  { labelKey: 'nav.retail', entries: [byId('pos'), byId('posOrders')] },
  { labelKey: 'nav.sales', entries: [{ ...byId('sales'), id: 'salesInvoices' }, byId('customers')] },
  { labelKey: 'nav.stockGroup', entries: [byId('catalog'), byId('stocks')] },
  { labelKey: 'nav.purchases', entries: [byId('purchases'), byId('suppliers'), byId('exchanges')] },
  {
    labelKey: 'nav.manufacturing',
    entries: [recipesIn('/manufacturing/recipes', 'recipes'), recipesIn('/manufacturing/productions', 'productions')],
  },
  { labelKey: 'nav.reports', entries: [byId('reports')] },
  { labelKey: 'nav.accounting', entries: [byId('payments'), byId('expenses'), byId('accounts')] },
  { labelKey: 'nav.controlPanel', entries: [byId('shifts'), byId('users'), byId('network'), byId('audit'), byId('ai'), byId('account')] },
];

export function isEntryVisible(entry: ScreenEntry, user: AccessUser | null | undefined): boolean {
  // Development builds list the entries still being tried out; release builds list none of them.
  if (entry.devOnly && !__QM_DEV_TOOLS__) return false;
  if (entry.permission && !userHasPermission(user, entry.permission)) return false;
  if (entry.capability && !isCapabilityEnabled(entry.capability)) return false;
  if (entry.ownShopOnly && !isOwnWorkspace()) return false;
  return true;
}

const SEGMENT_SCREENS: Record<string, string> = {
  dashboard: 'dashboard', pos: 'pos', catalog: 'catalog', products: 'catalog', stocks: 'stocks', purchases: 'purchases',
  expenses: 'expenses', sales: 'sales', customers: 'customers', suppliers: 'suppliers', payments: 'payments',
  accounts: 'accounts', exchanges: 'exchanges', reports: 'reports', settings: 'settings', account: 'account',
  users: 'users', network: 'network', audit: 'audit', recipes: 'recipes', manufacturing: 'recipes', ai: 'ai',
};

export function screenForPath(path: string): string {
  if (path === '/pos/shifts' || path.startsWith('/pos/shifts/')) return 'shifts';
  if (path === '/pos/orders' || path.startsWith('/pos/orders/')) return 'posOrders';
  const segment = path.split('/').find(Boolean) ?? '';
  return SEGMENT_SCREENS[segment] ?? 'pos';
}

export const SUB_TABS: Readonly<Record<string, readonly string[]>> = {
  catalog: ['variants', 'brands', 'categories', 'promotions'],
  sales: ['invoices', 'returns'],
  purchases: ['invoices', 'returns'],
  customers: ['list', 'regions'],
  payments: ['customers', 'suppliers'],
  expenses: ['list', 'categories'],
  manufacturing: ['recipes', 'productions'],
};

const FULL_PAGE_PREFIXES = ['/import', '/recycle-bin', '/x/data-tools', '/x/diagnostics'];

export function isFullPagePath(path: string): boolean {
  return FULL_PAGE_PREFIXES.some((p) => path === p || path.startsWith(`${p}/`));
}

/** The active entry's screen id; none on full-page paths. */
export function activeScreen(path: string): string | null {
  return isFullPagePath(path) ? null : screenForPath(path);
}

/** Section memory: the last sub-tab path of each section, for the page's life. */
const remembered = new Map<string, string>();

export function rememberSubTab(path: string): void {
  const parts = path.split('/').filter(Boolean);
  const [section, tab] = parts;
  if (parts.length === 2 && section && tab && SUB_TABS[section]?.includes(tab)) remembered.set(section, path);
}

/** Where navigating to a section's entry goes: its remembered tab when there is one. */
export function targetFor(path: string): string {
  const parts = path.split('/').filter(Boolean);
  if (parts.length !== 1 || !parts[0]) return path;
  return remembered.get(parts[0]) ?? path;
}

export function forgetSubTabs(): void {
  remembered.clear();
}
