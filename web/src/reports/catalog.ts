/**
 * The one list of the reports the system offers, their groups and badges,
 * and who may see each card. The list is static; what a user sees of it
 * depends on their permissions, the business's capabilities, its feature
 * switches and, for serial units, whether any unit has been recorded.
 * Feature switches only hide cards and palette commands: the route rules
 * of access/routes.ts alone decide who may open a report's address.
 */
import {
  ArrowLeftRight,
  BadgeCheck,
  BarChart3,
  Boxes,
  FileSpreadsheet,
  FileText,
  Package,
  PieChart,
  Receipt,
  ScanBarcode,
  ShieldAlert,
  ShoppingBag,
  TrendingUp,
  Truck,
  UserCheck,
  Users,
  Wallet,
  type LucideIcon,
} from 'lucide-react';
import { sql } from 'drizzle-orm';
import { create } from 'zustand';
import { isCapabilityEnabled, userHasPermission, type AccessUser } from '../access';
import type { BusinessFeatures } from '../access/businessSettings';
import { currentBusinessId } from '../catalogue/context';
import { db } from '../data/database';
import type { MessageKey } from '../messages/types';

export type ReportGroupKey = 'sales' | 'b2b' | 'customers' | 'finance' | 'inventory' | 'special';
export type ReportChannel = 'pos' | 'invoices';

export interface ReportEntry {
  slug: string;
  url: string;
  title: MessageKey;
  description: MessageKey;
  icon: LucideIcon;
  group: ReportGroupKey;
  accent: string;
  channels?: readonly ReportChannel[];
  badge?: MessageKey;
  capability?: string;
  permission?: string;
  feature?: (features: BusinessFeatures) => boolean;
  available?: () => boolean;
  keywords?: readonly string[];
}

export interface ReportGroup {
  key: ReportGroupKey;
  label: MessageKey;
  description: MessageKey;
  icon: LucideIcon;
  accent: string;
}

const ACCENT = {
  sales: 'bg-emerald-100 text-emerald-700 dark:bg-emerald-950 dark:text-emerald-300',
  b2b: 'bg-sky-100 text-sky-700 dark:bg-sky-950 dark:text-sky-300',
  customers: 'bg-violet-100 text-violet-700 dark:bg-violet-950 dark:text-violet-300',
  finance: 'bg-amber-100 text-amber-700 dark:bg-amber-950 dark:text-amber-300',
  inventory: 'bg-rose-100 text-rose-700 dark:bg-rose-950 dark:text-rose-300',
  special: 'bg-muted text-foreground',
} as const satisfies Record<ReportGroupKey, string>;

export const REPORT_GROUPS: readonly ReportGroup[] = Object.freeze([
  { key: 'sales', label: 'reports.groups.salesLabel', description: 'reports.groups.salesDescription', icon: TrendingUp, accent: ACCENT.sales },
  { key: 'b2b', label: 'reports.groups.b2bLabel', description: 'reports.groups.b2bDescription', icon: FileText, accent: ACCENT.b2b },
  { key: 'customers', label: 'reports.groups.customersLabel', description: 'reports.groups.customersDescription', icon: Users, accent: ACCENT.customers },
  { key: 'finance', label: 'reports.groups.financeLabel', description: 'reports.groups.financeDescription', icon: Wallet, accent: ACCENT.finance },
  { key: 'inventory', label: 'reports.groups.inventoryLabel', description: 'reports.groups.inventoryDescription', icon: Boxes, accent: ACCENT.inventory },
  { key: 'special', label: 'reports.groups.specialLabel', description: 'reports.groups.specialDescription', icon: FileSpreadsheet, accent: ACCENT.special },
] satisfies ReportGroup[]);

const BOTH: readonly ReportChannel[] = ['pos', 'invoices'];

/** The description key is the title key with "description" in place of "title". */
function entry(slug: string, titleBase: string, rest: Omit<ReportEntry, 'slug' | 'url' | 'title' | 'description' | 'accent'> & { url?: string }): ReportEntry {
  return {
    slug,
    url: rest.url ?? `/reports/${slug}`,
    title: `reports.${titleBase}.title` as MessageKey,
    description: `reports.${titleBase}.description` as MessageKey,
    accent: ACCENT[rest.group],
    ...rest,
  };
}

export const REPORT_CATALOG: readonly ReportEntry[] = Object.freeze([
  entry('sales-summary', 'salesSummary', { icon: BarChart3, group: 'sales', channels: BOTH }),
  entry('product-performance', 'productPerformance', { icon: Package, group: 'sales', channels: BOTH }),
  entry('staff-performance', 'staffPerformance', { icon: UserCheck, group: 'sales', channels: BOTH }),
  entry('brand-sales', 'brandSales', { icon: BadgeCheck, group: 'sales', badge: 'reports.badges.b2b', capability: 'sales_invoices' }),
  entry('sales-invoices', 'salesInvoices', { icon: Receipt, group: 'b2b', badge: 'reports.badges.b2b', capability: 'sales_invoices' }),
  entry('customer-ledger', 'customerLedger', { icon: FileText, group: 'customers', channels: BOTH }),
  entry('customer-purchases', 'customerPurchases', { icon: ShoppingBag, group: 'customers', channels: BOTH }),
  entry('buyers', 'buyers', {
    icon: Users,
    group: 'customers',
    channels: ['pos'],
    feature: (f) => f.buyerDetails.enabled,
    keywords: ['walk-in', 'walk in', 'buyer', 'buyers', 'cnic', 'imei buyer', 'who bought', 'visitors'],
  }),
  entry('transactions', 'transactions', { icon: ArrowLeftRight, group: 'customers', badge: 'reports.badges.financial' }),
  entry('profit-loss', 'profitLoss', { icon: PieChart, group: 'finance', channels: BOTH }),
  entry('expenses', 'expensesReport', { url: '/expenses', icon: Wallet, group: 'finance', badge: 'reports.badges.financial', permission: 'view_expenses' }),
  entry('purchases', 'purchases', {
    icon: Truck,
    group: 'finance',
    badge: 'reports.badges.financial',
    permission: 'view_purchases',
    keywords: ['purchase', 'purchases', 'buying', 'bought', 'bills', 'deliveries', 'goods in', 'stock in', 'supplier bills', 'landed cost', 'freight', 'bilty'],
  }),
  entry('exchanges', 'exchangesReport', {
    icon: ArrowLeftRight,
    group: 'finance',
    badge: 'reports.badges.financial',
    capability: 'exchanges',
    keywords: ['exchange', 'exchanges', 'barter', 'swap', 'trade in', 'trade-in', 'adla badli', 'goods for goods'],
  }),
  entry('supplier-ledger', 'supplierLedger', {
    icon: Truck,
    group: 'finance',
    badge: 'reports.badges.financial',
    keywords: ['supplier', 'suppliers', 'payable', 'payables', 'creditors', 'vendor', 'vendors', 'owed', 'we owe', 'purchase ledger'],
  }),
  entry('stock-tracking', 'stockTracking', { icon: Boxes, group: 'inventory', badge: 'reports.badges.inventory' }),
  entry('serial-units', 'serialUnits', {
    icon: ScanBarcode,
    group: 'inventory',
    channels: BOTH,
    feature: (f) => f.serializedInventory.enabled,
    available: () => serialUnitsAvailable(),
    keywords: ['imei', 'serial', 'serials', 'device', 'devices', 'handset', 'handsets', 'phone', 'phones', 'laptop', 'warranty', 'unit', 'units', 'lookup'],
  }),
  entry('controlled-register', 'controlledRegister', {
    icon: ShieldAlert,
    group: 'inventory',
    badge: 'reports.badges.inventory',
    feature: (f) => f.controlledItems.enabled,
    keywords: ['narcotic', 'narcotics', 'controlled', 'register', 'drug register', 'compliance', 'psychotropic'],
  }),
  entry('special-reports', 'specialReports', {
    url: '/reports/special',
    icon: FileSpreadsheet,
    group: 'special',
    badge: 'reports.badges.b2b',
    capability: 'distributor_exports',
  }),
] satisfies ReportEntry[]);

export function findReport(slug: string): ReportEntry | undefined {
  return REPORT_CATALOG.find((r) => r.slug === slug);
}

/** The entry whose page is at this address (favourites and headers look reports up by route). */
export function findReportByUrl(url: string): ReportEntry | undefined {
  return REPORT_CATALOG.find((r) => r.url === url);
}

/** A fixed badge, or one computed from the channels the business sells through. */
export function reportBadge(entry: ReportEntry): MessageKey | undefined {
  if (!entry.channels) return entry.badge;
  const pos = entry.channels.includes('pos') && isCapabilityEnabled('pos');
  const inv = entry.channels.includes('invoices') && isCapabilityEnabled('sales_invoices');
  if (pos && inv) return 'reports.badges.posB2b';
  if (pos) return 'reports.badges.pos';
  if (inv) return 'reports.badges.b2b';
  return undefined;
}

/** Every gate the entry has must pass: permission, capability, feature switch, availability. */
export function isReportVisible(entry: ReportEntry, user: AccessUser | null | undefined, features: BusinessFeatures): boolean {
  if (entry.permission && !userHasPermission(user, entry.permission)) return false;
  if (entry.capability && !isCapabilityEnabled(entry.capability)) return false;
  if (entry.feature && !entry.feature(features)) return false;
  if (entry.available && !entry.available()) return false;
  return true;
}

export function visibleReports(user: AccessUser | null | undefined, features: BusinessFeatures): ReportEntry[] {
  return REPORT_CATALOG.filter((r) => isReportVisible(r, user, features));
}

// ---- whether the business has recorded any serial unit

/** True when a serial unit of the current business exists that is not deleted. */
export async function hasSerialUnits(): Promise<boolean> {
  const businessId = await currentBusinessId();
  const rows = await db.all<unknown[]>(
    sql`SELECT id FROM serial_units WHERE business_id = ${businessId} AND deleted_at IS NULL LIMIT 1`,
  );
  return rows.length > 0;
}

interface SerialUnitsPresence {
  /** Null until the first answer. */
  serialUnits: boolean | null;
  loading: boolean;
  refresh(): Promise<void>;
}

export const useSerialUnitsPresenceStore = create<SerialUnitsPresence>()((set, get) => ({
  serialUnits: null,
  loading: false,
  refresh: async () => {
    if (get().loading) return;
    set({ loading: true });
    try {
      const found = await hasSerialUnits();
      set({ serialUnits: found, loading: false });
    } catch {
      // An unreadable database keeps the last answer; the next opening asks again.
      set({ loading: false });
    }
  },
}));

/** True only once a unit is known to exist; the first question is asked in the background. */
export function serialUnitsAvailable(): boolean {
  const state = useSerialUnitsPresenceStore.getState();
  if (state.serialUnits === null && !state.loading) queueMicrotask(() => void useSerialUnitsPresenceStore.getState().refresh());
  const { serialUnits } = state;
  return serialUnits === true;
}
